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

const unsigned short* const kNoText = nullptr;
const char* const kNoBytes = nullptr;

int Sign(int value) { return (value > 0) - (value < 0); }

// ---------------------------------------------------------------------------
// Construction

struct MakeCase {
    const char* name;
    void (*make)(std::optional<CQelString>& s);
    State state;
    std::u16string text;
};

const MakeCase kConstruction[] = {
    {"default", [](auto& s) { s.emplace(); }, State::Null, u""},
    {"length 0", [](auto& s) { s.emplace(0u); }, State::Empty, u""},
    {"wide null", [](auto& s) { s.emplace(kNoText); }, State::Null, u""},
    {"wide empty", [](auto& s) { s.emplace(W(u"")); }, State::Empty, u""},
    {"wide text", [](auto& s) { s.emplace(W(u"abc")); }, State::Text, u"abc"},
    {"wide text ends at zero", [](auto& s) { s.emplace(W(u"ab\0cd")); }, State::Text, u"ab"},
    {"counted keeps zeros", [](auto& s) { s.emplace(W(u"ab\0cd"), 5u); }, State::Text, u"ab\0cd"s},
    {"counted 0xFFFFFFFF", [](auto& s) { s.emplace(W(u"ab\0cd"), 0xFFFFFFFFu); }, State::Text, u"ab"},
    {"counted null", [](auto& s) { s.emplace(kNoText, 3u); }, State::Null, u""},
    {"counted 0", [](auto& s) { s.emplace(W(u"abc"), 0u); }, State::Empty, u""},
    {"system string by prefix",
     [](auto& s) {
         win::BSTR b = MakeBstr(u"ab\0cd"s);
         s.emplace(b, true);
         win::SysFreeString(b);
     },
     State::Text, u"ab\0cd"s},
    {"system string up to zero",
     [](auto& s) {
         win::BSTR b = MakeBstr(u"ab\0cd"s);
         s.emplace(b, false);
         win::SysFreeString(b);
     },
     State::Text, u"ab"},
    {"system string null", [](auto& s) { s.emplace(kNoText, true); }, State::Null, u""},
    {"8-bit null", [](auto& s) { s.emplace(kNoBytes); }, State::Null, u""},
    {"8-bit empty", [](auto& s) { s.emplace(""); }, State::Empty, u""},
    {"8-bit text", [](auto& s) { s.emplace("abc"); }, State::Text, u"abc"},
    {"8-bit multi-byte", [](auto& s) { s.emplace("\xC3\xA9t\xC3\xA9"); }, State::Text, u"\u00E9t\u00E9"},
    {"8-bit length 0", [](auto& s) { s.emplace("abc", 0u); }, State::Null, u""},
    {"8-bit null with length", [](auto& s) { s.emplace(kNoBytes, 3u); }, State::Null, u""},
    {"8-bit empty to zero", [](auto& s) { s.emplace("", 0xFFFFFFFFu); }, State::Empty, u""},
    {"8-bit first bytes", [](auto& s) { s.emplace("abcdef", 3u); }, State::Text, u"abc"},
    {"8-bit counted keeps zeros", [](auto& s) { s.emplace("a\0b", 3u); }, State::Text, u"a\0b"s},
    {"copy of null", [](auto& s) { s.emplace(CQelString()); }, State::Empty, u""},
    {"copy of text", [](auto& s) { s.emplace(CQelString(W(u"xyz"))); }, State::Text, u"xyz"},
    {"guid",
     [](auto& s) {
         const _GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
         s.emplace(guid);
     },
     State::Text, u"{12345678-9ABC-DEF0-0123-456789ABCDEF}"},
    {"8-bit char", [](auto& s) { s.emplace('x'); }, State::Text, u"x"},
    {"zero character", [](auto& s) { s.emplace(static_cast<unsigned short>(0)); }, State::Text, u"\0"s},
    {"wide character", [](auto& s) { s.emplace(static_cast<unsigned short>(0x263A)); }, State::Text, u"\u263A"},
    {"empty CString", [](auto& s) { s.emplace(CString()); }, State::Empty, u""},
    {"CString", [](auto& s) { s.emplace(CString("abc")); }, State::Text, u"abc"},
    {"CString with zero", [](auto& s) { s.emplace(CString("a\0b", 3)); }, State::Text, u"a\0b"s},
};

TEST_F(StringTest, ConstructorsGiveTheirStates) {
    for (const MakeCase& c : kConstruction) {
        SCOPED_TRACE(c.name);
        std::optional<CQelString> s;
        c.make(s);
        EXPECT_TRUE(Holds(*s, c.state, c.text));
    }
}

TEST_F(StringTest, BufferConstructorIsWrittenThroughIndexing) {
    CQelString s(3u);
    ASSERT_EQ(s.GetLength(), 3u);
    s[0] = 'x';
    s[1u] = 'y';
    EXPECT_EQ(s.SetAt(2, 'z'), 0);
    EXPECT_TRUE(HoldsText(s, u"xyz"));
}

TEST_F(StringTest, SingleByteCodePageConvertsEachByte) {
    ASSERT_TRUE(win::SetActiveCodePage(win::CP_1252));
    EXPECT_TRUE(HoldsText(CQelString('\xE9'), u"\u00E9"));
    EXPECT_TRUE(HoldsText(CQelString("caf\xE9"), u"caf\u00E9"));
}

TEST_F(StringTest, CopiesAreDeep) {
    CQelString original(W(u"abc"));
    CQelString copy(original);
    EXPECT_NE(copy.GetBSTR(), original.GetBSTR());
    copy.SetAt(0, 'X');
    EXPECT_TRUE(HoldsText(original, u"abc"));

    Qel::CQelBSTR body(W(u"constant"));
    Qel::CQelBSTR bodyCopy(body);
    EXPECT_NE(bodyCopy.m_bstr, body.m_bstr);
    Qel::CQelBSTR assigned;
    assigned = body;
    EXPECT_TRUE(HoldsText(CQelString(static_cast<const unsigned short*>(assigned)), u"constant"));
    EXPECT_TRUE(HoldsText(CQelString(static_cast<const unsigned short*>(bodyCopy)), u"constant"));
}

