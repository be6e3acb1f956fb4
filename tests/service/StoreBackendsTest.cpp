// The store on each backend: what one client root changes the other reads
// at its next call, server indexes and handle ranges, schema versions, file
// contents of any size, and two client roots ("machines") racing for one
// file: of two exclusive check-outs exactly one wins, of two check-ins made
// from one version the later is refused.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "QelService.h"
#include "ServiceTesting.h"
#include "StoreBackends.h"
#include "model/Postgres.h"
#include "model/Sqlite.h"

namespace qelsvc::test {
namespace {

namespace fs = std::filesystem;

// Runs each test body once on SQLite and once on PostgreSQL, by way of the parameter list at the
// end. The fixture makes alice's model and the project Art; most tests then open bob's model on
// another workspace folder but the same server, change something through one and look at it
// through the other. Races fork one process per client root, release them through a pipe and
// compare their exit codes. Alice has to make the project before bob can load it, and imports come
// before his get-latest where his working copies matter.
constexpr const char* kProject = "\\Workspace\\Art";

class StoreBackendsTest : public StoreBackendTest {
protected:
    void SetUp() override {
        StoreBackendTest::SetUp();
        // GTEST_SKIP in the base SetUp returns only from that function. Without this check a
        // skipped run would go on with an empty serverUrl, which stands for SQLite.
        if (IsSkipped()) return;
        alice = std::make_unique<Model>(Client("alice"));
        alice->SetActor({u"alice", u"m1"});
        ASSERT_EQ(RunOn(*alice, "\\Workspace", "ProjectNewEx", {{0, "Art"}}).hr, win::S_OK);
    }
    // Bob's model, with the project loaded.
    std::unique_ptr<Model> Bob() {
        auto bob = std::make_unique<Model>(Client("bob"));
        bob->SetActor({u"bob", u"m2"});
        // An EXPECT, because an ASSERT returns without a value and cannot stand in a function that
        // gives back a model.
        EXPECT_EQ(RunOn(*bob, kProject, "ProjectLoad").hr, win::S_OK);
        return bob;
    }
    void Import(const std::string& name, const std::string& bytes) {
        const fs::path source = base / "sources" / name;
        Write(source, bytes);
        ASSERT_EQ(RunOn(*alice, kProject, "Import", {{0, source.string()}, {1, "new"}}).hr, win::S_OK) << name;
    }
    static std::string Path(const std::string& name) { return std::string(kProject) + "\\" + name; }
    static void Write(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string Content(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        // An empty file puts no characters into `text` and sets its failbit, but str() still gives
        // "", so empty contents compare equal. A missing file reads as "" too.
        text << in.rdbuf();
        return text.str();
    }
    // Runs `body` in two processes at once, each on a model of the client
    // root it is given, and gives their exit codes in the order of `who`.
    std::vector<int> AtOnce(const std::vector<const char*>& who, const std::function<int(Model&)>& body) {
        // One pipe serves as the starting gate for all children: each blocks in read until the
        // parent has written its byte.
        int start[2];
        EXPECT_EQ(::pipe(start), 0);
        std::vector<pid_t> children;
        for (const char* name : who) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(start[1]);
                // Opened after the fork, so that each process has database connections of its own.
                // The models inherited from the parent are not used here, and _exit leaves without
                // running their destructors.
                Model model(Client(name));
                model.SetActor({FromUtf8(name), FromUtf8(std::string(name) + "-machine")});
                char go = 0;
                // A byte written while the child is still opening its model waits in the pipe. The
                // child closed its own write end above, so if the parent goes away without
                // writing, read sees the end of the pipe and the child leaves with 100, a code no
                // body here returns.
                if (::read(start[0], &go, 1) != 1) ::_exit(100);
                ::_exit(body(model));
            }
            children.push_back(pid);
        }
        ::close(start[0]);
        // Both models are open; both start at once.
        const std::string go(who.size(), 'g');
        // One byte per child: for two names "gg" is written in a single call, and each child takes
        // one of them.
        EXPECT_EQ(::write(start[1], go.data(), go.size()), static_cast<ssize_t>(go.size()));
        ::close(start[1]);
        std::vector<int> codes;
        for (pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            // A child ended by a signal gives -1, which matches none of the expected codes.
            codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        return codes;
    }

