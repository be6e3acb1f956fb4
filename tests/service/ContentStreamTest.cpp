// Import and check-in copy a file's bytes once, through the content store's
// fixed buffer: the bytes come back exactly at every size around the
// buffer's, identical bytes are one object, a failed write leaves neither a
// half object at a name nor a lost working copy, and a copy that changes
// while it is copied is copied again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OneFileStore.h"
#include "model/StoreError.h"

namespace qelsvc::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBuffer = ContentStore::kCopyBuffer;

// `size` bytes of every value, different for each `salt`.
std::string Bytes(std::size_t size, std::uint32_t salt) {
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u ^ salt;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

std::string FileBytes(const fs::path& file) {
    std::optional<std::string> bytes = ReadWholeFile(file);
    return bytes ? *bytes : std::string("(no file)");
}

class ContentStreamTest : public OneFileStore {
protected:
    Node& File() const { return *model->Find(std::string_view(kOneFile)); }
    // The names of the objects at their names, and the temporaries left.
    std::vector<std::string> Objects() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(model->Contents().Folder())) {
            if (!entry.is_regular_file()) continue;
            const fs::path& at = entry.path();
            names.push_back(at.parent_path().filename() == "tmp"
                                ? "tmp/" + at.filename().string()
                                : at.parent_path().filename().string() + at.filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Latest() const {
        const std::optional<VersionRow> latest = model->TheStore().LatestVersion(File().Handle());
        return latest ? model->Contents().Read(latest->checksum) : std::string("(no version)");
    }
    void CheckOut() { ASSERT_EQ(RunOn(*model, kOneFile, "CheckOut").hr, win::S_OK); }
    // Runs `body` in a child process (its own model) and gives its exit code.
    template <class Body>
    int InChild(Body&& body) {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(body());
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

const std::size_t kSizes[] = {0, 1, 11, kBuffer - 1, kBuffer, kBuffer + 1, 2 * kBuffer, 3 * kBuffer + 7};

TEST_F(ContentStreamTest, ImportAndCheckInGiveTheBytesBackExactlyAtEverySize) {
    const fs::path sources = base / "sources";
    for (std::size_t size : kSizes) {
        SCOPED_TRACE(size);
        const std::string name = "f" + std::to_string(size) + ".bin";
        const std::string imported = Bytes(size, 1);
        Write(sources / name, imported);
        ASSERT_EQ(RunOn(*model, kOneFileProject, "Import", {{0, (sources / name).string()}}).hr, win::S_OK);
        const std::string path = std::string(kOneFileProject) + "\\" + name;
        Node& file = *model->Find(std::string_view(path));
        const std::optional<VersionRow> first = model->TheStore().LatestVersion(file.Handle());
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->size, static_cast<long long>(size));
        EXPECT_EQ(first->checksum, ContentStore::Hash(imported));
        EXPECT_EQ(model->Contents().Read(first->checksum), imported);
        EXPECT_EQ(FileBytes(model->WorkingFile(file)), imported);

        ASSERT_EQ(RunOn(*model, path, "CheckOut").hr, win::S_OK);
        const std::string changed = Bytes(size, 2) + "!";
        Write(model->WorkingFile(file), changed);
        ASSERT_EQ(RunOn(*model, path, "CheckIn", {{0, "second"}}).hr, win::S_OK);
        const std::optional<VersionRow> second = model->TheStore().LatestVersion(file.Handle());
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(second->number, 2);
        EXPECT_EQ(second->size, static_cast<long long>(changed.size()));
        EXPECT_EQ(model->Contents().Read(second->checksum), changed);
    }
    EXPECT_EQ(Objects().front().rfind("tmp/", 0), std::string::npos) << "a temporary is left: " << Objects().front();
}

// A working copy of the latest version's size is hashed before it is
// copied: the same bytes make no version and leave no object, other bytes
// of that size are a version of their own.
TEST_F(ContentStreamTest, ACopyOfTheLatestSizeIsToldByItsBytes) {
    struct Case {
        const char* name;
        bool sameBytes;
        win::HRESULT result;
    };
    const Case cases[] = {{"the same bytes", true, win::S_FALSE}, {"other bytes", false, win::S_OK}};
    std::uint32_t salt = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckOut();
        const std::string first = Bytes(kBuffer + 3, ++salt);
        Write(model->WorkingFile(File()), first);
        ASSERT_EQ(RunOn(*model, kOneFile, "CheckIn", {{0, "first"}}).hr, win::S_OK);
        const std::size_t versions = model->TheStore().Versions(File().Handle()).size();
        const std::vector<std::string> objects = Objects();
        CheckOut();
        const std::string bytes = c.sameBytes ? first : Bytes(kBuffer + 3, ++salt);
        Write(model->WorkingFile(File()), bytes);
        EXPECT_EQ(RunOn(*model, kOneFile, "CheckIn", {{0, "again"}}).hr, c.result);
        EXPECT_EQ(Latest(), bytes);
        const bool made = c.result == win::S_OK;
        EXPECT_EQ(model->TheStore().Versions(File().Handle()).size(), versions + (made ? 1 : 0));
        EXPECT_EQ(Objects().size(), objects.size() + (made ? 1 : 0));
    }
}

TEST_F(ContentStreamTest, IdenticalBytesAreOneObject) {
    const std::string bytes = Bytes(2 * kBuffer + 3, 7);
    for (const char* name : {"one.bin", "two.bin"}) Write(base / "sources" / name, bytes);
    const std::vector<std::string> before = Objects();
    // Both in one command, whose objects are held back until it commits.
    ASSERT_EQ(RunOn(*model, kOneFileProject, "Import",
                    {{0, (base / "sources" / "one.bin").string() + "|" + (base / "sources" / "two.bin").string()}})
                  .hr,
              win::S_OK);
    // And a check-in of the same bytes.
    CheckOut();
    Write(model->WorkingFile(File()), bytes);
    ASSERT_EQ(RunOn(*model, kOneFile, "CheckIn", {{0, "same"}}).hr, win::S_OK);
    std::vector<std::string> expected = before;
    expected.push_back(ContentStore::Hash(bytes));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Objects(), expected);
    EXPECT_EQ(Latest(), bytes);
}

// A write the disk refuses (a file size limit stands in for a full disk)
// or a failure in the middle of the copy, in a command (objects held back)
// and outside one: no object at a name but those before, no temporary, no
// new version, the working copy and its check-out as they were.
TEST_F(ContentStreamTest, AFailedWriteLeavesNoHalfObjectAndTheWorkingCopy) {
    enum class Fault { DiskRefuses, FailsHalfway };
    struct Case {
        const char* name;
        Fault fault;
        bool inCommand;
    };
    const Case cases[] = {{"disk refuses, in a command", Fault::DiskRefuses, true},
                          {"disk refuses, outside a command", Fault::DiskRefuses, false},
                          {"fails halfway, in a command", Fault::FailsHalfway, true},
                          {"fails halfway, outside a command", Fault::FailsHalfway, false}};
    CheckOut();
    const std::string work = Bytes(3 * kBuffer, 3);
    Write(model->WorkingFile(File()), work);
    const std::vector<std::string> objects = Objects();
    const win::LONG handle = File().Handle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int result = InChild([&] {
            Model other(Location());
            if (c.fault == Fault::DiskRefuses) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{kBuffer, kBuffer};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            } else {
                other.SetPauseHook([](std::string_view at) {
                    if (at == "checkin.object-half-written") throw StoreError(kStoreFailed, "failed halfway");
                });
            }
            const win::HRESULT hr = c.inCommand ? RunOn(other, kOneFile, "CheckIn", {{0, "too big"}}).hr
                                                : other.CheckIn(*other.FindByHandle(handle), u"too big");
            return hr == kStoreFailed ? 0 : 1;
        });
        EXPECT_EQ(result, 0) << "the check-in did not fail as the store's failure";
        EXPECT_EQ(Objects(), objects);
        EXPECT_EQ(model->TheStore().Versions(handle).size(), 1u);
        EXPECT_EQ(model->TheStore().CheckOuts(handle).size(), 1u);
        EXPECT_EQ(FileBytes(model->WorkingFile(File())), work);
    }
    // Nothing is in the way of the same check-in now.
    ASSERT_EQ(RunOn(*model, kOneFile, "CheckIn", {{0, "fits"}}).hr, win::S_OK);
    EXPECT_EQ(Latest(), work);

    // An import that fails leaves no file and no object behind.
    const fs::path source = base / "sources" / "big.bin";
    Write(source, Bytes(3 * kBuffer, 4));
    const std::vector<std::string> after = Objects();
    const int result = InChild([&] {
        Model other(Location());
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kBuffer, kBuffer};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return RunOn(other, kOneFileProject, "Import", {{0, source.string()}}).hr == kStoreFailed ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Objects(), after);
    EXPECT_EQ(model->Find(std::string(kOneFileProject) + "\\big.bin"), nullptr);
}

