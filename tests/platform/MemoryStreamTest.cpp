// The memory stream behind win::IStream: reading, writing, seeking, sizes,
// clones, copies, reference counts and the fault hooks used by the tests
// of stream clients.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qelplat/stream.h"

namespace {

using win::HRESULT;
using win::IStream;
using win::ULONG;

// Drives a memory stream through its IStream interface, with a fresh stream for each test. The
// helpers wrap Write, Seek, Read and Stat and check the result code before handing back what the
// call reported, so a test reads as a series of positions and bytes. Reads and writes share the
// one seek pointer of m_stream, so the order of the calls matters. The number of live streams is
// taken before creation and compared after the last release, which makes a leaked reference fail
// the test.
class MemoryStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before the stream is created, so that TearDown expects the number without it.
        m_liveBefore = win::testing::LiveMemoryStreams();
        ASSERT_EQ(win::CreateMemoryStream(&m_stream), win::S_OK);
        ASSERT_NE(m_stream, nullptr);
    }
    void TearDown() override {
        // The fixture's own reference goes first; one that a test forgot keeps the stream alive
        // and the count too high.
        if (m_stream) m_stream->Release();
        EXPECT_EQ(win::testing::LiveMemoryStreams(), m_liveBefore);
    }

    // A fatal failure in here ends only this helper, and the calling test goes on.
    void Put(const std::string& bytes) {
        ULONG written = 0;
        ASSERT_EQ(m_stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), win::S_OK);
        ASSERT_EQ(written, bytes.size());
    }
    win::ULONGLONG SeekTo(win::LONGLONG offset, win::DWORD origin = win::STREAM_SEEK_SET,
                          HRESULT expected = win::S_OK) {
        win::LARGE_INTEGER move;
        move.QuadPart = offset;
        win::ULARGE_INTEGER position;
        // A marker that no test expects, so a Seek that leaves the output unset shows in the
        // returned position.
        position.QuadPart = 0xDEADull;
        EXPECT_EQ(m_stream->Seek(move, origin, &position), expected);
        return position.QuadPart;
    }
    std::string Take(ULONG count, HRESULT expected = win::S_OK) {
        // Filled with a byte the tests never write, so bytes that are counted but not delivered
        // differ from the expected text.
        std::string buffer(count, '\x7F');
        ULONG read = 0xFFFF;
        EXPECT_EQ(m_stream->Read(buffer.data(), count, &read), expected);
        // Cutting to the reported count makes the result's length check that count too.
        buffer.resize(read);
        return buffer;
    }
    win::ULONGLONG Size() {
        win::STATSTG stat;
        EXPECT_EQ(m_stream->Stat(&stat, win::STATFLAG_NONAME), win::S_OK);
        EXPECT_EQ(stat.type, win::STGTY_STREAM);
        EXPECT_EQ(stat.pwcsName, nullptr);
        return stat.cbSize.QuadPart;
    }

    IStream* m_stream = nullptr;
    long m_liveBefore = 0;
};

TEST_F(MemoryStreamTest, WrittenBytesReadBackAndReadsStopShortAtTheEnd) {
    // The explicit length keeps the zero in the middle, at which a plain literal would end.
    Put(std::string("ab\0cd", 5));
    EXPECT_EQ(Size(), 5u);
    EXPECT_EQ(Take(3), std::string()) << "the seek pointer stands at the end after writing";
    EXPECT_EQ(SeekTo(0), 0u);
    EXPECT_EQ(Take(3), std::string("ab\0", 3));
    // Two of the five bytes are left, so a request for 10 gives 2 and still succeeds; the next one
    // gives none, also with S_OK.
    EXPECT_EQ(Take(10), "cd");
    EXPECT_EQ(Take(10), "");
}

TEST_F(MemoryStreamTest, SeekOriginsAndRefusedPositions) {
    Put("0123456789");
    struct Case {
        win::LONGLONG offset;
        win::DWORD origin;
        HRESULT result;
        win::ULONGLONG position; // after the call
    };
    const Case cases[] = {
        {3, win::STREAM_SEEK_SET, win::S_OK, 3},   {2, win::STREAM_SEEK_CUR, win::S_OK, 5},
        {-1, win::STREAM_SEEK_END, win::S_OK, 9},  {-10, win::STREAM_SEEK_CUR, win::STG_E_INVALIDFUNCTION, 9},
        {0, 7, win::STG_E_INVALIDFUNCTION, 9},     {INT64_MAX, win::STREAM_SEEK_CUR, win::STG_E_INVALIDFUNCTION, 9},
        {20, win::STREAM_SEEK_SET, win::S_OK, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " origin " << c.origin);
        win::LARGE_INTEGER move;
        move.QuadPart = c.offset;
        EXPECT_EQ(m_stream->Seek(move, c.origin, nullptr), c.result);
        EXPECT_EQ(SeekTo(0, win::STREAM_SEEK_CUR), c.position);
    }
}

