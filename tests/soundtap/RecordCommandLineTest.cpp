// soundtap-record follows the command-line conventions: help and version on
// standard output with status 0, usage errors on standard error with status
// 2, failures with status 1.
#include "RecorderRun.h"

namespace soundtap::record::test {
namespace {

TEST(RecordCommandLine, AnswersOnTheRightStreamWithTheRightStatus) {
    struct Case {
        const char* args;
        int status;
        const char* out; // a part of standard output; empty: none at all
        const char* err; // a part of standard error; empty: none at all
    };
    const std::string version = std::string("soundtap-record ") + SOUNDTAP_EXPECTED_VERSION + "\n";
    const Case cases[] = {
        {"--help", 0, "usage: soundtap-record", ""},
        {"-h", 0, "--version", ""},
        {"--version", 0, version.c_str(), ""},
        {"--bits 12 out.wav", 2, "", "--bits must be 8 or 16"},
        {"--loud out.wav", 2, "", "usage: soundtap-record"},
        {"", 2, "", "no output file"},
        {"--version=1", 2, "", "--version takes no value"},
        {"--quiet --input absent.wav out.wav", 1, "", "cannot open absent.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ShellResult r = RunShell(Recorder() + " " + c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (*c.out)
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out, "");
        if (*c.err)
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(RunShell(Recorder() + " --version").out, version);
}

} // namespace
} // namespace soundtap::record::test
