// The client environment: the first-run wizard, the drive mapping through
// the client's mapper, the start-up entry, the client programs and the
// skin files, all below QEL_ROOT.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "../support/ScriptedUi.h"
#include "ServiceTesting.h"
#include "environment/QelEnvironmentApi.h"
#include "environment/QelUserInitWizard.h"
#include "integration/QelIntegrator.h"
#include "qelplat/registry.h"
#include "qelplat/root.h"

namespace fs = std::filesystem;

namespace {

// The same path is used below two hives: the settings the tests write lie below the current user,
// while a finished first run is also checked for a value below the local machine.
constexpr const char* kWorkspaceKey = "Software\\Qel\\korvane_client\\Workspace";

// Creates the key when it is missing, so a test need not prepare it. The assertion returns only
// from this helper: after a failure the test is marked as failed, but the caller's next line still
// runs.
void SetValue(win::HKEY hive, const char* key, const char* name, const std::string& value) {
    win::HKEY k = nullptr;
    ASSERT_EQ(win::RegCreateKeyExA(hive, key, 0, nullptr, 0, win::KEY_WRITE, nullptr, &k, nullptr), win::ERROR_SUCCESS);
    // The length of a REG_SZ value counts the terminating null, hence size() + 1: "Z:" is stored
    // as three bytes.
    win::RegSetValueExA(k, name, 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(value.c_str()),
                        static_cast<win::DWORD>(value.size() + 1));
    win::RegCloseKey(k);
}

// Unlike SetValue it is tied to the workspace key of the current user. The value goes in as the
// four raw bytes of a REG_DWORD.
void SetNumber(const char* name, win::DWORD value) {
    win::HKEY k = nullptr;
    ASSERT_EQ(win::RegCreateKeyExA(win::HKEY_CURRENT_USER, kWorkspaceKey, 0, nullptr, 0, win::KEY_WRITE, nullptr, &k,
                                   nullptr),
              win::ERROR_SUCCESS);
    win::RegSetValueExA(k, name, 0, win::REG_DWORD, reinterpret_cast<const win::BYTE*>(&value), sizeof value);
    win::RegCloseKey(k);
}

// Asks only for the size and passes no buffer, so type and content play no part: a value holding
// an empty string counts as present. A key that cannot be opened gives false just like a missing
// value.
bool HasValue(win::HKEY hive, const char* name) {
    win::HKEY k = nullptr;
    if (win::RegOpenKeyExA(hive, kWorkspaceKey, 0, win::KEY_READ, &k) != win::ERROR_SUCCESS) return false;
    win::DWORD size = 0;
    const bool has = win::RegQueryValueExA(k, name, nullptr, nullptr, nullptr, &size) == win::ERROR_SUCCESS;
    win::RegCloseKey(k);
    return has;
}

// Deletes the working root and nothing else; a drive letter or mapping switch stored earlier
// stays. Tests that leave the root deleted have to script the wizard's pages, those that write it
// again call SetupUserEnvironment without any. A missing key is fine, as there is nothing to
// delete then.
void Unconfigure() {
    win::HKEY k = nullptr;
    if (win::RegOpenKeyExA(win::HKEY_CURRENT_USER, kWorkspaceKey, 0, win::KEY_WRITE, &k) == win::ERROR_SUCCESS) {
        win::RegDeleteValueA(k, "WorkingPathRootUnmapped");
        win::RegCloseKey(k);
    }
}

// A file that cannot be opened gives an empty string and no error, so a missing file shows up as a
// failed find() in the caller.
std::string Read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file name holds no drive letter, so a change from S to R rewrites this one file and does not
// add a second one.
fs::path StartupEntry() { return win::QelRoot() / "config" / "autostart" / "Map Drive for korvane.desktop"; }

// A home folder and a temporary folder of the test's own, outside
// QEL_ROOT, in force while it lives (HOME, TMPDIR, and so for the
// programs started too): whatever would go to the user's folders lands in
// them. The machine's shared temporary folder changes with everything
// else that runs, so only these two are compared.
class OwnUserFolders {
public:
    // Each variable is saved before it is replaced, and its folder is made before setenv. Both
    // folders therefore land side by side in the temporary folder that was in force before.
    OwnUserFolders() {
        for (auto& [variable, folder] : m_folders) {
            const char* old = std::getenv(variable.c_str());
            // An unset variable is kept as nullopt, apart from one set to an empty string, so that
            // the destructor can put back exactly what was there.
            m_saved.emplace_back(variable, old ? std::optional<std::string>(old) : std::nullopt);
            // mkdtemp writes the final name over the six X characters in place, so it needs a
            // writable string of our own.
            std::string pattern = (fs::temp_directory_path() / "qel-outside-XXXXXX").string();
            if (::mkdtemp(pattern.data()) != nullptr) folder = pattern;
            ::setenv(variable.c_str(), folder.c_str(), 1);
        }
    }
    // Puts the variables back first and then deletes the folders with all they hold. Errors of the
    // removal are dropped, because a destructor must not throw.
    ~OwnUserFolders() {
        for (const auto& [variable, value] : m_saved) {
            if (value) {
                ::setenv(variable.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(variable.c_str());
            }
        }
        for (const auto& [variable, folder] : m_folders) {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    }
    // A copy would restore the variables and delete the folders a second time, possibly while the
    // other object still relies on them.
    OwnUserFolders(const OwnUserFolders&) = delete;
    OwnUserFolders& operator=(const OwnUserFolders&) = delete;

    // Everything below the two folders.
    std::set<std::string> Contents() const {
        // Full paths are collected, so a failed comparison prints where the stray file lies. The
        // error_code overloads end the walk of a folder on an error where the others would throw.
        std::set<std::string> names;
        for (const auto& [variable, folder] : m_folders) {
            std::error_code ec;
            for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                names.insert(it->path().string());
            }
        }
        return names;
    }

private:
    // HOME has to come before TMPDIR. The other way round, the home folder would be made inside
    // the new temporary folder, and Contents() would not be empty at the start.
    std::vector<std::pair<std::string, std::string>> m_folders{{"HOME", ""}, {"TMPDIR", ""}};
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class EnvironmentTest : public qelsvc::test::ServiceTest {
protected:
    // The base class sets up first; then the working root is deleted, so each test starts as a
    // first run unless it writes that value itself.
    void SetUp() override {
        ServiceTest::SetUp();
        Unconfigure();
    }
    // Answers dialogs and message boxes from what the test has queued, so the expectations must be
    // set before the call that opens them. GoogleTest builds a new fixture for each test, so no
    // answer is carried over.
    qeltest::ScriptedUi ui;
};

// The wizard comes up from within InitInstance, so cancelling has to come out as its failure
// together with an error code, with neither the root value nor the start-up entry left behind.
TEST_F(EnvironmentTest, CancellingTheFirstRunWizardFailsTheIntegratorAndWritesNothing) {
    ui.ui.ExpectDialog(win::IDCANCEL, {}, CDlgUserInitWizard::kWelcomePage);
    CQelIntegrator integrator;
    EXPECT_FALSE(integrator.InitInstance());
    EXPECT_EQ(integrator.GetLastError(), 0x1000000au);
    EXPECT_FALSE(HasValue(win::HKEY_CURRENT_USER, "WorkingPathRootUnmapped"));
    EXPECT_FALSE(fs::exists(StartupEntry()));
    // An assertion and not an expectation, because the next line indexes the first dialog.
    ASSERT_EQ(ui.ui.Dialogs().size(), 1u);
    EXPECT_EQ(ui.ui.Dialogs()[0].caption, "korvane User Settings");
}

TEST_F(EnvironmentTest, AFinishedFirstRunMapsTheDriveBelowTheRootAndTouchesNothingOutside) {
    // Must stand before the set-up, so that the programs started by it inherit the replaced HOME
    // and TMPDIR.
    const OwnUserFolders outside;
    ASSERT_TRUE(outside.Contents().empty());
    const fs::path root = win::QelRoot() / "deep" / "work";
    ui.ui.ExpectDialog(CDlgUserInitWizard::kNext, {}, CDlgUserInitWizard::kWelcomePage);
    // The folder is entered with a trailing slash, while the start-up entry is expected further
    // down without it: the wizard's input is tidied before it is used.
    ui.ui.ExpectDialogFields(CDlgUserInitWizard::kNext, CDlgUserInitWizard::kWorkingFolderPage,
                             {{CDlgUserInitWizard::kRootField, root.string() + "/"}});
    // Neither "deep" nor "deep/work" exists yet, so a question comes up between the two pages; OK
    // lets the wizard go on and make the folder.
    ui.ui.Expect(win::IDOK, "does not exist");
    // The drive is given here as "Q:", but the link below "drives" is named by the bare letter.
    ui.ui.ExpectDialogFields(CDlgUserInitWizard::kFinish, CDlgUserInitWizard::kMapDrivePage,
                             {{CDlgUserInitWizard::kDriveField, "Q:"}}, {{CDlgUserInitWizard::kMappingCheckBox, true}});
    ASSERT_TRUE(CQelEnvironmentApi::SetupUserEnvironment());

    EXPECT_TRUE(fs::is_directory(root)) << "the root is made with its parents";
    const fs::path link = win::QelRoot() / "drives" / "Q";
    ASSERT_TRUE(fs::is_symlink(link));
    // equivalent() follows the link, so this compares the folder it leads to and not the text of
    // the link.
    EXPECT_TRUE(fs::equivalent(link, root));
    std::vector<std::string> progress;
    // Each list shown becomes one string of its title and first entry. With one mapping the count
    // runs from 0/1 before to 1/1 after it.
    for (const auto& shown : ui.ui.Lists()) progress.push_back(shown.title + " " + shown.entries.at(0));
    EXPECT_EQ(progress, (std::vector<std::string>{"Applying Drive Mapping - Please wait... 0/1",
                                                  "Applying Drive Mapping - Please wait... 1/1"}))
        << "the progress window stands while the mapping is applied";
    const std::string entry = Read(StartupEntry());
    // The switch, the drive and the root each stand in quotes of their own, which keeps them
    // separate arguments.
    EXPECT_NE(entry.find("/MapDrive\" \"Q:\" \"" + root.string() + "\""), std::string::npos) << entry;
    // The log below "client" is the trace that the installer program really ran; the test without
    // client programs relies on that folder being absent.
    EXPECT_NE(Read(win::QelRoot() / "client" / "QelPackageInstaller.log").find("QelPackageInstaller"),
              std::string::npos);
    EXPECT_TRUE(HasValue(win::HKEY_CURRENT_USER, "WorkingPathRootUnmapped"));
    // The root is looked for below the current user, the mapped drive below the local machine.
    EXPECT_TRUE(HasValue(win::HKEY_LOCAL_MACHINE, "MappedDrive"));
    EXPECT_EQ(outside.Contents(), std::set<std::string>{}) << "nothing is written outside QEL_ROOT";
}

TEST_F(EnvironmentTest, OnlyOneLetterNamesADriveToMap) {
    struct Case {
        const char* stored;
        const char* link; // the letter mapped, "" for none
    };
    // The colon that the wizard's field accepts is refused in the stored value. The last case
    // carries a blank and quotes, which could pass for a further argument on a command line.
    const Case cases[] = {{"Z", "Z"}, {"Z:", ""}, {"ZZ", ""}, {"1", ""}, {"Z \"/D\"", ""}};
    const fs::path root = win::QelRoot() / "work";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Clears what the round before left. Otherwise the link Z of the first case would still be
        // found in the second, which expects none.
        fs::remove_all(win::QelRoot() / "drives");
        fs::remove(StartupEntry());
        SetValue(win::HKEY_CURRENT_USER, kWorkspaceKey, "WorkingPathRootUnmapped", root.string());
        SetValue(win::HKEY_CURRENT_USER, kWorkspaceKey, "MappedDrive", c.stored);
        SetNumber("UseDriveMapping", 1);
        // An unusable letter is no failure: the set-up still succeeds and merely maps nothing.
        ASSERT_TRUE(CQelEnvironmentApi::SetupUserEnvironment());
        std::set<std::string> mapped;
        std::error_code ec;
        // When nothing was mapped the folder may not exist; the iterator then starts at its end
        // and the set stays empty.
        for (fs::directory_iterator it(win::QelRoot() / "drives", ec), end; !ec && it != end; it.increment(ec)) {
            mapped.insert(it->path().filename().string());
        }
        EXPECT_EQ(mapped, *c.link ? std::set<std::string>{c.link} : std::set<std::string>{});
        EXPECT_EQ(fs::exists(StartupEntry()), *c.link != '\0');
    }
}

TEST_F(EnvironmentTest, AStartThatChangesNoSettingLeavesTheStartupEntryAsItIs) {
    SetValue(win::HKEY_CURRENT_USER, kWorkspaceKey, "WorkingPathRootUnmapped", (win::QelRoot() / "work").string());
    SetValue(win::HKEY_CURRENT_USER, kWorkspaceKey, "MappedDrive", "S");
    SetNumber("UseDriveMapping", 1);
    ASSERT_TRUE(CQelEnvironmentApi::SetupUserEnvironment());
    struct stat before {};
    ASSERT_EQ(::stat(StartupEntry().c_str(), &before), 0);
    const std::string text = Read(StartupEntry());
    ASSERT_TRUE(CQelEnvironmentApi::SetupUserEnvironment());
    struct stat after {};
    ASSERT_EQ(::stat(StartupEntry().c_str(), &after), 0);
    // The inode number shows a file replaced by a new one, the modification time one rewritten in
    // place, so both are compared.
    EXPECT_EQ(after.st_ino, before.st_ino) << "made again";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "written again";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "written again";
    // Another mapping writes the entry anew.
    SetValue(win::HKEY_CURRENT_USER, kWorkspaceKey, "MappedDrive", "R");
    ASSERT_TRUE(CQelEnvironmentApi::SetupUserEnvironment());
    EXPECT_NE(Read(StartupEntry()), text);
    EXPECT_NE(Read(StartupEntry()).find("\"R:\""), std::string::npos);
}

TEST_F(EnvironmentTest, TheStartupEntryKeepsAFolderWithBlanksAndDollarsOneArgument) {
    const fs::path root = win::QelRoot() / "my $HOME work" / "100%";
    // equivalent() at the end needs an existing folder behind the link, so the root is made
    // beforehand.
    fs::create_directories(root);
    SetValue(win::HKEY_CURRENT_USER, kWorkspaceKey, "WorkingPathRootUnmapped", root.string());
    SetValue(win::HKEY_CURRENT_USER, kWorkspaceKey, "MappedDrive", "T");
    SetNumber("UseDriveMapping", 1);
    ASSERT_TRUE(CQelEnvironmentApi::SetupUserEnvironment());
    // In the entry the dollar gets a backslash and the percent sign is doubled: "my $HOME
    // work/100%" is written as "my \$HOME work/100%%". The link is checked against the plain name,
    // so the escaping belongs to the entry alone.
    const std::string quoted = (win::QelRoot() / "my \\$HOME work" / "100%%").string();
    const std::string entry = Read(StartupEntry());
    EXPECT_NE(entry.find("\" \"T:\" \"" + quoted + "\"\n"), std::string::npos) << entry;
    EXPECT_TRUE(fs::equivalent(win::QelRoot() / "drives" / "T", root));
}

TEST_F(EnvironmentTest, WithoutTheClientsProgramsTheInstallerFailureIsShownAndTheSettingsStillApply) {
    SetValue(win::HKEY_CURRENT_USER, kWorkspaceKey, "WorkingPathRootUnmapped", (win::QelRoot() / "work").string());
    // With mapping off, the installer's message is the only box this start has to answer.
    SetNumber("UseDriveMapping", 0);
    SetValue(win::HKEY_LOCAL_MACHINE, "Software\\Qel\\korvane", "ClientDir", "");
    ui.ui.Expect(win::IDOK, "Failed to run the Qel package installer");
    EXPECT_TRUE(CQelEnvironmentApi::SetupUserEnvironment());
    EXPECT_FALSE(fs::exists(win::QelRoot() / "client")) << "no client program ran";
}

TEST_F(EnvironmentTest, TurningMappingOffRemovesTheMappingAndTheStartupEntry) {
    const fs::path root = win::QelRoot() / "work";
    SetValue(win::HKEY_CURRENT_USER, kWorkspaceKey, "WorkingPathRootUnmapped", root.string());
    SetValue(win::HKEY_CURRENT_USER, kWorkspaceKey, "MappedDrive", "R");
    SetNumber("UseDriveMapping", 1);
    ASSERT_TRUE(CQelEnvironmentApi::SetupUserEnvironment());
    ASSERT_TRUE(fs::is_symlink(win::QelRoot() / "drives" / "R"));
    // The settings open on the working folder page; answering with kFirstTab + 1 switches to the
    // second tab, the drive page, where the box is cleared.
    ui.ui.ExpectDialog(CDlgUserInitWizard::kFirstTab + 1, {}, CDlgUserInitWizard::kWorkingFolderPage);
    ui.ui.ExpectDialog(win::IDOK, {{CDlgUserInitWizard::kMappingCheckBox, false}}, CDlgUserInitWizard::kMapDrivePage);
    ASSERT_TRUE(CQelEnvironmentApi::DisplaySettings());
    // symlink_status looks at the link itself. A plain exists() would follow it and also report a
    // link with a missing target as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(win::QelRoot() / "drives" / "R")));
    EXPECT_FALSE(fs::exists(StartupEntry()));
}

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        install = win::QelRoot() / "install";
        SetValue(win::HKEY_LOCAL_MACHINE, "Software\\Qel\\korvane", "InstallDir", install.string());
    }
    // Makes the parent folders and replaces an existing file. The temporary stream is closed at
    // the end of the statement, so the text is on disk before a child reads it.
    void WriteFile(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    fs::path install;
};

// What the skin getters answer in a new process: the skin files are read
// once per process, so every case asks from a child of its own.
struct SkinAnswers {
    std::string name;
    std::string path;
    unsigned long background = 0;
    unsigned long readOnly = 0;
};

// The child sends its four answers as lines through a pipe and the parent parses them. The test
// process must not call the getters itself, since a forked child would inherit skin data already
// read. A failure leaves empty names and zero colours, which match no expectation here.
SkinAnswers AskedInAChild() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::ostringstream out;
        out << static_cast<const char*>(CQelEnvironmentApi::GetSkinName()) << '\n'
            << static_cast<const char*>(CQelEnvironmentApi::GetSkinPath()) << '\n'
            << CQelEnvironmentApi::GetSkinBackgroundColor() << '\n'
            << CQelEnvironmentApi::GetSkinReadOnlyBackgroundColor() << '\n';
        const std::string text = out.str();
        // The few lines fit into the pipe's buffer, so one write is enough. _exit then ends the
        // child without running the exit handlers inherited from the test program.
        const bool written = ::write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[512];
    // read returns 0 only once every write end is closed, which is why the parent closes its own
    // copy first; otherwise this loop would never end.
    for (ssize_t n = 0; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    ::waitpid(pid, nullptr, 0);
    std::istringstream in(text);
    SkinAnswers answers;
    // Name and path are read as whole lines, because a path may contain blanks.
    std::getline(in, answers.name);
    std::getline(in, answers.path);
    in >> answers.background >> answers.readOnly;
    return answers;
}

TEST_F(SkinTest, ASkinNameThatLeavesTheSkinFolderIsRefused) {
    const fs::path skins = install / "Client" / "Application" / "Skins";
    // Covers both kinds of separator and the bare parent folder, which has no separator at all.
    for (const char* name : {"..\\..\\secret", "../secret", ".."}) {
        SCOPED_TRACE(name);
        WriteFile(skins / "skin.xml",
                  std::string("<XML><CurrentSkin><SkinName>") + name + "</SkinName></CurrentSkin></XML>");
        const SkinAnswers answers = AskedInAChild();
        // The refused name is replaced by "Silver", though this test writes no such folder; the
        // path and the background follow the replacement.
        EXPECT_EQ(answers.name, "Silver");
        EXPECT_EQ(answers.path, (skins / "Silver").string());
        EXPECT_EQ(answers.background, 0x00F2F5F5u);
    }
}

TEST_F(SkinTest, ColoursComeFromTheSkinsColourFile) {
    const fs::path skins = install / "Client" / "Application" / "Skins";
    WriteFile(skins / "skin.xml", "<XML><CurrentSkin><SkinName>Blue</SkinName></CurrentSkin></XML>");
    WriteFile(skins / "Blue" / "colors.xml",
              "<XML><Colors><BackgroundColor>10,20,30</BackgroundColor>"
              "<ReadOnlyBackgroundColor>10,300,30</ReadOnlyBackgroundColor></Colors></XML>");
    const SkinAnswers answers = AskedInAChild();
    EXPECT_EQ(answers.name, "Blue");
    EXPECT_EQ(answers.path, (skins / "Blue").string());
    // Red sits in the lowest byte: 10 is 0A, 20 is 14 and 30 is 1E, which gives 0x001E140A.
    EXPECT_EQ(answers.background, 0x001E140Au);
    // One component above 255 discards the whole colour: neither the 10 nor the 30 is kept, and
    // the default 213,213,210 comes back.
    EXPECT_EQ(answers.readOnly, 0x00D2D5D5u) << "300 is out of range";
}

} // namespace
