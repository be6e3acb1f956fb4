// CQelString: editing in place, formatting, escaping, splitting, stream
// records and date texts.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "foundation/QelString.h"
#include "qelplat/bstr.h"
#include "qelplat/printfgrammar.h"
#include "qelplat/stream.h"
#include "qelplat/time.h"
#include "qelplat/wprintf.h"
#include "qelplat/wstr.h"

using win::BSTR;
using win::HRESULT;
using win::WCHAR;

// The stored record is little-endian, and so are the characters written
// straight from the system string.
static_assert(std::endian::native == std::endian::little, "stream records assume a little-endian host");

namespace {

const WCHAR kEmptyText[1] = {0};

// A record whose byte count cannot describe a string.
constexpr HRESULT kBadRecord = win::HRESULT_FROM_WIN32(win::ERROR_INVALID_DATA);
// Records up to this size are read straight into their system string.
constexpr std::uint32_t kDirectRecordBytes = 1u << 20;

unsigned int LengthOf(BSTR text) { return win::SysStringLen(text); }

// Shortens a system string in place: new terminator, new byte count.
void SetLengthInPlace(BSTR text, unsigned int length) {
    text[length] = 0;
    const std::uint32_t bytes = length * 2u;
    std::memcpy(reinterpret_cast<unsigned char*>(text) - sizeof bytes, &bytes, sizeof bytes);
}

// True when `p` points into the `length` characters of `text` or at its
// terminator (compared as addresses, as the pointers may be unrelated).
bool PointsInto(const WCHAR* p, const WCHAR* text, unsigned int length) {
    std::less_equal<const WCHAR*> le;
    return text && p && le(text, p) && le(p, text + length);
}

// --- trimming --------------------------------------------------------------

template <class Match>
void TrimLeftIn(BSTR text, Match match) {
    if (!text) return;
    const unsigned int length = LengthOf(text);
    unsigned int skip = 0;
    while (skip < length && text[skip] != 0 && match(text[skip])) ++skip;
    if (skip == 0) return;
    std::memmove(text, text + skip, (length - skip + 1) * sizeof(WCHAR));
    SetLengthInPlace(text, length - skip);
}

template <class Match>
void TrimRightIn(BSTR text, Match match) {
    if (!text) return;
    const unsigned int length = LengthOf(text);
    unsigned int runStart = UINT_MAX;
    for (unsigned int i = 0; i < length && text[i] != 0; ++i) {
        if (!match(text[i]))
            runStart = UINT_MAX;
        else if (runStart == UINT_MAX)
            runStart = i;
    }
    if (runStart != UINT_MAX) SetLengthInPlace(text, runStart);
}

bool HasText(const WCHAR* set) { return set && *set; }

// Keeps the characters of the counted text for which `drop` is false;
// returns how many were dropped.
template <class Drop>
int CompactIn(BSTR text, Drop drop) {
    const unsigned int length = LengthOf(text);
    unsigned int write = 0;
    for (unsigned int read = 0; read < length; ++read)
        if (!drop(text[read])) text[write++] = text[read];
    if (write != length) SetLengthInPlace(text, write);
    return static_cast<int>(length - write);
}

// A new system string: `text` with `count` characters inserted before the
// clamped `index`; null when it cannot be made.
BSTR Spliced(BSTR text, int index, const WCHAR* insert, unsigned int count) {
    const unsigned int length = LengthOf(text);
    if (count > UINT_MAX - length) return nullptr;
    const unsigned int at = index <= 0 ? 0u : std::min(static_cast<unsigned int>(index), length);
    BSTR fresh = win::SysAllocStringLen(nullptr, length + count);
    if (!fresh) return nullptr;
    if (at) std::memcpy(fresh, text, at * sizeof(WCHAR));
    std::memcpy(fresh + at, insert, count * sizeof(WCHAR));
    if (length > at) std::memcpy(fresh + at + count, text + at, (length - at) * sizeof(WCHAR));
    return fresh;
}

// Moves the characters first ... last of the text up to its first zero by
// `shift`.
void MapLetters(WCHAR* text, WCHAR first, WCHAR last, int shift) {
    for (; *text; ++text)
        if (*text >= first && *text <= last) *text = static_cast<WCHAR>(*text + shift);
}

// --- formatting estimate ---------------------------------------------------

struct ArgList {
    std::va_list list;
};

struct FormatPlan {
    std::uint64_t units = 0;
    // Positions of the size prefixes F, L and N, which the C runtime of
    // the 16-bit printf ignores; they are taken out of the format handed
    // to the printf of this platform.
    std::vector<std::size_t> ignoredPrefixes;
};

// A width or precision: '*' takes the next int argument, else its digits.
// False for a negative argument.
bool ReadCount(win::PrintfCount from, int digits, ArgList& args, int& value) {
    value = from == win::PrintfCount::Argument ? va_arg(args.list, int) : digits;
    return value >= 0;
}

// The size prefixes of the 16-bit C runtime: "I64", "h" and "l"; "F", "L"
// and "N" are skipped.
enum class SizePrefix { None, Short, Long, Int64, Skipped, Unknown };

SizePrefix PrefixOf(win::PrintfSize size) {
    switch (size) {
        case win::PrintfSize::None:
            return SizePrefix::None;
        case win::PrintfSize::Short:
            return SizePrefix::Short;
        case win::PrintfSize::Long:
            return SizePrefix::Long;
        case win::PrintfSize::Int64:
            return SizePrefix::Int64;
        case win::PrintfSize::Far:
        case win::PrintfSize::LongDouble:
        case win::PrintfSize::Near:
            return SizePrefix::Skipped;
        default:
            return SizePrefix::Unknown;
    }
}

// Room for one text argument: its length cut to the precision, at least
// the width.
std::uint64_t TextRoom(std::uint64_t length, int width, int precision) {
    if (precision >= 0) length = std::min<std::uint64_t>(length, static_cast<unsigned int>(precision));
    return std::max<std::uint64_t>(length, static_cast<unsigned int>(width));
}

// Sizes the output of `format` and consumes the arguments as the
// formatting will. E_INVALIDARG for an unsupported conversion or a
// negative width or precision.
HRESULT PlanFormat(const WCHAR* format, ArgList& args, FormatPlan& plan) {
    std::uint64_t total = 0;
    const WCHAR* p = format;
    while (*p) {
        if (*p != '%' || p[1] == '%') {
            // Literal text; "%%" gives one character.
            p += *p == '%' ? 2 : 1;
            ++total;
            continue;
        }
        win::PrintfConversion scanned;
        if (!win::ScanPrintfConversion(p, SIZE_MAX, scanned, {.farNearPrefixes = true})) return win::E_INVALIDARG;
        const std::uint64_t extra = scanned.alt ? 2 : 0;
        int width = 0;
        int precision = -1;
        if (!ReadCount(scanned.widthFrom, scanned.width, args, width)) return win::E_INVALIDARG;
        if (scanned.precisionFrom != win::PrintfCount::None &&
            !ReadCount(scanned.precisionFrom, scanned.precision, args, precision))
            return win::E_INVALIDARG;
        const SizePrefix size = PrefixOf(scanned.size);
        if (size == SizePrefix::Unknown) return win::E_INVALIDARG;
        if (size == SizePrefix::Skipped)
            plan.ignoredPrefixes.push_back(static_cast<std::size_t>(p - format) + scanned.sizeOffset);
        const std::uint64_t w = static_cast<unsigned int>(width);
        const std::uint64_t prec = precision < 0 ? 0u : static_cast<unsigned int>(precision);
        std::uint64_t room = 0;
        const WCHAR conversion = scanned.type;
        static constexpr char kInt64Types[] = {'d', 'i', 'o', 'u', 'x', 'X'};
        if (size == SizePrefix::Int64 && !std::memchr(kInt64Types, static_cast<char>(conversion), sizeof kInt64Types))
            return win::E_INVALIDARG;
        switch (conversion) {
            case 's':
            case 'S': {
                // A skipped prefix leaves the plain conversion, as the printf sees it.
                const bool wide = size == SizePrefix::Long ||
                                  ((size == SizePrefix::None || size == SizePrefix::Skipped) && conversion == 's');
                std::uint64_t length = 6; // "(null)"
                if (wide) {
                    const WCHAR* text = va_arg(args.list, const WCHAR*);
                    if (text) length = precision >= 0 ? win::wcsnlen(text, prec) : win::wcslen(text);
                } else {
                    const char* text = va_arg(args.list, const char*);
                    // No code page gives more 16-bit units than bytes.
                    if (text) length = precision >= 0 ? strnlen(text, prec) : std::strlen(text);
                }
                room = TextRoom(std::max<std::uint64_t>(length, 1), width, precision);
                break;
            }
            case 'c':
            case 'C':
                (void)va_arg(args.list, int);
                room = std::max<std::uint64_t>(TextRoom(2, width, precision), 1);
                break;
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                if (size == SizePrefix::Int64)
                    (void)va_arg(args.list, long long);
                else
                    (void)va_arg(args.list, int);
                // Sign and digits beyond a long precision need one more.
                room = std::max<std::uint64_t>(w + prec + 1, 32);
                break;
            case 'e':
            case 'g':
            case 'G':
                (void)va_arg(args.list, double);
                // "-d.<precision>e+ddd", or the fixed form of %g, at most.
                room = std::max<std::uint64_t>({w + prec, w, prec + 10, 128});
                break;
            case 'f':
                (void)va_arg(args.list, double);
                // The largest double has 309 digits before the point.
                room = std::max<std::uint64_t>(312 + (precision < 0 ? 6 : prec), w);
                break;
            case 'p':
                (void)va_arg(args.list, void*);
                room = std::max<std::uint64_t>(w + prec + 1, 32);
                break;
            case 'n':
                (void)va_arg(args.list, void*);
                room = 0;
                break;
            default:
                return win::E_INVALIDARG;
        }
        p += scanned.length;
        total += room + extra;
    }
    plan.units = total;
    return win::S_OK;
}

// --- escapes ---------------------------------------------------------------

bool IsEscaped(WCHAR c) {
    switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '<':
        case '>':
        case '|':
        case '%':
        case ',':
        case '"':
            return true;
        default:
            return false;
    }
}

