// What a host's integrator tells the service: opening and closing the
// workspace, suppressing the insert-project dialog, its main window; and
// the names of the properties a node answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qelcontract/QelNamespaceContract.h"
#include "ServiceTesting.h"
#include "qelplat/bstr.h"
#include "qelplat/comptr.h"

namespace qelsvc::test {
namespace {

// Drives the service through its namespace interface the way a host does and checks both the
// results returned and the session state behind them. Each test starts with this small tree loaded
// and a namespace opened on it. Run, Read and Write turn plain strings into the interface's string
// type, make one call and hand back the result, so the tests can be tables of calls and expected
// answers. Several tables build on the state left by the row before, so their order matters.
constexpr const char* kTree = R"(
project Art Comment="the art"
  file a.tga Owner=alice
    version 1 user=alice content="one"
)";

struct Outcome {
    win::HRESULT result;
    std::vector<std::string> slots; // the slots in use afterwards
};

// The base SetUp has to succeed before the tree is loaded, and the tree is loaded before the
// namespace is opened. A fatal failure in the base ends only that function, hence the check after
// it.
class HostSessionTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        Load(kTree);
        OpenNamespace(ns.ReleaseAndGetAddressOf());
    }

    // Runs one command with `room` parameter slots, the first of them filled from `in`, which may
    // hold no more than `room` strings. `actual` goes in as the number of filled slots and comes
    // back as the number in use.
    Outcome Run(const char* path, const char* opCode, std::vector<std::string> in, win::LONG room = 20) {
        std::vector<win::BSTR> params(static_cast<std::size_t>(room), nullptr);
        for (std::size_t i = 0; i < in.size(); ++i) params[i] = NewSys(FromUtf8(in[i]));
        win::LONG actual = static_cast<win::LONG>(in.size());
        Sys p(path), op(opCode);
        Outcome outcome{ns->RunCommand(0, p, op, 0, nullptr, room, &actual, params.data()), {}};
        // Bounded by `room` as well as `actual`, so a command that reports more slots than it was
        // given cannot lead the loop past the array.
        for (win::LONG i = 0; i < actual && i < room; ++i) outcome.slots.push_back(ToUtf8(FromSys(params[i])));
        // Every slot is freed, whether filled here or by the command; SysFreeString ignores the
        // null ones.
        for (win::BSTR slot : params) win::SysFreeString(slot);
        return outcome;
    }
    // `value` is overwritten even when the read fails, so a caller that needs the earlier text
    // must keep its own copy.
    win::HRESULT Read(const char* path, const char* name, std::string& value) {
        Sys p(path), n(name), v;
        win::LONG flags = 0;
        const win::HRESULT hr = ns->GetProperty(0, p, n, 0, 0, &flags, 0, v.Out());
        value = v.Utf8();
        return hr;
    }
    win::HRESULT Write(const char* path, const char* name, const char* value) {
        Sys p(path), n(name), v(value), extra("");
        win::LONG result = 0, flags = 0;
        return ns->SetProperty(0, p, n, v, extra, &result, &flags);
    }

    win::ComPtr<IQelNamespace> ns;
};

TEST_F(HostSessionTest, TheWorkspaceOpensAndClosesOnItsPaths) {
    struct Case {
        const char* path;
        const char* opCode;
        win::HRESULT result;
        bool openAfter;
    };
    // One session runs through all rows, so each starts from the state the row above left. Opening
    // works on the root, written as "" or "\", while closing works on "\Workspace"; the other way
    // round is a bad argument and changes nothing. Closing twice finds nothing the second time.
    const Case cases[] = {
        {"\\Workspace", "WorkspaceClose", kNoSuchItem, false}, // nothing open yet
        {"\\Workspace", "WorkspaceCreate", kBadArgument, false},
        {"", "WorkspaceCreate", win::S_OK, true},
        {"\\", "WorkspaceCreate", win::S_OK, true}, // again: still open
        {"", "WorkspaceClose", kBadArgument, true},
        {"\\Workspace\\Art", "WorkspaceClose", kBadArgument, true},
        {"\\Workspace", "WorkspaceClose", win::S_OK, false},
        {"\\Workspace", "WorkspaceClose", kNoSuchItem, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opCode) + " on \"" + c.path + "\"");
        // Every row passes a file name, the closing ones too, so a refusal is never due to a
        // missing one.
        EXPECT_EQ(Run(c.path, c.opCode, {"demo.qws"}).result, c.result);
        EXPECT_EQ(TheService().GetSession().workspaceOpen, c.openAfter);
    }
    // The table ends with the workspace closed, so this opens it afresh and the name kept must be
    // the one passed here.
    Run("", "WorkspaceCreate", {"named.qws"});
    EXPECT_EQ(ToUtf8(TheService().GetSession().workspaceFile), "named.qws");
    TheService().Reset();
    EXPECT_FALSE(TheService().GetSession().workspaceOpen) << "a reset ends the session";
}

