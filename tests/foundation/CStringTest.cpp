// CQelCString: the 8-bit string with one reusable buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QelCString.h"
#include "QelString.h"
#include "qelplat/memory.h"

namespace {

struct Header {
    int refs, length, alloc;
};

// GetData can be read even for a string without a buffer; its three fields are then all zero.
Header HeaderOf(const CQelCString& s) {
    const CQelCStringData* d = s.GetData();
    return {d->nRefs, d->nDataLength, d->nAllocLength};
}

bool Same(const Header& a, const Header& b) { return a.refs == b.refs && a.length == b.length && a.alloc == b.alloc; }

} // namespace

TEST(CString8, DefaultHoldsNoBuffer) {
    CQelCString s;
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_TRUE(s.IsEmpty());
    // A string without a buffer converts to a null pointer, not to an empty text, so callers must
    // be ready for null.
    EXPECT_EQ(static_cast<const char*>(s), nullptr);
    EXPECT_TRUE(Same(HeaderOf(s), {0, 0, 0}));
}

TEST(CString8, ConstructionFromEachSource) {
    CQelString wide("wide");
    Qel::CQelBSTR body(QelW(u"body"));
    // The last field shows how the buffer is sized. An 8-bit text gets exactly its length, while
    // wide sources get twice the length plus one: 3 gives 7, 4 gives 9 and 0 gives 1. So an empty
    // wide source still owns a buffer.
    const struct {
        const char* name;
        CQelCString value;
        const char* text;
        Header header;
    } cases[] = {
        {"8-bit", CQelCString("abc"), "abc", {1, 3, 3}},
        {"16-bit", CQelCString(QelW(u"abc")), "abc", {1, 3, 7}},
        {"CQelString", CQelCString(wide), "wide", {1, 4, 9}},
        {"body", CQelCString(body), "body", {1, 4, 9}},
        {"null CQelString", CQelCString(CQelString()), "", {1, 0, 1}},
        {"null body", CQelCString(Qel::CQelBSTR()), "", {1, 0, 1}},
        {"empty wide", CQelCString(QelW(u"")), "", {1, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(static_cast<const char*>(c.value), nullptr);
        EXPECT_STREQ(static_cast<const char*>(c.value), c.text);
        EXPECT_TRUE(Same(HeaderOf(c.value), c.header))
            << HeaderOf(c.value).refs << " " << HeaderOf(c.value).length << " " << HeaderOf(c.value).alloc;
    }
    // Null texts and the empty 8-bit text give no buffer.
    for (const CQelCString& none : {CQelCString(static_cast<const char*>(nullptr)),
                                    CQelCString(static_cast<const unsigned short*>(nullptr)), CQelCString("")}) {
        EXPECT_EQ(static_cast<const char*>(none), nullptr);
        EXPECT_TRUE(Same(HeaderOf(none), {0, 0, 0}));
    }
}

TEST(CString8, NullTextLeavesTheStringUnchanged) {
    CQelCString s("keep");
    // The casts choose between the 8-bit and the 16-bit assignment; a bare nullptr would fit both.
    s = static_cast<const char*>(nullptr);
    s = static_cast<const unsigned short*>(nullptr);
    EXPECT_STREQ(static_cast<const char*>(s), "keep");
}

TEST(CString8, EmptyTextOnAnExistingBufferEmptiesIt) {
    CQelCString s("text");
    s = "";
    ASSERT_NE(static_cast<const char*>(s), nullptr);
    EXPECT_STREQ(static_cast<const char*>(s), "");
    // The buffer of 4 stays and only the length drops to 0, whereas constructing from "" gives no
    // buffer at all.
    EXPECT_TRUE(Same(HeaderOf(s), {1, 0, 4}));
}

TEST(CString8, ShorterTextReusesTheLargerBuffer) {
    CQelCString s("a much longer text");
    const char* buffer = s;
    s = "short";
    EXPECT_EQ(static_cast<const char*>(s), buffer);
    // The size stays at the 18 characters of the first text, although only 5 are in use.
    EXPECT_TRUE(Same(HeaderOf(s), {1, 5, 18}));
    EXPECT_STREQ(static_cast<const char*>(s), "short");
    // A longer text needs a new buffer of exactly its length.
    s = "a text that is longer than the buffer";
    EXPECT_EQ(HeaderOf(s).alloc, 37);
    EXPECT_STREQ(static_cast<const char*>(s), "a text that is longer than the buffer");
}

TEST(CString8, TextInsideItsOwnBufferIsTakenWhole) {
    // The source lies in the buffer being written, so the characters must be moved down with a
    // copy that allows overlap, and before the old text is cut off. Offset 2 moves nine characters
    // two places down; offset 11 points at the terminator and gives an empty text.
    const struct {
        int offset;
        const char* expected;
    } cases[] = {{0, "hello world"}, {2, "llo world"}, {6, "world"}, {11, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        CQelCString s("hello world");
        const char* buffer = s;
        s = buffer + c.offset;
        EXPECT_EQ(static_cast<const char*>(s), buffer);
        EXPECT_STREQ(static_cast<const char*>(s), c.expected);
        EXPECT_EQ(s.GetLength(), static_cast<int>(std::strlen(c.expected)));
    }
}

TEST(CString8, ConvertedTextEndsAtItsLengthInAReusedBuffer) {
    const struct {
        const char16_t* wide;
        const char* expected;
    } cases[] = {
        {u"ab", "ab"},
        {u"", ""},
        // Conversion ends before the first character above 0xFF.
        {u"x\u263Ay", "x"},
        {u"\u263A", ""},
        {u"caf\u00E9", "caf\xE9"},
    };
    for (const auto& c : cases) {
        // Forty characters leave room for every converted text below, so the buffer is kept. Old
        // digits would follow the new text if the terminator were not put at the converted length.
        CQelCString s("0123456789012345678901234567890123456789");
        const char* buffer = s;
        s = QelW(c.wide);
        EXPECT_EQ(static_cast<const char*>(s), buffer) << c.expected;
        EXPECT_STREQ(static_cast<const char*>(s), c.expected);
        EXPECT_EQ(s.GetLength(), static_cast<int>(std::strlen(c.expected)));
    }
}

TEST(CString8, WideTextStopsAtItsFirstZero) {
    // The wide string holds five characters with a zero in the middle. The conversion looks for
    // the terminator and does not use that length, so "cd" is dropped.
    CQelString withZero(QelW(u"ab\0cd"), 5u);
    CQelCString s(withZero);
    EXPECT_STREQ(static_cast<const char*>(s), "ab");
    EXPECT_EQ(s.GetLength(), 2);
}

TEST(CString8, CopiesAreIndependent) {
    // Made with new so that it can be deleted before the copies are read. A copy that shared its
    // buffer would then read freed memory.
    auto* original = new CQelCString("shared?");
    CQelCString copy(*original);
    CQelCString assigned;
    assigned = *original;
    EXPECT_NE(static_cast<const char*>(copy), static_cast<const char*>(*original));
    delete original;
    EXPECT_STREQ(static_cast<const char*>(copy), "shared?");
    EXPECT_STREQ(static_cast<const char*>(assigned), "shared?");

    CQelCString& self = assigned;
    assigned = self;
    EXPECT_STREQ(static_cast<const char*>(assigned), "shared?");

    // Copying a string without a buffer gives none; into one with a buffer,
    // it empties the text.
    CQelCString none;
    CQelCString fromNone(none);
    EXPECT_EQ(static_cast<const char*>(fromNone), nullptr);
    assigned = none;
    EXPECT_STREQ(static_cast<const char*>(assigned), "");
    EXPECT_EQ(assigned.GetLength(), 0);
}

TEST(CString8, OutOfMemoryLeavesNoBuffer) {
    // The allocator can fail in two ways, chosen by this flag, and the string must end up the same
    // in both.
    for (bool returnNull : {true, false}) {
        CQelCString s("old");
        win::testing::FailLibraryAllocations(1, returnNull);
        // Twenty-five characters do not fit the buffer of three, so a new one is requested. When
        // that fails nothing is thrown to the caller, and the old text is lost too: the string
        // returns to the state without a buffer.
        s = "a longer text than before";
        win::testing::FailLibraryAllocations(0, false);
        EXPECT_EQ(static_cast<const char*>(s), nullptr);
        EXPECT_TRUE(Same(HeaderOf(s), {0, 0, 0}));
        // The failure leaves nothing behind that blocks later use, and the next assignment
        // allocates afresh.
        s = "again";
        EXPECT_STREQ(static_cast<const char*>(s), "again");
    }
}
