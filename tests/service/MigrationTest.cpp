// Moving a team from a server root on SQLite to a database on PostgreSQL:
// what the copy holds is what the server root held (the same store
// written out, handles and all; the same bytes); a database that holds
// servers already, or an object that is damaged, stops the move with
// nothing copied.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "PostgresTestDatabase.h"
#include "QelService.h"
#include "ServiceTesting.h"
#include "model/Postgres.h"
#include "model/postgres/Migration.h"

namespace qelsvc::test {
namespace {

namespace fs = std::filesystem;

// Builds a team of two servers in an SQLite server root, copies it with MigrateToPostgres and
// holds the result against the source. SetUp loads kTeam, deletes one file restorably and keeps
// the store's fixture text in written. The tests then open the target through a fresh Model, mark
// the projects loaded and compare its fixture text with written. Others damage a stored object on
// either side, or aim at a target that is already filled, and expect a named problem or a
// StoreError.
constexpr const char* kTeam =
    R"(user alice admin=1 passwordhash="$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA"
user bob
group artists members=alice|bob
project Art @rights=bob:1,artists:15 Comment="the art"
  folder maps
    file a.txt Comment=first
      version 1 user=alice comment=first time=1700000000 content="hello"
      version 2 user=bob time=1700000100 content="hello again"
      checkout bob machine=m2 exclusive=1
      label release version=1 user=alice comment=shipped time=1700000200
  file b.bin
    version 1 user=alice time=1700000300 hex=00ff00ff
server studio
user carol admin=1
project Sketches
  file s.txt
    version 1 user=carol time=1700000400 content="sketch"
)";

class MigrationTest : public qeltest::PostgresTest {
protected:
    // A skip or fatal failure in the base SetUp only returns from that function, so it is asked
    // for here before database is used. The Model is local, so it is gone before a test starts a
    // move from the same server root.
    void SetUp() override {
        PostgresTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Model team(Sqlite());
        ASSERT_FALSE(LoadFixture(team, kTeam));
        team.SetActor({u"alice", u"m1"});
        // A deleted file stays restorable after the move.
        ASSERT_EQ(RunOn(team, "\\Workspace\\Art\\b.bin", "DeleteWithUndo").hr, win::S_OK);
        // Taken after the delete, so the text describes the store just as the move will find it.
        written = WriteFixture(team);
    }
    StoreLocation Sqlite() const { return StoreLocation{base / "sqlite-client", base / "servers", "local"}; }
    // The URL as fourth member selects PostgreSQL. The client root differs from the SQLite one, so
    // nothing the first client kept can make the copy look complete.
    StoreLocation Postgres() const {
        return StoreLocation{base / "postgres-client", base / "unused", "local", database.Url()};
    }
    const std::string& Url() const { return database.Url(); }