int HexValue(WCHAR c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The character of the escape whose two code characters are `a` and `b`,
// or 0 when they are none of the codes.
WCHAR DecodedEscape(WCHAR a, WCHAR b) {
    if (a < '0' || a > '9') return 0;
    const int low = HexValue(b);
    if (low < 0) return 0;
    const WCHAR c = static_cast<WCHAR>((a - '0') * 16 + low);
    return c == ' ' || IsEscaped(c) ? c : 0;
}

WCHAR* PutEscape(WCHAR* out, WCHAR c) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    *out++ = u'%';
    *out++ = kDigits[(c >> 4) & 0xF];
    *out++ = kDigits[c & 0xF];
    return out;
}

// --- splitting -------------------------------------------------------------

// Calls `piece(start, end)` for every non-empty run of the counted text
// between characters for which `isSeparator` holds; returns how many.
template <class IsSeparator, class Piece>
unsigned int ForEachPiece(const WCHAR* text, unsigned int length, IsSeparator isSeparator, Piece piece) {
    unsigned int count = 0;
    unsigned int start = 0;
    for (unsigned int i = 0; i <= length; ++i) {
        if (i < length && !isSeparator(text[i])) continue;
        if (i > start) {
            piece(start, i);
            ++count;
        }
        start = i + 1;
    }
    return count;
}

