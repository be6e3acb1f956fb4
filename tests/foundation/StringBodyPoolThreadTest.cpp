// Strings handed between threads: made on one, copied and destroyed on
// another, with their bodies and system strings joining the destroying
// thread's caches. Run under ThreadSanitizer too (label tsan).
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QelString.h"
#include "SysStringCacheFixture.h"
#include "WideText.h"
#include "qelplat/lasterror.h"

using qeltest::U;
using qeltest::W;

namespace {

using StringBodyPoolThreadTest = qeltest::SysStringCacheFixture;

constexpr int kStrings = 200;

// Lengths run from 5 to 44 characters and repeat every 40 strings, so the threads exchange bodies
// of many sizes: item 41 is "item x".
std::u16string TextFor(int i) { return u"item " + std::u16string(static_cast<std::size_t>(i % 40), u'x'); }

TEST_F(StringBodyPoolThreadTest, StringsDestroyedOnAnotherThread) {
    std::vector<CQelString> made;
    std::thread maker([&] {
        for (int i = 0; i < kStrings; ++i) made.emplace_back(W(TextFor(i).c_str()));
    });
    maker.join();
    EXPECT_EQ(win::testing::LiveSysStrings(), live_ + kStrings);

    std::thread destroyer([&] {
        // The last error belongs to the thread, so it is set inside the destroyer and must outlast
        // both the copying and the destroying.
        win::SetLastError(77);
        std::vector<CQelString> copies(made.begin(), made.end());
        // The originals go first, so the comparison below proves that the copies do not lean on
        // them.
        made.clear();
        for (int i = 0; i < kStrings; ++i) EXPECT_EQ(U(copies[static_cast<std::size_t>(i)]), TextFor(i));
        copies.clear();
        EXPECT_EQ(win::GetLastError(), 77u);
    });
    destroyer.join();
    EXPECT_EQ(win::testing::LiveSysStrings(), live_);
}

TEST_F(StringBodyPoolThreadTest, StringsPassedThroughAQueue) {
    // One thread makes strings, another copies and destroys them, while
    // both keep making and destroying their own.
    std::mutex lock;
    std::condition_variable ready;
    std::deque<CQelString> queue;
    bool done = false;
    std::thread producer([&] {
        for (int i = 0; i < kStrings * 10; ++i) {
            CQelString s(W(TextFor(i).c_str()));
            // Locals die in reverse order: the lock is released first, then own and s are
            // destroyed on this thread outside the lock.
            CQelString own(s);
            std::lock_guard<std::mutex> hold(lock);
            queue.push_back(s);
            ready.notify_one();
        }
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        ready.notify_one();
    });
    int received = 0;
    bool intact = true;
    std::thread consumer([&] {
        for (;;) {
            std::unique_lock<std::mutex> hold(lock);
            // Being done does not end the loop while strings are still queued. The break needs
            // both done and an empty queue.
            ready.wait(hold, [&] { return !queue.empty() || done; });
            if (queue.empty()) break;
            CQelString s = queue.front();
            queue.pop_front();
            hold.unlock();
            // The queue keeps its order, so received is also the index of the expected text. Both
            // variables are plain because the main thread reads them only after the join.
            intact = intact && U(s) == TextFor(received);
            ++received;
        }
    });
    producer.join();
    consumer.join();
    EXPECT_EQ(received, kStrings * 10);
    EXPECT_TRUE(intact);
    EXPECT_EQ(win::testing::LiveSysStrings(), live_);
}

} // namespace
