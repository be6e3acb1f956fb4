/*
 * Converts file names between code pages, refusing text that the conversion functions report as
 * invalid or unmappable. Widen and Narrow each measure the result with a first call and convert
 * with a second. Failures end in Untranslatable, which sets the last error and returns false, so
 * callers can pass the result straight on.
 */
#include "filename.h"

#include <climits>
#include <cstring>
#include <vector>

#include "qelplat/codepage.h"
#include "qelplat/lasterror.h"

namespace win::detail {
namespace {

bool Untranslatable() {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
}

// `bytes` of 8-bit text in `codePage` as 16-bit text; false when it is not
// text of that code page.
bool Widen(UINT codePage, const char* text, std::size_t bytes, std::vector<WCHAR>& wide) {
    wide.clear();
    // The conversion functions treat a length of 0 as an error, so empty text is answered here.
    if (bytes == 0) return true;
    if (bytes > std::size_t(INT_MAX)) return Untranslatable();
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, int(bytes), nullptr, 0);
    if (n <= 0) return Untranslatable();
    wide.resize(std::size_t(n));
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, int(bytes), wide.data(), n) == n ||
           Untranslatable();
}

// 16-bit text in `codePage`; false when a character has no spelling there.
bool Narrow(UINT codePage, const WCHAR* text, std::size_t units, std::string& out) {
    out.clear();
    if (units == 0) return true;
    if (units > std::size_t(INT_MAX)) return Untranslatable();
    const bool singleByte = IsSingleByteCodePage(codePage);
    BOOL usedDefault = FALSE;
    // Single-byte pages report unmappable characters through usedDefault. For the others
    // WC_ERR_INVALID_CHARS makes the call itself fail, and the pointer stays null because UTF-8
    // does not accept one.
    BOOL* used = singleByte ? &usedDefault : nullptr;
    const DWORD flags = singleByte ? 0 : WC_ERR_INVALID_CHARS;
    const int n = WideCharToMultiByte(codePage, flags, text, int(units), nullptr, 0, nullptr, used);
    // The measuring call already reveals a substituted character, so nothing is converted in that
    // case.
    if (n <= 0 || usedDefault) return Untranslatable();
    out.resize(std::size_t(n));
    return WideCharToMultiByte(codePage, flags, text, int(units), out.data(), n, nullptr, used) == n ||
           Untranslatable();
}

} // namespace

bool FileNameFromAnsi(const char* name, std::string& utf8) {
    std::vector<WCHAR> wide;
    return Widen(CP_ACP, name, std::strlen(name), wide) && Narrow(CP_UTF8, wide.data(), wide.size(), utf8);
}

bool FileNameFromWide(const WCHAR* name, std::size_t units, std::string& utf8) {
    return Narrow(CP_UTF8, name, units, utf8);
}

bool AnsiFromFileName(const std::string& utf8, std::string& ansi) {
    std::vector<WCHAR> wide;
    return Widen(CP_UTF8, utf8.data(), utf8.size(), wide) && Narrow(CP_ACP, wide.data(), wide.size(), ansi);
}

} // namespace win::detail
