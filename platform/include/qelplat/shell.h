// The places of the user's session that the client environment uses, all
// below QEL_ROOT here: drive letters (QEL_ROOT/drives/<Letter>, a link to
// the folder a letter stands for), the temporary folder (QEL_ROOT/Temp)
// and the start-up folder (QEL_ROOT/config/autostart, as XDG_CONFIG_HOME
// would hold it).
#pragma once

#include <filesystem>
#include <string>

#include "qelplat/export.h"
#include "qelplat/types.h"

QEL_PLATFORM_API_BEGIN

namespace win {

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_FIXED = 3;

// What a drive root ("Z:\", "Z:", "Z:/") is: DRIVE_FIXED while its letter's
// link leads to a folder, DRIVE_NO_ROOT_DIR when the letter stands for
// nothing, DRIVE_UNKNOWN for a text that names no drive letter.
UINT GetDriveTypeA(const char* rootPath);

// The link of drive letter `letter` (A-Z, either case); empty for any
// other character.
std::filesystem::path DriveLinkPath(char letter);

// The user's temporary folder with a trailing "/" (made when missing), as
// GetTempPathA: the length without the terminator, or the size needed.
DWORD GetTempPathA(DWORD size, char* buffer);

// Creates a new empty file with a unique name "<prefix>XXXXXX" in `folder`
// (mkstemp: no other file of that name can be taken over) and gives its
// path; empty with the last error set on failure.
std::string CreateUniqueFileA(const char* folder, const char* prefix);

// The folder of the programs started at every logon (made when missing).
std::filesystem::path StartupFolder();

} // namespace win

QEL_PLATFORM_API_END
