// The diagnostic log: records reach the viewer's mailslot from any process
// of the user, whole however long their 8-bit text; the retry interval of
// a missing viewer holds across the tick counter's wrap; important
// messages also go to the log file below QEL_ROOT.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "../support/WideText.h"
#include "environment/QelLog.h"
#include "qelplat/mailslot.h"
#include "qelplat/root.h"
#include "qelplat/time.h"

namespace fs = std::filesystem;

namespace {

using qeltest::W;

constexpr const char* kSlot = "QelDebugOutputMailSlot";
constexpr auto kPatience = std::chrono::seconds(20);

struct Record {
    std::uint32_t tag = 0;
    std::uint32_t level = 0;
    std::string text;
};

std::uint32_t LongAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
    return v;
}

// A record as the viewer reads it; the text without its terminator.
bool Parse(const std::vector<std::uint8_t>& bytes, Record& record) {
    if (bytes.size() < 14 || bytes[0] != 0x7C || bytes.back() != 0) return false;
    record.tag = LongAt(bytes, 1);
    record.level = LongAt(bytes, 5);
    record.text.assign(reinterpret_cast<const char*>(bytes.data()) + 13, bytes.size() - 14);
    return record.text.find('\0') == std::string::npos;
}

class DiagnosticLogTest : public ::testing::Test {
protected:
    // A viewer on the slot, and this process's log connected to it: a
    // connection left to the viewer of an earlier test loses one record
    // and then connects anew, so one record is sent (and read) first.
    void OpenViewer() {
        std::string why;
        ASSERT_TRUE(viewer.Create(kSlot, why)) << why;
        ASSERT_EQ(_QelLog_Fn("ready.cpp", 1, 0, 1, W(u"ready")), 0);
        win::MailslotReader::Message ready;
        if (!viewer.Receive(ready, std::chrono::milliseconds(0))) {
            ASSERT_EQ(_QelLog_Fn("ready.cpp", 1, 0, 1, W(u"ready")), 0);
            ASSERT_TRUE(viewer.Receive(ready, kPatience));
        }
    }
    win::MailslotReader viewer;

    void TearDown() override { win::testing::SetTickCountOverride(nullptr); }
    void PinTicks(win::ULONGLONG at) {
        m_ticks = at;
        win::testing::SetTickCountOverride(&m_ticks);
    }

private:
    win::ULONGLONG m_ticks = 0;
};

TEST_F(DiagnosticLogTest, TheViewerReceivesTheRecordsOfTwoProcesses) {
    OpenViewer();
    std::set<int> children;
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const long r = _QelLog_Fn("child.cpp", 10 + i, 0x51, 1, W(u"child %d"), i);
            ::_exit(r == 0 ? 0 : 1);
        }
        children.insert(pid);
    }
    for (const int pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::set<int> senders;
    std::set<std::string> texts;
    for (int i = 0; i < 2; ++i) {
        win::MailslotReader::Message message;
        ASSERT_TRUE(viewer.Receive(message, kPatience));
        Record record;
        ASSERT_TRUE(Parse(message.bytes, record));
        EXPECT_EQ(record.tag, 0x51u);
        EXPECT_EQ(record.level, 1u);
        senders.insert(message.process);
        texts.insert(record.text);
    }
    EXPECT_EQ(senders, children);
    EXPECT_EQ(texts, (std::set<std::string>{"Unknown|child.cpp|10|child 0\n", "Unknown|child.cpp|11|child 1\n"}));
    EXPECT_EQ(viewer.Refused(), 0u);
}

TEST_F(DiagnosticLogTest, TheViewerDropsTheRecordsOfAnotherUsersProcess) {
    if (::geteuid() != 0) GTEST_SKIP() << "sending as another user needs root";
    OpenViewer();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Connected while still this user, then sending as nobody: the
        // credentials of the sender at the time of sending count.
        const int slot = win::OpenMailslotForWriting("\\\\.\\mailslot\\QelDebugOutputMailSlot");
        constexpr uid_t kNobody = 65534;
        if (slot < 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        const char forged[] = "|forged";
        ::_exit(win::WriteMailslot(slot, forged, sizeof forged) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(_QelLog_Fn("mine.cpp", 1, 0, 1, W(u"mine")), 0);
    win::MailslotReader::Message message;
    ASSERT_TRUE(viewer.Receive(message, kPatience));
    Record record;
    ASSERT_TRUE(Parse(message.bytes, record));
    EXPECT_EQ(record.text, "Unknown|mine.cpp|1|mine\n") << "the forged record is not shown";
    EXPECT_EQ(viewer.Refused(), 1u);
}

TEST_F(DiagnosticLogTest, ARecordLongerThanItsSixteenBitCountArrivesWhole) {
    OpenViewer();
    // Each of these characters is one 16-bit unit and three bytes of UTF-8.
    std::u16string wide(400, u'\u20AC');
    std::string narrow;
    for (std::size_t i = 0; i < wide.size(); ++i) narrow += "\xE2\x82\xAC";
    ASSERT_EQ(_QelLog_Fn("long.cpp", 7, 1, 2, W(u"%s"), W(wide)), 0);
    win::MailslotReader::Message message;
    ASSERT_TRUE(viewer.Receive(message, kPatience));
    Record record;
    ASSERT_TRUE(Parse(message.bytes, record));
    EXPECT_EQ(record.text, "Unknown|long.cpp|7|" + narrow + "\n");
}

TEST_F(DiagnosticLogTest, WithoutAViewerTheRetryWaitsTenSecondsAcrossTheTickWrap) {
    struct Step {
        win::ULONGLONG at;
        long result;
    };
    // The first attempt is 4 s before the 32-bit counter wraps.
    constexpr win::ULONGLONG kStart = 0xFFFFFFFFull - 4000;
    const Step steps[] = {
        {kStart, 0}, {kStart + 1000, 1}, {kStart + 9000, 1}, {kStart + 10000, 0}, {kStart + 10500, 1}};
    // Whatever an earlier test of this process left: two calls well before
    // leave the slot closed and the last attempt at least 15 s back.
    for (const win::ULONGLONG before : {kStart - 30000, kStart - 15000}) {
        PinTicks(before);
        (void)_QelLog_Fn("retry.cpp", 1, 0, 1, W(u"nobody listens"));
    }
    for (const Step& step : steps) {
        PinTicks(step.at);
        EXPECT_EQ(_QelLog_Fn("retry.cpp", 1, 0, 1, W(u"nobody listens")), step.result) << step.at - kStart;
    }
}

TEST_F(DiagnosticLogTest, OnlyImportantMessagesReachTheLogFile) {
    const fs::path logs = win::QelRoot() / "Logs";
    fs::remove_all(logs);
    EXPECT_LE(_QelLog_Fn("quiet.cpp", 1, 0, 2, W(u"not in the file")), 1);
    EXPECT_LE(_QelLog_Fn("loud.cpp", 42, 0, 3, W(u"in the file %d"), 7), 1);
    std::ifstream in(logs / "test_environment.log");
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    EXPECT_EQ(text.find("not in the file"), std::string::npos);
    EXPECT_NE(text.find("[3] ["), std::string::npos) << text;
    EXPECT_NE(text.find("] loud.cpp(42): in the file 7\n"), std::string::npos) << text;
}

} // namespace
