// qel-service check and gc: the check names each damaged object by server,
// file and version; gc removes unreferenced objects and the temporaries of
// processes gone, and never an object a check-in running beside it records.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "OneFileStore.h"
#include "model/Sqlite.h"
#include "model/StoreUpkeep.h"

namespace qelsvc::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFile = kOneFile;
constexpr const char* kBytes = kOneFileBytes;

class StoreUpkeepTest : public OneFileStore {
protected:
    Node& File() const { return *model->Find(std::string_view(kFile)); }
    // The id of a process that has ended.
    static long EndedProcess() {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(0);
        ::waitpid(pid, nullptr, 0);
        return pid;
    }
    static CollectOptions NoGrace() {
        CollectOptions options;
        options.grace = std::chrono::seconds(0);
        return options;
    }
};

TEST_F(StoreUpkeepTest, TheCheckNamesEachDamagedObjectByServerFileAndVersion) {
    struct Case {
        const char* name;
        void (*damage)(const fs::path& object);
        const char* problem; // "" a sound store
    };
    const Case cases[] = {
        {"sound", [](const fs::path&) {}, ""},
        {"missing", [](const fs::path& at) { fs::remove(at); }, "is missing"},
        {"cut short", [](const fs::path& at) { Write(at, "short"); }, "holds 5 bytes, not the version's 11"},
        {"other bytes of its size", [](const fs::path& at) { Write(at, std::string(11, 'x')); },
         "is damaged (its bytes do not match its name)"},
    };
    const fs::path object = ObjectOf(kBytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(object, kBytes);
        c.damage(object);
        const CheckReport report = CheckStore(Location());
        EXPECT_EQ(report.databases, 3);
        EXPECT_EQ(report.versions, 1);
        if (*c.problem == '\0') {
            EXPECT_TRUE(report.problems.empty()) << report.problems.front();
            continue;
        }
        ASSERT_EQ(report.problems.size(), 1u);
        EXPECT_EQ(report.problems[0], std::string("server local: ") + kFile + " version 1: the object " +
                                          object.string() + " " + c.problem);
    }
}

TEST_F(StoreUpkeepTest, TheCheckNamesADamagedDatabase) {
    const fs::path server = base / "servers" / "local" / "server.db";
    model.reset();
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(server.string() + suffix);
    fs::resize_file(server, 100);
    const CheckReport report = CheckStore(Location());
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].rfind(server.string() + ": ", 0), 0u) << report.problems[0];
    EXPECT_THROW(CollectGarbage(Location(), NoGrace()), StoreError) << "rows SQLite finds damaged decide nothing";
}

TEST_F(StoreUpkeepTest, GcRemovesWhatNoVersionNorRunningProcessNeeds) {
    const std::string unreferenced = model->Contents().Put("nobody's");
    const fs::path objects = model->Contents().Folder();
    const long ended = EndedProcess();
    const std::string mine = std::to_string(::getpid());
    const fs::path working = model->WorkingFile(File());
    struct Left {
        fs::path file;
        bool removed;
    };
    const Left left[] = {
        {objects / "tmp" / (std::to_string(ended) + "-17.tmp"), true},
        {objects / "tmp" / (mine + "-17.tmp"), false},
        {working.parent_path() / (".a.txt." + std::to_string(ended) + "-42.tmp"), true},
        {working.parent_path() / (".a.txt." + mine + "-42.tmp"), false},
        {working.parent_path() / ("a.txt." + std::to_string(ended) + "-42.tmp"), false},
    };
    for (const Left& l : left) Write(l.file, "half");

    CollectOptions graceful;
    graceful.grace = std::chrono::hours(1);
    const CollectReport first = CollectGarbage(Location(), graceful);
    EXPECT_EQ(first.objects, 0) << "written just now";
    EXPECT_EQ(first.temporaries, 2);
    EXPECT_EQ(first.temporaryBytes, 8);
    for (const Left& l : left) EXPECT_EQ(fs::exists(l.file), !l.removed) << l.file;
    const CollectReport report = CollectGarbage(Location(), NoGrace());
    EXPECT_EQ(report.objects, 1);
    EXPECT_EQ(report.objectBytes, 8);
    EXPECT_EQ(report.temporaries, 0);
    EXPECT_FALSE(fs::exists(model->Contents().PathOf(unreferenced)));
    EXPECT_EQ(model->Contents().Read(ContentStore::Hash(kBytes)), kBytes);
}

// A check-in in another process stops after writing its object, before its
// version is recorded; gc runs then. Inside a command the check-in holds the
// write lock from its object on, so gc waits for it and finds the version;
// outside one gc takes the object, and the check-in's transaction writes it
// again under the lock.
TEST_F(StoreUpkeepTest, GcNeverTakesTheObjectOfACheckInRunningBeside) {
    struct Case {
        const char* name;
        bool inCommand;
    };
    const Case cases[] = {{"in a command", true}, {"outside a command", false}};
    ASSERT_EQ(RunOn(*model, kFile, "CheckOut").hr, win::S_OK);
    const win::LONG handle = File().Handle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = std::string("checked in ") + c.name;
        Write(model->WorkingFile(File()), bytes);
        int stopped[2], resume[2];
        ASSERT_EQ(::pipe(stopped), 0);
        ASSERT_EQ(::pipe(resume), 0);
        const pid_t writer = ::fork();
        if (writer == 0) {
            Model other(Location());
            other.SetPauseHook([&](std::string_view at) {
                if (at != "checkin.object-written") return;
                char one = 1;
                (void)!::write(stopped[1], &one, 1);
                (void)!::read(resume[0], &one, 1);
            });
            win::HRESULT hr = c.inCommand ? RunOn(other, kFile, "CheckIn", {{0, "beside gc"}, {7, "1"}}).hr
                                          : other.CheckIn(*other.FindByHandle(handle), u"beside gc",
                                                          CheckInOptions{.keepCheckedOut = true});
            ::_exit(hr == win::S_OK ? 0 : 1);
        }
        char one = 0;
        ASSERT_EQ(::read(stopped[0], &one, 1), 1);
        // A command holds its object back, unnamed, until just before it
        // commits; outside one the object is there before the transaction.
        ASSERT_EQ(fs::exists(ObjectOf(bytes)), !c.inCommand);
        CollectOptions options = NoGrace();
        const auto release = [&] { (void)!::write(resume[1], &one, 1); };
        CollectReport report;
        if (c.inCommand) {
            options.listed = release; // gc has found the object unreferenced; now it waits for the lock
            report = CollectGarbage(Location(), options);
        } else {
            report = CollectGarbage(Location(), options);
            release();
        }
        int status = 0;
        ::waitpid(writer, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        for (int fd : {stopped[0], stopped[1], resume[0], resume[1]}) ::close(fd);
        EXPECT_EQ(report.objects, c.inCommand ? 0 : 1);
        EXPECT_EQ(model->Contents().Read(ContentStore::Hash(bytes)), bytes);
        EXPECT_TRUE(CheckStore(Location()).problems.empty());
    }
}

} // namespace
} // namespace qelsvc::test
