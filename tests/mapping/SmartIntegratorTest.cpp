// CQelSmartIntegrator against the reference service: the file questions,
// times and sizes (past 2038, and a size the service does not tell), the
// throttled flush, shared mappers, and many files in one call per project.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MappingFixture.h"
#include "ScriptedUi.h"
#include "ServiceTesting.h"
#include "integration/QelIntegrator.h"
#include "mapping/QelSmartIntegrator.h"
#include "namespace/QelCommand.h"
#include "qelcontract/QelContract.h"
#include "qelplat/root.h"
#include "qelplat/time.h"

namespace {

namespace fs = std::filesystem;
using qeltest::Text16;

// Asks one smart integrator about local files of two projects and compares the answers with the
// fixture, the local disk and the service's call log. SetUp loads the projects, writes their
// working folders to the registry, fixes the tick count and then starts the integrator, so each
// test begins with mapped paths and a known clock. Tests bring about a state with Run and CopyOf
// and then ask through Local paths. Paths under Elsewhere belong to no project and show what
// happens to unmanaged files. A 32-bit size question without an answer gives kNoSize, not 0.
constexpr unsigned long kNoSize = 0xFFFFFFFFul;

class SmartIntegratorTest : public qelsvc::test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        work = fs::weakly_canonical(win::QelRoot() / "work");
        fs::create_directories(work);
        const std::string art = (work / "Art").string();
        const std::string code = (work / "Code").string();
        // The acting user's name goes into the fixture, so that d.map is checked out by the same
        // user but on another machine.
        const std::string me = qelsvc::ToUtf8(TheModel().ProcessActor().user);
        Load("project Art LocalPath=" + art + R"(
  folder maps
    file a.map
      version 1 user=ann comment=first time=1700000000 content=one
      version 2 user=ann comment=second time=1700000001 content=two
    file b.map
      version 1 user=ann comment=first time=1700000000 content=bee
      checkout bob machine=elsewhere
    file c.map
      version 1 user=ann comment=first time=1000 content=old
      version 2 user=ann comment=second time=2200000000 content="after 2038"
    file d.map
      version 1 user=ann comment=first time=1700000000 content=dee
      checkout )" +
             me + R"( machine=another-computer
    file empty.map
project Code LocalPath=)" +
             code + R"(
  file main.c
    version 1 user=ann comment=first time=1700000000 content=int
)");
        qeltest::ClearMappingRegistry();
        // The records are written by hand, because loading a fixture into the model leaves none;
        // without them no local path here would map.
        qeltest::WriteProject("Art", {{"h1_WorkingPath", art}});
        qeltest::WriteProject("Code", {{"h1_WorkingPath", code}});
        const win::ULONGLONG start = 1000000;
        // Set before the integrator starts; the flush test moves the clock in offsets from this
        // same 1000000.
        win::testing::SetTickCountOverride(&start);
        ASSERT_TRUE(smart.InitInstance(eInit_ConnectAlways, CQelString("")));
    }
    void TearDown() override {
        smart.ExitInstance();
        // The override outlasts the test object, so it is taken back here and later tests do not
        // run on a stopped clock.
        win::testing::SetTickCountOverride(nullptr);
        qeltest::ClearMappingRegistry();
        ServiceTest::TearDown();
    }

    CQelString Local(const char* relative) const { return CQelString((work / relative).string().c_str()); }

    // Runs a command of the service on a namespace path.
    void Run(const char* opCode, const char16_t* path, std::initializer_list<std::pair<long, const char*>> slots) {
        CQelIntegrator* integrator = smart.GetIntegrator(eInit_ConnectStored);
        // A failed assertion ends only this helper; the calling test goes on.
        ASSERT_NE(integrator, nullptr);
        CQelCommand command(CQelString(opCode), CQelString(qeltest::W(path)), 20, 0, nullptr);
        command.SetHwnd(-1);
        for (const auto& [slot, value] : slots) command.SetAt(slot, CQelString(value));
        ASSERT_TRUE(integrator->RunCommand(command)) << opCode << " " << std::hex << integrator->GetLastError();
    }
    // The working copy of `path` made from `version`.
    void CopyOf(const char16_t* path, const char* version) {
        // An empty version asks for the latest one.
        Run(qelcontract::op::kGetLatest, path, {{qelcontract::slots::GetLatest::kVersion, version}});
    }
    std::size_t NamespaceFlushes() {
        std::size_t n = 0;
        // Only calls whose fourth argument is "1" are counted; the size check comes first so that
        // a shorter call is not indexed past its end.
        for (const qelsvc::Call& call : Controls().CallsOf("Namespace.Flush"))
            n += call.args.size() > 3 && call.args[3] == "1";
        return n;
    }

    fs::path work;
    CQelSmartIntegrator smart;
};

