// CQelArray<T> and CQelIterator.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "QelArray.h"
#include "QelString.h"
#include "qelplat/memory.h"

namespace {

// Counts live instances; its copy may be told to throw.
struct Tracked {
    static int live;
    static int copiesBeforeThrow; // < 0: never throw

    int value;
    explicit Tracked(int v = 0) : value(v) { ++live; }
    // The check comes before the decrement, so a value of n lets n copies pass and the next one
    // throws: 2 goes to 1, then 0, then the third copy throws. The counter stays at 0 afterwards,
    // and later copies throw too until a test resets it. The throw comes before ++live because an
    // object whose constructor throws is never destroyed. Declaring this constructor also leaves
    // the type without a move, so moving a Tracked copies it and counts here.
    Tracked(const Tracked& other) : value(other.value) {
        if (copiesBeforeThrow == 0) throw std::runtime_error("copy");
        if (copiesBeforeThrow > 0) --copiesBeforeThrow;
        ++live;
    }
    // Assignment creates no object, so it neither changes live nor uses up copiesBeforeThrow.
    Tracked& operator=(const Tracked& other) = default;
    ~Tracked() { --live; }
};
int Tracked::live = 0;
int Tracked::copiesBeforeThrow = -1;

// Reads through GetCount and GetAt only, so one comparison with a vector checks count, order and
// values together.
template <class T>
std::vector<T> Contents(const CQelArray<T>& a) {
    std::vector<T> v;
    for (long i = 0; i < a.GetCount(); ++i) v.push_back(a.GetAt(i));
    return v;
}

std::vector<int> Values(const CQelArray<Tracked>& a) {
    std::vector<int> v;
    for (long i = 0; i < a.GetCount(); ++i) v.push_back(a.GetAt(i).value);
    return v;
}

class ArrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The allocator may already hold blocks from elsewhere, so leaks are measured against this
        // starting figure and not against zero.
        taskLive_ = win::testing::LiveTaskAllocations();
        Tracked::live = 0;
        Tracked::copiesBeforeThrow = -1;
    }
    void TearDown() override {
        // Some tests end with a failure still armed. It is cleared here so that it cannot hit the
        // next test. The arrays local to the test body are already destroyed, so whatever is still
        // counted below has leaked.
        win::testing::FailTaskAllocations(0);
        EXPECT_EQ(win::testing::LiveTaskAllocations(), taskLive_) << "task allocator blocks leaked";
        EXPECT_EQ(Tracked::live, 0) << "elements leaked";
    }

private:
    long taskLive_ = 0;
};

} // namespace

TEST_F(ArrayTest, AddsInOrderAndCounts) {
    CQelArray<int> a;
    EXPECT_EQ(a.GetCount(), 0);
    EXPECT_TRUE(a.IsEmpty());
    for (int v : {10, 20, 30}) EXPECT_TRUE(a.Add(v));
    EXPECT_EQ(a.GetCount(), 3);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_FALSE(a.IsEmpty());
    EXPECT_EQ(Contents(a), (std::vector<int>{10, 20, 30}));
}

TEST_F(ArrayTest, RemoveAtMovesTheFollowingElementsDown) {
    // Removing the first, the middle and the last element covers moving two, one and no followers.
    const struct {
        long index;
        std::vector<std::string> expected;
    } cases[] = {{0, {"b", "c"}}, {1, {"a", "c"}}, {2, {"a", "b"}}};
    for (const auto& c : cases) {
        CQelArray<std::string> a;
        for (const char* s : {"a", "b", "c"}) a.Add(s);
        a.RemoveAt(c.index);
        EXPECT_EQ(Contents(a), c.expected) << c.index;
    }
    CQelArray<Tracked> t;
    for (int v : {1, 2, 3}) t.Add(Tracked(v));
    t.RemoveAt(0);
    EXPECT_EQ(Values(t), (std::vector<int>{2, 3}));
    // Three elements were added and one removed. A count of 3 would mean the slot freed at the end
    // was never destroyed, and 1 that an element was destroyed twice.
    EXPECT_EQ(Tracked::live, 2);
}

TEST_F(ArrayTest, WritesThroughSetAtElementAtAndIndex) {
    CQelArray<CQelString> a;
    for (const char* s : {"x", "y", "z"}) a.Add(CQelString(s));
    EXPECT_TRUE(a.SetAt(0, CQelString("first")));
    a.ElementAt(1) = "second";
    a[2] = "third";
    const CQelArray<CQelString>& ca = a;
    // The copy is taken through the const operator and then changed, so the array's third element
    // must still read "third".
    CQelString copy = ca[2];
    copy = "changed";
    EXPECT_STREQ(static_cast<const char*>(a.GetAt(0)), "first");
    EXPECT_STREQ(static_cast<const char*>(a.GetAt(1)), "second");
    EXPECT_STREQ(static_cast<const char*>(a.GetAt(2)), "third");
}

