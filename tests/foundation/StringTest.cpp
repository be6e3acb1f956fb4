// CQelString: construction, copying, appending, access, 8-bit views,
// characters, comparison, searching, substrings and numbers.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "StringFixture.h"
#include "qelplat/lasterror.h"
#include "qelplat/variant.h"

using namespace std::string_literals;
using namespace qeltest;

namespace {

// Reduces a comparison result to its sign, so that a table can expect -1, 0 or 1 whatever distance
// a comparison returns. Exactly one of the two tests can hold for a nonzero value: 5 gives 1 - 0 =
// 1, -5 gives 0 - 1 = -1.
int Sign(int value) { return (value > 0) - (value < 0); }

// ---------------------------------------------------------------------------
// Construction

struct MakeCase {
    const char* name;
    // Builds the string inside an empty optional. Going through emplace lets each row pick its own
    // constructor overload, and no default constructor or assignment runs first to blur the
    // result.
    void (*make)(std::optional<CQelString>& s);
    // The state expected afterwards. kNull and u"" are different expectations: a string without a
    // buffer and a string holding a text of length 0.
    Value text;
};

// The rows fix which inputs give null and which give empty text. Null pointers give null, yet a
// copy of a null string is empty. A wide count of 0 gives empty text while an 8-bit length of 0
// gives null. An explicit count keeps embedded zeros, so 5 characters of "ab\0cd" stay 5, whereas
// 0xFFFFFFFF measures up to the first zero and gives "ab".
const MakeCase kConstruction[] = {
    {"default", [](auto& s) { s.emplace(); }, kNull},
    {"length 0", [](auto& s) { s.emplace(0u); }, u""},
    {"wide null", [](auto& s) { s.emplace(kNoText); }, kNull},
    {"wide empty", [](auto& s) { s.emplace(W(u"")); }, u""},
    {"wide text", [](auto& s) { s.emplace(W(u"abc")); }, u"abc"},
    {"wide text ends at zero", [](auto& s) { s.emplace(W(u"ab\0cd")); }, u"ab"},
    {"counted keeps zeros", [](auto& s) { s.emplace(W(u"ab\0cd"), 5u); }, u"ab\0cd"s},
    {"counted 0xFFFFFFFF", [](auto& s) { s.emplace(W(u"ab\0cd"), 0xFFFFFFFFu); }, u"ab"},
    {"counted null", [](auto& s) { s.emplace(kNoText, 3u); }, kNull},
    {"counted 0", [](auto& s) { s.emplace(W(u"abc"), 0u); }, u""},
    {"system string by prefix",
     [](auto& s) {
         // The system string is freed before the caller looks at the result, so the row holds only
         // if the constructor took its own copy. With true, the length comes from the prefix, and
         // all five characters arrive, the zero included.
         win::BSTR b = MakeBstr(u"ab\0cd"s);
         s.emplace(b, true);
         win::SysFreeString(b);
     },
     u"ab\0cd"s},
    {"system string up to zero",
     [](auto& s) {
         // The same system string with false: the prefix is ignored and the copy ends at the zero,
         // leaving two of the five characters.
         win::BSTR b = MakeBstr(u"ab\0cd"s);
         s.emplace(b, false);
         win::SysFreeString(b);
     },
     u"ab"},
    {"system string null", [](auto& s) { s.emplace(kNoText, true); }, kNull},
    {"8-bit null", [](auto& s) { s.emplace(kNoBytes); }, kNull},
    {"8-bit empty", [](auto& s) { s.emplace(""); }, u""},
    {"8-bit text", [](auto& s) { s.emplace("abc"); }, u"abc"},
    {"8-bit multi-byte", [](auto& s) { s.emplace("\xC3\xA9t\xC3\xA9"); }, u"\u00E9t\u00E9"},
    {"8-bit length 0", [](auto& s) { s.emplace("abc", 0u); }, kNull},
    {"8-bit null with length", [](auto& s) { s.emplace(kNoBytes, 3u); }, kNull},
    {"8-bit empty to zero", [](auto& s) { s.emplace("", 0xFFFFFFFFu); }, u""},
    {"8-bit first bytes", [](auto& s) { s.emplace("abcdef", 3u); }, u"abc"},
    {"8-bit counted keeps zeros", [](auto& s) { s.emplace("a\0b", 3u); }, u"a\0b"s},
    {"copy of null", [](auto& s) { s.emplace(CQelString()); }, u""},
    {"copy of text", [](auto& s) { s.emplace(CQelString(W(u"xyz"))); }, u"xyz"},
    {"guid",
     [](auto& s) {
         // The first three fields print as whole hexadecimal numbers in upper case. The eight
         // bytes follow in memory order with a dash after the second, so 01 23 45 67 becomes
         // "0123-4567".
         const _GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
         s.emplace(guid);
     },
     u"{12345678-9ABC-DEF0-0123-456789ABCDEF}"},
    {"8-bit char", [](auto& s) { s.emplace('x'); }, u"x"},
    {"zero character", [](auto& s) { s.emplace(static_cast<unsigned short>(0)); }, u"\0"s},
    {"wide character", [](auto& s) { s.emplace(static_cast<unsigned short>(0x263A)); }, u"\u263A"},
    {"empty CString", [](auto& s) { s.emplace(CString()); }, u""},
    {"CString", [](auto& s) { s.emplace(CString("abc")); }, u"abc"},
    {"CString with zero", [](auto& s) { s.emplace(CString("a\0b", 3)); }, u"a\0b"s},
};

TEST_F(StringTest, ConstructorsGiveTheirStates) {
    for (const MakeCase& c : kConstruction) {
        SCOPED_TRACE(c.name);
        // A new optional for each row, so nothing of the previous row's string can reach this one.
        std::optional<CQelString> s;
        c.make(s);
        EXPECT_TRUE(Holds(*s, c.text));
    }
}

// The unsigned literal selects the constructor that takes a length. All three positions are
// written before the text is compared, so the check does not depend on what the new buffer held.
TEST_F(StringTest, BufferConstructorIsWrittenThroughIndexing) {
    CQelString s(3u);
    ASSERT_EQ(s.GetLength(), 3u);
    s[0] = 'x';
    s[1u] = 'y';
    // SetAt reports success as 0, while the index operator gives a writable reference and has no
    // way to report anything.
    EXPECT_EQ(s.SetAt(2, 'z'), 0);
    EXPECT_TRUE(HoldsText(s, u"xyz"));
}

// In code page 1252 the single byte E9 is a whole character; in UTF-8 it would be the start of an
// incomplete sequence. The tables of this file spell the same character as C3 A9 under UTF-8, so
// this setting must not outlive the test.
TEST_F(StringTest, SingleByteCodePageConvertsEachByte) {
    ASSERT_TRUE(win::SetActiveCodePage(win::CP_1252));
    EXPECT_TRUE(HoldsText(CQelString('\xE9'), u"\u00E9"));
    EXPECT_TRUE(HoldsText(CQelString("caf\xE9"), u"caf\u00E9"));
}

TEST_F(StringTest, CopiesAreDeep) {
    CQelString original(W(u"abc"));
    CQelString copy(original);
    // Different addresses show separate buffers; the write to the copy below then shows that it
    // does not reach the original.
    EXPECT_NE(copy.GetBSTR(), original.GetBSTR());
    copy.SetAt(0, 'X');
    EXPECT_TRUE(HoldsText(original, u"abc"));

    // The same rule for CQelBSTR, through its copy constructor and through assignment to a
    // default-constructed object. The two results are read back as plain text pointers, because
    // CQelString is what the checking helper takes.
    Qel::CQelBSTR body(W(u"constant"));
    Qel::CQelBSTR bodyCopy(body);
    EXPECT_NE(bodyCopy.m_bstr, body.m_bstr);
    Qel::CQelBSTR assigned;
    assigned = body;
    EXPECT_TRUE(HoldsText(CQelString(static_cast<const unsigned short*>(assigned)), u"constant"));
    EXPECT_TRUE(HoldsText(CQelString(static_cast<const unsigned short*>(bodyCopy)), u"constant"));
}

TEST_F(StringTest, DestroyingKeepsTheLastError) {
    // The value is set before the objects in the two blocks are built, so their construction as
    // well as their destruction has to leave 1234 in place.
    win::SetLastError(1234);
    { CQelString s(W(u"abc")); }
    { Qel::CQelBSTR body(W(u"abc")); }
    EXPECT_EQ(win::GetLastError(), 1234u);
}

// ---------------------------------------------------------------------------
// Copying and assignment

long CopyVariant(CQelString& s, VARIANT& v) {
    // The result is saved first because the variant must be cleared after the copy and on failure
    // too. Clearing frees a system string inside the variant, so the caller's later check of s
    // also shows that s kept a copy of its own.
    long rc = s.Copy(v);
    win::VariantClear(&v);
    return rc;
}

// Writes the value through lVal for every type. VT_BOOL is read from boolVal, which shares its
// storage: VARIANT_TRUE is -1, all bits set, so the half that boolVal sees is -1 as well. For
// VT_NULL the value carries no meaning.
long CopyIntVariant(CQelString& s, win::VARTYPE type, win::LONG value) {
    VARIANT v;
    win::VariantInit(&v);
    v.vt = type;
    v.lVal = value;
    return CopyVariant(s, v);
}

// Takes over the system string: CopyVariant clears the variant, which frees it. Pass a newly made
// one and do not free it afterwards. A null pointer is a valid VT_BSTR value and is expected to
// make the string null.
long CopyBstrVariant(CQelString& s, win::BSTR text) {
    VARIANT v;
    win::VariantInit(&v);
    v.vt = win::VT_BSTR;
    v.bstrVal = text;
    return CopyVariant(s, v);
}

// Each row gives the starting text, the call, the text afterwards and, where it is not success,
// the result code. A failing call leaves the old text in place. A pointer to the start of the
// string's own buffer changes nothing, even with a count of 2, but a pointer inside it is copied:
// "abcdef" from index 2 gives "cdef". That source lies in the buffer being replaced, so it has to
// be read before the buffer is released.
const OpCase kCopies[] = {
    {"wide null", u"abc", [](CQelString& s) { return s.Copy(kNoText); }, kNull},
    {"wide empty", u"abc", [](CQelString& s) { return s.Copy(W(u"")); }, u""},
    {"wide counted", kNull, [](CQelString& s) { return s.Copy(W(u"ab\0cd"), 5u); }, u"ab\0cd"s},
    {"wide to zero", kNull, [](CQelString& s) { return s.Copy(W(u"ab\0cd")); }, u"ab"},
    {"own system string", u"abcdef", [](CQelString& s) { return s.Copy(s.GetBSTR(), 2u); }, u"abcdef"},
    {"inside own text", u"abcdef", [](CQelString& s) { return s.Copy(s.GetBSTR() + 2); }, u"cdef"},
    {"inside own text counted", u"abcdef", [](CQelString& s) { return s.Copy(s.GetBSTR() + 1, 3u); }, u"bcd"},
    {"system string by prefix", kNull,
     [](CQelString& s) {
         win::BSTR b = MakeBstr(u"a\0b"s);
         // The result is held in a variable because the system string still has to be freed after
         // the call that produces it.
         long rc = s.Copy(b, true);
         win::SysFreeString(b);
         return rc;
     },
     u"a\0b"s},
    {"system string null", u"abc", [](CQelString& s) { return s.Copy(kNoText, true); }, kNull},
    {"null string", u"abc", [](CQelString& s) { return s.Copy(CQelString()); }, u""},
    {"string", kNull, [](CQelString& s) { return s.Copy(CQelString(W(u"xy"))); }, u"xy"},
    {"itself when null", kNull, [](CQelString& s) { return s.Copy(s); }, u""},
    {"8-bit null", u"abc", [](CQelString& s) { return s.Copy(kNoBytes); }, kNull},
    {"8-bit empty", u"abc", [](CQelString& s) { return s.Copy(""); }, u""},
    {"8-bit multi-byte", kNull, [](CQelString& s) { return s.Copy("\xE2\x82\xAC"); }, u"\u20AC"},
    {"8-bit empty length 0", kNull, [](CQelString& s) { return s.Copy("", 0); }, u""},
    {"8-bit length 0", u"abc", [](CQelString& s) { return s.Copy("xyz", 0); }, u""},
    {"8-bit first bytes", kNull, [](CQelString& s) { return s.Copy("abcdef", 3); }, u"abc"},
    {"8-bit to zero", kNull, [](CQelString& s) { return s.Copy("ab\0c", -1); }, u"ab"},
    {"8-bit null with length", u"abc", [](CQelString& s) { return s.Copy(kNoBytes, 3); }, kNull},
    {"8-bit negative length", u"abc", [](CQelString& s) { return s.Copy("xyz", -2); }, u"abc", win::E_INVALIDARG},
    {"CString", kNull, [](CQelString& s) { return s.Copy(CString("q\xC3\xA9")); }, u"q\u00E9"},
    {"empty CString", u"abc", [](CQelString& s) { return s.Copy(CString()); }, u""},
    {"variant number", kNull, [](CQelString& s) { return CopyIntVariant(s, win::VT_I4, 42); }, u"42"},
    {"variant bool", kNull, [](CQelString& s) { return CopyIntVariant(s, win::VT_BOOL, win::VARIANT_TRUE); }, u"-1"},
    {"variant text", kNull, [](CQelString& s) { return CopyBstrVariant(s, MakeBstr(u"hello")); }, u"hello"},
    {"variant text to zero", kNull, [](CQelString& s) { return CopyBstrVariant(s, MakeBstr(u"a\0b"s)); }, u"a"},
    {"variant null text", u"abc", [](CQelString& s) { return CopyBstrVariant(s, nullptr); }, kNull},
    {"variant without text form", u"abc", [](CQelString& s) { return CopyIntVariant(s, win::VT_NULL, 0); }, u"abc",
     win::DISP_E_TYPEMISMATCH},
    {"alloc", u"abc", [](CQelString& s) { return s.Alloc(0); }, u""},
};

TEST_F(StringTest, CopyFollowsItsTable) { RunOps(kCopies); }

// Assignment reports no result code, so each row returns 0 to fit the table shared with Copy. The
// return type is written out because a bare 0 would make the lambda return int.
const OpCase kAssignments[] = {
    {"= null string", u"abc",
     [](CQelString& s) -> long {
         // Assigning a null string object gives empty text, while assigning a null pointer,
         // further down, gives null. Code that tests for null afterwards depends on this
         // difference.
         s = CQelString();
         return 0;
     },
     u""},
    {"= string ref", kNull,
     [](CQelString& s) -> long {
         // The referenced string is destroyed when the lambda returns, before the result is
         // examined, so s must have copied the text and not kept the reference.
         CQelString other(W(u"ref"));
         s = CQelStringRef(other);
         return 0;
     },
     u"ref"},
    {"= ref to null", u"abc",
     [](CQelString& s) -> long {
         // A reference to a null string follows the rule for string objects, not the one for
         // pointers: the result is empty text.
         CQelString other;
         s = CQelStringRef(other);
         return 0;
     },
     u""},
    {"= wide null", u"abc",
     [](CQelString& s) -> long {
         s = kNoText;
         return 0;
     },
     kNull},
    {"= writable wide", kNull,
     [](CQelString& s) -> long {
         // A writable array with a cast to a non-const pointer, so that the overload for writable
         // text is the one tried. The array lives on the stack of the lambda, which again demands
         // a copy.
         unsigned short text[] = {'w', 0};
         s = static_cast<unsigned short*>(text);
         return 0;
     },
     u"w"},
    {"= 8-bit", kNull,
     [](CQelString& s) -> long {
         s = "abc";
         return 0;
     },
     u"abc"},
    {"= writable 8-bit", kNull,
     [](CQelString& s) -> long {
         char text[] = "mn";
         s = static_cast<char*>(text);
         return 0;
     },
     u"mn"},
    {"= CString", kNull,
     [](CQelString& s) -> long {
         s = CString("cs");
         return 0;
     },
     u"cs"},
    {"= char", kNull,
     [](CQelString& s) -> long {
         s = 'z';
         return 0;
     },
     u"z"},
    {"= wide char above 0xFF", kNull,
     [](CQelString& s) -> long {
         // The value does not fit in 8 bits. It arrives unchanged only if it is taken as a wide
         // character and not narrowed or converted through the code page.
         s = static_cast<unsigned short>(0x263A);
         return 0;
     },
     u"\u263A"},
    {"free", u"abc",
     [](CQelString& s) -> long {
         // Free leaves null, in contrast to Alloc(0), which leaves an empty text.
         s.Free();
         return 0;
     },
     kNull},
};

TEST_F(StringTest, AssignmentCopies) { RunOps(kAssignments); }

// Looks at the length and the terminator only. The five characters in between have no defined
// value until somebody writes them, so the test must not compare them.
TEST_F(StringTest, AllocGivesUnsetCharactersAndATerminator) {
    CQelString s(W(u"abc"));
    EXPECT_EQ(s.Alloc(5), 0);
    EXPECT_EQ(s.GetLength(), 5u);
    // Index 5 is one past the last character: the buffer holds six units for a length of 5.
    EXPECT_EQ(s.GetBSTR()[5], 0);
}

// ---------------------------------------------------------------------------
// Appending

const OpCase kAppends[] = {
    {"empty to null", kNull, [](CQelString& s) { return s.Append(W(u"")); }, u""},
    {"empty to text", u"abc", [](CQelString& s) { return s.Append(W(u"")); }, u"abc"},
    {"null text to null", kNull, [](CQelString& s) { return s.Append(kNoText); }, kNull, win::E_INVALIDARG},
    {"null text to text", u"abc", [](CQelString& s) { return s.Append(kNoText, 2u); }, u"abc", win::E_INVALIDARG},
    {"text to null", kNull, [](CQelString& s) { return s.Append(W(u"de")); }, u"de"},
    {"text to text", u"abc", [](CQelString& s) { return s.Append(W(u"de")); }, u"abcde"},
    {"counted with zero", u"abc", [](CQelString& s) { return s.Append(W(u"d\0e"), 3u); }, u"abcd\0e"s},
    {"length 0 to text", u"abc", [](CQelString& s) { return s.Append(W(u"de"), 0u); }, u"abc"},
    {"length 0 to null", kNull, [](CQelString& s) { return s.Append(W(u"de"), 0u); }, u""},
    {"system string by prefix", u"abc",
     [](CQelString& s) {
         // With the prefix, the three characters of "d\0e" are appended, so the text grows from 3
         // to 6 characters and keeps the zero in the middle.
         win::BSTR b = MakeBstr(u"d\0e"s);
         long rc = s.Append(b, true);
         win::SysFreeString(b);
         return rc;
     },
     u"abcd\0e"s},
    {"system string to zero", u"abc",
     [](CQelString& s) {
         // Without the prefix the source ends at its zero, and a single character is appended.
         win::BSTR b = MakeBstr(u"d\0e"s);
         long rc = s.Append(b, false);
         win::SysFreeString(b);
         return rc;
     },
     u"abcd"},
    {"null system string", u"abc", [](CQelString& s) { return s.Append(kNoText, true); }, u"abc", win::E_INVALIDARG},
    {"itself", u"abc", [](CQelString& s) { return s.Append(s); }, u"abcabc"},
    {"inside itself", u"abc", [](CQelString& s) { return s.Append(s.GetBSTR() + 1); }, u"abcbc"},
    {"null string", u"abc", [](CQelString& s) { return s.Append(CQelString()); }, u"abc"},
    {"8-bit", u"abc", [](CQelString& s) { return s.Append("d"); }, u"abcd"},
    {"8-bit first bytes", u"abc", [](CQelString& s) { return s.Append("def", 2u); }, u"abcde"},
    {"8-bit multi-byte", u"x", [](CQelString& s) { return s.Append("\xC3\xA9"); }, u"x\u00E9"},
    {"8-bit empty to null", kNull, [](CQelString& s) { return s.Append(""); }, u""},
    {"8-bit empty to text", u"abc", [](CQelString& s) { return s.Append(""); }, u"abc"},
    {"8-bit null", u"abc", [](CQelString& s) { return s.Append(kNoBytes); }, u"abc", win::E_INVALIDARG},
    {"8-bit length 0", kNull, [](CQelString& s) { return s.Append("de", 0u); }, kNull, win::E_INVALIDARG},
    {"CString", u"abc", [](CQelString& s) { return s.Append(CString("d")); }, u"abcd"},
    {"empty CString", u"abc", [](CQelString& s) { return s.Append(CString()); }, u"abc", win::E_INVALIDARG},
    {"char", u"abc", [](CQelString& s) { return s.Append('d'); }, u"abcd"},
    {"zero char", u"abc", [](CQelString& s) { return s.Append('\0'); }, u"abc", win::E_INVALIDARG},
    {"wide char", kNull, [](CQelString& s) { return s.Append(static_cast<unsigned short>(0x263A)); }, u"\u263A"},
    {"zero wide char", u"abc", [](CQelString& s) { return s.Append(static_cast<unsigned short>(0)); }, u"abc",
     win::E_INVALIDARG},
    {"operators", kNull,
     [](CQelString& s) -> long {
         // Eight operands of different types add one letter each, starting from a null string.
         // Since the letters run in order, a gap or a wrong letter in "abcdefgh" names the
         // overload that went wrong.
         unsigned short wide[] = {'b', 0};
         char narrow[] = "d";
         s += W(u"a");
         s += static_cast<unsigned short*>(wide);
         s += "c";
         s += static_cast<char*>(narrow);
         s += 'e';
         s += static_cast<unsigned short>('f');
         s += CString("g");
         s += CQelString(W(u"h"));
         return 0;
     },
     u"abcdefgh"},
};

// A refused append leaves the string as it was, so null stays null. A successful append of nothing
// turns null into empty text. Wide and 8-bit texts differ on a length of 0: the wide call
// succeeds, the 8-bit one returns E_INVALIDARG. When the string appends its own text, or a part of
// it, the source must stay readable while the buffer grows: "abc" plus its text from index 1 gives
// "abcbc".
TEST_F(StringTest, AppendFollowsItsTable) { RunOps(kAppends); }

// ---------------------------------------------------------------------------
// Access and ownership

TEST_F(StringTest, StatesAnswerTheirQueries) {
    // One string for each of the three states. Null counts as empty too, but empty is not null.
    CQelString null, empty(W(u"")), text(W(u"ab"));
    EXPECT_TRUE(null.IsNull() && null.IsEmpty() && !null);
    EXPECT_EQ(null.GetBSTR(), nullptr);
    // The writable conversion hands out the real pointer, which is null here. The const conversion
    // below gives a readable text of length 0 instead, so a null string can be passed where a
    // const text is expected.
    EXPECT_EQ(static_cast<unsigned short*>(null), nullptr);
    const unsigned short* view = null;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 0);