    std::unique_ptr<Model> alice;
};

TEST_P(StoreBackendsTest, WhatOneClientRootChangesTheOtherReadsAtItsNextCall) {
    Import("a.txt", "one");
    auto bob = Bob();
    // Bob's model has to have seen the old path first; only then does the null after the rename
    // show that it keeps no stale node.
    ASSERT_NE(bob->Find(Path("a.txt")), nullptr);
    ASSERT_EQ(RunOn(*alice, Path("a.txt"), "Rename", {{0, "b.txt"}}).hr, win::S_OK);
    EXPECT_EQ(bob->Find(Path("a.txt")), nullptr);
    ASSERT_NE(bob->Find(Path("b.txt")), nullptr);
    ASSERT_EQ(alice->CheckOut(*alice->Find(Path("b.txt")), true, u"new rooms"), win::S_OK);
    EXPECT_EQ(bob->Find(Path("b.txt"))->Get("Locked By_All"), "alice");
    EXPECT_EQ(bob->Find(Path("b.txt"))->Get("CheckOut_Comment"), "new rooms");
    // A property of the server is shared, a local path is the client's own.
    alice->Find(Path("b.txt"))->Set("Comment", "shared");
    bob->Find(Path("b.txt"))->Set("LocalPath", "/elsewhere");
    EXPECT_EQ(bob->Find(Path("b.txt"))->Get("Comment"), "shared");
    EXPECT_NE(alice->Find(Path("b.txt"))->Get("LocalPath"), "/elsewhere");
}

TEST_P(StoreBackendsTest, ServersTakeTheLowestFreeIndexAndTheirHandlesTellThem) {
    Store& store = alice->TheStore();
    const std::optional<ServerId> second = store.UseServer(u"second", true);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, 1);
    auto bob = Bob();
    // The name is found whatever its case. With false as second argument UseServer only looks up,
    // so the unknown name below gives nullopt and no server is made.
    EXPECT_EQ(bob->TheStore().UseServer(u"SECOND", false), second);
    EXPECT_EQ(bob->TheStore().UseServer(u"third", false), std::nullopt);
    const win::LONG project = store.AddNode(0, NodeKind::Project, u"Maps", u"", 0, *second);
    EXPECT_EQ(ServerOfHandle(project), *second);
    // The server passed here is the default one, yet the handle must fall in the range of
    // `second`: below a parent, the parent's server decides.
    const win::LONG file = store.AddNode(project, NodeKind::File, u"m.txt", u"", 0, kDefaultServer);
    EXPECT_EQ(ServerOfHandle(file), *second);
    EXPECT_GT(file, project);
    VersionRow version{0, file, 1, 0, u"alice", u"", 0, ContentStore::Hash("")};
    EXPECT_EQ(ServerOfHandle(store.AddVersion(version)), *second);
    EXPECT_EQ(bob->TheStore().Node(file)->name, u"m.txt");
    try {
        static_cast<void>(store.UseServer(u"a/b", true));
        ADD_FAILURE() << "a server name with a slash was taken";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.Result(), kBadServerName);
    }
}

TEST_P(StoreBackendsTest, AServerOfALaterSchemaIsRefusedNamingItsVersion) {
    // Closes alice's model before the database is edited, so that the next one has to read the
    // changed version while it opens.
    alice.reset();
    if (GetParam().postgres) {
        PgConnection db(serverUrl);
        // On PostgreSQL the server's tables stand in a schema of their own; on SQLite they have
        // the file server.db to themselves.
        db.Exec("UPDATE qel_s0.meta SET value = '99' WHERE key = 'schema_version'");
    } else {
        Database db((base / "servers" / "local" / "server.db").string());
        db.Exec("UPDATE meta SET value = '99' WHERE key = 'schema_version'");
    }
    try {
        Model model(Client("alice"));
        ADD_FAILURE() << "a later schema was opened";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.Result(), kStoreTooNew);
        EXPECT_NE(std::string(error.what()).find("99"), std::string::npos) << error.what();
    }
}

TEST_P(StoreBackendsTest, ContentsOfAnySizeReachTheOtherClientRootWhole) {
    // Empty, short and several copy buffers long (not a multiple of one).
    const std::string sizes[] = {"", "short", std::string(3 * ContentStore::kCopyBuffer + 12345, 'x')};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        std::string bytes = sizes[i];
        // Marks each 4093rd byte with a letter that depends on its position: 'a' at 0, 'l' at 4093
        // (4093 % 26 is 11), 'w' at 8186. A lost or repeated piece would shift the marks or the
        // length. "short" becomes "ahort", and the empty string skips the loop.
        for (std::size_t at = 0; at < bytes.size(); at += 4093) bytes[at] = static_cast<char>('a' + at % 26);
        names.push_back("f" + std::to_string(i) + ".bin");
        Import(names.back(), bytes);
    }
    auto bob = Bob();
    ASSERT_EQ(RunOn(*bob, kProject, "GetLatest").hr, win::S_OK);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        std::string bytes = sizes[i];
        for (std::size_t at = 0; at < bytes.size(); at += 4093) bytes[at] = static_cast<char>('a' + at % 26);
        EXPECT_EQ(Content(bob->WorkingFile(*bob->Find(Path(names[i])))), bytes);
    }
}

