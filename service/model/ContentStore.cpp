/*
 * Keeps byte strings as files named by their hash, and supplies the low-level file writing and
 * reading this rests on. A new object passes through a Writer, which hashes bytes while writing
 * them to a temporary file; Finish then discards it as a duplicate, leaves it held back, or syncs
 * and renames it to its final path. Reads go the other way: CopyOut fetches a missing object from
 * the server if there is one, streams it to a sink and compares the hash at the end. The map of
 * held-back temporaries is the state these paths share, so a lookup asks it before the named path.
 * SyncHeldBack or DropHeldBack has to end a holding period.
 */
#include "model/ContentStore.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "model/Sqlite.h"

namespace qelsvc {

namespace fs = std::filesystem;

namespace {

// One write may take only part of the data, so the loop moves on by what was accepted: of 100
// bytes with 60 taken, the next call offers the last 40. A size of zero succeeds without a system
// call.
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

// The folders of this thread's files written atomically while their syncs
// are held back: each once, open until it is synced.
struct HeldFolders {
    // Counts the holds not yet ended; the structure is freed when it returns to zero.
    int depth = 0;
    std::vector<int> open;
    std::set<std::pair<dev_t, ino_t>> seen;
};

// A plain pointer, made at the outermost hold and freed at its end: a
// thread_local with a destructor would keep the shared object loaded.
thread_local HeldFolders* t_heldFolders = nullptr;

// Past this many the folders are synced at once rather than kept open.
constexpr std::size_t kMostHeldFolders = 256;

// Syncs the open folder `fd`, or keeps it to be synced with the others.
void SyncFolderOf(int fd) {
    HeldFolders* held = t_heldFolders;
    struct stat st;
    // Without a hold, with the list full, or when the folder cannot be identified, the sync is
    // made here and not postponed.
    if (!held || held->open.size() >= kMostHeldFolders || ::fstat(fd, &st) != 0) {
        ::fsync(fd);
        return;
    }
    // Device and inode identify the folder itself, so two descriptors or two paths leading to one
    // folder count as the same.
    if (!held->seen.emplace(st.st_dev, st.st_ino).second) return;
    // A duplicate is kept because the descriptor passed in stays the caller's, and FillThenRename
    // closes the one it opened itself.
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0) {
        ::fsync(fd);
        return;
    }
    held->open.push_back(kept);
}

using Digest = unsigned char[crypto_generichash_BYTES];

// Bytes written before their write-back to the disk is started.
constexpr long long kWriteBackStep = 8LL << 20;

std::string HexOf(const Digest& digest) {
    // Two digits per byte and the terminating zero: a 32-byte digest needs 65 characters.
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// Finalizing uses up the state, so this can be called once per hash, after the last update.
std::string HexOf(crypto_generichash_state& state) {
    Digest digest;
    crypto_generichash_final(&state, digest, sizeof digest);
    return HexOf(digest);
}

// Hashes what remains of `fd`; false when a read fails (errno set).
bool HashRest(int fd, crypto_generichash_state& state) {
    // The buffer is a mebibyte, too large to put on a thread's stack, and plain new[] leaves it
    // uninitialized since each read fills what is then hashed.
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[ContentStore::kCopyBuffer]);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get(), ContentStore::kCopyBuffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        crypto_generichash_update(&state, buffer.get(), static_cast<unsigned long long>(got));
    }
}

// Gives names such as "4321-987.tmp". TemporaryWriter takes the process id back out of this shape
// to find left-overs, so the two must change together.
std::string TemporaryName() {
    // Seeded once per thread: a random_device per name costs more than the
    // write of a small object. 64 bits, because a command holds back one
    // temporary per new object until it commits: tens of thousands of
    // 32-bit names in one folder meet each other.
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = std::to_string(::getpid());
    name += '-';
    name += std::to_string(random());
    name += ".tmp";
    return name;
}

