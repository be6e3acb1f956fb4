// The mapper connecting: the connect question through the platform's user
// interface, its answers kept in the registry and in the process, the
// policies, and the integrator the mapper owns.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MappingFixture.h"
#include "ScriptedUi.h"
#include "ServiceTesting.h"
#include "database/QelFolder.h"
#include "integration/QelIntegrator.h"
#include "mapping/QelMapper.h"
#include "namespace/QelNode.h"

namespace {

using qeltest::Text16;

constexpr const char* kTree = R"(
project Art
  folder maps
    file a.map
      version 1 user=ann comment=first time=1700000000 content=one
)";

constexpr int kConnect = 6;
constexpr int kWorkOffline = 7;
constexpr int kDontAsk = 10002;
constexpr int kTemplate = 7002;
constexpr unsigned long kNoState = 0x10000fa1u;

// An integrator that counts its destructions.
int g_destroyed = 0;
class CountedIntegrator : public CQelIntegrator {
public:
    ~CountedIntegrator() override { ++g_destroyed; }
};

class MapperConnectTest : public qelsvc::test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        Load(kTree);
        qeltest::ClearMappingRegistry();
        qelsvc::test::ConfigureClientUser();
        qeltest::WriteProject("Art", {{"h1_WorkingPath", "C:\\w\\Art"}});
    }
    void TearDown() override {
        qeltest::ClearMappingRegistry();
        ServiceTest::TearDown();
    }

    // A mapper whose question, if any, the user answers `answer` with the
    // check box set to `dontAsk`; the integrator it gave.
    CQelIntegrator* AskedAndAnswered(CQelMapper& mapper, int answer, bool dontAsk) {
        ui.ui.ExpectDialog(answer, {{kDontAsk, dontAsk}}, kTemplate);
        return mapper.GetIntegrator(eInit_ConnectStored);
    }

    std::unique_ptr<qeltest::ScriptedUi> scripted = std::make_unique<qeltest::ScriptedUi>();
    qeltest::ScriptedUi& ui = *scripted;
};

TEST_F(MapperConnectTest, AUserWhoDeclinesWorksOfflineAndIsNotAskedAgain) {
    CQelMapper mapper;
    ASSERT_TRUE(mapper.InitInstance(nullptr, eInit_ConnectStored));
    mapper.SetParentWindow(0x4711);
    EXPECT_EQ(AskedAndAnswered(mapper, kWorkOffline, true), nullptr);
    ASSERT_EQ(ui.ui.Dialogs().size(), 1u);
    const auto dialog = ui.ui.Dialogs().front();
    EXPECT_EQ(dialog.caption, "Connect or Work Offline?");
    EXPECT_NE(dialog.text.find("remote version control server"), std::string::npos);
    EXPECT_EQ(dialog.owner, QelHwndFrom(0x4711));
    EXPECT_EQ(qeltest::ReadDword(qeltest::kIntegrationsKey, "ConnectToServer", 9), 0u);
    EXPECT_EQ(qeltest::ReadDword(qeltest::kIntegrationsKey, "DontAskAboutWorkingOffline", 9), 1u);
    EXPECT_EQ(mapper.GetLastError(), 0u) << "declining is no error";

    // Mapping still works; nodes are not to be had.
    CQelString path;
    EXPECT_TRUE(mapper.MapManagedPath(CQelString("C:\\w\\Art\\maps\\a.map"), path));
    EXPECT_EQ(mapper.MapAndGetManagedFile(CQelString("C:\\w\\Art\\maps\\a.map")), nullptr);
    EXPECT_EQ(mapper.GetManagedNode(path), nullptr);
    EXPECT_EQ(mapper.GetLastError(), kNoState);

    // Another mapper of the process follows the answer without asking.
    CQelMapper other;
    ASSERT_TRUE(other.InitInstance(nullptr, eInit_ConnectStored));
    EXPECT_EQ(other.GetIntegrator(eInit_ConnectStored), nullptr);
    EXPECT_EQ(ui.ui.Dialogs().size(), 1u);

    // Policy 2 connects whatever was answered.
    CQelIntegrator* integrator = other.GetIntegrator(eInit_ConnectAlways);
    ASSERT_NE(integrator, nullptr) << std::hex << other.GetLastError();
    EXPECT_TRUE(integrator->IsInitialized());
    EXPECT_NE(integrator->GetWorkspace(), nullptr) << "the mapper opens the workspace";
    EXPECT_EQ(other.GetIntegrator(eInit_ConnectAsk), integrator) << "once connected nobody is asked";
    EXPECT_TRUE(other.ExitInstance());
}