    EXPECT_FALSE(empty.IsNull());
    EXPECT_TRUE(empty.IsEmpty());
    // The operator asks for null, not for emptiness, so an empty text does not satisfy it.
    EXPECT_FALSE(!empty);
    EXPECT_FALSE(text.IsEmpty());
    EXPECT_EQ(static_cast<const unsigned short*>(text), text.GetBSTR());
    // Taking the address with & gives the address of the inner pointer, as the next test uses it.
    // The address of the object itself has to come from GetAddr or std::addressof.
    EXPECT_EQ(text.GetAddr(), std::addressof(text));
}

TEST_F(StringTest, OutArgumentsFillTheOwnedPointer) {
    CQelString s(W(u"old"));
    // Taking the address drops the old text and leaves the inner pointer null, ready for a callee
    // to store a system string in it. The string owns whatever is stored there, so the test does
    // not free it.
    unsigned short** out = &s;
    EXPECT_EQ(*out, nullptr);
    EXPECT_TRUE(s.IsNull());
    *out = MakeBstr(u"out");
    EXPECT_TRUE(HoldsText(s, u"out"));

    // Unlike &, GetBSTRPtr leaves the current text in place, as an argument that is both read and
    // written needs. Whoever replaces the pointer must free the old system string first, as the
    // next lines do.
    unsigned short** inOut = s.GetBSTRPtr();
    ASSERT_EQ(*inOut, s.GetBSTR());
    win::SysFreeString(*inOut);
    *inOut = MakeBstr(u"in-out");
    EXPECT_TRUE(HoldsText(s, u"in-out"));
}

