#include "qelplat/codepage.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qelplat/lasterror.h"

namespace win {
namespace {

constexpr WCHAR kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned bytes, which
// convert to the C1 control of the same value as the Windows tables do.
constexpr WCHAR kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// 0 means not chosen yet; GetACP then fills it from the environment.
std::atomic<UINT> g_activeCodePage{0};

UINT ConfiguredCodePage() {
    if (const char* env = std::getenv("QEL_CODEPAGE"); env && std::strcmp(env, "1252") == 0) return CP_1252;
    return CP_UTF8;
}

// Other values pass through unchanged, so callers still have to reject code pages they do not
// support.
UINT Resolve(UINT codePage) {
    if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP) return GetACP();
    return codePage;
}

// Outside 0x80..0x9F byte and character are equal. Inside, 0x80 gives 0x20AC, while the unassigned
// 0x81 stays 0x0081.
WCHAR Cp1252ToWide(unsigned char b) {
    if (b < 0x80 || b >= 0xA0) return b;
    WCHAR w = kCp1252High[b - 0x80];
    return w ? w : b;
}

// Returns the byte for a character, or -1 when 1252 has none.
int WideToCp1252(WCHAR w) {
    if (w < 0x80 || (w >= 0xA0 && w <= 0xFF)) return w;
    for (int i = 0; i < 32; ++i) {
        WCHAR m = kCp1252High[i];
        // An unassigned slot matches only its own C1 control: 0x0081 gives byte 0x81, but 0x0080
        // finds nothing, because that slot holds 0x20AC.
        if ((m && m == w) || (!m && w == 0x80 + i)) return 0x80 + i;
    }
    return -1;
}

// Decodes one UTF-8 sequence at s[0..n); returns its length and the code
// point, or 0 for an invalid sequence (one byte is then skipped).
int DecodeUtf8(const unsigned char* s, int n, std::uint32_t* cp) {
    unsigned char b = s[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    int len;
    std::uint32_t v, min;
    if ((b & 0xE0) == 0xC0) {
        len = 2;
        v = b & 0x1F;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
        v = b & 0x0F;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
        v = b & 0x07;
        min = 0x10000;
    } else
        return 0;
    if (len > n) return 0;
    for (int i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (s[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return len;
}

// Appends to dest while there is room; counts every unit in `needed`
// (wider than int, so that a result too large to report is seen).
struct WideSink {
    WCHAR* dest;
    int capacity;
    std::int64_t needed = 0;
    bool overflow = false;
    void Put(WCHAR w) {
        if (capacity > 0) {
            if (needed < capacity)
                dest[needed] = w;
            else
                overflow = true;
        }
        ++needed;
    }
};

struct ByteSink {
    char* dest;
    int capacity;
    std::int64_t needed = 0;
    bool overflow = false;
    // Whole characters only: a sequence that does not fit is not started.
    void Put(const unsigned char* bytes, int n) {
        if (capacity > 0) {
            if (!overflow && needed + n <= capacity)
                std::memcpy(dest + needed, bytes, std::size_t(n));
            else
                overflow = true;
        }
        needed += n;
    }
};

int Finish(std::int64_t needed, bool overflow) {
    if (needed > INT_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER); // the result cannot be counted in an int
        return 0;
    }
    if (overflow) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return int(needed);
}

} // namespace

UINT GetACP() {
    UINT cp = g_activeCodePage.load();
    if (cp == 0) {
        cp = ConfiguredCodePage();
        g_activeCodePage.store(cp);
    }
    return cp;
}

// Symbolic values are refused, since Resolve replaces them with what is stored here.
bool SetActiveCodePage(UINT codePage) {
    if (codePage != CP_UTF8 && codePage != CP_1252) return false;
    g_activeCodePage.store(codePage);
    return true;
}

bool IsSingleByteCodePage(UINT codePage) { return Resolve(codePage) == CP_1252; }

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceBytes, WCHAR* dest, int destChars) {
    codePage = Resolve(codePage);
    if (!source || sourceBytes == 0 || sourceBytes < -1 || destChars < 0 || (destChars > 0 && !dest) ||
        (codePage != CP_UTF8 && codePage != CP_1252)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(source);
    const std::size_t length = sourceBytes == -1 ? std::strlen(source) : 0;
    if (length >= std::size_t(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER); // with its terminator longer than an int counts
        return 0;
    }
    const int n = sourceBytes == -1 ? int(length) + 1 : sourceBytes;
    WideSink out{dest, destChars};
    if (codePage == CP_1252) {
        for (int i = 0; i < n; ++i) out.Put(Cp1252ToWide(s[i]));
        return Finish(out.needed, out.overflow);
    }
    for (int i = 0; i < n;) {
        std::uint32_t cp;
        int len = DecodeUtf8(s + i, n - i, &cp);
        if (len == 0) {
            if (flags & MB_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            out.Put(kReplacement);
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.Put(WCHAR(0xD800 + (cp >> 10)));
            out.Put(WCHAR(0xDC00 + (cp & 0x3FF)));
        } else {
            out.Put(WCHAR(cp));
        }
    }
    return Finish(out.needed, out.overflow);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* source, int sourceChars, char* dest, int destBytes,
                        const char* defaultChar, BOOL* usedDefaultChar) {
    codePage = Resolve(codePage);
    if (!source || sourceChars == 0 || sourceChars < -1 || destBytes < 0 || (destBytes > 0 && !dest) ||
        (codePage != CP_UTF8 && codePage != CP_1252) || (codePage == CP_UTF8 && (defaultChar || usedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int n = sourceChars;
    if (n == -1) {
        std::size_t length = 0;
        while (source[length]) ++length;
        if (length >= std::size_t(INT_MAX)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        n = int(length) + 1;
    }
    ByteSink out{dest, destBytes};
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    if (codePage == CP_1252) {
        const unsigned char fallback = defaultChar ? static_cast<unsigned char>(*defaultChar) : '?';
        for (int i = 0; i < n; ++i) {
            int b = WideToCp1252(source[i]);
            if (b < 0) {
                // A surrogate pair is one character and gets one default byte.
                if (source[i] >= 0xD800 && source[i] < 0xDC00 && i + 1 < n && source[i + 1] >= 0xDC00 &&
                    source[i + 1] < 0xE000)
                    ++i;
                b = fallback;
                if (usedDefaultChar) *usedDefaultChar = TRUE;
            }
            unsigned char c = static_cast<unsigned char>(b);
            out.Put(&c, 1);
        }
        return Finish(out.needed, out.overflow);
    }
    for (int i = 0; i < n; ++i) {
        std::uint32_t cp = source[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && source[i + 1] >= 0xDC00 && source[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (source[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            if (flags & WC_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            cp = kReplacement;
        }
        unsigned char b[4];
        int len;
        if (cp < 0x80) {
            b[0] = static_cast<unsigned char>(cp);
            len = 1;
        } else if (cp < 0x800) {
            b[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            b[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 2;
        } else if (cp < 0x10000) {
            b[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            b[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            b[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 3;
        } else {
            b[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            b[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            b[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            b[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 4;
        }
        out.Put(b, len);
    }
    return Finish(out.needed, out.overflow);
}

} // namespace win
