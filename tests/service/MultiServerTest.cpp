// One client root with projects of two servers, through the project
// commands as the library runs them: each project logs on to its own
// server's users, load order and handles across servers, looking projects
// up on the default server first, and fixtures with server sections.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "qelcontract/QelNamespaceContract.h"
#include "QelService.h"
#include "NamespaceFixture.h"
#include "TwoServerTree.h"

namespace qelsvc::test {
namespace {

namespace fs = std::filesystem;

class MultiServerTest : public NamespaceFixture {
protected:
    const char* Tree() const override { return kTwoServerTree; }
    void SetUp() override {
        NamespaceFixture::SetUp();
        if (HasFatalFailure()) return;
        auto id = TheModel().TheStore().UseServer(u"studio");
        ASSERT_TRUE(id);
        studio = *id;
        ASSERT_EQ(TheModel().PutUser(u"ann", u"a-Pw", true), win::S_OK);
        ASSERT_EQ(TheModel().PutUser(u"carol", u"c-Pw", true, studio), win::S_OK);
        LogOnAsActor();
        LogOnAsActor(studio, u"carol");
    }

    Node* Project(const char* name) { return TheModel().Workspace().FindChild(FromUtf8(name)); }
    ServerId ServerOf(const Node& node) { return TheModel().TheStore().ServerOf(node.Handle()); }
    std::vector<std::string> Loaded() {
        std::vector<std::string> names;
        for (Node* child : TheModel().Workspace().Children()) names.push_back(ToUtf8(child->Name()));
        return names;
    }

    ServerId studio = 0;
};

TEST_F(MultiServerTest, AProjectLogsOnWithTheUsersOfItsOwnServer) {
    struct Case {
        const char* user;
        const char* password;
        const char* server;
        win::HRESULT expected;
    };
    const Case cases[] = {
        {"ann", "a-Pw", "studio", kLogonFailed}, // a user of the default server only
        {"carol", "c-Pw", "", kLogonFailed},     // the default server does not know carol
        {"ann", "a-Pw", "", kNoSuchPath},        // logged on, but the default server has no Sketches
        {"carol", "c-Pw", "nowhere", kNoSuchPath},  {"carol", "c-Pw", "a\\b", kNoSuchPath},
        {"carol", "wrong", "STUDIO", kLogonFailed}, {"carol", "c-Pw", "STUDIO", win::S_OK},
    };
    for (const Case& c : cases) {
        if (Project("Sketches")) {
            ASSERT_EQ(Run("\\Workspace\\Sketches", "ProjectUnload").hr, win::S_OK);
        }
        CommandOutcome out =
            Run("\\Workspace", "ProjectLoadEx", {{0, "Sketches"}, {1, c.user}, {2, c.password}, {3, c.server}});
        EXPECT_EQ(out.hr, c.expected) << c.user << " " << c.server;
        EXPECT_EQ(Project("Sketches") != nullptr, c.expected == win::S_OK) << c.user << " " << c.server;
    }
    // carol acts on studio's items, ann still on the default server's.
    Node* sketch = TheModel().Find("\\Workspace\\Sketches\\s.txt");
    Node* art = TheModel().Find("\\Workspace\\Art\\a.txt");
    ASSERT_TRUE(sketch && art);
    ASSERT_EQ(TheModel().CheckOut(*sketch, true), win::S_OK);
    ASSERT_EQ(TheModel().CheckOut(*art, true), win::S_OK);
    EXPECT_EQ(sketch->Get("Locked By_All"), "carol");
    EXPECT_EQ(art->Get("Locked By_All"), "ann");
    EXPECT_EQ(TheModel().CurrentActor().user, u"ann");

    EXPECT_EQ(Run("\\", "ConnectToServer", {{0, "ann"}, {1, "a-Pw"}, {2, "studio"}}).hr, kLogonFailed);
    EXPECT_EQ(Run("\\", "ConnectToServer", {{0, "carol"}, {1, "c-Pw"}, {2, "studio"}}).hr, win::S_OK);
    EXPECT_EQ(Run("\\", "ConnectToServer", {{0, "carol"}, {1, "c-Pw"}, {2, "nowhere"}}).hr, kNoSuchPath);
}

TEST_F(MultiServerTest, ProjectsOfBothServersKeepLoadOrderDistinctHandlesAndTheirOwnObjects) {
    ASSERT_EQ(Run("\\Workspace", "ProjectNewEx", {{0, "Board"}, {1, "studio"}}).hr, win::S_OK);
    ASSERT_EQ(Run("\\Workspace", "ProjectNewEx", {{0, "Code"}}).hr, win::S_OK);
    EXPECT_EQ(Run("\\Workspace", "ProjectNewEx", {{0, "Lost"}, {1, "nowhere"}}).hr, kNoSuchPath);
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"Art", "Sketches", "Board", "Code"}));
    const ServerId local = TheModel().TheStore().DefaultServer();
    EXPECT_EQ(ServerOf(*Project("Art")), local);
    EXPECT_EQ(ServerOf(*Project("Sketches")), studio);
    EXPECT_EQ(ServerOf(*Project("Board")), studio);
    EXPECT_EQ(ServerOf(*Project("Code")), local);
    EXPECT_NE(Project("Board")->Handle(), Project("Code")->Handle());

    // Each version's bytes are in its own server's objects folder.
    const fs::path servers = DefaultStoreLocation().serverRoot;
    for (auto [path, server] :
         {std::pair{"\\Workspace\\Art\\a.txt", "local"}, {"\\Workspace\\Sketches\\s.txt", "studio"}}) {
        Node* version = TheModel().Find(std::string(path) + "\\History\\Version 1");
        ASSERT_TRUE(version) << path;
        fs::path bucket = version->Get("Version_BucketFile");
        EXPECT_EQ(bucket.parent_path().parent_path(), servers / server / "objects") << path;
        EXPECT_TRUE(fs::exists(bucket)) << path;
        EXPECT_EQ(version->Get("Version_IsAccessible"), "1") << path;
    }
    // The handles of the projects, in load order, reach the same nodes.
    CommandOutcome found = Run("\\Workspace\\Sketches", "GetPathFromHandle",
                               {{0, std::to_string(TheModel().Find("\\Workspace\\Sketches\\s.txt")->Handle())}});
    ASSERT_EQ(found.hr, win::S_OK);
    EXPECT_EQ(found.slots[0], "Sketches\\s.txt");
}