TEST_F(StringTest, AttachAndDetachPassOwnership) {
    CQelString s(W(u"abc"));
    win::BSTR given = MakeBstr(u"given");
    // Attach keeps the very pointer it is given and makes no copy, so from here on the string is
    // the owner of it.
    EXPECT_EQ(s.Attach(given).GetBSTR(), given);
    s.Attach(given); // its own system string: kept, not released
    EXPECT_TRUE(HoldsText(s, u"given"));
    // Detach returns the same pointer and leaves the string null. Ownership is now with the test,
    // which frees the system string at the end; a second Detach has nothing to give and returns
    // null.
    win::BSTR taken = s.Detach();
    EXPECT_EQ(taken, given);
    EXPECT_TRUE(s.IsNull());
    EXPECT_EQ(s.Detach(), nullptr);
    s.Attach(nullptr);
    EXPECT_TRUE(s.IsNull());
    win::SysFreeString(taken);
}

TEST_F(StringTest, CopiesHandedOutBelongToTheCaller) {
    CQelString s(W(u"a\0b"), 3u), null, empty(W(u""));
    // GetCopy returns a new system string of the full counted length, embedded zero included,
    // which the caller frees with SysFreeString.
    win::BSTR copy = s.GetCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, s.GetBSTR());
    EXPECT_EQ(win::SysStringLen(copy), 3u);
    // Eight bytes are three characters and the terminator at two bytes each, so the comparison
    // covers the zero in the middle and the one at the end.
    EXPECT_EQ(std::memcmp(copy, s.GetBSTR(), 8), 0);
    win::SysFreeString(copy);
    EXPECT_EQ(null.GetCopy(), nullptr);

    // This copy comes from the C heap and goes back through std::free, not SysFreeString. Both a
    // null and an empty string give a null pointer here, so a caller cannot tell the two apart by
    // it.
    unsigned short* heap = s.GetCopyWSTR();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(std::memcmp(heap, s.GetBSTR(), 8), 0);
    std::free(heap);
    EXPECT_EQ(null.GetCopyWSTR(), nullptr);
    EXPECT_EQ(empty.GetCopyWSTR(), nullptr);

    // Copying into another string follows the rule for string objects: a null source leaves the
    // target empty, not null. The counted text "a\0b" arrives as "a", because this way of copying
    // ends at the first zero.
    CQelString target(W(u"xyz"));
    EXPECT_EQ(null.CopyTo(target), 0);
    EXPECT_TRUE(Holds(target, State::Empty));
    EXPECT_EQ(s.CopyTo(target), 0);
    EXPECT_TRUE(HoldsText(target, u"a"));
}

