// Import of folder trees: one command and one transaction, ".qelignore"
// applied, names that collide ignoring case refused before anything goes
// in, an earlier import resumed with the skip-existing slot, and no
// symbolic link followed below a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "NamespaceFixture.h"
#include "qelplat/root.h"

namespace qelsvc::test {
namespace {

namespace fs = std::filesystem;
using Slots = qelcontract::slots::Import;

// Builds a source tree on disk, imports it into the project folder maps, and compares the nodes,
// the result code and the output slots with what was on disk. SetUp lays out the same tree before
// each test; the tests then add collisions, links, excess depth or earlier imports to it before
// they call Import. Has and Versions look at the outcome in the model, below maps. Sources and
// working copies are real files under one root that the tests share, so SetUp has to clear both
// first.
void Write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class FolderImportTest : public NamespaceFixture {
protected:
    const char* Tree() const override { return "project Art\n  folder maps\n"; }
    void SetUp() override {
        // Comes first because the lines below use the model that the base fixture provides.
        NamespaceFixture::SetUp();
        source = win::QelRoot() / "incoming" / "tree";
        fs::remove_all(source);
        fs::remove_all(TheModel().WorkingFolder()); // the copies earlier tests of this process wrote
        Write(source / "a.txt", "a");
        Write(source / "src" / "main.c", "int main;");
        Write(source / "src" / "main.o", "object");
        Write(source / "build" / "out.bin", "built");
        Write(source / "docs" / "guide" / "intro.md", "intro");
        // The patterns leave out main.o and the whole build folder, so four of the six files are
        // to go in, this one among them.
        Write(source / ".qelignore", "*.o\nbuild/\n");
    }
    CommandOutcome Import(const std::string& sources, bool skipExisting = false) {
        // Inputs are keyed by slot number. The skip slot is added just when asked for, so a plain
        // import runs without it. Several sources are joined with a bar in one string.
        std::map<int, std::string> in{{Slots::kFiles, sources}, {Slots::kComment, "first"}};
        if (skipExisting) in[Slots::kSkipExisting] = "1";
        return Run("\\Workspace\\Art\\maps", "Import", in);
    }
    bool Has(const std::string& below) { return TheModel().Find("\\Workspace\\Art\\maps\\" + below) != nullptr; }
    std::size_t Versions(const std::string& below) {
        Node* file = TheModel().Find("\\Workspace\\Art\\maps\\" + below);
        // A missing file gives 0 instead of a crash, so a check for 1 also proves that the file is
        // there.
        return file ? TheModel().TheStore().Versions(file->Handle()).size() : 0;
    }

    fs::path source;
};

TEST_F(FolderImportTest, AFolderTreeGoesInWhole_ItsIgnoreFileLeavingOutBuildProducts) {
    CommandOutcome r = Import(source.string());
    ASSERT_EQ(r.hr, win::S_OK);
    for (const char* kept : {"tree\\a.txt", "tree\\src\\main.c", "tree\\docs\\guide\\intro.md", "tree\\.qelignore"}) {
        EXPECT_TRUE(Has(kept)) << kept;
    }
    EXPECT_FALSE(Has("tree\\src\\main.o"));
    EXPECT_FALSE(Has("tree\\build"));
    // a.txt, main.c, intro.md and .qelignore.
    EXPECT_EQ(r.slots[Slots::kOutImported], "4");
    EXPECT_EQ(TheModel().Find("\\Workspace\\Art\\maps\\tree\\a.txt")->Get("WorkingCopy_State"), "unchanged");
}

TEST_F(FolderImportTest, NamesEqualIgnoringCaseRefuseTheImportBeforeAnythingGoesIn) {
    // Needs a file system that tells upper from lower case; elsewhere the second Write would
    // replace the first file and there would be no collision.
    Write(source / "docs" / "README", "one");
    Write(source / "docs" / "readme", "two");
    // The second source is free of any clash, so its absence below shows that the refusal covers
    // the whole command, not just the tree with the fault.
    CommandOutcome r = Import(source.string() + "|" + (source / "a.txt").string());
    EXPECT_EQ(r.hr, kAlreadyExists);
    EXPECT_NE(r.slots[Slots::kOutCollisions].find("README"), std::string::npos);
    // The second source would land beside "tree": nothing at all went in.
    EXPECT_FALSE(Has("tree"));
    EXPECT_FALSE(Has("a.txt"));
}

TEST_F(FolderImportTest, AnImportStoppedHalfWayResumes_SameBytesPassedOverOthersReported) {
    // The earlier run brought part of the tree (as a script of single
    // imports would have, before it stopped).
    ASSERT_EQ(Run("\\Workspace\\Art\\maps", "NewFolder", {{0, "tree"}}).hr, win::S_OK);
    ASSERT_EQ(Run("\\Workspace\\Art\\maps\\tree", "Import", {{Slots::kFiles, (source / "a.txt").string()}}).hr,
              win::S_OK);
    ASSERT_EQ(Run("\\Workspace\\Art\\maps\\tree", "NewFolder", {{0, "src"}}).hr, win::S_OK);
    // main.c goes in with other bytes and is put back afterwards, so the server and the source now
    // disagree on it, while a.txt is the same on both sides.
    Write(source / "src" / "main.c", "changed since");
    ASSERT_EQ(
        Run("\\Workspace\\Art\\maps\\tree\\src", "Import", {{Slots::kFiles, (source / "src" / "main.c").string()}}).hr,
        win::S_OK);
    Write(source / "src" / "main.c", "int main;"); // differs from what went in now

    CommandOutcome plain = Import(source.string());
    EXPECT_EQ(plain.hr, kAlreadyExists) << "without the slot, what is there refuses the import";
    EXPECT_FALSE(Has("tree\\docs"));

    CommandOutcome resumed = Import(source.string(), true);
    // S_FALSE tells a finished import that left a differing file alone from a plain S_OK. The four
    // files add up: one passed over, two imported, one differing.
    EXPECT_EQ(resumed.hr, win::S_FALSE);
    EXPECT_EQ(resumed.slots[Slots::kOutPassedOver], "1");
    EXPECT_EQ(resumed.slots[Slots::kOutImported], "2"); // intro.md and .qelignore
    EXPECT_EQ(resumed.slots[Slots::kOutDiffering], (source / "src" / "main.c").string());
    EXPECT_TRUE(Has("tree\\docs\\guide\\intro.md"));
    EXPECT_EQ(Versions("tree\\a.txt"), 1u);
    // Still one version: the differing bytes were reported and not stored as version 2.
    EXPECT_EQ(Versions("tree\\src\\main.c"), 1u);
}

TEST_F(FolderImportTest, ASymbolicLinkBelowAFolderIsNeverFollowed) {
    const fs::path outside = win::QelRoot() / "secret";
    Write(outside / "passwords", "hunter2");
    // The target lies outside the source tree. One link is to a file and one to a folder, since
    // following either would bring that content in.
    fs::create_symlink(outside / "passwords", source / "docs" / "link-to-file");
    fs::create_directory_symlink(outside, source / "link-to-folder");
    CommandOutcome r = Import(source.string());
    ASSERT_EQ(r.hr, win::S_OK);
    EXPECT_FALSE(Has("tree\\docs\\link-to-file"));
    EXPECT_FALSE(Has("tree\\link-to-folder"));
    // The import succeeds in spite of the links, so this slot is where the caller learns what was
    // skipped.
    EXPECT_NE(r.slots[Slots::kOutLeftOut].find("link-to-file"), std::string::npos);
    EXPECT_NE(r.slots[Slots::kOutLeftOut].find("link-to-folder"), std::string::npos);
    EXPECT_TRUE(Has("tree\\docs\\guide\\intro.md"));
}

TEST_F(FolderImportTest, TheStoresOwnPlacesNeverGoIntoAServer) {
    // QEL_ROOT holds the registry and the scratch store; its working folder is the user's.
    Write(win::QelRoot() / "registry" / "user.reg", "secret");
    Write(TheModel().WorkingFolder() / "Art" / "copy.txt", "a working copy");
    Write(TheModel().WorkingFolder().parent_path() / "workspace.db", "tickets");
    // Imports the whole root, which holds the store's own places next to ordinary files. The
    // former are left out and listed, and the rest goes in with S_OK.
    CommandOutcome r = Run("\\Workspace\\Art\\maps", "Import", {{Slots::kFiles, win::QelRoot().string()}});
    ASSERT_EQ(r.hr, win::S_OK);
    const std::string root = "\\Workspace\\Art\\maps\\" + win::QelRoot().filename().string();
    EXPECT_FALSE(TheModel().Find(root + "\\registry"));
    EXPECT_FALSE(TheModel().Find(root + "\\workspace\\workspace.db"));
    EXPECT_NE(r.slots[Slots::kOutLeftOut].find("registry"), std::string::npos);
    EXPECT_TRUE(TheModel().Find(root + "\\workspace\\files\\Art\\copy.txt"));
    EXPECT_TRUE(TheModel().Find(root + "\\incoming\\tree\\a.txt"));
    // Below a larger tree the registry is passed by, but named as the source itself it makes the
    // command fail.
    EXPECT_EQ(Import((win::QelRoot() / "registry").string()).hr, kAccessDenied);
}

TEST_F(FolderImportTest, AFileAtAWorkingCopysPlaceIsNeverReplacedByOtherBytes) {
    // The place where the working copy of tree\a.txt would be written, already taken by a file
    // with other bytes.
    const fs::path place = TheModel().WorkingFile(*TheModel().Find("\\Workspace\\Art\\maps")) / "tree" / "a.txt";
    Write(place, "my own work");
    CommandOutcome r = Import(source.string());
    EXPECT_EQ(r.hr, kAlreadyExists);
    EXPECT_NE(r.slots[Slots::kOutCollisions].find(place.string()), std::string::npos);
    EXPECT_FALSE(Has("tree"));
    std::ifstream in(place);
    // The file is read back because the result code alone would not show whether it had been
    // overwritten.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "my own work");
    // The same bytes there (files put into the working folder, then imported) go in.
    Write(place, "a");
    EXPECT_EQ(Import(source.string()).hr, win::S_OK);
}

TEST_F(FolderImportTest, AFailureHalfWayUndoesTheWholeImport) {
    // Files go in first; the folder nested past the depth a tree may have fails last.
    fs::path deep = source / "zz";
    // Two levels more than the limit, on top of tree and zz, so the path is too deep whatever the
    // constant's value.
    for (int level = 0; level < kMaxDepthBelowProject + 2; ++level) deep /= "d";
    Write(deep / "bottom.txt", "too deep");
    CommandOutcome r = Import(source.string());
    EXPECT_EQ(r.hr, kTooDeep);
    // Files near the top were within the limit, so finding none of them shows that the transaction
    // was rolled back as a whole.
    EXPECT_FALSE(Has("tree"));
    EXPECT_FALSE(Has("tree\\a.txt"));
}

} // namespace
} // namespace qelsvc::test
