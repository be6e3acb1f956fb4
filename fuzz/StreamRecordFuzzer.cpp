// The stored-string record of CQelString read from a memory stream holding
// arbitrary bytes: a failed read leaves the string as it was, a successful
// one reads back what writing it again stores.
#include "FuzzCheck.h"
#include "QelString.h"
#include "qelplat/stream.h"

namespace {

win::IStream* StreamOf(const void* bytes, std::size_t size) {
    win::IStream* stream = nullptr;
    if (win::FAILED(win::CreateMemoryStream(&stream))) return nullptr;
    win::ULONG written = 0;
    stream->Write(bytes, static_cast<win::ULONG>(size), &written);
    win::LARGE_INTEGER start{};
    stream->Seek(start, win::STREAM_SEEK_SET, nullptr);
    return stream;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    win::IStream* stream = StreamOf(data, size);
    if (!stream) return 0;
    CQelString value("before");
    const CQelString before(value);
    const long hr = value.ReadFromStream(stream);
    stream->Release();
    if (hr < 0) {
        QEL_FUZZ_CHECK(CQelString::IsEqual(value, before));
        return 0;
    }
    win::IStream* again = nullptr;
    if (win::FAILED(win::CreateMemoryStream(&again))) return 0;
    QEL_FUZZ_CHECK(value.WriteToStream(again) >= 0);
    win::LARGE_INTEGER start{};
    again->Seek(start, win::STREAM_SEEK_SET, nullptr);
    CQelString reread;
    QEL_FUZZ_CHECK(reread.ReadFromStream(again) >= 0);
    QEL_FUZZ_CHECK(CQelString::IsEqual(reread, value));
    again->Release();
    return 0;
}