// --- date texts ------------------------------------------------------------

// A small reader with the rules of the C runtime's scan functions for the
// directives "%s", "%d", white space and literal characters.
class ScanText {
public:
    explicit ScanText(const WCHAR* text) : m_p(text) {}

    void SkipSpace() {
        while (*m_p && win::iswspace(*m_p)) ++m_p;
    }
    // "%s": a run of non-blank characters.
    bool Word(const WCHAR*& start, std::size_t& length) {
        SkipSpace();
        start = m_p;
        while (*m_p && !win::iswspace(*m_p)) ++m_p;
        length = static_cast<std::size_t>(m_p - start);
        return length > 0;
    }
    // "%d": optional sign and decimal digits.
    bool Number(int& value) {
        SkipSpace();
        const WCHAR* p = m_p;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        if (*p < '0' || *p > '9') return false;
        long long v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + (*p - '0');
            if (v > INT_MAX) return false;
        }
        m_p = p;
        value = static_cast<int>(negative ? -v : v);
        return true;
    }
    bool Literal(WCHAR c) {
        if (*m_p != c) return false;
        ++m_p;
        return true;
    }

private:
    const WCHAR* m_p;
};

// Month 1 ... 12 of an English three-letter name (exact case), else 0.
int MonthOfName(const WCHAR* name, std::size_t length) {
    static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (length != 3) return 0;
    for (int m = 0; m < 12; ++m)
        if (name[0] == WCHAR(kMonths[m][0]) && name[1] == WCHAR(kMonths[m][1]) && name[2] == WCHAR(kMonths[m][2]))
            return m + 1;
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Trimming

void CQelString::TrimLeft() {
    TrimLeftIn(SysText(), [](WCHAR c) { return win::iswspace(c); });
}

void CQelString::TrimLeft(unsigned short c) {
    TrimLeftIn(SysText(), [c](WCHAR x) { return x == c; });
}

void CQelString::TrimLeft(const unsigned short* set) {
    if (!HasText(set)) return;
    TrimLeftIn(SysText(), [set](WCHAR x) { return win::wcschr(set, x) != nullptr; });
}

void CQelString::TrimRight() {
    TrimRightIn(SysText(), [](WCHAR c) { return win::iswspace(c); });
}

void CQelString::TrimRight(unsigned short c) {
    TrimRightIn(SysText(), [c](WCHAR x) { return x == c; });
}

void CQelString::TrimRight(const unsigned short* set) {
    if (!HasText(set)) return;
    TrimRightIn(SysText(), [set](WCHAR x) { return win::wcschr(set, x) != nullptr; });
}

// ---------------------------------------------------------------------------
// Removing and replacing

int CQelString::Remove(unsigned short c) {
    if (!m_pBody) return -1;
    BSTR text = SysText();
    if (!text || c == 0) return 0;
    return CompactIn(text, [c](WCHAR x) { return x == c; });
}

int CQelString::Remove(const CQelString& text, bool /*flag*/) {
    if (!m_pBody) return -1;
    BSTR own = SysText();
    BSTR sub = text.SysText();
    const unsigned int length = LengthOf(own);
    const unsigned int subLength = LengthOf(sub);
    if (length == 0 || subLength == 0) return 0;
    unsigned int write = 0;
    unsigned int read = 0;
    int removed = 0;
    while (read < length) {
        if (length - read >= subLength && std::memcmp(own + read, sub, subLength * sizeof(WCHAR)) == 0) {
            read += subLength;
            ++removed;
        } else {
            own[write++] = own[read++];
        }
    }
    if (removed) SetLengthInPlace(own, write);
    return removed;
}

int CQelString::RemoveAll(const CQelString& characters) {
    if (!m_pBody) return -1;
    BSTR own = SysText();
    BSTR set = characters.SysText();
    const unsigned int setLength = LengthOf(set);
    if (LengthOf(own) == 0 || setLength == 0) return 0;
    // Removing the string's own characters from itself drops everything
    // before anything is written, so `set` is never overwritten while read.
    return CompactIn(own, [set, setLength](WCHAR x) { return std::find(set, set + setLength, x) != set + setLength; });
}

int CQelString::Replace(unsigned short from, unsigned short to) {
    if (!m_pBody) return -1;
    BSTR text = SysText();
    if (!text || from == 0 || to == 0 || from == to) return 0;
    const unsigned int length = LengthOf(text);
    int count = 0;
    for (unsigned int i = 0; i < length; ++i) {
        if (text[i] == from) {
            text[i] = to;
            ++count;
        }
    }
    return count;
}

int CQelString::Replace(const unsigned short* from, const unsigned short* to) {
    if (!m_pBody) return -1;
    BSTR text = SysText();
    const unsigned int length = LengthOf(text);
    if (!HasText(from) || !HasText(to) || from == to || length == 0) return 0;

    // Texts inside the string itself are read before it is rewritten.
    std::vector<WCHAR> fromCopy, toCopy;
    if (PointsInto(from, text, length)) {
        fromCopy.assign(from, from + win::wcslen(from) + 1);
        from = fromCopy.data();
    }
    if (PointsInto(to, text, length)) {
        toCopy.assign(to, to + win::wcslen(to) + 1);
        to = toCopy.data();
    }
    const unsigned int fromLength = static_cast<unsigned int>(win::wcslen(from));
    const unsigned int toLength = static_cast<unsigned int>(win::wcslen(to));

    // The occurrences, segment by segment across embedded zeros.
    std::vector<unsigned int> hits;
    for (unsigned int pos = 0; pos < length;) {
        const WCHAR* hit = win::wcsstr(text + pos, from);
        if (hit) {
            hits.push_back(static_cast<unsigned int>(hit - text));
            pos = hits.back() + fromLength;
        } else {
            pos += static_cast<unsigned int>(win::wcslen(text + pos)) + 1;
        }
    }
    if (hits.empty()) return 0;

    const long long newLength = static_cast<long long>(length) +
                                static_cast<long long>(hits.size()) * (static_cast<long long>(toLength) - fromLength);
    if (newLength > static_cast<long long>(UINT_MAX)) return 0;
    // Growing: into a new system string. Otherwise in place, the write
    // position never passing the read position.
    BSTR target = text;
    if (newLength > length) {
        target = win::SysAllocStringLen(nullptr, static_cast<unsigned int>(newLength));
        if (!target) return 0;
    }
    unsigned int read = 0;
    unsigned int write = 0;
    for (unsigned int hit : hits) {
        std::memmove(target + write, text + read, (hit - read) * sizeof(WCHAR));
        write += hit - read;
        std::memcpy(target + write, to, toLength * sizeof(WCHAR));
        write += toLength;
        read = hit + fromLength;
    }
    std::memmove(target + write, text + read, (length - read) * sizeof(WCHAR));
    write += length - read;
    if (target != text)
        TakeSysString(target);
    else if (write != length)
        SetLengthInPlace(text, write);
    return static_cast<int>(hits.size());
}

// ---------------------------------------------------------------------------
// Inserting, deleting, case

int CQelString::Insert(int index, unsigned short c) {
    if (!m_pBody) return -1;
    BSTR fresh = Spliced(SysText(), index, &c, 1);
    if (!fresh) return -1;
    TakeSysString(fresh);
    return static_cast<int>(LengthOf(fresh));
}

int CQelString::Insert(int index, const unsigned short* text) {
    if (!m_pBody) return -1;
    if (!HasText(text)) return static_cast<int>(GetLength());
    // The new string is complete before the old one is released, so `text`
    // may lie inside it.
    BSTR fresh = Spliced(SysText(), index, text, static_cast<unsigned int>(win::wcslen(text)));
    if (!fresh) return -1;
    TakeSysString(fresh);
    return static_cast<int>(LengthOf(fresh));
}

int CQelString::Delete(int index, int count) {
    if (!m_pBody) return -1;
    BSTR text = SysText();
    const unsigned int length = LengthOf(text);
    const unsigned int at = index < 0 ? 0u : static_cast<unsigned int>(index);
    if (count < 1 || at >= length) return 0;
    const unsigned int removed = std::min(static_cast<unsigned int>(count), length - at);
    std::memmove(text + at, text + at + removed, (length - at - removed + 1) * sizeof(WCHAR));
    SetLengthInPlace(text, length - removed);
    return static_cast<int>(removed);
}

// The library never changes the C runtime's locale, and in its default
// locale the case mappings change the letters A-Z and a-z only.
long CQelString::MakeLower() {
    if (!m_pBody) return win::E_FAIL;
    if (BSTR text = SysText()) MapLetters(text, 'A', 'Z', 'a' - 'A');
    return win::S_OK;
}

long CQelString::MakeUpper() {
    if (!m_pBody) return win::E_FAIL;
    if (BSTR text = SysText()) MapLetters(text, 'a', 'z', 'A' - 'a');
    return win::S_OK;
}

// ---------------------------------------------------------------------------
// Formatting

long CQelString::FormatV(const unsigned short* format, std::va_list arguments) {
    if (!m_pBody) return win::E_FAIL;
    if (!HasText(format)) return win::E_INVALIDARG;
    FormatPlan plan;
    {
        ArgList scan;
        va_copy(scan.list, arguments);
        HRESULT hr = PlanFormat(format, scan, plan);
        va_end(scan.list);
        if (win::FAILED(hr)) return hr;
    }
    std::vector<WCHAR> cleaned;
    if (!plan.ignoredPrefixes.empty()) {
        const std::size_t formatLength = win::wcslen(format);
        cleaned.reserve(formatLength + 1);
        std::size_t next = 0;
        for (std::size_t i = 0; i <= formatLength; ++i) {
            if (next < plan.ignoredPrefixes.size() && plan.ignoredPrefixes[next] == i)
                ++next;
            else
                cleaned.push_back(format[i]);
        }
    }
    // The arguments and the format may point into this string's text:
    // it is released only after the new text is made.
    BSTR fresh =
        plan.units <= UINT_MAX ? win::SysAllocStringLen(nullptr, static_cast<unsigned int>(plan.units)) : nullptr;
    if (!fresh) {
        TakeSysString(nullptr);
        return win::E_OUTOFMEMORY;
    }
    ArgList args;
    va_copy(args.list, arguments);
    const int produced = win::_vsnwprintf(fresh, plan.units, cleaned.empty() ? format : cleaned.data(), args.list);
    va_end(args.list);
    if (produced <= 0) {
        win::SysFreeString(fresh);
        TakeSysString(nullptr);
        return produced == 0 ? win::S_OK : win::E_FAIL;
    }
    SetLengthInPlace(fresh, static_cast<unsigned int>(produced));
    TakeSysString(fresh);
    return win::S_OK;
}

CQelString& CQelString::Format(const unsigned short* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    FormatV(format, arguments);
    va_end(arguments);
    return *this;
}

CQelString QelFormatString(const unsigned short* format, ...) {
    CQelString result;
    std::va_list arguments;
    va_start(arguments, format);
    const long hr = result.FormatV(format, arguments);
    va_end(arguments);
    if (win::FAILED(hr) || result.IsNull()) result.Copy(kEmptyText);
    return result;
}

// ---------------------------------------------------------------------------
// Escapes

long CQelString::EscapeStdCodes(CQelString& target) const {
    if (!m_pBody || !target.m_pBody) return win::E_FAIL;
    const WCHAR* text = SysText() ? SysText() : kEmptyText;
    const std::size_t length = win::wcslen(text);
    std::size_t leading = 0;
    while (leading < length && text[leading] == ' ') ++leading;
    std::size_t trailing = 0;
    while (trailing < length - leading && text[length - 1 - trailing] == ' ') ++trailing;
    std::size_t size = 3 * (leading + trailing);
    for (std::size_t i = leading; i < length - trailing; ++i) size += IsEscaped(text[i]) ? 3 : 1;
    if (size > UINT_MAX) return win::E_OUTOFMEMORY;
    BSTR fresh = win::SysAllocStringLen(nullptr, static_cast<unsigned int>(size));
    if (!fresh) return win::E_OUTOFMEMORY;
    WCHAR* out = fresh;
    for (std::size_t i = 0; i < leading; ++i) out = PutEscape(out, ' ');
    for (std::size_t i = leading; i < length - trailing; ++i) {
        if (IsEscaped(text[i]))
            out = PutEscape(out, text[i]);
        else
            *out++ = text[i];
    }
    for (std::size_t i = 0; i < trailing; ++i) out = PutEscape(out, ' ');
    target.TakeSysString(fresh);
    return win::S_OK;
}

CQelString CQelString::EscapeStdCodes() const {
    CQelString result(kEmptyText);
    EscapeStdCodes(result);
    return result;
}

long CQelString::ResolveStdCodeEscapes(CQelString& target) const {
    if (!m_pBody || !target.m_pBody) return win::E_FAIL;
    const WCHAR* text = SysText() ? SysText() : kEmptyText;
    const std::size_t length = win::wcslen(text);
    BSTR fresh = win::SysAllocStringLen(nullptr, static_cast<unsigned int>(length));
    if (!fresh) return win::E_OUTOFMEMORY;
    std::size_t write = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const WCHAR decoded = text[i] == '%' && i + 2 < length ? DecodedEscape(text[i + 1], text[i + 2]) : 0;
        if (decoded) {
            fresh[write++] = decoded;
            i += 2;
        } else {
            fresh[write++] = text[i];
        }
    }
    SetLengthInPlace(fresh, static_cast<unsigned int>(write));
    target.TakeSysString(fresh);
    return win::S_OK;
}

