/*
 * Parses WAV input into 16-bit samples and writes recordings out, with files, pipes and the
 * standard streams on either side. For reading, a ByteSource hides whether the input can be
 * sought; ParseHeader walks the chunks, leaves the source at the first sample and sets the frame
 * count that Read then draws down. For writing, Create settles where the output really goes and
 * writes a provisional header, Write appends bytes and counts them, and Commit pads the data,
 * rewrites the header where it can and renames the temporary file into place. A writer destroyed
 * without Commit drops its temporary file, so an older output survives.
 */
#include "Wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>

namespace soundtap::record {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The GUID of PCM samples in an extensible format chunk, after its first two
// bytes (the format tag).
constexpr std::array<unsigned char, 14> kPcmSubformatTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would not fit.
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutLe16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// A chunk tag: its characters without the terminator.
template <std::size_t N>
void PutTag(unsigned char* at, const char (&tag)[N]) {
    std::copy_n(tag, N - 1, at);
}

// PutLe16 keeps the low 16 bits of what it gets, so 0x12345678 is stored as 78 56 34 12.
void PutLe32(unsigned char* p, std::uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

// Reads errno, so it has to run before any close or unlink that could overwrite the failed call's
// code.
std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Data sizes that programs writing a WAV file to a pipe put in its header,
// not knowing the size yet.
constexpr std::uint32_t kPipeDataSizes[] = {0xFFFFFFFFu, 0x7FFFF000u};
// Also one of kPipeDataSizes, so WavReader accepts what WavWriter sends down a pipe without
// knowing the size.
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFFu;
// 12 bytes of RIFF header, 8 + 16 for the format chunk and 8 for the head of the data chunk.
constexpr std::size_t kHeaderBytes = 44;
constexpr int kMaxLinks = 40;

bool IsPipeDataSize(std::uint32_t size) {
    return std::find(std::begin(kPipeDataSizes), std::end(kPipeDataSizes), size) != std::end(kPipeDataSizes);
}

// A file descriptor: a regular file, whose size is known and where the
// reader may seek, or a pipe or device, read to its end.
class FileSource : public ByteSource {
public:
    // size_ stays empty for anything but a regular file, and the reader takes that as "cannot
    // seek, read to the end".
    FileSource(int fd, bool owned) : fd_(fd), owned_(owned) {
        struct stat info {};
        if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) size_ = static_cast<std::uint64_t>(info.st_size);
    }
    ~FileSource() override {
        if (owned_) ::close(fd_);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // One read may return less than was asked, as pipes do, so it loops until the count is met,
    // the input ends or an error occurs. A call interrupted by a signal is repeated. On an error,
    // the bytes read before it are still returned and error_ tells the failure from a plain end.
    std::size_t Read(unsigned char* out, std::size_t count) override {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::read(fd_, out + done, count - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                error_ = std::strerror(errno);
                break;
            }
        }
        return done;
    }
    bool Seek(std::uint64_t offset) override {
        // The range test comes before the cast, since an offset beyond off_t could turn negative.
        return size_ && offset <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) &&
               ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
    }
    std::optional<std::uint64_t> Size() const override { return size_; }
    std::string Error() const override { return error_; }

private:
    int fd_;
    bool owned_;
    std::optional<std::uint64_t> size_;
    std::string error_;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
    std::size_t Read(unsigned char* out, std::size_t count) override {
        // Seek keeps position_ within the buffer, so this subtraction cannot wrap.
        const std::size_t n = std::min(count, bytes_.size() - position_);
        std::copy_n(bytes_.data() + position_, n, out);
        position_ += n;
        return n;
    }
    bool Seek(std::uint64_t offset) override {
        // An offset past the end lands on the end and still succeeds; the next Read then returns
        // 0.
        position_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
        return true;
    }
    std::optional<std::uint64_t> Size() const override { return bytes_.size(); }
    std::string Error() const override { return {}; }

private:
    std::vector<unsigned char> bytes_;
    std::size_t position_ = 0;
};

