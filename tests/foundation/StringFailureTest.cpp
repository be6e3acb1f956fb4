// CQelString when allocations fail: system strings that cannot be made and
// a string left without its body by an allocator that returns nothing.
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "StringFixture.h"
#include "qelplat/variant.h"

using namespace std::string_literals;
using namespace qeltest;

namespace {

// Drives string operations through two kinds of simulated allocation failure and checks both the
// result code and the text left behind. Operations that fit one pattern are table rows, each a
// lambda on a string, run by RunOps or by a loop; constructors and plain reads are checked by
// hand. Failures are armed through counters in win::testing that the whole program shares, so
// arming must come directly before the call that is meant to fail. The later tests use a fixture
// whose string was built while its library allocation returned null.
void FailNextSysAllocation() { win::testing::FailSysAllocations(1); }

// ---------------------------------------------------------------------------
// System strings that cannot be allocated: Copy and Alloc leave the string
// null, Append leaves it as it was.

const OpCase kWithoutSystemStrings[] = {
    {"copy", u"abc", [](CQelString& s) { return s.Copy(W(u"xyz")); }, kNull, win::E_OUTOFMEMORY},
    {"copy from inside", u"abc", [](CQelString& s) { return s.Copy(s.GetBSTR() + 1); }, kNull, win::E_OUTOFMEMORY},
    {"copy of a string", u"abc", [](CQelString& s) { return s.Copy(CQelString()); }, kNull, win::E_OUTOFMEMORY},
    {"copy 8-bit", u"abc", [](CQelString& s) { return s.Copy("xyz"); }, kNull, win::E_OUTOFMEMORY},
    {"copy CString", u"abc", [](CQelString& s) { return s.Copy(CString("xyz")); }, kNull, win::E_OUTOFMEMORY},
    {"alloc", u"abc", [](CQelString& s) { return s.Alloc(4); }, kNull, win::E_OUTOFMEMORY},
    {"append", u"abc", [](CQelString& s) { return s.Append(W(u"de")); }, u"abc", win::E_OUTOFMEMORY},
    {"append to null", kNull, [](CQelString& s) { return s.Append(W(u"de")); }, kNull, win::E_OUTOFMEMORY},
    {"append 8-bit", u"abc", [](CQelString& s) { return s.Append("de"); }, u"abc", win::E_OUTOFMEMORY},
    {"append char", u"abc", [](CQelString& s) { return s.Append('d'); }, u"abc", win::E_OUTOFMEMORY},
    {"append wide char", u"abc", [](CQelString& s) { return s.Append(static_cast<unsigned short>('d')); }, u"abc",
     win::E_OUTOFMEMORY},
    {"assign", u"abc",
     [](CQelString& s) -> long {
         // Assignment gives no result code, so the row returns 0 itself and only the null text
         // shows the failure.
         s = "xyz";
         return 0;
     },
     kNull},
    {"append operator", u"abc",
     [](CQelString& s) -> long {
         s += W(u"de");
         return 0;
     },
     u"abc"},
    {"number", u"abc",
     [](CQelString& s) -> long {
         // FromInt gives no code either; the old "abc" is expected to be gone even though the new
         // number text could not be made.
         s.FromInt(5);
         return 0;
     },
     kNull},
    {"copy to a system string", u"abc",
     [](CQelString& s) {
         unsigned short* target = nullptr;
         long rc = s.CopyTo(&target);
         // A pointer set despite the failure turns the result into 1, which does not match
         // E_OUTOFMEMORY, so the row checks code and output together.
         return target ? 1 : rc;
     },
     u"abc", win::E_OUTOFMEMORY},
    {"copy of the variant", u"abc",
     [](CQelString& s) {
         // Unlike the text overloads of Copy above, the variant rows expect "abc" to survive the
         // failure. The variant only borrows the string's own BSTR, so it must not be cleared
         // here: VariantClear would free memory that s still owns.
         VARIANT v;
         win::VariantInit(&v);
         v.vt = win::VT_BSTR;
         v.bstrVal = s.GetBSTR(); // read only: VariantCopy duplicates it
         return s.Copy(v);
     },
     u"abc", win::E_OUTOFMEMORY},
    {"conversion of the variant", u"abc",
     [](CQelString& s) {
         VARIANT v;
         win::VariantInit(&v);
         // An integer has to be converted to text first, so here it is the conversion that needs
         // the system string.
         v.vt = win::VT_I4;
         v.lVal = 7;
         return s.Copy(v);
     },
     u"abc", win::E_OUTOFMEMORY},
};

// The arming function is handed to RunOps instead of being called once here, because one armed
// failure covers a single allocation and each row needs its own.
TEST_F(StringTest, FailedSystemStringAllocations) { RunOps(kWithoutSystemStrings, FailNextSysAllocation); }

// More 8-bit text than one conversion takes (the bytes are never read):
// no string can be made, which is reported, not turned into empty text.
constexpr unsigned int kTooManyBytes = 0x80000000u;

// The literal holds just two bytes, so these rows depend on the length being refused before any
// byte is read. 0x80000000 is 2147483648, one more than a signed 32-bit int can hold. The last row
// ignores the string it is given, builds its own and returns 0 when that one is null.
const OpCase kTooLongToConvert[] = {
    {"append", u"abc", [](CQelString& s) { return s.Append("x", kTooManyBytes); }, u"abc", win::E_OUTOFMEMORY},
    {"append to null", kNull, [](CQelString& s) { return s.Append("x", kTooManyBytes); }, kNull, win::E_OUTOFMEMORY},
    {"construct", kNull, [](CQelString&) -> long { return CQelString("x", kTooManyBytes).IsNull() ? 0 : 1; }, kNull},
};

// No failure is armed here: the length alone has to produce E_OUTOFMEMORY.
TEST_F(StringTest, TooLongEightBitTextIsAFailure) { RunOps(kTooLongToConvert); }

// The source text is built before the first arming, or it would use up the failure itself. Each
// later check arms again for its own allocation.
TEST_F(StringTest, ConstructorsGiveNullWhenNoSystemStringIsMade) {
    CQelString text(W(u"abc"));
    FailNextSysAllocation();
    EXPECT_TRUE(Holds(CQelString(W(u"xyz")), State::Null));
    FailNextSysAllocation();
    EXPECT_TRUE(Holds(CQelString("xyz"), State::Null));
    FailNextSysAllocation();
    EXPECT_TRUE(Holds(CQelString(text), State::Null));
    FailNextSysAllocation();
    EXPECT_TRUE(Holds(CQelString(5u), State::Null));
    FailNextSysAllocation();
    EXPECT_EQ(text.GetCopy(), nullptr);
    FailNextSysAllocation();
    // With memory available this would give "bc"; the failure must show as null, not as empty
    // text.
    EXPECT_TRUE(Holds(text.Mid(1), State::Null));
}

TEST_F(StringTest, ThrowingAllocatorThrowsFromTheConstructor) {
    win::testing::FailLibraryAllocations(1, false);
    EXPECT_THROW(CQelString s(W(u"abc")), std::bad_alloc);
    // Only one failure was armed and the throw used it up, so the next construction must work
    // normally.
    CQelString after(W(u"abc"));
    EXPECT_TRUE(HoldsText(after, u"abc"));
}

// ---------------------------------------------------------------------------
// A string without body

class BodylessStringTest : public StringTest {
protected:
    // The string is built while one library allocation is set to return null instead of throwing.
    // std::optional stores its value inside itself, so emplace adds no allocation of its own that
    // could take the failure.
    void SetUp() override {
        StringTest::SetUp();
        win::testing::FailLibraryAllocations(1, true);
        s_.emplace(W(u"abc"));
        // Disarms the failure so that helper strings built by the tests get their bodies.
        win::testing::FailLibraryAllocations(0, false);
    }
    // Destroys the string before the base fixture is torn down, which also runs the destructor on
    // a string without body.
    void TearDown() override {
        s_.reset();
        StringTest::TearDown();
    }
    CQelString& s() { return *s_; }

private:
    // Optional because a plain member would be constructed with the fixture, before SetUp can arm
    // the failure.
    std::optional<CQelString> s_;
};

const Call kBodylessResultCodes[] = {
    {"copy wide", [](CQelString& s) { return s.Copy(W(u"x")); }},
    {"copy counted", [](CQelString& s) { return s.Copy(W(u"x"), 1u); }},
    {"copy system string",
     [](CQelString& s) {
         win::BSTR b = MakeBstr(u"x");
         long rc = s.Copy(b, true);
         // The row made b and frees it itself, whatever Copy returned.
         win::SysFreeString(b);
         return rc;
     }},
    {"copy null", [](CQelString& s) { return s.Copy(kNoText); }},
    {"copy string", [](CQelString& s) { return s.Copy(CQelString(W(u"x"))); }},
    {"copy 8-bit", [](CQelString& s) { return s.Copy("x"); }},
    {"copy 8-bit counted", [](CQelString& s) { return s.Copy("x", 1); }},
    {"copy CString", [](CQelString& s) { return s.Copy(CString("x")); }},
    {"copy variant",
     [](CQelString& s) {
         VARIANT v;
         win::VariantInit(&v);
         v.vt = win::VT_I4;
         return s.Copy(v);
     }},
    {"alloc", [](CQelString& s) { return s.Alloc(3); }},
    {"append wide", [](CQelString& s) { return s.Append(W(u"x")); }},
    {"append null", [](CQelString& s) { return s.Append(kNoText); }},
    {"append system string",
     [](CQelString& s) {
         win::BSTR b = MakeBstr(u"x");
         long rc = s.Append(b, true);
         win::SysFreeString(b);
         return rc;
     }},
    {"append string", [](CQelString& s) { return s.Append(CQelString(W(u"x"))); }},
    {"append 8-bit", [](CQelString& s) { return s.Append("x"); }},
    {"append CString", [](CQelString& s) { return s.Append(CString("x")); }},
    {"append char", [](CQelString& s) { return s.Append('x'); }},
    {"append wide char", [](CQelString& s) { return s.Append(static_cast<unsigned short>('x')); }},
    {"set at", [](CQelString& s) { return s.SetAt(0, 'x'); }},
    {"copy to string",
     [](CQelString& s) {
         CQelString target;
         return s.CopyTo(target);
     }},
    {"copy to system string",
     [](CQelString& s) {
         unsigned short* target = nullptr;
         return s.CopyTo(&target);
     }},
    {"copy to heap",
     [](CQelString& s) {
         unsigned short* target = nullptr;
         return s.CopyToWSTR(&target);
     }},
    {"copy to wide buffer",
     [](CQelString& s) {
         unsigned short buffer[4];
         return s.CopyToWSTR(buffer, 4);
     }},
    {"copy to 8-bit buffer",
     [](CQelString& s) {
         char buffer[4];
         return s.CopyToTSTR(buffer, 4);
     }},
    {"copy to new 8-bit text",
     [](CQelString& s) {
         char* target = nullptr;
         return s.CopyTo(&target);
     }},
};

// All rows run on the same string, so the null check after each one also ensures that no operation
// has given it a body for the next.
TEST_F(BodylessStringTest, ResultCodesAreFail) {
    for (const Call& c : kBodylessResultCodes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op(s()), win::E_FAIL);
        EXPECT_EQ(s().GetBSTR(), nullptr);
    }
}