// Fills `temporary` (made with `mode`) by `fill`, syncs it and renames it
// to `file`, both names in `folder` (an open folder, or AT_FDCWD for
// paths); false with errno set when the disk refuses. A link at the
// temporary name is never followed; the temporary is removed whatever
// fails, `fill` throwing included.
bool FillThenRename(int folder, const fs::path& temporary, const fs::path& file, const FileFiller& fill, mode_t mode) {
    // O_EXCL makes the open fail if anything already has the name, so the file written here is one
    // this call created. That is also why the failure paths below may remove it.
    const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = false;
    try {
        // The content is synced before the rename; in the other order a crash could leave the
        // final name on a file whose bytes never reached the disk.
        ok = fill(fd) && ::fsync(fd) == 0;
    } catch (...) {
        ::close(fd);
        ::unlinkat(folder, temporary.c_str(), 0);
        throw;
    }
    // close stands first so that it runs even when filling failed; its own error also counts, as a
    // write error may be reported only there.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::renameat(folder, temporary.c_str(), folder, file.c_str()) == 0;
    if (!ok) {
        // The unlink may overwrite errno, and callers read it to learn why the write failed.
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        errno = error;
        return false;
    }
    // The rename is recorded in the folder, so the folder needs its own sync. With AT_FDCWD there
    // is no folder descriptor to use and the file's parent is opened for it. A parent that cannot
    // be opened does not turn the result into a failure, as the file is already at its name.
    if (folder != AT_FDCWD) {
        SyncFolderOf(folder);
    } else if (const int fd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        SyncFolderOf(fd);
        ::close(fd);
    }
    return true;
}

// The filler keeps a view of the bytes and a reference to the callback, not copies, so both must
// outlive it. The callers here meet this by using it up within the expression that creates it.
FileFiller BytesFiller(std::string_view bytes, const std::function<void()>& halfway) {
    return [bytes, &halfway](int fd) {
        // An odd size puts the extra byte in the second part: 5 bytes are written as 2 and then 3.
        const std::size_t half = bytes.size() / 2;
        if (!WriteAll(fd, bytes.data(), half)) return false;
        if (halfway) halfway();
        return WriteAll(fd, bytes.data() + half, bytes.size() - half);
    };
}

} // namespace

// Each call needs a matching SyncHeldBackFolders on the same thread, since the list belongs to the
// thread.
void HoldBackFolderSyncs() {
    if (!t_heldFolders) t_heldFolders = new HeldFolders;
    ++t_heldFolders->depth;
}

// An inner call of a nest also syncs what the outer one has gathered so far; the outer hold then
// goes on with an empty list. Without a hold it does nothing.
void SyncHeldBackFolders() noexcept {
    HeldFolders* held = t_heldFolders;
    if (!held) return;
    for (const int fd : held->open) {
        ::fsync(fd);
        ::close(fd);
    }
    held->open.clear();
    // Renames made after this point need a new sync of their folder, so the folders seen must be
    // forgotten along with the descriptors.
    held->seen.clear();
    if (--held->depth == 0) {
        delete held;
        t_heldFolders = nullptr;
    }
}

bool WriteFileAtomically(const fs::path& file, std::string_view bytes, const std::function<void()>& halfway) {
    std::error_code ec;
    // An error here is not looked at, because a folder that is still absent makes the open of the
    // temporary fail and this function return false.
    fs::create_directories(file.parent_path(), ec);
    std::string name = ".";
    name += file.filename().string();
    name += '.';
    name += TemporaryName();
    // The temporary sits in the target's own folder because a rename cannot cross file systems.
    const fs::path temporary = file.parent_path() / name;
    return FillThenRename(AT_FDCWD, temporary, file, BytesFiller(bytes, halfway), 0644);
}

bool WriteFileAtomicallyAt(int folder, const std::string& name, std::string_view bytes) {
    return WriteFileAtomicallyAt(folder, name, BytesFiller(bytes, {}));
}