TEST_F(SmartIntegratorTest, TheServersCopyIsNewerByWholeSeconds) {
    CopyOf(u"\\Workspace\\Art\\maps\\a.map", "1");
    EXPECT_TRUE(smart.NewerFileOnServer(Local("Art/maps/a.map"))) << "version 2 is one second newer";
    // The same file is asked about again after its copy changes, so an answer kept from the first
    // question would fail here.
    CopyOf(u"\\Workspace\\Art\\maps\\a.map", "");
    EXPECT_FALSE(smart.NewerFileOnServer(Local("Art/maps/a.map"))) << "the copy is of the latest version";
    // Seventy years between the versions: no 32-bit wrap makes it older.
    CopyOf(u"\\Workspace\\Art\\maps\\c.map", "1");
    // The times differ by 2200000000 - 1000 = 2199999000 s, more than the 2147483647 a signed
    // 32-bit number holds; a wrapped difference would be negative.
    EXPECT_TRUE(smart.NewerFileOnServer(Local("Art/maps/c.map")));
    // No working copy at all.
    EXPECT_TRUE(smart.NewerFileOnServer(Local("Art/maps/b.map")));
    // A managed file without a copy counts as outdated, but an unmanaged one has nothing on the
    // server to be newer.
    EXPECT_FALSE(smart.NewerFileOnServer(Local("Elsewhere/x.map"))) << "not managed";
}

TEST_F(SmartIntegratorTest, TimesAndSizesPreferTheDatabase) {
    // The old version is copied on purpose: "old" has 3 bytes and the latest "after 2038" has 10,
    // so the size shows which side answered.
    CopyOf(u"\\Workspace\\Art\\maps\\c.map", "1");
    const CQelString c = Local("Art/maps/c.map");
    EXPECT_EQ(smart.GetFileSize(c), 10u) << "the server's size, not the copy's 3 bytes";
    EXPECT_EQ(smart.GetFileSize64(c), 10);
    const std::u16string time = Text16(smart.GetModificationTimeString(c));
    // Only the year is matched; the moment lies in September, far enough from New Year that the
    // local time zone cannot change it.
    EXPECT_NE(time.find(u".2039 "), std::u16string::npos) << "2200000000 s is in 2039, not 1901";

    // A file without versions has no size on the server: no answer, not 0.
    const CQelString empty = Local("Art/maps/empty.map");
    EXPECT_EQ(smart.GetFileSize(empty), kNoSize);
    // Read straight after the call it belongs to, before another question can replace it.
    EXPECT_EQ(smart.GetLastError(), 0x1000003eu);
    // The 64-bit question has its own mark for no answer, -1.
    EXPECT_EQ(smart.GetFileSize64(empty), -1);
    EXPECT_EQ(Text16(smart.GetModificationTimeString(empty)), u"");

    // Not managed: the local disk answers.
    fs::create_directories(work / "Elsewhere");
    // The temporary stream closes at the end of the statement, so the 5 bytes are on disk before
    // the size is asked.
    std::ofstream(work / "Elsewhere" / "x.txt") << "12345";
    EXPECT_EQ(smart.GetFileSize(Local("Elsewhere/x.txt")), 5u);
    // Just the length is checked, as the file's time is the moment of the run; 19 fits a form such
    // as 14.11.2023 22:13:20.
    EXPECT_EQ(smart.GetModificationTimeString(Local("Elsewhere/x.txt")).GetLength(), 19u);
    EXPECT_EQ(smart.GetFileSize(Local("Elsewhere/none.txt")), kNoSize);
    // A local file of 5 GiB (sparse): its low 32 bits would say 1 GiB.
    std::ofstream(work / "Elsewhere" / "big.bin").close();
    fs::resize_file(work / "Elsewhere" / "big.bin", 5ull << 30);
    // 5 GiB is 5368709120 bytes; less 4294967296 that leaves 1073741824, a believable but wrong
    // size. The 32-bit question therefore refuses, and the 64-bit one below gives the full number.
    EXPECT_EQ(smart.GetFileSize(Local("Elsewhere/big.bin")), kNoSize);
    EXPECT_EQ(smart.GetLastError(), 0x80070216u);
    EXPECT_EQ(smart.GetFileSize64(Local("Elsewhere/big.bin")), 5ll << 30);
    fs::remove(work / "Elsewhere" / "big.bin");
    EXPECT_EQ(Text16(smart.GetModificationTimeString(Local("Elsewhere/none.txt"))), u"");
}