// A recognisable value for a target pointer. It lets a row tell "left alone" from "set to null".
// It is static storage and must not be freed.
unsigned short g_sentinel[] = {'s', 0};

// Where the copy goes: no target pointer at all, or a target holding null,
// a sentinel text or the string's own system string.
enum class Target { None, Null, Sentinel, Own };
// What the target holds afterwards.
enum class Outcome { Untouched, BecameNull, Copied };

struct PointerCopyCase {
    const char* name;
    Value text;
    Target target;
    Outcome outcome;
    // The expected result code; rows that leave it out expect success.
    long rc = 0;
};

// For a null string the call succeeds without touching the target, so a caller must set the
// pointer beforehand. An empty text still gives a newly allocated copy. A target that already
// holds the string's own buffer is refused.
const PointerCopyCase kCopyToSystemString[] = {
    {"null target", u"abc", Target::None, Outcome::Untouched, win::E_INVALIDARG},
    {"null string", kNull, Target::Sentinel, Outcome::Untouched},
    {"own system string", u"abc", Target::Own, Outcome::Untouched, win::E_INVALIDARG},
    {"text", u"a\0b"s, Target::Sentinel, Outcome::Copied},
    {"empty", u"", Target::Null, Outcome::Copied},
};

// Here null and empty strings set the target to null and succeed. The exception is a null string
// with a target that is null already: target and own pointer are then equal, as in the row with
// the own system string, and the call is refused in the same way.
const PointerCopyCase kCopyToHeap[] = {
    {"null target", u"abc", Target::None, Outcome::Untouched, win::E_INVALIDARG},
    {"null string, null target", kNull, Target::Null, Outcome::Untouched, win::E_INVALIDARG},
    {"null string", kNull, Target::Sentinel, Outcome::BecameNull},
    {"empty", u"", Target::Sentinel, Outcome::BecameNull},
    {"own system string", u"abc", Target::Own, Outcome::Untouched, win::E_INVALIDARG},
    {"text", u"a\0b"s, Target::Sentinel, Outcome::Copied},
};

template <std::size_t N>
void RunPointerCopies(const PointerCopyCase (&cases)[N], bool toSystemString) {
    for (const PointerCopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        CQelString s;
        Assign(s, c.text);
        // The starting value is kept apart from the target, so that an untouched target can be
        // recognised whichever of the values it began with.
        unsigned short* initial = c.target == Target::Own        ? s.GetBSTR()
                                  : c.target == Target::Sentinel ? g_sentinel
                                                                 : nullptr;
        unsigned short* target = initial;
        // Without a target the call gets a null address. The local variable then keeps its null
        // starting value, and the check for an untouched target still works.
        unsigned short** where = c.target == Target::None ? nullptr : &target;
        EXPECT_EQ(toSystemString ? s.CopyTo(where) : s.CopyToWSTR(where), c.rc);
        switch (c.outcome) {
            case Outcome::Untouched:
                EXPECT_EQ(target, initial);
                break;
            case Outcome::BecameNull:
                EXPECT_EQ(target, nullptr);
                break;
            case Outcome::Copied:
                ASSERT_NE(target, nullptr);
                EXPECT_NE(target, s.GetBSTR());
                // Compares the length plus one, times two bytes: for "a\0b" that is (3 + 1) * 2 =
                // 8. A comparison up to the first zero would miss the last character.
                EXPECT_EQ(std::memcmp(target, s.GetBSTR(), (s.GetLength() + 1) * 2), 0);
                // The two calls allocate differently, so each copy has to go back to the allocator
                // it came from.
                if (toSystemString)
                    win::SysFreeString(target);
                else
                    std::free(target);
                break;
        }
    }
}

TEST_F(StringTest, CopyToSystemStringFollowsItsTable) { RunPointerCopies(kCopyToSystemString, true); }

