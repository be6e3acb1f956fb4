// Working copies reached without symbolic links: every file and folder
// below a top folder (QEL_ROOT, or the working folder where that lies
// outside it) is opened relative to the top, and no link on the way or at
// the name is followed, so a link in a working folder never leads a read,
// a write, a move or a removal anywhere else. Paths are absolute; one not
// below the top is refused (EACCES) like one that meets a link (ELOOP).
#pragma once

#include <filesystem>
#include <string_view>

#include "model/ContentStore.h"
#include "model/Store.h"

namespace qelsvc {

// What stands at a working copy's name (a link there is not followed).
struct FileLook {
    enum class Kind { Nothing, Regular, Other } kind = Kind::Nothing;
    CopyStat stat;         // of a regular file; `seen` the time just before the look
    bool writable = false; // owner write
};

// Whether a record's look still vouches for the bytes it names, so that
// they need not be read: the file looks the same (size, times, inode,
// device) and the record was not taken within the timestamp granularity
// of the file's last change ("racily clean": a change in that tick would
// leave the times as they were).
bool LookVouches(const CopyStat& recorded, const CopyStat& now);

class LinkFreeTree {
public:
    explicit LinkFreeTree(std::filesystem::path top);

    // A link at the name or on the way is Refused ("a symbolic link").
    FileRead Read(const std::filesystem::path& file) const;
    // Atomically (temporary file beside it, sync, rename), making the
    // missing folders; false with errno set when refused.
    bool Write(const std::filesystem::path& file, std::string_view bytes) const;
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

private:
    // The open folder of `file`'s parent (made when `make`), -1 with errno.
    int OpenParent(const std::filesystem::path& file, bool make) const;

    std::filesystem::path m_top;
};

} // namespace qelsvc
