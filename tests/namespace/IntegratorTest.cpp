// The integrator against the reference service: the version check of the
// library file (real copies of it with a patched version record), the
// life cycle, workspaces, the caller window, image lists, items and the
// printed tree, and what a destroyed integrator leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "QelEventManager.h"
#include "QelIntegrator.h"
#include "QelItem.h"
#include "QelNamespaceProxy.h"
#include "QelWorkspace.h"
#include "ServiceTesting.h"
#include "WideText.h"
#include "qelplat/com.h"
#include "qelplat/message.h"
#include "qelplat/root.h"
#include "qelplat/ui.h"

namespace {

using qeltest::U;
using qeltest::W;

constexpr const char* kTree = R"(
project Art LocalPath=C:\work\Art
  folder maps
    file a.tga
  file readme.txt
project Code
)";

// The name has to match the file the integrator looks for in its folders; it also appears in the
// text of the message boxes below.
constexpr const char* kLibraryFile = "libQel_korvane_XDK_123.so";
constexpr unsigned long kWrongVersion = 0x10000009u;

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Text in the version record is stored as UTF-16 with the low byte first, so each ASCII character
// is followed by a zero byte. The ten characters of "1, 2, 3, 0" become twenty bytes.
std::string Utf16Bytes(const std::string& ascii) {
    std::string bytes;
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// A copy of the library file in `folder` whose "FileVersion" reads
// `version` (at most as long as the original text; the rest is zeros).
void PlaceLibraryCopy(const std::filesystem::path& folder, const std::string& version) {
    std::string bytes = ReadAll(QEL_XDK_LIBRARY);
    const std::string original = Utf16Bytes("1, 2, 3, 0");
    const std::size_t at = bytes.find(original);
    ASSERT_NE(at, std::string::npos);
    ASSERT_LE(version.size(), 10u);
    std::string patched = Utf16Bytes(version);
    // The replacement has to take exactly as many bytes as the original, or what follows in the
    // file would move and the offsets in the library would no longer fit. "1, 2" fills 8 of the 20
    // bytes and the other 12 are zeros, which end the text early.
    patched.resize(original.size(), '\0');
    bytes.replace(at, original.size(), patched);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / kLibraryFile, std::ios::binary | std::ios::trunc) << bytes;
}

std::filesystem::path WindowsFolder() { return win::QelRoot() / "Windows"; }
std::filesystem::path SystemFolder() { return win::QelRoot() / "Windows" / "System32"; }

std::u16string Text(const CQelString& s) { return U(static_cast<const unsigned short*>(s)); }

// Runs each test against a loaded tree and with scripted message boxes, so that an unexpected box
// is a test failure and does not wait for a user. The static state of the nodes and the caller
// window are shared by the whole process; TearDown checks that the integrator under test has left
// them empty for the next one.
class IntegratorTest : public qelsvc::test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A fatal failure in the base class only returns from that function, so it has to be
        // tested here before the tree is loaded.
        if (HasFatalFailure()) return;
        Load(kTree);
        ui.SetFailureHandler([](const std::string& what) { ADD_FAILURE() << "message box: " << what; });
        previousUi = win::SetUserInterface(&ui);
    }
    void TearDown() override {
        // The integrator goes first: the checks below are about what its destructor leaves, and it
        // still needs the scripted interface and the service, which are taken down after it.
        integrator.reset();
        EXPECT_EQ(CQelNode::m_pRoot, nullptr);
        EXPECT_EQ(CQelNode::GetNamespace(), nullptr);
        EXPECT_EQ(GetGlobalCallerWindow(), nullptr);
        std::error_code ec;
        // Library copies left in these folders would be found before the library's own file and
        // would decide the version check of the next test. The error code overload keeps a missing
        // folder from throwing.
        std::filesystem::remove_all(WindowsFolder(), ec);
        win::SetUserInterface(previousUi);
        EXPECT_EQ(ui.PendingExpectations(), 0u);
        ServiceTest::TearDown();
    }

    CQelIntegrator& Make() {
        // The new integrator is constructed before the assignment destroys the old one, so for a
        // moment both exist. Tests that need a clean start call integrator.reset() first.
        // References from an earlier call are invalid afterwards.
        integrator = std::make_unique<CQelIntegrator>();
        return *integrator;
    }
    CQelIntegrator& Initialized() {
        CQelIntegrator& it = Make();
        // A function that returns a value cannot use the ASSERT macros, so after a failed start
        // the test goes on with an integrator that is not initialised.
        EXPECT_TRUE(it.InitInstance()) << std::hex << it.GetLastError();
        return it;
    }
    std::vector<qelsvc::Call> Commands(const std::string& opCode) {
        std::vector<qelsvc::Call> found;
        for (const qelsvc::Call& call : Controls().CallsOf("Namespace.RunCommand")) {
            // In the logged calls, argument 1 is the path and argument 2 holds the command, which
            // is matched by substring. Shorter calls are skipped before they are indexed.
            if (call.args.size() > 2 && call.args[2].find(opCode) != std::string::npos) found.push_back(call);
        }
        return found;
    }

    win::ScriptedUserInterface ui;
    win::IUserInterface* previousUi = nullptr;
    std::unique_ptr<CQelIntegrator> integrator;
};