TEST_F(MapperConnectTest, ConnectingGivesTheFileOfALocalPath) {
    CQelMapper mapper;
    ASSERT_TRUE(mapper.InitInstance(nullptr, eInit_ConnectAsk));
    ASSERT_NE(AskedAndAnswered(mapper, kConnect, false), nullptr);
    EXPECT_EQ(qeltest::ReadDword(qeltest::kIntegrationsKey, "ConnectToServer", 9), 1u);
    EXPECT_EQ(qeltest::ReadDword(qeltest::kIntegrationsKey, "DontAskAboutWorkingOffline", 9), 0u);
    CQelFile* file = mapper.MapAndGetManagedFile(CQelString("c:/w/art/maps/a.map"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Text16(file->GetNamespacePath()), u"\\Workspace\\Art\\maps\\a.map");
    EXPECT_EQ(mapper.MapAndGetManagedFile(CQelString("C:\\w\\Art\\maps")), nullptr) << "a folder is no file";
    EXPECT_EQ(mapper.MapAndGetManagedFile(CQelString("C:\\w\\Art\\maps\\none.map")), nullptr);
    EXPECT_TRUE(mapper.ExitInstance());
}

TEST_F(MapperConnectTest, ClosingTheQuestionKeepsThePresetAndWorksOffline) {
    qeltest::WriteDword(qeltest::kIntegrationsKey, "DontAskAboutWorkingOffline", 1);
    CQelMapper mapper;
    // Policy 1 asks even though the user ticked "do not ask" before.
    ASSERT_TRUE(mapper.InitInstance(nullptr, eInit_ConnectAsk));
    ui.ui.ExpectDialog(win::IDCANCEL, {{kDontAsk, false}});
    EXPECT_EQ(mapper.GetIntegrator(eInit_ConnectStored), nullptr);
    ASSERT_EQ(ui.ui.Dialogs().size(), 1u);
    EXPECT_EQ(ui.ui.Dialogs().front().presets.front().second, false) << "policy 1 presets the box unticked";
    EXPECT_EQ(qeltest::ReadDword(qeltest::kIntegrationsKey, "DontAskAboutWorkingOffline", 9), 0u);
    EXPECT_EQ(qeltest::ReadDword(qeltest::kIntegrationsKey, "ConnectToServer", 9), 0u);
}

TEST_F(MapperConnectTest, AStoredAnswerIsFollowedUnlessShiftIsDownOrPolicyAsksAgain) {
    qeltest::WriteDword(qeltest::kIntegrationsKey, "DontAskAboutWorkingOffline", 1);
    qeltest::WriteDword(qeltest::kIntegrationsKey, "ConnectToServer", 1);
    {
        // The stored answer (connect, do not ask) decides without a question.
        CQelMapper mapper;
        ASSERT_TRUE(mapper.InitInstance(nullptr, eInit_ConnectStored));
        ASSERT_NE(mapper.GetIntegrator(eInit_ConnectStored), nullptr);
        EXPECT_TRUE(mapper.ExitInstance());
        EXPECT_TRUE(ui.ui.Dialogs().empty());
    }
    CQelMapper mapper;
    ASSERT_TRUE(mapper.InitInstance(nullptr, eInit_ConnectStored));
    // SHIFT held asks, whatever was stored.
    ui.ui.SetKeyDown(win::VK_SHIFT, true);
    ui.ui.ExpectDialog(kWorkOffline, {{kDontAsk, true}});
    EXPECT_EQ(mapper.GetIntegrator(eInit_ConnectStored), nullptr);
    ui.ui.SetKeyDown(win::VK_SHIFT, false);
    EXPECT_EQ(qeltest::ReadDword(qeltest::kIntegrationsKey, "ConnectToServer", 9), 0u);
    EXPECT_EQ(mapper.GetIntegrator(eInit_ConnectStored), nullptr) << "asked once: offline";
    // Policy 3 asks again after working offline, ignoring "do not ask".
    ui.ui.ExpectDialog(kConnect, {{kDontAsk, true}});
    ASSERT_NE(mapper.GetIntegrator(eInit_ConnectAskAgain), nullptr);
    EXPECT_TRUE(mapper.ExitInstance());
    EXPECT_EQ(ui.ui.Dialogs().size(), 2u);
}

TEST_F(MapperConnectTest, ParentWindowMinusOneNeverAsks) {
    CQelMapper mapper;
    ASSERT_TRUE(mapper.InitInstance(nullptr, eInit_ConnectAsk));
    mapper.SetParentWindow(-1);
    // Clear the process's asked flag by policy 1 with no window to ask in:
    // the connect flag of the process decides. Make it "connect" first.
    CQelMapper first;
    ASSERT_TRUE(first.InitInstance(nullptr, eInit_ConnectAsk));
    ASSERT_NE(AskedAndAnswered(first, kConnect, false), nullptr);
    ASSERT_TRUE(first.ExitInstance());
    ASSERT_NE(mapper.GetIntegrator(eInit_ConnectStored), nullptr);
    EXPECT_EQ(ui.ui.Dialogs().size(), 1u) << "only the first mapper asked";
    EXPECT_TRUE(mapper.ExitInstance());
}

TEST_F(MapperConnectTest, AHandedIntegratorIsOwnedAndTheOldOneNotLeaked) {
    g_destroyed = 0;
    auto* first = new CountedIntegrator();
    auto* second = new CountedIntegrator();
    {
        CQelMapper mapper;
        ASSERT_TRUE(mapper.InitInstance(first, eInit_ConnectAlways));
        ASSERT_TRUE(mapper.InitInstance(second, eInit_ConnectAlways));
        EXPECT_EQ(g_destroyed, 1) << "the integrator replaced is deleted";
        EXPECT_EQ(mapper.GetIntegrator(eInit_ConnectStored), second);
        EXPECT_TRUE(second->IsInitialized()) << "the mapper initialises what it was handed";
        EXPECT_TRUE(mapper.ExitInstance());
        EXPECT_EQ(g_destroyed, 2);
    }
    EXPECT_EQ(g_destroyed, 2);
}

} // namespace

namespace {

// The first question of a process: the answer stored with "do not ask"
// decides without a question (each test runs in a process of its own).
TEST_F(MapperConnectTest, TheStoredAnswerDecidesTheFirstQuestion) {
    qeltest::WriteDword(qeltest::kIntegrationsKey, "DontAskAboutWorkingOffline", 1);
    qeltest::WriteDword(qeltest::kIntegrationsKey, "ConnectToServer", 0);
    CQelMapper mapper;
    ASSERT_TRUE(mapper.InitInstance(nullptr, eInit_ConnectStored));
    EXPECT_EQ(mapper.GetIntegrator(eInit_ConnectStored), nullptr);
    EXPECT_TRUE(ui.ui.Dialogs().empty());
}

} // namespace