TEST_F(ArrayTest, RemoveAllKeepsTheBlockAndDestroysTheElements) {
    CQelArray<Tracked> a;
    for (int v = 0; v < 5; ++v) a.Add(Tracked(v));
    // Taken while five elements are stored. The same figure after RemoveAll shows that the block
    // was kept although its elements were destroyed.
    const long blocks = win::testing::LiveTaskAllocations();
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(win::testing::LiveTaskAllocations(), blocks);
    // Refilling up to the old size needs no allocation.
    win::testing::FailTaskAllocations(1);
    // The next allocation is set to fail, so an Add that asked for a new block would throw here.
    // None does, and TearDown clears the unused failure.
    for (int v = 0; v < 5; ++v) a.Add(Tracked(v));
    EXPECT_EQ(a.GetCount(), 5);
}

TEST_F(ArrayTest, CopiesAreIndependent) {
    CQelArray<CQelString> source;
    for (const char* s : {"a", "b", "c"}) source.Add(CQelString(s));

    CQelArray<CQelString> constructed(source);
    CQelArray<CQelString> assigned;
    assigned.Add(CQelString("old"));
    assigned = source; // replaces every element
    EXPECT_EQ(assigned.GetCount(), 3);

    source.ElementAt(0) = "changed";
    source.Add(CQelString("d"));
    for (const CQelArray<CQelString>* copy : {&constructed, &assigned}) {
        ASSERT_EQ(copy->GetCount(), 3);
        EXPECT_STREQ(static_cast<const char*>(copy->GetAt(0)), "a");
        EXPECT_STREQ(static_cast<const char*>(copy->GetAt(2)), "c");
    }
    constructed.RemoveAll();
    EXPECT_EQ(source.GetCount(), 4);

    // A smaller source reuses the target's block.
    CQelArray<CQelString> small;
    small.Add(CQelString("only"));
    assigned = small;
    ASSERT_EQ(assigned.GetCount(), 1);
    EXPECT_STREQ(static_cast<const char*>(assigned.GetAt(0)), "only");
}

TEST_F(ArrayTest, AssigningToItselfKeepsTheElements) {
    CQelArray<Tracked> a;
    for (int v : {1, 2, 3}) a.Add(Tracked(v));
    // The alias makes source and target the same object. Emptying the target before reading the
    // source would lose everything.
    CQelArray<Tracked>& same = a;
    a = same;
    EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3}));
    a.RemoveAllAndCopyFrom(same);
    EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3}));
    // Three live objects show that neither self-copy left a second set behind or destroyed an
    // element twice.
    EXPECT_EQ(Tracked::live, 3);
}

TEST_F(ArrayTest, PointerArraysNeverDeleteTheObjects) {
    struct Object {
        int* destroyed;
        ~Object() { ++*destroyed; }
    };
    int destroyed = 0;
    // The objects live on the stack and must not be deleted by the array. The counter is declared
    // before them because their destructors still write to it when the test ends.
    Object x{&destroyed}, y{&destroyed};
    {
        CQelArray<Object*> a;
        a.Add(&x);
        a.Add(&y);
        a.RemoveAt(0);
        a.RemoveAll();
        // Leaves a pointer in the array for its destructor to meet, after RemoveAt and RemoveAll
        // have each dropped one.
        a.Add(&x);
    }
    EXPECT_EQ(destroyed, 0);
}

// Adding one of the array's own elements while the block is full: the value
// must be taken before the old block goes.
template <class T>
class OwnElementTest : public ArrayTest {};

template <class T>
T MakeValue(int i);
template <>
int MakeValue<int>(int i) {
    return i;
}
template <>
std::string MakeValue<std::string>(int i) {
    return "value number " + std::to_string(i) + " long enough to live on the heap";
}
template <>
CQelString MakeValue<CQelString>(int i) {
    return CQelString(std::to_string(i).c_str());
}
template <>
Tracked MakeValue<Tracked>(int i) {
    return Tracked(i);
}

// One name for all element types lets the typed test compare them alike. Tracked has no operator==
// and is compared by its value.
bool Same(int a, int b) { return a == b; }
bool Same(const std::string& a, const std::string& b) { return a == b; }
bool Same(const CQelString& a, const CQelString& b) { return CQelString::IsEqual(a, b); }
bool Same(const Tracked& a, const Tracked& b) { return a.value == b.value; }

