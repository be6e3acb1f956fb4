// A whole session with a password set (new project, log-on, check out,
// check in, label, unload); afterwards no file below QEL_ROOT (which holds
// the server root), no call of the service's log and no argument it kept
// holds the password's bytes, in 8-bit or 16-bit form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "NodeTreeFixture.h"
#include "QelCommand.h"
#include "QelWorkspace.h"
#include "qelplat/root.h"

namespace {

namespace fs = std::filesystem;
using qeltest::S;

// Fifteen ASCII characters, so the 8-bit form is 15 bytes and the 16-bit form 30. The odd spelling
// keeps it from turning up by chance in a file or log, which would fail the scan at the end.
constexpr const char16_t kPassword[] = u"Zq7-unique-P4ss";

std::string Utf8Bytes() { return qelsvc::ToUtf8(kPassword); }
// Puts the low byte of each unit first, as little-endian UTF-16 lies in memory and in files: "Z"
// becomes 5A 00.
std::string Utf16Bytes() {
    std::string bytes;
    for (char16_t ch : std::u16string(kPassword)) {
        bytes += static_cast<char>(ch & 0xFF);
        bytes += static_cast<char>(ch >> 8);
    }
    return bytes;
}

// A substring search, so the password is also found inside a longer argument or in the middle of a
// binary file.
bool Holds(const std::string& text) {
    return text.find(Utf8Bytes()) != std::string::npos || text.find(Utf16Bytes()) != std::string::npos;
}

class PasswordSessionTest : public qeltest::NodeTreeFixture {
protected:
    // No projects are laid out beforehand; the test makes its own, so creating one belongs to the
    // session that is searched.
    const char* Tree() const override { return "\n"; }
};

TEST_F(PasswordSessionTest, NoTraceOfThePasswordAfterAWholeSession) {
    TheModel().SetActor(qelsvc::Actor{u"ann", u"m1"});
    ASSERT_EQ(TheModel().PutUser(u"ann", kPassword, true), win::S_OK);
    LogOnAsActor();
    auto* workspace = dynamic_cast<CQelWorkspace*>(Find(u"\\Workspace"));
    ASSERT_TRUE(workspace);

    CQelProject* project =
        workspace->NewProjectEx(S(u"Secret"), S(u""), S(u""), S(u""), S(u""), S(u""), S(u""), S(u""));
    ASSERT_TRUE(project);
    ASSERT_TRUE(workspace->UnloadProject(project));
    project = workspace->LoadProjectEx(S(u"Secret"), S(u"ann"), S(kPassword), S(u""), true, eQelTimeSyncAsk);
    ASSERT_TRUE(project);
    project->SetPassword(S(kPassword));
    ASSERT_TRUE(project->Connect(S(u"ann"), S(u""), S(u""), false, eQelTimeSyncNever));

    fs::path source = fs::path(win::QelRoot()) / "scratch" / "notes.txt";
    fs::create_directories(source.parent_path());
    std::ofstream(source) << "first";
    qelsvc::Node* made = nullptr;
    ASSERT_EQ(TheModel().Import(*TheModel().Find("\\Workspace\\Secret"), u"notes.txt", "first", u"in", &made),
              win::S_OK);
    qelsvc::Node& file = *TheModel().Find("\\Workspace\\Secret\\notes.txt");
    ASSERT_EQ(TheModel().CheckOut(file, true), win::S_OK);
    std::ofstream(TheModel().WorkingFile(file), std::ios::trunc) << "second";
    ASSERT_EQ(TheModel().CheckIn(file, u"two"), win::S_OK);
    ASSERT_EQ(TheModel().AddLabel(file, u"done", u""), win::S_OK);
    ASSERT_TRUE(workspace->UnloadProject(project));

    for (const qelsvc::Call& call : Controls().Calls()) {
        EXPECT_FALSE(Holds(call.op)) << call.op;
        for (const std::string& arg : call.args) EXPECT_FALSE(Holds(arg)) << call.op;
    }
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(win::QelRoot())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(Holds(bytes)) << entry.path();
        ++files;
    }
    EXPECT_GT(files, 0u);
}

} // namespace
