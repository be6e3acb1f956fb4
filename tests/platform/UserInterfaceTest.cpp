// The user interface: default buttons, the headless default, replacing
// the interface and the scripted interface the tests of the library use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WideText.h"
#include "qelplat/ui.h"

using namespace win;
using qeltest::W;

namespace {

// Makes a handle from a number. No window stands behind it; the tests just pass such handles
// through and compare them.
HWND Window(std::intptr_t v) { return HwndFromValue(v); }

// Installs an interface for the life of the object.
class Installed {
public:
    // Keeps what SetUserInterface returns, so nested objects restore in reverse order. Declare it
    // after the interface it installs: it is then destroyed first, and the interface is out of use
    // before it goes away.
    explicit Installed(IUserInterface* ui) : m_previous(SetUserInterface(ui)) {}
    ~Installed() { SetUserInterface(m_previous); }
    // A copy would restore the previous interface a second time.
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

private:
    IUserInterface* m_previous;
};

// The default flag picks a button by position. MB_YESNO has two, so MB_DEFBUTTON2 gives IDNO while
// MB_DEFBUTTON3 points past the end and falls back to IDYES. Icon flags must not affect the
// answer.
TEST(MessageBoxButtons, DefaultButtonOfEveryKind) {
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_DEFBUTTON2, IDOK}, // past the buttons: the first
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNO | MB_DEFBUTTON3, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONHAND, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
        {0x7, 0}, // no such button set
    };
    for (const Case& c : cases) EXPECT_EQ(MessageBoxDefaultButton(c.type), c.answer) << std::hex << c.type;
    // The order matters, since the default is chosen by position in this list.
    EXPECT_EQ(MessageBoxButtons(MB_YESNOCANCEL), (std::vector<int>{IDYES, IDNO, IDCANCEL}));
}

TEST(HeadlessUserInterface, WritesTheBoxAndAnswersTheDefault) {
    // Needs every earlier test to have put the default back, or the captured output below would be
    // missing.
    ASSERT_EQ(GetUserInterface(), HeadlessUserInterface());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, W(u"Cannot get access \u00e4"), W(u"QEL korvane"), MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "8-bit \xc3\xa4", nullptr, MB_OK | MB_ICONHAND), IDOK);
    // An unknown button set answers 0 and writes no line, as the expected output holds just the
    // two boxes before it.
    EXPECT_EQ(MessageBoxW(nullptr, nullptr, W(u""), 0x7), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[QEL korvane] Cannot get access \xc3\xa4\n[Error] 8-bit \xc3\xa4\n");
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    EXPECT_EQ(GetDesktopWindow(), nullptr);
    // Without a user interface no handle is a window, whatever its value.
    EXPECT_EQ(GetParent(Window(5)), nullptr);
    EXPECT_EQ(IsWindow(Window(5)), FALSE);
}

TEST(ScriptedUserInterface, AnswersFromItsQueueAndRecords) {
    ScriptedUserInterface ui;
    Installed installed(&ui);
    // Installing the same interface again returns itself. The one to restore is already held by
    // the object above.
    EXPECT_EQ(SetUserInterface(&ui), &ui) << "the previous one";
    // An answer, then a part of the text and of the caption that must occur in the box; parts left
    // empty or out match anything. The boxes below take the entries in this order.
    ui.Expect(IDCANCEL, "namespace").Expect(IDYES, "", "korvane").Expect(IDOK);
    EXPECT_EQ(ui.PendingExpectations(), 3u);

    EXPECT_EQ(MessageBoxA(Window(0x10), "Cannot get access to the namespace.", "QEL korvane", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, W(u"Connect?"), W(u"QEL korvane"), MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxW(nullptr, W(u"anything"), nullptr, MB_OK), IDOK);
    EXPECT_FALSE(ui.HasFailures());
    EXPECT_EQ(ui.PendingExpectations(), 0u);

    const auto shown = ui.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].owner, Window(0x10));
    EXPECT_EQ(shown[0].text, "Cannot get access to the namespace.");
    EXPECT_EQ(shown[0].type, MB_OKCANCEL);
    EXPECT_EQ(shown[0].answer, IDCANCEL);
    // A null caption is recorded under the title the box would have, not as empty text.
    EXPECT_EQ(shown[2].caption, "Error");
    EXPECT_TRUE(shown[2].expected);
}

