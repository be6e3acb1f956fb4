// XML commands run by a node against the reference service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "NodeTreeFixture.h"
#include "integration/QelItem.h"
#include "namespace/QelCommand.h"
#include "qelplat/ui.h"
#include "xml/QelCommandEvent.h"
#include "xml/QelVarCommand.h"

namespace {

using qeltest::S;
using qeltest::Text;

const win::HWND kNoDialogWindow = reinterpret_cast<win::HWND>(static_cast<std::intptr_t>(-1));

class XmlCommandTest : public qeltest::NodeTreeFixture {
protected:
    const char* Tree() const override {
        return "project Art\n"
               "  folder maps\n"
               "    file a.tga\n"
               "      version 1 user=alice comment=first time=1700000000 content=hello\n";
    }
};

TEST_F(XmlCommandTest, InParametersReachTheirSlotsAndOutParametersComeBack) {
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    ASSERT_NE(maps, nullptr);
    CQelVarCommand command(S(u"NewFolder"), 0, S(u"Name:sub"));
    ASSERT_TRUE(maps->RunCommand(command, kNoDialogWindow)) << maps->GetLastError();
    EXPECT_NE(Find(u"\\Workspace\\Art\\maps\\sub"), nullptr);
    EXPECT_TRUE(command.WasSuccessful());

    CQelNode* file = Find(u"\\Workspace\\Art\\maps\\a.tga");
    ASSERT_NE(file, nullptr);
    CQelVarCommand remove(S(u"DeleteWithUndo"), 0, S(u""));
    ASSERT_TRUE(file->RunCommand(remove, kNoDialogWindow));
    EXPECT_NE(remove.GetOutLong(S(u"Handle"), 0), 0);
}

TEST_F(XmlCommandTest, EventsOfEachSeverityComeBackWithTheirPaths) {
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    ASSERT_NE(maps, nullptr);
    CQelVarCommand command(S(u"Rename"), 0, S(u"Name:bad/name;Unknown:1"));
    command.SetVerboseLevel(CQelVarCommand::eVerboseNotifications);
    EXPECT_FALSE(maps->RunCommand(command, kNoDialogWindow));
    EXPECT_EQ(maps->GetLastError(), 0x80070057u);
    ASSERT_EQ(command.GetEventCount(), 2);
    CQelCommandEvent warning, error;
    ASSERT_TRUE(command.GetEventAt(0, warning));
    ASSERT_TRUE(command.GetEventAt(1, error));
    EXPECT_TRUE(warning.IsWarning());
    EXPECT_TRUE(error.IsError());
    EXPECT_EQ(error.GetCode(), static_cast<long>(static_cast<std::int32_t>(0x80070057u)));
    EXPECT_EQ(Text(error.GetPath()), u"\\maps");
    CQelItem item;
    ASSERT_TRUE(error.GetItem(item));
    EXPECT_EQ(Text(item.GetPath()), u"\\Workspace\\Art\\maps");
    EXPECT_FALSE(command.WasSuccessful());

    CQelVarCommand fine(S(u"NewFolder"), 0, S(u"Name:ok"));
    fine.SetVerboseLevel(CQelVarCommand::eVerboseNotifications);
    ASSERT_TRUE(maps->RunCommand(fine, kNoDialogWindow));
    CQelCommandEvent note;
    ASSERT_TRUE(fine.GetEventAt(0, note));
    EXPECT_TRUE(note.IsNotification());
    EXPECT_EQ(Text(note.GetPath()), u"\\maps");

    // Errors only: the warning about the parameter is left out.
    CQelVarCommand quiet(S(u"NewFolder"), 0, S(u"Name:ok2;Unknown:1"));
    quiet.SetVerboseLevel(CQelVarCommand::eVerboseErrors);
    ASSERT_TRUE(maps->RunCommand(quiet, kNoDialogWindow));
    EXPECT_EQ(quiet.GetEventCount(), 0);
}

TEST_F(XmlCommandTest, ASuppressedDialogIsAnsweredAsTheDocumentSays) {
    TheService().GetCommands().Register("AskSomething", [](qelsvc::CommandContext& context) {
        const int answer = win::MessageBoxW(nullptr, qeltest::W(u"Overwrite it?"), qeltest::W(u"Overwrite"),
                                            win::MB_YESNO | win::MB_DEFBUTTON2);
        context.SetParam(0, qelsvc::DecimalText(answer));
        return win::S_OK;
    });
    win::ScriptedUserInterface ui;
    ui.SetFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
    win::IUserInterface* previous = win::SetUserInterface(&ui);
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    ASSERT_NE(maps, nullptr);
    CQelVarCommand command(S(u"AskSomething"), 0, S(u""));
    command.HideResponseDialog(S(u"overwrite"), CQelVarCommand::eResponseYes);
    ASSERT_TRUE(maps->RunCommand(command, kNoDialogWindow));
    EXPECT_EQ(Text(command.GetOutString(S(u"0"), S(u""))), u"6");
    EXPECT_TRUE(ui.Shown().empty());
    win::SetUserInterface(previous);
}

TEST_F(XmlCommandTest, ADocumentThatNamesAnotherCommandIsRefused) {
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    ASSERT_NE(maps, nullptr);
    CQelVarCommand command(S(u"NewFolder"), 0, S(u"Name:sub"));
    CQelCommand plain(S(u"Rename"), maps->GetNamespacePath(), 20, 0, nullptr);
    plain.SetAt(0, command.GetParams());
    EXPECT_FALSE(maps->RunCommand(plain));
    EXPECT_EQ(maps->GetLastError(), 0x80070057u);
    EXPECT_NE(Find(u"\\Workspace\\Art\\maps"), nullptr);
}

TEST_F(XmlCommandTest, ASilentCommandShowsNoDialogAndTakesEachDefault) {
    TheService().GetCommands().Register("AskSomething", [](qelsvc::CommandContext& context) {
        const int answer = win::MessageBoxW(nullptr, qeltest::W(u"Go on?"), qeltest::W(u"Question"),
                                            win::MB_YESNO | win::MB_DEFBUTTON2);
        context.SetParam(0, qelsvc::DecimalText(answer));
        return win::S_OK;
    });
    win::ScriptedUserInterface ui;
    win::IUserInterface* previous = win::SetUserInterface(&ui);
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    ASSERT_NE(maps, nullptr);
    CQelVarCommand command(S(u"AskSomething"), 0, S(u"bSilent:1"));
    ASSERT_TRUE(maps->RunCommand(command, kNoDialogWindow));
    EXPECT_EQ(Text(command.GetOutString(S(u"0"), S(u""))), u"7");
    EXPECT_TRUE(ui.Shown().empty());
    win::SetUserInterface(previous);
}

TEST_F(XmlCommandTest, APasswordNeverTravelsInADocument) {
    CQelNode* workspace = Find(u"\\Workspace");
    ASSERT_NE(workspace, nullptr);
    CQelVarCommand command(S(u"ProjectLoadEx"), 0, S(u"0:Art;2:secret"));
    EXPECT_FALSE(workspace->RunCommand(command, kNoDialogWindow));
    EXPECT_EQ(workspace->GetLastError(), 0x80070057u);
    const std::vector<std::string> logged = LastArgs("Command.ProjectLoadEx");
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0], "***");
}

