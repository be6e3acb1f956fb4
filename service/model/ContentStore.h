// Content-addressed file store: every object is named by the BLAKE2b hash
// (libsodium's generic hash, 32 bytes, in hexadecimal) of its bytes and
// written once, atomically (temporary file, sync, rename, sync of the
// folder), however many versions share it; only its owner reads it (0600
// in 0700 folders). Objects live in
// <folder>/<first two digits>/<other 62 digits>; temporary files in
// <folder>/tmp/<pid>-<random>.tmp, and those of processes no longer
// running are removed when a store is opened (and by gc). Put refreshes
// the time of an object it finds there, which gc's grace period counts
// from.
//
// Bytes are copied through one buffer of kCopyBuffer bytes and hashed as
// they are copied, so an object of any size takes that much memory. While
// objects are held back (a transaction's), each is written to its
// temporary file and left there unsynced; SyncHeldBack then syncs them
// all, names them and syncs their folders once each, so a transaction
// that records them commits only after all are durable, and an object is
// never at its name before its bytes are.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/PrivateFiles.h"
#include "model/StoreError.h"
#include "qelplat/types.h"

namespace qelsvc {

// An object missing or not matching its name (ERROR_FILE_CORRUPT).
constexpr win::HRESULT kDamagedObject = static_cast<win::HRESULT>(0x80070570u);
// A file that kept changing while it was copied (ERROR_SHARING_VIOLATION).
constexpr win::HRESULT kFileInUse = static_cast<win::HRESULT>(0x80070020u);

class OpenedFile;

// The name and size of stored bytes.
struct StoredObject {
    std::string name;
    long long size = 0;
};

// A database server that keeps the objects of client roots that share
// nothing else. A content store that shares its objects with one writes
// each object there too (in the transaction that records it) and keeps in
// its folder a cache of the objects it wrote or read, checked by their hash
// whenever they are read.
class ObjectServer {
public:
    virtual ~ObjectServer() = default;
    // Whether the server holds the object whole (of `size` bytes; -1: any).
    virtual bool Has(const std::string& name, long long size) = 0;
    // Stores the bytes of `file`, the object `name`, unless they are there.
    virtual void Upload(const std::string& name, const std::filesystem::path& file) = 0;
    // Hands the object's bytes to `sink` piece by piece; false when the
    // server lacks it.
    virtual bool Download(const std::string& name, const std::function<void(const char*, std::size_t)>& sink) = 0;
};

class ContentStore {
public:
    // The bytes copied at a time.
    static constexpr std::size_t kCopyBuffer = std::size_t{1} << 20;

    ContentStore() = default;
    explicit ContentStore(std::filesystem::path folder);
    // Held-back objects not synced are removed.
    ~ContentStore();
    ContentStore(ContentStore&& other) noexcept;
    ContentStore& operator=(ContentStore&& other) noexcept;

    bool Available() const { return !m_folder.empty(); }
    // From now on the objects are shared with `server` (null: kept here
    // only); the folder becomes its cache.
    void ShareWith(ObjectServer* server) { m_server = server; }
    const std::filesystem::path& Folder() const { return m_folder; }

    // The name of `bytes`.
    static std::string Hash(std::string_view bytes);
    // Stores `bytes` and gives its name; throws StoreError when the disk
    // refuses. An object of that name already there is checked (size, then
    // hash) and a damaged one replaced. `halfway` (a test control) is
    // called after half the bytes of a new object are written.
    std::string Put(std::string_view bytes, const std::function<void()>& halfway = {});
    // Stores the bytes of `file` from where it is read to its end, copied
    // once; `halfway` is called once half its size (when opened) is
    // copied. The object is what was read; the caller tells by
    // `file.ChangedSinceOpened()` whether the file changed meanwhile.
    StoredObject Put(OpenedFile& file, const std::function<void()>& halfway = {});
    // Put of `file`, and while the file changed during the copy, Put again
    // of the file `reopen` gives, three times in all; then StoreError
    // (kFileInUse) saying `what` kept changing.
    StoredObject PutSteady(OpenedFile file, const std::function<OpenedFile()>& reopen, const std::string& what,
                           const std::function<void()>& halfway = {});
    // Whether the bytes of `file`, read to its end, are the object `name`
    // (read and hashed, nothing written).
    static bool Matches(OpenedFile& file, const std::string& name);

