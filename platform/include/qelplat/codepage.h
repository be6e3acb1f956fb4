// Code-page conversion between 8-bit and 16-bit text. The active 8-bit
// code page (CP_ACP) is UTF-8 unless the setting selects Windows-1252:
// the environment variable QEL_CODEPAGE ("65001" or "1252") read on first
// use, or SetActiveCodePage.
#pragma once

#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_1252 = 1252;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

UINT GetACP();
// Selects the active code page (65001 or 1252); returns false otherwise.
bool SetActiveCodePage(UINT codePage);
// True when every character of the code page is one byte.
bool IsSingleByteCodePage(UINT codePage);

// As the Windows functions: a source length of -1 converts up to and
// including the terminating zero; a destination size of 0 asks for the
// size needed; a destination that is too small gives 0 with
// ERROR_INSUFFICIENT_BUFFER (it may have been written partly); a length
// or a result an int cannot count gives 0 with ERROR_INVALID_PARAMETER.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceBytes, WCHAR* dest, int destChars);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* source, int sourceChars, char* dest, int destBytes,
                        const char* defaultChar, BOOL* usedDefaultChar);

} // namespace win

QEL_PLATFORM_API_END