// --- the version check --------------------------------------------------------------

TEST_F(IntegratorTest, TheVersionOfTheLibraryFileDecidesWhetherItInitialises) {
    struct Case {
        const char* version;     // the record's file version text
        const char* boxContains; // "" for no box
        int answer;
        bool initialises;
        unsigned long error; // after a failure
    };
    const Case cases[] = {
        {"1, 2, 3, 0", "", 0, true, 0},
        {"1.2.3", "", 0, true, 0},
        {"1.2.3.0", "", 0, true, 0},
        {"1, 3, 0, 0", "", 0, true, 0},
        {"1, 2, 2, 0", "The version found is 1.2.2, but at least version 1.2.3", win::IDOK, false, kWrongVersion},
        {"1, 1, 9, 0", "The version found is 1.1.9", win::IDOK, false, kWrongVersion},
        {"0, 9, 9, 0", "The version found, 0.9.9, is not valid", win::IDOK, false, kWrongVersion},
        {"2, 0, 0, 0", "has the version 2.0.0, which is newer than the version 1.2.3", win::IDYES, true, 0},
        // No leaves the last error as it was: that of the ExitInstance before.
        {"2, 0, 0, 0", "Do you want to continue anyway?", win::IDNO, false, 0x10000008u},
        {"1, 2", "Could not detect the version number of the libQel_korvane_XDK_123.so", win::IDOK, false, 0x10000008u},
        {"1, x, 3", "Could not detect", win::IDOK, false, 0x10000008u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        PlaceLibraryCopy(WindowsFolder(), c.version);
        if (*c.boxContains) ui.Expect(c.answer, c.boxContains, "QEL korvane");
        CQelIntegrator& it = Make();
        it.ExitInstance();
        EXPECT_EQ(it.InitInstance(), c.initialises);
        EXPECT_EQ(it.GetLastError(), c.error);
        EXPECT_EQ(it.IsInitialized(), c.initialises);
        if (*c.boxContains) {
            ASSERT_FALSE(ui.Shown().empty());
            const win::UINT type = ui.Shown().back().type;
            EXPECT_EQ(type & win::MB_ICONMASK, win::MB_ICONHAND);
            EXPECT_EQ(type & win::MB_TYPEMASK, c.answer == win::IDOK ? win::MB_OK : win::MB_YESNO);
        }
        integrator.reset();
        ui.Reset();
    }
}

TEST_F(IntegratorTest, TheFirstFolderHoldingTheFileWins) {
    CQelIntegrator& it = Make();
    unsigned long major = 9, minor = 9, build = 9;
    ASSERT_TRUE(it.GetDllVersion(major, minor, build)) << "the library's own file";
    // Packs the three numbers into one for a single comparison: 1.2.3 gives 1 * 10000 + 2 * 100 +
    // 3 = 10203. This stays unambiguous as long as minor and build are below 100.
    EXPECT_EQ(major * 10000 + minor * 100 + build, 10203u);

    // The copies are added from the lowest priority to the highest, each with its own version. The
    // number found therefore tells which folder was used, although the earlier files are still
    // there.
    PlaceLibraryCopy(SystemFolder(), "1, 4, 0, 0");
    ASSERT_TRUE(it.GetDllVersion(major, minor, build));
    EXPECT_EQ(major * 10000 + minor * 100 + build, 10400u) << "the system folder before the library's own";

    PlaceLibraryCopy(WindowsFolder(), "1, 5, 0, 0");
    ASSERT_TRUE(it.GetDllVersion(major, minor, build));
    EXPECT_EQ(major * 10000 + minor * 100 + build, 10500u) << "the Windows folder before the system folder";

    // The needed version belongs to the library itself and must not follow the 1.5.0 just found in
    // the Windows folder.
    ASSERT_TRUE(it.GetNeededVersion(major, minor, build));
    EXPECT_EQ(major * 10000 + minor * 100 + build, 10203u);
}

TEST_F(IntegratorTest, WithoutATranslationListTheUsersLanguageNamesTheTable) {
    // The copy's list renamed away: its text is found under the user's
    // language and the Unicode code page, or not at all.
    std::string bytes = ReadAll(QEL_XDK_LIBRARY);
    const std::size_t at = bytes.find(Utf16Bytes("Translation"));
    ASSERT_NE(at, std::string::npos);
    // The new name differs in its last letter only, so the 11 characters keep their 22 bytes and
    // nothing in the record moves.
    bytes.replace(at, 22, Utf16Bytes("Translatiox"));
    const std::size_t version = bytes.find(Utf16Bytes("1, 2, 3, 0"));
    ASSERT_NE(version, std::string::npos);
    // The version 1.7.0 marks this copy. A result of 10700 means that its text was found, while
    // 10203 means that the search passed it over and read the library's own file.
    bytes.replace(version, 20, Utf16Bytes("1, 7, 0, 0"));
    std::filesystem::create_directories(WindowsFolder());
    std::ofstream(WindowsFolder() / kLibraryFile, std::ios::binary) << bytes;

    struct Case {
        win::LANGID language;
        unsigned long found;
    };
    for (const Case& c : {Case{0x0409, 10700u}, Case{0x0407, 10203u}}) {
        SCOPED_TRACE(c.language);
        win::testing::SetUserDefaultUILanguage(c.language);
        unsigned long major = 0, minor = 0, build = 0;
        EXPECT_TRUE(Make().GetDllVersion(major, minor, build));
        EXPECT_EQ(major * 10000 + minor * 100 + build, c.found) << "0x0407 has no table: the next folder's file";
    }
    win::testing::SetUserDefaultUILanguage(0);
}

TEST_F(IntegratorTest, AFileWithoutARecordIsPassedOver) {
    std::filesystem::create_directories(WindowsFolder());
    // The file has the right name but holds no version record. The search has to go on to the next
    // folder and must not stop with a failure at the first match by name.
    std::ofstream(WindowsFolder() / kLibraryFile) << "not a library\n";
    unsigned long major = 0, minor = 0, build = 0;
    ASSERT_TRUE(Make().GetDllVersion(major, minor, build));
    EXPECT_EQ(major * 10000 + minor * 100 + build, 10203u);
}

// --- life cycle ---------------------------------------------------------------------

TEST_F(IntegratorTest, InitInstanceAndExitInstanceComeInPairs) {
    CQelIntegrator& it = Make();
    EXPECT_FALSE(it.ExitInstance());
    EXPECT_EQ(it.GetLastError(), 0x10000008u);

    ASSERT_TRUE(it.InitInstance());
    EXPECT_EQ(it.GetLastError(), 0u);
    EXPECT_EQ(CQelNode::m_pRoot, &it);
    ASSERT_NE(CQelNode::GetNamespace(), nullptr);
    EXPECT_TRUE(CQelNode::GetNamespace()->IsConnected());
    ASSERT_NE(it.GetEventManager(), nullptr);
    EXPECT_TRUE(it.GetEventManager()->IsRunning());

    // A second start is refused with its own error code and leaves the running one alone, so it
    // does not call for a second ExitInstance: the single one below ends the instance.
    EXPECT_FALSE(it.InitInstance());
    EXPECT_EQ(it.GetLastError(), 0x10000007u);
    EXPECT_TRUE(it.IsInitialized()) << "a second InitInstance changes nothing";

    ASSERT_TRUE(it.ExitInstance());
    EXPECT_EQ(CQelNode::GetNamespace(), nullptr);
    EXPECT_EQ(it.GetEventManager(), nullptr);
    EXPECT_FALSE(it.ExitInstance());
    EXPECT_EQ(it.GetLastError(), 0x10000008u);

    // ExitInstance must leave the object fit for another start. The workspace is created here so
    // that the second exit has a tree to delete.
    ASSERT_TRUE(it.InitInstance()) << "again in the same process";
    EXPECT_NE(it.CreateWorkspace(CQelString("demo.qws")), nullptr);
    ASSERT_TRUE(it.ExitInstance());
    EXPECT_EQ(it.GetWorkspace(), nullptr) << "ExitInstance deletes the tree";
}

TEST_F(IntegratorTest, WithoutTheServiceNothingStarts) {
    // Both calls below must fail with the same code while the service is not installed. The result
    // is not remembered: once it is installed again, the same integrator starts.
    ASSERT_EQ(qelsvc::SetInstalled(false), win::S_OK);
    CQelIntegrator& it = Make();
    EXPECT_FALSE(it.InitInstance());
    EXPECT_EQ(it.GetLastError(), 0x10000001u);
    EXPECT_EQ(Text(it.GetInstalledAppName()), u"");
    EXPECT_EQ(it.GetLastError(), 0x10000001u);
    ASSERT_EQ(qelsvc::SetInstalled(true), win::S_OK);
    EXPECT_EQ(Text(it.GetInstalledAppName()), u"korvane");
    EXPECT_TRUE(it.InitInstance()) << "the next attempt succeeds";
}

TEST_F(IntegratorTest, WithoutAutomaticComTheHostInitialisesIt) {
    CQelIntegrator& it = Make();
    // With this off, InitInstance relies on the calling thread having initialised COM already.
    it.SetAutoCOMInit(false);
    ASSERT_TRUE(it.InitInstance()) << "the test's thread has COM";
    ASSERT_TRUE(it.ExitInstance());
}

TEST_F(IntegratorTest, WithoutSetupTheInsertProjectDialogIsSuppressed) {
    struct Case {
        win::HRESULT answer;
        bool initialises;
    };
    for (const Case& c : {Case{win::S_OK, true}, Case{static_cast<win::HRESULT>(0x80040155u), false}}) {
        // The session remembers that the dialog was suppressed. Without a new one, the flag set in
        // the first round would still be set when the refused command is checked in the second.
        TheService().GetSession() = qelsvc::HostSession();
        if (c.answer != win::S_OK) Controls().Inject("Command.SuppressInsertProjectDlg", c.answer);
        Controls().ClearLog();
        CQelIntegrator& it = Make();
        // False makes InitInstance send one more command, to the path of the root, after the start
        // itself. If that command is refused, InitInstance returns false with the command's error
        // although the integrator is initialised. A caller therefore cannot take false to mean
        // that there is nothing to exit.
        EXPECT_TRUE(it.SetupInitInstance(false));
        EXPECT_EQ(it.InitInstance(), c.initialises);
        EXPECT_EQ(it.GetLastError(), c.initialises ? 0u : static_cast<std::uint32_t>(c.answer));
        EXPECT_TRUE(it.IsInitialized()) << "the integrator stays initialised either way";
        const std::vector<qelsvc::Call> calls = Commands("SuppressInsertProjectDlg");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args[1], "\\");
        EXPECT_EQ(TheService().GetSession().insertProjectDialogSuppressed, c.initialises);
        integrator.reset();
    }
    Controls().ClearLog();
    Initialized();
    EXPECT_TRUE(Commands("SuppressInsertProjectDlg").empty()) << "with setup, as by default";
}

