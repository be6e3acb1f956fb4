// Reading and writing PCM WAV files: 8-bit unsigned or 16-bit signed
// little-endian samples, one or two channels.
#pragma once

#include "standin/DigitalDriver.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace soundtap::record {

struct PcmFormat {
    std::int32_t rate = 0;
    int bits = 0;
    int channels = 0;

    int FrameBytes() const { return bits / 8 * channels; }
};

// The most sample bytes a WAV file can hold: its sizes are 32-bit.
inline constexpr std::uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 44;

// The name of standard input and output on the command line.
inline constexpr char kStandardStream[] = "-";

// Where a WAV reader gets its bytes: a file, a pipe or memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `count` bytes; fewer only at the end or when reading failed,
    // which Error() then explains.
    virtual std::size_t Read(unsigned char* out, std::size_t count) = 0;
    // Moves to `offset` bytes from the start; false where the source cannot
    // go back or forth (a pipe).
    virtual bool Seek(std::uint64_t offset) = 0;
    // The whole size, where it is known before the end is read.
    virtual std::optional<std::uint64_t> Size() const = 0;
    virtual std::string Error() const = 0;
};

// Reads the samples of a WAV file as 16-bit values (8-bit samples are scaled
// up), as the source of a voice. A data chunk whose size is the placeholder
// that programs writing to a pipe put there (0xFFFFFFFF or 0x7FFFF000) runs
// to the end of the input.
class WavReader : public sndsys::PcmSource {
public:
    // Nullptr, with the reason in *error, when the input cannot be read or is
    // no PCM WAV file of a format this reader knows. `path` may name a pipe,
    // or be "-" for standard input.
    static std::unique_ptr<WavReader> Open(const std::string& path, std::string* error);
    // The same for a WAV file held in memory; `name` is used in messages.
    static std::unique_ptr<WavReader> FromBytes(std::vector<unsigned char> bytes, const std::string& name,
                                                std::string* error);
    static std::unique_ptr<WavReader> FromSource(std::unique_ptr<ByteSource> source, const std::string& name,
                                                 std::string* error);

    const PcmFormat& Format() const { return format_; }
    // The number of frames, unless the data runs to the end of a pipe.
    std::optional<std::uint64_t> Frames() const { return frames_; }

    int Channels() const override { return format_.channels; }
    std::size_t Read(std::int16_t* samples, std::size_t frames) override;

    // Set when a read failed; what was read until then is valid.
    const std::string& Failure() const { return failure_; }

private:
    WavReader(std::unique_ptr<ByteSource> source, std::string name)
        : source_(std::move(source)), name_(std::move(name)) {}
    bool ParseHeader(std::string* error);
    bool Skip(std::uint64_t position, std::uint64_t bytes);

    std::unique_ptr<ByteSource> source_;
    std::string name_;
    PcmFormat format_;
    std::optional<std::uint64_t> frames_;
    std::uint64_t remaining_ = 0; // frames; all there are when frames_ is unknown
    std::vector<unsigned char> bytes_;
    std::string failure_;
};

// Writes a WAV file. A new file, or a regular file the user may write, is
// written through a temporary file beside it, so that it is replaced only by
// a complete recording; a symbolic link is followed to its target; a device,
// a pipe or "-" (standard output) is written directly. A read-only file is
// refused.
class WavWriter {
public:
    // `expectedDataBytes`: the sample bytes to come, where known; a header
    // that cannot be completed afterwards (a pipe) claims them, or the
    // placeholder size when they are not known.
    static std::unique_ptr<WavWriter> Create(const std::string& path, const PcmFormat& format, std::string* error,
                                             std::optional<std::uint64_t> expectedDataBytes = std::nullopt);
    // Removes the temporary file unless the recording was committed.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends sample bytes in the file's format.
    bool Write(const unsigned char* bytes, std::size_t count, std::string* error);
    // Completes the header and puts the file in place.
    bool Commit(std::string* error);

    std::uint64_t DataBytes() const { return dataBytes_; }

private:
    struct Target;
    WavWriter(std::FILE* file, std::string path, std::string temporary, const PcmFormat& format)
        : file_(file), path_(std::move(path)), temporary_(std::move(temporary)), format_(format) {}
    std::string Failed(const char* what) const;
    bool WriteHeader(std::uint32_t dataBytes);

    std::FILE* file_;
    std::string path_;      // the file that gets the recording
    std::string temporary_; // empty when the output is written directly
    PcmFormat format_;
    std::optional<std::int64_t> headerOffset_; // where the header lies, when it can be rewritten
    std::uint64_t dataBytes_ = 0;
};

} // namespace soundtap::record
