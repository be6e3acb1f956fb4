// Commands, their parameter slots and response objects, alone and run
// against the reference service.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NodeTreeFixture.h"
#include "QelCommand.h"
#include "QelIntegrator.h"
#include "QelParam.h"
#include "QelProperty.h"
#include "QelResponse.h"
#include "qelplat/lasterror.h"
#include "qelplat/memory.h"
#include "qelplat/ui.h"

namespace {

using qeltest::S;
using qeltest::Text;

// Expected when an object lacks what it works on: a parameter object without its array, a node
// without a namespace proxy or a response that was not initialised.
constexpr unsigned long kInternalData = 0x10000fa1u;
constexpr unsigned long kBadArgument = 0x10000fa2u;
// A command reports its missing array with this code in its own last error, while a bare CQelParam
// uses the thread's last error and kInternalData.
constexpr unsigned long kNoParamArray = 0x100001f4u;

// --- parameter slots -----------------------------------------------------------------

TEST(ParamTest, SlotsAreRefusedOutsideZeroToMaximum) {
    struct Row {
        long index;
        bool stored;
        long countAfter;
    };
    // With five slots the valid indexes are 0 to 4. Storing at an index raises the count to index
    // + 1, so index 4 gives 5 at once, and a refused index leaves it at 0.
    const Row rows[] = {{4, true, 5}, {5, false, 0}, {-1, false, 0}, {-100, false, 0}, {0, true, 1}};
    for (const Row& row : rows) {
        CQelParam params(5);
        EXPECT_EQ(params.SetAt(row.index, S(u"x")), row.stored) << row.index;
        EXPECT_EQ(*params.GetActualParams(), row.countAfter) << row.index;
        EXPECT_EQ(Text(params.GetString(row.index)), row.stored ? u"x" : u"") << row.index;
    }
    CQelParam params(5);
    ASSERT_TRUE(params.SetAt(4, S(u"last")));
    // The slots skipped on the way to index 4 are inside the count but were not set; they read as
    // empty text.
    for (long i = 0; i < 4; ++i) EXPECT_EQ(Text(params.GetString(i)), u"") << i;
    // Typed reads outside the slots do not fail visibly: a long gives 0 and a bool gives the
    // default passed in.
    EXPECT_EQ(params.GetLong(-1), 0);
    EXPECT_EQ(params.GetBool(-1, true), true);
}

TEST(ParamTest, ValuesReadBackAsTheirTypes) {
    struct Row {
        const char* text; // null: the slot is left empty
        long asLong;
        unsigned long asDWORD;
        bool asBoolDefaultTrue;
    };
    const Row rows[] = {
        {nullptr, 0, 0, true},
        {"", 0, 0, true},
        {"0", 0, 0, false},
        {"1", 1, 1, true},
        {"12abc", 12, 12, true},
        {"-12", -12, 4294967284u, false},
        {"4294967295x", 2147483647, 4294967295u, false},
        {"abc", 0, 0, false},
        {"  7", 7, 7, false},
    };
    for (const Row& row : rows) {
        CQelParam params(3);
        ASSERT_TRUE(params.SetAt(2, S(u"end")));
        if (row.text) {
            ASSERT_TRUE(params.SetAt(1, row.text));
        }
        EXPECT_EQ(params.GetLong(1), row.asLong) << (row.text ? row.text : "(empty)");
        EXPECT_EQ(params.GetDWORD(1), row.asDWORD) << (row.text ? row.text : "(empty)");
        EXPECT_EQ(params.GetBool(1, true), row.asBoolDefaultTrue) << (row.text ? row.text : "(empty)");
    }
}

TEST(ParamTest, ReadsPastTheCountAreEmptyAndTypedSettersSpellText) {
    CQelParam params(5);
    params.SetAt(0, -12L);
    params.SetBoolAt(1, true);
    EXPECT_EQ(Text(params.GetString(0)), u"-12");
    EXPECT_EQ(Text(params.GetString(1)), u"1");
    EXPECT_EQ(Text(params.GetString(3)), u""); // count 2
    EXPECT_TRUE(params.SetAt(2, static_cast<const char*>(nullptr)));
    EXPECT_EQ(*params.GetActualParams(), 3);
    EXPECT_EQ(Text(params.GetParams()), u"");
}

TEST(ParamTest, CopiesOwnTheirSlots) {
    CQelParam params(4);
    params.SetAt(0, S(u"a"));
    params.SetAt(2, S(u"c"));
    CQelParam copy(params);
    params.SetAt(0, S(u"changed"));
    EXPECT_EQ(Text(copy.GetString(0)), u"a");
    EXPECT_EQ(Text(copy.GetString(2)), u"c");
    EXPECT_EQ(*copy.GetActualParams(), 3);
    CQelParam smaller(1);
    // The target keeps its own number of slots. The source has a count of 3, but only slot 0 fits,
    // so the count becomes 1 and the text in slot 2 is dropped.
    smaller.ResetAndCopyFrom(params);
    EXPECT_EQ(*smaller.GetActualParams(), 1);
    EXPECT_EQ(Text(smaller.GetString(0)), u"changed");
}

TEST(ParamTest, ResetOfWrappedStringsFreesThemOnlyWhenAskedTo) {
    CQelString slots[3] = {S(u"a"), S(u"b"), S(u"c")};
    long count = 2;
    CQelParam params(3, &count, slots[0]);
    params.Reset(false);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Text(slots[0]), u"a");
    EXPECT_EQ(Text(params.GetString(1)), u"b");
    params.Reset(true);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(slots[0].IsNull());
    EXPECT_TRUE(slots[1].IsNull());
    EXPECT_EQ(Text(slots[2]), u"c"); // past the count: the caller's
    ASSERT_TRUE(params.SetAt(2, S(u"z")));
    EXPECT_EQ(Text(slots[2]), u"z");
    EXPECT_EQ(count, 3);
}