// Where an output path leads once its symbolic links are followed.
struct OutputTarget {
    // New means nothing has that name yet, and Regular is a file that a finished recording may
    // replace. Direct is a device, pipe or the like, which is opened and written in place.
    enum Kind { New, Regular, Folder, Direct };
    std::string path;
    Kind kind = New;
    mode_t mode = 0;
};

// Follows the links one by one with lstat, because the final rename would otherwise replace the
// link instead of the file it points to. A link to a name that does not exist yet gives New with
// that name.
bool ResolveOutput(const std::string& path, OutputTarget* target, std::string* error) {
    namespace fs = std::filesystem;
    std::string current = path;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            // Both codes mean that nothing is there. If a folder on the way is missing too,
            // creating the temporary file fails later and reports it.
            if (errno != ENOENT && errno != ENOTDIR) {
                *error = SystemError("cannot write", current);
                return false;
            }
            *target = {current, OutputTarget::New, 0};
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            // Keeps the permission bits together with set-user-ID, set-group-ID and sticky,
            // without the file type.
            const mode_t mode = info.st_mode & 07777;
            if (S_ISDIR(info.st_mode)) {
                *target = {current, OutputTarget::Folder, mode};
            } else if (!S_ISREG(info.st_mode)) {
                *target = {current, OutputTarget::Direct, mode};
            } else if (::faccessat(AT_FDCWD, current.c_str(), W_OK, AT_EACCESS) != 0) {
                *error = SystemError("cannot write", current);
                return false;
            } else if ((mode & 0222) == 0) {
                // Write access that only the super-user's rights give.
                *error = "cannot write " + current + ": the file is read-only";
                return false;
            } else {
                *target = {current, OutputTarget::Regular, mode};
            }
            return true;
        }
        // Reached after 40 links have been followed and the result is yet another link; this is
        // what ends a cycle of links.
        if (links == kMaxLinks) {
            *error = "cannot write " + path + ": too many levels of symbolic links";
            return false;
        }
        std::error_code ec;
        const fs::path link = fs::read_symlink(current, ec);
        if (ec) {
            *error = "cannot write " + current + ": " + ec.message();
            return false;
        }
        // A relative link counts from the folder that holds it: out/a.wav pointing to b.wav leads
        // to out/b.wav.
        current = (link.is_absolute() ? link : fs::path(current).parent_path() / link).string();
    }
}

} // namespace

std::unique_ptr<WavReader> WavReader::Open(const std::string& path, std::string* error) {
    // Standard input is not owned, so destroying the reader leaves it open.
    if (path == kStandardStream)
        return FromSource(std::make_unique<FileSource>(STDIN_FILENO, false), "standard input", error);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = SystemError("cannot open", path);
        return nullptr;
    }
    // The source owns the descriptor from here on, so the failure return below closes it.
    auto source = std::make_unique<FileSource>(fd, true);
    struct stat info {};
    // Opening a folder for reading succeeds, so it has to be turned away here.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        *error = "cannot read " + path + ": not a regular file or a pipe";
        return nullptr;
    }
    return FromSource(std::move(source), path, error);
}

std::unique_ptr<WavReader> WavReader::FromBytes(std::vector<unsigned char> bytes, const std::string& name,
                                                std::string* error) {
    return FromSource(std::make_unique<MemorySource>(std::move(bytes)), name, error);
}

// Both other factories end here. A reader is handed out only once its header has been accepted, so
// Read can rely on a valid format.
std::unique_ptr<WavReader> WavReader::FromSource(std::unique_ptr<ByteSource> source, const std::string& name,
                                                 std::string* error) {
    std::unique_ptr<WavReader> reader(new WavReader(std::move(source), name));
    if (!reader->ParseHeader(error)) return nullptr;
    return reader;
}