TEST_F(MemoryStreamTest, WritingPastTheEndFillsTheGapWithZeros) {
    Put("ab");
    // With 2 bytes stored, bytes 2 to 4 become the gap, and the one byte written at 5 makes the
    // size 6.
    SeekTo(5);
    EXPECT_EQ(Take(4), "") << "a seek past the end reads nothing";
    Put("z");
    EXPECT_EQ(Size(), 6u);
    SeekTo(0);
    EXPECT_EQ(Take(6), std::string("ab\0\0\0z", 6));
}

TEST_F(MemoryStreamTest, SetSizeGrowsWithZerosAndShrinks) {
    Put("abcdef");
    win::ULARGE_INTEGER size;
    size.QuadPart = 8;
    EXPECT_EQ(m_stream->SetSize(size), win::S_OK);
    SeekTo(0);
    EXPECT_EQ(Take(10), std::string("abcdef\0\0", 8));
    size.QuadPart = 2;
    EXPECT_EQ(m_stream->SetSize(size), win::S_OK);
    EXPECT_EQ(Size(), 2u);
    SeekTo(0);
    EXPECT_EQ(Take(10), "ab");
    // One more than 32 bits can hold; the refusal leaves the size at 2.
    size.QuadPart = 0x100000000ull;
    EXPECT_EQ(m_stream->SetSize(size), win::STG_E_MEDIUMFULL);
    EXPECT_EQ(Size(), 2u);
}

TEST_F(MemoryStreamTest, CloneSharesTheBytesWithItsOwnSeekPointer) {
    Put("hello");
    SeekTo(1);
    IStream* clone = nullptr;
    ASSERT_EQ(m_stream->Clone(&clone), win::S_OK);
    ULONG read = 0;
    char buffer[8] = {};
    EXPECT_EQ(clone->Read(buffer, 2, &read), win::S_OK);
    EXPECT_EQ(std::string(buffer, read), "el");
    EXPECT_EQ(Take(1), "e") << "the original's seek pointer did not move";
    // The clone started at 1 and read 2 bytes, so it overwrites bytes 3 and 4, which the original
    // then sees.
    EXPECT_EQ(clone->Write("XY", 2, nullptr), win::S_OK);
    SeekTo(0);
    EXPECT_EQ(Take(10), "helXY");
    clone->Release();
}

TEST_F(MemoryStreamTest, CopyToMovesBothSeekPointers) {
    Put("abcdefgh");
    SeekTo(2);
    IStream* target = nullptr;
    ASSERT_EQ(win::CreateMemoryStream(&target), win::S_OK);
    win::ULARGE_INTEGER count, read, written;
    // More than the 8 - 2 = 6 bytes that remain: the copy ends with the source and still succeeds.
    count.QuadPart = 100;
    EXPECT_EQ(m_stream->CopyTo(target, count, &read, &written), win::S_OK);
    EXPECT_EQ(read.QuadPart, 6u);
    EXPECT_EQ(written.QuadPart, 6u);
    EXPECT_EQ(SeekTo(0, win::STREAM_SEEK_CUR), 8u);
    win::LARGE_INTEGER start;
    start.QuadPart = 0;
    target->Seek(start, win::STREAM_SEEK_SET, nullptr);
    char buffer[16];
    ULONG got = 0;
    target->Read(buffer, sizeof buffer, &got);
    EXPECT_EQ(std::string(buffer, got), "cdefgh");
    EXPECT_EQ(m_stream->CopyTo(nullptr, count, &read, &written), win::STG_E_INVALIDPOINTER);
    target->Release();
}

TEST_F(MemoryStreamTest, CopyToReportsAFailingTarget) {
    Put("abcdefgh");
    SeekTo(0);
    IStream* target = nullptr;
    ASSERT_EQ(win::CreateMemoryStream(&target), win::S_OK);
    win::testing::StreamFault fault;
    // The target takes 3 bytes but answers S_OK, so CopyTo has to notice the short count itself.
    // The source still reports all 8 bytes as read.
    fault.maxBytes = 3;
    fault.result = win::S_OK;
    ASSERT_TRUE(win::testing::SetStreamWriteFault(target, &fault));
    win::ULARGE_INTEGER count, read, written;
    count.QuadPart = 8;
    EXPECT_EQ(m_stream->CopyTo(target, count, &read, &written), win::STG_E_MEDIUMFULL);
    EXPECT_EQ(read.QuadPart, 8u);
    EXPECT_EQ(written.QuadPart, 3u);
    target->Release();
}