// A command's objects wait unnamed through all its steps, and are at their
// names once it has committed.
TEST_F(ContentStreamTest, ACommandHoldsItsObjectsBackUntilItCommits) {
    CheckOut();
    const std::string work = Bytes(kBuffer + 5, 5);
    Write(model->WorkingFile(File()), work);
    const fs::path object = ObjectOf(work);
    std::vector<std::pair<std::string, bool>> seen;
    model->SetPauseHook([&](std::string_view at) { seen.emplace_back(std::string(at), fs::exists(object)); });
    ASSERT_EQ(RunOn(*model, kOneFile, "CheckIn", {{0, "held"}}).hr, win::S_OK);
    model->SetPauseHook({});
    const std::vector<std::pair<std::string, bool>> expected = {
        {"checkin.object-half-written", false}, {"checkin.object-written", false}, {"checkin.before-commit", false}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(fs::exists(object));
    EXPECT_EQ(Latest(), work);
}

// The bytes of a version are what the working copy held at one moment:
// a copy written to while it is copied is copied again, and one that keeps
// changing is refused (kFileInUse) with its check-out kept.
TEST_F(ContentStreamTest, ACopyChangedWhileItIsCheckedInIsCopiedAgain) {
    struct Case {
        const char* name;
        int changes; // how many copies see a change
        win::HRESULT result;
    };
    const Case cases[] = {{"changed once", 1, win::S_OK}, {"keeps changing", 100, kFileInUse}};
    CheckOut();
    const win::LONG handle = File().Handle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path working = model->WorkingFile(File());
        Write(working, Bytes(2 * kBuffer, 6));
        int changes = 0;
        model->SetPauseHook([&](std::string_view at) {
            if (at != "checkin.object-half-written" || changes == c.changes) return;
            ++changes;
            Write(working, Bytes(2 * kBuffer + static_cast<std::size_t>(changes), 10 + changes));
        });
        const std::size_t versions = model->TheStore().Versions(handle).size();
        EXPECT_EQ(RunOn(*model, kOneFile, "CheckIn", {{0, "moving"}, {7, "1"}}).hr, c.result);
        model->SetPauseHook({});
        if (c.result == win::S_OK) {
            EXPECT_EQ(Latest(), FileBytes(working));
            EXPECT_EQ(model->TheStore().Versions(handle).size(), versions + 1);
        } else {
            EXPECT_EQ(model->TheStore().Versions(handle).size(), versions);
        }
        EXPECT_EQ(model->TheStore().CheckOuts(handle).size(), 1u);
    }
}

} // namespace
} // namespace qelsvc::test
