// The recorder's capture sink: buffers from a pool that grows up to a limit,
// and a queue of the filled ones for the thread that writes the file.
//
// The filter calls the sink on the mixing thread with its capture lock held,
// so the sink never waits for a buffer: when every buffer the limit allows is
// in use, it refuses the request and counts the block as dropped. A producer
// that may wait (a mixer that runs as fast as it can) waits for room in
// WaitForRoom before it mixes, outside the capture lock.
#pragma once

#include "soundtap/CaptureSink.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace soundtap::record {

class CaptureQueue : public CaptureSink {
public:
    class Chunk : public CaptureBuffer {
    public:
        Chunk(CaptureQueue& owner, int capacity) : owner_(owner), data_(static_cast<std::size_t>(capacity)) {}
        void Release() override { owner_.Recycle(this); }
        unsigned char* GetData() override { return data_.data(); }
        int GetCapacity() override { return static_cast<int>(data_.size()); }
        void SetLength(int bytes) override { length_ = std::clamp(bytes, 0, GetCapacity()); }

        const unsigned char* Data() const { return data_.data(); }
        std::size_t Length() const { return static_cast<std::size_t>(length_); }

    private:
        CaptureQueue& owner_;
        std::vector<unsigned char> data_;
        int length_ = 0;
    };

    // Buffers of `bufferBytes` bytes, at most `maxBuffers` of them at once.
    CaptureQueue(int bufferBytes, std::size_t maxBuffers) : bufferBytes_(bufferBytes), maxBuffers_(maxBuffers) {}
    CaptureQueue(const CaptureQueue&) = delete;
    CaptureQueue& operator=(const CaptureQueue&) = delete;

    // A free buffer, or a new one while the pool is below its limit; false,
    // counting a dropped block, when the limit is reached or after Close.
    bool AcquireBuffer(CaptureBuffer** holder) override;
    void SubmitBuffer(CaptureBuffer** holder) override;

    // The next filled buffer, or null when none came within `wait`. Give it
    // back with Recycle once written.
    Chunk* WaitFilled(std::chrono::milliseconds wait);
    void Recycle(Chunk* chunk);

    // Waits until `buffers` more buffers (at most the limit) can be handed
    // out, or Close.
    void WaitForRoom(std::size_t buffers);

    // From now on every request is refused (and not counted as dropped), and
    // no one waits for room.
    void Close();

    // The requests refused before Close: each one a block the filter dropped.
    std::uint64_t DroppedBlocks() const;

private:
    std::size_t InUse() const { return chunks_.size() - free_.size(); } // with mutex_ held

    const int bufferBytes_;
    const std::size_t maxBuffers_;
    mutable std::mutex mutex_;
    std::condition_variable filledOrFreed_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<Chunk*> free_;
    std::deque<Chunk*> filled_;
    std::uint64_t dropped_ = 0;
    bool closed_ = false;
};

} // namespace soundtap::record
