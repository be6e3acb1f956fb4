// The project commands of the service, run through COM as the library runs
// them: new, insert, load with log-on data, unload, remove, handles to
// paths, connecting and the labels of a project; and a second client root
// on the same server root.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "qelcontract/QelNamespaceContract.h"
#include "QelService.h"
#include "NamespaceFixture.h"
#include "model/CommandEngine.h"
#include "qelplat/root.h"

namespace qelsvc::test {
namespace {

namespace fs = std::filesystem;

// Each test starts from this tree, with ann as an administrator and joanna as an ordinary user.
// Commands go through Run, and a test then checks the result code and output slots as well as the
// model behind them, so that a right answer with a wrong effect is noticed. For a second client
// root a test builds its own Model whose location differs in the workspace folder alone, and sends
// commands to it through RunOn. Steps within a test build on one another, above all on whether a
// project is loaded at that moment.
constexpr const char* kTree = R"(
project Art
  folder maps
    file a.txt
      version 1 user=ann comment=first time=1700000000 content="one"
      version 2 user=ann comment=second time=1700001000 content="two"
      label shipped version=1 user=ann comment=out
  file b.txt
    version 1 user=ann time=1700000000 content="bee"
)";

class ProjectCommandsTest : public NamespaceFixture {
protected:
    const char* Tree() const override { return kTree; }
    void SetUp() override {
        NamespaceFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(TheModel().PutUser(u"ann", u"s3cret-Pw", true), win::S_OK);
        ASSERT_EQ(TheModel().PutUser(u"joanna", u"other-Pw"), win::S_OK);
        LogOnAsActor();
    }

    bool Loaded(const char* name) { return TheModel().Workspace().FindChild(FromUtf8(name)) != nullptr; }
    // Runs a command without slots on a model of another client root.
    static win::HRESULT RunOn(Model& model, std::u16string_view op, std::u16string_view path) {
        return test::RunOn(model, ToUtf8(path), ToUtf8(op)).hr;
    }
};

TEST_F(ProjectCommandsTest, NewProjectsAreNamedOrGivenTheirNameAndRefusedTwice) {
    CommandOutcome first = Run("\\Workspace", "ProjectNew");
    ASSERT_EQ(first.hr, win::S_OK);
    EXPECT_EQ(first.slots[0], "Project 1");
    EXPECT_EQ(Run("\\Workspace", "ProjectNew").slots[0], "Project 2");

    struct Case {
        const char* name;
        win::HRESULT expected;
    };
    const Case cases[] = {
        {"Sound", win::S_OK}, {"sound", kAlreadyExists}, {"Art", kAlreadyExists},
        {"", kBadArgument},   {"a\\b", kBadArgument},    {"..", kBadArgument},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run("\\Workspace", "ProjectNewEx", {{0, c.name}}).hr, c.expected) << c.name;
    }
    EXPECT_TRUE(Loaded("Sound"));
    EXPECT_EQ(Run("\\Workspace\\Art", "ProjectNew").hr, kBadArgument);
}

TEST_F(ProjectCommandsTest, UnloadThenLoadAgainKeepsTheProjectOnTheServer) {
    ASSERT_EQ(Run("\\Workspace\\Art", "ProjectUnload").hr, win::S_OK);
    EXPECT_FALSE(Loaded("Art"));
    // The path no longer leads to a loaded project, and unloading that is a bad argument, not a
    // missing path.
    EXPECT_EQ(Run("\\Workspace\\Art", "ProjectUnload").hr, kBadArgument);
    // Each pass needs Art unloaded at its start and puts it back in that state with ProjectRemove.
    // That the second pass and the insert below still find Art shows that removing takes it out of
    // the workspace and not off the server.
    for (const char* op : {"ProjectLoad", "ProjectLoadAs"}) {
        ASSERT_EQ(Run("\\Workspace\\art", op).hr, win::S_OK) << op;
        EXPECT_TRUE(TheModel().Find("\\Workspace\\Art\\maps\\a.txt")) << op;
        ASSERT_EQ(Run("\\Workspace\\Art", "ProjectRemove").hr, win::S_OK) << op;
    }
    // A name the server does not know either gives kNoSuchPath.
    EXPECT_EQ(Run("\\Workspace\\Nothing", "ProjectLoad").hr, kNoSuchPath);
    CommandOutcome inserted = Run("\\Workspace", "ProjectInsertEx", {{0, "ART"}});
    ASSERT_EQ(inserted.hr, win::S_OK);
    // The slot gives the name as the server stores it, not as the caller typed it.
    EXPECT_EQ(inserted.slots[0], "Art");
}