// --- workspaces ---------------------------------------------------------------------

TEST_F(IntegratorTest, CreatingTheWorkspaceTwiceGivesTheSameOne) {
    CQelIntegrator& it = Make();
    EXPECT_EQ(it.CreateWorkspace(CQelString("a.qws")), nullptr);
    EXPECT_EQ(it.GetLastError(), 0x10000008u);
    ASSERT_TRUE(it.InitInstance());
    // Having no workspace gives a null pointer together with an error code, so even this plain
    // query changes the last error.
    EXPECT_EQ(it.GetWorkspace(), nullptr);
    EXPECT_EQ(it.GetLastError(), 0x10000006u);

    CQelWorkspace* first = it.CreateWorkspace(CQelString("a.qws"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(it.GetLastError(), 0u);
    EXPECT_EQ(Text(first->GetName()), u"Workspace");
    EXPECT_EQ(Text(first->GetNamespacePath()), u"\\Workspace");
    EXPECT_EQ(Text(first->GetFileName()), u"a.qws");
    EXPECT_TRUE(first->IsOpened());
    const std::vector<qelsvc::Call> created = Commands("WorkspaceCreate");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].args[1], "") << "on the integrator's own path";

    // With a workspace present, opening another one returns the existing one and sets an error at
    // the same time. The new file name is ignored, so a caller that tests only for null would
    // believe that b.qws is open.
    EXPECT_EQ(it.OpenWorkspace(CQelString("b.qws")), first);
    EXPECT_EQ(it.GetLastError(), 0x10000005u);
    EXPECT_EQ(Text(first->GetFileName()), u"a.qws");
    EXPECT_EQ(Commands("WorkspaceCreate").size(), 1u) << "no second command";
    EXPECT_EQ(it.GetWorkspace(), first);
    EXPECT_FALSE(it.SaveWorkspace(first, CQelString("c.qws")));
}

