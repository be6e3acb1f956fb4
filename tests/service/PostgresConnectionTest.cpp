// The connection to a database server: a password never shown nor taken
// from a URL, and a connection the server dropped made again at the next
// call, the call that met the loss failing with a clear error.
#include <gtest/gtest.h>

#include <string>

#include "PostgresTestDatabase.h"
#include "QelService.h"
#include "ServiceTesting.h"
#include "model/Postgres.h"

namespace qelsvc::test {
namespace {

TEST(PostgresUrlTest, APasswordIsLeftOutWhereverItStands) {
    struct Row {
        const char* url;
        const char* shown;
        bool password;
    };
    const Row rows[] = {
        {"postgresql://alice:s3cret@db.example/team", "postgresql://alice@db.example/team", true},
        {"postgresql://alice@db.example/team?password=s3cret&sslmode=verify-full",
         "postgresql://alice@db.example/team?sslmode=verify-full", true},
        {"postgres://db.example:5433/team?sslmode=require", "postgres://db.example:5433/team?sslmode=require", false},
        {"host=db.example dbname=team password=s3cret sslmode=require", "", true},
        {"host=/run/pg dbname=team", "host=/run/pg dbname=team", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        const std::string shown = RedactedUrl(row.url);
        EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
        if (*row.shown) {
            EXPECT_EQ(shown, row.shown);
        }
        EXPECT_EQ(CarriesPassword(row.url), row.password);
    }
    try {
        PgConnection refused("host=/nowhere dbname=team password=s3cret");
        ADD_FAILURE() << "a URL with a password was taken";
    } catch (const StoreError& error) {
        EXPECT_EQ(std::string(error.what()).find("s3cret"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("password file"), std::string::npos) << error.what();
    }
}

class PostgresConnectionTest : public qeltest::PostgresTest {};

TEST_F(PostgresConnectionTest, AConnectionTheServerDroppedIsMadeAgainAtTheNextCall) {
    Model model(StoreLocation{base / "client", base / "unused", "local", database.Url()});
    model.SetActor({u"alice", u"m1"});
    ASSERT_EQ(RunOn(model, "\\Workspace", "ProjectNewEx", {{0, "Art"}}).hr, win::S_OK);
    {
        PgConnection admin(database.Url());
        admin.Exec(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
            " WHERE datname = current_database() AND pid <> pg_backend_pid()");
    }
    EXPECT_EQ(RunOn(model, "\\Workspace", "ProjectNewEx", {{0, "Maps"}}).hr, win::S_OK);
    EXPECT_EQ(RunOn(model, "\\Workspace", "ProjectNewEx", {{0, "Code"}}).hr, win::S_OK);
    EXPECT_NE(model.Find(std::string_view("\\Workspace\\Code")), nullptr);
    EXPECT_NE(model.Find(std::string_view("\\Workspace\\Art")), nullptr);
}

TEST_F(PostgresConnectionTest, AClientRootKeepsToTheDatabaseItWasMadeWith) {
    const StoreLocation first{base / "client", base / "unused", "local", database.Url()};
    { Model model(first); }
    qeltest::PostgresTestDatabase other;
    ASSERT_FALSE(other.Url().empty()) << other.Error();
    try {
        Model model(StoreLocation{base / "client", base / "unused", "local", other.Url()});
        ADD_FAILURE() << "a client root opened the handles of another database";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("another server database"), std::string::npos) << error.what();
    }
    Model again(first);
    EXPECT_NE(again.Find(std::string_view("\\Workspace")), nullptr);
}

} // namespace
} // namespace qelsvc::test