TEST_F(XmlCommandTest, ADocumentTypeDeclarationRunsNothing) {
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    ASSERT_NE(maps, nullptr);
    CQelCommand plain(S(u"NewFolder"), maps->GetNamespacePath(), 20, 0, nullptr);
    plain.SetAt(0, S(u"<?xml version=\"1.0\"?><!DOCTYPE XML [<!ENTITY e \"made\">]><XML><Command Name=\"NewFolder\">"
                     u"<InParameters><Parameter Name=\"Name\">&e;</Parameter></InParameters></Command></XML>"));
    EXPECT_FALSE(maps->RunCommand(plain));
    EXPECT_EQ(maps->GetLastError(), 0x80070057u);
    EXPECT_EQ(Find(u"\\Workspace\\Art\\maps\\made"), nullptr);
}

// The service's own dialog: a changed working copy that get-latest may
// overwrite only when the user says so.
class XmlCommandDialogTest : public qeltest::NodeTreeFixture {
protected:
    const char* Tree() const override {
        return "project Art\n"
               "  file a.txt\n"
               "    version 1 user=ann comment=first time=1700000000 content=\"one\"\n";
    }
    std::filesystem::path Working() { return TheModel().WorkingFile(*TheModel().Find(u"\\Workspace\\Art\\a.txt")); }
    std::string Content() {
        std::ifstream in(Working(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void Edit(const std::string& text) {
        std::filesystem::create_directories(Working().parent_path());
        std::ofstream(Working(), std::ios::binary | std::ios::trunc) << text;
    }
};

TEST_F(XmlCommandDialogTest, TheAnswerGivenInTheDocumentDecidesWithoutADialog) {
    win::ScriptedUserInterface ui;
    ui.SetFailureHandler([](const std::string& failure) { ADD_FAILURE() << failure; });
    win::IUserInterface* previous = win::SetUserInterface(&ui);
    CQelNode* file = Find(u"\\Workspace\\Art\\a.txt");
    ASSERT_NE(file, nullptr);

    Edit("mine");
    CQelVarCommand keep(S(u"GetLatest"), 0, S(u"Overwrite:VC_Overwrite_Ask"));
    keep.HideResponseDialog(S(u"Get latest version"), CQelVarCommand::eResponseNo);
    ASSERT_TRUE(file->RunCommand(keep, kNoDialogWindow)) << std::hex << file->GetLastError();
    EXPECT_EQ(file->GetLastError(), 1u); // S_FALSE: the copy was kept
    EXPECT_EQ(Content(), "mine");
    CQelCommandEvent warning;
    ASSERT_TRUE(keep.GetEventAt(0, warning));
    EXPECT_TRUE(warning.IsWarning());
    EXPECT_NE(Text(warning.GetMessageA()).find(u"kept"), std::u16string::npos);
    EXPECT_EQ(Text(warning.GetPath()), u"\\a.txt");

    CQelVarCommand overwrite(S(u"GetLatest"), 0, S(u"Overwrite:VC_Overwrite_Ask"));
    overwrite.HideResponseDialog(S(u"Get latest version"), CQelVarCommand::eResponseYes);
    ASSERT_TRUE(file->RunCommand(overwrite, kNoDialogWindow));
    EXPECT_EQ(file->GetLastError(), 0u);
    EXPECT_EQ(Content(), "one");
    EXPECT_TRUE(ui.Shown().empty());
    win::SetUserInterface(previous);
}

} // namespace
