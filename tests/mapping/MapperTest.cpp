// CQelMapper offline: the project records of the registry, the namespace
// paths built from them, and the working folders listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "MappingFixture.h"
#include "mapping/QelMapper.h"
#include "qelplat/root.h"

namespace {

using qeltest::Text16;
using qeltest::WriteDword;
using qeltest::WriteProject;
using qeltest::WriteStrings;

using Values = std::vector<std::pair<std::string, std::string>>;

// Writes project records to the registry, lets a CQelMapper load them without an integrator, and
// compares the namespace paths it builds from local paths. Mapped creates a new mapper for each
// call, so it sees the records as they stand at that moment; they must be written before it is
// called. The registry is shared by the tests, hence the clearing before and after each one. The
// last two tests keep a mapper of their own, to look at listing, refreshing and copying.
class MapperTest : public ::testing::Test {
protected:
    void SetUp() override { qeltest::ClearMappingRegistry(); }
    void TearDown() override { qeltest::ClearMappingRegistry(); }

    // The namespace path of `local` after loading the records; "(none)" for
    // a path in no project.
    std::u16string Mapped(const char* local) {
        CQelMapper mapper;
        EXPECT_TRUE(mapper.InitInstance(nullptr, false));
        CQelString path;
        const bool mapped = mapper.MapManagedPath(CQelString(local), path);
        // Checked before the result is looked at: a path that belongs to no project is an ordinary
        // answer and leaves no error behind.
        EXPECT_EQ(mapper.GetLastError(), 0u);
        if (!mapped) {
            // On a miss the mapper must hand back an empty path. The text "(none)" then makes a
            // miss visible in the tables, where real results begin with a backslash.
            EXPECT_EQ(Text16(path), u"");
            return u"(none)";
        }
        return Text16(path);
    }
};

struct MapCase {
    const char* local;
    const char16_t* expected;
};

TEST_F(MapperTest, AProjectFolderMapsWhatLiesBelowIt) {
    WriteProject("Proj", {{"h1_WorkingPath", "C:\\w\\Proj"}});
    // The closing backslash in this record makes no difference: D:\elsewhere\x still maps with a
    // single separator.
    WriteProject("Other", {{"h1_WorkingPath", "D:\\elsewhere\\"}});
    // The part below the working folder is appended to \Workspace and the project's name. Matching
    // ignores case and the direction of slashes, but the project's name keeps the record's
    // spelling, so c:/W/proj/a gives \Workspace\Proj\a. C:\w\Projects shares only leading
    // characters with C:\w\Proj and must not match.
    const MapCase cases[] = {
        {"C:\\w\\Proj\\a\\b.txt", u"\\Workspace\\Proj\\a\\b.txt"},
        {"C:\\w\\Proj", u"\\Workspace\\Proj"},
        {"C:\\w\\Proj\\", u"\\Workspace\\Proj\\"},
        {"c:/W/proj/a", u"\\Workspace\\Proj\\a"},
        {"D:\\elsewhere\\x", u"\\Workspace\\Other\\x"},
        {"C:\\w\\Projects\\a.txt", u"(none)"},
        {"C:\\w", u"(none)"},
        {"E:\\nowhere\\a.txt", u"(none)"},
        {"", u"(none)"},
    };
    for (const MapCase& c : cases) EXPECT_EQ(Mapped(c.local), c.expected) << c.local;
}

TEST_F(MapperTest, TheDeepestDatabaseFolderWins) {
    // The number after "h" ties a working folder to its database folder. h1 has no FullDbPath and
    // stands for the project itself; the one of h2 mixes separators and ends in a slash, which the
    // result must not show.
    WriteProject("Proj", {{"h1_WorkingPath", "C:\\w\\Proj"},
                          {"h2_WorkingPath", "C:\\w\\Proj\\art"},
                          {"h2_FullDbPath", "Proj\\Art/"},
                          {"h3_WorkingPath", "C:\\w\\Proj\\old"},
                          {"h3_FullDbPath", "Proj\\Deleted Items\\old"}});
    // Both h1 and h2 contain art\x.tga. The capital in "Art" proves that h2 was used, since h1
    // would have kept the local spelling "art". For old\z the entry h3 is passed over and h1 takes
    // the path.
    const MapCase cases[] = {
        {"C:\\w\\Proj\\art\\x.tga", u"\\Workspace\\Proj\\Art\\x.tga"},
        {"C:\\w\\Proj\\code\\y.c", u"\\Workspace\\Proj\\code\\y.c"},
        // A database folder among the deleted items is not mapped to.
        {"C:\\w\\Proj\\old\\z", u"\\Workspace\\Proj\\old\\z"},
    };
    for (const MapCase& c : cases) EXPECT_EQ(Mapped(c.local), c.expected) << c.local;
}

// A working root mapped to a drive: both the drive's form and the real
// folder's map, and only what lies below the real folder counts as below
// it ("C:\korvaneWork2" is no folder below "C:\korvaneWork").
TEST_F(MapperTest, ADriveMappedRootMapsBothFormsOnAComponentBoundary) {
    WriteStrings(qeltest::kWorkspaceKey, {{"WorkingPathRoot", "Z:\\"}, {"WorkingPathRootUnmapped", "C:\\korvaneWork"}});
    WriteDword(qeltest::kWorkspaceKey, "UseDriveMapping", 1);
    WriteProject("Proj", {{"h1_WorkingPath", "Z:\\Proj"}});
    // A project at the root of the drive takes what Proj does not, so a wrongly rewritten path
    // would show up as a hit in Root rather than go unnoticed.
    WriteProject("Root", {{"h1_WorkingPath", "Z:\\"}});
    // C:\korvaneWork\Proj\a counts as Z:\Proj\a. Swapping the prefix without looking for a
    // separator would turn C:\korvaneWorkProj\a into Z:\Proj\a and C:\korvaneWork2\a.txt into
    // Z:\2\a.txt, and both would map; the last two rows rule that out.
    const MapCase cases[] = {
        {"Z:\\Proj\\a", u"\\Workspace\\Proj\\a"},
        {"C:\\korvaneWork\\Proj\\a", u"\\Workspace\\Proj\\a"},
        {"c:/KORVANEWORK/proj/a", u"\\Workspace\\Proj\\a"},
        {"C:\\korvaneWork\\b.txt", u"\\Workspace\\Root\\b.txt"},
        {"C:\\korvaneWork", u"\\Workspace\\Root"},
        {"C:\\korvaneWork2\\a.txt", u"(none)"},
        {"C:\\korvaneWorkProj\\a", u"(none)"},
    };
    for (const MapCase& c : cases) EXPECT_EQ(Mapped(c.local), c.expected) << c.local;
}

TEST_F(MapperTest, WithoutDriveMappingTheRootsAreNotApplied) {
    WriteStrings(qeltest::kWorkspaceKey, {{"WorkingPathRoot", "Z:\\"}, {"WorkingPathRootUnmapped", "C:\\kw\\"}});
    // Here 2 leaves the mapping off, where 1 in the test above turns it on. The roots are then
    // ignored, while a path on Z: still matches because the record itself names that drive.
    WriteDword(qeltest::kWorkspaceKey, "UseDriveMapping", 2);
    WriteProject("Proj", {{"h1_WorkingPath", "Z:\\Proj"}});
    EXPECT_EQ(Mapped("C:\\kw\\Proj\\a"), u"(none)");
    EXPECT_EQ(Mapped("Z:\\Proj\\a"), u"\\Workspace\\Proj\\a");
}

TEST_F(MapperTest, AFolderSwitchedOffOnANearerBranchIsHidden) {
    // offBranch is the name of the value that gets "-", the mark for a folder switched off.
    struct Case {
        const char* offBranch;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"b3_h2_WorkingPath", u"\\Workspace\\Proj\\art\\x.tga"}, // 3 comes before 1 in [5, 3, 1]
        {"b7_h2_WorkingPath", u"\\Workspace\\Proj\\Art\\x.tga"}, // 7 is in no branch path
        {"b3_h9_WorkingPath", u"\\Workspace\\Proj\\Art\\x.tga"}, // another database
    };
    for (const Case& c : cases) {
        // Without this the "-" of the first row would stay in the registry and go on hiding h2 in
        // the rows after it.
        qeltest::ClearMappingRegistry();
        // The values lead to each other: user ann has active branch 5, whose path 5|3|1 lists the
        // branches to search, nearest first. The folders are set on branch 1, the farthest. A "-"
        // for h2 on branch 3 is met earlier and hides h2, so h1 maps the path and "art" keeps its
        // local spelling.
        WriteProject("Proj", {{"QelUsername", "ann"},
                              {"ActiveBranches_ann", "5"},
                              {"BranchPath_5", "5|3|1"},
                              {"b1_h1_WorkingPath", "C:\\w\\Proj"},
                              {"b1_h2_WorkingPath", "C:\\w\\Proj\\art"},
                              {"b1_h2_FullDbPath", "Proj\\Art"},
                              {c.offBranch, "-"}});
        EXPECT_EQ(Mapped("C:\\w\\Proj\\art\\x.tga"), c.expected) << c.offBranch;
    }
}

