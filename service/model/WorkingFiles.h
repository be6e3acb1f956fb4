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

struct stat;
#include "model/Store.h"

namespace qelsvc {

// What stands at a name, its link not followed.
enum class EntryKind { None, File, Folder, Link, Other };

struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::None;
};

// What stands at a working copy's name (a link there is not followed).
struct FileLook {
    enum class Kind { Nothing, Regular, Other } kind = Kind::Nothing;
    CopyStat stat;         // of a regular file; `seen` the time just before the look
    bool writable = false; // owner write
};

// Whether an absolute path is its own lexically normal form (no ".", ".."
// or empty name, no trailing "/"), as almost every path a walk builds is,
// so that it need not be taken apart to be normalised.
bool IsLexicallyNormal(const std::filesystem::path& path);

// Whether a record's look still vouches for the bytes it names, so that
// they need not be read: the file looks the same (size, times, inode,
// device) and the record was not taken within the timestamp granularity
// of the file's last change ("racily clean": a change in that tick would
// leave the times as they were).
bool LookVouches(const CopyStat& recorded, const CopyStat& now);

// The folder a walk over many copies looked into last, kept open (as
// LinkFreeTree opens it: without following a link) so that the copies
// side by side in it are each looked at with one call. A look that finds
// nothing there asks the way again, so a folder replaced meanwhile
// never hides a copy.
class LastFolder {
public:
    LastFolder() = default;
    ~LastFolder();
    LastFolder(const LastFolder&) = delete;
    LastFolder& operator=(const LastFolder&) = delete;

private:
    friend class LinkFreeTree;
    std::string m_key; // the top and the folder, joined by a NUL
    int m_fd = -1;
};

class LinkFreeTree {
public:
    // `last` (when given) serves Look.
    explicit LinkFreeTree(std::filesystem::path top, LastFolder* last = nullptr);

    // A link at the name or on the way is Refused ("a symbolic link").
    FileRead Read(const std::filesystem::path& file) const;
    // The file open for reading, on the terms of Read.
    OpenedFile Open(const std::filesystem::path& file) const;
    // Atomically (temporary file beside it, sync, rename), making the
    // missing folders; false with errno set when refused.
    bool Write(const std::filesystem::path& file, std::string_view bytes) const;
    // The same with the bytes `fill` writes.
    bool Write(const std::filesystem::path& file, const FileFiller& fill) const;
    // A look at the name, never following a link there; errors (a link on
    // the way included) give Kind::Other, a missing folder Nothing.
    FileLook Look(const std::filesystem::path& file) const;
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
    // The look of what `st` describes, taken at `seen`.
    static FileLook LookAt(const struct stat& st, long long seen);
    // The open folder of `file`'s parent (made when `make`), -1 with errno.
    int OpenParent(const std::filesystem::path& file, bool make) const;
    // The open folder itself (the top too), -1 with errno.
    int OpenFolder(const std::filesystem::path& folder) const;

    std::filesystem::path m_top;
    LastFolder* m_last;
};

} // namespace qelsvc
