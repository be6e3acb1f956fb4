// The registry values the mapper reads and writes, and how it reads them:
// whole values, terminated, whatever their length.
#pragma once

#include <string>

#include "foundation/QelString.h"
#include "qelplat/registry.h"

namespace qelmapping {

inline constexpr const char* kWorkspaceKey = "Software\\Qel\\korvane_client\\Workspace";
inline constexpr const char* kIntegrationsKey = "Software\\Qel\\korvane_client\\Integrations";
inline constexpr const char* kWorkingPathRoot = "WorkingPathRoot";
inline constexpr const char* kWorkingPathRootUnmapped = "WorkingPathRootUnmapped";
inline constexpr const char* kUseDriveMapping = "UseDriveMapping";
inline constexpr const char* kQelUsername = "QelUsername";
inline constexpr const char* kHostname = "Hostname";
inline constexpr const char* kWorkingPath = "WorkingPath";
inline constexpr const char* kUnloaded = "Unloaded";
inline constexpr const char* kActiveBranchesPrefix = "ActiveBranches_";
inline constexpr const char* kBranchPathPrefix = "BranchPath_";
inline constexpr const char* kDontAskAboutWorkingOffline = "DontAskAboutWorkingOffline";
inline constexpr const char* kConnectToServer = "ConnectToServer";

// The value's whole data as 8-bit text (terminated, also when the stored
// data is not); "" when it is missing or cannot be read. The value's type
// is not looked at.
std::string ReadText(win::HKEY key, const char* name);
// The value as 16-bit text from the active code page.
CQelString ReadString(win::HKEY key, const char* name);
// A 4-byte value; `fallback` when it is missing or of another size.
win::DWORD ReadDword(win::HKEY key, const char* name, win::DWORD fallback);
// HKCU\`subKey`\`name` as a DWORD, the key made when it is missing; false
// when it cannot be written.
bool WriteUserDword(const char* subKey, const char* name, win::DWORD value);
// HKCU\`subKey`\`name`, or `fallback`.
win::DWORD ReadUserDword(const char* subKey, const char* name, win::DWORD fallback);

} // namespace qelmapping
