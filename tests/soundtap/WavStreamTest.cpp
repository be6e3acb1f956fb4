// The WAV reader on input it cannot seek in, or whose size it does not know:
// a pipe, standard input, and data chunks whose size is the placeholder that
// programs writing to a pipe put there. The reader is driven through bytes
// in memory and through a source that reads only forward.
#include "RecorderRun.h"
#include "Wav.h"

#include <algorithm>

namespace soundtap::record::test {
namespace {

void PutLe(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A 16-bit mono WAV file at 8000 Hz: the canonical header with the given
// size fields, then the samples.
Bytes MonoWav(std::uint32_t riffSize, std::uint32_t dataSize, const Bytes& samples) {
    Bytes out{'R', 'I', 'F', 'F'};
    PutLe(out, riffSize, 4);
    for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<unsigned char>(c));
    for (auto [value, bytes] : {std::pair{16u, 4}, {1u, 2}, {1u, 2}, {8000u, 4}, {16000u, 4}, {2u, 2}, {16u, 2}})
        PutLe(out, value, bytes);
    for (char c : std::string("data")) out.push_back(static_cast<unsigned char>(c));
    PutLe(out, dataSize, 4);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

// Reads forward only, and does not know its size: the reader's view of a pipe.
class ForwardSource : public ByteSource {
public:
    explicit ForwardSource(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::size_t Read(unsigned char* out, std::size_t count) override {
        const std::size_t n = std::min(count, bytes_.size() - position_);
        std::copy_n(bytes_.data() + position_, n, out);
        position_ += n;
        return n;
    }
    bool Seek(std::uint64_t) override { return false; }
    std::optional<std::uint64_t> Size() const override { return std::nullopt; }
    std::string Error() const override { return {}; }

private:
    Bytes bytes_;
    std::size_t position_ = 0;
};

std::unique_ptr<WavReader> Reader(bool forwardOnly, const Bytes& bytes, std::string* error) {
    if (forwardOnly) return WavReader::FromSource(std::make_unique<ForwardSource>(bytes), "piped.wav", error);
    return WavReader::FromBytes(bytes, "stored.wav", error);
}

std::vector<std::int16_t> ReadAll(WavReader& reader) {
    std::vector<std::int16_t> all;
    std::int16_t block[3];
    while (std::size_t got = reader.Read(block, std::size(block))) all.insert(all.end(), block, block + got);
    return all;
}

const Bytes kSamples{0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12, 0xCD, 0xAB};
const std::vector<std::int16_t> kValues{1, 32767, -32768, 0x1234, -0x5433};

struct SizeCase {
    const char* name;
    std::uint32_t riffSize;
    std::uint32_t dataSize;
    bool forwardOnly;
    std::optional<std::uint64_t> frames; // as the reader reports them
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class WavSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WavSizeTest, ReadsTheSamplesToTheirEnd) {
    const SizeCase& c = GetParam();
    std::string error;
    auto reader = Reader(c.forwardOnly, MonoWav(c.riffSize, c.dataSize, kSamples), &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->Frames(), c.frames);
    EXPECT_EQ(ReadAll(*reader), kValues);
    EXPECT_EQ(reader->Failure(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WavSizeTest,
    ::testing::Values(SizeCase{"stored_exact", 46, 10, false, 5}, SizeCase{"piped_exact", 46, 10, true, 5},
                      SizeCase{"stored_sox_placeholder", 0x7FFFF024, 0x7FFFF000, false, 5},
                      SizeCase{"stored_ffmpeg_placeholder", 0xFFFFFFFF, 0xFFFFFFFF, false, 5},
                      SizeCase{"piped_sox_placeholder", 0x7FFFF024, 0x7FFFF000, true, std::nullopt},
                      SizeCase{"piped_ffmpeg_placeholder", 0xFFFFFFFF, 0xFFFFFFFF, true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavStream, ExplainsWhatItCannotReadFromAPipe) {
    struct Case {
        const char* name;
        Bytes content;
        const char* message; // at opening; null: opens, and the read fails
    };
    Bytes dataFirst{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 2, 0, 0, 0, 1, 2};
    const Bytes wav = MonoWav(46, 10, kSamples);
    dataFirst.insert(dataFirst.end(), wav.begin() + 12, wav.begin() + 36); // its format chunk
    const Case cases[] = {
        {"data before format", dataFirst, "format chunk after"},
        {"cut in the header", Bytes(wav.begin(), wav.begin() + 30), "has a damaged format chunk"},
        {"no data chunk", Bytes(wav.begin(), wav.begin() + 36), "has no data chunk"},
        {"fewer samples than claimed", MonoWav(46, 14, kSamples), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto reader = Reader(true, c.content, &error);
        if (c.message) {
            EXPECT_FALSE(reader);
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        } else {
            ASSERT_TRUE(reader) << error;
            EXPECT_EQ(ReadAll(*reader), kValues);
            EXPECT_EQ(reader->Failure(), "piped.wav ended early");
        }
    }
}

// The recorder takes "-", or a pipe by name, as its input, written by sox
// with the placeholder size; what it records is what sox wrote.
TEST(WavStream, RecorderPlaysAPipe) {
    ASSERT_EQ(RunShell("sox -n -r 11025 -b 16 -c 2 in.wav synth 0.4 sine 300-3000 sine 440").status, 0);
    const ShellResult raw = RunShell("sox in.wav -t raw played.raw");
    ASSERT_EQ(raw.status, 0) << raw.err;
    const Bytes played = FileBytes(TestRoot() / "played.raw");
    ASSERT_FALSE(played.empty());
    for (const char* input : {"-", "/dev/stdin"}) {
        SCOPED_TRACE(input);
        const ShellResult r =
            RunShell("sox in.wav -t wav - | " + Recorder() + " --quiet --input " + input + " out.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("recorded 0.400 s"), std::string::npos) << r.out;
        ASSERT_EQ(RunShell("sox out.wav -t raw recorded.raw").status, 0);
        EXPECT_TRUE(FileBytes(TestRoot() / "recorded.raw") == played);
    }
}

} // namespace
} // namespace soundtap::record::test
