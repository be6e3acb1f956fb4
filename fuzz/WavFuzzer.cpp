// The recorder's WAV reader on arbitrary bytes: a file is refused with a
// reason or read to its end, never reading more frames than it said it
// holds, with a format the reader can play.
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "Wav.h"

using soundtap::record::PcmFormat;
using soundtap::record::WavReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    std::string error;
    std::unique_ptr<WavReader> reader =
        WavReader::FromBytes(std::vector<unsigned char>(data, data + size), "fuzz", &error);
    if (!reader) {
        QEL_FUZZ_CHECK(!error.empty());
        return 0;
    }
    const PcmFormat& format = reader->Format();
    QEL_FUZZ_CHECK(format.channels > 0 && format.rate > 0 && (format.bits == 8 || format.bits == 16));
    std::vector<std::int16_t> samples(static_cast<std::size_t>(format.channels) * 256);
    std::uint64_t frames = 0;
    for (std::size_t n; (n = reader->Read(samples.data(), 256)) > 0;) {
        QEL_FUZZ_CHECK(n <= 256);
        frames += n;
    }
    if (reader->Frames()) QEL_FUZZ_CHECK(frames <= *reader->Frames());
    QEL_FUZZ_CHECK(frames * static_cast<std::uint64_t>(format.FrameBytes()) <= size);
    return 0;
}