TEST_F(StringTest, DestroyingKeepsTheLastError) {
    win::SetLastError(1234);
    { CQelString s(W(u"abc")); }
    { Qel::CQelBSTR body(W(u"abc")); }
    EXPECT_EQ(win::GetLastError(), 1234u);
}

// ---------------------------------------------------------------------------
// Copying and assignment

long CopyVariant(CQelString& s, VARIANT& v) {
    long rc = s.Copy(v);
    win::VariantClear(&v);
    return rc;
}

long CopyIntVariant(CQelString& s, win::VARTYPE type, win::LONG value) {
    VARIANT v;
    win::VariantInit(&v);
    v.vt = type;
    v.lVal = value;
    return CopyVariant(s, v);
}

long CopyBstrVariant(CQelString& s, win::BSTR text) {
    VARIANT v;
    win::VariantInit(&v);
    v.vt = win::VT_BSTR;
    v.bstrVal = text;
    return CopyVariant(s, v);
}

const OpCase kCopies[] = {
    {"wide null", State::Text, u"abc", [](CQelString& s) { return s.Copy(kNoText); }, 0, State::Null, u""},
    {"wide empty", State::Text, u"abc", [](CQelString& s) { return s.Copy(W(u"")); }, 0, State::Empty, u""},
    {"wide counted", State::Null, u"", [](CQelString& s) { return s.Copy(W(u"ab\0cd"), 5u); }, 0, State::Text,
     u"ab\0cd"s},
    {"wide to zero", State::Null, u"", [](CQelString& s) { return s.Copy(W(u"ab\0cd")); }, 0, State::Text, u"ab"},
    {"own system string", State::Text, u"abcdef", [](CQelString& s) { return s.Copy(s.GetBSTR(), 2u); }, 0,
     State::Text, u"abcdef"},
    {"inside own text", State::Text, u"abcdef", [](CQelString& s) { return s.Copy(s.GetBSTR() + 2); }, 0,
     State::Text, u"cdef"},
    {"inside own text counted", State::Text, u"abcdef", [](CQelString& s) { return s.Copy(s.GetBSTR() + 1, 3u); },
     0, State::Text, u"bcd"},
    {"system string by prefix", State::Null, u"",
     [](CQelString& s) {
         win::BSTR b = MakeBstr(u"a\0b"s);
         long rc = s.Copy(b, true);
         win::SysFreeString(b);
         return rc;
     },
     0, State::Text, u"a\0b"s},
    {"system string null", State::Text, u"abc", [](CQelString& s) { return s.Copy(kNoText, true); }, 0,
     State::Null, u""},
    {"null string", State::Text, u"abc", [](CQelString& s) { return s.Copy(CQelString()); }, 0, State::Empty, u""},
    {"string", State::Null, u"", [](CQelString& s) { return s.Copy(CQelString(W(u"xy"))); }, 0, State::Text,
     u"xy"},
    {"itself when null", State::Null, u"", [](CQelString& s) { return s.Copy(s); }, 0, State::Empty, u""},
    {"8-bit null", State::Text, u"abc", [](CQelString& s) { return s.Copy(kNoBytes); }, 0, State::Null, u""},
    {"8-bit empty", State::Text, u"abc", [](CQelString& s) { return s.Copy(""); }, 0, State::Empty, u""},
    {"8-bit multi-byte", State::Null, u"", [](CQelString& s) { return s.Copy("\xE2\x82\xAC"); }, 0, State::Text,
     u"\u20AC"},
    {"8-bit empty length 0", State::Null, u"", [](CQelString& s) { return s.Copy("", 0); }, 0, State::Empty, u""},
    {"8-bit length 0", State::Text, u"abc", [](CQelString& s) { return s.Copy("xyz", 0); }, 0, State::Empty, u""},
    {"8-bit first bytes", State::Null, u"", [](CQelString& s) { return s.Copy("abcdef", 3); }, 0, State::Text,
     u"abc"},
    {"8-bit to zero", State::Null, u"", [](CQelString& s) { return s.Copy("ab\0c", -1); }, 0, State::Text, u"ab"},
    {"8-bit null with length", State::Text, u"abc", [](CQelString& s) { return s.Copy(kNoBytes, 3); }, 0,
     State::Null, u""},
    {"8-bit negative length", State::Text, u"abc", [](CQelString& s) { return s.Copy("xyz", -2); },
     win::E_INVALIDARG, State::Text, u"abc"},
    {"CString", State::Null, u"", [](CQelString& s) { return s.Copy(CString("q\xC3\xA9")); }, 0, State::Text,
     u"q\u00E9"},
    {"empty CString", State::Text, u"abc", [](CQelString& s) { return s.Copy(CString()); }, 0, State::Empty, u""},
    {"variant number", State::Null, u"", [](CQelString& s) { return CopyIntVariant(s, win::VT_I4, 42); }, 0,
     State::Text, u"42"},
    {"variant bool", State::Null, u"",
     [](CQelString& s) { return CopyIntVariant(s, win::VT_BOOL, win::VARIANT_TRUE); }, 0, State::Text, u"-1"},
    {"variant text", State::Null, u"", [](CQelString& s) { return CopyBstrVariant(s, MakeBstr(u"hello")); }, 0,
     State::Text, u"hello"},
    {"variant text to zero", State::Null, u"", [](CQelString& s) { return CopyBstrVariant(s, MakeBstr(u"a\0b"s)); },
     0, State::Text, u"a"},
    {"variant null text", State::Text, u"abc", [](CQelString& s) { return CopyBstrVariant(s, nullptr); }, 0,
     State::Null, u""},
    {"variant without text form", State::Text, u"abc",
     [](CQelString& s) { return CopyIntVariant(s, win::VT_NULL, 0); }, win::DISP_E_TYPEMISMATCH, State::Text,
     u"abc"},
    {"alloc", State::Text, u"abc", [](CQelString& s) { return s.Alloc(0); }, 0, State::Empty, u""},
};

TEST_F(StringTest, CopyFollowsItsTable) { RunOps(kCopies); }