TEST_F(IntegratorTest, AFailedWorkspaceCommandMakesNoWorkspace) {
    constexpr win::HRESULT kRefused = static_cast<win::HRESULT>(0x80040200u);
    // The refusal is used up by the first create. The second one shows that the failure left
    // neither a node nor an open session behind that would block it.
    Controls().Inject("Command.WorkspaceCreate", kRefused);
    CQelIntegrator& it = Initialized();
    EXPECT_EQ(it.CreateWorkspace(CQelString("bad.qws")), nullptr);
    EXPECT_EQ(it.GetLastError(), static_cast<std::uint32_t>(kRefused));
    EXPECT_EQ(it.GetWorkspace(), nullptr);
    EXPECT_FALSE(TheService().GetSession().workspaceOpen);
    EXPECT_NE(it.CreateWorkspace(CQelString("good.qws")), nullptr);
    EXPECT_TRUE(TheService().GetSession().workspaceOpen);
    EXPECT_EQ(qelsvc::ToUtf8(TheService().GetSession().workspaceFile), "good.qws");
}

TEST_F(IntegratorTest, ClosingTheWorkspaceDeletesIt) {
    CQelIntegrator& it = Initialized();
    CQelWorkspace* none = nullptr;
    EXPECT_FALSE(it.CloseWorkspace(none));
    EXPECT_EQ(it.GetLastError(), 0x10000fa2u);

    // This workspace lives on the stack, so the refusal must come before anything is deleted.
    CQelWorkspace loose;
    CQelWorkspace* detached = &loose;
    EXPECT_FALSE(it.CloseWorkspace(detached));
    EXPECT_EQ(it.GetLastError(), 0x10000006u) << "not attached to an integrator";

    CQelWorkspace* workspace = it.CreateWorkspace(CQelString("a.qws"));
    ASSERT_NE(workspace, nullptr);
    // Reaching a deeper node first gives the workspace children, so that closing it has to delete
    // a tree and not a single node.
    ASSERT_NE(workspace->FindNode(CQelString("\\Workspace\\Art\\maps")), nullptr);

    constexpr win::HRESULT kBusy = static_cast<win::HRESULT>(0x800700AAu);
    // The service refuses the close once. The node may only be deleted after the service has
    // agreed, or the tree would be gone while the service still had the workspace open.
    Controls().Inject("Command.WorkspaceClose", kBusy);
    CQelWorkspace* kept = workspace;
    EXPECT_FALSE(it.CloseWorkspace(kept));
    EXPECT_EQ(it.GetLastError(), static_cast<std::uint32_t>(kBusy));
    EXPECT_EQ(kept, workspace) << "a refused close keeps the workspace";

    Controls().ClearLog();
    // The pointer is passed by reference and set to null on success, so the caller is not left
    // with the address of a deleted node. Other copies of it, such as kept, are not changed and
    // must not be used after this.
    EXPECT_TRUE(it.CloseWorkspace(workspace));
    EXPECT_EQ(it.GetLastError(), 0u);
    EXPECT_EQ(workspace, nullptr);
    EXPECT_EQ(it.GetWorkspace(), nullptr);
    const std::vector<qelsvc::Call> closed = Commands("WorkspaceClose");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].args[1], "\\Workspace");
    EXPECT_FALSE(TheService().GetSession().workspaceOpen);
}

