// The recorder's capture sink never waits: at its limit it refuses a buffer
// at once and counts the block as dropped; buffers given back are handed
// out again.
#include "CaptureQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace soundtap::record {
namespace {

TEST(CaptureQueueTest, RefusesAtItsLimitWithoutWaitingAndCountsTheDrops) {
    constexpr std::size_t kLimit = 3;
    CaptureQueue queue(8, kLimit);
    std::vector<CaptureBuffer*> held;
    for (std::size_t i = 0; i < kLimit; ++i) {
        CaptureBuffer* holder = nullptr;
        ASSERT_TRUE(queue.AcquireBuffer(&holder));
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->GetCapacity(), 8);
        held.push_back(holder);
    }
    // Nothing is written out meanwhile: a waiting sink would hang here.
    for (int i = 0; i < 2; ++i) {
        CaptureBuffer* holder = nullptr;
        EXPECT_FALSE(queue.AcquireBuffer(&holder));
        EXPECT_EQ(holder, nullptr);
    }
    EXPECT_EQ(queue.DroppedBlocks(), 2u);

    // One submitted and written out, one given up: both come back.
    held[0]->SetLength(5);
    queue.SubmitBuffer(&held[0]);
    EXPECT_EQ(held[0], nullptr);
    CaptureQueue::Chunk* filled = queue.WaitFilled(std::chrono::milliseconds(0));
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled->Length(), 5u);
    queue.Recycle(filled);
    held[1]->Release();
    for (int i = 0; i < 2; ++i) {
        CaptureBuffer* holder = nullptr;
        EXPECT_TRUE(queue.AcquireBuffer(&holder));
        EXPECT_TRUE(holder == filled || holder == held[1]);
    }
    queue.WaitForRoom(0); // returns at once
    EXPECT_EQ(queue.DroppedBlocks(), 2u);

    // After Close nothing is handed out, and nothing more counts as dropped.
    queue.Close();
    CaptureBuffer* holder = nullptr;
    EXPECT_FALSE(queue.AcquireBuffer(&holder));
    queue.WaitForRoom(kLimit); // returns once closed
    EXPECT_EQ(queue.DroppedBlocks(), 2u);
}

} // namespace
} // namespace soundtap::record
