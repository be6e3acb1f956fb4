// Projects against the reference service: log-on data, handles, labels
// and the time-sync texts.
#include <gtest/gtest.h>

#include <string>

#include "NodeTreeFixture.h"
#include "QelProject.h"
#include "QelUser.h"

namespace {

using qeltest::S;
using qeltest::Text;

// The HRESULT form of Win32 error 1326 (0x52E), ERROR_LOGON_FAILURE.
constexpr unsigned long kLogonFailed = 0x8007052Eu;

// The two labels sit on files at different depths and name different users, so the label test
// shows both that subfolders are visited and that each entry gets its own user.
constexpr const char* kTree = R"(
project Art
  folder maps
    file a.txt
      version 1 user=ann time=1700000000 content="one"
      label first version=1 user=ann comment=one
  file b.txt
    version 1 user=ann time=1700000000 content="bee"
    label second version=1 user=joanna
)";

class ProjectTest : public qeltest::NodeTreeFixture {
protected:
    const char* Tree() const override { return kTree; }
    void SetUp() override {
        NodeTreeFixture::SetUp();
        if (HasFatalFailure()) return;
        TheModel().SetActor(qelsvc::Actor{u"ann", u"m1"});
        ASSERT_EQ(TheModel().PutUser(u"ann", u"Pw-of-ann", true), win::S_OK);
        LogOnAsActor();
        project = dynamic_cast<CQelProject*>(Find(u"\\Workspace\\Art"));
        ASSERT_TRUE(project);
    }
    CQelProject* project = nullptr;
};

TEST(TimeSyncPolicy, TextsOfTheValuesAndAskForAnyOther) {
    struct Case {
        int value;
        const char16_t* text;
    };
    // 7 and -1 lie outside the four named values and must both come back as "Ask".
    const Case cases[] = {{0, u"Never"}, {1, u"Ask"}, {2, u"MaxDelta"}, {3, u"Always"}, {7, u"Ask"}, {-1, u"Ask"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Text(QelTimeSyncPolicyText(static_cast<eQelTimeSyncPolicy>(c.value))), c.text) << c.value;
    }
}

TEST_F(ProjectTest, ConnectTakesTheRightPasswordAndRefusesAWrongOne) {
    struct Case {
        const char16_t* password;
        bool ok;
        unsigned long error;
    };
    // Each row stores its password and connects with an empty argument, so the stored one decides.
    // The right password comes last, which also shows that a success sets the error back to 0
    // after two failures.
    const Case cases[] = {{u"wrong", false, kLogonFailed}, {u"", false, kLogonFailed}, {u"Pw-of-ann", true, 0}};
    for (const Case& c : cases) {
        project->SetPassword(S(c.password));
        EXPECT_EQ(project->Connect(S(u"ann"), S(u""), S(u""), false, eQelTimeSyncAsk), c.ok) << (&c - cases);
        EXPECT_EQ(project->GetLastError(), c.error);
    }
    // Given as the argument, the password wins over the stored one.
    project->SetPassword(S(u"wrong"));
    EXPECT_TRUE(project->Connect(S(u"ann"), S(u"Pw-of-ann"), S(u""), false, static_cast<eQelTimeSyncPolicy>(7)));
    std::vector<std::string> args = LastArgs("Command.ProjectLoadEx");
    // An empty argument list would let the loop below pass without checking anything.
    ASSERT_FALSE(args.empty());
    for (const std::string& arg : args) EXPECT_EQ(arg.find("Pw-of-ann"), std::string::npos) << arg;
}

TEST_F(ProjectTest, ConnectWithoutParentFails) {
    // Built directly instead of being found in the tree, so it has no parent to connect through.
    CQelProject detached;
    EXPECT_FALSE(detached.Connect(S(u"ann"), S(u"x"), S(u""), false, eQelTimeSyncNever));
    EXPECT_EQ(detached.GetLastError(), 0x80004005u);
}

