#include "qelplat/timeformat.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <string>

#include "qelplat/codepage.h"
#include "qelplat/textconvert.h"

namespace win {

namespace {

// Beyond this many bytes a formatted time is taken to be runaway.
constexpr std::size_t kMaxTextBytes = 65536;

// The C runtime's conventions of the other platform in strftime formats:
// '#' drops leading zeros of numbers and selects the long forms of %c and
// %x.
std::string PortableFormat(const std::string& format) {
    std::string out;
    for (const char* p = format.c_str(); *p; ++p) {
        if (*p != '%' || p[1] == 0) {
            out += *p;
            continue;
        }
        ++p;
        if (*p != '#') {
            out += '%';
            out += *p;
            continue;
        }
        if (p[1] == 0) break;
        ++p;
        switch (*p) {
            case 'c':
                out += "%A, %B %-d, %Y, %X";
                break;
            case 'x':
                out += "%A, %B %-d, %Y";
                break;
            case 'd':
            case 'H':
            case 'I':
            case 'j':
            case 'm':
            case 'M':
            case 'S':
            case 'U':
            case 'w':
            case 'W':
            case 'y':
            case 'Y':
                out += "%-";
                out += *p;
                break;
            default:
                out += '%';
                out += *p;
                break;
        }
    }
    return out;
}

// The user's default locale (from the environment) as an object of its
// own; "C" when it cannot be loaded.
class DisplayLocale {
public:
    DisplayLocale() : m_locale(::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0))) {
        if (!m_locale) m_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    }
    ~DisplayLocale() {
        if (m_locale) ::freelocale(m_locale);
    }
    DisplayLocale(const DisplayLocale&) = delete;
    DisplayLocale& operator=(const DisplayLocale&) = delete;
    locale_t Get() const { return m_locale; }

    // The code page of the locale's 8-bit texts when it is one of ours
    // (a locale may use another character set than the ANSI code page),
    // else the ANSI code page.
    UINT CodePage() const {
        const char* set = ::nl_langinfo_l(CODESET, m_locale);
        if (!set) return CP_ACP;
        for (const char* utf8 : {"UTF-8", "utf8"})
            if (::strcasecmp(set, utf8) == 0) return CP_UTF8;
        for (const char* latin : {"ISO-8859-1", "ISO-8859-15", "CP1252", "WINDOWS-1252"})
            if (::strcasecmp(set, latin) == 0) return CP_1252;
        return CP_ACP;
    }

private:
    locale_t m_locale;
};

} // namespace

std::size_t wcsftime(WCHAR* buffer, std::size_t maxUnits, const WCHAR* format, const std::tm* fields) {
    if (!buffer || maxUnits == 0) return 0;
    buffer[0] = 0;
    if (!format || !fields) return 0;
    DisplayLocale locale;
    if (!locale.Get()) return 0;
    // Format and result in the character set of the locale's texts.
    const UINT codePage = locale.CodePage();
    std::string narrowFormat;
    if (!ToNarrow(codePage, WideView(format), narrowFormat)) return 0;
    const std::string portable = PortableFormat(narrowFormat);
    // No unit of the result takes more than four bytes.
    const std::size_t maxBytes = maxUnits < kMaxTextBytes / 4 ? maxUnits * 4 : kMaxTextBytes;
    std::string text;
    std::size_t n = 0;
    for (std::size_t room = maxBytes < 128 ? maxBytes : 128;; room = room * 2 < maxBytes ? room * 2 : maxBytes) {
        text.resize(room);
        n = ::strftime_l(text.data(), room, portable.c_str(), fields, locale.Get());
        // 0: no room, or an empty text.
        if (n > 0 || room == maxBytes) break;
    }
    if (n == 0) return 0;
    const int units = ToWide(codePage, std::string_view(text.data(), n), buffer, maxUnits - 1);
    if (units <= 0) {
        buffer[0] = 0;
        return 0;
    }
    buffer[units] = 0;
    return static_cast<std::size_t>(units);
}

} // namespace win