const OpCase kAssignments[] = {
    {"= null string", State::Text, u"abc",
     [](CQelString& s) -> long {
         s = CQelString();
         return 0;
     },
     0, State::Empty, u""},
    {"= string ref", State::Null, u"",
     [](CQelString& s) -> long {
         CQelString other(W(u"ref"));
         s = CQelStringRef(other);
         return 0;
     },
     0, State::Text, u"ref"},
    {"= ref to null", State::Text, u"abc",
     [](CQelString& s) -> long {
         CQelString other;
         s = CQelStringRef(other);
         return 0;
     },
     0, State::Empty, u""},
    {"= wide null", State::Text, u"abc",
     [](CQelString& s) -> long {
         s = kNoText;
         return 0;
     },
     0, State::Null, u""},
    {"= writable wide", State::Null, u"",
     [](CQelString& s) -> long {
         unsigned short text[] = {'w', 0};
         s = static_cast<unsigned short*>(text);
         return 0;
     },
     0, State::Text, u"w"},
    {"= 8-bit", State::Null, u"",
     [](CQelString& s) -> long {
         s = "abc";
         return 0;
     },
     0, State::Text, u"abc"},
    {"= writable 8-bit", State::Null, u"",
     [](CQelString& s) -> long {
         char text[] = "mn";
         s = static_cast<char*>(text);
         return 0;
     },
     0, State::Text, u"mn"},
    {"= CString", State::Null, u"",
     [](CQelString& s) -> long {
         s = CString("cs");
         return 0;
     },
     0, State::Text, u"cs"},
    {"= char", State::Null, u"",
     [](CQelString& s) -> long {
         s = 'z';
         return 0;
     },
     0, State::Text, u"z"},
    {"= wide char above 0xFF", State::Null, u"",
     [](CQelString& s) -> long {
         s = static_cast<unsigned short>(0x263A);
         return 0;
     },
     0, State::Text, u"\u263A"},
    {"free", State::Text, u"abc",
     [](CQelString& s) -> long {
         s.Free();
         return 0;
     },
     0, State::Null, u""},
};

TEST_F(StringTest, AssignmentCopies) { RunOps(kAssignments); }

TEST_F(StringTest, AllocGivesUnsetCharactersAndATerminator) {
    CQelString s(W(u"abc"));
    EXPECT_EQ(s.Alloc(5), 0);
    EXPECT_EQ(s.GetLength(), 5u);
    EXPECT_EQ(s.GetBSTR()[5], 0);
}

// ---------------------------------------------------------------------------
// Appending

const OpCase kAppends[] = {
    {"empty to null", State::Null, u"", [](CQelString& s) { return s.Append(W(u"")); }, 0, State::Empty, u""},
    {"empty to text", State::Text, u"abc", [](CQelString& s) { return s.Append(W(u"")); }, 0, State::Text, u"abc"},
    {"null text to null", State::Null, u"", [](CQelString& s) { return s.Append(kNoText); }, win::E_INVALIDARG,
     State::Null, u""},
    {"null text to text", State::Text, u"abc", [](CQelString& s) { return s.Append(kNoText, 2u); },
     win::E_INVALIDARG, State::Text, u"abc"},
    {"text to null", State::Null, u"", [](CQelString& s) { return s.Append(W(u"de")); }, 0, State::Text, u"de"},
    {"text to text", State::Text, u"abc", [](CQelString& s) { return s.Append(W(u"de")); }, 0, State::Text,
     u"abcde"},
    {"counted with zero", State::Text, u"abc", [](CQelString& s) { return s.Append(W(u"d\0e"), 3u); }, 0,
     State::Text, u"abcd\0e"s},
    {"length 0 to text", State::Text, u"abc", [](CQelString& s) { return s.Append(W(u"de"), 0u); }, 0,
     State::Text, u"abc"},
    {"length 0 to null", State::Null, u"", [](CQelString& s) { return s.Append(W(u"de"), 0u); }, 0, State::Empty,
     u""},
    {"system string by prefix", State::Text, u"abc",
     [](CQelString& s) {
         win::BSTR b = MakeBstr(u"d\0e"s);
         long rc = s.Append(b, true);
         win::SysFreeString(b);
         return rc;
     },
     0, State::Text, u"abcd\0e"s},
    {"system string to zero", State::Text, u"abc",
     [](CQelString& s) {
         win::BSTR b = MakeBstr(u"d\0e"s);
         long rc = s.Append(b, false);
         win::SysFreeString(b);
         return rc;
     },
     0, State::Text, u"abcd"},
    {"null system string", State::Text, u"abc", [](CQelString& s) { return s.Append(kNoText, true); },
     win::E_INVALIDARG, State::Text, u"abc"},
    {"itself", State::Text, u"abc", [](CQelString& s) { return s.Append(s); }, 0, State::Text, u"abcabc"},
    {"inside itself", State::Text, u"abc", [](CQelString& s) { return s.Append(s.GetBSTR() + 1); }, 0,
     State::Text, u"abcbc"},
    {"null string", State::Text, u"abc", [](CQelString& s) { return s.Append(CQelString()); }, 0, State::Text,
     u"abc"},
    {"8-bit", State::Text, u"abc", [](CQelString& s) { return s.Append("d"); }, 0, State::Text, u"abcd"},
    {"8-bit first bytes", State::Text, u"abc", [](CQelString& s) { return s.Append("def", 2u); }, 0, State::Text,
     u"abcde"},
    {"8-bit multi-byte", State::Text, u"x", [](CQelString& s) { return s.Append("\xC3\xA9"); }, 0, State::Text,
     u"x\u00E9"},
    {"8-bit empty to null", State::Null, u"", [](CQelString& s) { return s.Append(""); }, 0, State::Empty, u""},
    {"8-bit empty to text", State::Text, u"abc", [](CQelString& s) { return s.Append(""); }, 0, State::Text, u"abc"},
    {"8-bit null", State::Text, u"abc", [](CQelString& s) { return s.Append(kNoBytes); }, win::E_INVALIDARG,
     State::Text, u"abc"},
    {"8-bit length 0", State::Null, u"", [](CQelString& s) { return s.Append("de", 0u); }, win::E_INVALIDARG,
     State::Null, u""},
    {"CString", State::Text, u"abc", [](CQelString& s) { return s.Append(CString("d")); }, 0, State::Text, u"abcd"},
    {"empty CString", State::Text, u"abc", [](CQelString& s) { return s.Append(CString()); }, win::E_INVALIDARG,
     State::Text, u"abc"},
    {"char", State::Text, u"abc", [](CQelString& s) { return s.Append('d'); }, 0, State::Text, u"abcd"},
    {"zero char", State::Text, u"abc", [](CQelString& s) { return s.Append('\0'); }, win::E_INVALIDARG,
     State::Text, u"abc"},
    {"wide char", State::Null, u"",
     [](CQelString& s) { return s.Append(static_cast<unsigned short>(0x263A)); }, 0, State::Text, u"\u263A"},
    {"zero wide char", State::Text, u"abc", [](CQelString& s) { return s.Append(static_cast<unsigned short>(0)); },
     win::E_INVALIDARG, State::Text, u"abc"},
    {"operators", State::Null, u"",
     [](CQelString& s) -> long {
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
     0, State::Text, u"abcdefgh"},
};

TEST_F(StringTest, AppendFollowsItsTable) { RunOps(kAppends); }

// ---------------------------------------------------------------------------
// Access and ownership

TEST_F(StringTest, StatesAnswerTheirQueries) {
    CQelString null, empty(W(u"")), text(W(u"ab"));
    EXPECT_TRUE(null.IsNull() && null.IsEmpty() && !null);
    EXPECT_EQ(null.GetBSTR(), nullptr);
    EXPECT_EQ(static_cast<unsigned short*>(null), nullptr);
    const unsigned short* view = null;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 0);

    EXPECT_FALSE(empty.IsNull());
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(!empty);
    EXPECT_FALSE(text.IsEmpty());
    EXPECT_EQ(static_cast<const unsigned short*>(text), text.GetBSTR());
    EXPECT_EQ(text.GetAddr(), std::addressof(text));
}

