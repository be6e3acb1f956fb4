/*
 * Strips group and other permission bits from paths and creates owner-only folders. The tree walk
 * and folder creation both finish with KeepPrivate, which changes only what the effective user
 * owns.
 */
#include "model/PrivateFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "model/StoreError.h"

namespace qelsvc {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

} // namespace

std::string ErrnoText(int error) { return std::strerror(error); }

bool KeepPrivate(const fs::path& path) {
    struct stat st;
    // chmod would follow a symbolic link to its target, so links are refused.
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid() || S_ISLNK(st.st_mode)) return false;
    if ((st.st_mode & kOthersBits) == 0) return false;
    // The mask also drops the file type bits: 0100644 becomes 0600.
    return ::chmod(path.c_str(), st.st_mode & 07777 & ~kOthersBits) == 0;
}

void KeepTreePrivate(const fs::path& folder) {
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & kOthersBits) == 0) return;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) KeepPrivate(entry.path());
    // Done last, since the folder's own loose bits make a later call repeat an interrupted walk.
    KeepPrivate(folder);
}

void MakePrivateFolder(const fs::path& folder) {
    fs::path made;
    for (const fs::path& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), kPrivateFolder) != 0 && errno != EEXIST) {
            throw StoreError(kStoreFailed, "store: cannot make " + made.string() + ": " + ErrnoText(errno));
        }
    }
    std::error_code ec;
    // mkdir also gives EEXIST for a plain file, which only this check catches.
    if (!fs::is_directory(folder, ec)) throw StoreError(kStoreFailed, "store: " + folder.string() + " is not a folder");
    KeepPrivate(folder);
}

} // namespace qelsvc