TEST(ParamTest, AnArrayThatCouldNotBeMadeReportsThroughTheThread) {
    // The one allocation that fails is the slot array, made in the constructor. The failure is
    // switched off right after it so that the strings made below are not affected.
    win::testing::FailLibraryAllocations(1, true);
    CQelParam params(5);
    win::testing::FailLibraryAllocations(0, true);
    ASSERT_EQ(params.GetParamArray(), nullptr);
    // The thread's last error is cleared before each call under test, so the code read afterwards
    // must come from that call.
    win::SetLastError(0);
    EXPECT_EQ(params.GetMaxParams(), -1);
    EXPECT_EQ(win::GetLastError(), kInternalData);
    win::SetLastError(0);
    EXPECT_FALSE(params.SetAt(0, S(u"x")));
    EXPECT_EQ(win::GetLastError(), kInternalData);
    // The count comes back as a null pointer here, so a caller has to test it before reading
    // through it.
    EXPECT_EQ(params.GetActualParams(), nullptr);
    EXPECT_EQ(Text(params.GetString(0)), u"");
    EXPECT_EQ(params.GetBool(0, true), true);
}

// --- commands ---------------------------------------------------------------------

TEST(CommandTest, ACommandWithoutParametersFailsEveryAccess) {
    const CQelString opCode = S(u"NewFile");
    const CQelString path = S(u"\\Workspace");
    // The command makes its strings first: fail one allocation after another
    // until the parameter object is the one that fails.
    std::unique_ptr<CQelCommand> made;
    for (int skip = 0; skip < 8 && (!made || made->GetParamArray()); ++skip) {
        win::testing::FailLibraryAllocations(1, true, skip);
        made = std::make_unique<CQelCommand>(opCode, path, 20, 0, nullptr);
        win::testing::FailLibraryAllocations(0, true);
    }
    CQelCommand& command = *made;
    ASSERT_EQ(command.GetParamArray(), nullptr);
    EXPECT_EQ(Text(command.GetString(0)), u"");
    EXPECT_EQ(command.GetLastError(), kNoParamArray);
    EXPECT_FALSE(command.SetAt(0, S(u"x")));
    EXPECT_EQ(command.GetMaxParams(), -1);
    EXPECT_EQ(command.GetActualParams(), nullptr);
    EXPECT_TRUE(command.GetBool(0, true));
    command.Reset(true);
    EXPECT_EQ(command.GetLastError(), kNoParamArray);
    EXPECT_EQ(Text(command.GetOpCode()), u"NewFile"); // unchanged by a failed reset

    CQelVirtualNode node;
    CQelNamespaceProxy unconnected;
    CQelNode::m_pNamespaceProxy = &unconnected;
    EXPECT_FALSE(node.RunCommand(command));
    EXPECT_EQ(node.GetLastError(), kBadArgument);
    CQelNode::m_pNamespaceProxy = nullptr;
    EXPECT_FALSE(node.RunCommand(command));
    EXPECT_EQ(node.GetLastError(), kInternalData);
}

