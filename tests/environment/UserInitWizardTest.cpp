// The settings wizard as its pages run on the platform's dialogs: the
// first-run wizard's pages in order, the checks that keep a page (a root
// that cannot be made or written, a letter the list does not offer), the
// write probe that leaves nothing behind, and Cancel changing nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/ScriptedUi.h"
#include "environment/QelUserInitWizard.h"
#include "qelplat/root.h"

namespace fs = std::filesystem;

namespace {

using Wizard = CDlgUserInitWizard;

std::string Ansi(const CQelString& text) {
    const char* ansi = text;
    return ansi ? ansi : "";
}

std::vector<int> Shown(const qeltest::ScriptedUi& ui) {
    std::vector<int> pages;
    for (const auto& d : ui.ui.Dialogs()) pages.push_back(d.templateId);
    return pages;
}

TEST(UserInitWizardTest, TheFirstRunWalksWelcomeFolderAndDriveAndKeepsTheServer) {
    qeltest::ScriptedUi ui;
    const fs::path root = win::QelRoot() / "first";
    fs::create_directories(root);
    ui.ui.ExpectDialog(Wizard::kNext, {}, Wizard::kWelcomePage);
    ui.ui.ExpectDialog(Wizard::kNext, {}, Wizard::kWorkingFolderPage);
    ui.ui.ExpectDialog(Wizard::kBack, {}, Wizard::kMapDrivePage);
    ui.ui.ExpectDialog(Wizard::kNext, {}, Wizard::kWorkingFolderPage);
    ui.ui.ExpectDialog(Wizard::kFinish, {}, Wizard::kMapDrivePage);
    Wizard wizard("korvane", root.string().c_str(), "S", true, "team-a", true);
    ASSERT_EQ(wizard.DoModal(), 1);
    EXPECT_EQ(Shown(ui), (std::vector<int>{137, 106, 107, 106, 107}));
    EXPECT_EQ(ui.ui.Dialogs()[0].caption, "korvane User Settings");
    EXPECT_NE(ui.ui.Dialogs()[0].text.find("Welcome to QEL korvane!"), std::string::npos);
    EXPECT_EQ(Ansi(wizard.GetRoot()), root.string());
    EXPECT_EQ(Ansi(wizard.GetDriveLetter()), "S");
    EXPECT_EQ(Ansi(wizard.GetServer()), "team-a");
}

TEST(UserInitWizardTest, ARootThatDoesNotExistIsMadeOnlyWhenTheUserAgrees) {
    qeltest::ScriptedUi ui;
    const fs::path root = win::QelRoot() / "new" / "deeper";
    const std::map<int, std::string> typed{{Wizard::kRootField, root.string()}};
    ui.ui.ExpectDialogFields(win::IDOK, Wizard::kWorkingFolderPage, typed);
    ui.ui.Expect(win::IDCANCEL, "does not exist");
    ui.ui.ExpectDialogFields(win::IDOK, Wizard::kWorkingFolderPage, typed);
    ui.ui.Expect(win::IDOK, "does not exist");
    Wizard wizard("korvane", "", "Z", false, "s", false);
    ASSERT_EQ(wizard.DoModal(), 1);
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(fs::is_empty(root)) << "the write probe is removed again";
    EXPECT_EQ(Ansi(wizard.GetRoot()), root.string());
}

TEST(UserInitWizardTest, TheWriteProbeNeverTouchesAFileOfItsName) {
    qeltest::ScriptedUi ui;
    const fs::path root = win::QelRoot() / "probe";
    fs::create_directories(root);
    std::ofstream(root / "_qel_tempfile.tmp") << "mine";
    ui.ui.ExpectDialogFields(win::IDOK, Wizard::kWorkingFolderPage, {{Wizard::kRootField, root.string()}});
    Wizard wizard("korvane", "", "Z", false, "s", false);
    ASSERT_EQ(wizard.DoModal(), 1);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"_qel_tempfile.tmp"});
    std::ifstream in(root / "_qel_tempfile.tmp");
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "mine");
}

TEST(UserInitWizardTest, TheDrivePageTakesOnlyAnOfferedLetter) {
    struct Case {
        const char* typed;
        bool checked;
        const char* letter; // handed back; nullptr: the page is kept
    };
    const Case cases[] = {
        {"Q:", true, "Q"}, {"C:", true, nullptr}, {"ZZ", true, nullptr}, {"1:", true, nullptr}, {"Q:", false, ""}};
    const fs::path root = win::QelRoot() / "drive-page";
    fs::create_directories(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        qeltest::ScriptedUi ui;
        ui.ui.ExpectDialog(Wizard::kFirstTab + 1, {}, Wizard::kWorkingFolderPage);
        ui.ui.ExpectDialogFields(win::IDOK, Wizard::kMapDrivePage, {{Wizard::kDriveField, c.typed}},
                                 {{Wizard::kMappingCheckBox, c.checked}});
        if (c.letter == nullptr) ui.ui.ExpectDialog(win::IDCANCEL, {}, Wizard::kMapDrivePage);
        Wizard wizard("korvane", root.string().c_str(), "Z", true, "s", false);
        const int answer = wizard.DoModal();
        if (c.letter == nullptr) {
            EXPECT_EQ(answer, 2);
            EXPECT_EQ(Ansi(wizard.GetDriveLetter()), "Z") << "Cancel changes nothing";
        } else {
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(Ansi(wizard.GetDriveLetter()), c.letter);
            EXPECT_EQ(wizard.GetUseDriveMapping(), c.checked);
        }
    }
}

} // namespace