TEST_F(MemoryStreamTest, InterfacesAndReferenceCount) {
    const win::IID* known[] = {&win::IID_IUnknown, &win::IID_ISequentialStream, &win::IID_IStream};
    for (const win::IID* iid : known) {
        void* object = nullptr;
        ASSERT_EQ(m_stream->QueryInterface(*iid, &object), win::S_OK);
        EXPECT_EQ(object, static_cast<void*>(m_stream));
        EXPECT_EQ(static_cast<IStream*>(object)->Release(), 1u);
    }
    // Starts non-null to show that a refused query clears the output.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_stream->QueryInterface(win::IID_IClassFactory, &object), win::E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(m_stream->QueryInterface(win::IID_IStream, nullptr), win::E_POINTER);
    EXPECT_EQ(m_stream->AddRef(), 2u);
    EXPECT_EQ(m_stream->Release(), 1u);
    EXPECT_EQ(win::testing::LiveMemoryStreams(), m_liveBefore + 1);
}

TEST_F(MemoryStreamTest, UnsupportedAndInvalidCalls) {
    win::ULARGE_INTEGER offset, count;
    offset.QuadPart = 0;
    count.QuadPart = 1;
    EXPECT_EQ(m_stream->LockRegion(offset, count, 0), win::STG_E_INVALIDFUNCTION);
    EXPECT_EQ(m_stream->UnlockRegion(offset, count, 0), win::STG_E_INVALIDFUNCTION);
    EXPECT_EQ(m_stream->Commit(win::STGC_DEFAULT), win::S_OK);
    EXPECT_EQ(m_stream->Revert(), win::S_OK);
    // Starts non-zero to show that the refused Read sets the count to 0.
    ULONG done = 7;
    EXPECT_EQ(m_stream->Read(nullptr, 1, &done), win::STG_E_INVALIDPOINTER);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(m_stream->Write(nullptr, 1, &done), win::STG_E_INVALIDPOINTER);
    EXPECT_EQ(m_stream->Stat(nullptr, win::STATFLAG_DEFAULT), win::STG_E_INVALIDPOINTER);
    EXPECT_EQ(m_stream->Clone(nullptr), win::STG_E_INVALIDPOINTER);
    EXPECT_EQ(win::CreateMemoryStream(nullptr), win::E_INVALIDARG);
}

TEST_F(MemoryStreamTest, ReadFaultSkipsCallsThenCutsAndFails) {
    Put("abcdefgh");
    SeekTo(0);
    win::testing::StreamFault fault;
    // One call passes, then one is hit: the second read is cut from 4 bytes to 2, and the pointer
    // moves by those 2, so the third starts at "e".
    fault.skip = 1;
    fault.count = 1;
    fault.maxBytes = 2;
    fault.result = win::S_FALSE;
    ASSERT_TRUE(win::testing::SetStreamReadFault(m_stream, &fault));
    EXPECT_EQ(Take(2), "ab");
    EXPECT_EQ(Take(4, win::S_FALSE), "cd");
    EXPECT_EQ(Take(4), "efgh") << "the fault is spent";
    SeekTo(0);
    fault.skip = 0;
    // With -1 the fault does not run out but lasts until a null fault removes it. As no byte is
    // let through, the pointer stays at 0 and the last read gives "abcd".
    fault.count = -1;
    fault.maxBytes = 0;
    fault.result = win::STG_E_READFAULT;
    ASSERT_TRUE(win::testing::SetStreamReadFault(m_stream, &fault));
    EXPECT_EQ(Take(4, win::STG_E_READFAULT), "");
    EXPECT_EQ(Take(4, win::STG_E_READFAULT), "");
    ASSERT_TRUE(win::testing::SetStreamReadFault(m_stream, nullptr));
    EXPECT_EQ(Take(4), "abcd");
}

TEST_F(MemoryStreamTest, WriteFaultWritesOnlyThePlannedBytes) {
    win::testing::StreamFault fault;
    fault.count = 1;
    fault.maxBytes = 1;
    fault.result = win::STG_E_WRITEFAULT;
    ASSERT_TRUE(win::testing::SetStreamWriteFault(m_stream, &fault));
    ULONG written = 0;
    // The failing call still stores and reports the one byte the fault lets through.
    EXPECT_EQ(m_stream->Write("xyz", 3, &written), win::STG_E_WRITEFAULT);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(Size(), 1u);
    EXPECT_FALSE(win::testing::SetStreamWriteFault(nullptr, &fault));
}

} // namespace
