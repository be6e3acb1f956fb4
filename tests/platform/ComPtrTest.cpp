// The COM smart pointer: every path that takes, hands over or gives up a
// reference, checked against the object's own count.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "qelplat/comptr.h"

using namespace win;

namespace {

constexpr IID kIidOther = {0x1b2c3d4e, 0x0001, 0x0002, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};

// An object with a visible count that is never deleted by Release, so the
// count can be read after the last reference is gone. QueryInterface
// answers `answer`; with `strayOnFailure` it also hands out a reference
// when it fails, as a careless server might.
class Counted : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        if (SUCCEEDED(answer) || strayOnFailure) {
            AddRef();
            *object = static_cast<IUnknown*>(this);
        }
        return answer;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        --refs;
        if (releaseHook) releaseHook();
        return refs;
    }

    ULONG refs = 1; // the creator's reference
    HRESULT answer = S_OK;
    bool strayOnFailure = false;
    std::function<void()> releaseHook;
};

TEST(ComPtr, FromRawPointerTakesItsOwnReference) {
    Counted object;
    {
        ComPtr<Counted> p(&object);
        EXPECT_EQ(object.refs, 2u);
        EXPECT_EQ(p.Get(), &object);
        EXPECT_TRUE(p);
    }
    EXPECT_EQ(object.refs, 1u);
}

TEST(ComPtr, AttachTakesOverAndDetachGivesBack) {
    Counted object;
    ComPtr<Counted> p;
    p.Attach(&object);
    EXPECT_EQ(object.refs, 1u);
    Counted* raw = p.Detach();
    EXPECT_EQ(raw, &object);
    EXPECT_FALSE(p);
    EXPECT_EQ(object.refs, 1u);
}

TEST(ComPtr, AttachReleasesWhatWasHeld) {
    Counted first;
    Counted second;
    ComPtr<Counted> p(&first);
    p.Attach(&second);
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(second.refs, 1u);
    p.Detach();
}

TEST(ComPtr, CopiesReferenceAndMovesDoNot) {
    Counted object;
    ComPtr<Counted> a(&object); // 2
    ComPtr<Counted> b(a);       // 3
    EXPECT_EQ(object.refs, 3u);
    ComPtr<Counted> c(std::move(a));
    EXPECT_EQ(object.refs, 3u);
    EXPECT_FALSE(a);
    EXPECT_EQ(c.Get(), &object);
    ComPtr<Counted> d;
    d = b;
    EXPECT_EQ(object.refs, 4u);
    d = std::move(c);
    EXPECT_EQ(object.refs, 3u); // d's old reference went, c's moved in
    EXPECT_FALSE(c);
    ComPtr<IUnknown> base(b); // to a base interface: a further reference
    EXPECT_EQ(object.refs, 4u);
    ComPtr<IUnknown> movedBase(std::move(d));
    EXPECT_EQ(object.refs, 4u);
    EXPECT_FALSE(d);
}

TEST(ComPtr, AssigningToItselfKeepsTheReference) {
    Counted object;
    ComPtr<Counted> p(&object);
    ComPtr<Counted>& same = p;
    p = same;
    EXPECT_EQ(object.refs, 2u);
    p = std::move(same);
    EXPECT_EQ(object.refs, 2u);
    EXPECT_EQ(p.Get(), &object);
    p = p.Get();
    EXPECT_EQ(object.refs, 2u);
}

TEST(ComPtr, ResetAndNullAssignmentRelease) {
    Counted object;
    ComPtr<Counted> p(&object);
    EXPECT_EQ(p.Reset(), 1u); // what Release returned
    EXPECT_FALSE(p);
    EXPECT_EQ(p.Reset(), 0u); // empty: nothing to release
    p = &object;
    EXPECT_EQ(object.refs, 2u);
    p = nullptr;
    EXPECT_EQ(object.refs, 1u);
}

// Code run by Release must not find the old interface still held.
TEST(ComPtr, ResetClearsBeforeReleasing) {
    Counted object;
    ComPtr<Counted> p(&object);
    bool sawEmpty = false;
    object.releaseHook = [&] { sawEmpty = !p; };
    p.Reset();
    EXPECT_TRUE(sawEmpty);
    object.releaseHook = nullptr;
}

TEST(ComPtr, ReleaseAndGetAddressOfEmptiesTheSlot) {
    Counted object;
    ComPtr<Counted> p(&object);
    Counted** slot = p.ReleaseAndGetAddressOf();
    EXPECT_EQ(object.refs, 1u);
    EXPECT_EQ(*slot, nullptr);
    object.AddRef();
    *slot = &object; // as an out-parameter is filled
    EXPECT_EQ(p.Get(), &object);
    p.Reset();
    EXPECT_EQ(object.refs, 1u);
    ComPtr<Counted> q(&object);
    EXPECT_EQ(*q.GetAddressOf(), &object); // keeps what it holds
    EXPECT_EQ(object.refs, 2u);
}

TEST(ComPtr, CopyToHandsOutAReference) {
    Counted object;
    ComPtr<Counted> p(&object);
    Counted* out = nullptr;
    EXPECT_EQ(p.CopyTo(&out), S_OK);
    EXPECT_EQ(out, &object);
    EXPECT_EQ(object.refs, 3u);
    out->Release();
    EXPECT_EQ(p.CopyTo(nullptr), E_POINTER);
}

struct AsCase {
    const char* name;
    HRESULT answer;
    bool strayOnFailure;
    bool heldBefore; // the target held a reference before the call
    ULONG refsAfter; // of the object, the source's reference included
    bool targetHolds;
};

class ComPtrAs : public ::testing::TestWithParam<AsCase> {};

TEST_P(ComPtrAs, LeavesNoReferenceBehindOnFailure) {
    const AsCase& c = GetParam();
    Counted object;
    Counted previous;
    object.answer = c.answer;
    object.strayOnFailure = c.strayOnFailure;
    ComPtr<Counted> source;
    source.Attach(&object);
    ComPtr<IUnknown> target;
    if (c.heldBefore) target = &previous;
    EXPECT_EQ(source.As(kIidOther, &target), c.answer);
    EXPECT_EQ(object.refs, c.refsAfter);
    EXPECT_EQ(previous.refs, 1u); // whatever the target held is gone
    EXPECT_EQ(bool(target), c.targetHolds);
    target.Reset();
    source.Detach();
}

INSTANTIATE_TEST_SUITE_P(Answers, ComPtrAs,
                         ::testing::Values(AsCase{"Found", S_OK, false, false, 2, true},
                                           AsCase{"FoundReplacingHeld", S_OK, false, true, 2, true},
                                           AsCase{"Refused", E_NOINTERFACE, false, true, 1, false},
                                           AsCase{"RefusedHandingOutAnyway", E_NOINTERFACE, true, true, 1, false},
                                           AsCase{"PositiveSuccess", S_FALSE, false, false, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ComPtr, AsOfAnEmptyPointerFails) {
    Counted previous;
    ComPtr<Counted> empty;
    ComPtr<IUnknown> target(&previous);
    EXPECT_EQ(empty.As(kIidOther, target), E_POINTER);
    EXPECT_FALSE(target);
    EXPECT_EQ(previous.refs, 1u);
    EXPECT_EQ(empty.As<IUnknown>(kIidOther, nullptr), E_POINTER);
}

} // namespace
