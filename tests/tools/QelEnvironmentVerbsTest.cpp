// qel settings and qel log as a new user runs them: the settings are shown
// and changed with the checks of the settings pages (one drive letter of
// those offered, a writable root), the drive link follows them; the log's
// viewer prints the records of two processes of this user.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BackgroundTool.h"
#include "QelToolFixture.h"
#include "qelplat/mailslot.h"

namespace {

namespace fs = std::filesystem;
using qeltest::Background;
using qeltest::ExpectRun;

class QelEnvironmentVerbs : public qeltest::QelToolFixture {
protected:
    void SetUp() override {
        QelToolFixture::SetUp();
        ASSERT_EQ(Qel({"tree"}).status, 0); // the first run takes the settings' defaults
    }
    std::set<std::string> Drives() const {
        std::set<std::string> letters;
        std::error_code ec;
        for (fs::directory_iterator it(root / "drives", ec), end; !ec && it != end; it.increment(ec)) {
            letters.insert(it->path().filename().string() + " -> " + fs::read_symlink(it->path(), ec).string());
        }
        return letters;
    }
};

TEST_F(QelEnvironmentVerbs, SettingsAreChangedOnlyWithValuesThePagesAccept) {
    const fs::path work = root / "elsewhere" / "work";
    std::ofstream(root / "a-file") << "not a folder";
    struct Step {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
        std::set<std::string> drives; // the links afterwards
    };
    const std::string defaultRoot = (root / "korvaneWork").string();
    const Step steps[] = {
        {{"settings"}, 0, "mapping: on\ndrive: Z:\n", "", {"Z -> " + defaultRoot}},
        {{"settings", "--drive", "Q", "--root", work.string()},
         0,
         "root: " + work.string() + "\nmapping: on\ndrive: Q:\n",
         "",
         {"Q -> " + work.string()}},
        {{"settings", "--drive", "ZZ"}, 1, "", "not changed", {"Q -> " + work.string()}},
        {{"settings", "--drive", "1"}, 1, "", "not changed", {"Q -> " + work.string()}},
        {{"settings", "--drive", "C"}, 1, "", "not changed", {"Q -> " + work.string()}},
        {{"settings", "--root", (root / "a-file").string()}, 1, "", "right to save files", {"Q -> " + work.string()}},
        {{"settings", "--server", "team-b"}, 0, "server: team-b\n", "", {"Q -> " + work.string()}},
        {{"settings", "--server", "team b"}, 1, "", "not a server name", {"Q -> " + work.string()}},
        {{"settings", "--server", ""}, 1, "", "not a server name", {"Q -> " + work.string()}},
        {{"settings"}, 0, "server: team-b\n", "", {"Q -> " + work.string()}},
        {{"settings", "--mapping", "off"}, 0, "mapping: off\n", "", {}},
    };
    for (const Step& step : steps) {
        const std::string line = Line(step.args);
        ExpectRun(Qel(step.args), line, step.status, step.out, step.err);
        EXPECT_EQ(Drives(), step.drives) << line;
    }
    EXPECT_FALSE(fs::exists(root / "config" / "autostart" / "Map Drive for korvane.desktop"));
}

// One record of the diagnostic log as a process of this user sends it.
std::vector<std::uint8_t> Record(std::uint32_t tag, const std::string& text) {
    std::vector<std::uint8_t> bytes{0x7C};
    for (const std::uint32_t v : {tag, 1u, 0u}) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

TEST_F(QelEnvironmentVerbs, TheLogViewerPrintsTheRecordsOfTwoProcesses) {
    Background viewer(root, root.parent_path(), {"log", "--follow", "--count", "2", "--json"});
    ASSERT_TRUE(viewer.WaitForError("receiving the diagnostic log")) << viewer.Err();
    std::set<int> senders;
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setenv("QEL_ROOT", root.c_str(), 1);
            const int slot = win::OpenMailslotForWriting("\\\\.\\mailslot\\QelDebugOutputMailSlot");
            // The second's text holds a byte that is no UTF-8.
            const std::vector<std::uint8_t> record =
                Record(7, "Unknown|x.cpp|" + std::to_string(i) + "|hello" + (i == 1 ? "\xFF" : "") + "\n");
            const bool sent =
                win::WriteMailslot(slot, record.data(), static_cast<win::DWORD>(record.size())) != win::FALSE;
            ::_exit(sent ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        senders.insert(pid);
    }
    ASSERT_EQ(viewer.Wait(), 0) << viewer.Err();
    std::set<int> shown;
    std::set<std::string> texts;
    std::istringstream lines(viewer.Out());
    for (std::string l; std::getline(lines, l);) {
        const nlohmann::json j = nlohmann::json::parse(l);
        shown.insert(j.at("process").get<int>());
        texts.insert(j.at("text").get<std::string>());
        EXPECT_EQ(j.at("tag"), 7);
    }
    EXPECT_EQ(shown, senders);
    EXPECT_EQ(texts, (std::set<std::string>{"Unknown|x.cpp|0|hello", "Unknown|x.cpp|1|hello\xEF\xBF\xBD"}));
}

} // namespace
