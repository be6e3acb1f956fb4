#include "Wav.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace soundtap::record {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The GUID of PCM samples in an extensible format chunk, after its first two
// bytes (the format tag).
constexpr std::array<unsigned char, 14> kPcmSubformatTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutLe16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLe32(unsigned char* p, std::uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

} // namespace

std::unique_ptr<WavReader> WavReader::Open(const std::string& path, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = SystemError("cannot open", path);
        return nullptr;
    }
    std::unique_ptr<WavReader> reader(new WavReader(file, path));
    if (!reader->ParseHeader(error))
        return nullptr;
    return reader;
}

WavReader::~WavReader() { std::fclose(file_); }

bool WavReader::ParseHeader(std::string* error) {
    struct stat info {};
    if (::fstat(::fileno(file_), &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = "cannot read " + path_ + ": not a regular file";
        return false;
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    auto readExact = [&](unsigned char* out, std::size_t n) {
        if (std::fread(out, 1, n, file_) == n)
            return true;
        *error = std::ferror(file_) ? SystemError("cannot read", path_) : path_ + " is truncated";
        return false;
    };

    unsigned char riff[12];
    if (fileSize < sizeof riff || !readExact(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        *error = path_ + " is not a WAV file";
        return false;
    }

    bool haveFormat = false;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataSize = 0;
    bool haveData = false;
    std::uint64_t offset = sizeof riff;
    unsigned char fmt[40] = {};
    std::uint32_t fmtSize = 0;
    while (offset + 8 <= fileSize && !(haveFormat && haveData)) {
        unsigned char chunk[8];
        if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0 || !readExact(chunk, sizeof chunk))
            return false;
        const std::uint32_t size = Le32(chunk + 4);
        const std::uint64_t body = offset + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
            fmtSize = size;
            if (size < 16 || !readExact(fmt, std::min<std::size_t>(size, sizeof fmt))) {
                *error = path_ + " has a damaged format chunk";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
            dataOffset = body;
            dataSize = size;
            haveData = true;
        }
        offset = body + size + (size & 1u);
    }
    if (!haveFormat || !haveData) {
        *error = path_ + (haveFormat ? " has no data chunk" : " has no format chunk");
        return false;
    }

    const std::uint16_t tag = Le16(fmt);
    const bool pcm = tag == kFormatPcm || (tag == kFormatExtensible && fmtSize >= 40 && Le16(fmt + 24) == kFormatPcm &&
                                           std::equal(kPcmSubformatTail.begin(), kPcmSubformatTail.end(), fmt + 26));
    format_.channels = Le16(fmt + 2);
    format_.rate = static_cast<std::int32_t>(std::min<std::uint32_t>(Le32(fmt + 4), 0x7FFFFFFF));
    const std::uint16_t blockAlign = Le16(fmt + 12);
    format_.bits = Le16(fmt + 14);
    if (!pcm || (format_.bits != 8 && format_.bits != 16) || (format_.channels != 1 && format_.channels != 2) ||
        format_.rate <= 0 || blockAlign != format_.FrameBytes()) {
        *error = path_ + " holds " + std::to_string(format_.channels) + " channel(s) of " +
                 std::to_string(format_.bits) + "-bit samples with format tag " + std::to_string(tag) +
                 "; only 8- or 16-bit PCM with one or two channels can be played";
        return false;
    }
    if (dataOffset + dataSize > fileSize) {
        *error = path_ + " is truncated: its data chunk claims " + std::to_string(dataSize) + " bytes, the file holds " +
                 std::to_string(fileSize - dataOffset);
        return false;
    }
    if (::fseeko(file_, static_cast<off_t>(dataOffset), SEEK_SET) != 0) {
        *error = SystemError("cannot read", path_);
        return false;
    }
    frames_ = remaining_ = dataSize / static_cast<std::uint64_t>(format_.FrameBytes());
    return true;
}

std::size_t WavReader::Read(std::int16_t* samples, std::size_t frames) {
    frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, remaining_));
    const auto frameBytes = static_cast<std::size_t>(format_.FrameBytes());
    bytes_.resize(frames * frameBytes);
    const std::size_t got = std::fread(bytes_.data(), frameBytes, frames, file_);
    if (got < frames) {
        failure_ = std::ferror(file_) ? SystemError("cannot read", path_) : path_ + " ended early";
        remaining_ = 0;
    } else {
        remaining_ -= got;
    }
    const std::size_t count = got * static_cast<std::size_t>(format_.channels);
    const unsigned char* in = bytes_.data();
    for (std::size_t i = 0; i < count; ++i) {
        if (format_.bits == 16)
            samples[i] = static_cast<std::int16_t>(Le16(in + 2 * i));
        else
            samples[i] = static_cast<std::int16_t>((in[i] - 128) * 256);
    }
    return got;
}

std::unique_ptr<WavWriter> WavWriter::Create(const std::string& path, const PcmFormat& format, std::string* error) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        *error = SystemError("cannot create a file beside", path);
        return nullptr;
    }
    // mkstemp makes the file private; give it the mode a new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        *error = SystemError("cannot write", temporary);
        ::close(fd);
        ::unlink(temporary.c_str());
        return nullptr;
    }
    std::unique_ptr<WavWriter> writer(new WavWriter(file, path, std::move(temporary), format));
    // The header is completed by Commit, when the sizes are known.
    const unsigned char header[44] = {};
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header) {
        *error = writer->Failed("cannot write");
        return nullptr;
    }
    return writer;
}

WavWriter::~WavWriter() {
    if (file_) {
        std::fclose(file_);
        ::unlink(temporary_.c_str());
    }
}

std::string WavWriter::Failed(const char* what) const { return SystemError(what, temporary_); }

bool WavWriter::Write(const unsigned char* bytes, std::size_t count, std::string* error) {
    // Nothing to append: fwrite must not be given a null buffer, even for
    // no bytes.
    if (count == 0)
        return true;
    if (std::fwrite(bytes, 1, count, file_) != count) {
        *error = Failed("cannot write");
        return false;
    }
    dataBytes_ += count;
    return true;
}

bool WavWriter::Commit(std::string* error) {
    if (dataBytes_ > kMaxWavDataBytes) {
        *error = path_ + ": the recording is too long for a WAV file";
        return false;
    }
    const auto data = static_cast<std::uint32_t>(dataBytes_);
    const unsigned char pad = 0;
    if ((data & 1u) && std::fwrite(&pad, 1, 1, file_) != 1) {
        *error = Failed("cannot write");
        return false;
    }
    unsigned char header[44];
    std::memcpy(header, "RIFF", 4);
    PutLe32(header + 4, 36 + data + (data & 1u));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);
    PutLe16(header + 20, kFormatPcm);
    PutLe16(header + 22, static_cast<std::uint32_t>(format_.channels));
    PutLe32(header + 24, static_cast<std::uint32_t>(format_.rate));
    PutLe32(header + 28, static_cast<std::uint32_t>(format_.rate) * static_cast<std::uint32_t>(format_.FrameBytes()));
    PutLe16(header + 32, static_cast<std::uint32_t>(format_.FrameBytes()));
    PutLe16(header + 34, static_cast<std::uint32_t>(format_.bits));
    std::memcpy(header + 36, "data", 4);
    PutLe32(header + 40, data);
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file_) != sizeof header ||
        std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) {
        *error = Failed("cannot write");
        return false;
    }
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) {
        *error = Failed("cannot write");
        ::unlink(temporary_.c_str());
        return false;
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        *error = SystemError("cannot replace", path_);
        ::unlink(temporary_.c_str());
        return false;
    }
    return true;
}

} // namespace soundtap::record
