/*
 * Reads, writes, looks at, moves, lists and removes files below one top folder without following a
 * link on the way down from it. A path is first turned into an open descriptor of its parent
 * folder by OpenParent, and the work is then done on the bare name relative to that descriptor, so
 * a folder renamed or replaced in between cannot divert it. OpenParent asks the kernel to resolve
 * the whole path at once and falls back to a walk, folder by folder. Look can keep the last folder
 * open in a LastFolder for the next call. LookVouches then compares an earlier look with a new one
 * to tell whether the file can be taken as unchanged.
 */
#include "model/WorkingFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>

namespace qelsvc {

namespace fs = std::filesystem;

namespace {

// The process umask still takes its bits away from this.
constexpr mode_t kFolderMode = 0755;

// Closes a descriptor at the end of its scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    // Hands the descriptor to the caller, who must close it; the destructor then finds -1 and does
    // nothing.
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The kernel's own walk (Linux 5.6): nothing above `top`, no link at all.
int OpenBeneath(int top, const fs::path& relative) {
    // Zeroed because openat2 rejects a non-zero mode when nothing is being created.
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, top, relative.c_str(), &how, sizeof how));
}

// One folder at a time, each opened without following a link; missing
// ones made when `make`.
int WalkBeneath(int top, const fs::path& relative, bool make) {
    // A duplicate, because Reset closes the descriptor it holds at each step and the caller still
    // needs its own `top`.
    Descriptor at(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    if (at.Get() < 0) return -1;
    for (const fs::path& part : relative) {
        int next = ::openat(at.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make) {
            // EEXIST means someone else made the folder since the open failed. The second open
            // then decides whether what stands there is a real folder.
            if (::mkdirat(at.Get(), part.c_str(), kFolderMode) != 0 && errno != EEXIST) return -1;
            next = ::openat(at.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) return -1;
        // Only now may the parent be closed: `next` was opened relative to it.
        at.Reset(next);
    }
    return at.Release();
}

constexpr long long kNanosPerSecond = 1000000000LL;
// Filesystems that keep whole seconds (FAT: two) tell so by times without
// a fraction; a file changed within such a second keeps its times.
constexpr long long kWholeSecondGranularity = 2 * kNanosPerSecond;
// At least this much, whatever the clock says of its tick.
constexpr long long kLeastGranularity = 10LL * 1000 * 1000;

long long Nanos(const timespec& t) { return static_cast<long long>(t.tv_sec) * kNanosPerSecond + t.tv_nsec; }

long long NowNanos() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanos(now);
}

// The tick of the clock the kernel stamps files with, twice over (the
// coarse clock may lag the fine one by up to a tick).
long long TimestampGranularity() {
    // Worked out once, on the first call. A tick of 4 ms doubles to 8 ms and is raised to the
    // least value of 10 ms; a tick of 10 ms gives 20 ms.
    static const long long tick = [] {
        timespec res{};
        const long long coarse = ::clock_getres(CLOCK_REALTIME_COARSE, &res) == 0 ? 2 * Nanos(res) : 0;
        return std::max(coarse, kLeastGranularity);
    }();
    return tick;
}

} // namespace

// Accepts absolute paths without empty, "." or ".." parts and without a trailing slash; "/" alone
// passes. For "/a/b" the loop sees "a" and "b" and ends with start at 5, past the size of 4;
// "/a//b" fails on the empty name at 3.
bool IsLexicallyNormal(const fs::path& path) {
    const std::string& text = path.native();
    if (text.empty() || text.front() != '/') return false;
    if (text.size() == 1) return true;
    if (text.back() == '/') return false;
    for (std::size_t start = 1; start <= text.size();) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view name(text.data() + start, end - start);
        if (name.empty() || name == "." || name == "..") return false;
        start = end + 1;
    }
    return true;
}