TEST_F(HostSessionTest, TheInsertProjectDialogIsSuppressedFromTheRoot) {
    // The refused call comes first, while the flag is still clear, to show that it leaves the flag
    // alone.
    EXPECT_EQ(Run("\\Workspace", "SuppressInsertProjectDlg", {}).result, kBadArgument);
    EXPECT_FALSE(TheService().GetSession().insertProjectDialogSuppressed);
    EXPECT_EQ(Run("\\", "SuppressInsertProjectDlg", {}).result, win::S_OK);
    EXPECT_TRUE(TheService().GetSession().insertProjectDialogSuppressed);
}

TEST_F(HostSessionTest, TheMainWindowIsANumberKeptForTheProcess) {
    std::string value;
    EXPECT_EQ(Read("\\", "MainWindow", value), kNoSuchItem) << "before a host set one";
    struct Case {
        const char* value;
        win::HRESULT result;
        const char* readBack;
    };
    // Each refused value must leave the last good one, "-2", in place. A number followed by
    // letters is refused whole rather than read as 12, and 99999999999 is refused because it
    // exceeds 2147483647, the largest signed 32-bit value.
    const Case cases[] = {
        {"4242", win::S_OK, "4242"}, {"-2", win::S_OK, "-2"},       {"window", kBadArgument, "-2"},
        {"", kBadArgument, "-2"},    {"12abc", kBadArgument, "-2"}, {"99999999999", kBadArgument, "-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Write("\\", "MainWindow", c.value), c.result);
        // Written as "MainWindow" and read as "mainwindow": case does not matter in the name.
        ASSERT_EQ(Read("\\", "mainwindow", value), win::S_OK);
        EXPECT_EQ(value, c.readBack);
    }
    Node* root = TheModel().Find(std::string_view(""));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->FindStored(u"MainWindow"), nullptr) << "not written to the store";

    ASSERT_EQ(Write("\\Workspace\\Art", "MainWindow", "7"), win::S_OK);
    ASSERT_EQ(Read("\\Workspace\\Art", "MainWindow", value), win::S_OK);
    EXPECT_EQ(value, "7") << "below the root it is an ordinary property";
}

TEST_F(HostSessionTest, PropertyNamesListDerivedThenStoredOnes) {
    Outcome names = Run("\\Workspace\\Art\\a.tga", "GetPropertyNames", {});
    ASSERT_EQ(names.result, win::S_OK);
    ASSERT_FALSE(names.slots.empty());
    // Slot 0 holds the count and the names start at slot 1. The comparison below therefore needs
    // the whole list to fit in the 20 slots Run offers by default, which leaves space for 19
    // names; a node with more would need a larger `room`.
    const std::vector<std::string> listed(names.slots.begin() + 1, names.slots.end());
    EXPECT_EQ(names.slots[0], std::to_string(listed.size()));
    ASSERT_GE(listed.size(), 3u);
    EXPECT_EQ(listed[0], "Name");
    EXPECT_EQ(listed[1], "NamespaceType");
    // Owner comes from the tree and is a stored property, so it follows all the derived names.
    EXPECT_EQ(listed.back(), "Owner");
    for (const char* expected : {"Handle", "LocalPath", "WkspcFlags", "History_NumVersions"}) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), expected), listed.end()) << expected;
    }
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "Version_Num"), listed.end()) << "only a version has it";

    // With 3 slots there is space for the count and two names. The count still gives the full
    // number, so a caller can tell that the list was cut and ask again with more slots.
    const Outcome cut = Run("\\Workspace\\Art\\a.tga", "GetPropertyNames", {}, 3);
    ASSERT_EQ(cut.result, win::S_OK);
    ASSERT_EQ(cut.slots.size(), 3u) << "the count and as many names as fit";
    EXPECT_EQ(cut.slots[0], names.slots[0]);

    EXPECT_EQ(Run("\\Workspace\\Nowhere", "GetPropertyNames", {}).result, kNoSuchPath);
    // Without any slot not even the count can be returned, so the call is refused although the
    // path exists.
    EXPECT_EQ(Run("\\Workspace\\Art", "GetPropertyNames", {}, 0).result, kBadArgument);

    // Though not in the store, the main window is listed among the root's names once it has been
    // set.
    Write("\\", "MainWindow", "5");
    const Outcome root = Run("\\", "GetPropertyNames", {});
    EXPECT_NE(std::find(root.slots.begin(), root.slots.end(), "MainWindow"), root.slots.end());
}

} // namespace
} // namespace qelsvc::test
