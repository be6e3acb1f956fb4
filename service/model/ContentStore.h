// Content-addressed file store: every object is named by the BLAKE2b hash
// (libsodium's generic hash, 32 bytes, in hexadecimal) of its bytes and
// written once, atomically (temporary file, sync, rename, sync of the
// folder), however many versions share it. Objects live in
// <folder>/<first two digits>/<other 62 digits>; temporary files in
// <folder>/tmp/<pid>-<random>, and those of processes no longer running
// are removed when a store is opened.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qelsvc {

class ContentStore {
public:
    ContentStore() = default;
    explicit ContentStore(std::filesystem::path folder);

    bool Available() const { return !m_folder.empty(); }
    const std::filesystem::path& Folder() const { return m_folder; }

    // The name of `bytes`.
    static std::string Hash(std::string_view bytes);
    // Stores `bytes` and gives its name; throws StoreError when the disk
    // refuses. `halfway` (a test control) is called after half the bytes
    // of a new object are written.
    std::string Put(std::string_view bytes, const std::function<void()>& halfway = {});
    // The bytes of an object whose content matches its name; nullopt for a
    // missing or damaged object.
    std::optional<std::string> Get(const std::string& name) const;
    std::filesystem::path PathOf(const std::string& name) const;

private:
    std::filesystem::path m_folder;
};

// Writes a file atomically (temporary file beside it, sync, rename, sync
// of the folder); false when the disk refuses.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         const std::function<void()>& halfway = {});
// The bytes of a file, nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);

} // namespace qelsvc
