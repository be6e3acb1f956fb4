// Message tables: the texts of the system's error numbers and result codes
// (FormatMessage), the texts of the internet library, and the internet
// library's record of the server's last response.
//
// The system's table holds the common Win32 error numbers and the
// standard COM and OLE Automation results; a result that wraps a Win32
// error (facility 7) finds the text of that number. Texts end with a line
// break ("\r\n"), as the system stores them. They are available in English
// only: a language id of another primary language gives
// ERROR_RESOURCE_LANG_NOT_FOUND (1815); 0 searches every language; the
// neutral ids 0x400 and 0x800 stand for the user's and the system's
// default language.
//
// The internet library is the system library "wininet" (LoadLibraryExA):
// its message table holds the texts of the internet error numbers
// 12000 - 12174, and it exports InternetGetLastResponseInfoA.
#pragma once

#include <cstdarg>

#include "resource.h"
#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

using LANGID = WORD;

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD LANG_GERMAN = 0x07;
constexpr WORD SUBLANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr WORD SUBLANG_SYS_DEFAULT = 0x02;
constexpr WORD SUBLANG_ENGLISH_US = 0x01;
constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return static_cast<LANGID>((sub << 10) | primary); }
constexpr WORD PRIMARYLANGID(LANGID id) { return static_cast<WORD>(id & 0x3FF); }
constexpr WORD SUBLANGID(LANGID id) { return static_cast<WORD>(id >> 10); }
constexpr LANGID LANG_USER_DEFAULT = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);       // 0x400
constexpr LANGID LANG_SYSTEM_DEFAULT = MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT); // 0x800

constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// The user's and the system's user-interface language (English, US).
LANGID GetUserDefaultUILanguage();
LANGID GetSystemDefaultUILanguage();

// The text of message `messageId` in language `languageId` from the
// system's table (FROM_SYSTEM), from the message table of `source` (an
// HMODULE, FROM_HMODULE; with both flags the module is asked first), into
// `buffer` of `size` characters (bytes for the A form, in the active code
// page). Returns the characters stored without the terminator; 0 on
// failure with the last error set:
//   ERROR_MR_MID_NOT_FOUND       no such message;
//   ERROR_RESOURCE_LANG_NOT_FOUND the language is not available;
//   ERROR_RESOURCE_TYPE_NOT_FOUND the module has no message table;
//   ERROR_INSUFFICIENT_BUFFER    the text does not fit (nothing useful is
//                                stored);
//   ERROR_INVALID_PARAMETER      no buffer; FROM_STRING, ALLOCATE_BUFFER or
//                                a line width other than 0 and
//                                FORMAT_MESSAGE_MAX_WIDTH_MASK (not
//                                supported); a text with inserts (%1 ...)
//                                without IGNORE_INSERTS.
// With IGNORE_INSERTS inserts are copied as they stand. The line width
// FORMAT_MESSAGE_MAX_WIDTH_MASK turns line breaks into blanks and drops
// the final one. `arguments` is not used.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     std::va_list* arguments);
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, WCHAR* buffer, DWORD size,
                     std::va_list* arguments);

// Internet error numbers.
constexpr DWORD INTERNET_ERROR_BASE = 12000;
constexpr DWORD INTERNET_ERROR_LAST = 12174;
constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;

// The function the internet library exports as "InternetGetLastResponseInfoA":
// the calling thread's last server response. `length` holds the buffer
// size in bytes and receives the text length without terminator; a
// buffer that is too small gives FALSE with ERROR_INSUFFICIENT_BUFFER and
// the size needed (with terminator) in `length`.
using PFN_InternetGetLastResponseInfoA = BOOL (*)(DWORD* error, char* buffer, DWORD* length);
BOOL InternetGetLastResponseInfoA(DWORD* error, char* buffer, DWORD* length);

// Records the calling thread's last server response (error number and
// 8-bit text); the internet code of the platform calls it. Empty at start.
void SetInternetLastResponseInfo(DWORD error, const char* text);

namespace testing {
// The user-interface language GetUserDefaultUILanguage reports (0 resets).
void SetUserDefaultUILanguage(LANGID language);
// How InternetGetLastResponseInfoA behaves: as documented, failing with
// ERROR_INTERNET_INTERNAL_ERROR, throwing a C++ exception, or missing from
// the library's exports.
enum class LastResponseMode { Normal, Fail, Throw, Missing };
void SetInternetLastResponseMode(LastResponseMode mode);
} // namespace testing

} // namespace win

QEL_PLATFORM_API_END
