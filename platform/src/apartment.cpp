/*
 * Lets one thread hand calls to another, which runs them when it pumps. Each thread id maps to a
 * queue, made by whichever side asks first. The map has one lock and each queue its own, so a post
 * holds the map's lock just for the lookup.
 */
#include "qelplat/apartment.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace win {

namespace {

struct Queue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::function<void()>> calls;
    // Stays set until the next pump, so a wake sent before the wait begins is not lost.
    bool woken = false;
};

// Both live to the process's end: a thread may post while statics go.
std::mutex& QueuesLock() {
    static auto* lock = new std::mutex();
    return *lock;
}
std::map<DWORD, std::shared_ptr<Queue>>& Queues() {
    static auto* queues = new std::map<DWORD, std::shared_ptr<Queue>>();
    return *queues;
}

// The returned share keeps the queue alive for a poster even if the thread ends and erases its map
// entry meanwhile.
std::shared_ptr<Queue> QueueOf(DWORD threadId) {
    std::lock_guard<std::mutex> hold(QueuesLock());
    std::shared_ptr<Queue>& queue = Queues()[threadId];
    if (!queue) queue = std::make_shared<Queue>();
    return queue;
}

// Drops the queue of a thread when it ends, so that ids that come again
// meet no calls of another thread.
struct ThreadQueue {
    DWORD id;
    ~ThreadQueue() {
        std::lock_guard<std::mutex> hold(QueuesLock());
        Queues().erase(id);
    }
};

std::atomic<DWORD> g_nextThreadId{1};

} // namespace

DWORD GetCurrentThreadId() {
    thread_local const ThreadQueue self{g_nextThreadId.fetch_add(1)};
    return self.id;
}

void PostApartmentCall(DWORD threadId, std::function<void()> call) {
    std::shared_ptr<Queue> queue = QueueOf(threadId);
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        queue->calls.push_back(std::move(call));
    }
    queue->ready.notify_one();
}

void WakeApartment(DWORD threadId) {
    std::shared_ptr<Queue> queue = QueueOf(threadId);
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        queue->woken = true;
    }
    queue->ready.notify_one();
}

DWORD PumpApartment(DWORD timeoutMs) {
    std::shared_ptr<Queue> queue = QueueOf(GetCurrentThreadId());
    std::deque<std::function<void()>> calls;
    {
        std::unique_lock<std::mutex> hold(queue->lock);
        auto ready = [&] { return !queue->calls.empty() || queue->woken; };
        if (timeoutMs == INFINITE) {
            queue->ready.wait(hold, ready);
        } else if (timeoutMs > 0) {
            queue->ready.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready);
        }
        queue->woken = false;
        // Taken out whole so that the calls run without the lock: one of them may post to its own
        // thread, and that call waits for the next pump. A result of 0 means a timeout or a bare
        // wake.
        calls.swap(queue->calls);
    }
    for (auto& call : calls) call();
    return static_cast<DWORD>(calls.size());
}

} // namespace win
