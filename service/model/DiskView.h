// The local disk as the namespace shows it below "\Workspace\DiskItem":
// the path "\Workspace\DiskItem\home\ann\art\a.tga" is the local path
// "/home/ann/art/a.tga". Shown are only the folders a user works in:
// QEL_ROOT, the working folder and the folders of the loaded projects,
// without the store's own places in them (the server root, the registry,
// the scratch store, the workspace database's folder but for its working
// folder); the folders above them are shown as the way there, holding
// only that way. Below a shown folder no symbolic link is followed: a
// path through one, or through "." or "..", is refused (kAccessDenied),
// and links are not listed. Nothing of the disk is a row of the store.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/CommandEngine.h"
#include "model/NamespaceModel.h"

namespace qelsvc {

inline constexpr std::u16string_view kDiskItemRoot = u"\\Workspace\\DiskItem";
inline constexpr std::u16string_view kDiskFolderType = u"\\Workspace\\DiskItem\\Folder\\";
inline constexpr std::u16string_view kDiskFileType = u"\\Workspace\\DiskItem\\File\\";

// Whether a namespace path is "\Workspace\DiskItem" or below it (ignoring case).
bool IsDiskItemPath(std::u16string_view path);

struct DiskItem {
    std::filesystem::path local; // "/" for "\Workspace\DiskItem" itself
    bool folder = false;
    // Only the way to shown folders: its children are the next steps of it.
    bool wayOnly = false;
    std::filesystem::path top; // the shown folder it lies in (not for the way)
};

// Whether `path` is one of the store's own places (its databases, the
// registry, the scratch store, the server root) or below one, but for the
// working folders in them and the folders on the way there.
bool IsStorePlace(const Model& model, const std::filesystem::path& path);
// The item of a disk path; kNoSuchPath when nothing is there or it is not
// shown, kAccessDenied for a path through a link, "." or "..".
[[nodiscard]] win::HRESULT FindDiskItem(const Model& model, std::u16string_view path, DiskItem& item);
// The names of a disk folder's shown children, in order (of their 16-bit units).
std::vector<Text> DiskChildren(const Model& model, const DiskItem& folder);
// "Name", "NamespaceType", "LocalPath", "WorkingPath" and "WkspcFlags" of
// a disk item; false for any other property.
bool DiskProperty(const DiskItem& item, std::u16string_view name, Text& value);
// The namespace path of a local path.
Text DiskItemPath(const std::filesystem::path& local);

// "GetPropertyNames" of a disk item: those DiskProperty answers.
[[nodiscard]] win::HRESULT DiskPropertyNames(CommandContext& context);

// "Disk_NewFolder".
CommandTable DiskCommands();

} // namespace qelsvc
