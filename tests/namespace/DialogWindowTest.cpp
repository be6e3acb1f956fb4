// The window each version-control command of the database items sends for
// each value of its dialog flag: the caller window, or -1 for none. The
// flag means "no dialog window" everywhere but in CreateFolder, where it
// means "show the dialog".
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "NodeTreeFixture.h"
#include "database/QelFolder.h"
#include "database/QelHistory.h"
#include "database/QelProject.h"
#include "environment/QelMessages.h"

namespace {

using qeltest::S;

constexpr const char* kTree = R"(
project Art
  folder maps
    file a.txt
      version 1 user=ann comment=first time=1700000000 content="one"
      version 2 user=ann comment=second time=1700001000 content="two"
      label shipped version=1 user=ann comment=out
      label tested version=2 user=ann comment=in
)";

constexpr QelWindow kCaller = 0x5150;
const std::string kNoWindow = "-1";

class DialogWindowTest : public qeltest::NodeTreeFixture {
protected:
    const char* Tree() const override { return kTree; }
    void SetUp() override {
        NodeTreeFixture::SetUp();
        if (HasFatalFailure()) return;
        TheModel().SetActor(qelsvc::Actor{u"ann", u"m1"});
        SetGlobalCallerWindow(QelHwndFrom(kCaller));
    }
    void TearDown() override {
        SetGlobalCallerWindow(nullptr);
        NodeTreeFixture::TearDown();
    }

    CQelFile* File() { return dynamic_cast<CQelFile*>(Find(u"\\Workspace\\Art\\maps\\a.txt")); }
    CQelHistoryVersion* FirstVersion() {
        CQelNodeIterator it;
        return File()->GetHistory()->GetFirstVersion(&it);
    }
    CQelHistoryLabel* FirstLabel() {
        CQelNodeIterator it;
        return File()->GetHistory()->GetFirstLabel(&it);
    }

    // The window of the last run of `opCode` since the log was cleared.
    std::string WindowOf(const std::string& opCode) {
        std::string window = "(not run)";
        for (const qelsvc::Call& call : Controls().Calls()) {
            if (call.op == "Namespace.RunCommand" && call.args.size() > 2 && call.args[2] == opCode) {
                window = call.args[0];
            }
        }
        return window;
    }
};

TEST_F(DialogWindowTest, EachCommandSendsTheWindowItsDialogFlagAsksFor) {
    const eGetLatest_FileTimePolicy fileTime{};
    const CQelTime time(CQelString("2023-11-14 22:30:00"));
    struct Row {
        const char* call;
        const char* opCode;
        bool flagMeansNoWindow;
        std::function<void(bool flag)> run;
    };
    const Row rows[] = {
        {"CheckOut", "CheckOut", true,
         [&](bool flag) {
             (void)File()->CheckOut(/*exclusive=*/false, S(u""), false, false, false, S(u""), flag, false, fileTime);
         }},
        {"CheckIn", "CheckIn", true,
         [&](bool flag) {
             (void)File()->CheckIn(/*keepCheckedOut=*/false, S(u"c"), S(u""), false, false, false, false,
                                   eCheckIn_CreateVersionPolicy{}, flag, false);
         }},
        {"GetLatest", "GetLatest", true,
         [&](bool flag) {
             (void)File()->GetLatest(false, false, false, false, false, S(u""), flag, false,
                                     eGetLatest_OverwriteWritablePolicy{}, eGetLatest_OverwriteCheckedOutPolicy{},
                                     fileTime);
         }},
        {"UndoCheckOut", "UndoCheckOut", true,
         [&](bool flag) {
             (void)File()->UndoCheckOut(false, flag, eUndoCheckOut_UpdatePolicy{}, eUndoCheckOut_RevertUpdatePolicy{},
                                        fileTime);
         }},
        {"CreateFolder", "NewFolder", false,
         [&](bool flag) {
             auto* art = dynamic_cast<CQelDbFolder*>(Find(u"\\Workspace\\Art"));
             (void)art->CreateFolder(flag ? S(u"shown") : S(u"quiet"), flag, S(u""), S(u""), false, S(u""), false);
         }},
        {"CQelHistory::AddLabel", "VC_AddLabel", true,
         [&](bool flag) {
             (void)File()->GetHistory()->AddLabel(flag ? S(u"l1") : S(u"l2"), false, S(u""), time, false, flag);
         }},
        {"CQelHistory::RemoveLabel", "VC_RemoveLabel", true,
         [&](bool flag) {
             CQelHistoryLabel* label = FirstLabel();
             ASSERT_NE(label, nullptr);
             (void)File()->GetHistory()->RemoveLabel(label, false, flag);
         }},
        {"CQelHistory::GetVersion", "VC_GetVersion", true,
         [&](bool flag) {
             (void)File()->GetHistory()->GetVersion(FirstVersion(), false, S(u""), eQelVersionOverwritePolicy{},
                                                    eQelVersionOverwritePolicy{}, flag);
         }},
        {"CQelHistory::RollbackToVersion", "VC_RollBack", true,
         [&](bool flag) {
             (void)File()->GetHistory()->RollbackToVersion(FirstVersion(), false, S(u""), false, false, flag);
         }},
        {"CQelDbFolder::GetVersionByTime", "VC_GetVersion", true,
         [&](bool flag) {
             auto* maps = dynamic_cast<CQelDbFolder*>(Find(u"\\Workspace\\Art\\maps"));
             (void)maps->GetVersionByTime(time, false, false, S(u""), eQelVersionOverwritePolicy{},
                                          eQelVersionOverwritePolicy{}, flag);
         }},
        {"CQelDbFolder::RollbackByTime", "VC_RollBackByTime", true,
         [&](bool flag) {
             auto* maps = dynamic_cast<CQelDbFolder*>(Find(u"\\Workspace\\Art\\maps"));
             (void)maps->RollbackByTime(time, false, false, S(u""), false, false, flag);
         }},
    };
    const std::string caller = std::to_string(kCaller);
    for (const Row& row : rows) {
        for (bool flag : {false, true}) {
            SCOPED_TRACE(std::string(row.call) + (flag ? "(flag true)" : "(flag false)"));
            Controls().ClearLog();
            row.run(flag);
            EXPECT_EQ(WindowOf(row.opCode), flag == row.flagMeansNoWindow ? kNoWindow : caller);
        }
    }
}

} // namespace