TEST_F(BodylessStringTest, ReadsGiveTheirEmptyAnswers) {
    // The local reference hides the member function s() even in its own initializer, hence this->.
    CQelString& s = this->s();
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(s.IsNull());
    // operator! does not mirror IsNull here: it is false although IsNull is true.
    EXPECT_FALSE(!s);
    EXPECT_EQ(static_cast<const unsigned short*>(s), nullptr);
    EXPECT_EQ(static_cast<unsigned short*>(s), nullptr);
    EXPECT_EQ(s.GetBSTR(), nullptr);
    EXPECT_EQ(s.GetBSTRPtr(), nullptr);
    // CQelString overloads the address operator, so this yields null and not the address of the
    // object.
    EXPECT_EQ(&s, nullptr);
    EXPECT_EQ(s.Detach(), nullptr);
    EXPECT_EQ(s.GetCopy(), nullptr);
    EXPECT_EQ(s.GetCopyWSTR(), nullptr);
    EXPECT_EQ(static_cast<const char*>(s), nullptr);
    const CString& slot = s;
    EXPECT_TRUE(slot.IsEmpty());
    CString target("kept");
    EXPECT_EQ(s.CopyTo(target), 0u);
    EXPECT_EQ(s.AsCString().str(), "");

    EXPECT_EQ(s.GetAt(0), 0);
    // The cast selects the const operator[]; the writable one is covered in the next test.
    EXPECT_EQ(static_cast<const CQelString&>(s)[0], 0);
    // Comparisons give -1 whatever the other side is, even null or empty text, and the prefix,
    // suffix and equality checks are false even against empty strings.
    EXPECT_EQ(s.Compare(W(u"a")), -1);
    EXPECT_EQ(s.CompareNoCase(nullptr), -1);
    EXPECT_EQ(s.Collate(W(u"")), -1);
    EXPECT_EQ(s.CollateNoCase(W(u"a")), -1);
    EXPECT_FALSE(s.BeginsWith(W(u"")));
    EXPECT_FALSE(s.BeginsWithNoCase(W(u"")));
    EXPECT_FALSE(s.EndsWith(W(u"")));
    EXPECT_FALSE(s.EndsWithNoCase(nullptr));
    EXPECT_FALSE(CQelString::IsEqual(s, CString()));
    EXPECT_FALSE(CQelString::IsEqual(s, CQelString()));
    EXPECT_EQ(s.Find('a'), -1);
    EXPECT_EQ(s.Find(W(u"a")), -1);
    EXPECT_EQ(s.FindOneOf(W(u"a")), -1);
    EXPECT_EQ(s.ReverseFind('a'), -1);
    EXPECT_EQ(s.AsInt(), 0);
    EXPECT_EQ(s.AsInt64(), 0);
    EXPECT_DOUBLE_EQ(s.AsDouble(), 0.0);
    EXPECT_FALSE(s.AsBool(true));

    // Parts of the string come back empty, while a copy of the whole is null.
    EXPECT_TRUE(Holds(s.Mid(0), State::Empty));
    EXPECT_TRUE(Holds(s.Left(2), State::Empty));
    EXPECT_TRUE(Holds(s.Right(2), State::Empty));
    EXPECT_TRUE(Holds(CQelString(s), State::Null)) << "its text view is null";
}

