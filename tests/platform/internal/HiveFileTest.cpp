// The hive file on disk: what a reader accepts, and how a write-back
// replaces the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hive.h"
#include "qelplat/registry.h"
#include "qelplat/root.h"

using namespace win;
using namespace win::hive;

namespace {

constexpr const char* kName = "Test.hive";

std::filesystem::path HivePath() { return QelRoot() / "registry" / kName; }

// Adds the subkey `name` to the root (sets its time when it is there).
DWORD AddKey(HiveFile& file, const char16_t* name) {
    // The callback works on the root key of the tree and tells Modify through `changed` whether
    // there is something to write.
    return file.Modify([&](Key& root, bool& changed) -> DWORD {
        if (Key* k = root.FindSubkey(name))
            k->lastWrite = FileTimeNow();
        else
            root.AddSubkey(name, FileTimeNow());
        // Set in both branches, so a name that is already there still causes a write. The
        // permission test relies on this when it adds the same key repeatedly.
        changed = true;
        return ERROR_SUCCESS;
    });
}

DWORD ReadAny(HiveFile& file) {
    // The callback accepts any tree, so an error returned here comes from reading the file.
    return file.Read([](const Key&) -> DWORD { return ERROR_SUCCESS; });
}

// A file of `size` bytes (sparse) starting with `start`.
void MakeSparse(const std::filesystem::path& p, const std::string& start, std::uint64_t size) {
    std::ofstream(p, std::ios::binary) << start;
    // Growing the file this way writes no data, so even the 3 GB case needs hardly any disk space
    // where the file system supports sparse files.
    std::filesystem::resize_file(p, size);
}

// A valid header for a body of `fileSize - 48` bytes (hash left wrong).
std::string HeaderFor(std::uint64_t fileSize) {
    std::string h = Serialize(Key{}, 1, 1).substr(0, 48);
    const std::uint64_t length = fileSize - 48;
    // The length is stored at offset 32, lowest byte first. For a file of 4096 bytes it is 4048,
    // or 0x0FD0, so the bytes are D0 0F and then six zeros.
    for (int i = 0; i < 8; ++i) h[32 + std::size_t(i)] = char((length >> (8 * i)) & 0xFF);
    return h;
}

// Records the durability calls of write-backs while it lives.
class SyncRecorder {
public:
    // The hooks are plain functions without an object, so events and the failure flag are static
    // and have to be reset for each recorder. The calls in force are saved first and put back by
    // the destructor.
    SyncRecorder() : m_saved(WriteBackCalls()) {
        s_events.clear();
        s_failFolderSync = false;
        WriteBackCalls() = SyncCalls{&Fsync, &Rename};
    }
    ~SyncRecorder() { WriteBackCalls() = m_saved; }
    SyncRecorder(const SyncRecorder&) = delete;
    SyncRecorder& operator=(const SyncRecorder&) = delete;

    static inline std::vector<std::string> s_events;
    static inline bool s_failFolderSync = false;

private:
    static int Fsync(int fd) {
        struct stat st;
        // One hook serves both kinds of sync, so the descriptor itself has to tell whether it is
        // the folder or the file.
        const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        s_events.push_back(folder ? "fsync folder" : "fsync file");
        // The event is already recorded at this point, so a failed sync still shows in the list.
        if (folder && s_failFolderSync) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    }
    static int Rename(const char* from, const char* to) {
        s_events.push_back("rename");
        return ::rename(from, to);
    }
    SyncCalls m_saved;
};

// Kills the process at the `s_killAt`th durability call of a write-back.
struct KillingCalls {
    static inline int s_calls = 0;
    static inline int s_killAt = 0;
    static void Count() {
        // Counts before the real call is made, so the call that reaches the limit never happens.
        // With a limit of 3, the file sync and the rename are done and the folder sync is not.
        // SIGKILL cannot be caught, so no destructor or cleanup runs.
        if (++s_calls == s_killAt) ::raise(SIGKILL);
    }
    static int Fsync(int fd) {
        Count();
        return ::fsync(fd);
    }
    static int Rename(const char* from, const char* to) {
        Count();
        return ::rename(from, to);
    }
};

std::size_t KeysOnDisk() {
    // A new object holds nothing from the one under test, so the count comes from the file.
    HiveFile fresh(kName);
    std::size_t keys = 0;
    EXPECT_EQ(fresh.Read([&](const Key& root) -> DWORD {
        keys = root.subkeys.size();
        return ERROR_SUCCESS;
    }),
              ERROR_SUCCESS);
    return keys;
}

} // namespace