    std::string written; // the SQLite store as a fixture
};

TEST_F(MigrationTest, TheCopyHoldsWhatTheServerRootHeld) {
    const MigrationReport report = MigrateToPostgres(base / "servers", Url());
    EXPECT_EQ(report.servers, 2);
    // One object for each stored content: "hello", "hello again", the four bytes of b.bin and
    // "sketch". The deleted b.bin still counts, since it must stay restorable.
    EXPECT_EQ(report.objects, 4);
    Model copy(Postgres());
    copy.SetActor({u"alice", u"m1"});
    for (const char* server : {"local", "studio"}) {
        // The client root is new, so the projects of both servers are marked loaded here before
        // the tree is written out and searched.
        for (const NodeRow& project : copy.TheStore().ServerProjects(*copy.TheStore().UseServer(FromUtf8(server))))
            copy.TheStore().SetLoaded(project.handle, true);
    }
    EXPECT_EQ(WriteFixture(copy), written);
    Node* file = copy.Find(std::string_view("\\Workspace\\Art\\maps\\a.txt"));
    ASSERT_NE(file, nullptr);
    // Goes from the latest version's row to its bytes by checksum: version 2 of a.txt, so "hello
    // again". The fixture text matching is not relied on for this; the object is read itself.
    EXPECT_EQ(copy.Contents(file->Handle()).Read(copy.TheStore().LatestVersion(file->Handle())->checksum),
              "hello again");
    EXPECT_EQ(file->Get("Locked By_All"), "bob");
    // A deleted file is not in the tree, so the store is asked for it under its parent's handle.
    EXPECT_TRUE(copy.TheStore().DeletedChild(copy.Find(std::string_view("\\Workspace\\Art"))->Handle(), u"b.bin"));
    // New rows count on from the copied ones.
    Node* art = copy.Find(std::string_view("\\Workspace\\Art"));
    Node* added = nullptr;
    ASSERT_EQ(copy.Import(*art, u"c.txt", "new", u"", &added), win::S_OK);
    // Copied rows bring their handles with them. A counter that did not move past them could hand
    // out a handle that is already taken.
    EXPECT_GT(added->Handle(), file->Handle());
}

TEST_F(MigrationTest, TheCheckReadsBackEveryObjectAndNamesADamagedOne) {
    ASSERT_EQ(MigrateToPostgres(base / "servers", database.Url()).servers, 2);
    const CheckReport sound = CheckPostgres(database.Url(), base / "check");
    // The streamed message is evaluated only when the expectation fails, which is when problems
    // has a first element to read.
    EXPECT_TRUE(sound.problems.empty()) << sound.problems.front();
    EXPECT_EQ(sound.objects, 4);
    {
        PgConnection db(database.Url());
        // "sketcH" is as long as "sketch", so a check of sizes alone would pass it. With no WHERE
        // the statement changes each chunk in the schema, but studio holds a single object, hence
        // one problem below.
        db.Exec("UPDATE qel_s1.chunks SET bytes = 'sketcH'::bytea");
    }
    const CheckReport damaged = CheckPostgres(database.Url(), base / "check");
    ASSERT_EQ(damaged.problems.size(), 1u);
    EXPECT_NE(damaged.problems[0].find("server studio"), std::string::npos) << damaged.problems[0];
    EXPECT_NE(damaged.problems[0].find("damaged"), std::string::npos) << damaged.problems[0];
    // The folder handed to the check is working space and must be gone afterwards, also when the
    // check found damage.
    EXPECT_FALSE(std::filesystem::exists(base / "check"));
}

TEST_F(MigrationTest, CopiedBackTheServerRootHoldsWhatItHeld) {
    ASSERT_EQ(MigrateToPostgres(base / "servers", database.Url()).servers, 2);
    // The way back goes into a new folder, so the comparison below covers both copies: SQLite to
    // PostgreSQL to a server root.
    const MigrationReport back = MigrateFromPostgres(database.Url(), base / "back");
    EXPECT_EQ(back.servers, 2);
    EXPECT_EQ(back.objects, 4);
    Model copy(StoreLocation{base / "back-client", base / "back", "local"});
    copy.SetActor({u"alice", u"m1"});
    for (const char* server : {"local", "studio"}) {
        for (const NodeRow& project : copy.TheStore().ServerProjects(*copy.TheStore().UseServer(FromUtf8(server))))
            copy.TheStore().SetLoaded(project.handle, true);
    }
    EXPECT_EQ(WriteFixture(copy), written);
    // Into a server root that holds anything, nothing is copied.
    try {
        // The first move left its source in place, so this root still holds the team. Reaching the
        // next line means that no exception came.
        static_cast<void>(MigrateFromPostgres(database.Url(), base / "servers"));
        ADD_FAILURE() << "a copy went into a server root with servers";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("not empty"), std::string::npos) << error.what();
    }
}

TEST_F(MigrationTest, ADatabaseWithServersOrADamagedObjectStopsTheMoveWithNothingCopied) {
    // The object of version 1 of a.txt, damaged in the server root.
    {
        Model team(Sqlite());
        Node* file = team.Find(std::string_view("\\Workspace\\Art\\maps\\a.txt"));
        const std::string name = team.TheStore().VersionByNumber(file->Handle(), 1)->checksum;
        // "hellO" keeps the length of "hello" and the file keeps its name, so only comparing the
        // content with the checksum shows the damage. The temporary stream closes at the end of
        // the statement, so the bytes are written before the move reads them.
        std::ofstream(team.Contents(file->Handle()).PathOf(name), std::ios::trunc) << "hellO";
    }
    try {
        static_cast<void>(MigrateToPostgres(base / "servers", Url()));
        ADD_FAILURE() << "a damaged object was copied";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.Result(), kDamagedObject);
        EXPECT_NE(std::string(error.what()).find("damaged"), std::string::npos) << error.what();
    }
    PgConnection db(Url());
    // The query itself succeeds, so the table may exist after a stopped move; what must not be
    // there is a server row.
    EXPECT_EQ(db.Run("SELECT count(*) FROM qel.servers").Int(0, 0), 0);
    // Mended, it moves once; a second move into the same database is refused.
    {
        Model team(Sqlite());
        Node* file = team.Find(std::string_view("\\Workspace\\Art\\maps\\a.txt"));
        // The version row was never touched and still names the checksum of "hello", so this leads
        // to the same file as before.
        const std::string name = team.TheStore().VersionByNumber(file->Handle(), 1)->checksum;
        std::ofstream(team.Contents(file->Handle()).PathOf(name), std::ios::trunc) << "hello";
    }
    // Also shows that the stopped move left nothing behind that would block a later one.
    ASSERT_EQ(MigrateToPostgres(base / "servers", Url()).servers, 2);
    try {
        static_cast<void>(MigrateToPostgres(base / "servers", Url()));
        ADD_FAILURE() << "a second move went into a database with servers";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("holds servers already"), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace qelsvc::test
