// Storage of one registry hive: the key tree in memory and its file.
//
// File layout (all numbers little-endian):
//   header  "QELHIVE\0", u32 version (1), u32 reserved (0), u64 generation,
//           u64 stamp (random per write), u64 body length, u64 FNV-1a hash of the body
//   body    the root key
//   key     u32 name length, name (16-bit units), u64 last write (file time),
//           u32 value count, values, u32 subkey count, subkeys
//   value   u32 name length, name, u32 type, u32 data length, data bytes
//
// The file is only ever replaced as a whole (temporary file, fsync,
// rename, fsync of the folder), so a reader never sees half of a change;
// the new file keeps the permission bits of the one it replaces.
// Only a regular file is read, and only after its header has been checked
// against the file's size; a file larger than kMaxFileBytes is refused.
// Keys nest at most kMaxDepth levels below the root, which writers check
// before they change the tree, so a hive that was readable stays so.
// Read-modify-write cycles of all processes are serialised by an flock on
// the companion file "<hive>.lock", which is never replaced. A batch holds
// that lock (and the object's mutex) from Begin to End, keeps its changes
// in the cached tree and writes the file once, in two steps (Stage, then
// Install) so that a caller can stage several hives before installing any.
// A file that
// does not parse is reported once on standard error and left as it is;
// every access then fails with ERROR_BADDB.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qelplat/types.h"

struct stat;

namespace win::hive {

using Name = std::u16string;

struct Value {
    Name name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct Key {
    Name name;
    std::uint64_t lastWrite = 0;
    std::vector<Value> values; // in the order first set
    std::vector<Key> subkeys;  // ordered by FoldedLess of their names

    Key* FindSubkey(const Name& n);
    const Key* FindSubkey(const Name& n) const;
    // Inserts a new empty subkey at its place and returns it.
    Key& AddSubkey(const Name& n, std::uint64_t now);
    bool RemoveSubkey(const Name& n);
    Value* FindValue(const Name& n);
    const Value* FindValue(const Name& n) const;
};

// Names compare by their upper-cased 16-bit units.
bool NamesEqual(const Name& a, const Name& b);
bool FoldedLess(const Name& a, const Name& b);

constexpr int kMaxDepth = 512;
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 30;

// The current time as a file time (100-ns ticks since 1601).
std::uint64_t FileTimeNow();

// Encoding of a tree, exposed for the tests of the format.
std::string Serialize(const Key& root, std::uint64_t generation, std::uint64_t stamp);
// False with a reason when `bytes` is not a complete hive of a known version.
bool Parse(const std::string& bytes, Key& root, std::uint64_t& generation, std::string& reason);

// The calls that make a write-back durable, replaceable so that tests can
// watch their order and make them fail.
struct SyncCalls {
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
};
SyncCalls& WriteBackCalls();

class HiveFile {
public:
    explicit HiveFile(std::string fileName); // e.g. "HKCU.hive" below QelRoot()/registry
    HiveFile(const HiveFile&) = delete;
    HiveFile& operator=(const HiveFile&) = delete;

    // Calls `read` with the current tree; returns its result, or the
    // storage error (ERROR_BADDB, ERROR_CANTREAD).
    DWORD Read(const std::function<DWORD(const Key& root)>& read);
    // Calls `modify` with the current tree under the hive lock. When it
    // returns ERROR_SUCCESS and sets `changed`, the tree is written back
    // (ERROR_CANTWRITE when that fails; the change is then dropped, except
    // when only the sync of the folder failed: the new file is then in
    // place but may not survive a crash). A callback that fails must leave
    // the tree unchanged.
    // In a batch the change stays in the cache until Install.
    DWORD Modify(const std::function<DWORD(Key& root, bool& changed)>& modify);

    // Takes the lock for a batch of the calling thread: other threads wait
    // in Read and Modify until End, other processes' writers at the lock.
    DWORD BeginBatch();
    // Writes the batch's tree to a synced temporary file; ERROR_CANTWRITE
    // (nothing left behind) when that fails.
    DWORD Stage();
    // Puts the staged file in place (ERROR_CANTWRITE as Modify reports it).
    DWORD Install();
    // Releases the lock; changes not installed are dropped, a staged file
    // is removed.
    void EndBatch();

private:
    struct Identity {
        std::uint64_t dev = 0, ino = 0, size = 0;
        std::int64_t mtimeNs = 0;
        std::string header;
        bool operator==(const Identity&) const = default;
    };
    static Identity IdentityOf(const struct stat& st, std::string header);
    enum class State { Unknown, Absent, Good, Bad };

    // Brings the cache up to date with the file; caller holds m_mutex.
    DWORD Refresh(const std::string& path);
    DWORD WriteBack(const std::string& path);
    DWORD StageFile(const std::string& path, std::string& temp, std::string& bytes);
    DWORD InstallFile(const std::string& path, const std::string& temp, const std::string& bytes);
    // Marks the cache as holding the unreadable file `id`; reports it once.
    DWORD Reject(const Identity& id, const std::string& path, const std::string& reason);
    std::string CurrentPath() const;

    struct Batch {
        std::string path;
        int lockFd = -1;
        bool fresh = false; // the cache holds the file: nobody else writes it meanwhile
        bool changed = false;
        bool broken = false; // a change was cut short: the tree must not be written
        std::string temp;    // the staged file, and its bytes
        std::string bytes;
    };

    std::string m_fileName;
    std::recursive_mutex m_mutex; // recursive: a batch holds it across the calls of its thread
    std::optional<Batch> m_batch;
    std::string m_path; // file the cache belongs to
    State m_state = State::Unknown;
    Identity m_identity; // of the file the cache was read from
    Key m_root;
    std::uint64_t m_generation = 0;
    std::string m_reported; // identity text of the last bad file reported
};

} // namespace win::hive