bool WriteFileAtomicallyAt(int folder, const std::string& name, const FileFiller& fill) {
    return FillThenRename(folder, "." + name + "." + TemporaryName(), name, fill, 0644);
}

// The texts are predicates that callers put after the object's path, as CopyOut does with its own.
// The tests run from cheap to costly: a file of 7 bytes where 10 are expected is reported as
// "holds 7 bytes, not the version's 10" without being read.
std::string ObjectProblem(const fs::path& file, const std::string& name, long long size) {
    // O_NONBLOCK keeps a FIFO at this path from stalling the open; the file type check then
    // rejects it. A symbolic link fails to open and is reported as unreadable.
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
        if (!HashRest(fd, state)) {
            problem = "cannot be read (" + ErrnoText(errno) + ")";
        } else if (HexOf(state) != name) {
            problem = "is damaged (its bytes do not match its name)";
        }
    }
    ::close(fd);
    return problem;
}

// Parses from the right, as the file name in front may itself hold dots and dashes. For
// ".a-b.txt.4321-987.tmp" the last dash gives "987", the last dot before it gives "4321", and the
// rest is only required to begin with a dot. For "4321-987.tmp" no dot is found and the id starts
// at 0.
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
    // The lower bound is 1 because the number goes on to kill, where 0 means the caller's process
    // group and not a process.
    if (const std::optional<long long> writer = WholeNumber(pid, 1, std::numeric_limits<pid_t>::max())) {
        return static_cast<long>(*writer);
    }
    return std::nullopt;
}

// Signal 0 delivers nothing and only tests that the process exists. A process of another user
// gives EPERM, so only ESRCH counts as gone.
bool ProcessGone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

FileRead ReadRegularFile(const fs::path& file, Links links) { return ReadRegularFileAt(AT_FDCWD, file, links); }

OpenedFile::~OpenedFile() {
    if (m_fd >= 0) ::close(m_fd);
}

// The descriptor is taken out of the source and replaced by -1, so just one of the two objects
// closes it. The source keeps its `found` value, which therefore says nothing about it after the
// move.
OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : found(other.found),
      reason(std::move(other.reason)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_size(other.m_size),
      m_modified(other.m_modified),
      m_changed(other.m_changed) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before it is overwritten, or it would leak;
        // PutSteady relies on this when it assigns the reopened file.
        if (m_fd >= 0) ::close(m_fd);
        found = other.found;
        reason = std::move(other.reason);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
        m_modified = other.m_modified;
        m_changed = other.m_changed;
    }
    return *this;
}

namespace {

// Joins both parts into one number for comparing: 2 seconds and 5 nanoseconds become 2000000005.
long long Nanoseconds(const struct timespec& time) { return time.tv_sec * 1000000000LL + time.tv_nsec; }

} // namespace

// Needed before a second pass over the same descriptor, as Put and Matches both leave it at the
// end of the file.
bool OpenedFile::Rewind() const { return m_fd >= 0 && ::lseek(m_fd, 0, SEEK_SET) == 0; }

bool OpenedFile::ChangedSinceOpened() const {
    struct stat st;
    // A file that can no longer be examined counts as changed, so a caller does not take its copy
    // for a steady one.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return true;
    return st.st_size != m_size || Nanoseconds(st.st_mtim) != m_modified || Nanoseconds(st.st_ctim) != m_changed;
}

OpenedFile OpenRegularFile(const fs::path& file, Links links) { return OpenRegularFileAt(AT_FDCWD, file, links); }