TEST(CommandTest, ResetKeepsWindowPathAndResponse) {
    CQelResponse response;
    CQelCommand command(S(u"CheckOut"), S(u"\\Workspace\\Art"), 4, 7, &response);
    command.SetHwnd(-1);
    command.SetAt(0, S(u"x"));
    command.AddFlags(8);
    // The flags are bits: 7 with 8 added is 15, and taking out 1 leaves 14.
    command.RemoveFlags(1);
    EXPECT_EQ(command.GetFlags(), 14);
    CQelCommand copy(command);
    command.Reset(false);
    EXPECT_EQ(Text(command.GetOpCode()), u"");
    EXPECT_EQ(command.GetFlags(), 0);
    EXPECT_EQ(*command.GetActualParams(), 0);
    EXPECT_EQ(command.GetHwnd(), -1);
    EXPECT_EQ(Text(command.GetPath()), u"\\Workspace\\Art");
    EXPECT_EQ(command.GetResponse(), &response);
    // The copy has slots of its own.
    EXPECT_EQ(Text(copy.GetString(0)), u"x");
    EXPECT_EQ(copy.GetResponse(), &response);
}

constexpr const char* kTree = R"(
project Art LocalPath=C:\work\Art
  folder maps
    file a.tga Comment=first
)";

class CommandServiceTest : public qeltest::NodeTreeFixture {
protected:
    const char* Tree() const override { return kTree; }
};

TEST_F(CommandServiceTest, WrappedStringsReceiveTheServiceResults) {
    TheService().GetCommands().Register("Echo", [](qelsvc::CommandContext& context) {
        // The handler reads slot 1, writes slot 0 and then writes slot 3, skipping slot 2. The
        // caller's count must grow from 2 to 4, and the skipped string must stay null.
        context.SetParam(0, context.Param(1) + u"!");
        context.SetParam(3, u"new");
        return win::S_OK;
    });
    CQelString slots[4] = {S(u"old"), S(u"in"), CQelString(), CQelString()};
    long count = 2;
    CQelCommand command(S(u"Echo"), S(u"\\Workspace"), 4, &count, slots[0], 0, nullptr);
    CQelNode* art = Find(u"\\Workspace\\Art");
    ASSERT_TRUE(art->RunCommand(command)) << std::hex << art->GetLastError();
    EXPECT_EQ(Text(slots[0]), u"in!");
    EXPECT_EQ(Text(slots[1]), u"in");
    EXPECT_TRUE(slots[2].IsNull());
    EXPECT_EQ(Text(slots[3]), u"new");
    EXPECT_EQ(count, 4);
    // The command's own path went to the service, not the node's.
    EXPECT_EQ(LastArgs("Namespace.RunCommand")[1], "\\Workspace");
}

TEST_F(CommandServiceTest, TheBatchReadByHandleFillsAParameterObject) {
    CQelString slots[3] = {S(u"Comment"), S(u"LocalPath"), S(u"Unknown")};
    long count = 3;
    CQelParam wrapped(3, &count, slots[0]);
    long flags = 0;
    ASSERT_EQ(
        proxy->GetPropertiesByHandle(-1, S(u"\\Workspace\\Art\\maps\\a.tga"), S(u"GetProperties"), &flags, wrapped),
        win::S_OK);
    EXPECT_EQ(Text(slots[0]), u"first");
    EXPECT_EQ(Text(slots[1]), qelsvc::test::WorkingPath16("Art/maps/a.tga"));
    EXPECT_EQ(Text(slots[2]), u"");
    EXPECT_EQ(count, 3);
}

TEST_F(CommandServiceTest, TheCountTheServiceReturnsIsClampedToTheSlots) {
    struct Row {
        win::LONG reported;
        long expected;
    };
    // With three slots, a reported count of 99 becomes 3 and -5 becomes 0, while 2 is kept.
    // Without the limit, a later read could run past the array.
    for (const Row row : {Row{99, 3}, Row{-5, 0}, Row{2, 2}}) {
        TheService().GetCommands().Register("Count", [row](qelsvc::CommandContext& context) {
            context.SetParam(0, u"a");
            context.actualParams = row.reported;
            return win::S_OK;
        });
        // The same checks run on a command with its own slots and on one that wraps the caller's,
        // since each keeps its count in a different place.
        for (bool wrapped : {false, true}) {
            CQelString slots[3];
            long count = 0;
            CQelCommand owned(S(u"Count"), S(u"\\Workspace"), 3, 0, nullptr);
            CQelCommand wrapping(S(u"Count"), S(u"\\Workspace"), 3, &count, slots[0], 0, nullptr);
            CQelCommand& command = wrapped ? wrapping : owned;
            ASSERT_TRUE(root->RunCommand(command));
            EXPECT_EQ(*command.GetActualParams(), row.expected) << row.reported << " wrapped " << wrapped;
            // With a count of 0 the slot reads as empty although the service wrote a text into it:
            // the count decides what can be read.
            EXPECT_EQ(Text(command.GetString(0)), row.expected > 0 ? u"a" : u"") << row.reported;
        }
    }
}

