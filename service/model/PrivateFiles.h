// Files of the store that only their owner may read: the server root's
// folders are 0700, its databases and objects 0600.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace qelsvc {

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateFolder = 0700;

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
