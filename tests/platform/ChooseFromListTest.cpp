// Lists the user chooses from: headless they are cancelled; the scripted
// user interface answers them from its queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WideText.h"
#include "qelplat/ui.h"

namespace {

using qeltest::W;

// The same two entries are offered to a headless interface and to scripted ones, which report the
// button as the return value and the chosen index through a reference. On a cancel the index keeps
// what the caller put there, so the tests start it with values that are not valid indexes.
const std::vector<const win::WCHAR*> kEntries = {W(u"\\Workspace\\Art"), W(u"\\Workspace\\Code")};

TEST(ChooseFromListTest, HeadlessNobodyChooses) {
    std::size_t chosen = 7;
    EXPECT_EQ(win::HeadlessUserInterface()->ChooseFromList(nullptr, W(u"Pick"), kEntries, chosen), win::IDCANCEL);
    EXPECT_EQ(chosen, 7u);
}

// The last row queues an entry that the list does not offer: it is answered as a cancel and also
// reported as a failure, whereas a queued cancel reports none.
TEST(ChooseFromListTest, ScriptedAnswersComeFromTheQueue) {
    struct Row {
        bool cancel;
        const char* entry;
        int answer;
        std::size_t chosen;
        bool failure;
    };
    const Row rows[] = {
        {false, "\\Workspace\\Code", win::IDOK, 1, false},
        {true, "", win::IDCANCEL, 99, false},
        {false, "\\Workspace\\Hidden", win::IDCANCEL, 99, true},
    };
    for (const Row& row : rows) {
        win::ScriptedUserInterface ui;
        std::vector<std::string> failures;
        // Failures are collected here, so that a row can expect one.
        ui.SetFailureHandler([&](const std::string& failure) { failures.push_back(failure); });
        if (row.cancel) {
            ui.ExpectChoiceCancelled();
        } else {
            ui.ExpectChoice(row.entry);
        }
        EXPECT_EQ(ui.PendingExpectations(), 1u);
        win::IUserInterface* previous = win::SetUserInterface(&ui);
        std::size_t chosen = 99;
        EXPECT_EQ(win::ChooseFromList(reinterpret_cast<win::HWND>(5), W(u"Pick"), kEntries, chosen), row.answer);
        // The previous interface is put back before the assertions, as a failed ASSERT returns at
        // once and would leave the global pointer on a destroyed local.
        win::SetUserInterface(previous);
        EXPECT_EQ(chosen, row.chosen) << row.entry;
        EXPECT_EQ(failures.size(), row.failure ? 1u : 0u) << row.entry;
        ASSERT_EQ(ui.Lists().size(), 1u);
        EXPECT_EQ(ui.Lists()[0].title, "Pick");
        EXPECT_EQ(ui.Lists()[0].entries, (std::vector<std::string>{"\\Workspace\\Art", "\\Workspace\\Code"}));
        EXPECT_EQ(ui.Lists()[0].owner, reinterpret_cast<win::HWND>(5));
        EXPECT_EQ(ui.PendingExpectations(), 0u);
    }
    // With nothing queued, a list is cancelled and counted as a failure.
    win::ScriptedUserInterface unexpected;
    std::size_t chosen = 0;
    EXPECT_EQ(unexpected.ChooseFromList(nullptr, nullptr, kEntries, chosen), win::IDCANCEL);
    EXPECT_TRUE(unexpected.HasFailures());
}

} // namespace