TEST_F(StringTest, OutArgumentsFillTheOwnedPointer) {
    CQelString s(W(u"old"));
    unsigned short** out = &s;
    EXPECT_EQ(*out, nullptr);
    EXPECT_TRUE(s.IsNull());
    *out = MakeBstr(u"out");
    EXPECT_TRUE(HoldsText(s, u"out"));

    unsigned short** inOut = s.GetBSTRPtr();
    ASSERT_EQ(*inOut, s.GetBSTR());
    win::SysFreeString(*inOut);
    *inOut = MakeBstr(u"in-out");
    EXPECT_TRUE(HoldsText(s, u"in-out"));
}

TEST_F(StringTest, AttachAndDetachPassOwnership) {
    CQelString s(W(u"abc"));
    win::BSTR given = MakeBstr(u"given");
    EXPECT_EQ(s.Attach(given).GetBSTR(), given);
    s.Attach(given);  // its own system string: kept, not released
    EXPECT_TRUE(HoldsText(s, u"given"));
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
    win::BSTR copy = s.GetCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, s.GetBSTR());
    EXPECT_EQ(win::SysStringLen(copy), 3u);
    EXPECT_EQ(std::memcmp(copy, s.GetBSTR(), 8), 0);
    win::SysFreeString(copy);
    EXPECT_EQ(null.GetCopy(), nullptr);

    unsigned short* heap = s.GetCopyWSTR();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(std::memcmp(heap, s.GetBSTR(), 8), 0);
    std::free(heap);
    EXPECT_EQ(null.GetCopyWSTR(), nullptr);
    EXPECT_EQ(empty.GetCopyWSTR(), nullptr);

    CQelString target(W(u"xyz"));
    EXPECT_EQ(null.CopyTo(target), 0);
    EXPECT_TRUE(Holds(target, State::Empty));
    EXPECT_EQ(s.CopyTo(target), 0);
    EXPECT_TRUE(HoldsText(target, u"a"));
}

unsigned short g_sentinel[] = {'s', 0};

struct PointerCopyCase {
    const char* name;
    State state;
    std::u16string text;
    bool nullTarget;
    enum { Sentinel, Null, Own } initial;
    long rc;
    enum { Untouched, BecameNull, Copied } outcome;
};

const PointerCopyCase kCopyToSystemString[] = {
    {"null target", State::Text, u"abc", true, PointerCopyCase::Null, win::E_INVALIDARG, PointerCopyCase::Untouched},
    {"null string", State::Null, u"", false, PointerCopyCase::Sentinel, 0, PointerCopyCase::Untouched},
    {"own system string", State::Text, u"abc", false, PointerCopyCase::Own, win::E_INVALIDARG,
     PointerCopyCase::Untouched},
    {"text", State::Text, u"a\0b"s, false, PointerCopyCase::Sentinel, 0, PointerCopyCase::Copied},
    {"empty", State::Empty, u"", false, PointerCopyCase::Null, 0, PointerCopyCase::Copied},
};

const PointerCopyCase kCopyToHeap[] = {
    {"null target", State::Text, u"abc", true, PointerCopyCase::Null, win::E_INVALIDARG, PointerCopyCase::Untouched},
    {"null string, null target", State::Null, u"", false, PointerCopyCase::Null, win::E_INVALIDARG,
     PointerCopyCase::Untouched},
    {"null string", State::Null, u"", false, PointerCopyCase::Sentinel, 0, PointerCopyCase::BecameNull},
    {"empty", State::Empty, u"", false, PointerCopyCase::Sentinel, 0, PointerCopyCase::BecameNull},
    {"own system string", State::Text, u"abc", false, PointerCopyCase::Own, win::E_INVALIDARG,
     PointerCopyCase::Untouched},
    {"text", State::Text, u"a\0b"s, false, PointerCopyCase::Sentinel, 0, PointerCopyCase::Copied},
};

