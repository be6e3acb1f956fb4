#include "model/ContentStore.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <random>
#include <system_error>

#include "model/Sqlite.h"

namespace qelsvc {

namespace fs = std::filesystem;

namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void SyncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string TemporaryName() {
    std::random_device random;
    return std::to_string(::getpid()) + "-" + std::to_string(random()) + ".tmp";
}

// Writes `bytes` to `temporary` (made with `mode`), syncs it and renames it
// to `file`, both names in `folder` (an open folder, or AT_FDCWD for paths);
// false with errno set when the disk refuses. A link at the temporary name
// is never followed.
bool WriteThenRename(int folder, const fs::path& temporary, const fs::path& file, std::string_view bytes,
                     const std::function<void()>& halfway, mode_t mode) {
    int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    std::size_t half = bytes.size() / 2;
    bool ok = WriteAll(fd, bytes.data(), half);
    if (ok && halfway) halfway();
    ok = ok && WriteAll(fd, bytes.data() + half, bytes.size() - half) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::renameat(folder, temporary.c_str(), folder, file.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        errno = error;
        return false;
    }
    if (folder == AT_FDCWD) {
        SyncFolder(file.parent_path());
    } else {
        ::fsync(folder);
    }
    return true;
}

} // namespace

bool WriteFileAtomically(const fs::path& file, std::string_view bytes, const std::function<void()>& halfway) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::path temporary = file.parent_path() / ("." + file.filename().string() + "." + TemporaryName());
    return WriteThenRename(AT_FDCWD, temporary, file, bytes, halfway, 0644);
}

bool WriteFileAtomicallyAt(int folder, const std::string& name, std::string_view bytes) {
    return WriteThenRename(folder, "." + name + "." + TemporaryName(), name, bytes, {}, 0644);
}

std::string ObjectProblem(const fs::path& file, const std::string& name, long long size) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? "is missing" : "cannot be read (" + ErrnoText(errno) + ")";
    std::string problem;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        problem = "cannot be read (" + ErrnoText(errno) + ")";
    } else if (!S_ISREG(st.st_mode)) {
        problem = "is not a regular file";
    } else if (st.st_size != size) {
        problem = "holds " + std::to_string(st.st_size) + " bytes, not the version's " + std::to_string(size);
    } else {
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
        unsigned char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) problem = "cannot be read (" + ErrnoText(errno) + ")";
            if (got <= 0) break;
            crypto_generichash_update(&state, buffer, static_cast<unsigned long long>(got));
        }
        unsigned char digest[crypto_generichash_BYTES];
        crypto_generichash_final(&state, digest, sizeof digest);
        char hex[sizeof digest * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
        if (problem.empty() && hex != name) problem = "is damaged (its bytes do not match its name)";
    }
    ::close(fd);
    return problem;
}

std::optional<long> TemporaryWriter(std::string_view name) {
    constexpr std::string_view kSuffix = ".tmp";
    if (!name.ends_with(kSuffix)) return std::nullopt;
    name.remove_suffix(kSuffix.size());
    const std::size_t dash = name.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == name.size()) return std::nullopt;
    const std::string_view random = name.substr(dash + 1);
    std::size_t start = name.rfind('.', dash);
    start = start == std::string_view::npos ? 0 : start + 1;
    if (start > 0 && name.front() != '.') return std::nullopt; // a working-copy temporary is hidden
    const std::string_view pid = name.substr(start, dash - start);
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(pid) || !digits(random)) return std::nullopt;
    if (const std::optional<long long> writer = WholeNumber(pid, 1, std::numeric_limits<pid_t>::max())) {
        return static_cast<long>(*writer);
    }
    return std::nullopt;
}

bool ProcessGone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

FileRead ReadRegularFile(const fs::path& file, Links links) { return ReadRegularFileAt(AT_FDCWD, file, links); }

