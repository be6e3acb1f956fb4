// FormatMessage over the message tables of the system and of the system
// libraries.
#include "qelplat/message.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "qelplat/codepage.h"
#include "qelplat/lasterror.h"
#include "resource_internal.h"

namespace win {
namespace {

constexpr LANGID kEnglishUS = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
// Zero means that no language has been set, and English (US) is reported instead.
std::atomic<LANGID> g_userLanguage{0};

// Whether the tables (English) serve `languageId`.
bool LanguageAvailable(DWORD languageId) {
    if (languageId == 0) return true;
    // Checked before the narrowing cast: 0x10409 would otherwise become 0x0409 and pass as
    // English.
    if (languageId > 0xFFFF) return false;
    LANGID id = static_cast<LANGID>(languageId);
    if (PRIMARYLANGID(id) == LANG_NEUTRAL) {
        if (SUBLANGID(id) == SUBLANG_NEUTRAL) return true;
        // A neutral primary language with a default sublanguage stands for a real language, which
        // decides the answer. The system default is fixed to English, but the user default can be
        // changed, so the same id may be served at one time and refused at another.
        id = SUBLANGID(id) == SUBLANG_SYS_DEFAULT ? GetSystemDefaultUILanguage() : GetUserDefaultUILanguage();
    }
    return PRIMARYLANGID(id) == LANG_ENGLISH;
}

bool HasInserts(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p != '%') continue;
        char c = p[1];
        if (c >= '1' && c <= '9') return true;
        // Steps over the escaped character, so that in "%%1" the second percent sign does not
        // start an insert. A percent sign at the very end must not skip, or the loop would run
        // past the terminator.
        if (c) ++p;
    }
    return false;
}

// The UTF-8 text of the message, or null with the last error set.
const char* FindText(DWORD flags, const void* source, DWORD messageId, DWORD languageId) {
    if ((flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER)) ||
        !(flags & (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
    if (width != 0 && width != FORMAT_MESSAGE_MAX_WIDTH_MASK) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const detail::MessageEntry* entry = nullptr;
    bool moduleHasTable = false;
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
        const detail::MessageTable* table = detail::ModuleMessages(static_cast<HMODULE>(const_cast<void*>(source)));
        if (table) {
            moduleHasTable = true;
            entry = detail::FindMessage(*table, messageId);
        }
    }
    if (!entry && (flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
        entry = detail::FindMessage(detail::SystemMessages(), messageId);
        // A result that wraps a Win32 error has the text of that error.
        if (!entry && (messageId & 0xFFFF0000u) == 0x80070000u)
            entry = detail::FindMessage(detail::SystemMessages(), messageId & 0xFFFFu);
    }
    if (!entry) {
        bool noTable =
            (flags & FORMAT_MESSAGE_FROM_HMODULE) && !(flags & FORMAT_MESSAGE_FROM_SYSTEM) && !moduleHasTable;
        SetLastError(noTable ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_MR_MID_NOT_FOUND);
        return nullptr;
    }
    if (!LanguageAvailable(languageId)) {
        SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return nullptr;
    }
    if (!(flags & FORMAT_MESSAGE_IGNORE_INSERTS) && HasInserts(entry->text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return entry->text;
}

// The text as it is handed out: the escapes of message texts ("%%", "%n",
// "%.", "%!", "%0") resolved when inserts are processed, and line breaks
// folded for the maximum line width.
std::string Prepare(const char* text, DWORD flags) {
    std::string out;
    bool inserts = !(flags & FORMAT_MESSAGE_IGNORE_INSERTS);
    bool fold = (flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == FORMAT_MESSAGE_MAX_WIDTH_MASK;
    for (const char* p = text; *p; ++p) {
        if (inserts && *p == '%' && p[1]) {
            char c = *++p;
            if (c == '0') break;
            if (c == 'n')
                out += fold ? " " : "\r\n";
            else if (c == 'r')
                out += '\r';
            else if (c == 't')
                out += '\t';
            else
                out += c; // "%%", "%.", "%!", "% "
            continue;
        }
        if (fold && (*p == '\r' || *p == '\n')) {
            if (*p == '\r' && p[1] == '\n') ++p;
            if (p[1]) out += ' ';
            continue;
        }
        out += *p;
    }
    return out;
}

} // namespace

LANGID GetUserDefaultUILanguage() {
    LANGID id = g_userLanguage.load();
    return id ? id : kEnglishUS;
}

LANGID GetSystemDefaultUILanguage() { return kEnglishUS; }

DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     std::va_list* /*arguments*/) {
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (size) buffer[0] = '\0';
    const char* found = FindText(flags, source, messageId, languageId);
    if (!found) return 0;
    const std::string prepared = Prepare(found, flags);
    const std::string text = detail::AnsiFromUtf8(prepared.data(), prepared.size());
    if (text.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, WCHAR* buffer, DWORD size,
                     std::va_list* /*arguments*/) {
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (size) buffer[0] = 0;
    const char* found = FindText(flags, source, messageId, languageId);
    if (!found) return 0;
    const std::string text = Prepare(found, flags);
    const std::vector<WCHAR> wide = detail::WideFromUtf8(text.data(), text.size());
    if (wide.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = 0;
    return static_cast<DWORD>(wide.size());
}

namespace detail {

const MessageEntry* FindMessage(const MessageTable& table, DWORD id) {
    const MessageEntry* begin = table.entries;
    const MessageEntry* end = begin + table.count;
    const MessageEntry* e = std::lower_bound(begin, end, id, [](const MessageEntry& a, DWORD v) { return a.id < v; });
    return (e != end && e->id == id) ? e : nullptr;
}

const SystemLibrary* FindSystemLibrary(const char* name) {
    if (!name) return nullptr;
    std::string n(name);
    // Folds ASCII letters only, independent of the locale.
    std::transform(n.begin(), n.end(), n.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    // "WinInet.DLL" is reduced to "wininet" here, while a bare ".dll" is too short to be cut and
    // stays a name that matches nothing.
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dll") == 0) n.resize(n.size() - 4);
    const SystemLibrary& internet = InternetLibrary();
    return n == internet.name ? &internet : nullptr;
}

} // namespace detail

namespace testing {
// Passing 0 restores the English default.
void SetUserDefaultUILanguage(LANGID language) { g_userLanguage.store(language); }
} // namespace testing

} // namespace win
