// CQelProperty: a named value stored as text with its typed accessors.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "QelProperty.h"
#include "StringFixture.h"
#include "qelplat/codepage.h"

namespace {

using qeltest::Utf8;

// Checks that CQelProperty keeps its value as one text and works out numbers, booleans and lists
// from that text when they are read. The tests go from the constructors to the typed getters, then
// to the setters and assignment operators, and last to splitting the text into a list. Most of
// them run rows of a table through the same checks, with the row's text as the message. The list
// test also switches the active code page, a setting that outlives a single row.
TEST(QelProperty, ConstructorsStoreTypedValuesAsText) {
    struct CtorCase {
        CQelProperty property;
        const char* value;
        long flags;
    };
    // The position of a number decides its meaning. With two arguments, 5L is the flags and the
    // text stays empty; with three, the middle argument is the value and the last one the flags,
    // so -12L, 0L gives "-12" with flags 0. Booleans are stored as "1" and "0".
    const CtorCase cases[] = {
        {CQelProperty(), "", 0},
        {CQelProperty(CQelString("A"), 5L), "", 5},
        {CQelProperty(CQelString("A"), CQelString("text"), 1L), "text", 1},
        {CQelProperty(CQelString("A"), "text", 2L), "text", 2},
        {CQelProperty(CQelString("A"), -12L, 0L), "-12", 0},
        {CQelProperty(CQelString("A"), 7, 0L), "7", 0},
        {CQelProperty(CQelString("A"), true, 3L), "1", 3},
        {CQelProperty(CQelString("A"), false, 0L), "0", 0},
    };
    for (const CtorCase& c : cases) {
        EXPECT_EQ(Utf8(c.property.GetString()), c.value);
        EXPECT_EQ(c.property.GetFlags(), c.flags);
    }
    EXPECT_EQ(Utf8(CQelProperty().GetName()), "");
    EXPECT_EQ(Utf8(CQelProperty(CQelString("Comment"), 0L).GetName()), "Comment");
    // _Create hands back a new object as a CQelObject pointer, which the unique_ptr deletes. The
    // cast shows that the object behind it is a CQelProperty.
    std::unique_ptr<CQelObject> created(CQelProperty::_Create());
    EXPECT_NE(dynamic_cast<CQelProperty*>(created.get()), nullptr);
}

TEST(QelProperty, NumbersAndBooleansAreReadFromTheText) {
    struct ReadCase {
        const char* text;
        long asLong;
        long long asHuge;
        bool boolDefaultFalse;
        bool boolDefaultTrue;
    };
    // Leading digits are enough for a number, so "12abc" reads as 12, but it is not a true
    // boolean. The default of GetBool counts for the empty text alone; "abc" gives false even when
    // the default is true. 9000000000 does not fit a 32-bit long, so GetLong stops at 2147483647
    // while GetHugeInt reads it whole.
    const ReadCase cases[] = {
        {"", 0, 0, false, true},
        {"12abc", 12, 12, false, false},
        {"-12", -12, -12, false, false},
        {"1", 1, 1, true, true},
        {"0", 0, 0, false, false},
        {"TRUE", 0, 0, true, true},
        {"9000000000", 2147483647L, 9000000000LL, false, false},
        {"abc", 0, 0, false, false},
    };
    for (const ReadCase& c : cases) {
        CQelProperty property(CQelString("P"), CQelString(c.text), 0L);
        EXPECT_EQ(property.GetLong(), c.asLong) << c.text;
        EXPECT_EQ(static_cast<long>(property), c.asLong) << c.text;
        EXPECT_EQ(property.GetInt(), static_cast<int>(c.asLong)) << c.text;
        EXPECT_EQ(property.GetHugeInt(), c.asHuge) << c.text;
        EXPECT_EQ(property.GetBool(false), c.boolDefaultFalse) << c.text;
        EXPECT_EQ(property.GetBool(true), c.boolDefaultTrue) << c.text;
        // The conversion to bool has no way to pass a default and must agree with GetBool(false),
        // so an empty text converts to false.
        EXPECT_EQ(static_cast<bool>(property), c.boolDefaultFalse) << c.text;
    }
}

TEST(QelProperty, SettersAndAssignmentsChangeWhatTheySay) {
    CQelProperty property(CQelString("Name"), CQelString("v"), 0x11L);
    property.SetBoolValue(true);
    EXPECT_EQ(Utf8(property.GetString()), "1");
    property.SetHugeIntValue(-9000000000LL);
    EXPECT_EQ(Utf8(property.GetString()), "-9000000000");
    // Assigning a plain value replaces the text only. The name and the flags 0x11 given at
    // construction must still be there after all these changes.
    property = 42L;
    EXPECT_EQ(Utf8(property.GetString()), "42");
    property = false;
    EXPECT_EQ(Utf8(property.GetString()), "0");
    property = "text";
    EXPECT_EQ(Utf8(property.GetString()), "text");
    EXPECT_EQ(Utf8(property.GetName()), "Name");
    EXPECT_EQ(property.GetFlags(), 0x11);

    // Adding 0x06 to 0x11 gives 0x17. Removing 0x03 then clears the bits 0x01 and 0x02 and leaves
    // 0x14.
    property.AddFlags(0x06);
    EXPECT_EQ(property.GetFlags(), 0x17);
    property.RemoveFlags(0x03);
    EXPECT_EQ(property.GetFlags(), 0x14);
    property.SetFlags(-1);
    EXPECT_EQ(property.GetFlags(), -1);

    CQelProperty other(CQelString("Other"), CQelString("x"), 2L);
    // Assigning another property, unlike assigning a plain value, takes over its name, text and
    // flags together.
    property = other;
    EXPECT_EQ(Utf8(property.GetName()), "Other");
    EXPECT_EQ(Utf8(property.GetString()), "x");
    EXPECT_EQ(property.GetFlags(), 2);
    const CQelString& value = property;
    EXPECT_EQ(Utf8(value), "x");
}

TEST(QelProperty, GetAsStringListSkipsEmptyPiecesAndTakesTheSeparatorInTheAnsiCodePage) {
    struct ListCase {
        win::UINT codePage;
        const char16_t* text;
        // The separator is a single byte, so the character it stands for depends on the active
        // code page. Under 1252, '\x80' splits at U+20AC and leaves a U+0080 in the text alone.
        char separator;
        std::vector<std::u16string> pieces;
    };
    // In Windows-1252 the byte 0x80 is the euro sign and 0xA7 the section sign.
    const ListCase cases[] = {
        {win::CP_UTF8, u";a;;b;", ';', {u"a", u"b"}},
        {win::CP_UTF8, u"", ';', {}},
        {win::CP_UTF8, u";;;", ';', {}},
        {win::CP_UTF8, u"one", ';', {u"one"}},
        {win::CP_UTF8, u"a|b c|d", '|', {u"a", u"b c", u"d"}},
        {win::CP_1252, u"a\u20acb\u20ac", '\x80', {u"a", u"b"}},
        {win::CP_1252, u"a\u0080b", '\x80', {u"a\u0080b"}},
        {win::CP_1252, u"x\u00a7y", '\xa7', {u"x", u"y"}},
    };
    for (const ListCase& c : cases) {
        ASSERT_TRUE(win::SetActiveCodePage(c.codePage));
        CQelProperty property(CQelString("P"), CQelString(QelW(c.text)), 0L);
        CQelArray<CQelString> list;
        // An entry that is there beforehand shows that the pieces are appended. The return value
        // counts the new pieces only, so for ";a;;b;" it is 2 while the list holds 3, and piece i
        // lies at index i + 1.
        list.Add(CQelString("kept"));
        const std::string label = Utf8(property.GetString());
        EXPECT_EQ(property.GetAsStringList(list, c.separator), static_cast<long>(c.pieces.size())) << label;
        ASSERT_EQ(list.GetCount(), static_cast<long>(c.pieces.size() + 1)) << label;
        EXPECT_EQ(Utf8(list.GetAt(0)), "kept");
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(list.GetAt(static_cast<long>(i + 1)).Compare(QelW(c.pieces[i].c_str())), 0) << label << " " << i;
        }
    }
    // The last row leaves code page 1252 active, which would otherwise carry over into tests that
    // run later in the same process.
    win::SetActiveCodePage(win::CP_UTF8);
}

} // namespace