TEST_P(StoreBackendsTest, ADamagedObjectOfTheClientsCacheIsReadAgainFromTheServer) {
    Import("a.txt", "the bytes");
    auto bob = Bob();
    Node* file = bob->Find(Path("a.txt"));
    const VersionRow latest = *bob->TheStore().LatestVersion(file->Handle());
    // This read checks the object while it is whole, so the results below come from the damage
    // alone.
    ASSERT_EQ(bob->Contents(file->Handle()).Read(latest.checksum), "the bytes");
    // Nine bytes replace nine, so the size still fits and only the checksum can tell the damage.
    Write(bob->Contents(file->Handle()).PathOf(latest.checksum), "the bytez");
    if (GetParam().postgres) {
        // The cache is no store of its own: the server holds the object.
        EXPECT_EQ(bob->Contents(file->Handle()).Get(latest.checksum), "the bytes");
    } else {
        // The server root's object itself is damaged.
        EXPECT_EQ(bob->Contents(file->Handle()).Get(latest.checksum), std::nullopt);
    }
}

TEST_P(StoreBackendsTest, OfTwoClientRootsCheckingOutOneFileExactlyOneWins) {
    constexpr int kFiles = 4;
    for (int i = 0; i < kFiles; ++i) Import("f" + std::to_string(i) + ".txt", "one");
    auto bob = Bob();
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = Path("f" + std::to_string(i) + ".txt");
        SCOPED_TRACE(path);
        std::vector<int> codes = AtOnce({"alice", "bob"}, [&](Model& model) {
            const win::HRESULT hr = model.CheckOut(*model.Find(path), true);
            // 0 is the winner, 1 the one refused because the other holds the file, and 2 any other
            // result, which fails the comparison below.
            return hr == win::S_OK ? 0 : hr == kCheckedOutByOther ? 1 : 2;
        });
        // Either side may win, so the codes are sorted: {1, 0} and {0, 1} both pass, while {0, 0},
        // two winners, does not.
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, (std::vector<int>{0, 1}));
        EXPECT_EQ(alice->TheStore().CheckOuts(alice->Find(path)->Handle()).size(), 1u);
    }
}

TEST_P(StoreBackendsTest, OfTwoCheckInsMadeFromOneVersionTheLaterIsRefused) {
    constexpr int kFiles = 3;
    // Lets both hold the file at once. The race is then decided at check-in and not already at
    // check-out.
    alice->Find(std::string_view(kProject))->Set("MultipleCheckOutEnabled", "1");
    for (int i = 0; i < kFiles; ++i) Import("f" + std::to_string(i) + ".txt", "one");
    auto bob = Bob();
    // Gives bob working copies of version 1, the version alice's check-in starts from as well.
    ASSERT_EQ(RunOn(*bob, kProject, "GetLatest").hr, win::S_OK);
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = Path("f" + std::to_string(i) + ".txt");
        SCOPED_TRACE(path);
        for (Model* model : {alice.get(), bob.get()}) {
            Node* file = model->Find(path);
            ASSERT_EQ(model->CheckOut(*file, false), win::S_OK);
            Write(model->WorkingFile(*file), model == alice.get() ? "alice's" : "bob's");
        }
        std::vector<int> codes = AtOnce({"alice", "bob"}, [&](Model& model) {
            const win::HRESULT hr = model.CheckIn(*model.Find(path), u"mine");
            return hr == win::S_OK ? 0 : hr == kOutOfDate ? 1 : 2;
        });
        // Sorted in a copy, because `codes` must keep the order of the names: codes[0] is alice's
        // and tells below whose version to expect.
        std::vector<int> sorted = codes;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int>{0, 1}));
        const std::vector<VersionRow> versions = alice->TheStore().Versions(alice->Find(path)->Handle());
        // The imported version and the winner's; the refused check-in leaves none.
        ASSERT_EQ(versions.size(), 2u);
        EXPECT_EQ(versions[1].user, codes[0] == 0 ? u"alice" : u"bob");
    }
}

TEST_P(StoreBackendsTest, OfTwoClientRootsImportingOneNameOneMakesIt) {
    // Loads the project into bob's workspace on disk, where the model his child process opens
    // finds it.
    auto bob = Bob();
    for (int i = 0; i < 3; ++i) {
        const std::string name = "n" + std::to_string(i) + ".txt";
        SCOPED_TRACE(name);
        std::vector<int> codes = AtOnce({"alice", "bob"}, [&](Model& model) {
            const win::HRESULT hr = model.Import(*model.Find(std::string_view(kProject)), FromUtf8(name),
                                                 "by " + ToUtf8(model.CurrentActor().user), u"");
            return hr == win::S_OK ? 0 : hr == kAlreadyExists ? 1 : 2;
        });
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, (std::vector<int>{0, 1}));
        ASSERT_NE(alice->Find(Path(name)), nullptr);
        // The refused import must not have added its bytes as a second version of the winner's
        // file.
        EXPECT_EQ(alice->TheStore().VersionCount(alice->Find(Path(name))->Handle()), 1);
    }
}

// BackendName ends the test names in "/Sqlite" or "/Postgres"; the base fixture turns that slash
// into a dot for the test's folder.
INSTANTIATE_TEST_SUITE_P(Backends, StoreBackendsTest, ::testing::ValuesIn(kStoreBackends), BackendName);

} // namespace
} // namespace qelsvc::test
