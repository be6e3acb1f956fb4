// The registry: hives of keys and typed values, kept as files below
// QelRoot()/registry (HKCU.hive, HKLM.hive, HKU.hive).
//
// HKEY_CLASSES_ROOT is the merged view of HKLM\Software\Classes and
// HKCU\Software\Classes: reads see both, the user's subkeys and values
// winning over the machine's of the same name; changes go to the machine's
// key unless the key exists only for the user (new keys are made on the
// side of their deepest existing parent); deletions remove the entry from
// both. Classes an earlier version kept in HKCR.hive are moved into the
// machine's Software\Classes on first use (HKCR.hive.imported is left).
// Keys nest at most 512 levels below the root of their hive (keys
// of HKEY_CLASSES_ROOT lie two levels down, below Software\Classes); a
// create beyond that fails with ERROR_INVALID_PARAMETER and writes nothing.
//
// Key names compare ignoring case and keep the case they were created
// with; subkeys enumerate in the order of their upper-cased names, values
// in the order they were first set. The A functions take and give 8-bit
// text in the active code page; string data (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ) is kept as 16-bit text with its terminator and converted
// by the A functions. Results are Win32 error numbers (ERROR_SUCCESS = 0).
//
// Every change is written to its hive file at once and atomically (in a
// RegistryBatch: at its commit); other processes see it on their next call. A hive file that cannot be read
// (also anything but a regular file, or a file above 1 GiB) makes every
// call on that hive fail with ERROR_BADDB and is left as it is; a change
// that would make the file larger fails with ERROR_CANTWRITE.
#pragma once

#include <cstdint>

#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000u});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002u});
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(std::uintptr_t{0x80000003u});

// Access rights. Values need KEY_QUERY_VALUE to be read and KEY_SET_VALUE
// to be written or deleted, subkeys KEY_ENUMERATE_SUB_KEYS to be listed and
// KEY_CREATE_SUB_KEY to be created; otherwise ERROR_ACCESS_DENIED.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Options and dispositions of RegCreateKeyEx. Volatile keys are kept like
// the others.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0;
constexpr DWORD REG_OPTION_VOLATILE = 0x1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Flags of RegGetValue.
constexpr DWORD RRF_RT_REG_NONE = 0x00000001;
constexpr DWORD RRF_RT_REG_SZ = 0x00000002;
constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x00000004;
constexpr DWORD RRF_RT_REG_BINARY = 0x00000008;
constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x00000020;
constexpr DWORD RRF_RT_REG_QWORD = 0x00000040;
constexpr DWORD RRF_RT_DWORD = RRF_RT_REG_BINARY | RRF_RT_REG_DWORD;
constexpr DWORD RRF_RT_QWORD = RRF_RT_REG_BINARY | RRF_RT_REG_QWORD;
constexpr DWORD RRF_RT_ANY = 0x0000FFFF;
constexpr DWORD RRF_NOEXPAND = 0x10000000;
constexpr DWORD RRF_ZEROONFAILURE = 0x20000000;

// Further results of the registry.
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_CANTOPEN = 1011;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_UNSUPPORTED_TYPE = 1630;

// Opens an existing key; a null or empty `subKey` opens `key` itself anew.
// Missing key: ERROR_FILE_NOT_FOUND.
LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegOpenKeyExW(HKEY key, const WCHAR* subKey, DWORD options, REGSAM desired, PHKEY result);
// Opens the key, creating it and any missing parents. `keyClass` and
// `security` are ignored; `disposition` may be null.
LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options, REGSAM desired,
                        const _SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LSTATUS RegCreateKeyExW(HKEY key, const WCHAR* subKey, DWORD reserved, WCHAR* keyClass, DWORD options, REGSAM desired,
                        const _SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LSTATUS RegCloseKey(HKEY key);

// Size protocol: `dataBytes` holds the buffer size and receives the size of
// the value (for the A functions and string types: of the converted
// text). Null `data` only asks for the size; a buffer that is too small
// gives ERROR_MORE_DATA with the size set. A null or empty name is the
// key's default value.
LSTATUS RegQueryValueExA(HKEY key, const char* name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes);
LSTATUS RegQueryValueExW(HKEY key, const WCHAR* name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes);
// String data without its terminator gets one.
LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataBytes);
LSTATUS RegSetValueExW(HKEY key, const WCHAR* name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataBytes);
LSTATUS RegDeleteValueA(HKEY key, const char* name);
LSTATUS RegDeleteValueW(HKEY key, const WCHAR* name);

