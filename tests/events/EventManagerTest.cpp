// The event manager against the reference service's event service: event
// maps subscribed, the commands' events dispatched to the targets in
// registration order, targets that come and go while an event is handed
// round, and the answers a handler gives the command.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EventFixture.h"
#include "QelProperty.h"

namespace qeltest {
namespace {

constexpr const char* kTree = R"(
project Art
  file a.txt
    version 1 user=alice content=one
  file b.txt
    version 1 user=alice content=two
)";

class EventManagerTest : public EventFixture {
protected:
    const char* Tree() const override { return kTree; }

    std::vector<std::string> Unsubscribed() {
        std::vector<std::string> ids;
        for (const qelsvc::Call& call : Controls().Calls()) {
            if (call.op == "Events.Unsubscribe") ids.push_back(call.args.at(0));
        }
        return ids;
    }
};

TEST_F(EventManagerTest, TwoTargetsOfOneMapReceiveACommandsEventsInRegistrationOrder) {
    EventMap map({"Pre_CheckOut", "Post_CheckOut"});
    Recorder first(&manager, &map, &journal, "first");
    Recorder second(&manager, &map, &journal, "second");
    ASSERT_TRUE(first.Register());
    const long subscribed = map.Id(0);
    ASSERT_TRUE(second.Register());
    EXPECT_NE(subscribed, -1);
    EXPECT_EQ(map.Id(0), subscribed); // the second subscribed nothing new

    ASSERT_TRUE(RunOn(u"\\Workspace\\Art\\a.txt", qelcontract::op::kCheckOut)) << std::hex << lastError;
    EXPECT_EQ(journal, (std::vector<std::string>{"first:Pre_CheckOut", "second:Pre_CheckOut", "first:Post_CheckOut",
                                                 "second:Post_CheckOut"}));
    const CQelEventMsg& pre = first.messages.at(0);
    const CQelEventMsg& post = first.messages.at(1);
    EXPECT_EQ(Recorder::Utf8(pre.GetProperty(CQelString("NamespacePath"))), "\\Workspace\\Art\\a.txt");
    EXPECT_EQ(Recorder::Utf8(pre.GetProperty(CQelString("OpCode"))), "CheckOut");
    EXPECT_EQ(Recorder::Utf8(pre.GetProperty(CQelString("ContextBegin"))), "1");
    EXPECT_EQ(Recorder::Utf8(post.GetProperty(CQelString("ContextEnd"))), "1");
    EXPECT_EQ(Recorder::Utf8(post.GetProperty(CQelString("EventResult"))), "0x00000000");
    EXPECT_EQ(Recorder::Utf8(pre.GetProperty(CQelString("ContextID"))),
              Recorder::Utf8(post.GetProperty(CQelString("ContextID"))));

    // A read changes nothing and raises nothing.
    journal.clear();
    CQelCommand read(CQelString(qelcontract::op::kGetProperties), CQelString("\\Workspace\\Art\\a.txt"), 20, 0,
                     nullptr);
    EXPECT_TRUE(Find(u"\\Workspace\\Art\\a.txt")->RunCommand(read));
    EXPECT_TRUE(journal.empty());
}

TEST_F(EventManagerTest, AFailedCommandsPostEventCarriesItsResult) {
    EventMap map({"Post_CheckIn"});
    Recorder target(&manager, &map, &journal, "t");
    ASSERT_TRUE(target.Register());
    EXPECT_FALSE(RunOn(u"\\Workspace\\Art\\a.txt", qelcontract::op::kCheckIn)); // not checked out
    ASSERT_EQ(target.messages.size(), 1u);
    char expected[16];
    std::snprintf(expected, sizeof expected, "0x%08lX", lastError);
    EXPECT_EQ(Recorder::Utf8(target.messages[0].GetProperty(CQelString("EventResult"))), expected);
}

TEST_F(EventManagerTest, TargetsThatUnregisterDuringDispatchAreCalledOnceOrNotAtAll) {
    EventMap map({"Post_CheckOut"});
    EventMap other({"Post_CheckOut"});
    Recorder first(&manager, &map, &journal, "first");
    Recorder second(&manager, &other, &journal, "second");
    Recorder third(&manager, &map, &journal, "third");
    auto fourth = std::make_unique<Recorder>(&manager, &other, &journal, "fourth");
    for (Recorder* target : {&first, &second, &third, fourth.get()}) ASSERT_TRUE(target->Register());
    // The second leaves, and removes the fourth, while the event goes round.
    second.handler = [&](CQelEventMsg&) {
        EXPECT_TRUE(second.Unregister());
        fourth.reset();
        return true;
    };
    ASSERT_TRUE(RunOn(u"\\Workspace\\Art\\a.txt", qelcontract::op::kCheckOut));
    EXPECT_EQ(journal,
              (std::vector<std::string>{"first:Post_CheckOut", "second:Post_CheckOut", "third:Post_CheckOut"}));
    EXPECT_EQ(manager.GetTargetCount(), 2);

    journal.clear();
    CQelEventMsg msg;
    msg.AddProperty(CQelString("EventID"), CQelString("Post_CheckOut"));
    EXPECT_TRUE(manager.Dispatch(msg));
    EXPECT_EQ(journal, (std::vector<std::string>{"first:Post_CheckOut", "third:Post_CheckOut"}));
}

TEST_F(EventManagerTest, ATargetThatReturnsFalseEndsTheRound) {
    EventMap map({"Post_CheckOut"});
    Recorder first(&manager, &map, &journal, "first");
    Recorder second(&manager, &map, &journal, "second");
    Recorder third(&manager, &map, &journal, "third");
    for (Recorder* target : {&first, &second, &third}) ASSERT_TRUE(target->Register());
    second.handler = [](CQelEventMsg&) { return false; };
    CQelEventMsg msg;
    EXPECT_TRUE(manager.Dispatch(msg));
    EXPECT_EQ(journal, (std::vector<std::string>{"first:", "second:"}));
}

TEST_F(EventManagerTest, TargetsWithoutAMapOrWithoutAManager) {
    Recorder none(&manager, nullptr, &journal, "none");
    EXPECT_TRUE(none.Register());
    EXPECT_EQ(manager.GetTargetCount(), 0);
    CQelEventMsg msg;
    EXPECT_FALSE(manager.Dispatch(msg)); // no target was called

    EventMap map({"Post_CheckOut"});
    Recorder alone(static_cast<CQelEventManager*>(nullptr), &map, &journal, "alone");
    EXPECT_TRUE(alone.Register());
    EXPECT_TRUE(alone.IsRegistered());
    EXPECT_EQ(map.Id(0), -1);
    EXPECT_TRUE(alone.Unregister());
}

TEST_F(EventManagerTest, TargetsSharingAMapLeaveTheListWhicheverGoesFirst) {
    EventMap map({"Post_CheckOut", "Post_CheckIn"});
    auto original = std::make_unique<Recorder>(&manager, &map, &journal, "original");
    ASSERT_TRUE(original->Register());
    auto copy = std::make_unique<Recorder>(*original);
    EXPECT_FALSE(copy->IsRegistered()); // a copy is in no list
    ASSERT_TRUE(copy->Register());
    EXPECT_EQ(manager.GetTargetCount(), 2);

    copy.reset(); // unsubscribes the shared map's events
    EXPECT_EQ(map.Id(0), -1);
    EXPECT_EQ(manager.GetTargetCount(), 1);
    original.reset(); // nothing left to unsubscribe, and it leaves the list all the same
    EXPECT_EQ(manager.GetTargetCount(), 0);
    for (const std::string& id : Unsubscribed()) EXPECT_NE(id, "-1");

    CQelEventMsg msg;
    EXPECT_FALSE(manager.Dispatch(msg));
    EXPECT_TRUE(journal.empty());
}

TEST_F(EventManagerTest, AHandlerOfThePreEventCanAbortTheCommand) {
    EventMap map({"Pre_CheckOut", "Post_CheckOut"});
    Recorder target(&manager, &map, &journal, "t");
    ASSERT_TRUE(target.Register());
    target.handler = [](CQelEventMsg& msg) {
        if (static_cast<const char*>(msg.GetProperty(CQelString("EventID"))) == std::string("Pre_CheckOut")) {
            msg.SetProperty(CQelString("AbortCommand"), 1L);
        }
        return true;
    };
    EXPECT_FALSE(RunOn(u"\\Workspace\\Art\\a.txt", qelcontract::op::kCheckOut));
    EXPECT_EQ(lastError, 0x80004004u); // E_ABORT
    EXPECT_EQ(journal, (std::vector<std::string>{"t:Pre_CheckOut", "t:Post_CheckOut"}));
    CQelProperty flags(CQelString("WkspcFlags"), 0L);
    ASSERT_TRUE(Find(u"\\Workspace\\Art\\a.txt")->GetProperty(flags));
    EXPECT_EQ(flags.GetString().AsInt() & 0x10, 0); // not checked out
}

TEST_F(EventManagerTest, AHiddenDialogIsNotShownAndSaysSo) {
    EventMap map({"Pre_Dialog", "Post_Dialog"});
    Recorder target(&manager, &map, &journal, "t");
    ASSERT_TRUE(target.Register());
    target.handler = [](CQelEventMsg& msg) {
        msg.SetProperty(CQelString("HideDialog"), 1L);
        return true;
    };
    ASSERT_TRUE(RunOn(u"\\Workspace\\Art\\a.txt", qelcontract::op::kShowHistory));
    EXPECT_EQ(journal, (std::vector<std::string>{"t:Pre_Dialog", "t:Post_Dialog"}));
    EXPECT_EQ(Recorder::Utf8(target.messages.at(1).GetProperty(CQelString("DialogAnswer"))), "Hidden");
}

TEST_F(EventManagerTest, AWalkOverFilesAnnouncesItsProgress) {
    EventMap map({"Progress"});
    Recorder target(&manager, &map, &journal, "t");
    ASSERT_TRUE(target.Register());
    ASSERT_TRUE(RunOn(u"\\Workspace\\Art", qelcontract::op::kGetLatest)) << std::hex << lastError;
    ASSERT_EQ(target.messages.size(), 1u);
    EXPECT_EQ(Recorder::Utf8(target.messages[0].GetProperty(CQelString("NamespacePath"))), "\\Workspace\\Art");
    EXPECT_EQ(target.messages[0].GetPropertyInt(CQelString("ProgressDone")), 2);
    EXPECT_EQ(target.messages[0].GetPropertyInt(CQelString("ProgressTotal")), 2);
}

TEST_F(EventManagerTest, ExitInstanceUnregistersEveryTargetAndLaterEventsAreDropped) {
    EventMap map({"Post_CheckOut"});
    auto target = std::make_unique<Recorder>(&manager, &map, &journal, "t");
    ASSERT_TRUE(target->Register());
    EXPECT_TRUE(manager.ExitInstance());
    EXPECT_FALSE(target->IsRegistered());
    EXPECT_EQ(map.Id(0), -1);
    EXPECT_TRUE(RunOn(u"\\Workspace\\Art\\a.txt", qelcontract::op::kCheckOut));
    EXPECT_TRUE(journal.empty());
    target.reset(); // never calls the stopped manager's list again
    EXPECT_TRUE(manager.InitInstance());
}

TEST_F(EventManagerTest, ADestroyedManagerLeavesNoSubscriptionToItsCallback) {
    EventMap map({"Post_CheckOut"});
    Recorder target(static_cast<CQelEventManager*>(nullptr), &map, &journal, "t");
    {
        CQelEventManager own;
        ASSERT_TRUE(own.InitInstance());
        target = Recorder(&own, &map, &journal, "t");
        ASSERT_TRUE(target.Register());
        EXPECT_TRUE(TheService().GetEvents().HasSubscribers());
    } // forgets its targets without unregistering them
    EXPECT_FALSE(target.IsRegistered());
    EXPECT_FALSE(TheService().GetEvents().HasSubscribers());
    EXPECT_TRUE(RunOn(u"\\Workspace\\Art\\a.txt", qelcontract::op::kCheckOut)); // calls no destroyed callback
    EXPECT_TRUE(journal.empty());
}

TEST_F(EventManagerTest, WithoutTheEventServiceNothingIsSubscribed) {
    ASSERT_EQ(qelsvc::SetInstalled(false), win::S_OK);
    EventMap map({"Post_CheckOut"});
    Recorder target(&manager, &map, &journal, "t");
    EXPECT_FALSE(target.Register());
    EXPECT_FALSE(target.IsRegistered());
    EXPECT_NE(manager.GetLastError(), 0u);
    EXPECT_EQ(map.Id(0), -1);
    ASSERT_EQ(qelsvc::SetInstalled(true), win::S_OK);
}

} // namespace
} // namespace qeltest
