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

namespace qelsvc {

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

private:
    // The open folder of `file`'s parent (made when `make`), -1 with errno.
    int OpenParent(const std::filesystem::path& file, bool make) const;

    std::filesystem::path m_top;
};

} // namespace qelsvc