TEST_F(MultiServerTest, NamesAreLookedUpOnTheDefaultServerFirstAndNeverLoadedTwice) {
    ASSERT_EQ(Run("\\Workspace\\Sketches", "ProjectUnload").hr, win::S_OK);
    CommandOutcome inserted = Run("\\Workspace", "ProjectInsert", {{0, "sketches"}});
    ASSERT_EQ(inserted.hr, win::S_OK) << "found on studio";
    EXPECT_EQ(inserted.slots[0], "Sketches");

    // A second "Art", on studio, while the default server's is loaded: refused.
    EXPECT_EQ(Run("\\Workspace", "ProjectNewEx", {{0, "ART"}, {1, "studio"}}).hr, kAlreadyExists);
    ASSERT_EQ(Run("\\Workspace\\Art", "ProjectUnload").hr, win::S_OK);
    ASSERT_EQ(Run("\\Workspace", "ProjectNewEx", {{0, "Art"}, {1, "studio"}}).hr, win::S_OK);
    EXPECT_EQ(ServerOf(*Project("Art")), studio);
    ASSERT_EQ(Run("\\Workspace\\Art", "ProjectUnload").hr, win::S_OK);
    // Both servers have an "Art": the default server's wins.
    ASSERT_EQ(Run("\\Workspace\\Art", "ProjectLoad").hr, win::S_OK);
    EXPECT_EQ(ServerOf(*Project("Art")), TheModel().TheStore().DefaultServer());
    EXPECT_EQ(Run("\\Workspace", "ProjectLoadEx", {{0, "Art"}, {1, "carol"}, {2, "c-Pw"}, {3, "studio"}}).hr,
              kAlreadyExists);
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"Sketches", "Art"}));
}

TEST_F(MultiServerTest, AFixtureWithServerSectionsWritesBackTheSame) {
    const std::string text = WriteFixture(TheModel());
    EXPECT_NE(text.find("\nserver studio\nuser carol admin=1"), std::string::npos) << text;
    EXPECT_LT(text.find("project Art"), text.find("server studio")) << text;
    Load(text);
    EXPECT_EQ(WriteFixture(TheModel()), text);
    EXPECT_EQ(ServerOf(*Project("Sketches")), studio);

    // The same in memory.
    Model memory;
    ASSERT_FALSE(LoadFixture(memory, text));
    EXPECT_EQ(WriteFixture(memory), text);

    struct Case {
        const char* fixture;
        int line;
    };
    const Case broken[] = {
        {"project A\n  server studio\n", 2},
        {"server\n", 1},
        {"server studio x=1\n", 1},
        {"server a/b\n", 1},
        {"server studio\nproject A @handle=5\n", 2}, // a handle of the default server's range
        {"project Art\nserver studio\nproject Art\n", 3},
        {"server studio\nproject A @handle=16777300\n  folder f @handle=7\n", 3}, // not its project's server
    };
    for (const Case& c : broken) {
        Model model;
        FixtureError error = LoadFixture(model, c.fixture);
        EXPECT_EQ(error.line, c.line) << c.fixture << error.message;
    }
}

} // namespace
} // namespace qelsvc::test