TEST_F(ProjectCommandsTest, LoadWithLogOnChecksThePasswordAgainstTheServersUsers) {
    ASSERT_EQ(Run("\\Workspace\\Art", "ProjectUnload").hr, win::S_OK);
    struct Case {
        const char* user;
        const char* password;
        const char* server;
        const char* policy;
        win::HRESULT expected;
    };
    const Case cases[] = {
        {"ann", "wrong", "", "", kLogonFailed},
        {"nobody", "s3cret-Pw", "", "", kLogonFailed},
        {"joanna", "s3cret-Pw", "", "", kLogonFailed},
        {"ann", "", "", "", kLogonFailed},
        {"ann", "s3cret-Pw", "elsewhere", "", kNoSuchPath},
        {"ann", "s3cret-Pw", "", "Sometimes", kBadArgument},
        {"ann", "s3cret-Pw", "local", "MaxDelta", win::S_OK},
    };
    for (const Case& c : cases) {
        CommandOutcome out = Run("\\Workspace", "ProjectLoadEx",
                                 {{0, "Art"}, {1, c.user}, {2, c.password}, {3, c.server}, {8, "1"}, {9, c.policy}});
        EXPECT_EQ(out.hr, c.expected) << c.user << " " << c.password << " " << c.server << " " << c.policy;
        EXPECT_EQ(Loaded("Art"), c.expected == win::S_OK) << c.user;
    }
    EXPECT_EQ(Run("\\", "ConnectToServer", {{0, "joanna"}, {1, "other-Pw"}}).hr, win::S_OK);
    EXPECT_EQ(TheModel().CurrentActor().user, u"joanna");
    EXPECT_EQ(Run("\\", "ConnectToServer", {{0, "joanna"}, {1, "s3cret-Pw"}}).hr, kLogonFailed);
    // The call log keeps no password.
    std::vector<std::string> logged = LastArgs("Command.ConnectToServer");
    for (const std::string& arg : logged) EXPECT_EQ(arg.find("s3cret"), std::string::npos) << arg;
}

TEST_F(ProjectCommandsTest, HandlesGiveThePathBelowTheWorkspaceOnlyForTheirProject) {
    Node* file = TheModel().Find("\\Workspace\\Art\\maps\\a.txt");
    ASSERT_TRUE(file);
    CommandOutcome found = Run("\\Workspace\\Art", "GetPathFromHandle", {{0, std::to_string(file->Handle())}});
    ASSERT_EQ(found.hr, win::S_OK);
    // The path starts with the project's name; the leading "\Workspace\" is left out.
    EXPECT_EQ(found.slots[0], "Art\\maps\\a.txt");

    ASSERT_EQ(Run("\\Workspace", "ProjectNewEx", {{0, "Other"}}).hr, win::S_OK);
    // The handle is read before the file is deleted, as there is no node to ask afterwards.
    win::LONG gone = TheModel().Find("\\Workspace\\Art\\b.txt")->Handle();
    ASSERT_EQ(TheModel().Delete(*TheModel().Find("\\Workspace\\Art\\b.txt"), false), win::S_OK);
    struct Case {
        const char* project;
        std::string handle;
        win::HRESULT expected;
    };
    // A handle that is a number but names nothing in that project, because it belongs to another
    // project or its file is deleted, gives kNoSuchHandle. Text that is no number, or a path that
    // is a folder instead of a project, gives kBadArgument.
    const Case cases[] = {
        {"\\Workspace\\Other", std::to_string(file->Handle()), kNoSuchHandle},
        {"\\Workspace\\Art", std::to_string(gone), kNoSuchHandle},
        {"\\Workspace\\Art", "x", kBadArgument},
        {"\\Workspace\\Art\\maps", std::to_string(file->Handle()), kBadArgument},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.project, "GetPathFromHandle", {{0, c.handle}}).hr, c.expected) << c.project << " " << c.handle;
    }
}

