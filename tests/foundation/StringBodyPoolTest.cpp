// String bodies from the per-thread cache behind the body class's own
// allocation: bodies are handed out again, and the library allocation's
// failure hooks and the count of live system strings stay exact.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "QelString.h"
#include "SysStringCacheFixture.h"
#include "WideText.h"
#include "qelplat/lasterror.h"

using qeltest::W;

namespace {

using StringBodyPoolTest = qeltest::SysStringCacheFixture;

// Where a string's body lies (its system-string slot is inside it).
const void* BodyOf(CQelString& s) { return s.GetBSTRPtr(); }

TEST_F(StringBodyPoolTest, FreedBodyIsHandedToTheNextString) {
    const void* body = nullptr;
    {
        CQelString first(W(u"first"));
        body = BodyOf(first);
    }
    CQelString next(W(u"next"));
    EXPECT_EQ(BodyOf(next), body);
    EXPECT_EQ(qeltest::U(next), u"next");
}

TEST_F(StringBodyPoolTest, PlannedFailuresFailEvenWithCachedBodies) {
    { CQelString warm[4]; } // bodies in the cache
    win::testing::FailLibraryAllocations(1, false, 2);
    CQelString a, b;
    EXPECT_THROW(CQelString(W(u"third")), std::bad_alloc);
    CQelString fourth(W(u"fourth"));
    EXPECT_EQ(qeltest::U(fourth), u"fourth");

    win::testing::FailLibraryAllocations(1, true);
    CQelString bodiless(W(u"none"));
    EXPECT_EQ(bodiless.GetBSTRPtr(), nullptr);
    EXPECT_EQ(bodiless.GetLength(), 0u);
}

TEST_F(StringBodyPoolTest, BodyClassAllocationNeverReturnsNull) {
    // The body's operator new throws in both failure modes of the library
    // allocation, so a new-expression never builds a body at null.
    for (bool returnNull : {false, true}) {
        SCOPED_TRACE(returnNull ? "returns nothing" : "throws");
        win::testing::FailLibraryAllocations(1, returnNull);
        EXPECT_THROW(delete new Qel::CQelBSTR(W(u"x")), std::bad_alloc);
    }
    auto body = std::make_unique<Qel::CQelBSTR>(W(u"kept"));
    EXPECT_EQ(win::testing::LiveSysStrings(), live_ + 1);
    EXPECT_EQ(qeltest::U(*body), u"kept");
}

TEST_F(StringBodyPoolTest, LiveCountFollowsStringsThroughTheCache) {
    const struct {
        const char* name;
        int made; // system strings the strings hold
        std::vector<CQelString> (*build)();
    } kCases[] = {
        {"null strings hold none", 0, [] { return std::vector<CQelString>(10); }},
        {"texts", 10, [] { return std::vector<CQelString>(10, CQelString(W(u"text"))); }},
        {"copies of null are empty", 10,
         [] {
             std::vector<CQelString> v;
             const CQelString null;
             for (int i = 0; i < 10; ++i) v.push_back(null);
             return v;
         }},
        {"shortened in place", 10,
         [] {
             std::vector<CQelString> v(10, CQelString(W(u"a rather long text to be cut")));
             for (CQelString& s : v) s.Delete(1, 20);
             return v;
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 3; ++round) {
            {
                std::vector<CQelString> strings = c.build();
                EXPECT_EQ(win::testing::LiveSysStrings(), live_ + c.made);
            }
            EXPECT_EQ(win::testing::LiveSysStrings(), live_);
        }
    }
}

TEST_F(StringBodyPoolTest, DestroyingAStringKeepsTheLastError) {
    auto s = std::make_unique<CQelString>(W(u"text"));
    win::SetLastError(1234);
    s.reset();
    EXPECT_EQ(win::GetLastError(), 1234u);
}

} // namespace