template <std::size_t N>
void RunPointerCopies(const PointerCopyCase (&cases)[N], bool toSystemString) {
    for (const PointerCopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        CQelString s;
        Assign(s, c.state, c.text);
        unsigned short* initial = c.initial == PointerCopyCase::Own ? s.GetBSTR()
                                  : c.initial == PointerCopyCase::Null ? nullptr
                                                                       : g_sentinel;
        unsigned short* target = initial;
        unsigned short** where = c.nullTarget ? nullptr : &target;
        EXPECT_EQ(toSystemString ? s.CopyTo(where) : s.CopyToWSTR(where), c.rc);
        switch (c.outcome) {
        case PointerCopyCase::Untouched: EXPECT_EQ(target, initial); break;
        case PointerCopyCase::BecameNull: EXPECT_EQ(target, nullptr); break;
        case PointerCopyCase::Copied:
            ASSERT_NE(target, nullptr);
            EXPECT_NE(target, s.GetBSTR());
            EXPECT_EQ(std::memcmp(target, s.GetBSTR(), (s.GetLength() + 1) * 2), 0);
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

struct BufferCase {
    const char* name;
    unsigned int codePage;
    State state;
    std::u16string text;
    unsigned int size;
    long rc;
    std::string expected;  // bytes written, terminator included
};

constexpr unsigned int kUtf8 = win::CP_UTF8;
constexpr unsigned int k1252 = win::CP_1252;

const BufferCase kWideBuffers[] = {
    {"fits", kUtf8, State::Text, u"abc", 10, 0, "abc\0"s},
    {"exactly", kUtf8, State::Text, u"abc", 4, 0, "abc\0"s},
    {"truncated", kUtf8, State::Text, u"abcdef", 3, 0, "ab\0"s},
    {"one character", kUtf8, State::Text, u"abc", 1, 0, "\0"s},
    {"counted zeros", kUtf8, State::Text, u"a\0b"s, 5, 0, "a\0b\0"s},
    {"null string", kUtf8, State::Null, u"", 4, 0, "\0"s},
    {"empty", kUtf8, State::Empty, u"", 4, 0, "\0"s},
    {"size 0", kUtf8, State::Text, u"abc", 0, win::E_INVALIDARG, ""},
};

TEST_F(StringTest, CopyToWideBufferTruncatesAndTerminates) {
    for (const BufferCase& c : kWideBuffers) {
        SCOPED_TRACE(c.name);
        CQelString s;
        Assign(s, c.state, c.text);
        unsigned short buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), 'X');
        EXPECT_EQ(s.CopyToWSTR(buffer, c.size), c.rc);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(buffer[i], static_cast<unsigned char>(c.expected[i])) << "at " << i;
        for (std::size_t i = c.size; i < std::size(buffer); ++i) EXPECT_EQ(buffer[i], 'X') << "written at " << i;
    }
    EXPECT_EQ(CQelString(W(u"a")).CopyToWSTR(nullptr, 4), win::E_INVALIDARG);
}

const BufferCase kAnsiBuffers[] = {
    {"fits", kUtf8, State::Text, u"abc", 10, 0, "abc\0"s},
    {"truncated", kUtf8, State::Text, u"abcdef", 3, 0, "ab\0"s},
    {"up to the first zero", kUtf8, State::Text, u"ab\0c"s, 10, 0, "ab\0"s},
    {"multi-byte fits", kUtf8, State::Text, u"a\u00E9", 4, 0, "a\xC3\xA9\0"s},
    {"multi-byte needs more than a byte a character", kUtf8, State::Text, u"\u00E9", 100, 0, "\xC3\xA9\0"s},
    {"multi-byte does not fit", kUtf8, State::Text, u"a\u00E9", 3, 0, "a\0"s},
    {"three bytes do not fit", kUtf8, State::Text, u"\u20AC", 3, 0, "\0"s},
    {"surrogate pair does not fit", kUtf8, State::Text, u"\U0001F600", 4, 0, "\0"s},
    {"surrogate pair fits", kUtf8, State::Text, u"\U0001F600", 5, 0, "\xF0\x9F\x98\x80\0"s},
    {"single-byte", k1252, State::Text, u"\u00E9t\u00E9", 4, 0, "\xE9t\xE9\0"s},
    {"single-byte truncated", k1252, State::Text, u"abcdef", 3, 0, "ab\0"s},
    {"null string", kUtf8, State::Null, u"", 4, 0, "\0"s},
    {"empty", kUtf8, State::Empty, u"", 4, 0, "\0"s},
    {"size 0", kUtf8, State::Text, u"abc", 0, win::E_INVALIDARG, ""},
};

TEST_F(StringTest, CopyToAnsiBufferAlwaysTerminates) {
    for (const BufferCase& c : kAnsiBuffers) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(win::SetActiveCodePage(c.codePage));
        CQelString s;
        Assign(s, c.state, c.text);
        char buffer[128];
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(s.CopyToTSTR(buffer, c.size), c.rc);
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
        char* text = nullptr;
        EXPECT_EQ(CQelString(W(c.text.c_str())).CopyTo(&text), 0);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.expected);
        ::operator delete(text);
    }
    EXPECT_EQ(CQelString(W(u"abc")).CopyTo(static_cast<char**>(nullptr)), 0);
}

TEST_F(StringTest, CStringConversions) {
    CString target("old");
    EXPECT_EQ(CQelString(W(u"a\0\u00E9"), 3u).CopyTo(target), 3u);
    EXPECT_EQ(target.str(), "a\0\xC3\xA9"s);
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
    const CString& slot = null;
    EXPECT_TRUE(slot.IsEmpty());
    EXPECT_STREQ(static_cast<const char*>(CQelString(W(u"\u00E9"))), "\xC3\xA9");
}

TEST_F(StringTest, RingHands256SlotsAndThe257thReusesTheFirst) {
    CQelString first(W(u"first"));
    const CString& firstSlot = first;
    std::set<const CString*> slots{&firstSlot};
    for (int i = 1; i < 256; ++i) {
        CQelString s;
        const CString& slot = s.FromInt(i);
        EXPECT_EQ(slot.str(), std::to_string(i));
        slots.insert(&slot);
    }
    EXPECT_EQ(slots.size(), 256u);
    EXPECT_EQ(firstSlot.str(), "first") << "a view is valid for 255 further views";

    CQelString last(W(u"the 257th"));
    const CString& lastSlot = last;
    EXPECT_EQ(&lastSlot, &firstSlot);
    EXPECT_EQ(firstSlot.str(), "the 257th");
}