TEST_F(StringTest, CopyToHeapFollowsItsTable) { RunPointerCopies(kCopyToHeap, false); }

// Serves the wide and the 8-bit buffers alike. The expected units are written as bytes in both
// cases, and the code page matters only to the 8-bit test.
struct BufferCase {
    const char* name;
    Value text;
    // The capacity told to the call, in units of the buffer and with the terminator counted. The
    // real buffers are larger, so writing past this size can be seen.
    unsigned int size;
    std::string expected; // bytes written, terminator included
    long rc = 0;
    unsigned int codePage = win::CP_UTF8;
};

constexpr unsigned int kUtf8 = win::CP_UTF8;
constexpr unsigned int k1252 = win::CP_1252;

// One unit is reserved for the terminator: size 3 leaves room for "ab", size 1 for the terminator
// alone. Size 0 cannot hold even that and is refused. A cut text still counts as success, and
// counted zeros are copied through.
const BufferCase kWideBuffers[] = {
    {"fits", u"abc", 10, "abc\0"s},
    {"exactly", u"abc", 4, "abc\0"s},
    {"truncated", u"abcdef", 3, "ab\0"s},
    {"one character", u"abc", 1, "\0"s},
    {"counted zeros", u"a\0b"s, 5, "a\0b\0"s},
    {"null string", kNull, 4, "\0"s},
    {"empty", u"", 4, "\0"s},
    {"size 0", u"abc", 0, "", win::E_INVALIDARG},
};

TEST_F(StringTest, CopyToWideBufferTruncatesAndTerminates) {
    for (const BufferCase& c : kWideBuffers) {
        SCOPED_TRACE(c.name);
        CQelString s;
        Assign(s, c.text);
        unsigned short buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), 'X');
        EXPECT_EQ(s.CopyToWSTR(buffer, c.size), c.rc);
        // Compares unit by unit, since one side is 16 bits wide and the other 8. The cast to
        // unsigned keeps a byte above 0x7F from turning negative.
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(buffer[i], static_cast<unsigned char>(c.expected[i])) << "at " << i;
        // Starts at the stated size and not at the end of the text. For "abc" in 10 units, units 4
        // to 9 are left unchecked and 10 to 15 must still hold the filler. With size 0 the whole
        // buffer must be untouched.
        for (std::size_t i = c.size; i < std::size(buffer); ++i) EXPECT_EQ(buffer[i], 'X') << "written at " << i;
    }
    EXPECT_EQ(CQelString(W(u"a")).CopyToWSTR(nullptr, 4), win::E_INVALIDARG);
}

const BufferCase kAnsiBuffers[] = {
    {"fits", u"abc", 10, "abc\0"s},
    {"truncated", u"abcdef", 3, "ab\0"s},
    {"up to the first zero", u"ab\0c"s, 10, "ab\0"s},
    {"multi-byte fits", u"a\u00E9", 4, "a\xC3\xA9\0"s},
    {"multi-byte needs more than a byte a character", u"\u00E9", 100, "\xC3\xA9\0"s},
    {"multi-byte does not fit", u"a\u00E9", 3, "a\0"s},
    {"three bytes do not fit", u"\u20AC", 3, "\0"s},
    {"surrogate pair does not fit", u"\U0001F600", 4, "\0"s},
    {"surrogate pair fits", u"\U0001F600", 5, "\xF0\x9F\x98\x80\0"s},
    {"single-byte", u"\u00E9t\u00E9", 4, "\xE9t\xE9\0"s, 0, k1252},
    {"single-byte truncated", u"abcdef", 3, "ab\0"s, 0, k1252},
    {"null string", kNull, 4, "\0"s},
    {"empty", u"", 4, "\0"s},
    {"size 0", u"abc", 0, "", win::E_INVALIDARG},
};

TEST_F(StringTest, CopyToAnsiBufferAlwaysTerminates) {
    for (const BufferCase& c : kAnsiBuffers) {
        SCOPED_TRACE(c.name);
        // Set for each row before the conversion, because the table goes back from 1252 to UTF-8
        // between rows.
        ASSERT_TRUE(win::SetActiveCodePage(c.codePage));
        CQelString s;
        Assign(s, c.text);
        char buffer[128];
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(s.CopyToTSTR(buffer, c.size), c.rc);
        // The length is passed explicitly so that the terminator is part of the comparison.
        EXPECT_EQ(std::string(buffer, c.expected.size()), c.expected);
        for (std::size_t i = c.size; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'X') << "written at " << i;
    }
    EXPECT_EQ(CQelString(W(u"a")).CopyToTSTR(nullptr, 4), win::E_INVALIDARG);
}

TEST_F(StringTest, CopyToNewAnsiTextHoldsTheWholeText) {
    const struct {
        std::u16string text;
        std::string expected;
    } cases[] = {{u"abc", "abc"}, {u"\u20AC\u20AC", "\xE2\x82\xAC\xE2\x82\xAC"}, {u"", ""}};
    for (const auto& c : cases) {
        // The call allocates the text, and the matching release is ::operator delete. Two
        // characters of three bytes each need 6 bytes plus the terminator, so the size has to come
        // from the converted text and not from the character count. An empty text still gives an
        // allocated one.
        char* text = nullptr;
        EXPECT_EQ(CQelString(W(c.text.c_str())).CopyTo(&text), 0);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.expected);
        ::operator delete(text);
    }
    // A null target counts as success here, while the overloads for wide pointers return
    // E_INVALIDARG. The cast selects the char overload, as a bare nullptr would fit several.
    EXPECT_EQ(CQelString(W(u"abc")).CopyTo(static_cast<char**>(nullptr)), 0);
}

TEST_F(StringTest, CStringConversions) {
    CString target("old");
    // The returned count is in wide characters, not bytes: three characters are reported although
    // the target receives 1 + 1 + 2 = 4 bytes. The embedded zero is carried over.
    EXPECT_EQ(CQelString(W(u"a\0\u00E9"), 3u).CopyTo(target), 3u);
    EXPECT_EQ(target.str(), "a\0\xC3\xA9"s);
    // A null source clears the old contents of the target instead of leaving them.
    EXPECT_EQ(CQelString().CopyTo(target), 0u);
    EXPECT_EQ(target.str(), "");

    EXPECT_EQ(CQelString(W(u"\u00E9t\u00E9")).AsCString().str(), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(CQelString().AsCString().str(), "");
    unsigned short text[] = {'m', 0};
    EXPECT_EQ(CQelString::MakeString(text).str(), "m");
    EXPECT_EQ(CQelString::MakeString(nullptr).str(), "");
}

// ---------------------------------------------------------------------------
// 8-bit views from the ring

TEST_F(StringTest, EightBitViewsOfNullAreEmpty) {
    CQelString null;
    const char* view = null;
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view, "");
    // Binding to a const CString reference gives the ring slot itself, not a copy, which is what
    // the next tests use to compare slots by address.
    const CString& slot = null;
    EXPECT_TRUE(slot.IsEmpty());
    EXPECT_STREQ(static_cast<const char*>(CQelString(W(u"\u00E9"))), "\xC3\xA9");
}

TEST_F(StringTest, RingHands256SlotsAndThe257thReusesTheFirst) {
    CQelString first(W(u"first"));
    const CString& firstSlot = first;
    std::set<const CString*> slots{&firstSlot};
    // With the first view taken above, 255 more make 256. The strings themselves are gone after
    // each pass; the slots stay. Only addresses relative to the first view matter, so the test
    // works from whichever position the ring has reached.
    for (int i = 1; i < 256; ++i) {
        CQelString s;
        const CString& slot = s.FromInt(i);
        EXPECT_EQ(slot.str(), std::to_string(i));
        slots.insert(&slot);
    }
    EXPECT_EQ(slots.size(), 256u);
    EXPECT_EQ(firstSlot.str(), "first") << "a view is valid for 255 further views";

    CQelString last(W(u"the 257th"));
    // One view more comes round to the first address and overwrites its text. A reference held
    // that long silently shows another string's text, so anything kept longer has to be copied.
    const CString& lastSlot = last;
    EXPECT_EQ(&lastSlot, &firstSlot);
    EXPECT_EQ(firstSlot.str(), "the 257th");
}

