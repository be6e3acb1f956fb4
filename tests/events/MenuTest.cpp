// Context menus: the service builds each node's entries from its state,
// the library walks them (CQelMenu over CQelMenuProxy) and runs the one
// chosen on the node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NodeTreeFixture.h"
#include "QelCommand.h"
#include "QelMenu.h"
#include "QelProperty.h"

namespace qeltest {
namespace {

constexpr unsigned long kInternalData = 0x10000fa1u;

constexpr const char* kTree = R"(
user alice
user bob
project Art
  file free.txt
    version 1 user=alice content=one
  file held.txt
    version 1 user=alice content=two
    checkout bob machine=studio2
  folder maps
)";

std::string Utf8(const CQelString& s) { return static_cast<const char*>(s); }

struct Line {
    std::string key;
    bool grayed;
    bool isDefault;
    bool operator==(const Line&) const = default;
};

class MenuTest : public NodeTreeFixture {
protected:
    const char* Tree() const override { return kTree; }
    void SetUp() override {
        ::setenv("QEL_USER", "alice", 1);
        NodeTreeFixture::SetUp();
        TheModel().SetActor(qelsvc::Actor{u"alice", u"here"});
    }

    // The top entries of a node's menu: key, greyed, default.
    std::vector<Line> TopEntries(CQelNode& node) {
        std::vector<Line> lines;
        CQelMenu* menu = node.GetMenu();
        EXPECT_NE(menu, nullptr) << std::hex << node.GetLastError();
        if (!menu) return lines;
        for (CQelMenu* entry = menu->GetFirst(); entry; entry = menu->GetNext()) {
            if (entry->GetFlags() == qelcontract::menu::kSeparator) continue;
            long number = 0;
            CQelString caption, hint, key;
            EXPECT_TRUE(entry->GetInfo(number, caption, hint, key));
            lines.push_back(Line{Utf8(key), entry->IsGrayed(), entry->IsDefault()});
        }
        return lines;
    }
    CQelMenu* Entry(CQelMenu& menu, const std::string& key) {
        for (CQelMenu* entry = menu.GetFirst(); entry; entry = menu.GetNext()) {
            long number = 0;
            CQelString caption, hint, text;
            entry->GetInfo(number, caption, hint, text);
            if (Utf8(text) == key) return entry;
        }
        return nullptr;
    }
};

TEST_F(MenuTest, EntriesFollowTheNodesState) {
    EXPECT_EQ(TopEntries(*Find(u"\\Workspace\\Art\\free.txt")), (std::vector<Line>{{"checkout", false, true},
                                                                                   {"checkin", true, false},
                                                                                   {"undo", true, false},
                                                                                   {"latest", false, false},
                                                                                   {"history", false, false},
                                                                                   {"delete", false, false}}));
    // Held by bob, without multiple check-outs: alice may only get it.
    EXPECT_EQ(TopEntries(*Find(u"\\Workspace\\Art\\held.txt")), (std::vector<Line>{{"checkout", true, false},
                                                                                   {"checkin", true, false},
                                                                                   {"undo", true, false},
                                                                                   {"latest", false, false},
                                                                                   {"history", false, false},
                                                                                   {"delete", true, false}}));
    EXPECT_EQ(TopEntries(*Find(u"\\Workspace\\Art\\maps")), (std::vector<Line>{{"latest", false, true}}));
}

TEST_F(MenuTest, ASubMenuIsWalkedWithGetFirst) {
    CQelMenu* menu = Find(u"\\Workspace\\Art\\free.txt")->GetMenu();
    ASSERT_NE(menu, nullptr);
    CQelMenu* history = Entry(*menu, "history");
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->GetFlags(), qelcontract::menu::kSubMenu);
    EXPECT_TRUE(history->HasParent());
    EXPECT_EQ(history->GetParent(), menu);
    std::vector<std::string> keys;
    for (CQelMenu* entry = history->GetFirst(); entry; entry = history->GetNext()) {
        keys.push_back(Utf8(entry->GetParameter()));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"VC_ShowHistory", "VC_ViewVersion"}));
    // Past the end it stays at the end; a command entry has no children.
    EXPECT_EQ(history->GetNext(), nullptr);
    EXPECT_EQ(history->GetNext(), nullptr);
    CQelMenu* leaf = Entry(*menu, "checkout");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->GetFirst(), nullptr);
    EXPECT_EQ(leaf->GetLastError(), 0u);
}