TEST_F(BodylessStringTest, WritesLeaveItUnchanged) {
    CQelString& s = this->s();
    win::BSTR given = MakeBstr(u"given");
    // Attach must leave ownership with the caller here, which is why the test frees the BSTR
    // afterwards. If Attach kept it, that would leave the string with a dangling pointer.
    s.Attach(given);
    EXPECT_EQ(s.GetBSTR(), nullptr) << "not taken";
    win::SysFreeString(given);

    s = "text";
    s = W(u"text");
    s = CQelString(W(u"text"));
    s += "more";
    // The chain works only if each call returns the string itself even when it could store
    // nothing.
    s.FromInt(5).FromDouble(1.0).FromBool(true).FromChar('c');
    s.Free();
    // The writable operator[] returns a reference, so it needs somewhere to point even without a
    // body and for a negative index. The 'x' is not kept: the read below gives 0.
    s[0] = 'x';
    s[-1] = 'x';
    EXPECT_EQ(s[0], 0) << "the scratch cell";
    EXPECT_TRUE(s.IsNull());
    EXPECT_EQ(s.GetLength(), 0u);
    // std::addressof bypasses the overloaded operator and gives the object's real address, which
    // GetAddr must match.
    EXPECT_EQ(s.GetAddr(), std::addressof(s));
}

} // namespace
