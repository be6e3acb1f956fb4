// Version resources of files: the record a library carries about itself
// (file and product version, texts such as "FileVersion"), read from the
// file as the version-information functions of Windows read it.
//
// The record has the Windows layout (VS_VERSIONINFO: the fixed part, then
// "StringFileInfo" with one string table per language and code page, and
// "VarFileInfo" with the "Translation" list). A shared object carries it
// in its section ".qelversion", put there at build time by
// qel_add_version_record (platform/CMakeLists.txt); the functions below
// read the section from the file itself, without loading it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000u;
constexpr DWORD VOS__WINDOWS32 = 0x00000004u;
constexpr DWORD VFT_DLL = 0x00000002u;
constexpr DWORD ERROR_BAD_FORMAT = 11;

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

// The bytes of a version record. Sizes are limited as on Windows: a
// record (and each of its parts) is at most 65535 bytes.
struct VersionRecord {
    WORD version[4] = {0, 0, 0, 0}; // file and product version
    WORD language = 0x0409;
    WORD codePage = 1200;                                           // UTF-16
    std::vector<std::pair<std::u16string, std::u16string>> strings; // "FileVersion" ...
};
// An empty vector when the record does not fit 65535 bytes.
std::vector<BYTE> BuildVersionResource(const VersionRecord& record);

// The section of a shared object that holds its record.
inline constexpr const char* kVersionSection = ".qelversion";

// Bytes GetFileVersionInfoA/W need for the file's record (the A form adds
// room for 8-bit copies of its texts); *handle is set to 0. 0 on failure:
// ERROR_FILE_NOT_FOUND (no such regular file), ERROR_BAD_FORMAT (not a
// shared object of this platform, or a damaged one),
// ERROR_RESOURCE_TYPE_NOT_FOUND (no record), ERROR_NO_UNICODE_TRANSLATION
// (an 8-bit name the code page cannot represent).
DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle);
DWORD GetFileVersionInfoSizeW(const WCHAR* fileName, DWORD* handle);
// Copies the record into `data` (`length` bytes, at least what the size
// function gave: else ERROR_INSUFFICIENT_BUFFER). `handle` is ignored.
BOOL GetFileVersionInfoA(const char* fileName, DWORD handle, DWORD length, void* data);
BOOL GetFileVersionInfoW(const WCHAR* fileName, DWORD handle, DWORD length, void* data);
// A value of the record in `block`: "\" the VS_FIXEDFILEINFO (length in
// bytes), "\VarFileInfo\Translation" the language/code-page pairs (bytes),
// "\StringFileInfo\<language><code page>\<name>" a text (length in
// characters with the terminator; keys match ignoring case). The A form
// needs a block of GetFileVersionInfoA and gives 8-bit text in the active
// code page. FALSE when there is no such value.
BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* length);
BOOL VerQueryValueW(const void* block, const WCHAR* subBlock, void** buffer, UINT* length);

// The Windows folders, which here are folders below QEL_ROOT:
// QEL_ROOT/Windows and QEL_ROOT/Windows/System32 (8-bit, active code page).
// As the Windows functions: the length without the terminator, or the size
// needed with it when `size` is too small.
UINT GetWindowsDirectoryA(char* buffer, UINT size);
UINT GetSystemDirectoryA(char* buffer, UINT size);

} // namespace win

QEL_PLATFORM_API_END