TEST_F(CommandServiceTest, WindowsReachTheServiceAsTheCommandHoldsThem) {
    for (long window : {-1L, -2L, 0L, 77L}) {
        CQelCommand command(S(u"PrefetchProperties"), S(u"\\Workspace\\Art"), 1, 0, nullptr);
        command.SetAt(0, S(u"LocalPath"));
        command.SetHwnd(window);
        ASSERT_TRUE(root->RunCommand(command));
        EXPECT_EQ(LastArgs("Namespace.RunCommand")[0], std::to_string(window));
        EXPECT_EQ(Text(command.GetString(0)), qelsvc::test::WorkingPath16("Art"));
    }
}

TEST_F(CommandServiceTest, AFailedCommandLeavesTheSlotsAsTheServiceLeftThem) {
    TheService().GetCommands().Register("Half", [](qelsvc::CommandContext& context) {
        context.SetParam(1, u"partial");
        return static_cast<win::HRESULT>(0x80004005u);
    });
    CQelCommand command(S(u"Half"), S(u"\\Workspace"), 3, 0, nullptr);
    EXPECT_FALSE(root->RunCommand(command));
    EXPECT_EQ(root->GetLastError(), 0x80004005u);
    // A failure does not roll the slots back. Callers have to go by the return value, because a
    // filled slot does not mean that the command succeeded.
    EXPECT_EQ(Text(command.GetString(1)), u"partial");
}

// --- responses ----------------------------------------------------------------------

TEST_F(CommandServiceTest, AResponseForwardsToItsObject) {
    CQelResponse response;
    EXPECT_FALSE(response.WasCancelled());
    EXPECT_EQ(response.GetLastError(), kInternalData);
    EXPECT_FALSE(response.Uninitialize());
    EXPECT_FALSE(response.Initialize(nullptr));
    EXPECT_EQ(response.GetLastError(), kBadArgument);

    CQelIntegrator integrator;
    ASSERT_TRUE(response.Initialize(&integrator));
    EXPECT_FALSE(response.WasCancelled()); // the object answers 1
    response.SetCancelled(true);
    EXPECT_EQ(response.GetLastError(), 0u);
    EXPECT_TRUE(response.WasCanceled());
    CQelProperty value(S(u"Reason"), S(u"user"), 0L);
    EXPECT_TRUE(response.SetProperty(value));
    CQelProperty read(S(u"REASON"), 0L);
    EXPECT_TRUE(response.GetProperty(read));
    EXPECT_EQ(Text(read.GetString()), u"user");

    CQelResponse copy(response);
    EXPECT_TRUE(copy.WasCancelled()); // the same object
    EXPECT_TRUE(response.Uninitialize());
    EXPECT_TRUE(copy.WasCancelled());
    EXPECT_EQ(response.GetResponseObjectProxy(), nullptr);
}

TEST_F(CommandServiceTest, ARefusedResponseObjectIsAFailure) {
    win::ScriptedUserInterface ui;
    ui.SetFailureHandler([](const std::string& failure) { ADD_FAILURE() << failure; });
    ui.Expect(win::IDOK, "Cannot create a response object");
    win::IUserInterface* previous = win::SetUserInterface(&ui);
    // Only the first request for the response object is refused. Initialize then shows a message
    // box, which the scripted interface answers, and reports 0x80004003 and not the 0x80004005
    // injected here.
    Controls().Inject("Registry.GetNamedObject", static_cast<win::HRESULT>(0x80004005u), 1, "QelResponseObject");
    CQelIntegrator integrator;
    CQelResponse response;
    EXPECT_FALSE(response.Initialize(&integrator));
    EXPECT_EQ(response.GetLastError(), 0x80004003u);
    EXPECT_EQ(response.GetResponseObjectProxy(), nullptr);
    // The scripted interface is a local variable, so the previous one must be back in place before
    // this function ends.
    win::SetUserInterface(previous);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
}

TEST_F(CommandServiceTest, CommandsFillTheirResponse) {
    CQelIntegrator integrator;
    CQelResponse response;
    ASSERT_TRUE(response.Initialize(&integrator));
    CQelCommand command(S(u"NewFile"), S(u"\\Workspace\\Art\\maps"), 20, 0, &response);
    command.SetAt(0, S(u"b.tga"));
    command.SetHwnd(-1);
    ASSERT_TRUE(root->RunCommand(command)) << std::hex << root->GetLastError();
    EXPECT_FALSE(response.WasDisplayed());
    EXPECT_FALSE(response.WasCancelled());
    CQelProperty path(S(u"Path"), 0L);
    ASSERT_TRUE(response.GetProperty(path));
    EXPECT_EQ(Text(path.GetString()), u"\\Workspace\\Art\\maps\\b.tga");
    // The fifth logged argument tells whether a response object went along with the command.
    EXPECT_EQ(LastArgs("Namespace.RunCommand")[4], "object");
}

} // namespace