TEST_F(ProjectTest, HandlesMapToTheirNodesAndAGoneHandleToNull) {
    long handle = TheModel().Find("\\Workspace\\Art\\maps\\a.txt")->Handle();
    CQelFile* file = project->GetFileFromHandle(handle);
    ASSERT_TRUE(file);
    EXPECT_EQ(Text(file->GetNamespacePath()), u"\\Workspace\\Art\\maps\\a.txt");
    // The handle is valid but belongs to a file, so asking for a folder has to give null rather
    // than a node of the wrong type.
    EXPECT_FALSE(project->GetFolderFromHandle(handle));

    // The handle is read before the delete, because afterwards the path no longer leads to a node
    // to ask.
    long gone = TheModel().Find("\\Workspace\\Art\\b.txt")->Handle();
    ASSERT_EQ(TheModel().Delete(*TheModel().Find("\\Workspace\\Art\\b.txt"), false), win::S_OK);
    EXPECT_FALSE(project->GetNodeFromHandle(gone));
    EXPECT_NE(project->GetLastError(), 0u);
}

TEST_F(ProjectTest, LabelsAreAppendedInTheOrderTheServiceGives) {
    CQelArray<CQelLabelInfo> labels;
    CQelLabelInfo kept;
    kept.m_strName = S(u"kept");
    // An entry that is there beforehand shows that EnumLabels appends and does not clear: 1 kept
    // plus 2 from the service makes 3.
    labels.Add(kept);
    ASSERT_TRUE(project->EnumLabels(labels));
    ASSERT_EQ(labels.GetCount(), 3);
    const char16_t* names[] = {u"kept", u"first", u"second"};
    for (long i = 0; i < 3; ++i) EXPECT_EQ(Text(labels.GetAt(i).m_strName), names[i]) << i;
    EXPECT_EQ(Text(labels.GetAt(1).m_strComment), u"one");
    EXPECT_EQ(Text(labels.GetAt(2).m_strUser), u"joanna");
    // The tree gives this label no time, yet the entry must still carry one that can be written as
    // text.
    EXPECT_TRUE(labels.GetAt(2).m_Time.ToStorageString().GetLength() > 0);
}

TEST_F(ProjectTest, AProjectNotConnectedIsNotDisconnectedAndItemsFindTheirProject) {
    EXPECT_FALSE(project->IsConnected());
    EXPECT_FALSE(project->Disconnect());
    EXPECT_EQ(project->GetLastError(), 1u);
    auto* file = dynamic_cast<CQelDbNode*>(Find(u"\\Workspace\\Art\\maps\\a.txt"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetProject(), project);
    // A project counts as its own project, so callers can ask any of these nodes without treating
    // the project apart.
    EXPECT_EQ(project->GetProject(), project);
}

TEST(LabelRecord, PairsAreReadAfterTheEscapesAreRemoved) {
    struct Case {
        const char16_t* record;
        const char16_t* name;
        const char16_t* comment;
        const char16_t* user;
    };
    // In the third row the escape goes first, turning "a\|b" into "a|b"; the bar then splits it,
    // leaving the name "a" and a piece "b" without "=" that is ignored. Keys match in any case and
    // a repeated key overwrites, so the second row ends with "b". The pair in the last row has no
    // closing bar and yields nothing.
    const Case cases[] = {
        {u"Label_Name=a|Label_User=u|Other=x|", u"a", u"", u"u"},
        {u"label_name=a|LABEL_NAME=b|", u"b", u"", u""},
        {u"Label_Name=a\\|b|Label_Comment=c|", u"a", u"c", u""},
        // The key runs to the last "=": "Label_Name=x" is no key of a label.
        {u"Label_Name=x=y|Label_User=u|tail", u"", u"", u"u"},
        {u"NoEquals|Label_User=u|", u"", u"", u"u"},
        {u"Label_Comment=c\\", u"", u"", u""},
    };
    for (const Case& c : cases) {
        // A new label for each row, so fields a record does not set are seen as empty and not as
        // left over from the row before.
        CQelLabelInfo label;
        label.ReadRecord(S(c.record));
        EXPECT_EQ(Text(label.m_strName), c.name) << (&c - cases);
        EXPECT_EQ(Text(label.m_strComment), c.comment) << (&c - cases);
        EXPECT_EQ(Text(label.m_strUser), c.user) << (&c - cases);
    }
}

} // namespace