TEST_F(StringTest, CharacterViewsStayValidFor255FurtherViews) {
    std::vector<const char*> views;
    for (int i = 0; i < 256; ++i) {
        CQelString s;
        // The pointer is used after its string has been destroyed, so it must point into the ring.
        // All 256 are collected before the first is read, which leaves the oldest with 255 later
        // views behind it.
        views.push_back(static_cast<const char*>(s.FromInt(i * 7)));
    }
    for (int i = 0; i < 256; ++i) EXPECT_STREQ(views[static_cast<std::size_t>(i)], std::to_string(i * 7).c_str());
}

// ---------------------------------------------------------------------------
// Characters

TEST_F(StringTest, CharactersInsideAndOutside) {
    CQelString s(W(u"abc")), null;
    EXPECT_EQ(s.GetAt(0), 'a');
    // Index 3 is the terminator position, and reading there gives 0, as does reading from a null
    // string.
    EXPECT_EQ(s.GetAt(3), 0);
    EXPECT_EQ(null.GetAt(0), 0);
    // A const reference selects the const index operator, which has to answer a negative index and
    // an index at the end with 0.
    const CQelString& cs = s;
    EXPECT_EQ(cs[2], 'c');
    EXPECT_EQ(cs[-1], 0);
    EXPECT_EQ(cs[3u], 0);

    EXPECT_EQ(s.SetAt(1, 'X'), 0);
    // SetAt refuses every position from the length on, so the terminator cannot be overwritten
    // through it. A null string has no valid position at all.
    EXPECT_EQ(s.SetAt(3, 'Y'), win::E_INVALIDARG);
    EXPECT_EQ(null.SetAt(0, 'Y'), win::E_INVALIDARG);
    s[2] = 'Z';
    EXPECT_TRUE(HoldsText(s, u"aXZ"));

    // Outside the string: a scratch cell, never part of a string.
    s[3] = 'Q';
    s[-1] = 'Q';
    null[0u] = 'Q';
    EXPECT_TRUE(HoldsText(s, u"aXZ"));
    EXPECT_TRUE(null.IsNull());
    // The lines above stored 'Q' outside the string, so zero here means that the cell is cleared
    // again before it is handed out.
    EXPECT_EQ(s[7], 0) << "the scratch cell reads as zero";
}

// ---------------------------------------------------------------------------
// Comparison

using CompareFn = int (CQelString::*)(const unsigned short*, int) const;

// The comparison methods share one signature, so a member pointer lets a single table cover those
// with and without case and collation.
struct CompareCase {
    const char* name;
    CompareFn fn;
    Value own;
    const char16_t* text;
    int sign;
    int count = -1; // characters compared; -1: all
};

// Null and empty are equal and come before any other text. A comparison ends at the first zero, so
// "ab\0c" equals "ab", or after the given count: "abc" and "abd" agree over 2 characters. A count
// of 0 makes any two texts equal.
const CompareCase kComparisons[] = {
    {"null with null", &CQelString::Compare, kNull, nullptr, 0},
    {"text with null", &CQelString::Compare, u"x", nullptr, 1},
    {"empty with null", &CQelString::Compare, u"", nullptr, 0},
    {"null with empty", &CQelString::Compare, kNull, u"", 0},
    {"null with text", &CQelString::Compare, kNull, u"a", -1},
    {"equal", &CQelString::Compare, u"abc", u"abc", 0},
    {"less", &CQelString::Compare, u"abc", u"abd", -1},
    {"greater", &CQelString::Compare, u"abd", u"abc", 1},
    {"prefix is less", &CQelString::Compare, u"ab", u"abc", -1},
    {"first characters", &CQelString::Compare, u"abc", u"abd", 0, 2},
    {"count 0", &CQelString::Compare, u"abc", u"xyz", 0, 0},
    {"up to the zero", &CQelString::Compare, u"ab\0c"s, u"ab", 0},
    {"case counts", &CQelString::Compare, u"abc", u"ABC", 1},
    {"no case", &CQelString::CompareNoCase, u"abc", u"ABC", 0},
    {"no case Latin-1", &CQelString::CompareNoCase, u"\u00E9", u"\u00C9", 0},
    {"no case first characters", &CQelString::CompareNoCase, u"abc", u"ABD", 0, 2},
    {"no case null", &CQelString::CompareNoCase, kNull, u"a", -1},
    {"collate", &CQelString::Collate, u"abc", u"abd", -1},
    {"collate first characters", &CQelString::Collate, u"abc", u"abd", 0, 2},
    {"collate text with null", &CQelString::Collate, u"a", nullptr, 1},
    {"collate no case", &CQelString::CollateNoCase, u"ABC", u"abc", 0},
    {"collate no case first characters", &CQelString::CollateNoCase, u"ABC", u"abd", 0, 2},
};

TEST_F(StringTest, ComparisonsFollowTheSharedRules) {
    for (const CompareCase& c : kComparisons) {
        SCOPED_TRACE(c.name);
        CQelString s;
        Assign(s, c.own);
        EXPECT_EQ(Sign((s.*c.fn)(W(c.text), c.count)), c.sign);
    }
    CQelString s(W(u"abc"));
    EXPECT_EQ(s.Compare(s.GetBSTR()), 0);
}

using AffixFn = bool (CQelString::*)(const unsigned short*) const;

struct AffixCase {
    const char* name;
    AffixFn fn;
    Value own;
    const char16_t* text;
    bool expected;
};

// The end of a text is its first zero, not its counted length: "ab\0c" ends with "b" and not with
// "c". A suffix longer than the text must be turned down before its start is computed, since 2 - 3
// would lie in front of the buffer. A null suffix counts as empty, which every text ends with.
const AffixCase kAffixes[] = {
    {"begins", &CQelString::BeginsWith, u"abc", u"ab", true},
    {"longer prefix", &CQelString::BeginsWith, u"abc", u"abcd", false},
    {"empty prefix", &CQelString::BeginsWith, u"abc", u"", true},
    {"null begins with empty", &CQelString::BeginsWith, kNull, u"", true},
    {"null begins with text", &CQelString::BeginsWith, kNull, u"a", false},
    {"case counts at the start", &CQelString::BeginsWith, u"ABC", u"ab", false},
    {"begins no case", &CQelString::BeginsWithNoCase, u"ABC", u"ab", true},
    {"ends", &CQelString::EndsWith, u"abc", u"bc", true},
    {"longer suffix", &CQelString::EndsWith, u"bc", u"abc", false},
    {"empty suffix", &CQelString::EndsWith, u"abc", u"", true},
    {"null suffix", &CQelString::EndsWith, u"abc", nullptr, true},
    {"null ends with empty", &CQelString::EndsWith, kNull, u"", true},
    {"null ends with text", &CQelString::EndsWith, kNull, u"a", false},
    {"ends before the zero", &CQelString::EndsWith, u"ab\0c"s, u"b", true},
    {"not after the zero", &CQelString::EndsWith, u"ab\0c"s, u"c", false},
    {"case counts at the end", &CQelString::EndsWith, u"ABC", u"bc", false},
    {"ends no case", &CQelString::EndsWithNoCase, u"ABC", u"bc", true},
    {"no case longer suffix", &CQelString::EndsWithNoCase, u"bc", u"ABC", false},
};