OpenedFile OpenRegularFileAt(int folder, const fs::path& file, Links links) {
    OpenedFile opened;
    // Not blocking: a FIFO must not hang the open; fstat then tells it.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
    const int fd = ::openat(folder, file.c_str(), flags);
    if (fd < 0) {
        // A missing file or path is not a refusal: the result keeps its default of Nothing, with
        // no reason.
        if (errno == ENOENT || errno == ENOTDIR) return opened;
        opened.found = FileRead::Found::Refused;
        opened.reason = errno == ELOOP && links == Links::Refuse ? "a symbolic link" : ErrnoText(errno);
        return opened;
    }
    opened.m_fd = fd;
    // Refused is set in advance, so the failing branches below only add a reason, and Bytes is set
    // only once the type is known to be regular.
    opened.found = FileRead::Found::Refused;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        opened.reason = ErrnoText(errno);
    } else if (!S_ISREG(st.st_mode)) {
        opened.reason = S_ISDIR(st.st_mode) ? "a folder" : "not a regular file";
    } else {
        opened.found = FileRead::Found::Bytes;
        opened.m_size = st.st_size;
        opened.m_modified = Nanoseconds(st.st_mtim);
        opened.m_changed = Nanoseconds(st.st_ctim);
        return opened;
    }
    ::close(std::exchange(opened.m_fd, -1));
    return opened;
}

FileRead ReadRegularFileAt(int folder, const fs::path& file, Links links) {
    FileRead read;
    OpenedFile opened = OpenRegularFileAt(folder, file, links);
    read.found = opened.found;
    read.reason = std::move(opened.reason);
    if (read.found != FileRead::Found::Bytes) return read;
    // The size is only a hint for the allocation. The loop reads until end of file, so a file that
    // grew or shrank since it was opened is returned as it was read.
    read.bytes.reserve(static_cast<std::size_t>(opened.Size()));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(opened.Descriptor(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            read.found = FileRead::Found::Refused;
            read.reason = ErrnoText(errno);
            // A read that fails midway returns none of its bytes, so a partial content cannot be
            // taken for the whole.
            read.bytes.clear();
            break;
        }
        if (got == 0) break;
        read.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return read;
}

std::optional<std::string> ReadWholeFile(const fs::path& file, Links links) {
    FileRead read = ReadRegularFile(file, links);
    if (read.found != FileRead::Found::Bytes) return std::nullopt;
    return std::move(read.bytes);
}

ContentStore::ContentStore(fs::path folder) : m_folder(std::move(folder)) {
    // sodium_init gives a negative value only on failure and 1 when the library is already
    // running, so constructing several stores is fine.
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
        // A file whose name does not parse, or whose process still runs, is left alone: another
        // process may be writing it at this moment.
        if (writer && ProcessGone(*writer)) fs::remove(entry.path(), ec);
    }
}

// Must use the same digest size and absence of a key as the incremental hashing in Writer, or the
// same bytes would get different names by different routes.
std::string ContentStore::Hash(std::string_view bytes) {
    Digest digest;
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    return HexOf(digest);
}

// The first two digits choose the folder: "ab12cd" goes to ab/12cd. A name of two characters would
// give the folder itself, which is why Holds and CopyOut turn away names shorter than 3.
fs::path ContentStore::PathOf(const std::string& name) const { return m_folder / name.substr(0, 2) / name.substr(2); }

