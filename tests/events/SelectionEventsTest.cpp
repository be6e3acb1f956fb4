// The global selection's event: a target hears each change of the
// selection, and nothing when a call leaves it as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventFixture.h"
#include "QelGlobalSelection.h"
#include "QelItem.h"

namespace qeltest {
namespace {

class SelectionEventsTest : public EventFixture {
protected:
    const char* Tree() const override {
        return "project Art\n  file a.txt\n    version 1 user=alice content=one\n"
               "  file b.txt\n    version 1 user=alice content=two\n";
    }
    static CQelItem Item(const char* path) {
        CQelItem item;
        EXPECT_TRUE(CQelItem::GetItem(CQelString(path), item)) << path;
        return item;
    }
};

TEST_F(SelectionEventsTest, EachChangeIsHeardWithThePathItConcerns) {
    EventMap map({"SelectionChanged"});
    Recorder target(&manager, &map, &journal, "here");
    ASSERT_TRUE(target.Register());
    CQelSelection selection;
    ASSERT_TRUE(selection.Clear()); // empty already: no change
    ASSERT_TRUE(selection.AddItem(Item("\\Workspace\\Art\\a.txt")));
    ASSERT_TRUE(selection.AddItem(Item("\\Workspace\\Art\\a.txt"))); // selected already
    ASSERT_TRUE(selection.AddItem(Item("\\Workspace\\Art\\b.txt")));
    ASSERT_TRUE(selection.RemoveItem(Item("\\Workspace\\Art\\a.txt")));
    EXPECT_FALSE(selection.RemoveItem(Item("\\Workspace\\Art\\a.txt"))); // not selected
    ASSERT_TRUE(selection.Clear());

    std::vector<std::string> paths;
    for (const CQelEventMsg& msg : target.messages) {
        paths.push_back(Recorder::Utf8(msg.GetProperty(CQelString("NamespacePath"))));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"\\Workspace\\Art\\a.txt", "\\Workspace\\Art\\b.txt",
                                               "\\Workspace\\Art\\a.txt", ""}));
    EXPECT_EQ(journal, std::vector<std::string>(4, "here:SelectionChanged"));
}

} // namespace
} // namespace qeltest
