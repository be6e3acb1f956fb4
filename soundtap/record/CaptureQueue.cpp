#include "CaptureQueue.h"

#include <algorithm>

namespace soundtap::record {

bool CaptureQueue::AcquireBuffer(CaptureBuffer** holder) {
    std::lock_guard guard(mutex_);
    if (closed_) return false;
    Chunk* chunk = nullptr;
    if (!free_.empty()) {
        chunk = free_.back();
        free_.pop_back();
    } else if (chunks_.size() < maxBuffers_) {
        chunk = chunks_.emplace_back(std::make_unique<Chunk>(*this, bufferBytes_)).get();
    } else {
        ++dropped_;
        return false;
    }
    chunk->SetLength(0);
    *holder = chunk;
    return true;
}

void CaptureQueue::SubmitBuffer(CaptureBuffer** holder) {
    {
        std::lock_guard guard(mutex_);
        filled_.push_back(static_cast<Chunk*>(*holder));
    }
    *holder = nullptr;
    filledOrFreed_.notify_all();
}

CaptureQueue::Chunk* CaptureQueue::WaitFilled(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!filledOrFreed_.wait_for(lock, wait, [this] { return !filled_.empty(); })) return nullptr;
    Chunk* chunk = filled_.front();
    filled_.pop_front();
    return chunk;
}

void CaptureQueue::Recycle(Chunk* chunk) {
    {
        std::lock_guard guard(mutex_);
        free_.push_back(chunk);
    }
    // Both kinds of waiter share this condition, so waking just one might pick the wrong one.
    filledOrFreed_.notify_all();
}

void CaptureQueue::WaitForRoom(std::size_t buffers) {
    // Without the cap, a request above maxBuffers_ would wait until Close.
    buffers = std::min(buffers, maxBuffers_);
    std::unique_lock lock(mutex_);
    filledOrFreed_.wait(lock, [&] { return closed_ || InUse() + buffers <= maxBuffers_; });
}

void CaptureQueue::Close() {
    {
        std::lock_guard guard(mutex_);
        closed_ = true;
    }
    filledOrFreed_.notify_all();
}

std::uint64_t CaptureQueue::DroppedBlocks() const {
    std::lock_guard guard(mutex_);
    return dropped_;
}

} // namespace soundtap::record
