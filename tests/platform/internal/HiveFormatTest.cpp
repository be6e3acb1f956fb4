// The hive file format: what Serialize writes and what Parse accepts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hive.h"
#include "qelplat/registry.h"

using namespace win;
using namespace win::hive;

namespace {

// Header fields after the magic, as laid out in hive.h.
constexpr std::size_t kVersionAt = 8, kLengthAt = 32, kHashAt = 40, kHeaderSize = 48;

// Computed here independently of the code under test, so a mistake there cannot confirm itself.
// The product wraps at 64 bits, as FNV-1a intends.
std::uint64_t Fnv1a(const std::string& s, std::size_t from) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = from; i < s.size(); ++i) {
        // Without the cast a byte above 0x7F could be sign-extended and flip the upper bits of the
        // hash as well.
        h ^= static_cast<unsigned char>(s[i]);
        h *= 0x100000001b3ull;
    }
    return h;
}

void Put(std::string& s, std::size_t at, std::uint64_t v, int bytes) {
    // Lowest byte first: the value 2 in four bytes becomes 02 00 00 00. It overwrites in place, so
    // the string must already reach that far.
    for (int i = 0; i < bytes; ++i) s[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// The header made to match the body again after the body was edited.
std::string Resealed(std::string s) {
    // Neither field lies in the hashed part, which starts after the header, so the two can be set
    // in either order.
    Put(s, kLengthAt, s.size() - kHeaderSize, 8);
    Put(s, kHashAt, Fnv1a(s, kHeaderSize), 8);
    return s;
}

Key Sample() {
    Key root;
    Key& software = root.AddSubkey(u"Software", 11);
    Key& vendor = software.AddSubkey(u"Vendor", 12);
    // An empty name, and further down a value without data and a key with no values, are the edge
    // cases the round trip has to keep.
    vendor.values.push_back(Value{u"", REG_SZ, {'a', 0, 0, 0}});
    vendor.values.push_back(Value{u"Count", REG_DWORD, {1, 2, 3, 4}});
    vendor.values.push_back(Value{u"Empty", REG_BINARY, {}});
    software.AddSubkey(u"\u00e9t\u00e9", 14); // last use of the references: adding moves subkeys
    root.AddSubkey(u"empty-key", 13);
    return root;
}

void ExpectSameTree(const Key& a, const Key& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.lastWrite, b.lastWrite);
    // The sizes must agree before the loop indexes both sides. A failed ASSERT ends only this
    // call, and the comparison goes on with the next sibling.
    ASSERT_EQ(a.values.size(), b.values.size());
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        EXPECT_EQ(a.values[i].name, b.values[i].name);
        EXPECT_EQ(a.values[i].type, b.values[i].type);
        EXPECT_EQ(a.values[i].data, b.values[i].data);
    }
    ASSERT_EQ(a.subkeys.size(), b.subkeys.size());
    for (std::size_t i = 0; i < a.subkeys.size(); ++i) ExpectSameTree(a.subkeys[i], b.subkeys[i]);
}

// A chain of `depth` keys below the root.
Key Chain(int depth) {
    Key root;
    Key* k = &root;
    // Each key gets a single child, so no list grows after `k` has moved into it and the pointer
    // stays valid.
    for (int i = 0; i < depth; ++i) k = &k->AddSubkey(u"k", 1);
    return root;
}

} // namespace

TEST(HiveFormat, RoundTripKeepsTreeAndGeneration) {
    const Key tree = Sample();
    const std::string bytes = Serialize(tree, 41, 0x1234);
    Key parsed;
    std::uint64_t generation = 0;
    std::string reason;
    ASSERT_TRUE(Parse(bytes, parsed, generation, reason)) << reason;
    EXPECT_EQ(generation, 41u);
    ExpectSameTree(tree, parsed);
    // Writing the parsed tree again must give the same bytes, which also covers whatever the
    // field-by-field comparison leaves out.
    EXPECT_EQ(Serialize(parsed, 41, 0x1234), bytes);
}