TEST_F(SmartIntegratorTest, CheckOutsByTheUserCountOnThisComputerOnly) {
    // Checked out through the service from here, so a.map carries both this user and this
    // computer; the fixture's check-outs name other machines.
    Run(qelcontract::op::kCheckOut, u"\\Workspace\\Art\\maps\\a.map", {});
    struct Case {
        const char* file;
        bool lockedHere;
        bool byUser;
        bool byAnother;
    };
    // The last two rows have no check-out at all, one managed and one not, and both must answer
    // false three times.
    const Case cases[] = {
        {"Art/maps/a.map", true, true, false},       {"Art/maps/b.map", false, false, true}, // bob's
        {"Art/maps/d.map", false, false, true}, // the user's, on another computer
        {"Art/maps/empty.map", false, false, false}, {"Elsewhere/x.map", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(smart.FileLockedOnUserMachine(Local(c.file)), c.lockedHere) << c.file;
        EXPECT_EQ(smart.FileCheckedOutByUser(Local(c.file)), c.byUser) << c.file;
        EXPECT_EQ(smart.FileCheckedOutByAnotherUser(Local(c.file)), c.byAnother) << c.file;
    }
    EXPECT_TRUE(smart.FileExistsInDatabase(Local("Art/maps/a.map")));
    // The same folder is asked both ways: the file question rejects it, while the general one
    // below accepts it.
    EXPECT_FALSE(smart.FileExistsInDatabase(Local("Art/maps")));
    EXPECT_TRUE(smart.ExistsInDatabase(Local("Art/maps"))) << "folders count here";
    EXPECT_FALSE(smart.ExistsInDatabase(Local("Art/maps/none.map")));
}

TEST_F(SmartIntegratorTest, TheServiceIsFlushedAtMostEveryFifteenSeconds) {
    // Drops the calls made during SetUp, so that the counts below start from 0.
    Controls().ClearLog();
    const CQelString file = Local("Art/maps/a.map");
    // 5000 and 16000 ms are measured from the first flush. The second flush happens at 16000, so
    // 31001 is 15001 ms after that one, just past the limit.
    const win::ULONGLONG later[] = {1000000 + 5000, 1000000 + 16000, 1000000 + 31001};
    EXPECT_TRUE(smart.FileExistsInDatabase(file));
    EXPECT_EQ(NamespaceFlushes(), 1u);
    win::testing::SetTickCountOverride(&later[0]);
    EXPECT_TRUE(smart.FileExistsInDatabase(file));
    EXPECT_EQ(NamespaceFlushes(), 1u) << "5 s later";
    win::testing::SetTickCountOverride(&later[1]);
    EXPECT_TRUE(smart.FileExistsInDatabase(file));
    EXPECT_EQ(NamespaceFlushes(), 2u) << "16 s after the first";
    // Another smart integrator shares the process's last flush.
    CQelSmartIntegrator other(smart);
    // The clock still stands where the second flush was made, so no time has passed for this
    // integrator although it has never flushed itself.
    EXPECT_FALSE(other.FlushIfRequired());
    win::testing::SetTickCountOverride(&later[2]);
    EXPECT_TRUE(other.FlushIfRequired());
}

TEST_F(SmartIntegratorTest, CopiesShareTheMapperUntilTheLastLetsGo) {
    CQelSmartIntegrator copy(smart);
    EXPECT_EQ(copy.GetMapper(), smart.GetMapper());
    // The copy gets an integrator first, so that its exit happens with a connection in use and not
    // on an idle mapper.
    ASSERT_NE(copy.GetIntegrator(eInit_ConnectStored), nullptr);
    EXPECT_TRUE(copy.ExitInstance());
    EXPECT_EQ(copy.GetMapper(), nullptr);
    // The original keeps a working mapper, and connects anew.
    ASSERT_NE(smart.GetMapper(), nullptr);
    EXPECT_TRUE(smart.FileIsManageable(Local("Art/maps/a.map")));
    EXPECT_TRUE(smart.FileExistsInDatabase(Local("Art/maps/a.map")));

    // After its exit the copy has no mapper, so mapping questions fail with an error instead of
    // using the original's mapper.
    EXPECT_FALSE(copy.FileIsManageable(Local("Art/maps/a.map")));
    EXPECT_EQ(copy.GetLastError(), 0x10000fa1u);
    CQelString path("unchanged");
    EXPECT_FALSE(copy.MapManagedPath(Local("Art/maps/a.map"), path));
    EXPECT_EQ(copy.GetLastError(), 0x10000fa1u) << "MapManagedPath leaves the last error";
    // Splitting a path needs no mapper, so these two still work after the exit.
    EXPECT_EQ(Text16(copy.GetPathOnly(CQelString("C:\\a\\b.txt"))), u"C:\\a\\");
    EXPECT_EQ(Text16(copy.GetFileNameOnly(CQelString("C:\\a\\b.txt"))), u"b.txt");
}

TEST_F(SmartIntegratorTest, ManyFilesAreAskedInOneCallPerProject) {
    Run(qelcontract::op::kCheckOut, u"\\Workspace\\Art\\maps\\a.map", {});
    CopyOf(u"\\Workspace\\Art\\maps\\c.map", "1");
    // Overwrites the checked-out copy, which makes a.map the one file changed locally. An ofstream
    // creates no folders, so this relies on the commands above having made maps.
    std::ofstream(work / "Art" / "maps" / "a.map", std::ios::trunc) << "edited";
    CQelArray<CQelString> paths;
    // The order matters: the expected rows below are matched to the statuses by index.
    for (const char* file : {"Art/maps/a.map", "Art/maps/b.map", "Art/maps/c.map", "Art/maps/none.map", "Code/main.c",
                             "Elsewhere/x.map"}) {
        paths.Add(Local(file));
    }
    // Cleared after the preparation, so that only calls made for the statuses are counted.
    Controls().ClearLog();
    CQelArray<sQelFileStatus> statuses;
    // Counts the managed paths: none.map is included because its folder maps into Art, although
    // the database has no such file. Only the path under Elsewhere is left out.
    EXPECT_EQ(smart.GetFileStatuses(paths, statuses), 5);
    EXPECT_EQ(Controls().CountOf("Command.GetFileStatuses"), 2u) << "one call per project";
    // Every path asked gets an entry, the unmanaged one too, so an index into paths is also an
    // index into statuses.
    ASSERT_EQ(statuses.GetSize(), 6);
    struct Expected {
        const char16_t* path;
        bool inDatabase, byUser, byAnother, newer, changed;
        const char16_t* lockedBy;
    };
    // Kept in a variable because the first expected row holds a pointer into it.
    const std::u16string me = qelsvc::Text(TheModel().ProcessActor().user);
    // b.map and main.c are newer on the server because they have no working copy, c.map because
    // its copy is of version 1. a.map is the latest version with edits, so it is changed but not
    // outdated.
    const Expected expected[] = {
        {u"\\Workspace\\Art\\maps\\a.map", true, true, false, false, true, me.c_str()},
        {u"\\Workspace\\Art\\maps\\b.map", true, false, true, true, false, u"bob"},
        {u"\\Workspace\\Art\\maps\\c.map", true, false, false, true, false, u""},
        {u"\\Workspace\\Art\\maps\\none.map", false, false, false, false, false, u""},
        {u"\\Workspace\\Code\\main.c", true, false, false, true, false, u""},
        {u"", false, false, false, false, false, u""},
    };
    for (int i = 0; i < 6; ++i) {
        const sQelFileStatus& s = statuses[i];
        const Expected& e = expected[i];
        EXPECT_EQ(Text16(s.strNamespacePath), e.path) << i;
        // Only index 5, the path under Elsewhere, is unmanaged and therefore not asked about.
        EXPECT_EQ(s.bManaged, i < 5) << i;
        EXPECT_EQ(s.bAsked, i < 5) << i;
        EXPECT_EQ(s.bInDatabase, e.inDatabase) << i;
        EXPECT_EQ(s.bCheckedOutByUser, e.byUser) << i;
        EXPECT_EQ(s.bCheckedOutByAnotherUser, e.byAnother) << i;
        EXPECT_EQ(s.bCheckedOut, e.byUser || e.byAnother) << i;
        EXPECT_EQ(s.bNewerOnServer, e.newer) << i;
        EXPECT_EQ(s.bChangedLocally, e.changed) << i;
        EXPECT_EQ(Text16(s.strLockedBy), e.lockedBy) << i;
    }
}

// Declined: the records say what the registry knows, and nothing is asked.
TEST_F(SmartIntegratorTest, OfflineTheStatusesComeFromTheRegistryAlone) {
    qeltest::ScriptedUi ui;
    // Has to be set up before InitInstance, which is what brings up the dialog.
    ui.ui.ExpectDialog(7, {}, 7002); // "&Work Offline"
    // Built on its own and not copied from smart, whose mapper is already connected.
    CQelSmartIntegrator offline;
    ASSERT_TRUE(offline.InitInstance(eInit_ConnectAsk, CQelString("Show the status icons?")));
    CQelArray<CQelString> paths;
    paths.Add(Local("Art/maps/a.map"));
    paths.Add(Local("Elsewhere/x.map"));
    Controls().ClearLog();
    CQelArray<sQelFileStatus> statuses;
    // Counts managed paths even though none was asked about.
    EXPECT_EQ(offline.GetFileStatuses(paths, statuses), 1);
    EXPECT_EQ(Controls().CountOf("Command.GetFileStatuses"), 0u);
    ASSERT_EQ(statuses.GetSize(), 2);
    EXPECT_TRUE(statuses[0].bManaged);
    EXPECT_FALSE(statuses[0].bAsked);
    // Means not known rather than absent: a.map is in the database, and bAsked tells the two
    // apart.
    EXPECT_FALSE(statuses[0].bInDatabase);
    EXPECT_EQ(Text16(statuses[0].strNamespacePath), u"\\Workspace\\Art\\maps\\a.map");
    EXPECT_FALSE(statuses[1].bManaged);
    // A single dialog for the start and the statuses together: once declined, the connection is
    // not asked for again.
    ASSERT_EQ(ui.ui.Dialogs().size(), 1u);
    EXPECT_EQ(ui.ui.Dialogs().front().text, "Show the status icons?") << "the host's connection text";
    EXPECT_TRUE(offline.ExitInstance());
}

} // namespace
