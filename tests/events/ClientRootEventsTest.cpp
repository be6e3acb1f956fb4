// Which client roots hear a command's events: its own, and those on the
// same server root that have the changed project loaded.
#include <gtest/gtest.h>

#include <filesystem>

#include "EventFixture.h"
#include "model/CommandEvents.h"
#include "model/EventHub.h"
#include "qelplat/apartment.h"
#include "qelplat/root.h"

namespace qeltest {
namespace {

class ClientRootEventsTest : public EventFixture {
protected:
    const char* Tree() const override { return "project Art\n  file a.txt\n    version 1 user=alice content=one\n"; }

    // Commands run here on another client root's model go through this
    // program's copy of the command engine, which raises its events with
    // the service's hub as the service's own copy does.
    void SetUp() override {
        EventFixture::SetUp();
        qelsvc::SetCommandEventHub(&TheService().GetEvents());
    }
    void TearDown() override {
        qelsvc::SetCommandEventHub(nullptr);
        EventFixture::TearDown();
    }

    // A second client root on this server root, with Art loaded.
    std::unique_ptr<qelsvc::Model> SecondClientRoot() {
        qelsvc::StoreLocation other = qelsvc::DefaultStoreLocation();
        other.workspaceDir = std::filesystem::path(win::QelRoot()) / "second-client" / "workspace";
        auto second = std::make_unique<qelsvc::Model>(other);
        EXPECT_EQ(qelsvc::test::RunOn(*second, "\\Workspace\\Art", "ProjectLoad").hr, win::S_OK);
        return second;
    }
};

TEST_F(ClientRootEventsTest, ChangesToALoadedProjectAreHeardAndOthersAreNot) {
    EventMap map({"Post_CheckOut", "Post_ProjectNewEx", "Post_NewFolder", "Post_UndoCheckOut"});
    Recorder target(&manager, &map, &journal, "here");
    ASSERT_TRUE(target.Register());
    std::unique_ptr<qelsvc::Model> second = SecondClientRoot();

    EXPECT_EQ(qelsvc::test::RunOn(*second, "\\Workspace\\Art\\a.txt", "CheckOut").hr, win::S_OK);
    ASSERT_EQ(journal, (std::vector<std::string>{"here:Post_CheckOut"}));
    EXPECT_EQ(Recorder::Utf8(target.messages[0].GetProperty(CQelString("NamespacePath"))), "\\Workspace\\Art\\a.txt");

    // A project only the other client root has, and a change there.
    journal.clear();
    EXPECT_EQ(qelsvc::test::RunOn(*second, "\\Workspace", "ProjectNewEx", {{0, "Solo"}}).hr, win::S_OK);
    EXPECT_EQ(qelsvc::test::RunOn(*second, "\\Workspace\\Solo", "NewFolder", {{0, "x"}}).hr, win::S_OK);
    EXPECT_TRUE(journal.empty());

    // Once loaded here, its changes are heard too.
    CQelCommand load(CQelString(qelcontract::op::kProjectLoad), CQelString("\\Workspace\\Solo"), 20, 0, nullptr);
    ASSERT_TRUE(Find(u"\\Workspace")->RunCommand(load));
    journal.clear();
    EXPECT_EQ(qelsvc::test::RunOn(*second, "\\Workspace\\Solo", "NewFolder", {{0, "y"}}).hr, win::S_OK);
    EXPECT_EQ(qelsvc::test::RunOn(*second, "\\Workspace\\Art\\a.txt", "UndoCheckOut").hr, win::S_OK);
    EXPECT_EQ(journal, (std::vector<std::string>{"here:Post_NewFolder", "here:Post_UndoCheckOut"}));
}

TEST_F(ClientRootEventsTest, AProjectLoadedByAnotherProcessOfThisClientRootIsHeardFromThen) {
    EventMap map({"Post_NewFolder", "Post_ProjectLoad"});
    Recorder target(&manager, &map, &journal, "here");
    ASSERT_TRUE(target.Register());
    std::unique_ptr<qelsvc::Model> second = SecondClientRoot();
    ASSERT_EQ(qelsvc::test::RunOn(*second, "\\Workspace", "ProjectNewEx", {{0, "Solo"}}).hr, win::S_OK);
    const win::LONG solo = second->Find("\\Workspace\\Solo")->Handle();
    qelsvc::EventHub& hub = TheService().GetEvents();
    const qelsvc::EventOrigin fromThere{second->TheStore().WorkspaceId(), solo};
    const qelsvc::Text change = qelsvc::EventText({{u"EventID", u"Post_NewFolder"}});
    hub.RaiseRemote(change, fromThere);
    EXPECT_TRUE(journal.empty());

    // Another process here loads Solo: its event says what is loaded now.
    const qelsvc::Text loaded = qelsvc::EventText(
        {{u"EventID", u"Post_ProjectLoad"}, {u"LoadedProjects", qelsvc::FromUtf8(std::to_string(solo))}});
    hub.RaiseRemote(loaded, qelsvc::EventOrigin{hub.OwnClientRoot(), solo});
    hub.RaiseRemote(change, fromThere);
    win::PumpApartment(0);
    EXPECT_EQ(journal, (std::vector<std::string>{"here:Post_ProjectLoad", "here:Post_NewFolder"}));
}

TEST_F(ClientRootEventsTest, AProjectCommandsPostEventSaysWhatIsLoaded) {
    EventMap map({"Post_ProjectUnload"});
    Recorder target(&manager, &map, &journal, "here");
    ASSERT_TRUE(target.Register());
    CQelCommand unload(CQelString(qelcontract::op::kProjectUnload), CQelString("\\Workspace\\Art"), 20, 0, nullptr);
    ASSERT_TRUE(Find(u"\\Workspace")->RunCommand(unload));
    ASSERT_EQ(target.messages.size(), 1u);
    CQelString value("x");
    EXPECT_TRUE(target.messages[0].GetProperty(CQelString("LoadedProjects"), value));
    EXPECT_EQ(Recorder::Utf8(value), "");
}

} // namespace
} // namespace qeltest