TEST(HiveFormat, HeaderIsLaidOutAsDocumented) {
    const std::string bytes = Serialize(Key{}, 7, 9);
    ASSERT_GE(bytes.size(), kHeaderSize);
    // The explicit length is needed because the eighth byte of the magic is a zero, where a plain
    // literal would end.
    EXPECT_EQ(bytes.substr(0, 8), std::string("QELHIVE\0", 8));
    EXPECT_EQ(bytes[kVersionAt], 1);
    std::uint64_t length = 0, hash = 0;
    for (int i = 0; i < 8; ++i) {
        length |= std::uint64_t(static_cast<unsigned char>(bytes[kLengthAt + std::size_t(i)])) << (8 * i);
        hash |= std::uint64_t(static_cast<unsigned char>(bytes[kHashAt + std::size_t(i)])) << (8 * i);
    }
    EXPECT_EQ(length, bytes.size() - kHeaderSize);
    EXPECT_EQ(hash, Fnv1a(bytes, kHeaderSize));
}

TEST(HiveFormat, NestingLimitIsTheSameForWritingAndReading) {
    // Tries one level below the limit, the limit itself and one above; only the last may fail.
    for (int depth : {kMaxDepth - 1, kMaxDepth, kMaxDepth + 1}) {
        Key parsed;
        std::uint64_t generation = 0;
        std::string reason;
        const bool ok = Parse(Serialize(Chain(depth), 1, 1), parsed, generation, reason);
        EXPECT_EQ(ok, depth <= kMaxDepth) << "depth " << depth << ": " << reason;
    }
}

TEST(HiveFormat, DamagedFilesAreRefusedAndLeaveTheTreeAlone) {
    const std::string good = Serialize(Sample(), 3, 5);
    Key twoSame;
    // Put into the list directly, so that the tree holds two names differing only in case. The
    // reader has to treat them as the same key.
    twoSame.subkeys.push_back(Key{u"Same", 1, {}, {}});
    twoSame.subkeys.push_back(Key{u"SAME", 1, {}, {}});
    Key twoValues;
    twoValues.values.push_back(Value{u"v", REG_DWORD, {1, 0, 0, 0}});
    twoValues.values.push_back(Value{u"V", REG_DWORD, {2, 0, 0, 0}});
    std::string badVersion = good;
    Put(badVersion, kVersionAt, 2, 4);
    std::string flipped = good;
    // Changes one bit and leaves the length right, so only the hash can reveal it.
    flipped.back() ^= 1;
    std::string hugeCount = good; // root name length 0, time, then the value count
    // The count sits at 48 + 4 + 8 = 60. The case is resealed below; otherwise the hash check
    // would refuse it before the count is looked at.
    Put(hugeCount, kHeaderSize + 4 + 8, 0xFFFFFFFFu, 4);
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "not a hive file"},
        {"header cut short", good.substr(0, kHeaderSize - 1), "not a hive file"},
        {"other magic", "XELHIVE" + good.substr(7), "not a hive file"},
        {"unknown version", badVersion, "unknown hive version 2"},
        {"body cut short", good.substr(0, good.size() - 1), "damaged or incomplete"},
        {"body changed", flipped, "damaged or incomplete"},
        {"trailing byte", Resealed(good + 'x'), "trailing bytes"},
        {"count beyond the file", Resealed(hugeCount), "truncated key"},
        {"key stored twice", Serialize(twoSame, 1, 1), "key stored twice"},
        {"value stored twice", Serialize(twoValues, 1, 1), "value stored twice"},
        {"nested too deeply", Serialize(Chain(kMaxDepth + 1), 1, 1), "nested too deeply"},
    };
    for (const Case& c : cases) {
        // Starts with a filled tree, so a reader that cleared or partly replaced it before finding
        // the damage would fail the comparison below.
        Key root = Sample();
        std::uint64_t generation = 77;
        std::string reason;
        EXPECT_FALSE(Parse(c.bytes, root, generation, reason)) << c.what;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        ExpectSameTree(root, Sample());
    }
}
