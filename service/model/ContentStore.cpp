/*
 * Stores bytes under the name their hash gives and checks that name again when reading them back.
 * Put and WriteFileAtomically share WriteThenRename, which fills a temporary file and then renames
 * it, so a reader of the final path does not meet a half-written file. The constructor prepares
 * the hash library and the tmp folder, and sweeps out files whose writers are gone.
 */
#include "model/ContentStore.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "model/Sqlite.h"

namespace qelsvc {

namespace fs = std::filesystem;

namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            // A signal may interrupt write() and a single call may take just a part; both cases
            // continue from the first unwritten byte.
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A rename is sure to outlast a power failure once the folder itself is synced. A failure here is
// not reported, as the file is already in place.
void SyncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string TemporaryName() {
    std::random_device random;
    // The pid comes first because the constructor reads it back with strtol; the random part keeps
    // writers within one process apart.
    return std::to_string(::getpid()) + "-" + std::to_string(random()) + ".tmp";
}

// Writes `bytes` to `temporary`, syncs it and renames it to `file`.
bool WriteThenRename(const fs::path& temporary, const fs::path& file, std::string_view bytes,
                     const std::function<void()>& halfway) {
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t half = bytes.size() / 2;
    bool ok = WriteAll(fd, bytes.data(), half);
    if (ok && halfway) halfway();
    // Synced before the rename, so that the final name does not reach the disk ahead of its bytes.
    ok = ok && WriteAll(fd, bytes.data() + half, bytes.size() - half) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temporary.c_str(), file.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(file.parent_path());
    return true;
}

} // namespace

bool WriteFileAtomically(const fs::path& file, std::string_view bytes, const std::function<void()>& halfway) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::path temporary = file.parent_path() / ("." + file.filename().string() + "." + TemporaryName());
    return WriteThenRename(temporary, file, bytes, halfway);
}

std::optional<std::string> ReadWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file sets the fail bit of `text`, not the bad bit of `in`, and so gives an empty
    // string instead of nullopt.
    if (in.bad()) return std::nullopt;
    return text.str();
}

ContentStore::ContentStore(fs::path folder) : m_folder(std::move(folder)) {
    if (sodium_init() < 0) throw StoreError(kStoreFailed, "libsodium cannot start");
    std::error_code ec;
    fs::path temporary = m_folder / "tmp";
    fs::create_directories(temporary, ec);
    // Left-overs of processes that died while writing an object.
    for (const auto& entry : fs::directory_iterator(temporary, ec)) {
        std::string name = entry.path().filename().string();
        long pid = std::strtol(name.c_str(), nullptr, 10);
        // Signal 0 tests for existence without sending anything. Just ESRCH means that the process
        // is gone; EPERM comes from a live process of another user.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove(entry.path(), ec);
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

fs::path ContentStore::PathOf(const std::string& name) const {
    return m_folder / name.substr(0, 2) / name.substr(2);
}

std::string ContentStore::Put(std::string_view bytes, const std::function<void()>& halfway) {
    if (!Available()) throw StoreError(kStoreFailed, "this store keeps no file contents");
    std::string name = Hash(bytes);
    fs::path file = PathOf(name);
    std::error_code ec;
    // The name follows from the bytes, so an object already there is reused, and `halfway` is not
    // called.
    if (fs::exists(file, ec)) return name;
    fs::create_directories(file.parent_path(), ec);
    if (!WriteThenRename(m_folder / "tmp" / TemporaryName(), file, bytes, halfway)) {
        throw StoreError(kStoreFailed, "cannot write the content object " + file.string());
    }
    return name;
}

std::optional<std::string> ContentStore::Get(const std::string& name) const {
    // PathOf needs two digits for the folder and at least one more for the file.
    if (!Available() || name.size() < 3) return std::nullopt;
    auto bytes = ReadWholeFile(PathOf(name));
    if (!bytes || Hash(*bytes) != name) return std::nullopt;
    return bytes;
}

} // namespace qelsvc