// A new object's temporary file: the bytes hashed as they are written;
// removed at the end unless it was named or held back.
class ContentStore::Writer {
public:
    explicit Writer(const fs::path& folder) {
        crypto_generichash_init(&m_state, nullptr, 0, crypto_generichash_BYTES);
        // A name another temporary holds is passed over, never taken.
        for (int attempt = 0; attempt < 8; ++attempt) {
            m_temporary = folder / "tmp" / TemporaryName();
            m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
            if (m_fd >= 0 || errno != EEXIST) break;
        }
        // Throwing from the constructor means the destructor does not run, so a file with this
        // name that belongs to another writer is not unlinked.
        if (m_fd < 0) Fail();
    }
    // Every early exit relies on this, whether an exception or a duplicate found by Finish: unless
    // the file was placed, it disappears with the writer.
    ~Writer() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_placed) ::unlink(m_temporary.c_str());
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Hash, file and count advance together. When the write fails the exception ends the object,
    // so a hash that has run ahead of the file is never used.
    void Append(const void* data, std::size_t size) {
        crypto_generichash_update(&m_state, static_cast<const unsigned char*>(data), size);
        if (!WriteAll(m_fd, static_cast<const char*>(data), size)) Fail();
        m_size += static_cast<long long>(size);
        // A large object goes to the disk while the rest is hashed, so the
        // sync at the end waits for little.
        if (m_size - m_started >= kWriteBackStep) {
            ::sync_file_range(m_fd, m_started, m_size - m_started, SYNC_FILE_RANGE_WRITE);
            m_started = m_size;
        }
    }
    long long Size() const { return m_size; }
    // The name of the bytes written; their write-back to the disk starts.
    std::string Name() {
        ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        return HexOf(m_state);
    }
    void Sync() {
        if (::fsync(m_fd) != 0) Fail();
    }
    // Closes the file, which now belongs to the held-back objects.
    void HoldBack() {
        // The member is set to -1 before the close is judged, so the destructor does not close the
        // same number again after an error. The file is then still unplaced and gets removed.
        if (::close(std::exchange(m_fd, -1)) != 0) Fail();
        m_placed = true;
    }
    // Sync has to come first and the target's folder has to exist. The file counts as placed only
    // after the rename succeeded, so a failure still removes the temporary.
    void RenameTo(const fs::path& file) {
        if (::close(std::exchange(m_fd, -1)) != 0) Fail();
        if (::rename(m_temporary.c_str(), file.c_str()) != 0) Fail();
        m_placed = true;
    }
    const fs::path& Temporary() const { return m_temporary; }

private:
    // Reads errno, so it must directly follow the call that failed.
    [[noreturn]] void Fail() const {
        throw StoreError(kStoreFailed,
                         "store: cannot write the content object " + m_temporary.string() + ": " + ErrnoText(errno));
    }

    fs::path m_temporary;
    int m_fd = -1;
    // True once the temporary was renamed or handed to the held-back map, after which the
    // destructor must leave it.
    bool m_placed = false;
    long long m_size = 0;
    long long m_started = 0; // bytes whose write-back has been started
    crypto_generichash_state m_state;
};

ContentStore::~ContentStore() { DropHeldBack(); }

ContentStore::ContentStore(ContentStore&& other) noexcept
    : m_folder(std::move(other.m_folder)),
      m_server(other.m_server),
      m_holdingBack(std::exchange(other.m_holdingBack, false)),
      m_heldBack(std::move(other.m_heldBack)) {
    // A moved-from map has no guaranteed content. Entries left in it would let the source's
    // destructor unlink temporaries that now belong to this store.
    other.m_heldBack.clear();
}

ContentStore& ContentStore::operator=(ContentStore&& other) noexcept {
    if (this != &other) {
        // The temporaries held so far are removed first, since overwriting the map would lose
        // their paths and leave them on disk. The server pointer is just copied, as the store does
        // not own it.
        DropHeldBack();
        m_folder = std::move(other.m_folder);
        m_server = other.m_server;
        m_holdingBack = std::exchange(other.m_holdingBack, false);
        m_heldBack = std::move(other.m_heldBack);
        other.m_heldBack.clear();
    }
    return *this;
}

fs::path ContentStore::Where(const std::string& name) const {
    const auto held = m_heldBack.find(name);
    return held == m_heldBack.end() ? PathOf(name) : held->second;
}