using ElementTypes = ::testing::Types<int, std::string, CQelString, Tracked>;
TYPED_TEST_SUITE(OwnElementTest, ElementTypes);

TYPED_TEST(OwnElementTest, AddOfOwnElementWhileGrowingCopiesItFirst) {
    CQelArray<TypeParam> a;
    a.Add(MakeValue<TypeParam>(0));
    std::vector<TypeParam> expected{MakeValue<TypeParam>(0)};
    for (int i = 1; i < 40; ++i) {
        const long from = (i * 7) % a.GetCount();
        a.Add(a.ElementAt(from)); // a reference into the array itself
        expected.push_back(expected[static_cast<std::size_t>(from)]);
        a.Add(MakeValue<TypeParam>(i));
        expected.push_back(MakeValue<TypeParam>(i));
    }
    ASSERT_EQ(static_cast<std::size_t>(a.GetCount()), expected.size());
    for (long i = 0; i < a.GetCount(); ++i) EXPECT_TRUE(Same(a.GetAt(i), expected[static_cast<std::size_t>(i)])) << i;
}

TEST_F(ArrayTest, GrowsToSizePlusMaxOfSizeAndOne) {
    // A failing allocator shows when Add needs a new block; the failed Add
    // leaves the array as it was.
    for (bool trivial : {true, false}) {
        SCOPED_TRACE(trivial ? "int" : "Tracked");
        // Both arrays are built before the allocator is armed, because constructing an empty array
        // allocates as well.
        CQelArray<int> ints;
        CQelArray<Tracked> tracked;
        std::vector<long> grewAt;
        for (int i = 0; i < 40; ++i) {
            // Armed again in each round. If the block has room, the failure stays unused and Add
            // succeeds; if it is full, Add throws and the index is recorded.
            win::testing::FailTaskAllocations(1);
            try {
                trivial ? ints.Add(i) : tracked.Add(Tracked(i));
            } catch (const CQelOutOfMemoryException&) {
                grewAt.push_back(i);
                win::testing::FailTaskAllocations(0);
                const long count = trivial ? ints.GetCount() : tracked.GetCount();
                EXPECT_EQ(count, i);
                // The retry puts i at index i, so the array ends as 0 to 39 whatever rounds
                // failed.
                trivial ? ints.Add(i) : tracked.Add(Tracked(i));
            }
        }
        win::testing::FailTaskAllocations(0);
        // A full block of n grows to n + max(n, 1): 0 to 1, 1 to 2, 2 to 4 and so on up to 32 to
        // 64. Adding element i therefore allocates just when i equals the current block size.
        EXPECT_EQ(grewAt, (std::vector<long>{0, 1, 2, 4, 8, 16, 32}));
        std::vector<int> expected;
        for (int i = 0; i < 40; ++i) expected.push_back(i);
        if (trivial)
            EXPECT_EQ(Contents(ints), expected);
        else
            EXPECT_EQ(Values(tracked), expected);
    }
}

TEST_F(ArrayTest, ConstructionThrowsWhenStorageCannotBeAllocated) {
    // Even an empty array needs its storage, so the default constructor can throw. The one armed
    // failure is used up by it, and source below allocates normally.
    win::testing::FailTaskAllocations(1);
    EXPECT_THROW(CQelArray<int>(), CQelOutOfMemoryException);

    CQelArray<Tracked> source;
    for (int v = 0; v < 3; ++v) source.Add(Tracked(v));
    // The storage succeeds, the element block does not.
    win::testing::FailTaskAllocations(1, 1);
    EXPECT_THROW(CQelArray<Tracked> copy(source), CQelOutOfMemoryException);
    // Only the source's elements are alive. The storage already obtained for the failed copy must
    // be released as well, which TearDown checks.
    EXPECT_EQ(Tracked::live, 3);
}

TEST_F(ArrayTest, FailedAssignmentLeavesTheTargetAsItWas) {
    CQelArray<Tracked> source;
    for (int v = 0; v < 8; ++v) source.Add(Tracked(v));
    CQelArray<Tracked> target;
    target.Add(Tracked(100));

    win::testing::FailTaskAllocations(1);
    EXPECT_THROW(target = source, CQelOutOfMemoryException);
    win::testing::FailTaskAllocations(0);
    EXPECT_EQ(Values(target), (std::vector<int>{100}));

    Tracked::copiesBeforeThrow = 4; // the fifth element's copy throws
    EXPECT_THROW(target = source, std::runtime_error);
    Tracked::copiesBeforeThrow = -1;
    EXPECT_EQ(Values(target), (std::vector<int>{100}));
    EXPECT_EQ(Tracked::live, 9);
}

