// The servers below one server root: the registry gives each its index,
// each keeps its own users and id ranges, a second client root and a
// second process find them, and the limits give clear errors.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "QelService.h"
#include "model/Sqlite.h"

namespace qelsvc {
namespace {

namespace fs = std::filesystem;

// Opens no model itself: each test builds its own, so that it can decide when a store is opened,
// closed and reopened and how many client roots use one server root.
class ServerRegistryTest : public ::testing::Test {
protected:
    // The folder is named after the running test, so tests that share one QEL_ROOT do not see each
    // other's registry. QEL_ROOT must be set before the test starts.
    void SetUp() override {
        base = fs::path(std::getenv("QEL_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(base);
    }
    // Each `name` is a client root of its own, while the server root is the same for all of them.
    // Client("a") and Client("b") are thus two clients of the same servers, and `server` names the
    // default one.
    StoreLocation Client(const char* name, const char* server = "local") const {
        return StoreLocation{base / name, base / "servers", server};
    }
    // An empty answer becomes -1, which cannot be mistaken for an index because those start at 0.
    // With `create` false an unknown name is only looked up. A StoreError passes through, so tests
    // of refusals wrap the call in ResultOf.
    static ServerId Use(Model& model, const char* name, bool create = true) {
        auto id = model.TheStore().UseServer(FromUtf8(name), create);
        return id ? *id : -1;
    }
    // Makes a project with one file on `server`; the file.
    static Node& FileOn(Model& model, ServerId server, const char* project, const std::string& bytes) {
        Store& store = model.TheStore();
        // The last argument decides which server's id range the new handle comes from; the parent
        // is the client's workspace whatever the server.
        win::LONG handle = store.AddNode(store.WorkspaceHandle(), NodeKind::Project, FromUtf8(project),
                                         DefaultTypePath(NodeKind::Project), 0, server);
        Node* made = nullptr;
        // EXPECT_ is used because ASSERT_ returns without a value, which a function returning a
        // reference cannot do.
        EXPECT_EQ(model.Import(*model.FindByHandle(handle), u"a.txt", bytes, u"first", &made), win::S_OK);
        return *made;
    }
    // Turns a thrown StoreError into its result, so that success and refusal compare in one
    // EXPECT_EQ. S_OK means that nothing was thrown; an exception of another type is not caught
    // here and fails the test.
    static win::HRESULT ResultOf(const std::function<void()>& body) {
        try {
            body();
        } catch (const StoreError& error) {
            return error.Result();
        }
        return win::S_OK;
    }
    fs::path base;
};

TEST_F(ServerRegistryTest, EachServerHasItsIndexItsIdRangesItsUsersAndItsObjects) {
    Model model(Client("a"));
    Store& store = model.TheStore();
    // Opening the model has already given the default server index 0, so the next one made gets 1.
    const ServerId studio = Use(model, "studio");
    ASSERT_EQ(store.DefaultServer(), 0);
    ASSERT_EQ(studio, 1);
    EXPECT_EQ(Use(model, "STUDIO", false), studio) << "names ignore case";
    EXPECT_EQ(Use(model, "nowhere", false), -1);
    EXPECT_EQ(store.ServerName(studio), u"studio");
    ASSERT_EQ(store.Servers().size(), 2u);
    EXPECT_EQ(store.Servers()[1].name, u"studio");

    model.SetActor({u"ann", u"m1"});
    Node& here = FileOn(model, store.DefaultServer(), "Art", "local bytes");
    Node& there = FileOn(model, studio, "Sketches", "studio bytes");
    EXPECT_EQ(model.Find(std::string_view("\\Workspace\\Art"))->Handle(), 1) << "index 0 counts from 1";
    // The server's index sits in the bits from kServerShift up and the count below them. Both
    // projects are number 1 of their server, yet their handles differ: 1 for index 0, (1 <<
    // kServerShift) + 1 for index 1.
    EXPECT_EQ(model.Find(std::string_view("\\Workspace\\Sketches"))->Handle(), (1 << kServerShift) + 1);
    EXPECT_EQ(store.ServerOf(there.Handle()), studio);
    EXPECT_EQ(store.ServerOf(here.Handle()), store.DefaultServer());
    // Version and label identifiers are in the server's range too.
    ASSERT_EQ(model.AddLabel(there, u"first", u""), win::S_OK);
    auto version = store.LatestVersion(there.Handle());
    ASSERT_TRUE(version);
    EXPECT_EQ(ServerOfHandle(version->id), studio);
    EXPECT_EQ(ServerOfHandle(store.Labels(there.Handle()).at(0).id), studio);
    Node* versionNode = model.Find(std::string_view("\\Workspace\\Sketches\\a.txt\\History\\Version 1"));
    ASSERT_TRUE(versionNode);
    // The handle of a version node, not only that of a file, must lead to the object folder of its
    // server.
    EXPECT_EQ(model.Contents(versionNode->Handle()).Folder(), base / "servers" / "studio" / "objects");
    // An object's path is its checksum cut after two characters: one that begins "ab12" lies in
    // folder "ab" under a name that begins "12".
    EXPECT_TRUE(fs::exists(base / "servers" / "studio" / "objects" / version->checksum.substr(0, 2) /
                           version->checksum.substr(2)));
    EXPECT_EQ(model.Contents(here.Handle()).Folder(), base / "servers" / "local" / "objects");

    // Users are per server: an administrator of one is nobody on the other.
    ASSERT_EQ(model.PutUser(u"carol", u"c-Pw", true, studio), win::S_OK);
    // The same name and password are tried on both servers; leaving out the last argument means
    // the default server, which has no carol.
    EXPECT_EQ(model.CheckPassword(u"carol", u"c-Pw", studio), win::S_OK);
    EXPECT_EQ(model.CheckPassword(u"carol", u"c-Pw"), kLogonFailed);
    EXPECT_FALSE(store.User(u"carol"));
    EXPECT_TRUE(store.User(studio, u"carol"));
    // The rights of an item are checked against its server's users.
    ASSERT_EQ(model.SetRights(*model.FindByHandle(there.Handle())->Parent(), u"Everyone", kRightRead), kAccessDenied)
        << "ann is no administrator of studio, which has one";
    // Replaces the actor for studio alone. The same SetRights call that was refused to ann now
    // succeeds, and it leaves Everyone with no more than reading on the project.
    model.LogOn(studio, u"carol");
    ASSERT_EQ(model.SetRights(*model.FindByHandle(there.Handle())->Parent(), u"Everyone", kRightRead), win::S_OK);
    EXPECT_TRUE(model.HasRight(there, kRightCheckOut)) << "carol administers studio";
    EXPECT_EQ(model.ActorFor(here).user, u"ann") << "a log-on on studio leaves the default server's actor";
    // dave was never added to studio, so only Everyone's right to read is left to him and checking
    // out is refused. The file on the default server is still judged by ann.
    model.LogOn(studio, u"dave");
    EXPECT_FALSE(model.HasRight(there, kRightCheckOut));
    EXPECT_TRUE(model.HasRight(here, kRightCheckOut));
}

TEST_F(ServerRegistryTest, ProjectsOfSeveralServersStayLoadedInLoadOrderAcrossReopening) {
    std::vector<win::LONG> handles;
    {
        // The inner block closes the store, so what the second model shows can only come from
        // disk.
        Model model(Client("a"));
        const ServerId studio = Use(model, "studio");
        const ServerId tools = Use(model, "tools");
        Store& store = model.TheStore();
        // The servers are mixed on purpose. Sorted by handle the projects would come out as Two,
        // One, Four, Three (indexes 0, 1, 1, 2), so only a stored load order gives One, Two,
        // Three, Four.
        for (auto [name, server] :
             {std::pair{"One", studio}, {"Two", store.DefaultServer()}, {"Three", tools}, {"Four", studio}}) {
            handles.push_back(store.AddNode(store.WorkspaceHandle(), NodeKind::Project, FromUtf8(name),
                                            DefaultTypePath(NodeKind::Project), 0, server));
        }
    }
    Model again(Client("a"));
    std::vector<std::string> names;
    std::vector<win::LONG> seen;
    for (Node* child : again.Workspace().Children()) {
        names.push_back(ToUtf8(child->Name()));
        seen.push_back(child->Handle());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"One", "Two", "Three", "Four"}));
    EXPECT_EQ(seen, handles);
    EXPECT_EQ(again.Workspace().ChildCount(), 4u);
    // The path is written in lower case: lookup ignores case across servers too.
    EXPECT_EQ(again.Find(std::string_view("\\Workspace\\four"))->Handle(), handles[3]);
    // Unloading leaves the others in their order.
    again.TheStore().SetLoaded(handles[1], false);
    // handles[1] is "Two", the project of the default server, taken from the middle of the list.
    names.clear();
    for (Node* child : again.Workspace().Children()) names.push_back(ToUtf8(child->Name()));
    EXPECT_EQ(names, (std::vector<std::string>{"One", "Three", "Four"}));
}

TEST_F(ServerRegistryTest, OtherClientRootsFindServersMadeMeanwhileWithoutReopening) {
    Model first(Client("a"));
    Model second(Client("b")); // opened before the server exists
    const ServerId studio = Use(first, "studio");
    first.TheStore().AddNode(first.TheStore().WorkspaceHandle(), NodeKind::Project, u"Sketches",
                             DefaultTypePath(NodeKind::Project), 0, studio);
    ASSERT_EQ(first.PutUser(u"carol", u"c-Pw", true, studio), win::S_OK);

    // `create` is false, so a match proves that the second store read the registry again; making
    // the server here would hide a stale list.
    EXPECT_EQ(Use(second, "studio", false), studio) << "found without reopening";
    auto project = second.TheStore().ServerProject(studio, u"sketches");
    ASSERT_TRUE(project);
    EXPECT_EQ(second.CheckPassword(u"carol", u"c-Pw", studio), win::S_OK);
    // The project exists on the server, but this client root has to mark it as loaded before it is
    // looked up by path.
    second.TheStore().SetLoaded(project->handle, true);
    EXPECT_TRUE(second.Find(std::string_view("\\Workspace\\Sketches")));

    // Another server made by a third client root is open at the next
    // transaction's start.
    Model third(Client("c"));
    Use(third, "tools");
    // The body is empty because only the start of the transaction matters: the second store never
    // asks for "tools" by name.
    second.Transaction([] {});
    bool open = false;
    for (const ServerInfo& server : second.TheStore().OpenServers()) open = open || server.name == u"tools";
    EXPECT_TRUE(open);
}

// Every child opens its own client root, p0 to p5, so the server root is the only thing they
// compete for. The first model is closed before the fork because an SQLite connection must not be
// carried into a child process.
TEST_F(ServerRegistryTest, ProcessesMakingServersAtOnceNeverShareAnIndex) {
    { Model first(Client("a")); } // the registry and the default server
    constexpr int kProcesses = 6;
    std::vector<pid_t> children;
    for (int n = 0; n < kProcesses; ++n) {
        pid_t pid = ::fork();
        if (pid == 0) {
            // The exit status is the child's only report: 0 for an index above 0, 2 for any other
            // answer, 3 for a StoreError. The child leaves through _exit, so it never runs the
            // rest of the test or the parent's exit handlers.
            int status = 1;
            try {
                Model model(Client(("p" + std::to_string(n)).c_str()));
                status = Use(model, ("made-by-" + std::to_string(n)).c_str()) > 0 ? 0 : 2;
            } catch (const StoreError&) {
                status = 3;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal fails here as well, since WIFEXITED is then false.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    Model after(Client("b"));
    std::vector<ServerInfo> servers = after.TheStore().Servers();
    ASSERT_EQ(servers.size(), static_cast<std::size_t>(kProcesses + 1));
    std::set<ServerId> indexes;
    for (const ServerInfo& server : servers) indexes.insert(server.id);
    EXPECT_EQ(indexes.size(), servers.size());
    // Seven different indexes of which the highest is 6 can only be 0 to 6, so none was skipped
    // and none given twice.
    EXPECT_EQ(*indexes.rbegin(), kProcesses) << "the lowest free indexes";
}

TEST_F(ServerRegistryTest, TheLimitsAndBadNamesGiveClearErrors) {
    Model model(Client("a"));
    struct Case {
        const char* name;
        win::HRESULT expected;
    };
    const Case names[] = {{"", kBadServerName},     {"..", kBadServerName},   {"a/b", kBadServerName},
                          {"a\\b", kBadServerName}, {"a\nb", kBadServerName}, {"team-1", win::S_OK}};
    for (const Case& c : names) {
        // The refused names must leave no server behind, because the count below relies on exactly
        // two being open afterwards: the default one and "team-1".
        EXPECT_EQ(ResultOf([&] { Use(model, c.name); }), c.expected) << c.name;
    }
    // One store keeps at most kMaxOpenServers open at once.
    for (int n = 2; n < kMaxOpenServers; ++n) {
        ASSERT_EQ(ResultOf([&] { Use(model, ("s" + std::to_string(n)).c_str()); }), win::S_OK) << n;
    }
    ASSERT_EQ(static_cast<int>(model.TheStore().OpenServers().size()), kMaxOpenServers);
    EXPECT_EQ(ResultOf([&] { Use(model, "one-more"); }), kTooManyOpenServers);
    // The registry took it all the same; another store, which opened the
    // others only because there was room, closes one of them for it.
    Model other(Client("b"));
    // Looked up without creating, so an index of 0 or more shows that the failed call above did
    // register the name.
    EXPECT_GE(Use(other, "one-more", false), 0);
    // A server root holds at most kMaxServers.
    for (int n = static_cast<int>(other.TheStore().Servers().size()); n < kMaxServers; ++n) {
        EXPECT_EQ(ResultOf([&] { Use(other, ("more" + std::to_string(n)).c_str()); }), win::S_OK) << n;
    }
    EXPECT_EQ(static_cast<int>(other.TheStore().Servers().size()), kMaxServers);
    EXPECT_EQ(ResultOf([&] { Use(other, "seventeenth"); }), kTooManyServers);
    // Unlike "one-more", a name refused for lack of an index must not be registered.
    EXPECT_EQ(Use(other, "seventeenth", false), -1);
}

TEST_F(ServerRegistryTest, AServerMadeBeforeTheRegistryTakesIndexZeroWhenItIsFree) {
    const fs::path oldRoot = base / "servers";
    {
        // "old" is the default server of this client, so Art gets the first handle of index 0,
        // which is 1. The block closes the databases before their files are changed.
        Model model(Client("a", "old"));
        model.Workspace().Project("Art");
    }
    // As it was before servers had indexes: no registry, no index.
    fs::remove(oldRoot / "servers.db");
    // The log and its index belong to the database removed above and must go with it, or SQLite
    // could find them beside a new servers.db.
    fs::remove(oldRoot / "servers.db-wal");
    fs::remove(oldRoot / "servers.db-shm");
    {
        // A server's own database records its index as well, so the registry's removal alone would
        // not make it look like one without an index.
        Database db((oldRoot / "old" / "server.db").string());
        db.Exec("DELETE FROM meta WHERE key = 'server_index'");
    }
    {
        // A new server made first leaves index 0 to the old one.
        Model fresh(Client("f", "fresh"));
        // Index 0 is free at this point, yet the new server gets 1, because "old" is found to have
        // no index yet.
        EXPECT_EQ(fresh.TheStore().DefaultServer(), 1);
    }
    {
        Model model(Client("a", "old"));
        EXPECT_EQ(model.TheStore().DefaultServer(), 0);
        ASSERT_TRUE(model.Find(std::string_view("\\Workspace\\Art")));
        // The stored handle 1 is valid only under index 0; with any other index it would lie
        // outside the server's range.
        EXPECT_EQ(model.Find(std::string_view("\\Workspace\\Art"))->Handle(), 1);
    }
    // A second one of that age cannot have index 0 as well.
    fs::copy(oldRoot / "old", oldRoot / "older", fs::copy_options::recursive);
    {
        Database db((oldRoot / "older" / "server.db").string());
        db.Exec("DELETE FROM meta WHERE key = 'server_index'");
    }
    Model model(Client("b"));
    // This client's default server is another one, so the constructor succeeds and the failure
    // comes from asking for "older". It is refused, not given an index that its handles do not
    // fit.
    EXPECT_EQ(ResultOf([&] { Use(model, "older", false); }), kStoreFailed);
}

} // namespace
} // namespace qelsvc
