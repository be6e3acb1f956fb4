// Property collections, and the node's property operations against the
// reference service (single reads and writes, the batch read in one
// command, loading ahead).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NodeTreeFixture.h"
#include "QelProperty.h"

namespace {

using qeltest::S;
using qeltest::Text;

// Left as the last error when a name is empty or an iterator pointer is null.
constexpr unsigned long kBadArgument = 0x10000fa2u;
// Left when there is nothing to remove, when a walk runs past its last entry, and when Element is
// used on a collection without entries.
constexpr unsigned long kNoEntry = 1;

// The names of the collection in iteration order.
std::vector<std::u16string> Names(const CQelPropertyCollection& properties) {
    std::vector<std::u16string> names;
    CQelPropertyIterator it;
    for (CQelProperty* p = properties.GetFirst(&it); p; p = properties.GetNext(&it))
        names.push_back(Text(p->GetName()));
    return names;
}

TEST(PropertyCollectionTest, KeysDifferingInCaseAreOneEntry) {
    CQelPropertyCollection properties;
    ASSERT_TRUE(properties.Add(CQelProperty(S(u"Comment"), S(u"first"), 1L)));
    // The later Add replaces the whole entry and not just its value: the count stays 1, while the
    // spelling of the name, the string and the flags all become those of the second property.
    ASSERT_TRUE(properties.Add(CQelProperty(S(u"COMMENT"), S(u"second"), 2L)));
    EXPECT_EQ(properties.GetCount(), 1);
    CQelProperty entry = properties.Get(S(u"comment"));
    EXPECT_EQ(Text(entry.GetName()), u"COMMENT");
    EXPECT_EQ(Text(entry.GetString()), u"second");
    EXPECT_EQ(entry.GetFlags(), 2);
    EXPECT_TRUE(properties.Contains(S(u"cOmMeNt")));
}

TEST(PropertyCollectionTest, EmptyNamesAndMissingEntries) {
    CQelPropertyCollection properties;
    EXPECT_FALSE(properties.Add(CQelProperty()));
    EXPECT_EQ(properties.GetLastError(), kBadArgument);
    // A missing entry is no error for Get: it hands back a property with the requested name, an
    // empty string and last error 0. The result alone therefore doesn't tell a missing entry from
    // an empty one. Remove, below, does report the missing entry.
    CQelProperty missing = properties.Get(S(u"Nothing"));
    EXPECT_EQ(properties.GetLastError(), 0u);
    EXPECT_EQ(Text(missing.GetName()), u"Nothing");
    EXPECT_EQ(Text(missing.GetString()), u"");
    EXPECT_EQ(Text(properties.Get(S(u"")).GetName()), u"");
    EXPECT_EQ(properties.GetLastError(), kBadArgument);
    EXPECT_FALSE(properties.Remove(S(u"Nothing")));
    EXPECT_EQ(properties.GetLastError(), kNoEntry);
    // Without entries Element hands out the spare property.
    properties.Element(S(u"A")) = S(u"lost");
    EXPECT_EQ(properties.GetLastError(), kNoEntry);
    EXPECT_EQ(properties.GetCount(), 0);
}

TEST(PropertyCollectionTest, ElementInsertsANamedEntryThatIterationReaches) {
    CQelPropertyCollection properties;
    // This entry has to come first: as long as the collection is empty, Element only hands out the
    // spare property and the assignment after it would be lost.
    properties.Add(S(u"B"), 0);
    properties.Element(S(u"C")) = S(u"see");
    properties["A"] = S(u"a");
    // The entries went in as B, C, A and come out as A, B, C, so the iteration follows the names
    // and not the order of insertion.
    EXPECT_EQ(Names(properties), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    EXPECT_EQ(Text(properties.Get(S(u"c")).GetString()), u"see");
    // The spare property of an empty name keeps nothing.
    properties.Element(S(u"")) = S(u"x");
    EXPECT_EQ(properties.GetLastError(), kBadArgument);
    // The "x" assigned just before must not show up here, or one caller's lost value would leak
    // into the next caller's property.
    EXPECT_EQ(Text(properties.Element(S(u"")).GetString()), u"");
    EXPECT_EQ(properties.GetCount(), 3);
}

TEST(PropertyCollectionTest, IterationEndsWithOneAndRemovalMovesOn) {
    CQelPropertyCollection properties;
    // Added as c, a, b but walked as a, b, c, which is why the removal below takes "a" first.
    for (const char16_t* name : {u"c", u"a", u"b"}) properties.Add(S(name), 0);
    CQelPropertyIterator it;
    EXPECT_TRUE(it.IsEnd());
    EXPECT_EQ(properties.GetFirst(nullptr), nullptr);
    EXPECT_EQ(properties.GetLastError(), kBadArgument);
    ASSERT_NE(properties.GetFirst(&it), nullptr);
    // Removing through the iterator already moves it to the following entry. A loop that called
    // GetNext after each removal would therefore skip one: here GetNext goes from "b" straight to
    // "c".
    ASSERT_TRUE(properties.Remove(&it)); // "a"; now at "b"
    EXPECT_EQ(Text(it.GetCurrent()->GetName()), u"b");
    ASSERT_NE(properties.GetNext(&it), nullptr); // "c"
    EXPECT_EQ(properties.GetNext(&it), nullptr);
    // Running off the end of a filled collection leaves kNoEntry, whereas GetFirst on an empty
    // one, at the end of this test, returns null with last error 0. Null alone doesn't say which
    // of the two happened.
    EXPECT_EQ(properties.GetLastError(), kNoEntry);
    EXPECT_TRUE(it.IsEnd());
    // At the end the iterator stands on no entry, so the removal fails and "b" and "c" both
    // survive.
    EXPECT_FALSE(properties.Remove(&it));
    EXPECT_EQ(Names(properties), (std::vector<std::u16string>{u"b", u"c"}));
    properties.RemoveAll();
    EXPECT_TRUE(properties.IsEmpty());
    EXPECT_EQ(properties.GetFirst(&it), nullptr);
    EXPECT_EQ(properties.GetLastError(), 0u);
}

TEST(PropertyCollectionTest, CopiesAreIndependent) {
    CQelPropertyCollection properties;
    properties.Add(CQelProperty(S(u"A"), S(u"1"), 0L));
    CQelPropertyCollection copy(properties);
    CQelPropertyCollection assigned;
    // The target starts with an entry of its own, so an assignment that merged instead of
    // replacing would leave "Z" behind.
    assigned.Add(S(u"Z"), 0);
    assigned = properties;
    // The source is changed after both copies are made, once in a value and once by a new entry.
    // Shared storage would show as "2" or as an extra "B" in the copies.
    properties.Element(S(u"A")) = S(u"2");
    properties.Add(S(u"B"), 0);
    for (const CQelPropertyCollection* c : {&copy, &assigned}) {
        EXPECT_EQ(Names(*c), (std::vector<std::u16string>{u"A"}));
        EXPECT_EQ(Text(c->Get(S(u"A")).GetString()), u"1");
    }
}

// --- node properties ----------------------------------------------------------------

constexpr const char* kTree = R"(
project Art LocalPath=C:\work\Art ServerPath=//srv/Art
  folder maps Comment:4=walls
    file a.tga WkspcFlags=8
)";

class NodePropertyTest : public qeltest::NodeTreeFixture {
protected:
    const char* Tree() const override { return kTree; }
};

TEST_F(NodePropertyTest, SingleReadsAndWrites) {
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    ASSERT_NE(maps, nullptr);
    // The property passed in says what to read and also receives the answer: it goes in with flags
    // 0 and comes back with "walls" and the 4 from "Comment:4=walls" in the tree.
    CQelProperty comment(S(u"Comment"), 0L);
    ASSERT_TRUE(maps->GetProperty(comment));
    EXPECT_EQ(Text(comment.GetString()), u"walls");
    EXPECT_EQ(comment.GetFlags(), 4);
    CQelProperty unknown(S(u"NoSuchProperty"), 0L);
    // A name the service doesn't know still reads successfully, with an empty string and last
    // error 0. Callers can't use the result to find out whether a property exists.
    EXPECT_TRUE(maps->GetProperty(unknown));
    EXPECT_EQ(Text(unknown.GetString()), u"");
    EXPECT_EQ(maps->GetLastError(), 0u);

    ASSERT_TRUE(maps->SetProperty(CQelProperty(S(u"Comment"), S(u"floors"), 0L)));
    EXPECT_EQ(Text(maps->GetStringProperty(S(u"Comment"), 0)), u"floors");
    EXPECT_FALSE(maps->SetProperty(CQelProperty(S(u"Name"), S(u"renamed"), 0L)));
    EXPECT_EQ(maps->GetLastError(), 0x80070005u); // the service keeps names read-only
    EXPECT_EQ(Text(maps->GetLocalPath()), qelsvc::test::WorkingPath16("Art/maps"));
    // Only the project has a ServerPath in the tree; the folder's path is that value with its own
    // name added.
    EXPECT_EQ(Text(maps->GetServerPath()), u"//srv/Art/maps");
    EXPECT_EQ(Text(maps->GetDbPath()), u"Art\\maps");
}

TEST_F(NodePropertyTest, TheBatchReadIsOneCommand) {
    CQelNode* file = Find(u"\\Workspace\\Art\\maps\\a.tga");
    ASSERT_NE(file, nullptr);
    CQelPropertyCollection properties;
    for (const char16_t* name : {u"WkspcFlags", u"LocalPath", u"Unknown", u"Name"}) properties.Add(S(name), 0);
    // Looking up the file may have called the service already, so the log is cleared here to make
    // the count below cover the batch read alone.
    Controls().ClearLog();
    ASSERT_TRUE(file->GetProperties(properties, 0)) << std::hex << file->GetLastError();
    EXPECT_EQ(Calls(), 1u);
    // The batch read runs the same command as loading ahead; the difference lies in how the result
    // is treated, since GetProperties fills the collection and reports failures.
    EXPECT_EQ(LastArgs("Namespace.RunCommand")[2], "PrefetchProperties");
    EXPECT_EQ(Text(properties.Get(S(u"WkspcFlags")).GetString()), u"8");
    EXPECT_EQ(Text(properties.Get(S(u"LocalPath")).GetString()), qelsvc::test::WorkingPath16("Art/maps/a.tga"));
    EXPECT_EQ(Text(properties.Get(S(u"Unknown")).GetString()), u"");
    EXPECT_EQ(Text(properties.Get(S(u"Name")).GetString()), u"a.tga");

    // With no names to ask for, the read succeeds instead of being refused as a bad argument.
    CQelPropertyCollection none;
    EXPECT_TRUE(file->GetProperties(none, 0));
    Controls().Inject("Namespace.RunCommand", static_cast<win::HRESULT>(0x80070003u));
    EXPECT_FALSE(file->GetProperties(properties, 0));
    EXPECT_EQ(file->GetLastError(), 0x80070003u);
}

TEST_F(NodePropertyTest, LoadingAheadSucceedsWhateverTheServiceSays) {
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    CQelPropertyCollection properties;
    properties.Add(CQelProperty(S(u"Comment"), 5L));
    properties.Add(S(u"LocalPath"), 0);
    Controls().ClearLog();
    EXPECT_TRUE(maps->PrefetchProperties(properties));
    std::vector<std::string> args = LastArgs("Namespace.RunCommand");
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[5], "5"); // 2 x 2 + 1 slots
    EXPECT_EQ(args[6], "4"); // in use: name and flags of each
    // The real service accepts the command. This is checked separately because PrefetchProperties
    // returns true even when the command fails, as the injected error below shows.
    EXPECT_EQ(Controls().CallsOf("Namespace.RunCommand").back().result, 0);
    Controls().Inject("Namespace.RunCommand", static_cast<win::HRESULT>(0x80004005u));
    // The injected failure is swallowed: the call returns true and the last error is 0.
    // GetProperties, given a failing command, returns false and keeps the code.
    EXPECT_TRUE(maps->PrefetchProperties(properties));
    EXPECT_EQ(maps->GetLastError(), 0u);
}