TEST_F(ArrayTest, ThrowingCopyDuringGrowthLeavesTheArrayAsItWas) {
    CQelArray<Tracked> a;
    for (int v = 0; v < 4; ++v) a.Add(Tracked(v)); // the block is full now
    Tracked::copiesBeforeThrow = 2;                // the argument and one element copy, then throw
    EXPECT_THROW(a.Add(Tracked(4)), std::runtime_error);
    Tracked::copiesBeforeThrow = -1;
    EXPECT_EQ(Values(a), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Tracked::live, 4);
}

TEST_F(ArrayTest, MovedFromArrayIsNotInitialisedUntilAssigned) {
    CQelArray<int> a;
    a.Add(7);
    CQelArray<int> b(std::move(a));
    EXPECT_EQ(Contents(b), (std::vector<int>{7}));

    // The const reference selects the const operator[], which needs its own check.
    const CQelArray<int>& ca = a;
    // Each use of the moved-from array must throw, including its use as the source of a copy or an
    // assignment. The calls are wrapped in functions so that a failure is reported under the
    // member's name.
    const std::vector<std::pair<const char*, std::function<void()>>> members = {
        {"Add", [&] { a.Add(1); }},
        {"GetAt", [&] { (void)a.GetAt(0); }},
        {"SetAt", [&] { a.SetAt(0, 1); }},
        {"ElementAt", [&] { (void)a.ElementAt(0); }},
        {"operator[]", [&] { (void)a[0]; }},
        {"const operator[]", [&] { (void)ca[0]; }},
        {"RemoveAt", [&] { a.RemoveAt(0); }},
        {"RemoveAll", [&] { a.RemoveAll(); }},
        {"GetCount", [&] { (void)a.GetCount(); }},
        {"GetSize", [&] { (void)a.GetSize(); }},
        {"IsEmpty", [&] { (void)a.IsEmpty(); }},
        {"RemoveAllAndCopyFrom", [&] { a.RemoveAllAndCopyFrom(b); }},
        {"copy of it", [&] { CQelArray<int> c(a); }},
        {"assigning it", [&] { b = a; }},
    };
    for (const auto& [name, call] : members) EXPECT_THROW(call(), CQelNotInitializedException) << name;
    // Neither the refused copy from b nor the refused assignment to b may change what b holds.
    EXPECT_EQ(Contents(b), (std::vector<int>{7}));

    // Assigning is the way back: the array gets storage again and accepts Add as before.
    a = b;
    a.Add(8);
    EXPECT_EQ(Contents(a), (std::vector<int>{7, 8}));
    CQelArray<int> c;
    c = std::move(a);
    EXPECT_EQ(Contents(c), (std::vector<int>{7, 8}));
}

TEST_F(ArrayTest, ExportedPointerInstances) {
    // Only forward declarations are needed for the library's instances.
    CQelArray<CQelNode*> nodes;
    nodes.Add(nullptr);
    // The address only serves as a distinct non-null value. It is stored and compared, never
    // followed, because the pointed-to type is incomplete here.
    nodes.Add(reinterpret_cast<CQelNode*>(&nodes));
    CQelArray<CQelNode*> copy(nodes);
    EXPECT_EQ(copy.GetAt(1), reinterpret_cast<CQelNode*>(&nodes));
    CQelArray<CQelDiskItem*> items;
    items.Add(nullptr);
    items.SetAt(0, reinterpret_cast<CQelDiskItem*>(&items));
    EXPECT_EQ(items[0], reinterpret_cast<CQelDiskItem*>(&items));
}

namespace {
// Counts down from n to the end and reports its destruction. It expects n to be zero or more,
// since IsEnd tests for exactly 0. The override on the destructor compiles only if the base
// destructor is virtual, which deleting through the base relies on.
class CountingIterator : public CQelIterator {
public:
    CountingIterator(int n, int* destroyed) : left_(n), destroyed_(destroyed) {}
    ~CountingIterator() override { ++*destroyed_; }
    bool IsEnd() const override { return left_ == 0; }
    void Next() { --left_; }

private:
    int left_;
    int* destroyed_;
};
} // namespace

TEST(Iterator, DerivedEnumerationsAreUsedAndDeletedThroughTheBase) {
    int destroyed = 0;
    CQelIterator* it = new CountingIterator(2, &destroyed);
    int steps = 0;
    while (!it->IsEnd()) {
        // Stepping is done through the derived type, while the end test and the delete go through
        // the base pointer.
        static_cast<CountingIterator*>(it)->Next();
        ++steps;
    }
    EXPECT_EQ(steps, 2);
    delete it;
    EXPECT_EQ(destroyed, 1);
}