// The writer must have received all its bytes, because asking for its name finalizes the hash.
// When an object of the name is already held back or stored whole, returning without placing the
// writer is what deletes the new copy.
std::string ContentStore::Finish(Writer& writer) {
    std::string name = writer.Name();
    if (m_heldBack.contains(name)) return name;
    const fs::path file = PathOf(name);
    // One already there is kept only when it still holds these bytes; the
    // size tells most damage without reading.
    struct stat st;
    // lstat looks at the name itself, so a symbolic link there does not pass as a stored object
    // and is replaced by the rename.
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == writer.Size() &&
        ObjectProblem(file, name, writer.Size()).empty()) {
        KeepPrivate(file);
        ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0); // in use again: gc's grace starts anew
        Share(name, writer.Size());
        return name;
    }
    if (m_holdingBack) {
        writer.HoldBack();
        // The descriptor is closed by now, so a transaction with thousands of objects keeps paths
        // and not open files.
        m_heldBack.emplace(name, writer.Temporary());
        return name;
    }
    // The order matters: bytes are durable before they have a name, the name is durable before the
    // object is reported, and Share comes last because the upload reads the file at that name.
    writer.Sync();
    MakePrivateFolder(file.parent_path());
    writer.RenameTo(file);
    SyncFolder(file.parent_path());
    Share(name, writer.Size());
    return name;
}

std::string ContentStore::Put(std::string_view bytes, const std::function<void()>& halfway) {
    if (!Available()) throw StoreError(kStoreFailed, "this store keeps no file contents");
    // Bytes in memory are hashed first: those already stored are not
    // written again.
    std::string name = Hash(bytes);
    const fs::path file = PathOf(name);
    struct stat st;
    // A held-back object has no file at its final path yet, so the check below would miss it and
    // the bytes would be written again.
    if (m_heldBack.contains(name)) return name;
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::size_t>(st.st_size) == bytes.size() &&
        ObjectProblem(file, name, static_cast<long long>(bytes.size())).empty()) {
        KeepPrivate(file);
        ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
        Share(name, static_cast<long long>(bytes.size()));
        return name;
    }
    Writer writer(m_folder);
    const std::size_t half = bytes.size() / 2;
    writer.Append(bytes.data(), half);
    if (halfway) halfway();
    writer.Append(bytes.data() + half, bytes.size() - half);
    return Finish(writer);
}

StoredObject ContentStore::Put(OpenedFile& file, const std::function<void()>& halfway) {
    if (!Available()) throw StoreError(kStoreFailed, "this store keeps no file contents");
    if (file.found != FileRead::Found::Bytes) throw StoreError(kStoreFailed, "store: no file to store");
    Writer writer(m_folder);
    const std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
    const long long half = file.Size() / 2;
    // Without a callback the step counts as already done, which spares the loop a second test.
    bool halfDone = !halfway;
    for (;;) {
        // The test stands before the read, so an empty file triggers the callback too. For a 3 MiB
        // file read in full pieces, half is 1.5 MiB and the call comes after the second piece, at
        // 2 MiB.
        if (!halfDone && writer.Size() >= half) {
            halfDone = true;
            halfway();
        }
        const ssize_t got = ::read(file.Descriptor(), buffer.get(), kCopyBuffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw StoreError(kStoreFailed, "store: cannot read the file to store: " + ErrnoText(errno));
        if (got == 0) break;
        writer.Append(buffer.get(), static_cast<std::size_t>(got));
    }
    StoredObject stored;
    // The count comes from the bytes copied and not from the size at opening, because the file may
    // have grown or shrunk since.
    stored.size = writer.Size();
    stored.name = Finish(writer);
    return stored;
}

// Expects `file` positioned at its start. An attempt found unsteady has still stored what it read,
// under the name of those bytes; that object is simply not the one returned.
StoredObject ContentStore::PutSteady(OpenedFile file, const std::function<OpenedFile()>& reopen,
                                     const std::string& what, const std::function<void()>& halfway) {
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        StoredObject stored = Put(file, halfway);
        if (!file.ChangedSinceOpened()) return stored;
        if (attempt == kAttempts) break;
        // A new opening is needed because the old descriptor is at its end and its recorded size
        // and times no longer fit. If the path no longer gives a regular file, the attempts end
        // early with the same error.
        file = reopen();
        if (file.found != FileRead::Found::Bytes) break;
    }
    throw StoreError(kFileInUse, "store: " + what + " kept changing while it was copied; try again once it is saved");
}