// --- caller window, image lists, items -------------------------------------------------

TEST_F(IntegratorTest, TheCallerWindowReachesTheService) {
    CQelIntegrator& it = Make();
    // Before InitInstance there is no proxy, so the window is only stored. InitInstance passes it
    // on, and a later change goes to the service at once.
    it.SetGlobalHwnd(4242);
    EXPECT_EQ(GetGlobalCallerWindow(), QelHwndFrom(4242));
    EXPECT_EQ(Controls().CountOf("Namespace.SetProperty"), 0u) << "no proxy yet";

    ASSERT_TRUE(it.InitInstance());
    std::vector<qelsvc::Call> set = Controls().CallsOf("Namespace.SetProperty");
    ASSERT_EQ(set.size(), 1u) << "InitInstance tells the service the window it already has";
    EXPECT_EQ(set[0].args[1], "\\");
    EXPECT_EQ(set[0].args[2], "MainWindow");
    EXPECT_EQ(set[0].args[3], "4242");
    EXPECT_EQ(TheService().GetSession().mainWindow, 4242);

    it.SetGlobalHwnd(77);
    set = Controls().CallsOf("Namespace.SetProperty");
    // The log is not cleared in between, so the call made by InitInstance is still entry 0 and the
    // new one is entry 1.
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[1].args[3], "77");
}

