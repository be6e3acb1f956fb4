// CQelBrowseFilter: its entries, their checks and the filter text.
#include <gtest/gtest.h>

#include <string>

#include "QelBrowseFilter.h"
#include "WideText.h"
#include "qelplat/memory.h"

namespace {

using qeltest::U;
using qeltest::W;
using Filter = CQelBrowseFilter;

// Exercises a filter that keeps an ordered list of entries, each a command with an argument, and
// renders them as !Keyword:argument joined by pipes. Adding refuses an exact repeat, and failures
// come back as a return value plus a last-error code instead of an exception. Because that code
// belongs to the filter object, tests that look for one error work on a fresh filter or a fresh
// copy.
std::u16string Text(const CQelString& s) { return U(static_cast<const unsigned short*>(s)); }
CQelString S(const char16_t* text) { return CQelString(W(text)); }

TEST(BrowseFilterTest, ANewFilterIsEmpty) {
    Filter filter;
    EXPECT_EQ(filter.GetFilterCount(), 0);
    EXPECT_FALSE(filter.HasFilters());
    EXPECT_EQ(Text(filter.GetFilterString()), u"");
    EXPECT_EQ(filter.GetLastError(), 0u);
}

TEST(BrowseFilterTest, EveryCommandIsSpelledWithItsKeyword) {
    struct Row {
        bool (Filter::*add)(const CQelString&);
        const char16_t* text;
    };
    // The order of the rows matters: value counts up from 1 alongside them, so Hide must be
    // command 1, Show 2 and so on to EnableCommand at 17. A new row belongs at the position of its
    // command's number.
    const Row rows[] = {
        {&Filter::Hide, u"!Hide:a"},
        {&Filter::Show, u"!Show:a"},
        {&Filter::TrackGlobalSelection, u"!GlobalSel:a"},
        {&Filter::TrackLocalSelection, u"!LocalSel:a"},
        {&Filter::TrackSelection, u"!TrackSel:a"},
        {&Filter::TrackSelectionRoot, u"!TrackSelRoot:a"},
        {&Filter::SetRoot, u"!SetRoot:a"},
        {&Filter::NoExpand, u"!NoExpand:a"},
        {&Filter::NoDrag, u"!NoDrag:a"},
        {&Filter::NoDrop, u"!NoDrop:a"},
        {&Filter::NoContextMenu, u"!NoContextMenu:a"},
        {&Filter::NoPropertyPage, u"!NoPropertyPage:a"},
        {&Filter::NoLabelEdit, u"!NoLabelEdit:a"},
        {&Filter::Accept, u"!Accept:a"},
        {&Filter::ExternalDblClick, u"!ExternalDblClick:a"},
        {&Filter::DisableCommand, u"!DisableCommand:a"},
        {&Filter::EnableCommand, u"!EnableCommand:a"},
    };
    long value = 1;
    for (const Row& row : rows) {
        Filter filter;
        ASSERT_TRUE((filter.*row.add)(S(u"a")));
        EXPECT_EQ(Text(filter.GetFilterStringAt(0)), row.text);
        EXPECT_EQ(filter.GetFilterAt(0), value++);
    }
    Filter odd;
    // A command number without a keyword is still accepted; its keyword is simply left empty in
    // the text.
    EXPECT_TRUE(odd.AddFilter(static_cast<Filter::eFilterCommand>(42), S(u"x")));
    EXPECT_EQ(Text(odd.GetFilterString()), u"!:x");
}

TEST(BrowseFilterTest, EntriesJoinInOrder) {
    Filter filter;
    filter.Hide(S(u"\\"));
    filter.Show(S(u"\\Workspace"));
    EXPECT_EQ(Text(filter.GetFilterString()), u"!Hide:\\|!Show:\\Workspace");
    // An empty argument is allowed, and the colon stays.
    filter.DisableCommand(S(u""));
    EXPECT_EQ(Text(filter.GetFilterStringAt(2)), u"!DisableCommand:");
    // Later entries move down: Show goes from index 1 to 0, which is where the path is read below.
    filter.RemoveFilterAt(0);
    EXPECT_EQ(Text(filter.GetFilterString()), u"!Show:\\Workspace|!DisableCommand:");
    EXPECT_EQ(Text(filter.GetFilterPathAt(0)), u"\\Workspace");
}

TEST(BrowseFilterTest, ADuplicateCommandAndArgumentIsRefused) {
    Filter filter;
    ASSERT_TRUE(filter.Hide(S(u"\\")));
    EXPECT_FALSE(filter.Hide(S(u"\\")));
    EXPECT_EQ(filter.GetLastError(), 0x1000028au);
    EXPECT_EQ(Text(filter.GetLastErrorMessage()), u"The specified filter command already exists in filter list.");
    EXPECT_EQ(filter.GetFilterCount(), 1);
    // Only the pair of command and argument counts as a duplicate, so the same argument under Show
    // is accepted. With the two spellings of Workspace that makes four entries.
    EXPECT_TRUE(filter.Show(S(u"\\")));
    EXPECT_TRUE(filter.Hide(S(u"\\WORKSPACE")));
    EXPECT_TRUE(filter.Hide(S(u"\\Workspace"))); // case matters
    EXPECT_EQ(filter.GetFilterCount(), 4);
}

TEST(BrowseFilterTest, AnEntryThatFindsNoMemoryIsReportedNotThrown) {
    Filter filter;
    win::testing::FailTaskAllocations(1);
    EXPECT_FALSE(filter.Hide(S(u"\\")));
    // Switched off before the checks, as the last Hide has to succeed. That it does also shows the
    // failed one left no entry behind to count as a duplicate.
    win::testing::FailTaskAllocations(0);
    // The standard out-of-memory HRESULT.
    EXPECT_EQ(filter.GetLastError(), 0x8007000eu);
    EXPECT_EQ(filter.GetFilterCount(), 0);
    EXPECT_TRUE(filter.Hide(S(u"\\")));
}

TEST(BrowseFilterTest, IndexesOutsideTheListAreReported) {
    Filter filter;
    filter.Hide(S(u"a"));
    filter.Hide(S(u"b"));
    // With two entries the valid indexes are 0 and 1, so these are one below, one above and far
    // above.
    for (long index : {-1L, 2L, 1000L}) {
        // A copy starts with no last error, so the code read afterwards can only come from the one
        // call made on it.
        Filter probe(filter);
        EXPECT_EQ(probe.GetFilterAt(index), 0) << index;
        EXPECT_EQ(probe.GetLastError(), 0x1000028cu) << index;
        Filter path(filter);
        EXPECT_EQ(Text(path.GetFilterPathAt(index)), u"") << index;
        EXPECT_EQ(path.GetLastError(), 0x1000028cu) << index;
        Filter text(filter);
        EXPECT_EQ(Text(text.GetFilterStringAt(index)), u"") << index;
        EXPECT_EQ(text.GetLastError(), 0x1000028cu) << index;
        Filter removal(filter);
        // Unlike the getters, removal returns true for a bad index and leaves the list as it was.
        // Only the count tells whether something was removed.
        EXPECT_TRUE(removal.RemoveFilterAt(index));
        EXPECT_EQ(removal.GetFilterCount(), 2) << index;
    }
}

TEST(BrowseFilterTest, BackgroundColoursAreClamped) {
    struct Row {
        int r, g, b;
        const char16_t* text;
    };
    // Each channel is limited to 0..255 by itself: 300 becomes 255, -5 becomes 0 and 128 stays.
    const Row rows[] = {{300, -5, 128, u"!SetBgColor:255,0,128"}, {-1, 256, 7, u"!SetBgColor:0,255,7"}};
    for (const Row& row : rows) {
        Filter filter;
        ASSERT_TRUE(filter.SetBackgroundColor(row.r, row.g, row.b));
        EXPECT_EQ(Text(filter.GetFilterString()), row.text);
        EXPECT_FALSE(filter.SetBackgroundColor(row.r, row.g, row.b));
        EXPECT_EQ(filter.GetLastError(), 0x1000028au);
        // A different colour makes a different argument, so it is added as a second entry and does
        // not replace the first.
        EXPECT_TRUE(filter.SetBackgroundColor(1, 2, 3));
    }
}

TEST(BrowseFilterTest, CopiesAreIndependentAndKeepTheirOwnLastError) {
    Filter filter;
    filter.Hide(S(u"a"));
    filter.Hide(S(u"a")); // last error 0x1000028a
    filter.Show(S(u"b"));
    Filter copy(filter);
    Filter assigned;
    assigned.Accept(S(u"z"));
    // Assignment replaces the old entries; the Accept entry must not show up in the text below.
    assigned = filter;
    // Emptying the source after both copies were made shows that they hold entries of their own.
    filter.RemoveFilters();
    for (const Filter* f : {&copy, &assigned}) {
        EXPECT_EQ(Text(f->GetFilterString()), u"!Hide:a|!Show:b");
        EXPECT_EQ(f->GetLastError(), 0u);
    }
    EXPECT_EQ(filter.GetFilterCount(), 0);
}

TEST(BrowseFilterTest, TheEntryArrayIsExported) {
    CQelArray<Filter::sFilterEntry> entries;
    Filter::sFilterEntry entry;
    entry.command = Filter::eAccept;
    entry.path = S(u"x");
    entries.Add(entry);
    // The array itself takes equal entries; refusing duplicates is the filter's rule.
    entries.Add(entry);
    entries.RemoveAt(0);
    EXPECT_EQ(entries.GetCount(), 1);
    EXPECT_EQ(Text(entries[0].path), u"x");
    EXPECT_EQ(entries.GetAt(0).command, Filter::eAccept);
}

} // namespace