// Reads from the current position, so a file already partly read must be rewound first. A failed
// read gives false, the same as differing bytes.
bool ContentStore::Matches(OpenedFile& file, const std::string& name) {
    if (file.found != FileRead::Found::Bytes) return false;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    return HashRest(file.Descriptor(), state) && HexOf(state) == name;
}

void ContentStore::SyncHeldBack() {
    // Cleared before anything can fail or return, so the holding period ends on every path.
    m_holdingBack = false;
    if (m_heldBack.empty()) return;
    try {
        // Each sync after the first mostly finds its bytes written: their
        // write-back started as each was written.
        for (const auto& [name, temporary] : m_heldBack) {
            // Syncing through a new read-only descriptor works because fsync acts on the file, not
            // on what one descriptor wrote.
            const int fd = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            const bool synced = fd >= 0 && ::fsync(fd) == 0;
            // Saved before the close, which could replace it.
            const int error = errno;
            if (fd >= 0) ::close(fd);
            if (!synced) {
                throw StoreError(kStoreFailed, "store: cannot write the content object " + temporary.string() + ": " +
                                                   ErrnoText(error));
            }
        }
        std::set<fs::path> folders;
        std::vector<std::string> named;
        // No rename happens until all the temporaries are synced. Each entry is erased as soon as
        // it is renamed, so if a later one fails, DropHeldBack unlinks only those still unnamed.
        for (auto it = m_heldBack.begin(); it != m_heldBack.end(); it = m_heldBack.erase(it)) {
            const fs::path file = PathOf(it->first);
            named.push_back(it->first);
            MakePrivateFolder(file.parent_path());
            if (::rename(it->second.c_str(), file.c_str()) != 0) {
                throw StoreError(kStoreFailed,
                                 "store: cannot write the content object " + file.string() + ": " + ErrnoText(errno));
            }
            // A set keeps each folder once: two objects under "ab" and one under "c1" need two
            // folder syncs.
            folders.insert(file.parent_path());
        }
        for (const fs::path& folder : folders) SyncFolder(folder);
        // The map holds no sizes, so -1 asks the server for the object at any size. The uploads
        // wait until here because they read the files at their final names.
        for (const std::string& name : named) Share(name, -1);
    } catch (...) {
        DropHeldBack();
        throw;
    }
}

void ContentStore::DropHeldBack() noexcept {
    m_holdingBack = false;
    for (const auto& [name, temporary] : m_heldBack) ::unlink(temporary.c_str());
    m_heldBack.clear();
}