CQelString CQelString::ResolveStdCodeEscapes() const {
    CQelString result(kEmptyText);
    ResolveStdCodeEscapes(result);
    return result;
}

// ---------------------------------------------------------------------------
// Suffix numbers and splitting

int CQelString::GetSuffixNumber(unsigned int& position) const {
    if (!m_pBody) {
        position = 0;
        return 0;
    }
    static const WCHAR kDigits[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0};
    BSTR text = SysText();
    const unsigned int length = LengthOf(text);
    position = length;
    if (length == 0) return 0;
    unsigned int runStart = 0;
    unsigned int previous = UINT_MAX;
    for (const WCHAR* from = text;;) {
        const WCHAR* digit = win::wcspbrk(from, kDigits);
        if (!digit) return 0;
        const unsigned int at = static_cast<unsigned int>(digit - text);
        if (previous == UINT_MAX || at != previous + 1) runStart = at;
        previous = at;
        if (at == length - 1) {
            position = runStart;
            return win::_wtoi(text + runStart);
        }
        from = digit + 1;
    }
}

unsigned int CQelString::Split(std::vector<CQelString>& parts, unsigned short separator) const {
    if (!m_pBody) return 0xFFFFFFFFu;
    const WCHAR* text = SysText();
    const unsigned int length = LengthOf(SysText());
    auto isSeparator = [separator](WCHAR c) { return c == separator; };
    const unsigned int count = ForEachPiece(text, length, isSeparator, [](unsigned int, unsigned int) {});
    // Room first: a growing vector would copy the pieces, and copies of a
    // string end at its first zero.
    parts.reserve(parts.size() + count);
    ForEachPiece(text, length, isSeparator,
                 [&](unsigned int start, unsigned int end) { parts.emplace_back(text + start, end - start); });
    return count;
}

