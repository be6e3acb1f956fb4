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

TEST(UserInitWizardTest, TheFolderButtonFillsTheRootAndThePageStillChecksIt) {
    const fs::path picked = win::QelRoot() / "picked";
    fs::create_directories(picked);
    struct Case {
        const char* name;
        fs::path folder; // empty: the selection is cancelled
        bool kept;       // the page refuses the root and stays
        std::string root;
    };
    const Case cases[] = {
        {"a folder is picked", picked, false, picked.string() + "/"},
        {"the selection is cancelled", {}, false, (win::QelRoot() / "start").string()},
        {"a folder gone since is picked", win::QelRoot() / "gone", true, (win::QelRoot() / "start").string()},
    };
    fs::create_directories(win::QelRoot() / "start");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qeltest::ScriptedUi ui;
        ui.ui.ExpectDialog(Wizard::kBrowseRoot, {}, Wizard::kWorkingFolderPage);
        if (c.folder.empty()) {
            ui.ui.ExpectChoiceCancelled();
        } else {
            ui.ui.ExpectChoice(c.folder.string());
        }
        ui.ui.ExpectDialog(win::IDOK, {}, Wizard::kWorkingFolderPage);
        if (c.kept) {
            ui.ui.Expect(win::IDCANCEL, "does not exist");
            ui.ui.ExpectDialog(win::IDCANCEL, {}, Wizard::kWorkingFolderPage);
        }
        Wizard wizard("korvane", (win::QelRoot() / "start").string().c_str(), "Z", false, "s", false);
        ASSERT_EQ(wizard.DoModal(), c.kept ? 2 : 1);
        ASSERT_EQ(ui.ui.Lists().size(), 1u);
        EXPECT_EQ(ui.ui.Lists()[0].title, "Select a folder");
        EXPECT_EQ(ui.ui.Lists()[0].entries, std::vector<std::string>{(win::QelRoot() / "start").string()});
        const std::string shown = c.folder.empty() ? c.root : c.folder.string() + "/";
        EXPECT_EQ(ui.ui.Dialogs()[1].fieldPresets.at(0).second, shown) << "the field shows the pick";
        EXPECT_EQ(Ansi(wizard.GetRoot()), c.root);
    }
}

TEST(UserInitWizardTest, TheServerChosenIsKeptOnlyWhenItIsAServerName) {
    struct Case {
        const char* typed;
        int answer;          // how the selector ends
        const char* server;  // handed back
        const char* refused; // the message shown, or nullptr
    };
    const Case cases[] = {
        {"team-b", win::IDOK, "team-b", nullptr},          {"team-a", win::IDOK, "team-a", nullptr},
        {"team b", win::IDOK, "team-old", "not a server"}, {"", win::IDOK, "team-old", "not a server"},
        {"team-c", win::IDCANCEL, "team-old", nullptr},
    };
    const fs::path root = win::QelRoot() / "server-page";
    fs::create_directories(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        qeltest::ScriptedUi ui;
        ui.ui.ExpectDialog(Wizard::kFirstTab + 2, {}, Wizard::kWorkingFolderPage);
        ui.ui.ExpectDialog(Wizard::kChangeServer, {}, Wizard::kTeamServerPage);
        ui.ui.ExpectDialogFields(c.answer, Wizard::kServerSelector, {{Wizard::kServerChoice, c.typed}});
        if (c.refused) ui.ui.Expect(win::IDOK, c.refused);
        ui.ui.ExpectDialog(win::IDOK, {}, Wizard::kTeamServerPage);
        Wizard wizard("korvane", root.string().c_str(), "Z", false, "team-old", false);
        wizard.SetKnownServers({"team-a", "team-old", ""});
        ASSERT_EQ(wizard.DoModal(), 1);
        EXPECT_EQ(Ansi(wizard.GetServer()), c.server);
        ASSERT_GE(ui.ui.Dialogs().size(), 4u);
        EXPECT_EQ(ui.ui.Dialogs()[2].text,
                  "Please select the team server which should be used to upload / download "
                  "your customizations.");
        EXPECT_EQ(ui.ui.Dialogs()[3].fieldPresets.at(0).second, c.server) << "the page shows the server kept";
    }
}

} // namespace