// Moves from `position` past `bytes` more bytes: by seeking where the
// source can, else by reading them.
bool WavReader::Skip(std::uint64_t position, std::uint64_t bytes) {
    // Seeking takes the absolute target, while the loop below ignores `position` and counts on the
    // source already being there. Seeking past the end of a file can succeed where reading would
    // fail; ParseHeader's loop condition catches that case.
    if (source_->Size()) return source_->Seek(position + bytes);
    unsigned char discard[4096];
    while (bytes > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, sizeof discard));
        if (source_->Read(discard, n) != n) return false;
        bytes -= n;
    }
    return true;
}

// Walks the chunks until both the format and the data have been seen, in either order where the
// source can seek, then checks the format and works out the number of frames. On success the
// source stands at the first sample.
bool WavReader::ParseHeader(std::string* error) {
    const std::optional<std::uint64_t> size = source_->Size();
    auto readExact = [&](unsigned char* out, std::size_t n) { return source_->Read(out, n) == n; };
    // Tells a failed read from input that merely ended: only the former sets *error, and callers
    // word the latter themselves.
    auto readError = [&] {
        if (source_->Error().empty()) return false;
        *error = "cannot read " + name_ + ": " + source_->Error();
        return true;
    };

    unsigned char riff[12];
    if (!readExact(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        if (!readError()) *error = name_ + " is not a WAV file";
        return false;
    }

    bool haveFormat = false;
    bool haveData = false;
    std::uint64_t dataOffset = 0;
    std::uint32_t dataSize = 0;
    std::uint64_t offset = sizeof riff;
    unsigned char fmt[40] = {};
    std::uint32_t fmtSize = 0;
    // With a known size, another chunk is tried only if its 8-byte head still fits; a pipe is read
    // until it runs dry.
    while (!(haveFormat && haveData) && (!size || offset + 8 <= *size)) {
        unsigned char chunk[8];
        if (!readExact(chunk, sizeof chunk)) {
            if (readError()) return false;
            break; // the end of a pipe
        }
        const std::uint32_t chunkSize = Le32(chunk + 4);
        const std::uint64_t body = offset + 8;
        std::uint64_t bodyRead = 0;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
            fmtSize = chunkSize;
            // At most 40 bytes are kept, and Skip passes over the rest of a longer chunk. An
            // 18-byte chunk is read whole, leaving nothing to skip.
            bodyRead = std::min<std::size_t>(chunkSize, sizeof fmt);
            if (chunkSize < 16 || !readExact(fmt, static_cast<std::size_t>(bodyRead))) {
                if (!readError()) *error = name_ + " has a damaged format chunk";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
            dataOffset = body;
            dataSize = chunkSize;
            haveData = true;
            // Must stop before the Skip below, since a pipe could not go back to the samples.
            if (haveFormat) break; // positioned at the samples
            // With the samples first, the format lies behind them. That works only if the source
            // can return to the samples and their stated size leads to the next chunk.
            if (!size || IsPipeDataSize(chunkSize)) {
                *error = name_ + " has its format chunk after samples that run to its end; it cannot be read";
                return false;
            }
        }
        // Chunks are padded to an even length that their size leaves out: 5 bytes at body 20 put
        // the next chunk at 26.
        offset = body + chunkSize + (chunkSize & 1u);
        // A pipe that ends inside a chunk is not a read error; the check after the loop then names
        // the chunk that was not found.
        if (!Skip(body + bodyRead, offset - body - bodyRead)) {
            if (readError()) return false;
            break;
        }
    }
    if (!haveFormat || !haveData) {
        *error = name_ + (haveFormat ? " has no data chunk" : " has no format chunk");
        return false;
    }

    const std::uint16_t tag = Le16(fmt);
    // In the extensible form the real format tag is at byte 24 and the rest of its GUID fills
    // bytes 26 to 39, hence the need for all 40 bytes.
    const bool pcm = tag == kFormatPcm || (tag == kFormatExtensible && fmtSize >= 40 && Le16(fmt + 24) == kFormatPcm &&
                                           std::equal(kPcmSubformatTail.begin(), kPcmSubformatTail.end(), fmt + 26));
    format_.channels = Le16(fmt + 2);
    // Capped so that a huge rate cannot become negative in the signed field.
    format_.rate = static_cast<std::int32_t>(std::min<std::uint32_t>(Le32(fmt + 4), 0x7FFFFFFF));
    const std::uint16_t blockAlign = Le16(fmt + 12);
    format_.bits = Le16(fmt + 14);
    // Besides limiting the formats, this makes FrameBytes 1, 2 or 4, so the divisions by it below
    // are never by zero. The header's block size has to agree: 16-bit stereo needs 4.
    if (!pcm || (format_.bits != 8 && format_.bits != 16) || (format_.channels != 1 && format_.channels != 2) ||
        format_.rate <= 0 || blockAlign != format_.FrameBytes()) {
        *error = name_ + " holds " + std::to_string(format_.channels) + " channel(s) of " +
                 std::to_string(format_.bits) + "-bit samples with format tag " + std::to_string(tag) +
                 "; only 8- or 16-bit PCM with one or two channels can be played";
        return false;
    }
    const auto frameBytes = static_cast<std::uint64_t>(format_.FrameBytes());
    if (size) {
        const std::uint64_t available = *size > dataOffset ? *size - dataOffset : 0;
        if (!IsPipeDataSize(dataSize) && dataSize > available) {
            *error = name_ + " is truncated: its data chunk claims " + std::to_string(dataSize) +
                     " bytes, the file holds " + std::to_string(available);
            return false;
        }
        // Needed when the data chunk came before the format chunk, as the walk has then moved past
        // the samples.
        if (!source_->Seek(dataOffset)) {
            *error = "cannot read " + name_ + ": cannot go to its samples";
            return false;
        }
        // A placeholder size stands for everything up to the end of the file. The division drops
        // an incomplete last frame: 10 bytes at 4 per frame make 2 frames.
        frames_ = (IsPipeDataSize(dataSize) ? available : dataSize) / frameBytes;
        remaining_ = *frames_;
    } else if (IsPipeDataSize(dataSize)) {
        // frames_ stays empty and the limit is out of reach, so the end of the input is what stops
        // Read.
        remaining_ = std::numeric_limits<std::uint64_t>::max();
    } else {
        frames_ = remaining_ = dataSize / frameBytes;
    }
    return true;
}

// Reads raw bytes into bytes_, a buffer reused between calls, and converts the whole frames among
// them. It returns the frames delivered, which can be fewer than asked, and 0 once the data has
// ended or a read has failed.
std::size_t WavReader::Read(std::int16_t* samples, std::size_t frames) {
    frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, remaining_));
    const auto frameBytes = static_cast<std::size_t>(format_.FrameBytes());
    bytes_.resize(frames * frameBytes);
    const std::size_t gotBytes = source_->Read(bytes_.data(), bytes_.size());
    const std::size_t got = gotBytes / frameBytes;
    // A short read is a failure if the source reports an error or the header promised a frame
    // count. In each case remaining_ becomes 0, so later calls deliver nothing.
    if (gotBytes < bytes_.size()) {
        // The end of data that runs to the end of a pipe is no failure.
        if (!source_->Error().empty())
            failure_ = "cannot read " + name_ + ": " + source_->Error();
        else if (frames_)
            failure_ = name_ + " ended early";
        remaining_ = 0;
    } else {
        remaining_ -= got;
    }
    const std::size_t count = got * static_cast<std::size_t>(format_.channels);
    const unsigned char* in = bytes_.data();
    for (std::size_t i = 0; i < count; ++i) {
        // 8-bit samples are unsigned with silence at 128, so 0 becomes -32768, 128 becomes 0 and
        // 255 becomes 32512.
        if (format_.bits == 16)
            samples[i] = static_cast<std::int16_t>(Le16(in + 2 * i));
        else
            samples[i] = static_cast<std::int16_t>((in[i] - 128) * 256);
    }
    return got;
}