TEST_F(IntegratorTest, ImageListKindsAreMappedForTheService) {
    CQelIntegrator& it = Make();
    EXPECT_EQ(it.GetImageList(eQelImageListSmall), nullptr);
    EXPECT_EQ(it.GetLastError(), 0x10000fa1u);
    ASSERT_TRUE(it.InitInstance());
    it.SetGlobalHwnd(99);
    struct Case {
        int kind;
        const char* serviceKind;
    };
    // Kind 1 is sent as 2 and kind 2 as 3. The other values tried, among them 0 and -1, are sent
    // as 1 and not refused.
    for (const Case& c : {Case{1, "2"}, Case{2, "3"}, Case{7, "1"}, Case{0, "1"}, Case{-1, "1"}}) {
        SCOPED_TRACE(c.kind);
        Controls().ClearLog();
        EXPECT_NE(it.GetImageList(static_cast<eQelImageListType>(c.kind)), nullptr);
        EXPECT_EQ(it.GetLastError(), 0u);
        const std::vector<std::string> args = LastArgs("Namespace.GetImageList");
        ASSERT_EQ(args.size(), 2u);
        EXPECT_EQ(args[0], "99") << "the stored caller window";
        EXPECT_EQ(args[1], c.serviceKind);
    }
    // The service's own code is not passed on here: E_FAIL comes back as a null list and the
    // integrator's error 0x1000000b.
    Controls().Inject("Namespace.GetImageList", win::E_FAIL);
    EXPECT_EQ(it.GetImageList(eQelImageListSmall), nullptr);
    EXPECT_EQ(it.GetLastError(), 0x1000000bu);
}

TEST_F(IntegratorTest, ItemsAreFoundByTheirStandardPath) {
    CQelIntegrator& it = Make();
    CQelItem item;
    EXPECT_FALSE(it.GetItem(CQelString("\\Workspace\\Art"), item));
    EXPECT_EQ(it.GetLastError(), 0x10000fa1u);
    EXPECT_FALSE(item.IsValid());
    ASSERT_TRUE(it.InitInstance());

    // Forward slashes and a slash at the end are accepted and brought into the standard form
    // before the lookup, so the item holds the path with backslashes.
    ASSERT_TRUE(it.GetItem(CQelString("/Workspace/Art/"), item));
    EXPECT_EQ(Text(item.GetPath()), u"\\Workspace\\Art");
    EXPECT_FALSE(it.GetItem(CQelString("\\Workspace\\Nowhere"), item));
    EXPECT_EQ(Text(item.GetPath()), u"\\Workspace\\Art") << "a path the service does not know leaves the item";
}