// Deletes a key that has no subkeys (else ERROR_ACCESS_DENIED). An empty
// `subKey` deletes the key of the handle itself; hive roots cannot be
// deleted (ERROR_ACCESS_DENIED).
LSTATUS RegDeleteKeyA(HKEY key, const char* subKey);
LSTATUS RegDeleteKeyW(HKEY key, const WCHAR* subKey);
// Deletes the key with everything below it; a null `subKey` empties `key`.
LSTATUS RegDeleteTreeA(HKEY key, const char* subKey);
LSTATUS RegDeleteTreeW(HKEY key, const WCHAR* subKey);

// Enumeration by index from 0; past the end ERROR_NO_MORE_ITEMS. Name
// sizes are in characters (bytes for the A functions); on entry the buffer
// size including the terminator, on success the length without it. A name
// that does not fit gives ERROR_MORE_DATA. `keyClass` gives an empty text,
// `lastWrite` the time of the key's last change.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, char* name, LPDWORD nameChars, LPDWORD reserved, char* keyClass,
                      LPDWORD classChars, _FILETIME* lastWrite);
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, WCHAR* name, LPDWORD nameChars, LPDWORD reserved, WCHAR* keyClass,
                      LPDWORD classChars, _FILETIME* lastWrite);
LSTATUS RegEnumValueA(HKEY key, DWORD index, char* name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataBytes);
LSTATUS RegEnumValueW(HKEY key, DWORD index, WCHAR* name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataBytes);

// Counts and maximum lengths (in characters, without terminator; data in
// bytes) of the key's subkeys and values. Every output may be null.
LSTATUS RegQueryInfoKeyA(HKEY key, char* keyClass, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars,
                         LPDWORD maxValueBytes, LPDWORD securityBytes, _FILETIME* lastWrite);
LSTATUS RegQueryInfoKeyW(HKEY key, WCHAR* keyClass, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars,
                         LPDWORD maxValueBytes, LPDWORD securityBytes, _FILETIME* lastWrite);

// Reads a value of `key`\`subKey` (subKey may be null) restricted to the
// types in `flags` (else ERROR_UNSUPPORTED_TYPE). Strings always come back
// terminated; REG_EXPAND_SZ is expanded (%NAME% from the environment)
// unless RRF_NOEXPAND is given, and is then reported as REG_SZ.
LSTATUS RegGetValueA(HKEY key, const char* subKey, const char* value, DWORD flags, LPDWORD type, void* data,
                     LPDWORD dataBytes);
LSTATUS RegGetValueW(HKEY key, const WCHAR* subKey, const WCHAR* value, DWORD flags, LPDWORD type, void* data,
                     LPDWORD dataBytes);

// Changes made together. While a batch is open, the registry functions its
// thread calls change the hives in memory and read those changes back;
// Commit writes each hive the batch changed once. Every new file is
// written and synced before the first one replaces its hive, so a write
// that fails (a full disk, a file-size limit) or a process killed before
// that point leaves every hive as it was; only a crash between the
// replacements of two hives, or a failed replacement (which stops the
// rest), can leave one changed and the other not. A batch that ends
// without Commit drops its changes. A batch begins and ends on one thread;
// while open it holds HKCU, HKLM and HKU: other threads' calls and other
// processes' changes wait until it ends, so its thread must not wait for
// either.
class RegistryBatch {
public:
    RegistryBatch() = default;
    ~RegistryBatch(); // abandons a batch still open
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;

    // ERROR_BUSY when this thread has a batch open already, ERROR_CANTWRITE
    // when a hive cannot be locked.
    [[nodiscard]] LSTATUS Begin();
    // Writes the changes and ends the batch, also when it fails: a failure
    // (ERROR_CANTWRITE, ERROR_NOT_ENOUGH_MEMORY) before the first
    // replacement drops every change; ERROR_INVALID_FUNCTION when none is open.
    [[nodiscard]] LSTATUS Commit();
    // Drops the changes and ends the batch.
    void Abandon();

private:
    bool m_open = false;
};

} // namespace win

QEL_PLATFORM_API_END
