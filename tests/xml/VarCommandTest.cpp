// XML command documents as the host builds them and reads the answer.
#include <gtest/gtest.h>

#include "NodeTreeFixture.h"
#include "qelplat/com.h"
#include "xml/QelCommandEvent.h"
#include "xml/QelVarCommand.h"

namespace {

using qeltest::S;
using qeltest::Text;

class VarCommandTest : public ::testing::Test {
protected:
    // SUCCEEDED also accepts S_FALSE, the answer when COM is already initialized on this thread.
    // The commands are locals of the test bodies, so they are gone before TearDown ends COM.
    void SetUp() override { ASSERT_TRUE(win::SUCCEEDED(win::CoInitializeEx(nullptr, win::COINIT_APARTMENTTHREADED))); }
    void TearDown() override { win::CoUninitialize(); }
};

TEST_F(VarCommandTest, TheListSetsOneParameterPerNameInOrder) {
    // The list is split at semicolons and blanks before a name are dropped. An entry without a
    // colon is skipped without an error. The second bSilent replaces the value but keeps the first
    // one's place, so 2 comes before bPrintMessages.
    CQelVarCommand command(S(u"Find"), 0, S(u"bSilent:1; bPrintMessages:0;noColon;bSilent:2"));
    EXPECT_EQ(Text(command.GetParams()),
              u"<XML><Command Name=\"Find\"><InParameters><Parameter Name=\"bSilent\">2</Parameter>"
              u"<Parameter Name=\"bPrintMessages\">0</Parameter></InParameters></Command></XML>");
    EXPECT_EQ(command.GetLastError(), 0u);
}

// A boolean is written as 1 and the verbose level becomes an ordinary parameter. The two calls for
// the dialog "Ask" leave a single Response element, since a repeated name changes the existing
// entry.
TEST_F(VarCommandTest, ValuesOfEachKindAndDialogInstructionsAreWrittenOnce) {
    CQelVarCommand command(S(u"GetLatest"), 1, S(u""));
    ASSERT_TRUE(command.SetIn(S(u"n"), -12L));
    ASSERT_TRUE(command.SetIn(S(u"b"), true));
    ASSERT_TRUE(command.HideResponseDialog(S(u"Ask"), CQelVarCommand::eResponseNo));
    ASSERT_TRUE(command.HideResponseDialog(S(u"Ask"), CQelVarCommand::eResponseYes));
    ASSERT_TRUE(command.SetProgressDialog(S(u"Getting"), CQelVarCommand::eProgressBar));
    ASSERT_TRUE(command.SetVerboseLevel(CQelVarCommand::eVerboseNotifications));
    EXPECT_EQ(Text(command.GetParams()),
              u"<XML><Command Name=\"GetLatest\"><InParameters><Parameter Name=\"n\">-12</Parameter>"
              u"<Parameter Name=\"b\">1</Parameter><Parameter Name=\"VerboseLevel\">2</Parameter></InParameters>"
              u"<Responses><Response Name=\"Ask\" Result=\"38\" Show=\"0\"/>"
              u"<ProgressDialog Title=\"Getting\" DialogType=\"1\"/></Responses></Command></XML>");
    // An empty dialog name is refused with E_INVALIDARG.
    EXPECT_FALSE(command.HideResponseDialog(S(u""), CQelVarCommand::eResponseYes));
    EXPECT_EQ(command.GetLastError(), 0x80070057u);
    // An empty opcode fails with E_POINTER and also drops the document built so far: the
    // parameters and dialog entries are gone, and only the bare root element is left.
    EXPECT_FALSE(command.SetOpcode(S(u"")));
    EXPECT_EQ(command.GetLastError(), 0x80004003u);
    EXPECT_EQ(Text(command.GetParams()), u"<XML/>");
}

TEST_F(VarCommandTest, AResultIsReadByNameAndByIndex) {
    CQelVarCommand command(S(u"Op"), 0, S(u""));
    // The comment ahead of the root element must not keep the answer from being read.
    command.SetResult(
        S(u"<!-- answer --><XML><Command Name=\"Op\"><OutParameters><Parameter Name=\"a\">7</Parameter>"
          u"<Parameter Name=\"b\">1</Parameter></OutParameters></Command></XML>"));
    EXPECT_EQ(command.GetOutLong(S(u"a"), -1), 7);
    EXPECT_TRUE(command.GetOutBool(S(u"b"), false));
    // A parameter that is missing gives the caller's default, and the last error tells this from a
    // value that really reads "none".
    EXPECT_EQ(Text(command.GetOutString(S(u"c"), S(u"none"))), u"none");
    EXPECT_EQ(command.GetLastError(), 0x80004003u);
    ASSERT_EQ(command.GetOutCount(), 2);
    CQelString name, value;
    // Indexes start at 0, so with two parameters 1 is the last and 2 is already past the end,
    // which fails with error 1.
    ASSERT_TRUE(command.GetOutAt(1, name, value));
    EXPECT_EQ(Text(name), u"b");
    EXPECT_FALSE(command.GetOutAt(2, name, value));
    EXPECT_EQ(command.GetLastError(), 1u);
}

TEST_F(VarCommandTest, AResultThatDoesNotParseFailsOnceAndIsNoSuccess) {
    CQelVarCommand command(S(u"Op"), 0, S(u""));
    // The Command and XML elements are never closed. SetResult reports nothing here; the fault
    // shows at the first read.
    command.SetResult(S(u"<XML><Command Name=\"Op\">"));
    CQelString value;
    EXPECT_FALSE(command.GetOut(S(u"a"), value));
    EXPECT_EQ(command.GetLastError(), 1u);
    // The failed parse is reported once with error 1. After that there is no document to read
    // from, which gives E_POINTER.
    EXPECT_FALSE(command.GetOut(S(u"a"), value));
    EXPECT_EQ(command.GetLastError(), 0x80004003u);

    // A new result brings a new attempt to parse, so the error is 1 again, and an unreadable
    // answer does not pass as success.
    command.SetResult(S(u"not xml at all"));
    EXPECT_FALSE(command.WasSuccessful());
    EXPECT_EQ(command.GetLastError(), 1u);
}

TEST_F(VarCommandTest, OnlyAnErrorEventMakesACommandUnsuccessful) {
    struct Case {
        // Up to three events, ended early by nullptr.
        const char16_t* severities[3];
        bool successful;
    } cases[] = {
        {{u"Warning", u"Notification", nullptr}, true},
        {{u"Notification", u"ERROR", nullptr}, false},
        {{u"Errors", u"error ", nullptr}, true},
        {{nullptr, nullptr, nullptr}, true},
    };
    for (const Case& c : cases) {
        CQelString events;
        for (const char16_t* severity : c.severities) {
            if (!severity) break;
            events += "<Event Severity=\"";
            events += S(severity);
            events += "\" Code=\"5\" Path=\"\\a\">m</Event>";
        }
        CQelString result("<XML><Command Name=\"Op\"><Events>");
        result += events;
        result += "</Events></Command></XML>";
        CQelVarCommand command(S(u"Op"), 0, S(u""));
        command.SetResult(result);
        EXPECT_EQ(command.WasSuccessful(), c.successful) << static_cast<const char*>(result);
    }
}

TEST_F(VarCommandTest, AnEventViewReadsItsElementAndFailsSoftlyWithoutOne) {
    // A view without an element answers with defaults, an empty text and the code -1, and sets the
    // last error to E_POINTER.
    CQelCommandEvent empty;
    EXPECT_EQ(Text(empty.GetMessageA()), u"");
    EXPECT_EQ(empty.GetLastError(), 0x80004003u);
    EXPECT_FALSE(empty.IsError());
    EXPECT_EQ(empty.GetCode(), -1);

    CQelVarCommand command(S(u"Op"), 0, S(u""));
    command.SetResult(
        S(u"<XML><Command Name=\"Op\"><Events><Event Severity=\"Warning\">no code</Event>"
          u"</Events></Command></XML>"));
    CQelCommandEvent event;
    ASSERT_TRUE(command.GetEventAt(0, event));
    // The copy reads the same element. Its code is 0 because the element exists but has no Code
    // attribute, unlike the -1 of a view without an element.
    CQelCommandEvent copy(event);
    EXPECT_EQ(copy.GetCode(), 0);
    EXPECT_TRUE(copy.IsWarning());
    EXPECT_EQ(Text(copy.GetMessageA()), u"no code");
    // There is one event, so index 1 is past the end. The failed call leaves the view passed in on
    // its former element.
    EXPECT_FALSE(command.GetEventAt(1, event));
    EXPECT_EQ(command.GetLastError(), 1u);
    EXPECT_TRUE(event.IsWarning()); // unchanged
}

} // namespace