TEST_F(IntegratorTest, PrintTreeShowsTheNodesReachedSoFar) {
    CQelIntegrator& it = Initialized();
    CQelWorkspace* workspace = it.CreateWorkspace(CQelString("a.qws"));
    ASSERT_NE(workspace, nullptr);
    // Code is reached before Art, yet Art is printed first, so the output does not follow the
    // order of these lookups. Finding a.tga also brings in the nodes above it, while readme.txt
    // was not asked for and is missing from the output. The first line is empty because the
    // integrator's name is.
    ASSERT_NE(workspace->FindNode(CQelString("\\Workspace\\Code")), nullptr);
    ASSERT_NE(workspace->FindNode(CQelString("\\Workspace\\Art\\maps\\a.tga")), nullptr);
    testing::internal::CaptureStdout();
    it.PrintTree();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n\tWorkspace\n\t\tArt\n\t\t\tmaps\n\t\t\t\ta.tga\n\t\tCode\n------------------------\n\n");
}

TEST_F(IntegratorTest, TheIntegratorIsItsOwnType) {
    CQelIntegrator& it = Make();
    EXPECT_EQ(Text(it.GetNamespaceType().GetString()), u"Integrator");
    EXPECT_TRUE(it.IsValid()) << "with its empty name";
    EXPECT_EQ(Controls().Calls().size(), 0u) << "neither asks the service";
}

// --- what an integrator leaves behind ----------------------------------------------------

TEST_F(IntegratorTest, AnIntegratorMadeAfterAnotherStartsClean) {
    {
        CQelIntegrator first;
        first.SetGlobalHwnd(5150);
        ASSERT_TRUE(first.InitInstance());
        ASSERT_NE(first.CreateWorkspace(CQelString("a.qws")), nullptr);
    }
    EXPECT_EQ(CQelNode::m_pRoot, nullptr);
    EXPECT_EQ(CQelNode::GetNamespace(), nullptr);
    EXPECT_EQ(GetGlobalCallerWindow(), nullptr);

    // One whose start failed after it had made its proxy.
    {
        CQelIntegrator failed;
        Controls().Inject("Registry.GetNamedObject", win::E_FAIL, 1, "QelNamespace");
        ui.Expect(win::IDOK); // the proxy's message about the refused object
        EXPECT_FALSE(failed.InitInstance());
        EXPECT_NE(CQelNode::GetNamespace(), nullptr) << "kept for the next attempt";
    }
    EXPECT_EQ(CQelNode::GetNamespace(), nullptr);
    EXPECT_EQ(CQelNode::m_pRoot, nullptr);

    CQelIntegrator& second = Initialized();
    EXPECT_EQ(CQelNode::m_pRoot, &second);
    EXPECT_EQ(second.GetWorkspace(), nullptr);
}

TEST_F(IntegratorTest, AWindowTheHostSetItselfOutlivesTheIntegrator) {
    // Set by the host and not through SetGlobalHwnd. The integrator passes such a window on to the
    // service but does not clear it when destroyed, unlike the one it set itself in the test
    // before.
    SetGlobalCallerWindow(QelHwndFrom(31));
    {
        CQelIntegrator it;
        ASSERT_TRUE(it.InitInstance());
        EXPECT_EQ(TheService().GetSession().mainWindow, 31) << "the service learns it";
    }
    EXPECT_EQ(GetGlobalCallerWindow(), QelHwndFrom(31));
    // TearDown expects no caller window, so the test has to take back what it set.
    SetGlobalCallerWindow(nullptr);
}

TEST_F(IntegratorTest, AProxyTheHostPutInPlaceStaysTheHosts) {
    auto proxy = std::make_unique<CQelNamespaceProxy>();
    // A proxy that is already in place is used by the integrator and not replaced, and it still
    // belongs to the unique_ptr here. Were the integrator to delete it, it would be deleted twice.
    CQelNode::m_pNamespaceProxy = proxy.get();
    CQelIntegrator& it = Initialized();
    EXPECT_EQ(CQelNode::GetNamespace(), proxy.get());
    EXPECT_TRUE(proxy->IsConnected());
    // The exit has to happen inside the test: the local proxy is destroyed at its end, before
    // TearDown destroys the integrator, and the static pointer must be null by then.
    ASSERT_TRUE(it.ExitInstance());
    EXPECT_EQ(CQelNode::GetNamespace(), nullptr);
    EXPECT_FALSE(proxy->IsConnected()) << "disconnected, not deleted";
}

} // namespace