TEST_F(NodePropertyTest, WithoutServiceOrNameTheReadsFailClearly) {
    CQelVirtualNode unnamed;
    EXPECT_EQ(Text(unnamed.GetLocalPath()), u"");
    EXPECT_EQ(unnamed.GetLastError(), 0x100000a0u);
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    // The proxy is one static pointer shared by all nodes, so it has to be put back at the end of
    // the test. The checks in between are EXPECT and not ASSERT, because a failed ASSERT would
    // return early and leave the pointer null for later tests.
    CQelNode::m_pNamespaceProxy = nullptr;
    CQelProperty comment(S(u"Comment"), 0L);
    EXPECT_FALSE(maps->GetProperty(comment));
    EXPECT_EQ(maps->GetLastError(), 0x10000fa1u);
    EXPECT_EQ(Text(maps->GetLocalPath()), u"");
    // The path getter reports a code of its own here, not the 0x10000fa1 that the plain property
    // read leaves for the same missing proxy.
    EXPECT_EQ(maps->GetLastError(), 0x10000096u);
    CQelPropertyCollection properties;
    EXPECT_FALSE(maps->GetProperties(properties, 0));
    // Loading ahead hides errors from the service, but without a proxy it can't send anything and
    // does fail.
    EXPECT_FALSE(maps->PrefetchProperties(properties));
    EXPECT_EQ(maps->GetLastError(), 0x10000fa1u);
    CQelNode::m_pNamespaceProxy = proxy.get();
}

} // namespace
