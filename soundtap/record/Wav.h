// Reading and writing PCM WAV files: 8-bit unsigned or 16-bit signed
// little-endian samples, one or two channels.
#pragma once

#include "standin/DigitalDriver.h"

#include <cstdint>
#include <cstdio>
#include <memory>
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

// Reads the samples of a WAV file as 16-bit values (8-bit samples are scaled
// up), as the source of a voice.
class WavReader : public sndsys::PcmSource {
public:
    // Nullptr, with the reason in *error, when the file cannot be read or is
    // no PCM WAV file of a format this reader knows.
    static std::unique_ptr<WavReader> Open(const std::string& path, std::string* error);
    ~WavReader() override;

    const PcmFormat& Format() const { return format_; }
    std::uint64_t Frames() const { return frames_; }

    int Channels() const override { return format_.channels; }
    std::size_t Read(std::int16_t* samples, std::size_t frames) override;

    // Set when a read failed; what was read until then is valid.
    const std::string& Failure() const { return failure_; }

private:
    WavReader(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
    bool ParseHeader(std::string* error);

    std::FILE* file_;
    std::string path_;
    PcmFormat format_;
    std::uint64_t frames_ = 0;
    std::uint64_t remaining_ = 0;
    std::vector<unsigned char> bytes_;
    std::string failure_;
};

// Writes a WAV file through a temporary file beside it, so that an existing
// file is replaced only by a complete recording.
class WavWriter {
public:
    static std::unique_ptr<WavWriter> Create(const std::string& path, const PcmFormat& format, std::string* error);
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
    WavWriter(std::FILE* file, std::string path, std::string temporary, const PcmFormat& format)
        : file_(file), path_(std::move(path)), temporary_(std::move(temporary)), format_(format) {}
    std::string Failed(const char* what) const;

    std::FILE* file_;
    std::string path_;
    std::string temporary_;
    PcmFormat format_;
    std::uint64_t dataBytes_ = 0;
};

} // namespace soundtap::record