    // From HoldBack until SyncHeldBack or DropHeldBack, a new object waits
    // in its temporary file, unsynced and unnamed (Read, Holds and Put
    // find it there).
    void HoldBack() { m_holdingBack = true; }
    bool HoldingBack() const { return m_holdingBack; }
    // Syncs every object held back, then names each and syncs each folder
    // that got one; throws StoreError when the disk refuses (those not
    // named are dropped). Ends holding back.
    void SyncHeldBack();
    // Removes the objects held back. Ends holding back.
    void DropHeldBack() noexcept;
    // The bytes of an object whose content matches its name; nullopt for a
    // missing or damaged object.
    std::optional<std::string> Get(const std::string& name) const;
    // The same, or StoreError (kDamagedObject) saying the object is missing
    // or damaged.
    std::string Read(const std::string& name) const;
    // Writes the bytes of the object to `fd` through the buffer; false
    // (errno set) when the write fails, StoreError (kDamagedObject) as Read
    // for a missing or damaged object, found only at its end: the caller
    // keeps what it wrote only once this returns.
    bool CopyTo(const std::string& name, int fd) const;
    // Whether the object is there as a regular file of `size` bytes: a
    // look at it, no read (its hash is checked by Read, Put and the
    // store's check).
    bool Holds(const std::string& name, long long size) const;
    std::filesystem::path PathOf(const std::string& name) const;

private:
    class Writer;
    // The object of a finished writer: kept when one of its name is there
    // whole, else held back or synced and named.
    std::string Finish(Writer& writer);
    // Where the object's bytes are now: its held-back temporary, else its
    // name.
    std::filesystem::path Where(const std::string& name) const;
    // Hands the object's bytes to `sink` a buffer at a time and gives
    // their count; -1 when `sink` refuses, StoreError (kDamagedObject) as
    // Read, found only at the end.
    long long CopyOut(const std::string& name, const std::function<bool(const char*, std::size_t)>& sink) const;

    // The object `name` (at its name in the folder) onto the server, when
    // it is shared and the server lacks it.
    void Share(const std::string& name, long long size) const;
    // An object the folder lacks, from the server into the folder (a
    // no-op when the server lacks it too); damaged bytes are refused.
    void Fetch(const std::string& name) const;
    // Removes the cache's copy of an object that `error` found damaged, so
    // that the next read fetches it again; false when there is no server
    // to fetch it from (or it is no cached copy).
    bool DropDamagedCopy(const std::string& name, const StoreError& error) const;
    bool CopyToOnce(const std::string& name, int fd) const;

    std::filesystem::path m_folder;
    ObjectServer* m_server = nullptr;
    bool m_holdingBack = false;
    std::map<std::string, std::filesystem::path> m_heldBack; // name -> temporary file
};

// What is wrong with the object `name` at `file` (a version of `size`
// bytes): "" when it is there, of that size, its bytes matching its name;
// read in pieces, never whole.
std::string ObjectProblem(const std::filesystem::path& file, const std::string& name, long long size);

// The process that writes a temporary file of this name (Put's
// "<pid>-<random>.tmp", WriteFileAtomically's ".NAME.<pid>-<random>.tmp");
// nullopt for any other name.
std::optional<long> TemporaryWriter(std::string_view name);
// Whether no process of that id runs on this machine.
bool ProcessGone(long pid);

// From HoldBackFolderSyncs to SyncHeldBackFolders, the files this thread
// writes atomically are synced before their renames as always, but the
// syncs of their folders wait and are made once per folder (a
// transaction's, before it commits): a file is at its name whole or not
// at all, and only the renames wait. Calls nest.
void HoldBackFolderSyncs();
void SyncHeldBackFolders() noexcept;

// Writes all the bytes of a file to the open `fd`; false (errno set) when
// the disk refuses.
using FileFiller = std::function<bool(int fd)>;

// Writes a file atomically (temporary file beside it, sync, rename, sync
// of the folder); false when the disk refuses.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         const std::function<void()>& halfway = {});
// The same for the file `name` in the open folder `folder`: the temporary
// file beside it, no link followed at either name.
bool WriteFileAtomicallyAt(int folder, const std::string& name, std::string_view bytes);
bool WriteFileAtomicallyAt(int folder, const std::string& name, const FileFiller& fill);

// Whether a read follows a symbolic link at the file's own name.
enum class Links { Follow, Refuse };

// What reading a file found. Only a regular file is read: a FIFO, a device
// or a folder (and, with Links::Refuse, a symbolic link) is refused without
// being opened for more than a look, so nothing a path names can stall it.
struct FileRead {
    enum class Found { Nothing, Bytes, Refused };
    Found found = Found::Nothing;
    std::string bytes;  // Found::Bytes
    std::string reason; // Found::Refused: what is there, or the system's error
};
FileRead ReadRegularFile(const std::filesystem::path& file, Links links);

// A regular file open for reading, on the same terms as ReadRegularFile;
// closed with the object.
class OpenedFile {
public:
    OpenedFile() = default;
    ~OpenedFile();
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;

    FileRead::Found found = FileRead::Found::Nothing;
    std::string reason; // Found::Refused

    // Found::Bytes: the descriptor, and the size when it was opened.
    int Descriptor() const { return m_fd; }
    long long Size() const { return m_size; }
    // Reads from the start again.
    bool Rewind() const;
    // Whether its size, modification or change time differ from when it
    // was opened (a write in the same clock tick may go unseen).
    bool ChangedSinceOpened() const;

private:
    friend OpenedFile OpenRegularFileAt(int folder, const std::filesystem::path& file, Links links);
    int m_fd = -1;
    long long m_size = 0;
    long long m_modified = 0; // nanoseconds
    long long m_changed = 0;  // nanoseconds
};
OpenedFile OpenRegularFileAt(int folder, const std::filesystem::path& file, Links links);
OpenedFile OpenRegularFile(const std::filesystem::path& file, Links links);
// The same for `file` relative to the open folder `folder`.
FileRead ReadRegularFileAt(int folder, const std::filesystem::path& file, Links links);
// The bytes of a regular file, nullopt for anything else.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, Links links = Links::Follow);

} // namespace qelsvc
