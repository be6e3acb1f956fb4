/*
 * Maps namespace paths under kDiskItemRoot to local paths and decides which local folders and
 * files can be seen there. PlacesOf works out the shown folders and the hidden areas afresh;
 * ShowingTop and WayOn then judge a path by its names alone, while LinkFreeTree looks at the disk.
 * FindDiskItem turns a path into the DiskItem that DiskChildren and DiskProperty start from, so
 * its result has to be checked first. Between calls only the last listing is kept, behind a mutex
 * in DiskChildren.
 */
#include "model/DiskView.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "qelplat/root.h"

namespace qelsvc {

namespace fs = std::filesystem;

namespace {

// Compares whole names, not characters: "/home/ann2" is not below "/home/ann". Nothing is resolved
// here, so the caller has to pass paths already normalized. A path counts as below itself.
bool AtOrBelow(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue; // a trailing "/"
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// Shown folders (`tops`) and the store's areas (`hidden`) may lie within each other; the deepest
// one holding a path decides.
struct Places {
    std::vector<fs::path> tops;
    std::vector<fs::path> hidden;
};

Places PlacesOf(const Model& model) {
    const fs::path root = win::QelRoot().lexically_normal();
    const fs::path working = model.WorkingFolder().lexically_normal();
    Places places;
    places.tops = {root, working};
    for (const Node* child : model.Workspace().Children()) {
        if (child->Kind() == NodeKind::Project) places.tops.push_back(model.ProjectFolder(*child).lexically_normal());
    }
    // A folder not made yet (a project without working copies) shows nothing.
    std::erase_if(places.tops, [](const fs::path& top) { return LinkFreeTree(top).KindOf(top) != EntryKind::Folder; });
    places.hidden = {root / "registry", root / "scratch" / "objects", working.parent_path()};
    // AtOrBelow finds every path below an empty folder, so an unset server root must not become an
    // area.
    if (!model.ServerRoot().empty()) places.hidden.push_back(model.ServerRoot().lexically_normal());
    return places;
}

// The shown folder `path` lies in, when one shows it.
std::optional<fs::path> ShowingTop(const Places& places, const fs::path& path) {
    // With tops "/q" and "/q/ws/w" and the area "/q/ws", "/q/ws/w/a" is refused under "/q", as the
    // area holds the path but not that top, and accepted under "/q/ws/w", which the area holds
    // too. "/q/ws/db" has only "/q" above it and is not shown.
    for (const fs::path& top : places.tops) {
        if (!AtOrBelow(path, top)) continue;
        // A store's place hides what is below it from the tops above it.
        const bool hidden = std::any_of(places.hidden.begin(), places.hidden.end(), [&](const fs::path& area) {
            return AtOrBelow(path, area) && !AtOrBelow(top, area);
        });
        if (!hidden) return top;
    }
    return std::nullopt;
}

// Whether `path` is on the way to a shown folder: the next names of it.
std::vector<std::string> WayOn(const Places& places, const fs::path& path) {
    // For "/home" and the tops "/home/ann/art" and "/home/ann/tex" the answer is "ann", once. A
    // top equal to the path has no next step and adds nothing.
    std::vector<std::string> next;
    for (const fs::path& top : places.tops) {
        if (top == path || !AtOrBelow(top, path)) continue;
        const fs::path rest = top.lexically_relative(path);
        if (rest.empty() || *rest.begin() == "..") continue;
        const std::string name = rest.begin()->string();
        if (std::find(next.begin(), next.end(), name) == next.end()) next.push_back(name);
    }
    return next;
}

// A local name a namespace path can hold.
std::optional<Text> ShownName(const std::string& local) {
    Text name = FromUtf8(local);
    if (ToUtf8(name) != local || name.find(u'\\') != Text::npos || !IsPlainName(name)) return std::nullopt;
    return name;
}

} // namespace

bool IsStorePlace(const Model& model, const fs::path& path) {
    const Places places = PlacesOf(model);
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(path, ec);
    for (const fs::path& area : places.hidden) {
        const fs::path realArea = fs::weakly_canonical(area, ec);
        if (!AtOrBelow(real, realArea)) continue;
        // The working folders in it, and the way to them, are the user's own.
        const bool working = std::any_of(places.tops.begin(), places.tops.end(), [&](const fs::path& top) {
            const fs::path realTop = fs::weakly_canonical(top, ec);
            // With the area "/q/ws" and the top "/q/ws/w", "/q/ws/w/a" passes as lying in the top
            // and "/q/ws" as leading to it, while "/q/ws/db" is a store place. A top outside the
            // area, such as "/q", excuses nothing.
            return AtOrBelow(realTop, realArea) && (AtOrBelow(real, realTop) || AtOrBelow(realTop, real));
        });
        if (!working) return true;
    }
    return false;
}

bool IsDiskItemPath(std::u16string_view path) {
    if (path.size() < kDiskItemRoot.size() || !EqualNoCase(path.substr(0, kDiskItemRoot.size()), kDiskItemRoot)) {
        return false;
    }
    return path.size() == kDiskItemRoot.size() || path[kDiskItemRoot.size()] == u'\\';
}

Text DiskItemPath(const fs::path& local) {
    Text path(kDiskItemRoot);
    for (const fs::path& part : local.relative_path()) {
        if (!part.empty()) path += u'\\' + FromUtf8(part.string());
    }
    return path;
}

// Builds the local path name by name, then asks whether a top shows it or it merely leads to one.
// Where a name is refused, `item` stays as it was; after that it is filled even if the answer is
// an error.
win::HRESULT FindDiskItem(const Model& model, std::u16string_view path, DiskItem& item) {
    if (!IsDiskItemPath(path)) return kNoSuchPath;
    std::u16string_view rest = path.substr(kDiskItemRoot.size());
    fs::path local = "/";
    while (!rest.empty()) {
        rest.remove_prefix(1); // the "\"
        const std::size_t cut = rest.find(u'\\');
        const std::u16string_view segment = rest.substr(0, cut);
        // The "\" stays at the front for the next round to remove: "\home\ann" gives "home" and
        // leaves "\ann".
        rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut);
        if (segment.empty() && rest.empty()) break; // one trailing "\"
        // "." and ".." would lead elsewhere than the names say; "/" is a separator there.
        if (segment == u"." || segment == u".." || segment.find(u'/') != std::u16string_view::npos ||
            segment.find(u'\0') != std::u16string_view::npos) {
            return kAccessDenied;
        }
        if (segment.empty()) return kNoSuchPath;
        local /= ToUtf8(segment);
    }
    const Places places = PlacesOf(model);
    item = DiskItem{local, true, false, {}};
    if (auto top = ShowingTop(places, local)) {
        item.top = *top;
        // None can mean an absent entry or one that could not be reached; errno tells them apart,
        // so a value left by an earlier call must not remain.
        errno = 0;
        switch (LinkFreeTree(*top).KindOf(local)) {
            case EntryKind::Folder:
                return win::S_OK;
            case EntryKind::File:
                item.folder = false;
                return win::S_OK;
            case EntryKind::Link:
                return kAccessDenied;
            case EntryKind::None:
                return errno == ELOOP || errno == EXDEV || errno == EACCES ? kAccessDenied : kNoSuchPath;
            case EntryKind::Other:
                return kNoSuchPath;
        }
    }
    if (WayOn(places, local).empty()) return kNoSuchPath;
    item.wayOnly = true;
    return win::S_OK;
}

namespace {

// The last folder listed, so that a walk over a folder's children (one
// call per child) lists it once: it holds while the folder's inode and
// time of change and the shown folders are as they were.
struct Listing {
    fs::path local;
    std::vector<fs::path> tops;
    struct stat stamp {};
    std::vector<Text> names;
};

bool SameStamp(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// WayOn is asked for shown folders too: ShowingTop rejects a hidden area met in the listing, so
// the step through it towards a top inside has to come from here.
std::vector<Text> ListChildren(const Places& places, const DiskItem& folder) {
    std::vector<std::string> locals = WayOn(places, folder.local);
    if (!folder.wayOnly) {
        if (auto entries = LinkFreeTree(folder.top).List(folder.local)) {
            for (const FolderEntry& entry : *entries) {
                const bool item = entry.kind == EntryKind::File || entry.kind == EntryKind::Folder;
                if (item && ShowingTop(places, folder.local / entry.name)) locals.push_back(entry.name);
            }
        }
    }
    std::vector<Text> names;
    for (const std::string& local : locals) {
        if (auto name = ShownName(local)) names.push_back(*name);
    }
    // A name may come from both the way and the disk. unique removes only neighbouring duplicates,
    // so the sort has to come first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

} // namespace

std::vector<Text> DiskChildren(const Model& model, const DiskItem& folder) {
    if (!folder.folder) return {};
    const Places places = PlacesOf(model);
    struct stat stamp {};
    // The stamp is taken before the listing: a change made while the folder is read leaves an
    // older stamp in `last`, and the next call lists again.
    if (folder.wayOnly || ::stat(folder.local.c_str(), &stamp) != 0) return ListChildren(places, folder);
    static std::mutex guard;
    static Listing last;
    // Held while the folder is read and until the names are copied out, so that no other thread
    // replaces `last` in between.
    std::lock_guard<std::mutex> lock(guard);
    if (last.local != folder.local || last.tops != places.tops || !SameStamp(last.stamp, stamp)) {
        last = Listing{folder.local, places.tops, stamp, ListChildren(places, folder)};
    }
    return last.names;
}

bool DiskProperty(const DiskItem& item, std::u16string_view name, Text& value) {
    namespace prop = contract::prop;
    if (EqualNoCase(name, prop::kName)) {
        value = item.local == "/" ? Text(u"DiskItem") : FromUtf8(item.local.filename().string());
    } else if (EqualNoCase(name, prop::kNamespaceType)) {
        value = Text(item.folder ? kDiskFolderType : kDiskFileType);
    } else if (EqualNoCase(name, prop::kLocalPath) || EqualNoCase(name, prop::kWorkingPath)) {
        value = FromUtf8(item.local.string());
    } else if (EqualNoCase(name, prop::kWkspcFlags)) {
        value.assign(1, u'0'); // not "= u\"0\"": GCC 12 warns of an overlap there that is none
    } else {
        return false;
    }
    return true;
}

namespace {

// Has to match what DiskProperty answers; a property added there is listed only when it is added
// here too.
constexpr std::u16string_view kDiskPropertyNames[] = {contract::prop::kName, contract::prop::kNamespaceType,
                                                      contract::prop::kLocalPath, contract::prop::kWorkingPath,
                                                      contract::prop::kWkspcFlags};

} // namespace

win::HRESULT DiskPropertyNames(CommandContext& c) {
    DiskItem item;
    if (win::HRESULT hr = FindDiskItem(c.model, c.path, item); hr != win::S_OK) return hr;
    if (c.maxParams < 1) return kBadArgument;
    using Slots = qelcontract::slots::GetPropertyNames;
    c.SetParam(Slots::kOutCount, DecimalText(static_cast<long long>(std::size(kDiskPropertyNames))));
    for (std::size_t i = 0; i < std::size(kDiskPropertyNames); ++i) {
        c.SetParam(Slots::kOutFirstName + static_cast<win::LONG>(i), kDiskPropertyNames[i]);
    }
    return win::S_OK;
}

namespace {

// Slot 1 names the new folder in the disk folder of the path.
win::HRESULT DiskNewFolderCommand(CommandContext& c) {
    DiskItem folder;
    if (win::HRESULT hr = FindDiskItem(c.model, c.path, folder); hr != win::S_OK) return hr;
    if (!folder.folder) return kBadArgument;
    // A folder on the way has an empty `top`, so there is no tree to make the new one in.
    if (folder.wayOnly) return kAccessDenied;
    const Text name = c.Param(qelcontract::slots::DiskNewFolder::kName);
    if (!IsPlainName(name)) return kBadArgument;
    const fs::path made = folder.local / ToUtf8(name);
    if (LinkFreeTree(folder.top).MakeFolder(made)) return win::S_OK;
    // errno is read straight after the failed call; failures other than an existing entry are all
    // reported as kAccessDenied.
    return errno == EEXIST ? kAlreadyExists : kAccessDenied;
}

constexpr Command kDiskCommands[] = {
    {contract::op::kDiskNewFolder, &DiskNewFolderCommand},
};

} // namespace

CommandTable DiskCommands() { return kDiskCommands; }

} // namespace qelsvc