// Opens the output, wraps it in a stream and writes a first header. A caller that gets a writer
// must finish with Commit, or a recording that goes through a temporary file is discarded.
std::unique_ptr<WavWriter> WavWriter::Create(const std::string& path, const PcmFormat& format, std::string* error,
                                             std::optional<std::uint64_t> expectedDataBytes) {
    std::string target = path;
    std::string temporary;
    int fd = -1;
    if (path == kStandardStream) {
        target = "standard output";
        // The writer closes its stream at the end; a duplicate keeps the program's own standard
        // output open.
        fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            *error = SystemError("cannot write", target);
            return nullptr;
        }
    } else {
        OutputTarget output;
        if (!ResolveOutput(path, &output, error)) return nullptr;
        target = output.path;
        if (output.kind == OutputTarget::Direct) {
            // Neither creates nor truncates: the target exists and is written as it is. O_NOCTTY
            // keeps a terminal from becoming the controlling one.
            fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                *error = SystemError("cannot write", target);
                return nullptr;
            }
        } else {
            // It sits in the target's folder because rename cannot cross file systems. mkostemp
            // replaces the X's in this very string, which afterwards holds the real name.
            temporary = target + ".XXXXXX";
            fd = ::mkostemp(temporary.data(), O_CLOEXEC);
            if (fd < 0) {
                *error = SystemError("cannot create a file beside", target);
                return nullptr;
            }
            // mkstemp makes the file private: give it the mode of the file it
            // replaces, or the mode a new file would get.
            mode_t mode = output.mode;
            if (output.kind != OutputTarget::Regular) {
                // The mask can be read only by setting it, so it is put back at once. A mask of
                // 022 gives a new file the mode 0644.
                const mode_t mask = ::umask(0);
                ::umask(mask);
                mode = 0666 & ~mask;
            }
            ::fchmod(fd, mode);
        }
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        *error = SystemError("cannot write", temporary.empty() ? target : temporary);
        ::close(fd);
        if (!temporary.empty()) ::unlink(temporary.c_str());
        return nullptr;
    }
    // The writer now owns the stream and the temporary name, so its destructor cleans up if the
    // header cannot be written.
    std::unique_ptr<WavWriter> writer(new WavWriter(file, target, std::move(temporary), format));
    // The header is completed by Commit where it can be rewritten; elsewhere
    // it claims the sizes to come.
    std::uint32_t claimed = kUnknownSize;
    struct stat info {};
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    // Rewriting needs a regular file with a known position. Under O_APPEND each write goes to the
    // end wherever the stream seeks, so such an output is treated like a pipe. The start need not
    // be 0, as standard output may already hold earlier data.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && !(::fcntl(fd, F_GETFL) & O_APPEND) && start >= 0) {
        writer->headerOffset_ = start;
        claimed = 0;
    } else if (expectedDataBytes && *expectedDataBytes <= kMaxWavDataBytes) {
        claimed = static_cast<std::uint32_t>(*expectedDataBytes);
    }
    if (!writer->WriteHeader(claimed)) {
        *error = writer->Failed("cannot write");
        return nullptr;
    }
    return writer;
}