TEST_F(StringTest, CharacterViewsStayValidFor255FurtherViews) {
    std::vector<const char*> views;
    for (int i = 0; i < 256; ++i) {
        CQelString s;
        views.push_back(static_cast<const char*>(s.FromInt(i * 7)));
    }
    for (int i = 0; i < 256; ++i) EXPECT_STREQ(views[static_cast<std::size_t>(i)], std::to_string(i * 7).c_str());
}

// ---------------------------------------------------------------------------
// Characters

TEST_F(StringTest, CharactersInsideAndOutside) {
    CQelString s(W(u"abc")), null;
    EXPECT_EQ(s.GetAt(0), 'a');
    EXPECT_EQ(s.GetAt(3), 0);
    EXPECT_EQ(null.GetAt(0), 0);
    const CQelString& cs = s;
    EXPECT_EQ(cs[2], 'c');
    EXPECT_EQ(cs[-1], 0);
    EXPECT_EQ(cs[3u], 0);

    EXPECT_EQ(s.SetAt(1, 'X'), 0);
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
    EXPECT_EQ(s[7], 0) << "the scratch cell reads as zero";
}

// ---------------------------------------------------------------------------
// Comparison

using CompareFn = int (CQelString::*)(const unsigned short*, int) const;

struct CompareCase {
    const char* name;
    CompareFn fn;
    State state;
    std::u16string own;
    const char16_t* text;
    int count;
    int sign;
};

const CompareCase kComparisons[] = {
    {"null with null", &CQelString::Compare, State::Null, u"", nullptr, -1, 0},
    {"text with null", &CQelString::Compare, State::Text, u"x", nullptr, -1, 1},
    {"empty with null", &CQelString::Compare, State::Empty, u"", nullptr, -1, 0},
    {"null with empty", &CQelString::Compare, State::Null, u"", u"", -1, 0},
    {"null with text", &CQelString::Compare, State::Null, u"", u"a", -1, -1},
    {"equal", &CQelString::Compare, State::Text, u"abc", u"abc", -1, 0},
    {"less", &CQelString::Compare, State::Text, u"abc", u"abd", -1, -1},
    {"greater", &CQelString::Compare, State::Text, u"abd", u"abc", -1, 1},
    {"prefix is less", &CQelString::Compare, State::Text, u"ab", u"abc", -1, -1},
    {"first characters", &CQelString::Compare, State::Text, u"abc", u"abd", 2, 0},
    {"count 0", &CQelString::Compare, State::Text, u"abc", u"xyz", 0, 0},
    {"up to the zero", &CQelString::Compare, State::Text, u"ab\0c"s, u"ab", -1, 0},
    {"case counts", &CQelString::Compare, State::Text, u"abc", u"ABC", -1, 1},
    {"no case", &CQelString::CompareNoCase, State::Text, u"abc", u"ABC", -1, 0},
    {"no case Latin-1", &CQelString::CompareNoCase, State::Text, u"\u00E9", u"\u00C9", -1, 0},
    {"no case first characters", &CQelString::CompareNoCase, State::Text, u"abc", u"ABD", 2, 0},
    {"no case null", &CQelString::CompareNoCase, State::Null, u"", u"a", -1, -1},
    {"collate", &CQelString::Collate, State::Text, u"abc", u"abd", -1, -1},
    {"collate first characters", &CQelString::Collate, State::Text, u"abc", u"abd", 2, 0},
    {"collate text with null", &CQelString::Collate, State::Text, u"a", nullptr, -1, 1},
    {"collate no case", &CQelString::CollateNoCase, State::Text, u"ABC", u"abc", -1, 0},
    {"collate no case first characters", &CQelString::CollateNoCase, State::Text, u"ABC", u"abd", 2, 0},
};

TEST_F(StringTest, ComparisonsFollowTheSharedRules) {
    for (const CompareCase& c : kComparisons) {
        SCOPED_TRACE(c.name);
        CQelString s;
        Assign(s, c.state, c.own);
        EXPECT_EQ(Sign((s.*c.fn)(W(c.text), c.count)), c.sign);
    }
    CQelString s(W(u"abc"));
    EXPECT_EQ(s.Compare(s.GetBSTR()), 0);
}

using AffixFn = bool (CQelString::*)(const unsigned short*) const;

struct AffixCase {
    const char* name;
    AffixFn fn;
    State state;
    std::u16string own;
    const char16_t* text;
    bool expected;
};

const AffixCase kAffixes[] = {
    {"begins", &CQelString::BeginsWith, State::Text, u"abc", u"ab", true},
    {"longer prefix", &CQelString::BeginsWith, State::Text, u"abc", u"abcd", false},
    {"empty prefix", &CQelString::BeginsWith, State::Text, u"abc", u"", true},
    {"null begins with empty", &CQelString::BeginsWith, State::Null, u"", u"", true},
    {"null begins with text", &CQelString::BeginsWith, State::Null, u"", u"a", false},
    {"case counts at the start", &CQelString::BeginsWith, State::Text, u"ABC", u"ab", false},
    {"begins no case", &CQelString::BeginsWithNoCase, State::Text, u"ABC", u"ab", true},
    {"ends", &CQelString::EndsWith, State::Text, u"abc", u"bc", true},
    {"longer suffix", &CQelString::EndsWith, State::Text, u"bc", u"abc", false},
    {"empty suffix", &CQelString::EndsWith, State::Text, u"abc", u"", true},
    {"null suffix", &CQelString::EndsWith, State::Text, u"abc", nullptr, true},
    {"null ends with empty", &CQelString::EndsWith, State::Null, u"", u"", true},
    {"null ends with text", &CQelString::EndsWith, State::Null, u"", u"a", false},
    {"ends before the zero", &CQelString::EndsWith, State::Text, u"ab\0c"s, u"b", true},
    {"not after the zero", &CQelString::EndsWith, State::Text, u"ab\0c"s, u"c", false},
    {"case counts at the end", &CQelString::EndsWith, State::Text, u"ABC", u"bc", false},
    {"ends no case", &CQelString::EndsWithNoCase, State::Text, u"ABC", u"bc", true},
    {"no case longer suffix", &CQelString::EndsWithNoCase, State::Text, u"bc", u"ABC", false},
};

