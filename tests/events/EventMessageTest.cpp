// The event message: a property list in one text (name U+00FF value,
// properties joined by U+00FE).
#include <gtest/gtest.h>

#include <string>

#include "QelEventManager.h"
#include "WideText.h"

namespace {

// A message text from a spelling with '=' for U+00FF and ';' for U+00FE.
CQelString Encoded(const std::string& spelled) {
    std::u16string text;
    for (char c : spelled) text += c == '=' ? char16_t{0xFF} : c == ';' ? char16_t{0xFE} : char16_t(c);
    return CQelString(qeltest::W(text.c_str()));
}

std::string Spelled(const CQelString& text) {
    std::string spelled;
    const unsigned short* p = text;
    for (unsigned i = 0; p && i < text.GetLength(); ++i)
        spelled += p[i] == 0xFF ? '=' : p[i] == 0xFE ? ';' : char(p[i]);
    return spelled;
}

std::string Utf8(const CQelString& s) { return static_cast<const char*>(s); }

TEST(EventMessage, AddsAndSetsWithoutDoublingAProperty) {
    CQelEventMsg msg;
    EXPECT_EQ(msg.GetNumProperties(), 0);
    EXPECT_TRUE(msg.AddProperty(CQelString("EventID"), CQelString("Post_CheckIn")));
    EXPECT_TRUE(msg.SetProperty(CQelString("OpCode"), CQelString("CheckIn")));
    EXPECT_TRUE(msg.SetProperty(CQelString("EventID"), CQelString("Pre_CheckIn")));
    EXPECT_TRUE(msg.SetProperty(CQelString("Priority"), 7L));
    EXPECT_EQ(Spelled(msg.GetText()), "EventID=Pre_CheckIn;OpCode=CheckIn;Priority=7");
    EXPECT_EQ(msg.GetNumProperties(), 3);
    CQelString name;
    EXPECT_EQ(Utf8(msg.GetNthProperty(1, name)), "CheckIn");
    EXPECT_EQ(Utf8(name), "OpCode");
    EXPECT_EQ(msg.GetPropertyInt(CQelString("Priority")), 7);
    CQelString value("x");
    EXPECT_FALSE(msg.GetNthProperty(3, name, value));
    EXPECT_EQ(Utf8(value), "");
}

TEST(EventMessage, ReadsWholeNamesOnly) {
    const CQelEventMsg msg(Encoded("AbortRecursion=1;Recursion=4;HideDialog="));
    EXPECT_EQ(Utf8(msg.GetProperty(CQelString("Recursion"))), "4");
    CQelString value("x");
    EXPECT_TRUE(msg.GetProperty(CQelString("HideDialog"), value));
    EXPECT_EQ(Utf8(value), "");
    EXPECT_FALSE(msg.GetProperty(CQelString("Dialog"), value));
    EXPECT_FALSE(msg.GetProperty(CQelString(""), value));
    EXPECT_FALSE(msg.GetProperty(CQelString("recursion"), value));
    long number = 9;
    EXPECT_FALSE(msg.GetPropertyInt(CQelString("Missing"), number));
    EXPECT_EQ(number, 0);
}

TEST(EventMessage, RemovesWithOneSeparator) {
    const struct {
        const char* name;
        const char* left;
    } rows[] = {
        {"a", "b=2;c=3"},
        {"b", "a=1;c=3"},
        {"c", "a=1;b=2"},
    };
    for (const auto& row : rows) {
        CQelEventMsg msg(Encoded("a=1;b=2;c=3"));
        EXPECT_TRUE(msg.RemoveProperty(CQelString(row.name))) << row.name;
        EXPECT_EQ(Spelled(msg.GetText()), row.left) << row.name;
        EXPECT_FALSE(msg.RemoveProperty(CQelString(row.name))) << row.name;
    }
    CQelEventMsg only(Encoded("a=1"));
    EXPECT_TRUE(only.RemoveProperty(CQelString("a")));
    EXPECT_EQ(only.GetNumProperties(), 0);
    EXPECT_TRUE(only.Clear());
}

} // namespace