TEST_F(ProjectCommandsTest, LabelsOfAProjectComeAsEscapedRecordsInTheOrderTheyWereMade) {
    ASSERT_EQ(TheModel().AddLabel(*TheModel().Find("\\Workspace\\Art\\b.txt"), u"beta|one", u"with\\bar", 1),
              win::S_OK);
    CommandOutcome out = Run("\\Workspace\\Art", "VersionControl_EnumLabels");
    ASSERT_EQ(out.hr, win::S_OK);
    const std::string& text = out.slots[0];
    // The lengths of the records, then the records.
    std::size_t bar = text.find('|');
    ASSERT_NE(bar, std::string::npos) << text;
    std::string lengths = text.substr(0, bar), records = text.substr(bar + 1);
    std::size_t comma = lengths.find(',');
    ASSERT_NE(comma, std::string::npos) << text;
    std::size_t first = std::stoul(lengths.substr(0, comma)), second = std::stoul(lengths.substr(comma + 1));
    ASSERT_EQ(first + second, records.size()) << text;
    EXPECT_EQ(records.find("Label_Name=shipped|"), 0u) << text;
    std::string later = records.substr(first);
    EXPECT_EQ(later.find("Label_Name=beta\\|one|Label_Comment=with\\\\bar|Label_User=ann|"), 0u) << later;
}

TEST_F(ProjectCommandsTest, ASecondClientRootOnTheSameServerRootSeesANewProject) {
    ASSERT_EQ(Run("\\Workspace", "ProjectNewEx", {{0, "Shared"}}).hr, win::S_OK);
    StoreLocation here = DefaultStoreLocation();
    StoreLocation other = here;
    // Only the workspace folder changes. The server root stays the same, which is what lets the
    // second model find the project.
    other.workspaceDir = fs::path(win::QelRoot()) / "second-client" / "workspace";
    Model second(other);
    EXPECT_FALSE(second.Workspace().FindChild(u"Shared"));

    ASSERT_EQ(RunOn(second, u"ProjectLoad", u"\\Workspace\\Shared"), win::S_OK);
    Node* shared = second.Workspace().FindChild(u"Shared");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->Kind(), NodeKind::Project);
    // Unloading there leaves it loaded here.
    ASSERT_EQ(RunOn(second, u"ProjectUnload", u"\\Workspace\\Shared"), win::S_OK);
    EXPECT_TRUE(Loaded("Shared"));
}

TEST_F(ProjectCommandsTest, EachClientRootGivesAProjectItMakesOrLoadsItsOwnLocalPath) {
    ASSERT_EQ(Run("\\Workspace", "ProjectNewEx", {{0, "Shared"}}).hr, win::S_OK);
    // The default local path is the client root's workspace folder, then "files", then the
    // project's name.
    const fs::path here = DefaultStoreLocation().workspaceDir / "files";
    EXPECT_EQ(TheModel().Find("\\Workspace\\Shared")->Get("LocalPath"), (here / "Shared").string());

    StoreLocation other = DefaultStoreLocation();
    other.workspaceDir = fs::path(win::QelRoot()) / "second-client" / "workspace";
    Model second(other);
    ASSERT_EQ(RunOn(second, u"ProjectLoad", u"\\Workspace\\Shared"), win::S_OK);
    EXPECT_EQ(second.Find("\\Workspace\\Shared")->Get("LocalPath"), (other.workspaceDir / "files" / "Shared").string());
    // Loading in the second client root must not overwrite the path kept for the first.
    EXPECT_EQ(TheModel().Find("\\Workspace\\Shared")->Get("LocalPath"), (here / "Shared").string());

    // A local path this client root chose stays when the project comes back.
    const std::string chosen = (fs::path(win::QelRoot()) / "mine").string();
    ASSERT_EQ(TheModel().Find("\\Workspace\\Shared")->SetProperty(u"LocalPath", FromUtf8(chosen), 0), win::S_OK);
    ASSERT_EQ(Run("\\Workspace\\Shared", "ProjectUnload").hr, win::S_OK);
    ASSERT_EQ(Run("\\Workspace\\Shared", "ProjectLoad").hr, win::S_OK);
    EXPECT_EQ(TheModel().Find("\\Workspace\\Shared")->Get("LocalPath"), chosen);
}

} // namespace
} // namespace qelsvc::test