FileRead ReadRegularFileAt(int folder, const fs::path& file, Links links) {
    FileRead read;
    // Not blocking: a FIFO must not hang the open; fstat then tells it.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
    int fd = ::openat(folder, file.c_str(), flags);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return read;
        read.found = FileRead::Found::Refused;
        read.reason = errno == ELOOP && links == Links::Refuse ? "a symbolic link" : ErrnoText(errno);
        return read;
    }
    struct stat st;
    read.found = FileRead::Found::Refused;
    if (::fstat(fd, &st) != 0) {
        read.reason = ErrnoText(errno);
    } else if (!S_ISREG(st.st_mode)) {
        read.reason = S_ISDIR(st.st_mode) ? "a folder" : "not a regular file";
    } else {
        read.found = FileRead::Found::Bytes;
        read.bytes.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[1 << 16];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                read.found = FileRead::Found::Refused;
                read.reason = ErrnoText(errno);
                read.bytes.clear();
                break;
            }
            if (got == 0) break;
            read.bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return read;
}

std::optional<std::string> ReadWholeFile(const fs::path& file, Links links) {
    FileRead read = ReadRegularFile(file, links);
    if (read.found != FileRead::Found::Bytes) return std::nullopt;
    return std::move(read.bytes);
}

ContentStore::ContentStore(fs::path folder) : m_folder(std::move(folder)) {
    if (sodium_init() < 0) throw StoreError(kStoreFailed, "libsodium cannot start");
    std::error_code ec;
    fs::path temporary = m_folder / "tmp";
    KeepTreePrivate(m_folder);
    try {
        MakePrivateFolder(temporary); // a read-only root still reads; Put tells why it cannot write
    } catch (const StoreError&) {}
    KeepPrivate(m_folder);
    // Left-overs of processes that died while writing an object.
    for (const auto& entry : fs::directory_iterator(temporary, ec)) {
        std::string name = entry.path().filename().string();
        const std::optional<long> writer = TemporaryWriter(name);
        if (writer && ProcessGone(*writer)) fs::remove(entry.path(), ec);
    }
}

std::string ContentStore::Hash(std::string_view bytes) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

fs::path ContentStore::PathOf(const std::string& name) const { return m_folder / name.substr(0, 2) / name.substr(2); }

std::string ContentStore::Put(std::string_view bytes, const std::function<void()>& halfway) {
    if (!Available()) throw StoreError(kStoreFailed, "this store keeps no file contents");
    std::string name = Hash(bytes);
    fs::path file = PathOf(name);
    // One already there is kept only when it still holds these bytes; the
    // size tells most damage without reading.
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::size_t>(st.st_size) == bytes.size()) {
        if (Get(name)) {
            KeepPrivate(file);
            ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0); // in use again: gc's grace starts anew
            return name;
        }
    }
    MakePrivateFolder(file.parent_path());
    if (!WriteThenRename(AT_FDCWD, m_folder / "tmp" / TemporaryName(), file, bytes, halfway, kPrivateFile)) {
        throw StoreError(kStoreFailed,
                         "store: cannot write the content object " + file.string() + ": " + ErrnoText(errno));
    }
    return name;
}

void ContentStore::Keep(const std::string& name, std::string_view bytes) {
    if (!Holds(name, static_cast<long long>(bytes.size()))) Put(bytes);
}

bool ContentStore::Holds(const std::string& name, long long size) const {
    if (!Available() || name.size() < 3) return false;
    struct stat st;
    return ::lstat(PathOf(name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size;
}

std::optional<std::string> ContentStore::Get(const std::string& name) const {
    try {
        return Read(name);
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

std::string ContentStore::Read(const std::string& name) const {
    if (!Available()) throw StoreError(kStoreFailed, "this store keeps no file contents");
    const fs::path file = PathOf(name);
    if (name.size() < 3) throw StoreError(kDamagedObject, "store: no content object is named \"" + name + "\"");
    FileRead read = ReadRegularFile(file, Links::Refuse);
    switch (read.found) {
        case FileRead::Found::Nothing:
            throw StoreError(kDamagedObject, "store: the content object " + file.string() + " is missing");
        case FileRead::Found::Refused:
            throw StoreError(kDamagedObject,
                             "store: the content object " + file.string() + " cannot be read (" + read.reason + ")");
        case FileRead::Found::Bytes:
            break;
    }
    if (Hash(read.bytes) != name) {
        throw StoreError(kDamagedObject, "store: the content object " + file.string() +
                                             " is damaged (its bytes do not match its name)");
    }
    return std::move(read.bytes);
}

} // namespace qelsvc
