// Damage below a client or server root is noticed, never taken for a new
// store or a good object: what stands at a working copy's path is read only
// when it is a regular file, a damaged content object is replaced by a
// check-in of its bytes and refused on a read, a database that is no
// database is refused naming it, and the server root is its owner's alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "OneFileStore.h"
#include "model/ContentStore.h"
#include "model/Sqlite.h"

namespace qelsvc::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProject = kOneFileProject;
constexpr const char* kFile = kOneFile;
constexpr const char* kBytes = kOneFileBytes;

class StoreDamageTest : public OneFileStore {
protected:
    fs::path Working() { return model->WorkingFile(*model->Find(std::string_view(kFile))); }
    static unsigned Mode(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 0777;
    }
    // Opening a store whose `file` holds `bytes` fails naming the file.
    void ExpectRefused(const fs::path& file, const std::string& bytes, const char* cause) {
        model.reset();
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(file.string() + suffix);
        Write(file, bytes);
        try {
            Open();
            ADD_FAILURE() << file << " was opened";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.Result(), kStoreFailed);
            EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(cause), std::string::npos) << error.what();
        }
        EXPECT_EQ(fs::file_size(file), bytes.size()) << "a refused database stays as it is";
    }
};

// What is no regular file at a working copy's path: nothing blocks on it,
// it reads as changed, get-latest keeps and reports it, check-in refuses it.
TEST_F(StoreDamageTest, AWorkingCopyThatIsNoRegularFileIsReportedNeverRead) {
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
        {"folder", [](const fs::path& at) { fs::create_directory(at); }},
        {"symbolic link", [](const fs::path& at) { fs::create_symlink(at.parent_path() / "elsewhere", at); }},
    };
    ASSERT_EQ(RunOn(*model, kFile, "CheckOut").hr, win::S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path working = Working();
        Write(working.parent_path() / "elsewhere", kBytes);
        fs::remove_all(working);
        c.make(working);
        EXPECT_EQ(model->Find(std::string_view(kFile))->Get("WorkingCopy_State"), "changed");
        CommandOutcome latest = RunOn(*model, kFile, "GetLatest", {{9, "VC_Overwrite_Always"}});
        EXPECT_EQ(latest.hr, win::S_FALSE);
        EXPECT_EQ(latest.slots[11], working.string());
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(working))) << "it was replaced";
        EXPECT_EQ(RunOn(*model, kFile, "CheckIn", {{0, "c"}, {7, "1"}}).hr, kRefusedCopy);
    }
    EXPECT_EQ(model->TheStore().Versions(model->Find(std::string_view(kFile))->Handle()).size(), 1u);
}

TEST_F(StoreDamageTest, ACheckInOfTheBytesOfADamagedObjectRewritesIt) {
    struct Case {
        const char* name;
        std::string damaged;
    };
    const Case cases[] = {
        {"another size", "short"},
        {"the same size", std::string(std::string(kBytes).size(), 'x')},
    };
    const fs::path object = ObjectOf(kBytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(object, c.damaged);
        EXPECT_EQ(model->Contents().Put(kBytes), ContentStore::Hash(kBytes));
        EXPECT_EQ(model->Contents().Read(ContentStore::Hash(kBytes)), kBytes);
    }
}

