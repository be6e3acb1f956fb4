// Modules and their string resources.
//
// A module is the main program, a shared object loaded by the process, or
// one of the system libraries the platform provides itself ("wininet").
// The string resources of a shared object (or of the main program) are one
// table it exports under C linkage as
//   extern "C" const win::QEL_STRING_TABLE QelStringTable;
// (QEL_STRING_TABLE_EXPORT declares it). The table is looked up in exactly
// that object: a table found through one of its dependencies does not
// count. A library that other modules link against gives its table with
// SetModuleStringTable instead (an exported one would clash with the
// host's). Tables are written by the resource compiler of the build
// (`id "text"` lines, see xdk/environment/rc/rc2cpp.cpp).
//
// The main program exports its table as QelProgramStringTable instead:
// a program's symbols interpose those of the objects it loads, so one name
// for both would bind a loaded library's table to the program's.
// The main program's module (GetModuleHandleA(nullptr), also used for a
// null module handle) answers from its own table first and then from the
// process's default table, which a library sets with
// SetDefaultProcessStringTable; so a host that ships no texts of its own
// still gets the library's English ones.
//
// Texts are stored as UTF-8; LoadStringW gives 16-bit text, LoadStringA
// text in the active code page.
#pragma once

#include <cstdint>

#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

#define QEL_STRING_TABLE_SYMBOL "QelStringTable"
#define QEL_PROGRAM_STRING_TABLE_SYMBOL "QelProgramStringTable"
#define QEL_STRING_TABLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace win {

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using FARPROC = void (*)();

// One string resource: `length` bytes of UTF-8 at `text` (zero after them).
struct QEL_STRING_ENTRY {
    std::uint32_t id;
    std::uint32_t length;
    const char* text;
};

// Entries in ascending order of id, each id once.
struct QEL_STRING_TABLE {
    std::uint32_t magic; // QEL_STRING_TABLE_MAGIC
    std::uint32_t count;
    const QEL_STRING_ENTRY* entries;
};
constexpr std::uint32_t QEL_STRING_TABLE_MAGIC = 0x31544c51u; // "QLT1"

// The entry of `id` in `table`, or null (also for a null or damaged table).
const QEL_STRING_ENTRY* FindStringResource(const QEL_STRING_TABLE* table, UINT id);

// Flags of LoadLibraryExA.
constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;

// Flags of GetModuleHandleExA.
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

// Loads a shared object given by its absolute path, or opens a system
// library of the platform by name ("wininet" or "wininet.dll", any case).
// A name that is neither is refused with ERROR_MOD_NOT_FOUND: modules are
// never searched for, least of all in the current directory. Each
// successful call needs a FreeLibrary; loading the same object again gives
// the same handle. `reserved` must be null (else ERROR_INVALID_PARAMETER).
// The flags are accepted; a shared object is always loaded whole.
// Paths are text of the active code page, naming the file whose UTF-8
// name spells the same text; bytes that are not text of the code page
// give ERROR_NO_UNICODE_TRANSLATION. (GetModuleHandleA names the same way.)
HMODULE LoadLibraryExA(const char* fileName, void* reserved, DWORD flags);
HMODULE LoadLibraryA(const char* fileName);
BOOL FreeLibrary(HMODULE module);

// Null: the main program. Otherwise a module this process has loaded,
// named by its path or its file name (for system libraries the name, with
// or without ".dll"). ERROR_MOD_NOT_FOUND when there is none. No reference
// is added.
HMODULE GetModuleHandleA(const char* moduleName);
// FROM_ADDRESS: the module holding the address `name` (code or data of a
// loaded shared object or of the main program). Without
// UNCHANGED_REFCOUNT a reference is added (FreeLibrary it).
BOOL GetModuleHandleExA(DWORD flags, const char* name, HMODULE* module);
// The module's path (8-bit, active code page); as the Windows function the
// text is cut to `size` - 1 characters with ERROR_INSUFFICIENT_BUFFER when
// it does not fit. Null module: the main program. 0 on failure, with
// ERROR_NO_UNICODE_TRANSLATION for a path the code page cannot spell.
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size);
// An exported function of the module; null with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, const char* procName);

// String resource `id` of the module (null: the main program), as the
// Windows functions: at most `bufferMax` - 1 characters (bytes for the A
// form) are copied and terminated, the count copied is returned; 0 when
// the module has no such string (ERROR_RESOURCE_NAME_NOT_FOUND), when the
// string is empty, or for a buffer of no size. A text that does not fit is
// cut (in the A form possibly within a character of more than one byte).
int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int bufferMax);
int LoadStringW(HINSTANCE instance, UINT id, WCHAR* buffer, int bufferMax);

// Gives `module` (a shared object of the process) the string resources
// `table`, which must live as long as the module is loaded; they take the
// place of an exported table. FALSE with ERROR_INVALID_HANDLE for the main
// program, a system library or no module.
BOOL SetModuleStringTable(HMODULE module, const QEL_STRING_TABLE* table);

// The table the main program's module falls back to (see the top).
// Replaces any earlier one; null removes it. Returns the previous table.
const QEL_STRING_TABLE* SetDefaultProcessStringTable(const QEL_STRING_TABLE* table);
// Removes `table` as the default table if it is the one set (a library
// that is being unloaded withdraws its texts); true when it was.
bool ClearDefaultProcessStringTable(const QEL_STRING_TABLE* table);

} // namespace win

QEL_PLATFORM_API_END
