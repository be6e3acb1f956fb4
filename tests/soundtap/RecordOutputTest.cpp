// Where soundtap-record writes: a new or writable regular file is replaced
// only by a complete recording and keeps its mode, a symbolic link is
// followed, a device or pipe is written directly, "-" is standard output,
// and a read-only file is refused.
#include "RecorderRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace soundtap::record::test {
namespace {

// 0.1 s of 8-bit mono at 8000 Hz: 800 sample bytes, well within a pipe's
// buffer.
const std::string kSignal = "--quiet --seconds 0.1 --rate 8000 --bits 8 --channels 1";
constexpr std::size_t kWavBytes = 44 + 800;

class RecordOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ShellResult r = RunShell(Recorder() + " " + kSignal + " reference.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        reference_ = FileBytes(TestRoot() / "reference.wav");
        ASSERT_EQ(reference_.size(), kWavBytes);
    }

    static ShellResult RecordTo(const std::string& output) {
        return RunShell(Recorder() + " " + kSignal + " " + Quoted(output));
    }

    // The names in the root besides the shell's files: no temporary file
    // may be left.
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(TestRoot()))
            if (entry.path().filename().string().rfind("shell", 0) != 0)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    Bytes reference_;
};

TEST_F(RecordOutputTest, WritesAPipeDirectly) {
    const fs::path fifo = TestRoot() / "fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Open for reading first, so that the recorder's open does not wait.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const ShellResult r = RecordTo(fifo.string());
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes got(2 * kWavBytes);
    const ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo))) << "the pipe was replaced";
    EXPECT_TRUE(got == reference_) << got.size() << " bytes came through the pipe";
    EXPECT_EQ(Names(), (std::vector<std::string>{"fifo.wav", "reference.wav"}));
}

// A device that refuses what is written: the failure is reported and the
// device stays. As the super-user the test makes a device of its own, so
// that a fault could not replace the system's.
TEST_F(RecordOutputTest, WritesADeviceDirectlyAndReportsItsFailure) {
    fs::path device = "/dev/full";
    if (::geteuid() == 0) {
        device = TestRoot() / "full";
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0644, ::makedev(1, 7)), 0) << std::strerror(errno);
    }
    const ShellResult r = RecordTo(device.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(device))) << "the device was replaced";
}

TEST_F(RecordOutputTest, FollowsSymbolicLinksToTheirTargets) {
    struct Case {
        const char* name;
        bool targetExists;
    };
    const Case cases[] = {{"existing", true}, {"dangling", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = TestRoot() / c.name;
        fs::create_directories(folder / "takes");
        if (c.targetExists) PutFile(folder / "takes" / "target.wav", {'o', 'l', 'd'});
        fs::create_symlink("takes/target.wav", folder / "link.wav");
        const ShellResult r = RecordTo((folder / "link.wav").string());
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(fs::is_symlink(fs::symlink_status(folder / "link.wav"))) << "the link was replaced";
        EXPECT_EQ(fs::read_symlink(folder / "link.wav"), "takes/target.wav");
        EXPECT_TRUE(FileBytes(folder / "takes" / "target.wav") == reference_);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder / "takes"), fs::directory_iterator()), 1);
    }
}

// A file the user may write is replaced and keeps its mode; a read-only one
// is refused and left as it was (also for the super-user).
TEST_F(RecordOutputTest, ReplacesOnlyWritableFilesAndKeepsTheirMode) {
    struct Case {
        fs::perms mode;
        bool replaced;
    };
    const Case cases[] = {
        {fs::perms(0640), true},
        {fs::perms(0600), true},
        {fs::perms(0444), false},
        {fs::perms(0400), false},
    };
    const Bytes old{'o', 'l', 'd'};
    for (const Case& c : cases) {
        const fs::path file = TestRoot() / ("mode" + std::to_string(static_cast<int>(c.mode)) + ".wav");
        SCOPED_TRACE(file.filename().string());
        PutFile(file, old);
        fs::permissions(file, c.mode);
        const ShellResult r = RecordTo(file.string());
        if (c.replaced) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(FileBytes(file) == reference_);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("cannot write " + file.string()), std::string::npos) << r.err;
            EXPECT_TRUE(FileBytes(file) == old);
        }
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, c.mode);
    }
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"mode256.wav", "mode292.wav", "mode384.wav", "mode416.wav", "reference.wav"}));
}

// "-" is standard output, seekable or not; the summary then goes to
// standard error.
TEST_F(RecordOutputTest, WritesStandardOutput) {
    struct Case {
        const char* name;
        const char* redirect;
    };
    const Case cases[] = {{"into a file", " > out.wav"}, {"into a pipe", " | cat > out.wav"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShellResult r = RunShell(Recorder() + " " + kSignal + " -" + c.redirect);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(FileBytes(TestRoot() / "out.wav") == reference_);
        EXPECT_NE(r.err.find("recorded 0.100 s"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(TestRoot() / "-"));
    }
}

} // namespace
} // namespace soundtap::record::test