TEST_F(StringTest, BeginsAndEndsWith) {
    for (const AffixCase& c : kAffixes) {
        SCOPED_TRACE(c.name);
        CQelString s;
        Assign(s, c.own);
        EXPECT_EQ((s.*c.fn)(W(c.text)), c.expected);
    }
    for (State state : {State::Null, State::Empty, State::Text}) {
        CQelString s;
        Assign(s, state, u"xyz");
        EXPECT_TRUE(s.EndsWith(W(u""))) << StateName(state);
        // For the null state this passes a null pointer, so it also covers a null text with a null
        // suffix.
        EXPECT_TRUE(s.EndsWith(s.GetBSTR()));
    }
}

TEST_F(StringTest, StaticOrderOfTexts) {
    const struct {
        const char16_t* a;
        const char16_t* b;
        int order; // of a against b
    } cases[] = {
        {nullptr, nullptr, 0}, {nullptr, u"", 0}, {u"", nullptr, 0}, {nullptr, u"a", -1}, {u"a", nullptr, 1},
        {u"a", u"a", 0},       {u"a", u"b", -1},  {u"b", u"a", 1},   {u"a", u"ab", -1},
    };
    for (const auto& c : cases) {
        // A null pointer is replaced before the text is shown, because a standard string cannot be
        // built from one.
        SCOPED_TRACE(Show(c.a ? c.a : u"(null)") + " / " + Show(c.b ? c.b : u"(null)"));
        // The three predicates are checked against the one order, so in each row exactly one of
        // them must be true; null and empty count as equal.
        EXPECT_EQ(CQelString::IsEqual(W(c.a), W(c.b)), c.order == 0);
        EXPECT_EQ(CQelString::IsLess(W(c.a), W(c.b)), c.order < 0);
        EXPECT_EQ(CQelString::IsGreater(W(c.a), W(c.b)), c.order > 0);
    }
    EXPECT_TRUE(CQelString::IsEqual(CQelString(W(u"x")), CQelString(W(u"x"))));
    EXPECT_FALSE(CQelString::IsEqual(CQelString(W(u"x")), CQelString(W(u"y"))));
    EXPECT_TRUE(CQelString::IsEqual(CQelString(), CQelString(W(u""))));
}

