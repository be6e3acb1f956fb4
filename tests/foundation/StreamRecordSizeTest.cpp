// Stored-string records whose count is large: the count is only the
// stream's claim, so memory follows the bytes that really arrive.
#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

#include "QelString.h"
#include "WideText.h"
#include "qelplat/bstr.h"
#include "qelplat/stream.h"

namespace {

// Each test gets its own empty memory stream, released in TearDown. Reading starts at the stream's
// position, so tests go through Fill or Rewind before ReadFromStream.
class StreamRecordSize : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(win::CreateMemoryStream(&m_stream), win::S_OK); }
    void TearDown() override { m_stream->Release(); }
    void Fill(const std::string& bytes) {
        m_stream->Write(bytes.data(), static_cast<win::ULONG>(bytes.size()), nullptr);
        Rewind();
    }
    void Rewind() {
        win::LARGE_INTEGER start;
        start.QuadPart = 0;
        m_stream->Seek(start, win::STREAM_SEEK_SET, nullptr);
    }
    // Lays the count out low byte first, as a record begins: 0xFFFFFFFE becomes FE FF FF FF.
    static std::string Count(std::uint32_t n) {
        return std::string{char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24 & 0xFF)};
    }
    win::IStream* m_stream = nullptr;
};

TEST_F(StreamRecordSize, AClaimBeyondTheStreamAllocatesNothing) {
    // The count is even, so it is not refused as malformed. Only four bytes follow it, and the
    // read must fail for want of data.
    Fill(Count(0xFFFFFFFEu) + "a\0b\0"s);
    CQelString s(qeltest::W(u"keep"));
    // Allocating on the strength of the count would turn the expected E_FAIL into E_OUTOFMEMORY.
    win::testing::FailSysAllocations(1); // any system string made now fails
    EXPECT_EQ(s.ReadFromStream(m_stream), win::E_FAIL);
    win::testing::FailSysAllocations(0);
    EXPECT_EQ(qeltest::U(s), u"keep");
}

TEST_F(StreamRecordSize, ALargeCompleteRecordReadsBack) {
    const std::u16string text(3u << 19, u'\u263A'); // 3 MiB of characters
    CQelString original(qeltest::W(text.c_str()));
    ASSERT_EQ(original.WriteToStream(m_stream), 0);
    // Writing leaves the position behind the record, where a read would find nothing.
    Rewind();
    CQelString back;
    ASSERT_EQ(back.ReadFromStream(m_stream), 0);
    EXPECT_EQ(back.GetLength(), text.size());
    EXPECT_TRUE(CQelString::IsEqual(back, original));
}

TEST_F(StreamRecordSize, ALargeRecordThatCannotAllocateLeavesTheString) {
    // All 2 MiB of characters do arrive here, so the planned allocation failure is the only cause
    // of the error.
    const std::u16string text(1u << 20, u'x');
    CQelString original(qeltest::W(text.c_str()));
    ASSERT_EQ(original.WriteToStream(m_stream), 0);
    Rewind();
    CQelString s(qeltest::W(u"keep"));
    win::testing::FailSysAllocations(1);
    EXPECT_EQ(s.ReadFromStream(m_stream), win::E_OUTOFMEMORY);
    win::testing::FailSysAllocations(0);
    EXPECT_EQ(qeltest::U(s), u"keep");
}

} // namespace
