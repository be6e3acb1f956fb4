// Working copies reached without symbolic links: every file and folder
// below a top folder (QEL_ROOT, or the working folder where that lies
// outside it) is opened relative to the top, and no link on the way or at
// the name is followed, so a link in a working folder never leads a read,
// a write, a move or a removal anywhere else. Paths are absolute; one not
// below the top is refused (EACCES) like one that meets a link (ELOOP).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ContentStore.h"

namespace qelsvc {

// What stands at a name, its link not followed.
enum class EntryKind { None, File, Folder, Link, Other };

struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::None;
};

class LinkFreeTree {
public:
    explicit LinkFreeTree(std::filesystem::path top);

    // A link at the name or on the way is Refused ("a symbolic link").
    FileRead Read(const std::filesystem::path& file) const;
    // The file open for reading, on the terms of Read.
    OpenedFile Open(const std::filesystem::path& file) const;
    // Atomically (temporary file beside it, sync, rename), making the
    // missing folders; false with errno set when refused.
    bool Write(const std::filesystem::path& file, std::string_view bytes) const;
    // The same with the bytes `fill` writes.
    bool Write(const std::filesystem::path& file, const FileFiller& fill) const;
    // Anything at the name, a link included.
    bool Exists(const std::filesystem::path& file) const;
    // Makes the missing folders of `to`; never replaces anything there.
    bool Move(const std::filesystem::path& from, const std::filesystem::path& to) const;
    bool Remove(const std::filesystem::path& file) const;
    // Only an empty folder goes.
    bool RemoveEmptyFolder(const std::filesystem::path& folder) const;
    // Owner write on or off for a regular file; read for everybody.
    bool SetWritable(const std::filesystem::path& file, bool writable) const;
    // What is at `path` (the top itself included); None also where the
    // way there is refused.
    EntryKind KindOf(const std::filesystem::path& path) const;
    // The entries of a folder at or below the top, by name; nullopt with
    // errno set when it cannot be opened that way.
    std::optional<std::vector<FolderEntry>> List(const std::filesystem::path& folder) const;
    // Makes one folder (its parent must be there); false with errno set,
    // EEXIST when something is at the name.
    bool MakeFolder(const std::filesystem::path& folder) const;

private:
    // The open folder of `file`'s parent (made when `make`), -1 with errno.
    int OpenParent(const std::filesystem::path& file, bool make) const;
    // The open folder itself (the top too), -1 with errno.
    int OpenFolder(const std::filesystem::path& folder) const;

    std::filesystem::path m_top;
};

} // namespace qelsvc