WavWriter::~WavWriter() {
    // file_ is still set if Commit was not called or failed before closing. From there on Commit
    // itself renames or removes the temporary file.
    if (file_) {
        std::fclose(file_);
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }
}

std::string WavWriter::Failed(const char* what) const {
    return SystemError(what, temporary_.empty() ? path_ : temporary_);
}

bool WavWriter::WriteHeader(std::uint32_t data) {
    // The RIFF size covers the 36 header bytes after its own field, the data and the pad byte: 5
    // data bytes give 36 + 5 + 1 = 42. Sizes for which the sum could overflow become the
    // placeholder.
    const std::uint32_t riff = data > kUnknownSize - 37 ? kUnknownSize : 36 + data + (data & 1u);
    unsigned char header[kHeaderBytes];
    PutTag(header, "RIFF");
    PutLe32(header + 4, riff);
    PutTag(header + 8, "WAVEfmt ");
    PutLe32(header + 16, 16);
    PutLe16(header + 20, kFormatPcm);
    PutLe16(header + 22, static_cast<std::uint32_t>(format_.channels));
    PutLe32(header + 24, static_cast<std::uint32_t>(format_.rate));
    // Bytes per second: 44100 frames of 4 bytes make 176400.
    PutLe32(header + 28, static_cast<std::uint32_t>(format_.rate) * static_cast<std::uint32_t>(format_.FrameBytes()));
    PutLe16(header + 32, static_cast<std::uint32_t>(format_.FrameBytes()));
    PutLe16(header + 34, static_cast<std::uint32_t>(format_.bits));
    PutTag(header + 36, "data");
    PutLe32(header + 40, data);
    return std::fwrite(header, 1, sizeof header, file_) == sizeof header;
}