TEST_F(StringTest, BeginsAndEndsWith) {
    for (const AffixCase& c : kAffixes) {
        SCOPED_TRACE(c.name);
        CQelString s;
        Assign(s, c.state, c.own);
        EXPECT_EQ((s.*c.fn)(W(c.text)), c.expected);
    }
    for (State state : {State::Null, State::Empty, State::Text}) {
        CQelString s;
        Assign(s, state, u"xyz");
        EXPECT_TRUE(s.EndsWith(W(u""))) << StateName(state);
        EXPECT_TRUE(s.EndsWith(s.GetBSTR()));
    }
}

TEST_F(StringTest, StaticOrderOfTexts) {
    const struct {
        const char16_t* a;
        const char16_t* b;
        bool equal, less, greater;
    } cases[] = {
        {nullptr, nullptr, true, false, false}, {nullptr, u"", true, false, false},
        {u"", nullptr, true, false, false},     {nullptr, u"a", false, true, false},
        {u"a", nullptr, false, false, true},    {u"a", u"a", true, false, false},
        {u"a", u"b", false, true, false},       {u"b", u"a", false, false, true},
        {u"a", u"ab", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.a ? c.a : u"(null)") + " / " + Show(c.b ? c.b : u"(null)"));
        EXPECT_EQ(CQelString::IsEqual(W(c.a), W(c.b)), c.equal);
        EXPECT_EQ(CQelString::IsLess(W(c.a), W(c.b)), c.less);
        EXPECT_EQ(CQelString::IsGreater(W(c.a), W(c.b)), c.greater);
    }
    EXPECT_TRUE(CQelString::IsEqual(CQelString(W(u"x")), CQelString(W(u"x"))));
    EXPECT_FALSE(CQelString::IsEqual(CQelString(W(u"x")), CQelString(W(u"y"))));
    EXPECT_TRUE(CQelString::IsEqual(CQelString(), CQelString(W(u""))));
}