int CQelString::Split(std::vector<CQelPtrString>& parts, const CQelString& separators) const {
    if (!m_pBody) return -1;
    const WCHAR* text = SysText();
    const unsigned int length = LengthOf(SysText());
    const WCHAR* set = separators.SysText();
    const unsigned int setLength = LengthOf(separators.SysText());
    auto isSeparator = [set, setLength](WCHAR c) { return std::find(set, set + setLength, c) != set + setLength; };
    return static_cast<int>(ForEachPiece(text, length, isSeparator, [&](unsigned int start, unsigned int end) {
        parts.emplace_back(text + start, text + end);
    }));
}

int CQelString::SplitStringStructure(std::vector<CQelString>& parts, unsigned short separator) const {
    if (!m_pBody) return -1;
    BSTR text = SysText();
    const unsigned int length = LengthOf(text);
    const WCHAR* mark = std::find(text, text + length, separator);
    if (!text || mark == text + length) return 0;
    const unsigned int at = static_cast<unsigned int>(mark - text);
    std::vector<CQelString> lengths;
    CQelString(text, at).Split(lengths, ',');
    const CQelString data(text + at + 1, length - at - 1);
    const unsigned long long dataLength = data.GetLength();
    parts.reserve(parts.size() + lengths.size());
    unsigned long long position = 0;
    for (const CQelString& item : lengths) {
        // A negative length is taken as 0.
        const long long itemLength = std::max(0, item.AsInt(10));
        const unsigned int start = static_cast<unsigned int>(std::min(position, dataLength + 1));
        parts.push_back(data.Mid(start, static_cast<unsigned int>(itemLength)));
        position += static_cast<unsigned long long>(itemLength);
    }
    return static_cast<int>(lengths.size());
}