bool ContentStore::Holds(const std::string& name, long long size) const {
    if (!Available() || name.size() < 3) return false;
    struct stat st;
    // A local file of another size or type does not settle the answer; the server, if there is
    // one, is still asked.
    if (::lstat(Where(name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size) return true;
    return m_server && m_server->Has(name, size);
}

void ContentStore::Share(const std::string& name, long long size) const {
    // The object must already be at its final path, since that is where the upload takes its bytes
    // from.
    if (m_server && !m_server->Has(name, size)) m_server->Upload(name, PathOf(name));
}

void ContentStore::Fetch(const std::string& name) const {
    if (!m_server || m_heldBack.contains(name)) return;
    const fs::path file = PathOf(name);
    struct stat st;
    // Anything at the name stops the download, damaged or not. A bad copy is therefore replaced
    // only after DropDamagedCopy has removed it.
    if (::lstat(file.c_str(), &st) == 0) return;
    Writer writer(m_folder);
    // When the server lacks the object the writer's destructor removes the temporary, and CopyOut
    // then reports the object as missing.
    if (!m_server->Download(name, [&](const char* data, std::size_t size) { writer.Append(data, size); })) return;
    // Compared before the file is named, so bytes that do not match never appear in the cache
    // under this name.
    if (writer.Name() != name) {
        throw StoreError(kDamagedObject, "store: the server's content object " + name +
                                             " is damaged (its bytes do not match its name)");
    }
    writer.Sync();
    MakePrivateFolder(file.parent_path());
    writer.RenameTo(file);
    SyncFolder(file.parent_path());
}

// Every StoreError becomes nullopt, including that of a store without a folder; other exceptions
// still pass through.
std::optional<std::string> ContentStore::Get(const std::string& name) const {
    try {
        return Read(name);
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

long long ContentStore::CopyOut(const std::string& name,
                                const std::function<bool(const char*, std::size_t)>& sink) const {
    if (!Available()) throw StoreError(kStoreFailed, "this store keeps no file contents");
    if (name.size() < 3) throw StoreError(kDamagedObject, "store: no content object is named \"" + name + "\"");
    // Fetching comes before the open so that a server's object is read from the folder like a
    // local one.
    Fetch(name);
    const fs::path file = Where(name);
    const auto damaged = [&](const std::string& what) {
        return StoreError(kDamagedObject, "store: the content object " + file.string() + " " + what);
    };
    const OpenedFile object = OpenRegularFile(file, Links::Refuse);
    if (object.found == FileRead::Found::Nothing) throw damaged("is missing");
    if (object.found == FileRead::Found::Refused) throw damaged("cannot be read (" + object.reason + ")");
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    const std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
    for (;;) {
        const ssize_t got = ::read(object.Descriptor(), buffer.get(), kCopyBuffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw damaged("cannot be read (" + ErrnoText(errno) + ")");
        if (got == 0) break;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.get()),
                                  static_cast<unsigned long long>(got));
        // A sink that refuses ends the copy before the hash is complete, so -1 says nothing about
        // whether the object is whole.
        if (!sink(buffer.get(), static_cast<std::size_t>(got))) return -1;
    }
    // By now the sink has received all the bytes, so whoever collected them must discard them when
    // this throws.
    if (HexOf(state) != name) throw damaged("is damaged (its bytes do not match its name)");
    return object.Size();
}

bool ContentStore::DropDamagedCopy(const std::string& name, const StoreError& error) const {
    // A held-back object is no cached copy, and the server cannot be expected to have it yet.
    if (!m_server || error.Result() != kDamagedObject || m_heldBack.contains(name)) return false;
    // A missing object carries the same error code, but then there is nothing to unlink and the
    // result is false, so callers do not try again.
    return ::unlink(PathOf(name).c_str()) == 0;
}

bool ContentStore::CopyTo(const std::string& name, int fd) const {
    try {
        return CopyToOnce(name, fd);
    } catch (const StoreError& error) {
        // The cache's copy was damaged: the server's, from the start again.
        if (!DropDamagedCopy(name, error) || ::lseek(fd, 0, SEEK_SET) != 0 || ::ftruncate(fd, 0) != 0) throw;
    }
    return CopyToOnce(name, fd);
}

bool ContentStore::CopyToOnce(const std::string& name, int fd) const {
    long long written = 0;
    long long started = 0;
    return CopyOut(name, [&](const char* data, std::size_t size) {
               if (!WriteAll(fd, data, size)) return false;
               // To the disk while the rest is hashed, as a new object.
               written += static_cast<long long>(size);
               // The running count doubles as the file offset, which fits as long as the copy
               // began at offset 0 of the target.
               if (written - started >= kWriteBackStep) {
                   ::sync_file_range(fd, started, written - started, SYNC_FILE_RANGE_WRITE);
                   started = written;
               }
               return true;
           }) >= 0;
}

std::string ContentStore::Read(const std::string& name) const {
    std::string bytes;
    const auto append = [&](const char* data, std::size_t size) {
        bytes.append(data, size);
        return true;
    };
    try {
        (void)CopyOut(name, append);
    } catch (const StoreError& error) {
        if (!DropDamagedCopy(name, error)) throw;
        // The failed attempt has already appended bytes, and the second one starts again from the
        // object's beginning.
        bytes.clear();
        (void)CopyOut(name, append);
    }
    return bytes;
}

} // namespace qelsvc
