/*
 * Keeps a registry hive, a tree of keys and values, in memory and stores it as one checksummed
 * file. Read and Modify first call Refresh, which parses the file again only when its identity has
 * changed. Changes go to a temporary file that is renamed over the hive while a separate lock file
 * keeps other writers out. A batch, from BeginBatch through Modify, Stage and Install to EndBatch,
 * holds the mutex and that lock across several changes. Setting m_state to Unknown makes the next
 * Refresh read the file again.
 */
#include "hive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <memory>
#include <random>
#include <utility>

#include "qelplat/registry.h"
#include "qelplat/root.h"
#include "qelplat/wstr.h"

namespace win::hive {
namespace {

constexpr char kMagic[8] = {'Q', 'E', 'L', 'H', 'I', 'V', 'E', '\0'};
constexpr std::uint32_t kVersion = 1;
// Magic 8, version and reserved 4 each, then generation, stamp, length and hash 8 each: 8 + 8 + 32
// = 48. Serialize and CheckHeader must agree on this layout.
constexpr std::size_t kHeaderSize = 48;
// Smallest encodings, used to reject counts the remaining bytes cannot hold.
constexpr std::size_t kMinKeyBytes = 4 + 8 + 4 + 4;
constexpr std::size_t kMinValueBytes = 4 + 4 + 4;

// Detects a body that was cut short or damaged. The cast to unsigned keeps bytes above 0x7F from
// being sign-extended into the hash.
std::uint64_t Fnv1a(const char* data, std::size_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 0x100000001b3ull;
    }
    return h;
}

// Appends integers in little-endian order on any host: U32(0x12345678) gives the bytes 78 56 34
// 12.
class Writer {
public:
    void U32(std::uint32_t v) { Bytes(v, 4); }
    void U64(std::uint64_t v) { Bytes(v, 8); }
    // The stored count is in 16-bit units, not bytes: a 3-unit name takes 4 + 6 bytes.
    void Units(const Name& n) {
        U32(static_cast<std::uint32_t>(n.size()));
        for (char16_t c : n) Bytes(c, 2);
    }
    void Raw(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
    std::string out;

private:
    void Bytes(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
};

// Bounds-checked counterpart of Writer. It refers to the string without copying it, so the string
// must outlive the reader, and the start position must not exceed its size or Remaining would wrap
// around.
class Reader {
public:
    Reader(const std::string& s, std::size_t pos) : m_s(s), m_pos(pos) {}
    bool U32(std::uint32_t& v) {
        std::uint64_t x;
        if (!Bytes(x, 4)) return false;
        v = static_cast<std::uint32_t>(x);
        return true;
    }
    bool U64(std::uint64_t& v) { return Bytes(v, 8); }
    bool Units(Name& n) {
        std::uint32_t len;
        // Dividing the remaining bytes, instead of doubling len, cannot overflow. Checking before
        // the resize keeps a bad length from causing a huge allocation and ensures that the Bytes
        // calls below succeed.
        if (!U32(len) || Remaining() / 2 < len) return false;
        n.resize(len);
        for (std::uint32_t i = 0; i < len; ++i) {
            std::uint64_t c = 0;
            Bytes(c, 2);
            n[i] = static_cast<char16_t>(c);
        }
        return true;
    }
    bool Data(std::vector<BYTE>& d) {
        std::uint32_t len;
        if (!U32(len) || Remaining() < len) return false;
        d.assign(m_s.begin() + static_cast<std::ptrdiff_t>(m_pos),
                 m_s.begin() + static_cast<std::ptrdiff_t>(m_pos + len));
        m_pos += len;
        return true;
    }
    std::size_t Remaining() const { return m_s.size() - m_pos; }

private:
    bool Bytes(std::uint64_t& v, int n) {
        if (Remaining() < std::size_t(n)) return false;
        v = 0;
        for (int i = 0; i < n; ++i)
            v |= std::uint64_t(static_cast<unsigned char>(m_s[m_pos + std::size_t(i)])) << (8 * i);
        m_pos += std::size_t(n);
        return true;
    }
    const std::string& m_s;
    std::size_t m_pos;
};

// Writes a key's own fields and values before its subkeys; ReadKey must take them in the same
// order.
void WriteKey(Writer& w, const Key& k) {
    w.Units(k.name);
    w.U64(k.lastWrite);
    w.U32(static_cast<std::uint32_t>(k.values.size()));
    for (const Value& v : k.values) {
        w.Units(v.name);
        w.U32(v.type);
        w.U32(static_cast<std::uint32_t>(v.data.size()));
        w.Raw(v.data.data(), v.data.size());
    }
    w.U32(static_cast<std::uint32_t>(k.subkeys.size()));
    for (const Key& s : k.subkeys) WriteKey(w, s);
}

// Rebuilds one key and, by recursion, everything below it. On false, k may be half filled, which
// is why Parse passes a local key. The root has depth 0, so kMaxDepth levels below it are
// accepted.
bool ReadKey(Reader& r, Key& k, int depth, std::string& reason) {
    if (depth > kMaxDepth) {
        reason = "keys nested too deeply";
        return false;
    }
    std::uint32_t count;
    // A count passes only if that many smallest entries would fit: 100 remaining bytes allow at
    // most 100 / 12 = 8 values. This bounds the resize.
    if (!r.Units(k.name) || !r.U64(k.lastWrite) || !r.U32(count) || r.Remaining() / kMinValueBytes < count) {
        reason = "truncated key";
        return false;
    }
    k.values.resize(count);
    for (Value& v : k.values) {
        if (!r.Units(v.name) || !r.U32(v.type) || !r.Data(v.data)) {
            reason = "truncated value";
            return false;
        }
    }
    // Values stay in file order, so finding duplicates takes a comparison of every pair. Names
    // that differ only in case count as duplicates.
    for (std::size_t i = 0; i < k.values.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (NamesEqual(k.values[i].name, k.values[j].name)) {
                reason = "value stored twice";
                return false;
            }
    if (!r.U32(count) || r.Remaining() / kMinKeyBytes < count) {
        reason = "truncated key";
        return false;
    }
    k.subkeys.resize(count);
    for (Key& s : k.subkeys)
        if (!ReadKey(r, s, depth + 1, reason)) return false;
    // FindSubkey bisects and needs this order, whatever order the file had. Sorting also puts
    // equal names side by side, so comparing neighbours finds duplicates.
    std::stable_sort(k.subkeys.begin(), k.subkeys.end(),
                     [](const Key& a, const Key& b) { return FoldedLess(a.name, b.name); });
    for (std::size_t i = 1; i < k.subkeys.size(); ++i)
        if (NamesEqual(k.subkeys[i - 1].name, k.subkeys[i].name)) {
            reason = "key stored twice";
            return false;
        }
    return true;
}

// Folds one 16-bit unit to one unit, so a name keeps its length and the halves of a surrogate pair
// are folded separately.
char16_t Fold(char16_t c) { return static_cast<char16_t>(win::towupper(static_cast<WCHAR>(c))); }

// One engine per thread: hives are written under their own locks. The
// engine's 2.5 KB live on the heap: the library's thread-locals share the
// static TLS block (the string caches need it), and a host that loads the
// library after starting (a Python interpreter) has only a few hundred
// bytes of it left.
std::uint64_t RandomStamp() {
    thread_local std::unique_ptr<std::mt19937_64> engine;
    if (!engine) {
        engine = std::make_unique<std::mt19937_64>(
            std::random_device{}() ^ (std::uint64_t(::getpid()) << 32) ^
            std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    }
    return (*engine)();
}

// Reads the file behind `fd` to its end, expecting `expected` bytes; stops
// one read past that, so that a file that grew shows as not matching.
bool ReadAll(int fd, std::uint64_t expected, std::string& out) {
    out.clear();
    // Refresh calls this only after CheckHeader has applied the size limit, so the reservation is
    // bounded.
    out.reserve(std::size_t(expected));
    char buf[65536];
    while (out.size() <= expected) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        out.append(buf, std::size_t(n));
    }
    return true;
}

struct Header {
    std::uint32_t version = 0;
    std::uint64_t generation = 0, stamp = 0, length = 0, hash = 0;
};

// Checks the start of a hive file of `fileSize` bytes: magic, version,
// the size limit and the declared body length.
bool CheckHeader(const std::string& start, std::uint64_t fileSize, Header& h, std::string& reason) {
    if (start.size() < kHeaderSize || std::memcmp(start.data(), kMagic, sizeof kMagic) != 0) {
        reason = "not a hive file";
        return false;
    }
    // The size check above guarantees all 48 bytes, so the results of these reads need no test.
    Reader r(start, sizeof kMagic);
    std::uint32_t reserved = 0;
    r.U32(h.version);
    r.U32(reserved);
    r.U64(h.generation);
    r.U64(h.stamp);
    r.U64(h.length);
    r.U64(h.hash);
    if (h.version != kVersion) {
        reason = "unknown hive version " + std::to_string(h.version);
        return false;
    }
    if (fileSize > kMaxFileBytes) {
        reason = "larger than the limit of " + std::to_string(kMaxFileBytes) + " bytes";
        return false;
    }
    // A 148-byte file must declare a body of 100 bytes.
    if (h.length != fileSize - kHeaderSize) {
        reason = "damaged or incomplete hive file";
        return false;
    }
    return true;
}

// write may take only part of the data, so each round continues where the last one stopped. A
// return of 0 counts as failure, which avoids looping forever.
bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// An exclusive flock on the hive's lock file for the life of the object.
class FileLock {
public:
    explicit FileLock(const std::string& path) {
        // The lock needs a file of its own because InstallFile replaces the hive by rename: a lock
        // on the hive would stay with the old file while the next writer locked the new one.
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (m_fd >= 0) ::close(m_fd); // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return m_fd >= 0; }
    // The descriptor that holds the lock, now the caller's to close.
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

} // namespace

// Must fold exactly as FoldedLess does, since FindSubkey locates a name with one and confirms it
// with the other.
bool NamesEqual(const Name& a, const Name& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

bool FoldedLess(const Name& a, const Name& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return Fold(x) < Fold(y); });
}

std::uint64_t FileTimeNow() {
    using namespace std::chrono;
    const auto ticks = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    return std::uint64_t(ticks) + 116444736000000000ull;
}

Key* Key::FindSubkey(const Name& n) { return const_cast<Key*>(std::as_const(*this).FindSubkey(n)); }

const Key* Key::FindSubkey(const Name& n) const {
    // lower_bound gives the first name not less than n, which may be a different name, hence the
    // equality test.
    auto it = std::lower_bound(subkeys.begin(), subkeys.end(), n,
                               [](const Key& k, const Name& name) { return FoldedLess(k.name, name); });
    return it != subkeys.end() && NamesEqual(it->name, n) ? &*it : nullptr;
}

// Inserts at the sorted position and stamps both the new key and its parent. It does not look for
// an existing key of that name, so the caller must. The returned reference lasts only until
// subkeys changes again.
Key& Key::AddSubkey(const Name& n, std::uint64_t now) {
    auto it = std::lower_bound(subkeys.begin(), subkeys.end(), n,
                               [](const Key& k, const Name& name) { return FoldedLess(k.name, name); });
    Key k;
    k.name = n;
    k.lastWrite = now;
    lastWrite = now;
    return *subkeys.insert(it, std::move(k));
}

bool Key::RemoveSubkey(const Name& n) {
    Key* k = FindSubkey(n);
    if (!k) return false;
    // k points into the vector, so its distance from data() is the index. Erasing drops the whole
    // subtree and invalidates pointers to this key and later siblings.
    subkeys.erase(subkeys.begin() + (k - subkeys.data()));
    lastWrite = FileTimeNow();
    return true;
}

Value* Key::FindValue(const Name& n) { return const_cast<Value*>(std::as_const(*this).FindValue(n)); }

const Value* Key::FindValue(const Name& n) const {
    for (const Value& v : values)
        if (NamesEqual(v.name, n)) return &v;
    return nullptr;
}

// The body is built first because the header holds its length and hash.
std::string Serialize(const Key& root, std::uint64_t generation, std::uint64_t stamp) {
    Writer body;
    WriteKey(body, root);
    Writer w;
    w.Raw(kMagic, sizeof kMagic);
    w.U32(kVersion);
    w.U32(0);
    w.U64(generation);
    w.U64(stamp);
    w.U64(body.out.size());
    w.U64(Fnv1a(body.out.data(), body.out.size()));
    return w.out + body.out;
}

// root and generation are assigned only after every check has passed, so a failure leaves the
// caller's objects as they were.
bool Parse(const std::string& bytes, Key& root, std::uint64_t& generation, std::string& reason) {
    Header h;
    if (!CheckHeader(bytes, bytes.size(), h, reason)) return false;
    if (Fnv1a(bytes.data() + kHeaderSize, bytes.size() - kHeaderSize) != h.hash) {
        reason = "damaged or incomplete hive file";
        return false;
    }
    Reader r(bytes, kHeaderSize);
    Key parsed;
    if (!ReadKey(r, parsed, 0, reason)) return false;
    if (r.Remaining() != 0) {
        reason = "trailing bytes after the root key";
        return false;
    }
    root = std::move(parsed);
    generation = h.generation;
    return true;
}

// Refresh compares this to tell whether the file is still the one it read. The header carries the
// generation and a random stamp, so a rewrite shows even if inode, size and time happen to match.
HiveFile::Identity HiveFile::IdentityOf(const struct stat& st, std::string header) {
    Identity id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = std::uint64_t(st.st_size);
    id.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.header = std::move(header);
    return id;
}

HiveFile::HiveFile(std::string fileName) : m_fileName(std::move(fileName)) {}

std::string HiveFile::CurrentPath() const { return (QelRoot() / "registry" / m_fileName).string(); }

// Brings m_root into line with the file; the caller must hold m_mutex. A missing file is a success
// with an empty tree, so Modify can create a hive. ERROR_BADDB means the file was rejected,
// ERROR_CANTREAD that it could not be opened or read.
DWORD HiveFile::Refresh(const std::string& path) {
    if (path != m_path) {
        m_path = path;
        m_state = State::Unknown;
        m_root = Key{};
        m_generation = 0;
    }
    // Not blocking: a FIFO at the hive's name must not hang the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT) return ERROR_CANTREAD;
        if (m_state != State::Absent) {
            m_state = State::Absent;
            m_root = Key{};
            m_generation = 0;
            m_identity = Identity{};
        }
        return ERROR_SUCCESS;
    }
    struct stat st;
    // Asks the descriptor, not the path, so the answer belongs to the opened file even if a writer
    // renames a new one into place meanwhile.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return ERROR_CANTREAD;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Reject(IdentityOf(st, {}), path, "not a regular file");
    }
    char header[kHeaderSize];
    // pread leaves the file offset at 0, where ReadAll has to start.
    ssize_t headerBytes = ::pread(fd, header, sizeof header, 0);
    if (headerBytes < 0) {
        ::close(fd);
        return ERROR_CANTREAD;
    }
    const Identity id = IdentityOf(st, std::string(header, std::size_t(headerBytes)));
    // Bad is cached like Good, so a rejected regular file is not parsed again until it changes.
    // Unknown never matches here, which is how other methods force a re-read.
    if ((m_state == State::Good || m_state == State::Bad) && id == m_identity) {
        ::close(fd);
        return m_state == State::Good ? ERROR_SUCCESS : ERROR_BADDB;
    }
    std::string reason;
    Header checked;
    // Checking the header before the body is read turns an oversized file away without loading it.
    if (!CheckHeader(id.header, id.size, checked, reason)) {
        ::close(fd);
        return Reject(id, path, reason);
    }
    std::string bytes;
    bool read = ReadAll(fd, id.size, bytes);
    ::close(fd);
    if (!read) return ERROR_CANTREAD;
    Key root;
    std::uint64_t generation = 0;
    if (!Parse(bytes, root, generation, reason)) return Reject(id, path, reason);
    m_identity = id;
    m_state = State::Good;
    m_root = std::move(root);
    m_generation = generation;
    return ERROR_SUCCESS;
}

// Caches the rejection and empties the tree. The message is printed only when inode, time or size
// differs from the last reported file, not on each access.
DWORD HiveFile::Reject(const Identity& id, const std::string& path, const std::string& reason) {
    m_identity = id;
    m_state = State::Bad;
    m_root = Key{};
    const std::string seen = std::to_string(id.ino) + ":" + std::to_string(id.mtimeNs) + ":" + std::to_string(id.size);
    if (m_reported != seen) {
        m_reported = seen;
        std::fprintf(stderr, "qelplatform: registry hive %s cannot be read (%s); it is left unchanged\n", path.c_str(),
                     reason.c_str());
    }
    return ERROR_BADDB;
}

// Runs the callback on the current tree with m_mutex held. No file lock is needed: rename swaps in
// a whole file, so an open finds either the old hive or the new one.
DWORD HiveFile::Read(const std::function<DWORD(const Key& root)>& read) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    try {
        if (m_batch) {
            // Other writers are locked out during a batch, so one refresh lasts until fresh is
            // cleared.
            if (!m_batch->fresh) {
                if (DWORD rc = Refresh(m_batch->path)) return rc;
                m_batch->fresh = true;
            }
        } else if (DWORD rc = Refresh(CurrentPath())) {
            return rc;
        }
        return read(m_root);
    } catch (const std::bad_alloc&) {
        m_state = State::Unknown; // whatever was cached may be half-built: read the file again
        if (m_batch) {
            m_batch->fresh = false;
            // Reading the file again loses the changes made earlier in the batch, so Stage must
            // refuse to write what is left.
            m_batch->broken = m_batch->broken || m_batch->changed;
        }
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

// Outside a batch, one call locks, refreshes, changes and writes back. A callback that fails or
// leaves changed false gets nothing written and the cached tree is kept, so it must not have
// altered the tree.
DWORD HiveFile::Modify(const std::function<DWORD(Key& root, bool& changed)>& modify) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (m_batch) {
        Batch& batch = *m_batch;
        try {
            if (!batch.fresh) {
                if (DWORD rc = Refresh(batch.path)) return rc;
                batch.fresh = true;
            }
            bool changed = false;
            const DWORD rc = modify(m_root, changed);
            batch.changed = batch.changed || (rc == ERROR_SUCCESS && changed);
            return rc;
        } catch (const std::bad_alloc&) {
            m_state = State::Unknown;
            batch.fresh = false;
            batch.broken = true; // the tree holds half a change
            return ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    const std::string path = CurrentPath();
    std::error_code ec;
    // The error is not examined because a missing folder makes opening the lock file fail next.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FileLock lock(path + ".lock");
    if (!lock.Held()) return ERROR_CANTWRITE;
    try {
        // Must follow the locking: a change built on an older tree would overwrite what another
        // writer had just stored.
        if (DWORD rc = Refresh(path)) return rc;
        bool changed = false;
        DWORD rc = modify(m_root, changed);
        if (rc != ERROR_SUCCESS || !changed) return rc;
        rc = WriteBack(path);
        if (rc != ERROR_SUCCESS) m_state = State::Unknown; // drop the change: re-read the file next time
        return rc;
    } catch (const std::bad_alloc&) {
        m_state = State::Unknown; // a half-made change must not stay in the cache
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

// On success m_mutex stays locked until EndBatch, which the same thread must call. After
// ERROR_CANTWRITE the mutex is free again and EndBatch must not be called.
DWORD HiveFile::BeginBatch() {
    m_mutex.lock();
    assert(!m_batch && "one batch per hive and thread");
    const std::string path = CurrentPath();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FileLock lock(path + ".lock");
    if (!lock.Held()) {
        m_mutex.unlock();
        return ERROR_CANTWRITE;
    }
    m_batch = Batch{}; // (not emplace: clang sees no default constructor of a nested aggregate here)
    m_batch->path = path;
    // The batch takes over the descriptor, so the file lock outlives the local FileLock.
    m_batch->lockFd = lock.Release();
    return ERROR_SUCCESS;
}

// Writes and syncs the temporary file but leaves the hive alone, so a caller with several hives
// can stage each before installing any. Without changes temp stays empty, which Install takes as
// nothing to do.
DWORD HiveFile::Stage() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    assert(m_batch && m_batch->temp.empty());
    Batch& batch = *m_batch;
    if (batch.broken) return ERROR_NOT_ENOUGH_MEMORY;
    if (!batch.changed) return ERROR_SUCCESS;
    try {
        return StageFile(batch.path, batch.temp, batch.bytes);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

DWORD HiveFile::Install() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    assert(m_batch);
    Batch& batch = *m_batch;
    if (batch.temp.empty()) return ERROR_SUCCESS;
    const DWORD rc = InstallFile(batch.path, batch.temp, batch.bytes);
    // InstallFile has renamed or removed the temporary file, so EndBatch must not unlink that
    // name.
    batch.temp.clear();
    batch.bytes.clear();
    batch.changed = false;
    if (rc != ERROR_SUCCESS) m_state = State::Unknown;
    return rc;
}

// Ends a batch whether or not it was installed. The temporary file goes before the file lock is
// released, and the mutex is freed last because it guards m_batch and m_state.
void HiveFile::EndBatch() {
    assert(m_batch);
    const Batch& batch = *m_batch;
    if (!batch.temp.empty()) ::unlink(batch.temp.c_str());
    if (batch.changed || batch.broken) m_state = State::Unknown; // drop what was not installed
    ::close(batch.lockFd);                                       // releases the lock
    m_batch.reset();
    m_mutex.unlock();
}

DWORD HiveFile::WriteBack(const std::string& path) {
    std::string temp;
    std::string bytes;
    if (DWORD rc = StageFile(path, temp, bytes)) return rc;
    return InstallFile(path, temp, bytes);
}

DWORD HiveFile::StageFile(const std::string& path, std::string& temp, std::string& bytes) {
    namespace fs = std::filesystem;
    const fs::path file(path);
    const fs::path dir = file.parent_path();
    const std::string tempPrefix = file.filename().string() + ".tmp.";

    // Writers hold the lock while their temporary file exists, so any
    // temporary file seen now was left by a writer that died.
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, tempPrefix.size(), tempPrefix) == 0) fs::remove(it->path(), ec);
    }

    const SyncCalls& calls = WriteBackCalls();
    struct stat previous;
    // A replaced hive keeps its permission bits; a new one gets 0600.
    const mode_t mode = ::stat(path.c_str(), &previous) == 0 ? (previous.st_mode & 0777) : 0600;
    // m_generation itself advances only in InstallFile, after the rename has succeeded.
    bytes = Serialize(m_root, m_generation + 1, RandomStamp());
    if (bytes.size() > kMaxFileBytes) {
        std::fprintf(stderr, "qelplatform: registry hive %s would grow past %llu bytes; the change is refused\n",
                     path.c_str(), static_cast<unsigned long long>(kMaxFileBytes));
        return ERROR_CANTWRITE; // no reader would accept the file
    }
    // The same folder means the same file system, which rename needs to replace the hive in one
    // step.
    temp = (dir / (tempPrefix + "XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        temp.clear();
        return ERROR_CANTWRITE;
    }
    // The data is synced before the rename; otherwise a crash could leave the hive's name on
    // contents that never reached the disk.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && calls.fsync(fd) == 0;
    // close stands on the left so that it runs even when ok is already false.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        temp.clear();
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

DWORD HiveFile::InstallFile(const std::string& path, const std::string& temp, const std::string& bytes) {
    const std::filesystem::path file(path);
    const std::filesystem::path dir = file.parent_path();
    const SyncCalls& calls = WriteBackCalls();
    if (calls.rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return ERROR_CANTWRITE;
    }
    DWORD result = ERROR_SUCCESS;
    // The rename is a change to the folder, which needs its own sync. If that fails, the new hive
    // is already in place, yet the caller gets ERROR_CANTWRITE.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0 || calls.fsync(dfd) != 0) {
        std::fprintf(stderr,
                     "qelplatform: registry folder %s could not be synced (%s); the change to %s may not survive "
                     "a crash\n",
                     dir.c_str(), std::strerror(errno), file.filename().c_str());
        result = ERROR_CANTWRITE;
    }
    if (dfd >= 0) ::close(dfd);
    // The file is ours until the lock is released: remember it as read.
    m_generation += 1;
    m_state = State::Good;
    struct stat st;
    // Recording the new file's identity spares the next Refresh a parse. If the file cannot be
    // examined, Unknown forces a re-read, and result still tells how the write went.
    int rfd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (rfd < 0 || ::fstat(rfd, &st) != 0) {
        if (rfd >= 0) ::close(rfd);
        m_state = State::Unknown;
        return result;
    }
    ::close(rfd);
    m_identity = IdentityOf(st, bytes.substr(0, kHeaderSize));
    return result;
}

// One table for the whole process, returned by reference so that a caller can replace fsync or
// rename for StageFile and InstallFile.
SyncCalls& WriteBackCalls() {
    static SyncCalls calls{::fsync, ::rename};
    return calls;
}

} // namespace win::hive