TEST(HiveFile, ABatchKilledAtAnyStepOfItsWriteLeavesNoneOrAllOfIt) {
    constexpr std::size_t kBatchKeys = 50;
    struct Case {
        const char* what;
        int killAt;
        std::size_t keys; // on disk afterwards, the key made before included
    } cases[] = {
        {"the sync of the new file", 1, 1},
        {"the rename", 2, 1},
        {"the sync of the folder", 3, 1 + kBatchKeys},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(HivePath().parent_path());
        HiveFile file(kName);
        // Written before the counting calls are installed, so this key uses up none of the steps
        // and is on disk in every case.
        ASSERT_EQ(AddKey(file, u"before"), ERROR_SUCCESS);
        // The child gets its own copy of the counter, still 0 because the parent never counts. The
        // parent keeps its normal calls.
        const pid_t pid = ::fork();
        if (pid == 0) {
            KillingCalls::s_killAt = c.killAt;
            WriteBackCalls() = SyncCalls{&KillingCalls::Fsync, &KillingCalls::Rename};
            // A failed preparation ends in a normal exit, which the parent tells from the expected
            // kill. _exit also keeps the child from running the exit handlers it inherited from
            // the test process.
            if (file.BeginBatch()) ::_exit(1);
            // The names are k followed by 1 to 50 times x, so all of them differ.
            for (std::size_t i = 0; i < kBatchKeys; ++i)
                if (AddKey(file, (u"k" + std::u16string(i + 1, u'x')).c_str())) ::_exit(1);
            const DWORD rc = file.Stage() ? 1 : file.Install();
            file.EndBatch();
            ::_exit(int(rc));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.what << ": " << status;
        // A killed process does not undo a finished rename, so the third case finds all 51 keys
        // although the folder was never synced. The first two find only the key made before.
        EXPECT_EQ(KeysOnDisk(), c.keys) << c.what;
    }
}

TEST(HiveFile, ReaderRefusesWhatIsNotAHiveWithoutReadingIt) {
    std::filesystem::create_directories(HivePath().parent_path());
    struct Case {
        const char* what;
        void (*make)(const std::filesystem::path&);
        const char* reason;
    } cases[] = {
        {"FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, "not a regular file"},
        {"3 GB of zeros", [](const std::filesystem::path& p) { MakeSparse(p, "", 3ull << 30); }, "not a hive file"},
        {"over the size limit",
         [](const std::filesystem::path& p) { MakeSparse(p, HeaderFor(kMaxFileBytes + 1), kMaxFileBytes + 1); },
         "larger than the limit"},
        {"body shorter than declared", [](const std::filesystem::path& p) { MakeSparse(p, HeaderFor(4096), 100); },
         "damaged or incomplete"},
    };
    // In the size limit case the header agrees with the file size, so only the limit can be the
    // reason. In the last case the header declares 4048 bytes of body, but a file of 100 bytes has
    // only 52 after the header.
    for (const Case& c : cases) {
        std::filesystem::remove_all(HivePath());
        c.make(HivePath());
        // Looks at the type without opening the path, since opening a FIFO for reading can block
        // until a writer comes.
        const auto type = std::filesystem::symlink_status(HivePath()).type();
        HiveFile file(kName);
        // Every case returns the same error code, so the reason can only be told from the report
        // on stderr.
        testing::internal::CaptureStderr();
        EXPECT_EQ(ReadAny(file), ERROR_BADDB) << c.what;
        // A change has to fail as well; otherwise the write-back would replace a file that could
        // not be read.
        EXPECT_EQ(AddKey(file, u"k"), ERROR_BADDB) << c.what;
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find(c.reason), std::string::npos) << c.what << ": " << report;
        EXPECT_EQ(std::filesystem::symlink_status(HivePath()).type(), type) << c.what << ": left as it was";
    }
    // The last damaged file must not stay behind for tests that use the same path.
    std::filesystem::remove_all(HivePath());
}

TEST(HiveFile, RewriteKeepsThePermissionsOfTheFile) {
    HiveFile file(kName);
    ASSERT_EQ(AddKey(file, u"first"), ERROR_SUCCESS);
    EXPECT_EQ(std::filesystem::status(HivePath()).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms(0600));
    // A write-back puts a new file in the place of the old one, so the mode has to be carried over
    // each time. Ending with 0600 checks that it can also get narrower.
    for (unsigned mode : {0644u, 0640u, 0600u}) {
        ASSERT_EQ(::chmod(HivePath().c_str(), mode), 0);
        ASSERT_EQ(AddKey(file, u"again"), ERROR_SUCCESS);
        struct stat st;
        ASSERT_EQ(::stat(HivePath().c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permissions together with the set-id and
        // sticky bits.
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

TEST(HiveFile, WriteSyncsTheFileBeforeTheRenameAndTheFolderAfter) {
    HiveFile file(kName);
    SyncRecorder recorder;
    ASSERT_EQ(AddKey(file, u"k"), ERROR_SUCCESS);
    // The contents must be on disk before the name points to them, and the rename itself lasts
    // only once the folder is synced.
    EXPECT_EQ(SyncRecorder::s_events, (std::vector<std::string>{"fsync file", "rename", "fsync folder"}));
}

TEST(HiveFile, FailedFolderSyncIsReported) {
    HiveFile file(kName);
    SyncRecorder recorder;
    // Set after the recorder is made, because its constructor clears the flag.
    SyncRecorder::s_failFolderSync = true;
    testing::internal::CaptureStderr();
    // The rename has already happened when this error is returned, so here a failure does not mean
    // that the old file is still in place.
    EXPECT_EQ(AddKey(file, u"k"), ERROR_CANTWRITE);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not be synced"), std::string::npos);
    SyncRecorder::s_failFolderSync = false;
    // The file is in place; the next call reads it again and goes on.
    EXPECT_EQ(file.Read([](const Key& root) -> DWORD {
        return root.FindSubkey(u"k") ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    }),
              ERROR_SUCCESS);
    EXPECT_EQ(AddKey(file, u"k2"), ERROR_SUCCESS);
}

TEST(HiveFile, ABatchWritesTheFileOnceAndAnEndedOneNotAtAll) {
    HiveFile file(kName);
    SyncRecorder recorder;
    for (bool install : {true, false}) {
        SyncRecorder::s_events.clear();
        ASSERT_EQ(file.BeginBatch(), ERROR_SUCCESS);
        // The repeated "a" takes the branch for an existing key. None of the four changes may
        // write by itself.
        for (const char16_t* name : {u"a", u"b", u"c", u"a"}) ASSERT_EQ(AddKey(file, name), ERROR_SUCCESS);
        ASSERT_EQ(file.Stage(), ERROR_SUCCESS);
        if (install) {
            EXPECT_EQ(file.Install(), ERROR_SUCCESS);
        }
        file.EndBatch();
        // The file sync belongs to Stage; the rename and the folder sync may appear only when
        // Install was called.
        const std::vector<std::string> once{"fsync file", "rename", "fsync folder"};
        const std::vector<std::string> staged{"fsync file"};
        EXPECT_EQ(SyncRecorder::s_events, install ? once : staged);
    }
    std::vector<std::string> files;
    // Matches by prefix, so a leftover whose name starts with that of the hive is found whatever
    // its ending.
    for (const auto& entry : std::filesystem::directory_iterator(HivePath().parent_path()))
        if (entry.path().filename().string().rfind(kName, 0) == 0) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{kName, std::string(kName) + ".lock"})) << "no staged file left";
}