TEST_F(MapperTest, BranchesDecideWhichValuesCount) {
    // With a branch list the "h" values are not read, nor is the working path.
    WriteProject("Branched", {{"QelUsername", "ann"},
                              {"ActiveBranches_ann", "5"},
                              {"BranchPath_5", "5"},
                              {"WorkingPath", "C:\\b"},
                              {"h1_WorkingPath", "C:\\b"},
                              {"b4_h1_WorkingPath", "C:\\inactive"}});
    // Without one, the working path maps what no database value does.
    WriteProject("Plain", {{"WorkingPath", "D:\\data"}});
    // C:\b\x finds nothing although two values name C:\b, because neither belongs to branch 5.
    // C:\inactive is set on branch 4, which is not in the branch path.
    const MapCase cases[] = {
        {"C:\\b\\x", u"(none)"},
        {"C:\\inactive\\x", u"(none)"},
        {"D:\\data\\f", u"\\Workspace\\Plain\\f"},
    };
    for (const MapCase& c : cases) EXPECT_EQ(Mapped(c.local), c.expected) << c.local;
}

// Values longer than the 1024 bytes a fixed buffer held are read whole.
TEST_F(MapperTest, LongValuesAreReadWhole) {
    // Starting from 4 characters and adding 7 at a time, the loop stops at 1502, well beyond 1024.
    std::string deep = "C:\\w";
    while (deep.size() < 1500) deep += "\\folder";
    WriteProject("Proj", {{"h1_WorkingPath", deep}});
    std::string local = deep + "\\a.txt";
    EXPECT_EQ(Mapped(local.c_str()), u"\\Workspace\\Proj\\a.txt");
    // A record cut to its first 1024 characters would contain this path, so a miss shows that the
    // whole value was compared.
    EXPECT_EQ(Mapped((deep.substr(0, 1024) + "\\a.txt").c_str()), u"(none)");
}

