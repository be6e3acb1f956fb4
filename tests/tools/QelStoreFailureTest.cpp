// qel on a store it cannot open: the one line it prints names the file and
// what is wrong with it, as the store says, not only the system's text of
// the result.
#ifdef QEL_HOST_TOOL

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QelToolFixture.h"

namespace {

namespace fs = std::filesystem;

struct Damage {
    const char* name;
    std::string contents; // what the server's database holds afterwards
    const char* why;      // the store's words for it
};

const Damage kDamages[] = {
    {"empty", "", "it is empty"},
    {"cut short", "SQLite", "it is truncated to 6 bytes"},
    {"garbage", std::string(4096, '#'), "it does not begin as an SQLite database"},
};

class QelStoreFailure : public qeltest::QelToolFixture {};

TEST_F(QelStoreFailure, ADamagedServerDatabaseIsNamedWithWhatIsWrong) {
    const fs::path database = root / "servers" / "local" / "server.db";
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        fs::remove_all(root);
        ASSERT_EQ(Qel({"tree", "/Workspace"}).status, 0);
        ASSERT_TRUE(fs::is_regular_file(database));
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(database.string() + suffix);
        std::ofstream(database, std::ios::binary | std::ios::trunc) << damage.contents;

        const qeltest::ToolResult r = Qel({"tree", "/Workspace"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find(database.string() + " is not a database the store can open (" + damage.why + ")"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("0x8007001F"), std::string::npos) << r.err;
    }
}

} // namespace

#endif