bool WavWriter::Write(const unsigned char* bytes, std::size_t count, std::string* error) {
    // Nothing to append: fwrite must not be given a null buffer, even for
    // no bytes.
    if (count == 0) return true;
    // Comparing with the room left avoids an overflowing sum, and keeping dataBytes_ within the
    // limit makes Commit's 32-bit cast lossless.
    if (count > kMaxWavDataBytes - dataBytes_) {
        *error = path_ + ": the recording is too long for a WAV file";
        return false;
    }
    if (std::fwrite(bytes, 1, count, file_) != count) {
        *error = Failed("cannot write");
        return false;
    }
    dataBytes_ += count;
    return true;
}

// The order matters: pad byte, header, flush, close and only then the rename, so that a failure at
// an earlier step leaves the existing file as it was. After a failure the recording cannot be
// committed again if the stream is already closed.
bool WavWriter::Commit(std::string* error) {
    const auto data = static_cast<std::uint32_t>(dataBytes_);
    const unsigned char pad = 0;
    // The pad byte is not counted in the data size written to the header.
    if ((data & 1u) && std::fwrite(&pad, 1, 1, file_) != 1) {
        *error = Failed("cannot write");
        return false;
    }
    if (headerOffset_) {
        // Back to the end afterwards: the offset may be shared with whoever
        // writes to the same output next.
        const off_t end = static_cast<off_t>(*headerOffset_ + kHeaderBytes + data + (data & 1u));
        // WriteHeader writes wherever the stream stands, hence the seek before it. The sync comes
        // before the rename, so that the final name does not point to data that has not reached
        // the disk.
        if (::fseeko(file_, static_cast<off_t>(*headerOffset_), SEEK_SET) != 0 || !WriteHeader(data) ||
            ::fseeko(file_, end, SEEK_SET) != 0 || std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) {
            *error = Failed("cannot write");
            return false;
        }
    } else if (std::fflush(file_) != 0) {
        *error = Failed("cannot write");
        return false;
    }
    std::FILE* file = file_;
    // Cleared first because fclose ends the stream even when it fails; the destructor must not
    // close it again.
    file_ = nullptr;
    // Closing can still report a write error, so its result decides whether the old file is
    // replaced.
    const bool closed = std::fclose(file) == 0;
    if (temporary_.empty()) {
        if (!closed) *error = Failed("cannot write");
        return closed;
    }
    if (!closed) {
        *error = Failed("cannot write");
        ::unlink(temporary_.c_str());
        return false;
    }
    // Only a regular file (or a new name) is replaced; anything else put
    // there meanwhile is left alone.
    struct stat info {};
    // A folder passes this test, but rename refuses to put a file over one and its error is
    // reported below.
    if (::lstat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        *error = "cannot replace " + path_ + ": it is no longer a regular file";
        ::unlink(temporary_.c_str());
        return false;
    }
    // The switch is a single step: whoever opens the name gets either the old file or the complete
    // new one.
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        *error = SystemError("cannot replace", path_);
        ::unlink(temporary_.c_str());
        return false;
    }
    return true;
}

} // namespace soundtap::record