TEST_F(MenuTest, RunningTheChosenEntryRunsItsCommandOnTheNode) {
    CQelNode* file = Find(u"\\Workspace\\Art\\free.txt");
    CQelMenu* menu = file->GetMenu();
    ASSERT_NE(menu, nullptr);
    CQelMenu* checkOut = Entry(*menu, "checkout");
    ASSERT_NE(checkOut, nullptr);
    ASSERT_FALSE(checkOut->IsGrayed());
    CQelCommand command(checkOut->GetParameter(), file->GetNamespacePath(), 20, 0, nullptr);
    ASSERT_TRUE(file->RunCommand(command)) << std::hex << file->GetLastError();
    // The menu asked again shows the new state.
    EXPECT_EQ(TopEntries(*file).at(0), (Line{"checkout", true, false}));
    EXPECT_EQ(TopEntries(*file).at(1), (Line{"checkin", false, true}));
}

TEST_F(MenuTest, EntryPropertiesAndTheCursorBeforeAnyWalk) {
    CQelMenu* menu = Find(u"\\Workspace\\Art\\free.txt")->GetMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetNext(), nullptr);
    EXPECT_EQ(menu->GetLastError(), 0u);

    CQelMenu* entry = menu->GetFirst();
    ASSERT_NE(entry, nullptr);
    CQelProperty missing(CQelString("CheckMark"), 0L);
    EXPECT_TRUE(entry->GetProperty(missing));
    EXPECT_EQ(Utf8(missing.GetString()), "");
    EXPECT_TRUE(entry->SetProperty(CQelProperty(CQelString("CheckMark"), CQelString("1"), 0L)));
    CQelProperty mark(CQelString("CheckMark"), 0L);
    EXPECT_TRUE(entry->GetProperty(mark));
    EXPECT_EQ(Utf8(mark.GetString()), "1");
    CQelProperty caption(CQelString("Caption"), 0L);
    EXPECT_TRUE(entry->GetProperty(caption));
    EXPECT_EQ(Utf8(caption.GetString()), "Check Out");
}

TEST_F(MenuTest, WithoutAProxyEveryQueryFails) {
    CQelMenu* menu = static_cast<CQelMenu*>(CQelMenu::_Create());
    ASSERT_NE(menu, nullptr);
    long number = 0;
    CQelString a, b, c;
    CQelProperty property(CQelString("Caption"), 0L);
    EXPECT_EQ(menu->GetFirst(), nullptr);
    EXPECT_EQ(menu->GetLastError(), kInternalData);
    EXPECT_EQ(menu->GetNext(), nullptr);
    EXPECT_FALSE(menu->GetInfo(number, a, b, c));
    EXPECT_EQ(menu->GetFlags(), -1);
    EXPECT_FALSE(menu->IsGrayed());
    EXPECT_FALSE(menu->IsDefault());
    EXPECT_EQ(Utf8(menu->GetParameter()), "");
    EXPECT_FALSE(menu->GetProperty(property));
    EXPECT_EQ(menu->GetLastError(), kInternalData);
    delete menu;

    CQelNode::m_pNamespaceProxy = nullptr;
    CQelNode* file = Find(u"\\Workspace\\Art\\free.txt");
    if (file) {
        EXPECT_EQ(file->GetMenu(), nullptr);
        EXPECT_EQ(file->GetLastError(), kInternalData);
    }
    CQelNode::m_pNamespaceProxy = proxy.get();
}

TEST_F(MenuTest, AnUnknownPathHasNoMenuAndANewMenuReplacesTheOld) {
    CQelNode* file = Find(u"\\Workspace\\Art\\free.txt");
    ASSERT_NE(file->GetMenu(), nullptr);
    CQelMenu* again = file->GetMenu();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->GetFirst(), nullptr);
    ASSERT_EQ(qelsvc::test::RunOn(TheModel(), "\\Workspace\\Art\\free.txt", "Delete").hr, win::S_OK);
    EXPECT_EQ(file->GetMenu(), nullptr);
    EXPECT_EQ(file->GetLastError(), 0x80070003ul);
}

} // namespace
} // namespace qeltest
