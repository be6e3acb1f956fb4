// Content-addressed file store: every object is named by the BLAKE2b hash
// (libsodium's generic hash, 32 bytes, in hexadecimal) of its bytes and
// written once, atomically (temporary file, sync, rename, sync of the
// folder), however many versions share it; only its owner reads it (0600
// in 0700 folders). Objects live in
// <folder>/<first two digits>/<other 62 digits>; temporary files in
// <folder>/tmp/<pid>-<random>, and those of processes no longer running
// are removed when a store is opened.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qelplat/types.h"

namespace qelsvc {

// An object missing or not matching its name (ERROR_FILE_CORRUPT).
constexpr win::HRESULT kDamagedObject = static_cast<win::HRESULT>(0x80070570u);

class ContentStore {
public:
    ContentStore() = default;
    explicit ContentStore(std::filesystem::path folder);

    bool Available() const { return !m_folder.empty(); }
    const std::filesystem::path& Folder() const { return m_folder; }

    // The name of `bytes`.
    static std::string Hash(std::string_view bytes);
    // Stores `bytes` and gives its name; throws StoreError when the disk
    // refuses. An object of that name already there is checked (size, then
    // hash) and a damaged one replaced. `halfway` (a test control) is
    // called after half the bytes of a new object are written.
    std::string Put(std::string_view bytes, const std::function<void()>& halfway = {});
    // The bytes of an object whose content matches its name; nullopt for a
    // missing or damaged object.
    std::optional<std::string> Get(const std::string& name) const;
    // The same, or StoreError (kDamagedObject) saying the object is missing
    // or damaged.
    std::string Read(const std::string& name) const;
    std::filesystem::path PathOf(const std::string& name) const;

private:
    std::filesystem::path m_folder;
};

// Writes a file atomically (temporary file beside it, sync, rename, sync
// of the folder); false when the disk refuses.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         const std::function<void()>& halfway = {});
// The same for the file `name` in the open folder `folder`: the temporary
// file beside it, no link followed at either name.
bool WriteFileAtomicallyAt(int folder, const std::string& name, std::string_view bytes);

// Whether a read follows a symbolic link at the file's own name.
enum class Links { Follow, Refuse };

// What reading a file found. Only a regular file is read: a FIFO, a device
// or a folder (and, with Links::Refuse, a symbolic link) is refused without
// being opened for more than a look, so nothing a path names can stall it.
struct FileRead {
    enum class Found { Nothing, Bytes, Refused };
    Found found = Found::Nothing;
    std::string bytes;   // Found::Bytes
    std::string reason;  // Found::Refused: what is there, or the system's error
};
FileRead ReadRegularFile(const std::filesystem::path& file, Links links);
// The same for `file` relative to the open folder `folder`.
FileRead ReadRegularFileAt(int folder, const std::filesystem::path& file, Links links);
// The bytes of a regular file, nullopt for anything else.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, Links links = Links::Follow);

// The system's text of an errno value.
std::string ErrnoText(int error);
// Makes `folder` and the missing folders above it owner-only (0700) and
// takes group's and others' bits off `folder` itself when this process
// owns it; StoreError naming the folder and the cause when it cannot.
void MakePrivateFolder(const std::filesystem::path& folder);
// A folder still open to others (made before stores were private): its
// whole tree made private, once, as KeepPrivate does.
void KeepTreePrivate(const std::filesystem::path& folder);
// Takes group's and others' bits off a file or folder this process owns;
// true when it was looser. Nothing for a missing one or another owner's.
bool KeepPrivate(const std::filesystem::path& path);

} // namespace qelsvc