TEST_F(MapperTest, APathThroughASymbolicLinkMapsAsTheFolderItLeadsInto) {
    namespace fs = std::filesystem;
    const fs::path root = win::QelRoot() / "mapping-links";
    // Clears what an interrupted run may have left; create_symlink would fail if the link were
    // already there.
    fs::remove_all(root);
    fs::create_directories(root / "work" / "Art" / "maps");
    fs::create_symlink(root / "work" / "Art", root / "link");
    // The record holds the canonical path, so a symbolic link higher up in the test root cannot
    // spoil the comparison.
    WriteProject("Art", {{"h1_WorkingPath", fs::canonical(root / "work" / "Art").string()}});
    // Only the folder maps exists, not a.map, so the link has to be followed even when the end of
    // the path is missing on disk.
    EXPECT_EQ(Mapped((root / "link" / "maps" / "a.map").string().c_str()), u"\\Workspace\\Art\\maps\\a.map");
    EXPECT_EQ(Mapped((root / "link").string().c_str()), u"\\Workspace\\Art");
    EXPECT_EQ(Mapped((root / "work" / "Other").string().c_str()), u"(none)");
    EXPECT_EQ(Mapped((root / "work" / "Art2").string().c_str()), u"(none)");
    fs::remove_all(root);
}

TEST_F(MapperTest, ListingAppendsTheManagedFoldersOnly) {
    // Of the three folders only h1 is to be listed: h2 lies among the deleted items and h3 is
    // switched off with "-".
    WriteProject("Proj", {{"QelUsername", "ann"},
                          {"Hostname", "local"},
                          {"Unloaded", "1"},
                          {"h1_WorkingPath", "C:\\w\\Proj"},
                          {"h2_WorkingPath", "C:\\w\\Proj\\old"},
                          {"h2_FullDbPath", "Proj\\Deleted Items\\old"},
                          {"h3_WorkingPath", "-"}});
    CQelMapper mapper;
    ASSERT_TRUE(mapper.InitInstance(nullptr, false));
    CQelArray<CQelMapperInfo> infos;
    CQelMapperInfo earlier;
    earlier.strProjectName = CQelString("earlier");
    infos.Add(earlier);
    // The return value counts the entries added, not the size of the array, which is 2 with the
    // earlier entry still in front.
    EXPECT_EQ(mapper.GetManagedPaths(infos), 1);
    ASSERT_EQ(infos.GetSize(), 2);
    EXPECT_EQ(Text16(infos[0].strProjectName), u"earlier");
    const CQelMapperInfo& info = infos[1];
    EXPECT_EQ(Text16(info.strProjectName), u"Proj");
    // The listed folder ends in a backslash although the record has none.
    EXPECT_EQ(Text16(info.strWorkingPath), u"C:\\w\\Proj\\");
    EXPECT_EQ(Text16(info.strUserName), u"ann");
    EXPECT_EQ(Text16(info.strHostName), u"local");
    EXPECT_TRUE(info.bUnloaded);
}

TEST_F(MapperTest, ARefreshSeesNewRecordsAndACopyHasItsOwn) {
    CQelMapper mapper;
    ASSERT_TRUE(mapper.InitInstance(nullptr, false));
    CQelString path;
    EXPECT_FALSE(mapper.MapManagedPath(CQelString("C:\\w\\P\\a"), path));
    // Written after the mapper has loaded, so the next look-up still misses; RefreshManagedPaths
    // has to read the registry again.
    WriteProject("P", {{"h1_WorkingPath", "C:\\w\\P"}});
    EXPECT_FALSE(mapper.MapManagedPath(CQelString("C:\\w\\P\\a"), path)) << "records are read when loading";
    EXPECT_TRUE(mapper.RefreshManagedPaths());
    EXPECT_TRUE(mapper.MapManagedPath(CQelString("C:\\w\\P\\a"), path));
    // The copy maps at once, without an InitInstance of its own.
    CQelMapper copy(mapper);
    EXPECT_TRUE(copy.MapManagedPath(CQelString("C:\\w\\P\\a"), path));
    EXPECT_EQ(Text16(path), u"\\Workspace\\P\\a");
    EXPECT_EQ(copy.GetConnectPolicy(), eInit_ConnectAlways);
}

} // namespace