TEST_F(StringTest, EqualToCStringAfterConversion) {
    const struct {
        const char* name;
        Value text;
        std::string bytes;
        bool equal;
        // Equality here depends on the active code page: the same accented letter matches C3 A9
        // under UTF-8 and E9 under 1252. Each row therefore sets its own.
        unsigned int codePage = kUtf8;
    } cases[] = {
        {"ascii", u"abc", "abc", true},
        {"differs", u"abc", "abd", false},
        {"shorter", u"ab", "abc", false},
        {"both empty", u"", "", true},
        {"null and empty", kNull, "", true},
        {"empty and text", u"", "a", false},
        {"non-ASCII in UTF-8", u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9", true},
        {"non-ASCII in UTF-8 differs", u"\u00E9", "\xC3\xA9x", false},
        {"counted zeros", u"a\0b"s, "a\0b"s, true},
        {"single-byte", u"\u00E9", "\xE9", true, k1252},
        {"single-byte lengths differ", u"\u00E9", "\xE9\xE9", false, k1252},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(win::SetActiveCodePage(c.codePage));
        CQelString s;
        Assign(s, c.text);
        // The byte count is passed along so that "a\0b" is compared with all three bytes and not
        // cut at its zero.
        EXPECT_EQ(CQelString::IsEqual(s, CString(c.bytes.data(), static_cast<int>(c.bytes.size()))), c.equal);
    }
}

// ---------------------------------------------------------------------------
// Searching and substrings

struct SearchCase {
    const char* name;
    Value text;
    // A function for each row, since the searches differ in name and in the kind of argument they
    // take.
    int (*search)(const CQelString& s);
    int expected;
};

// Results are counted from the start of the string even when the search begins later: 'b' in
// "abcb" from index 2 gives 3. A negative start counts as 0. Searching for the zero character
// finds the end. An empty or null search text is not found, and nothing behind the first zero is
// seen when the search starts in front of it.
const SearchCase kSearches[] = {
    {"char from negative start", u"abc", [](const CQelString& s) { return s.Find('c', -5); }, 2},
    {"char before start", u"abc", [](const CQelString& s) { return s.Find('a', 3); }, -1},
    {"char", u"abcb", [](const CQelString& s) { return s.Find('b'); }, 1},
    {"char from start", u"abcb", [](const CQelString& s) { return s.Find('b', 2); }, 3},
    {"zero character finds the end", u"abc", [](const CQelString& s) { return s.Find(static_cast<unsigned short>(0)); },
     3},
    {"char after the zero", u"ab\0cd"s, [](const CQelString& s) { return s.Find('d'); }, -1},
    {"char in null", kNull, [](const CQelString& s) { return s.Find('a'); }, -1},
    {"text", u"abcabc", [](const CQelString& s) { return s.Find(W(u"bc")); }, 1},
    {"text from start", u"abcabc", [](const CQelString& s) { return s.Find(W(u"bc"), 2); }, 4},
    {"text from negative start", u"abc", [](const CQelString& s) { return s.Find(W(u"bc"), -2); }, 1},
    {"text at the end", u"abc", [](const CQelString& s) { return s.Find(W(u"bc"), 3); }, -1},
    {"text past the end", u"abc", [](const CQelString& s) { return s.Find(W(u"c"), 4); }, -1},
    {"empty text", u"abc", [](const CQelString& s) { return s.Find(W(u"")); }, -1},
    {"null text", u"abc", [](const CQelString& s) { return s.Find(kNoText); }, -1},
    {"text in null", kNull, [](const CQelString& s) { return s.Find(W(u"a")); }, -1},
    {"text after the zero", u"ab\0cd"s, [](const CQelString& s) { return s.Find(W(u"cd")); }, -1},
    {"one of", u"abc", [](const CQelString& s) { return s.FindOneOf(W(u"xcb")); }, 1},
    {"one of none", u"abc", [](const CQelString& s) { return s.FindOneOf(W(u"xyz")); }, -1},
    {"one of empty set", u"abc", [](const CQelString& s) { return s.FindOneOf(W(u"")); }, -1},
    {"one of null set", u"abc", [](const CQelString& s) { return s.FindOneOf(kNoText); }, -1},
    {"one of in empty", u"", [](const CQelString& s) { return s.FindOneOf(W(u"a")); }, -1},
    {"last", u"abcb", [](const CQelString& s) { return s.ReverseFind('b'); }, 3},
    {"last absent", u"abcb", [](const CQelString& s) { return s.ReverseFind('z'); }, -1},
    {"last in null", kNull, [](const CQelString& s) { return s.ReverseFind('a'); }, -1},
};

TEST_F(StringTest, SearchesFollowTheirTable) {
    for (const SearchCase& c : kSearches) {
        SCOPED_TRACE(c.name);
        CQelString s;
        Assign(s, c.text);
        EXPECT_EQ(c.search(s), c.expected);
    }
}

struct SubstringCase {
    const char* name;
    Value text;
    CQelString (*extract)(const CQelString& s);
    std::u16string expected;
};

// The start is measured against the counted length, but the copy then ends at the next zero. For
// "ab\0cd", Mid(1) gives "b" and Mid(3) gives "cd"; Right(2) starts at 5 - 2 = 3 and gives "cd"
// too. Counts beyond the end are cut to what is there.
const SubstringCase kSubstrings[] = {
    {"mid with long count", u"abcdef", [](const CQelString& s) { return s.Mid(2, 100); }, u"cdef"},
    {"mid inside", u"abcdef", [](const CQelString& s) { return s.Mid(1, 2); }, u"bc"},
    {"mid past the end", u"abcdef", [](const CQelString& s) { return s.Mid(7); }, u""},
    {"mid at the end", u"abcdef", [](const CQelString& s) { return s.Mid(6); }, u""},
    {"mid of the rest", u"abcdef", [](const CQelString& s) { return s.Mid(4); }, u"ef"},
    {"mid count 0", u"abcdef", [](const CQelString& s) { return s.Mid(1, 0); }, u""},
    {"mid of null", kNull, [](const CQelString& s) { return s.Mid(0); }, u""},
    {"mid across the zero", u"ab\0cd"s, [](const CQelString& s) { return s.Mid(1); }, u"b"},
    {"mid after the zero", u"ab\0cd"s, [](const CQelString& s) { return s.Mid(3); }, u"cd"},
    {"left longer", u"abc", [](const CQelString& s) { return s.Left(10); }, u"abc"},
    {"left", u"abc", [](const CQelString& s) { return s.Left(2); }, u"ab"},
    {"left 0", u"abc", [](const CQelString& s) { return s.Left(0); }, u""},
    {"left across the zero", u"ab\0cd"s, [](const CQelString& s) { return s.Left(5); }, u"ab"},
    {"right 0", u"abc", [](const CQelString& s) { return s.Right(0); }, u""},
    {"right", u"abc", [](const CQelString& s) { return s.Right(2); }, u"bc"},
    {"right longer", u"abc", [](const CQelString& s) { return s.Right(5); }, u"abc"},
    {"right after the zero", u"ab\0cd"s, [](const CQelString& s) { return s.Right(2); }, u"cd"},
    {"right of null", kNull, [](const CQelString& s) { return s.Right(3); }, u""},
};

TEST_F(StringTest, SubstringsAreNeverNull) {
    for (const SubstringCase& c : kSubstrings) {
        SCOPED_TRACE(c.name);
        CQelString s;
        Assign(s, c.text);
        // Extracting from a null string, or from past the end, has to give empty text, so callers
        // can use the result without testing for null.
        EXPECT_TRUE(HoldsText(c.extract(s), c.expected));
    }
}

// ---------------------------------------------------------------------------
// Numbers

struct FromCase {
    const char* name;
    void (*from)(CQelString& s);
    std::u16string expected;
};

// In radix 16 a negative number prints as its two's complement, so -10 gives fffffff6, eight
// digits for int and long and sixteen for the 64-bit form. In radix 10 it prints with a sign.
// Doubles have six decimals. Radix 1 is invalid and leaves the string unchanged.
const FromCase kFromNumbers[] = {
    {"bool true", [](CQelString& s) { s.FromBool(true); }, u"1"},
    {"bool false", [](CQelString& s) { s.FromBool(false); }, u"0"},
    {"double", [](CQelString& s) { s.FromDouble(1.5); }, u"1.500000"},
    {"negative double", [](CQelString& s) { s.FromDouble(-0.25); }, u"-0.250000"},
    {"int hex two's complement", [](CQelString& s) { s.FromInt(-10, 16); }, u"fffffff6"},
    {"int decimal", [](CQelString& s) { s.FromInt(-10, 10); }, u"-10"},
    {"int default radix", [](CQelString& s) { s.FromInt(42); }, u"42"},
    {"int binary", [](CQelString& s) { s.FromInt(255, 2); }, u"11111111"},
    {"int radix 36", [](CQelString& s) { s.FromInt(35, 36); }, u"z"},
    {"long", [](CQelString& s) { s.FromLong(-10, 16); }, u"fffffff6"},
    {"uint", [](CQelString& s) { s.FromUInt(4294967295u, 10); }, u"4294967295"},
    {"ulong", [](CQelString& s) { s.FromULong(255, 16); }, u"ff"},
    {"int64 hex", [](CQelString& s) { s.FromInt64(-1, 16); }, u"ffffffffffffffff"},
    {"int64 decimal", [](CQelString& s) { s.FromInt64(-9000000000LL, 10); }, u"-9000000000"},
    {"uint64", [](CQelString& s) { s.FromUInt64(18446744073709551615ULL, 10); }, u"18446744073709551615"},
    {"char", [](CQelString& s) { s.FromChar(0x263A); }, u"\u263A"},
    {"invalid radix keeps the text", [](CQelString& s) { s.FromInt(5, 1); }, u"keep"},
};

TEST_F(StringTest, NumbersToText) {
    for (const FromCase& c : kFromNumbers) {
        SCOPED_TRACE(c.name);
        // Starting from a known text shows both that a valid conversion replaces it and that an
        // invalid radix leaves it alone.
        CQelString s(W(u"keep"));
        c.from(s);
        EXPECT_TRUE(HoldsText(s, c.expected));
    }
    CQelString s;
    // The conversions return the string they were called on, so calls can be chained and no
    // temporary is made.
    EXPECT_EQ(s.FromInt(7).GetAddr(), std::addressof(s));
}

TEST_F(StringTest, TextToNumbers) {
    auto parse = [](const char16_t* text) { return CQelString(W(text)); };
    EXPECT_EQ(parse(u"ff").AsInt(16), 255);
    // Leading blanks are skipped and reading stops at the first character that is no digit.
    EXPECT_EQ(parse(u" 42x").AsInt(10), 42);
    // Radix 0 takes the base from the prefix: 0x1A is 1 * 16 + 10 = 26.
    EXPECT_EQ(parse(u"0x1A").AsInt(0), 26);
    // A text without digits gives 0, just as an empty or null string does, so the result alone
    // cannot tell a failure from a real zero.
    EXPECT_EQ(parse(u"abc").AsInt(), 0);
    EXPECT_EQ(parse(u"").AsInt(), 0);
    EXPECT_EQ(CQelString().AsInt(), 0);
    EXPECT_EQ(parse(u"-7").AsLong(10), -7);
    EXPECT_EQ(parse(u"4294967295").AsUInt(10), 4294967295u);
    EXPECT_EQ(parse(u"FF").AsULong(16), 255u);
    EXPECT_EQ(parse(u"-9000000000").AsInt64(), -9000000000LL);
    EXPECT_EQ(parse(u"-1").AsUInt64(), std::numeric_limits<unsigned long long>::max());
    // A negative text wraps round modulo 2 to the power 64 when read as unsigned, as the cast on
    // the right does; -1 thus gives the largest value.
    EXPECT_EQ(parse(u"-9000000000").AsUInt64(), static_cast<unsigned long long>(-9000000000LL));
    EXPECT_EQ(parse(u"18446744073709551615").AsUInt64(), std::numeric_limits<unsigned long long>::max())
        << "the text FromUInt64 gives reads back";
    // One more than the largest signed 64-bit number. Reading it through a signed type would not
    // give this value.
    EXPECT_EQ(parse(u"9223372036854775808").AsUInt64(), 9223372036854775808ULL);
    EXPECT_EQ(CQelString().AsUInt64(), 0u);
    EXPECT_DOUBLE_EQ(parse(u" 2.5e3").AsDouble(), 2500.0);
    EXPECT_FLOAT_EQ(parse(u"0.5").AsFloat(), 0.5f);
    EXPECT_DOUBLE_EQ(CQelString().AsDouble(), 0.0);
}

// The default counts only for a null or empty string. Any other text that is not "1" or "true" in
// some case gives false, and "true " with its trailing blank is such a text. Those rows pass the
// opposite of the expected value as the default, so a default used by mistake would show.
TEST_F(StringTest, TextToBool) {
    const struct {
        Value text;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {u"1", false, true}, {u"true", false, true}, {u"TRUE", false, true}, {u"True", false, true},
        {u"0", true, false}, {u"yes", true, false},  {u"2", true, false},    {u"true ", true, false},
        {u"", true, true},   {u"", false, false},    {kNull, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? Show(*c.text) : "null");
        CQelString s;
        Assign(s, c.text);
        EXPECT_EQ(s.AsBool(c.defaultValue), c.expected);
    }
}

} // namespace
