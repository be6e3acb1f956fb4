// Events raised on other threads: they wait in the subscriber's bounded
// queue and reach it on its own thread when it pumps; a subscriber that
// never pumps is dropped and told, and holds up neither the service nor
// the others.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "EventFixture.h"
#include "model/EventHub.h"
#include "qelplat/apartment.h"
#include "qelplat/com.h"

namespace qeltest {
namespace {

class EventDeliveryThreadsTest : public EventFixture {
protected:
    const char* Tree() const override { return "project Art\n  file a.txt\n    version 1 user=alice content=one\n"; }

    qelsvc::EventHub& Hub() { return TheService().GetEvents(); }
    qelsvc::Text Event(const char* name, int n) {
        return qelsvc::EventText({{qelsvc::contract::event::kEventID, qelsvc::FromUtf8(name)},
                                  {qelsvc::contract::event::kEventSequence, qelsvc::FromUtf8(std::to_string(n))}});
    }
};

TEST_F(EventDeliveryThreadsTest, ACommandOnAnotherThreadIsHeardInOrderOnTheSubscribersThread) {
    EventMap map({"Pre_CheckOut", "Post_CheckOut"});
    Recorder target(&manager, &map, &journal, "t");
    ASSERT_TRUE(target.Register());
    std::thread::id handledOn;
    target.handler = [&](CQelEventMsg&) {
        handledOn = std::this_thread::get_id();
        return true;
    };
    IQelNamespace* ns = nullptr;
    OpenNamespace(&ns);
    ASSERT_NE(ns, nullptr);
    std::thread worker([&] { EXPECT_EQ(qelsvc::test::RunSlots(ns, "\\Workspace\\Art\\a.txt", "CheckOut").hr, 0); });
    worker.join();
    ns->Release();
    EXPECT_TRUE(journal.empty()); // nothing until this thread pumps
    EXPECT_GE(win::PumpApartment(0), 1u);
    EXPECT_EQ(journal, (std::vector<std::string>{"t:Pre_CheckOut", "t:Post_CheckOut"}));
    EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST_F(EventDeliveryThreadsTest, ASubscriberThatNeverPumpsIsDroppedAndToldWhileAnotherHearsEverything) {
    EventMap hungMap({"Tick"});
    Recorder hung(&manager, &hungMap, &journal, "hung");
    ASSERT_TRUE(hung.Register());
    const std::string clientRoot = Hub().OwnClientRoot();

    // A second subscriber with its own manager on a thread that pumps.
    std::atomic<bool> ready{false}, stop{false};
    std::atomic<long> heard{0};
    std::atomic<win::DWORD> listenerThread{0};
    std::thread listener([&] {
        win::CoInitializeEx(nullptr, win::COINIT_APARTMENTTHREADED);
        {
            CQelEventManager own;
            EXPECT_TRUE(own.InitInstance());
            EventMap map({"Tick"});
            std::vector<std::string> ignored;
            Recorder counter(&own, &map, &ignored, "counter");
            counter.handler = [&](CQelEventMsg&) {
                ++heard;
                return true;
            };
            EXPECT_TRUE(counter.Register());
            listenerThread = win::GetCurrentThreadId();
            ready = true;
            while (!stop) win::PumpApartment(50);
            win::PumpApartment(0);
            counter.Unregister();
            own.ExitInstance();
        }
        win::CoUninitialize();
    });
    while (!ready) std::this_thread::yield();

    const int raised = static_cast<int>(qelsvc::EventHub::kQueueLimit) + 100;
    std::thread raiser([&] {
        for (int i = 0; i < raised; ++i) (void)Hub().Raise(Event("Tick", i), qelsvc::EventOrigin{clientRoot, 0});
    });
    raiser.join(); // the raiser never waited for the hung subscriber
    stop = true;
    win::WakeApartment(listenerThread);
    listener.join();
    EXPECT_EQ(heard.load(), raised);

    // The hung one, taking events at last, learns it was dropped.
    win::PumpApartment(0);
    ASSERT_EQ(hung.messages.size(), 1u);
    EXPECT_EQ(Recorder::Utf8(hung.messages[0].GetProperty(CQelString("EventID"))), "EventsDropped");
    EXPECT_EQ(hung.messages[0].GetProperty(CQelString("EventsLost")).AsInt(), raised);
    std::thread more([&] { (void)Hub().Raise(Event("Tick", raised), qelsvc::EventOrigin{clientRoot, 0}); });
    more.join();
    win::PumpApartment(0);
    EXPECT_EQ(hung.messages.size(), 1u);
    // Subscribing again brings events again.
    EXPECT_TRUE(hung.Unregister());
    ASSERT_TRUE(hung.Register());
    std::thread again([&] { (void)Hub().Raise(Event("Tick", 0), qelsvc::EventOrigin{clientRoot, 0}); });
    again.join();
    win::PumpApartment(0);
    EXPECT_EQ(hung.messages.size(), 2u);
}

} // namespace
} // namespace qeltest