// ---------------------------------------------------------------------------
// Stream records

long CQelString::WriteToStream(IStream* stream) const {
    if (!m_pBody) return static_cast<HRESULT>(0xFFFFFFFFu);
    if (!stream) return win::E_INVALIDARG;
    BSTR text = SysText();
    const std::uint32_t count = text ? LengthOf(text) * 2u + 2u : 0u;
    const unsigned char head[4] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                                   static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
    win::ULONG written = 0;
    HRESULT hr = stream->Write(head, sizeof head, &written);
    if (win::FAILED(hr)) return hr;
    // A short write loses the record: reported, not taken as success.
    if (written != sizeof head) return win::E_FAIL;
    if (count == 0) return win::S_OK;
    written = 0;
    hr = stream->Write(text, count, &written);
    if (win::SUCCEEDED(hr) && written != count) return win::E_FAIL;
    return hr;
}

long CQelString::ReadFromStream(IStream* stream) {
    if (!m_pBody) return static_cast<HRESULT>(0xFFFFFFFFu);
    if (!stream) return win::E_INVALIDARG;
    unsigned char head[4] = {};
    win::ULONG read = 0;
    HRESULT hr = stream->Read(head, sizeof head, &read);
    if (hr == win::S_FALSE) return win::E_FAIL;
    if (hr != win::S_OK) return hr;
    if (read != sizeof head) return win::E_FAIL;
    const std::uint32_t count = std::uint32_t(head[0]) | std::uint32_t(head[1]) << 8 | std::uint32_t(head[2]) << 16 |
                                std::uint32_t(head[3]) << 24;
    if (count == 0) return win::S_OK; // the null string: the value stays
    // Characters and a terminator: an even count of at least 2.
    if (count < 2 || (count & 1u)) return kBadRecord;
    // The new value is taken only once the whole record is in.
    BSTR fresh = nullptr;
    if (count <= kDirectRecordBytes) {
        fresh = win::SysAllocStringByteLen(nullptr, count - 2);
        if (!fresh) return win::E_OUTOFMEMORY;
        read = 0;
        hr = stream->Read(fresh, count, &read);
        if (hr == win::S_FALSE || (win::SUCCEEDED(hr) && read != count)) hr = win::E_FAIL;
    } else {
        // A large count is only a claim of the stream's: the bytes are
        // gathered as they arrive, so a short stream costs no more memory
        // than it holds.
        std::vector<unsigned char> bytes;
        while (win::SUCCEEDED(hr) && bytes.size() < count) {
            const std::size_t have = bytes.size();
            const std::size_t chunk = std::min<std::size_t>(count - have, kDirectRecordBytes);
            bytes.resize(have + chunk);
            read = 0;
            hr = stream->Read(bytes.data() + have, static_cast<win::ULONG>(chunk), &read);
            if (hr == win::S_FALSE || (win::SUCCEEDED(hr) && read != chunk)) hr = win::E_FAIL;
        }
        if (win::SUCCEEDED(hr)) {
            fresh = win::SysAllocStringByteLen(reinterpret_cast<const char*>(bytes.data()), count - 2);
            if (!fresh) return win::E_OUTOFMEMORY;
        }
    }
    if (win::FAILED(hr)) {
        win::SysFreeString(fresh);
        return hr;
    }
    fresh[(count - 2) / 2] = 0; // whatever the record held there
    TakeSysString(fresh);
    return hr;
}

// ---------------------------------------------------------------------------
// Date texts

long CQelString::GetTimeFromCTime() const {
    BSTR text = SysText();
    if (LengthOf(text) != 24) return 0;
    // "%s %s %d %d:%d:%d %d\n"
    ScanText scan(text);
    const WCHAR* weekday;
    const WCHAR* month;
    std::size_t weekdayLength, monthLength;
    int day, hour, minute, second, year;
    if (!scan.Word(weekday, weekdayLength) || !scan.Word(month, monthLength) || !scan.Number(day) ||
        !scan.Number(hour) || !scan.Literal(':') || !scan.Number(minute) || !scan.Literal(':') ||
        !scan.Number(second) || !scan.Number(year))
        return 0;
    const int monthNumber = MonthOfName(month, monthLength);
    if (monthNumber == 0) return 0;
    if (year < INT_MIN + 1900) return 0;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = monthNumber - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    fields.tm_wday = -1; // set by a successful conversion
    const win::__time64_t seconds = win::_mktime64(&fields);
    if (fields.tm_wday < 0) return 0;
    // A time that a 32-bit result cannot hold is not wrapped into another.
    if (seconds < INT32_MIN || seconds > INT32_MAX) return 0;
    return static_cast<long>(seconds);
}