TEST_F(StringTest, EqualToCStringAfterConversion) {
    const struct {
        const char* name;
        unsigned int codePage;
        State state;
        std::u16string text;
        std::string bytes;
        bool equal;
    } cases[] = {
        {"ascii", kUtf8, State::Text, u"abc", "abc", true},
        {"differs", kUtf8, State::Text, u"abc", "abd", false},
        {"shorter", kUtf8, State::Text, u"ab", "abc", false},
        {"both empty", kUtf8, State::Empty, u"", "", true},
        {"null and empty", kUtf8, State::Null, u"", "", true},
        {"empty and text", kUtf8, State::Empty, u"", "a", false},
        {"non-ASCII in UTF-8", kUtf8, State::Text, u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9", true},
        {"non-ASCII in UTF-8 differs", kUtf8, State::Text, u"\u00E9", "\xC3\xA9x", false},
        {"counted zeros", kUtf8, State::Text, u"a\0b"s, "a\0b"s, true},
        {"single-byte", k1252, State::Text, u"\u00E9", "\xE9", true},
        {"single-byte lengths differ", k1252, State::Text, u"\u00E9", "\xE9\xE9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(win::SetActiveCodePage(c.codePage));
        CQelString s;
        Assign(s, c.state, c.text);
        EXPECT_EQ(CQelString::IsEqual(s, CString(c.bytes.data(), static_cast<int>(c.bytes.size()))), c.equal);
    }
}

// ---------------------------------------------------------------------------
// Searching and substrings

struct SearchCase {
    const char* name;
    State state;
    std::u16string text;
    int (*search)(const CQelString& s);
    int expected;
};

const SearchCase kSearches[] = {
    {"char from negative start", State::Text, u"abc", [](const CQelString& s) { return s.Find('c', -5); }, 2},
    {"char before start", State::Text, u"abc", [](const CQelString& s) { return s.Find('a', 3); }, -1},
    {"char", State::Text, u"abcb", [](const CQelString& s) { return s.Find('b'); }, 1},
    {"char from start", State::Text, u"abcb", [](const CQelString& s) { return s.Find('b', 2); }, 3},
    {"zero character finds the end", State::Text, u"abc",
     [](const CQelString& s) { return s.Find(static_cast<unsigned short>(0)); }, 3},
    {"char after the zero", State::Text, u"ab\0cd"s, [](const CQelString& s) { return s.Find('d'); }, -1},
    {"char in null", State::Null, u"", [](const CQelString& s) { return s.Find('a'); }, -1},
    {"text", State::Text, u"abcabc", [](const CQelString& s) { return s.Find(W(u"bc")); }, 1},
    {"text from start", State::Text, u"abcabc", [](const CQelString& s) { return s.Find(W(u"bc"), 2); }, 4},
    {"text from negative start", State::Text, u"abc", [](const CQelString& s) { return s.Find(W(u"bc"), -2); }, 1},
    {"text at the end", State::Text, u"abc", [](const CQelString& s) { return s.Find(W(u"bc"), 3); }, -1},
    {"text past the end", State::Text, u"abc", [](const CQelString& s) { return s.Find(W(u"c"), 4); }, -1},
    {"empty text", State::Text, u"abc", [](const CQelString& s) { return s.Find(W(u"")); }, -1},
    {"null text", State::Text, u"abc", [](const CQelString& s) { return s.Find(kNoText); }, -1},
    {"text in null", State::Null, u"", [](const CQelString& s) { return s.Find(W(u"a")); }, -1},
    {"text after the zero", State::Text, u"ab\0cd"s, [](const CQelString& s) { return s.Find(W(u"cd")); }, -1},
    {"one of", State::Text, u"abc", [](const CQelString& s) { return s.FindOneOf(W(u"xcb")); }, 1},
    {"one of none", State::Text, u"abc", [](const CQelString& s) { return s.FindOneOf(W(u"xyz")); }, -1},
    {"one of empty set", State::Text, u"abc", [](const CQelString& s) { return s.FindOneOf(W(u"")); }, -1},
    {"one of null set", State::Text, u"abc", [](const CQelString& s) { return s.FindOneOf(kNoText); }, -1},
    {"one of in empty", State::Empty, u"", [](const CQelString& s) { return s.FindOneOf(W(u"a")); }, -1},
    {"last", State::Text, u"abcb", [](const CQelString& s) { return s.ReverseFind('b'); }, 3},
    {"last absent", State::Text, u"abcb", [](const CQelString& s) { return s.ReverseFind('z'); }, -1},
    {"last in null", State::Null, u"", [](const CQelString& s) { return s.ReverseFind('a'); }, -1},
};

TEST_F(StringTest, SearchesFollowTheirTable) {
    for (const SearchCase& c : kSearches) {
        SCOPED_TRACE(c.name);
        CQelString s;
        Assign(s, c.state, c.text);
        EXPECT_EQ(c.search(s), c.expected);
    }
}

struct SubstringCase {
    const char* name;
    State state;
    std::u16string text;
    CQelString (*extract)(const CQelString& s);
    std::u16string expected;
};

const SubstringCase kSubstrings[] = {
    {"mid with long count", State::Text, u"abcdef", [](const CQelString& s) { return s.Mid(2, 100); }, u"cdef"},
    {"mid inside", State::Text, u"abcdef", [](const CQelString& s) { return s.Mid(1, 2); }, u"bc"},
    {"mid past the end", State::Text, u"abcdef", [](const CQelString& s) { return s.Mid(7); }, u""},
    {"mid at the end", State::Text, u"abcdef", [](const CQelString& s) { return s.Mid(6); }, u""},
    {"mid of the rest", State::Text, u"abcdef", [](const CQelString& s) { return s.Mid(4); }, u"ef"},
    {"mid count 0", State::Text, u"abcdef", [](const CQelString& s) { return s.Mid(1, 0); }, u""},
    {"mid of null", State::Null, u"", [](const CQelString& s) { return s.Mid(0); }, u""},
    {"mid across the zero", State::Text, u"ab\0cd"s, [](const CQelString& s) { return s.Mid(1); }, u"b"},
    {"mid after the zero", State::Text, u"ab\0cd"s, [](const CQelString& s) { return s.Mid(3); }, u"cd"},
    {"left longer", State::Text, u"abc", [](const CQelString& s) { return s.Left(10); }, u"abc"},
    {"left", State::Text, u"abc", [](const CQelString& s) { return s.Left(2); }, u"ab"},
    {"left 0", State::Text, u"abc", [](const CQelString& s) { return s.Left(0); }, u""},
    {"left across the zero", State::Text, u"ab\0cd"s, [](const CQelString& s) { return s.Left(5); }, u"ab"},
    {"right 0", State::Text, u"abc", [](const CQelString& s) { return s.Right(0); }, u""},
    {"right", State::Text, u"abc", [](const CQelString& s) { return s.Right(2); }, u"bc"},
    {"right longer", State::Text, u"abc", [](const CQelString& s) { return s.Right(5); }, u"abc"},
    {"right after the zero", State::Text, u"ab\0cd"s, [](const CQelString& s) { return s.Right(2); }, u"cd"},
    {"right of null", State::Null, u"", [](const CQelString& s) { return s.Right(3); }, u""},
};

TEST_F(StringTest, SubstringsAreNeverNull) {
    for (const SubstringCase& c : kSubstrings) {
        SCOPED_TRACE(c.name);
        CQelString s;
        Assign(s, c.state, c.text);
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
        CQelString s(W(u"keep"));
        c.from(s);
        EXPECT_TRUE(HoldsText(s, c.expected));
    }
    CQelString s;
    EXPECT_EQ(s.FromInt(7).GetAddr(), std::addressof(s));
}

TEST_F(StringTest, TextToNumbers) {
    auto parse = [](const char16_t* text) { return CQelString(W(text)); };
    EXPECT_EQ(parse(u"ff").AsInt(16), 255);
    EXPECT_EQ(parse(u" 42x").AsInt(10), 42);
    EXPECT_EQ(parse(u"0x1A").AsInt(0), 26);
    EXPECT_EQ(parse(u"abc").AsInt(), 0);
    EXPECT_EQ(parse(u"").AsInt(), 0);
    EXPECT_EQ(CQelString().AsInt(), 0);
    EXPECT_EQ(parse(u"-7").AsLong(10), -7);
    EXPECT_EQ(parse(u"4294967295").AsUInt(10), 4294967295u);
    EXPECT_EQ(parse(u"FF").AsULong(16), 255u);
    EXPECT_EQ(parse(u"-9000000000").AsInt64(), -9000000000LL);
    EXPECT_EQ(parse(u"-1").AsUInt64(), std::numeric_limits<unsigned long long>::max());
    EXPECT_EQ(parse(u"-9000000000").AsUInt64(), static_cast<unsigned long long>(-9000000000LL));
    EXPECT_EQ(parse(u"18446744073709551615").AsUInt64(), std::numeric_limits<unsigned long long>::max())
        << "the text FromUInt64 gives reads back";
    EXPECT_EQ(parse(u"9223372036854775808").AsUInt64(), 9223372036854775808ULL);
    EXPECT_EQ(CQelString().AsUInt64(), 0u);
    EXPECT_DOUBLE_EQ(parse(u" 2.5e3").AsDouble(), 2500.0);
    EXPECT_FLOAT_EQ(parse(u"0.5").AsFloat(), 0.5f);
    EXPECT_DOUBLE_EQ(CQelString().AsDouble(), 0.0);
}

TEST_F(StringTest, TextToBool) {
    const struct {
        State state;
        const char16_t* text;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {State::Text, u"1", false, true},     {State::Text, u"true", false, true},
        {State::Text, u"TRUE", false, true},  {State::Text, u"True", false, true},
        {State::Text, u"0", true, false},     {State::Text, u"yes", true, false},
        {State::Text, u"2", true, false},     {State::Text, u"true ", true, false},
        {State::Empty, u"", true, true},      {State::Empty, u"", false, false},
        {State::Null, u"", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.text));
        CQelString s;
        Assign(s, c.state, c.text);
        EXPECT_EQ(s.AsBool(c.defaultValue), c.expected);
    }
}

} // namespace