// Equal times alone prove little, since a second change within the same clock step leaves them the
// same. The recorded look therefore counts only if it was taken a full step after the file's last
// change. With both times at 5 s sharp the step is 2 s: a look at 6 s does not vouch, one at 7 s
// does.
bool LookVouches(const CopyStat& recorded, const CopyStat& now) {
    if (!recorded.Known() || !recorded.SameFile(now)) return false;
    // A fraction in either time is enough to show that the filesystem keeps finer times.
    const bool wholeSeconds = recorded.mtime % kNanosPerSecond == 0 && recorded.ctime % kNanosPerSecond == 0;
    const long long granularity = wholeSeconds ? kWholeSecondGranularity : TimestampGranularity();
    return recorded.seen >= std::max(recorded.mtime, recorded.ctime) + granularity;
}

LastFolder::~LastFolder() {
    if (m_fd >= 0) ::close(m_fd);
}

// `last` may be null, which turns off the shortcut in Look. Look changes it without a lock, so
// calls that share one LastFolder must not overlap.
LinkFreeTree::LinkFreeTree(fs::path top, LastFolder* last)
    : m_top(IsLexicallyNormal(top) ? std::move(top) : top.lexically_normal()), m_last(last) {}

// Returns a descriptor the caller must close, or -1 with the reason in errno, which Read, Open and
// Look use to tell a missing file from a refused one. With `make`, missing folders are created,
// the top included.
int LinkFreeTree::OpenParent(const fs::path& file, bool make) const {
    // With top "/w", "/w/a/b.txt" gives "a" and "/w/b.txt" gives ".", which opens the top itself.
    // "/x/b.txt" gives "../x" and is refused. The top as `file` gives ".." and is refused too, so
    // OpenFolder and KindOf handle it on their own.
    const fs::path relative = file.lexically_normal().parent_path().lexically_relative(m_top);
    if (relative.empty() || *relative.begin() == "..") {
        errno = EACCES;
        return -1;
    }
    // No O_NOFOLLOW here: the top itself may be reached through links, and the ban on them starts
    // below it.
    Descriptor top(::open(m_top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.Get() < 0) {
        if (errno != ENOENT || !make) return -1;
        std::error_code ec;
        // The error code is not looked at because the open that follows decides; it also succeeds
        // if someone else made the folder meanwhile.
        fs::create_directories(m_top, ec);
        top.Reset(::open(m_top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (top.Get() < 0) return -1;
    }
    const int fd = OpenBeneath(top.Get(), relative);
    // Two failures go on to the walk: a kernel without openat2 (ENOSYS), and a missing folder that
    // is to be made, which openat2 cannot do. Others, such as ELOOP for a link, are final.
    if (fd >= 0 || (errno != ENOSYS && !(errno == ENOENT && make))) return fd;
    return WalkBeneath(top.Get(), relative, make);
}

FileRead LinkFreeTree::Read(const fs::path& file) const {
    Descriptor folder(OpenParent(file, false));
    if (folder.Get() < 0) {
        FileRead read;
        // A missing folder, or a file standing where a folder should be, means the file is not
        // there; that is not a refusal.
        if (errno == ENOENT || errno == ENOTDIR) return read;
        read.found = FileRead::Found::Refused;
        // openat2 reports a link as ELOOP and a path leading out of the top as EXDEV.
        read.reason = errno == ELOOP || errno == EXDEV ? "a symbolic link" : ErrnoText(errno);
        return read;
    }
    return ReadRegularFileAt(folder.Get(), file.filename(), Links::Refuse);
}

OpenedFile LinkFreeTree::Open(const fs::path& file) const {
    Descriptor folder(OpenParent(file, false));
    if (folder.Get() < 0) {
        OpenedFile opened;
        if (errno == ENOENT || errno == ENOTDIR) return opened;
        opened.found = FileRead::Found::Refused;
        opened.reason = errno == ELOOP || errno == EXDEV ? "a symbolic link" : ErrnoText(errno);
        return opened;
    }
    return OpenRegularFileAt(folder.Get(), file.filename(), Links::Refuse);
}

// Missing parent folders are made first, and they stay even if the write then fails.
bool LinkFreeTree::Write(const fs::path& file, std::string_view bytes) const {
    Descriptor folder(OpenParent(file, true));
    return folder.Get() >= 0 && WriteFileAtomicallyAt(folder.Get(), file.filename().string(), bytes);
}

bool LinkFreeTree::Write(const fs::path& file, const FileFiller& fill) const {
    Descriptor folder(OpenParent(file, true));
    return folder.Get() >= 0 && WriteFileAtomicallyAt(folder.Get(), file.filename().string(), fill);
}

FileLook LinkFreeTree::Look(const fs::path& file) const {
    FileLook look;
    // Before the look: whatever changes after this moment, while the bytes
    // are read and later, leaves its mark on the times (see LookVouches).
    const long long seen = NowNanos();
    struct stat st;
    // The shortcut: when the file lies in the folder that the previous look left open, a single
    // fstatat is enough. If anything differs or that call fails, the full way below is taken.
    if (m_last && m_last->m_fd >= 0 && IsLexicallyNormal(file)) {
        // The folder and the name straight from the text: a walk looks at
        // many files side by side, each a plain name below a normal folder.
        const std::string& text = file.native();
        const std::size_t slash = text.rfind('/');
        const std::string_view folder(text.data(), slash);
        const std::string& key = m_last->m_key;
        const std::string& top = m_top.native();
        // The key is the top, a NUL and the folder; no path can hold a NUL, so the two parts
        // cannot run together. For top "/w" and file "/w/a/b.txt" the slash is at 4, the folder is
        // "/w/a" and the key has 2 + 1 + 4 = 7 characters. A file right under "/" has an empty
        // folder text here and takes the full way.
        if (slash != 0 && key.size() == top.size() + 1 + folder.size() && key.compare(0, top.size(), top) == 0 &&
            key[top.size()] == '\0' && key.compare(top.size() + 1, std::string::npos, folder) == 0 &&
            ::fstatat(m_last->m_fd, text.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            return LookAt(st, seen);
        }
    }
    std::string key;
    if (m_last) key = m_top.string() + '\0' + file.parent_path().string();
    Descriptor folder(OpenParent(file, false));
    if (folder.Get() < 0 || ::fstatat(folder.Get(), file.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only a missing file leaves the kind as constructed; a link on the way or a lack of
        // rights shows as Other.
        if (errno != ENOENT && errno != ENOTDIR) look.kind = FileLook::Kind::Other;
        return look;
    }
    if (m_last) {
        if (m_last->m_fd >= 0) ::close(m_last->m_fd);
        // Descriptor and key change together, and only after a successful look, so the key names
        // the folder that is open. Release keeps `folder` from closing what LastFolder now owns.
        m_last->m_fd = folder.Release();
        m_last->m_key = std::move(key);
    }
    return LookAt(st, seen);
}

FileLook LinkFreeTree::LookAt(const struct stat& st, long long seen) {
    FileLook look;
    look.kind = S_ISREG(st.st_mode) ? FileLook::Kind::Regular : FileLook::Kind::Other;
    // The values go by position and are all long long, so a swapped pair would still compile; keep
    // them in the order of CopyStat's fields.
    look.stat = CopyStat{static_cast<long long>(st.st_size),
                         Nanos(st.st_mtim),
                         Nanos(st.st_ctim),
                         static_cast<long long>(st.st_ino),
                         static_cast<long long>(st.st_dev),
                         seen};
    // Only the owner's bit counts, the one SetWritable switches.
    look.writable = (st.st_mode & S_IWUSR) != 0;
    return look;
}

// The name itself is looked at, so a link counts as existing even if its target is gone.
bool LinkFreeTree::Exists(const fs::path& file) const {
    Descriptor folder(OpenParent(file, false));
    struct stat st;
    return folder.Get() >= 0 && ::fstatat(folder.Get(), file.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool LinkFreeTree::Move(const fs::path& from, const fs::path& to) const {
    Descriptor source(OpenParent(from, false));
    if (source.Get() < 0) return false;
    // Opened after the source, so that a missing source folder does not leave new, empty target
    // folders behind.
    Descriptor target(OpenParent(to, true));
    if (target.Get() < 0) return false;
    struct stat st;
    // renameat would silently replace an existing file, so a taken name is refused first, whatever
    // kind of entry holds it.
    if (::fstatat(target.Get(), to.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(source.Get(), from.filename().c_str(), target.Get(), to.filename().c_str()) == 0;
}

// Removes a link itself, not its target, and fails on a folder.
bool LinkFreeTree::Remove(const fs::path& file) const {
    Descriptor folder(OpenParent(file, false));
    return folder.Get() >= 0 && ::unlinkat(folder.Get(), file.filename().c_str(), 0) == 0;
}

// The kernel refuses a folder that still has entries, so no check is needed here. The top cannot
// be removed this way, as OpenParent rejects it.
bool LinkFreeTree::RemoveEmptyFolder(const fs::path& folder) const {
    Descriptor parent(OpenParent(folder, false));
    return parent.Get() >= 0 && ::unlinkat(parent.Get(), folder.filename().c_str(), AT_REMOVEDIR) == 0;
}

bool LinkFreeTree::SetWritable(const fs::path& file, bool writable) const {
    Descriptor folder(OpenParent(file, false));
    if (folder.Get() < 0) return false;
    // The mode is changed through an open descriptor, so the entry checked by fstat is the one
    // changed. O_NONBLOCK keeps the open from waiting on a named pipe, which the S_ISREG test then
    // turns away.
    Descriptor fd(
        ::openat(folder.Get(), file.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const mode_t readable = S_IRUSR | S_IRGRP | S_IROTH;
    // Sets the whole mode to 0644 or 0444 instead of switching one bit: a file with 0755 ends at
    // 0644 when made writable.
    return ::fchmod(fd.Get(), writable ? readable | S_IWUSR : readable) == 0;
}

// The caller owns the descriptor returned; List passes it on to fdopendir.
int LinkFreeTree::OpenFolder(const fs::path& folder) const {
    if (folder.lexically_normal() == m_top) return ::open(m_top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Descriptor parent(OpenParent(folder, false));
    if (parent.Get() < 0) return -1;
    return ::openat(parent.Get(), folder.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

namespace {

EntryKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISLNK(mode)) return EntryKind::Link;
    return EntryKind::Other;
}

// None where the folder's entry does not tell.
EntryKind KindOfEntry(unsigned char type) {
    switch (type) {
        case DT_REG:
            return EntryKind::File;
        case DT_DIR:
            return EntryKind::Folder;
        case DT_LNK:
            return EntryKind::Link;
        case DT_UNKNOWN:
            return EntryKind::None;
        default:
            return EntryKind::Other;
    }
}

} // namespace

// Below the top a link is reported as Link, while the top is looked at through any link. None
// stands for a missing entry as well as one that cannot be reached.
EntryKind LinkFreeTree::KindOf(const fs::path& path) const {
    struct stat st;
    if (path.lexically_normal() == m_top) {
        return ::stat(m_top.c_str(), &st) == 0 ? KindOfMode(st.st_mode) : EntryKind::None;
    }
    Descriptor folder(OpenParent(path, false));
    if (folder.Get() < 0 || ::fstatat(folder.Get(), path.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return EntryKind::None;
    }
    return KindOfMode(st.st_mode);
}

// No value means the folder could not be opened; an empty folder gives an empty list.
std::optional<std::vector<FolderEntry>> LinkFreeTree::List(const fs::path& folder) const {
    const int fd = OpenFolder(folder);
    if (fd < 0) return std::nullopt;
    // On success the stream owns `fd` and closedir closes it; only on failure must it be closed by
    // hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // The kind the folder tells, as most file systems do; a look only
        // where it does not.
        EntryKind kind = KindOfEntry(entry->d_type);
        if (struct stat st; kind == EntryKind::None) {
            kind = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? KindOfMode(st.st_mode)
                                                                                         : EntryKind::None;
        }
        // An entry that vanished before its look still has None and is left out.
        if (kind != EntryKind::None) entries.push_back(FolderEntry{name, kind});
    }
    ::closedir(dir);
    // readdir promises no order; sorting by name makes the result repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

// Makes one level only: false if the parent is missing or the name is already taken.
bool LinkFreeTree::MakeFolder(const fs::path& folder) const {
    Descriptor parent(OpenParent(folder, false));
    return parent.Get() >= 0 && ::mkdirat(parent.Get(), folder.filename().c_str(), kFolderMode) == 0;
}

} // namespace qelsvc