// A host reads Version_IsAccessible with every property of a version: it
// looks at the object (there, of the version's size) and never reads it,
// so bytes damaged within that size are left to the store's check.
TEST_F(StoreDamageTest, AVersionIsAccessibleWhileItsObjectIsThereAtItsSize) {
    struct Case {
        const char* name;
        void (*damage)(const fs::path&);
        const char* accessible;
    };
    const Case cases[] = {
        {"intact", [](const fs::path&) {}, "1"},
        {"other bytes of its size", [](const fs::path& at) { Write(at, std::string(std::strlen(kBytes), 'x')); }, "1"},
        {"unreadable at its size", [](const fs::path& at) { fs::permissions(at, fs::perms::none); }, "1"},
        {"cut short", [](const fs::path& at) { Write(at, "short"); }, "0"},
        {"missing", [](const fs::path& at) { fs::remove(at); }, "0"},
        {"a folder",
         [](const fs::path& at) {
             fs::remove(at);
             fs::create_directory(at);
         },
         "0"},
    };
    const fs::path object = ObjectOf(kBytes);
    const std::string version = std::string(kFile) + "\\History\\Version 1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(object);
        Write(object, kBytes);
        c.damage(object);
        EXPECT_EQ(model->Find(std::string_view(version))->Get("Version_IsAccessible"), c.accessible);
        if (fs::exists(object)) fs::permissions(object, fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST_F(StoreDamageTest, ReadingADamagedObjectFailsSayingSo) {
    const fs::path object = ObjectOf(kBytes);
    Write(object, "damaged");
    const fs::path target = base / "out.txt";
    EXPECT_EQ(RunOn(*model, std::string(kFile) + "\\History\\Version 1", "VC_GetVersion", {{0, target.string()}}).hr,
              kDamagedObject);
    fs::remove(Working());
    EXPECT_EQ(RunOn(*model, kFile, "CheckOut").hr, kDamagedObject) << "a missing copy is written";
    try {
        (void)model->Contents().Read(ContentStore::Hash(kBytes));
        ADD_FAILURE() << "a damaged object was read";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.Result(), kDamagedObject);
        EXPECT_NE(std::string(error.what()).find(object.string() + " is damaged"), std::string::npos) << error.what();
    }
}

TEST_F(StoreDamageTest, ADatabaseThatIsNoDatabaseIsRefusedNamingIt) {
    struct Case {
        const char* name;
        fs::path file;
        std::string bytes;
        const char* cause;
    };
    const std::string header("SQLite format 3\0", 16);
    const Case cases[] = {
        {"empty server database", base / "servers" / "local" / "server.db", "", "it is empty"},
        {"empty registry", base / "servers" / "servers.db", "", "it is empty"},
        {"empty workspace database", base / "workspace" / "workspace.db", "", "it is empty"},
        {"a header cut short", base / "servers" / "local" / "server.db", header, "truncated to 16 bytes"},
        {"garbage", base / "servers" / "servers.db", std::string(4096, 'g'), "does not begin as an SQLite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        SetUp();
        ExpectRefused(c.file, c.bytes, c.cause);
    }
}

TEST_F(StoreDamageTest, ADatabaseCutShortIsRefusedNamingIt) {
    const fs::path file = base / "servers" / "local" / "server.db";
    model.reset(); // checkpoints the write-ahead log into the file
    const auto size = fs::file_size(file);
    ASSERT_GT(size, 8192u);
    std::string bytes(size / 2, '\0');
    std::ifstream(file, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ExpectRefused(file, bytes, "malformed");
}

TEST_F(StoreDamageTest, TheServerRootIsItsOwnersAlone) {
    const fs::path servers = base / "servers";
    const fs::path object = ObjectOf(kBytes);
    const struct {
        fs::path path;
        unsigned mode;
    } rows[] = {
        {servers, 0700},
        {servers / "local", 0700},
        {servers / "local" / "objects", 0700},
        {object.parent_path(), 0700},
        {object, 0600},
        {servers / "servers.db", 0600},
        {servers / "local" / "server.db", 0600},
        {servers / "local" / "server.db-wal", 0600},
        {servers / "local" / "server.db-shm", 0600},
    };
    for (const auto& row : rows) EXPECT_EQ(Mode(row.path), row.mode) << row.path;

    // A store made before: opened, everything it owns is tightened.
    model.reset();
    for (const auto& row : rows) {
        if (fs::exists(row.path)) fs::permissions(row.path, fs::perms(row.mode | 0055), fs::perm_options::replace);
    }
    Open();
    for (const auto& row : rows) {
        if (fs::exists(row.path)) {
            EXPECT_EQ(Mode(row.path), row.mode) << row.path;
        }
    }
}

} // namespace
} // namespace qelsvc::test
