// The one rule for names: what it refuses and how it spells what it takes,
// and that every way a name comes in (import, new folder, new file,
// rename, new project, a fixture line, the builder) keeps to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "NamespaceFixture.h"
#include "model/Fixture.h"
#include "model/Sqlite.h"
#include "qelplat/root.h"

namespace qelsvc::test {
namespace {

namespace fs = std::filesystem;

// Tests the naming rule first by itself and then at the places where names come in. A table drives
// NodeName, which answers the spelling to store or nothing. The same kinds of refused name then go
// through the commands, the tree builder and LoadFixture, and after each refusal the tree is
// compared with its earlier state. The last test makes items under one Unicode spelling and
// reaches for them under the other. The two constants here are that pair: one word, with its
// accent composed or separate.
const std::u16string kCafeNfc = u"caf\u00e9";
// Five UTF-16 units against the four of kCafeNfc, because the accent follows a plain e. Compared
// unit by unit, the two would be different names.
const std::u16string kCafeNfd = u"cafe\u0301";

TEST(NameRule, RefusesWhatNamesAnotherPlaceOrReachesATerminalAndStoresNfc) {
    struct Row {
        std::u16string name;
        // No value means the name is refused; otherwise this is the spelling that gets stored.
        std::optional<std::u16string> stored;
    };
    // Length is counted in UTF-8 bytes: 255 times "a" just fits, 256 does not, and 128 times "é"
    // makes 256 bytes and is refused too. A surrogate pair is taken, a lone half is not. Only one
    // or two dots alone are refused, three are a plain name. The row with a NUL gives its length
    // of 5, since the text would otherwise end after "nul".
    const Row rows[] = {
        {u"a.txt", u"a.txt"},
        {u"...", u"..."},
        {u"level 1 (old).map", u"level 1 (old).map"},
        {kCafeNfd, kCafeNfc},
        {kCafeNfc, kCafeNfc},
        {u"\U0001F600.txt", u"\U0001F600.txt"},
        {std::u16string(255, u'a'), std::u16string(255, u'a')},
        {u"", std::nullopt},
        {u".", std::nullopt},
        {u"..", std::nullopt},
        {u"../Code/build.sh", std::nullopt},
        {u"x/y", std::nullopt},
        {u"a\\b", std::nullopt},
        {u"line\nfake", std::nullopt},
        {u"\x1b[2J", std::nullopt},
        {u"del\x7f", std::nullopt},
        {u"c1\u0085", std::nullopt},
        {u"c1\u009b", std::nullopt},
        {std::u16string(u"nul\0x", 5), std::nullopt},
        {u"lone\xd800", std::nullopt},
        {u"lone\xdc00", std::nullopt},
        {std::u16string(256, u'a'), std::nullopt},
        {std::u16string(128, u'\u00e9'), std::nullopt}, // 256 bytes in UTF-8
    };
    for (const Row& row : rows) {
        EXPECT_EQ(NodeName(row.name), row.stored) << ToUtf8(row.name);
        if (row.stored) {
            // A stored name may pass through the rule again, so a second pass must not change it.
            EXPECT_EQ(NodeName(*row.stored), row.stored) << "idempotent: " << ToUtf8(row.name);
        }
    }
}

class NameEntriesTest : public NamespaceFixture {
protected:
    // The file gives Rename something to work on; the other entries need only the project.
    const char* Tree() const override {
        return "project Art\n"
               "  file readme.txt\n"
               "    version 1 content=hello\n";
    }
    // Returns copies of the names, so a list taken earlier can still be compared after the tree
    // has changed.
    std::vector<std::u16string> ArtNames() {
        std::vector<std::u16string> names;
        for (Node* child : TheModel().Find(std::string_view("\\Workspace\\Art"))->Children()) {
            names.push_back(child->Name());
        }
        return names;
    }
    // Import needs a file that is really there; otherwise it could fail for a missing source and
    // not for the name. The file is written anew on each call, and the temporary stream is closed
    // before the path is returned.
    std::string Source() {
        const fs::path source = win::QelRoot() / "sources" / "p.txt";
        fs::create_directories(source.parent_path());
        std::ofstream(source) << "bytes";
        return source.string();
    }
};

// A slot's text ends at its first NUL, so NUL is the unit table's alone.
TEST_F(NameEntriesTest, EveryEntryRefusesAHostileNameAndMakesNothing) {
    const std::string hostile[] = {
        "../Code/build.sh", "x/y",         "a\\b",    ".",          "..",
        "line\nfake",       "\x1b[31mred", "del\x7f", "c1\xc2\x85", std::string(256, 'a'),
    };
    struct Entry {
        const char* what;
        // Brings commands and builder to one form, name in and result code out, so a single loop
        // can test them all.
        std::function<win::HRESULT(const std::string&)> run;
    };
    const Entry entries[] = {
        {"Import",
         [&](const std::string& n) {
             // Import has its source file in slot 0 and the new name in slot 2; the other commands
             // here take the name in slot 0.
             return Run("\\Workspace\\Art", "Import", {{0, Source()}, {2, n}}).hr;
         }},
        {"NewFolder",
         [&](const std::string& n) {
             return Run("\\Workspace\\Art", "NewFolder", {{0, n}}).hr;
         }},
        {"NewFile",
         [&](const std::string& n) {
             return Run("\\Workspace\\Art", "NewFile", {{0, n}}).hr;
         }},
        {"NewFile folder",
         [&](const std::string& n) {
             // Slot 1 makes the same command create a folder, a second case that has to keep to
             // the rule as well.
             return Run("\\Workspace\\Art", "NewFile", {{0, n}, {1, "folder"}}).hr;
         }},
        {"Rename",
         [&](const std::string& n) {
             return Run("\\Workspace\\Art\\readme.txt", "Rename", {{0, n}}).hr;
         }},
        {"ProjectNewEx",
         [&](const std::string& n) {
             return Run("\\Workspace", "ProjectNewEx", {{0, n}}).hr;
         }},
        {"builder",
         [&](const std::string& n) {
             // The builder reports a refusal by throwing. Guarded turns that into a result code,
             // and S_OK is reached only if File took the name.
             return Guarded([&] {
                 TheModel().Find(std::string_view("\\Workspace\\Art"))->File(n);
                 return win::S_OK;
             });
         }},
    };
    const std::vector<std::u16string> before = ArtNames();
    // New projects appear below the workspace and not in Art, so they need a count of their own.
    const std::size_t projects = TheModel().Workspace().ChildCount();
    for (const Entry& entry : entries) {
        for (const std::string& name : hostile) {
            // Seven entries with ten names each make 70 attempts. The state is compared after each
            // one, so a failure names the entry and the name that left something behind.
            EXPECT_EQ(entry.run(name), kBadArgument) << entry.what << ": " << name;
            EXPECT_EQ(ArtNames(), before) << entry.what << ": " << name;
            EXPECT_EQ(TheModel().Workspace().ChildCount(), projects) << entry.what << ": " << name;
        }
    }
}

TEST(NameRuleFixture, AFixtureLineWithAHostileNameIsRefusedNamingItsLine) {
    const char* hostile[] = {"\"../Code/build.sh\"", "x/y",         "\"a\\\\b\"",    "..",
                             "\"\x1b[31mred\"",      "\"del\x7f\"", "\"c1\xc2\x85\""};
    Model plain;
    ASSERT_EQ(LoadFixture(plain, "project Art\n").line, 0);
    // A new project is not taken to be empty, so the number of children to expect comes from a
    // model without the bad line.
    const std::size_t children = plain.Find(std::string_view("\\Workspace\\Art"))->ChildCount();
    for (const char* name : hostile) {
        Model model;
        FixtureError error = LoadFixture(model, std::string("project Art\n  file ") + name + "\n");
        EXPECT_EQ(error.line, 2) << name << " -> " << error.message;
        EXPECT_EQ(model.Find(std::string_view("\\Workspace\\Art"))->ChildCount(), children) << name;
    }
    Model model;
    FixtureError error = LoadFixture(model, "project Art\n  file " + std::string(256, 'a') + "\n");
    EXPECT_EQ(error.line, 2) << error.message;
}

TEST_F(NameEntriesTest, NfcAndNfdSpellingsAreOneName) {
    const std::string nfc = ToUtf8(kCafeNfc), nfd = ToUtf8(kCafeNfd);
    // The folder is made with the separate accent, but its stored name below is the composed form.
    ASSERT_EQ(Run("\\Workspace\\Art", "NewFolder", {{0, nfd}}).hr, win::S_OK);
    Node* folder = TheModel().Find("\\Workspace\\Art\\" + nfc);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->Name(), kCafeNfc);
    // Lookup brings the asked path to the stored form too, so both spellings lead to the very same
    // node.
    EXPECT_EQ(TheModel().Find("\\Workspace\\Art\\" + nfd), folder);
    // Each way of making an item must see the clash, whichever of the two spellings it is given.
    EXPECT_EQ(Run("\\Workspace\\Art", "NewFolder", {{0, nfc}}).hr, kAlreadyExists);
    EXPECT_EQ(Run("\\Workspace\\Art", "Import", {{0, Source()}, {2, nfc}}).hr, kAlreadyExists);
    EXPECT_EQ(Run("\\Workspace\\Art", "NewFile", {{0, nfd}}).hr, kAlreadyExists);
    ASSERT_EQ(Run("\\Workspace\\Art\\readme.txt", "Rename", {{0, nfd + ".txt"}}).hr, win::S_OK);
    EXPECT_EQ(TheModel().Find("\\Workspace\\Art\\" + nfc + ".txt")->Name(), kCafeNfc + u".txt");
    // The folder of this name lies in Art and the project in the workspace, so they do not clash;
    // the second project below does.
    ASSERT_EQ(Run("\\Workspace", "ProjectNewEx", {{0, nfd}}).hr, win::S_OK);
    EXPECT_EQ(TheModel().Find("\\Workspace\\" + nfc)->Name(), kCafeNfc);
    EXPECT_EQ(Run("\\Workspace", "ProjectNewEx", {{0, nfc}}).hr, kAlreadyExists);
}

} // namespace
} // namespace qelsvc::test