TEST(ScriptedUserInterface, UnexpectedBoxesAreFailures) {
    ScriptedUserInterface ui;
    Installed installed(&ui);
    std::vector<std::string> reported;
    // Collects the reports, so that they can be compared with the list the interface keeps.
    ui.SetFailureHandler([&](const std::string& what) { reported.push_back(what); });

    // With nothing queued the box is a failure, yet it still gets an answer, so the calling code
    // can go on.
    EXPECT_EQ(MessageBoxA(nullptr, "surprise", "Caption", MB_YESNO | MB_DEFBUTTON2), IDNO) << "the default button";
    ui.Expect(IDYES, "expected text").Expect(IDOK, "second");
    EXPECT_EQ(MessageBoxA(nullptr, "other text", "Caption", MB_YESNO), IDYES) << "default, not the queued answer";
    // The default here is Cancel, so IDOK must come from the queue. Had the mismatch left its
    // entry in place, this box would have met "expected text" and failed as well.
    EXPECT_EQ(MessageBoxA(nullptr, "the second", "Caption", MB_OKCANCEL | MB_DEFBUTTON2), IDOK)
        << "the mismatch used up its expectation";

    ASSERT_EQ(ui.Failures().size(), 2u);
    // The handler receives the same messages in the same order as Failures() returns them.
    EXPECT_EQ(reported, ui.Failures());
    EXPECT_NE(reported[0].find("unexpected"), std::string::npos);
    EXPECT_NE(reported[0].find("surprise"), std::string::npos);
    EXPECT_NE(reported[1].find("expected text"), std::string::npos);
    const auto shown = ui.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_FALSE(shown[0].expected);
    EXPECT_FALSE(shown[1].expected);
    EXPECT_TRUE(shown[2].expected);

    // Clears the failures and the recorded boxes together.
    ui.Reset();
    EXPECT_FALSE(ui.HasFailures());
    EXPECT_TRUE(ui.Shown().empty());
}

TEST(ScriptedUserInterface, ReportsTheWindowsTheTestSets) {
    ScriptedUserInterface ui;
    Installed installed(&ui);
    // Builds the chain 3, 2, 1. Window 1 gets no parent, so GetParent returns null there and ends
    // the loop below.
    ui.SetForegroundWindow(Window(3));
    ui.SetParent(Window(3), Window(2));
    ui.SetParent(Window(2), Window(1));
    ui.SetDesktopWindow(Window(100));
    HWND top = GetForegroundWindow();
    while (HWND parent = GetParent(top)) top = parent;
    EXPECT_EQ(top, Window(1));
    EXPECT_EQ(GetDesktopWindow(), Window(100));
    // Setting the foreground window does not set the active one.
    EXPECT_EQ(GetActiveWindow(), nullptr);
    // A handle counts as a window once the test has named it; 4 was not used in any call.
    EXPECT_EQ(IsWindow(Window(2)), TRUE);
    EXPECT_EQ(IsWindow(Window(4)), FALSE);
}

TEST(UserInterface, NullRestoresTheHeadlessDefault) {
    ScriptedUserInterface ui;
    EXPECT_EQ(SetUserInterface(&ui), HeadlessUserInterface());
    // Null selects the default and returns the interface it replaces. That has to happen before
    // the local object ends, as no Installed object does it here.
    EXPECT_EQ(SetUserInterface(nullptr), &ui);
    EXPECT_EQ(GetUserInterface(), HeadlessUserInterface());
}

} // namespace
