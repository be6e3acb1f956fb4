// printf for 16-bit text. The format is read once, left to right; every
// piece goes straight into the caller's buffer (or is only counted), so a
// call allocates nothing unless a floating-point number or an 8-bit
// argument needs more room than the small buffers on the stack.
#include "qelplat/wprintf.h"

#include <locale.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "qelplat/codepage.h"
#include "qelplat/printfgrammar.h"
#include "qelplat/wstr.h"

namespace win {

namespace {

constexpr std::size_t kMaxLength = INT_MAX;

// Output of one call: writes what fits into `capacity` units and counts
// everything.
class Sink {
public:
    Sink(WCHAR* buffer, std::size_t capacity) : m_buffer(buffer), m_capacity(buffer ? capacity : 0) {}

    void Put(const WCHAR* s, std::size_t n) {
        if (m_length < m_capacity)
            std::memcpy(m_buffer + m_length, s, std::min(n, m_capacity - m_length) * sizeof(WCHAR));
        m_length += n;
    }
    void PutAscii(const char* s, std::size_t n) {
        if (m_length < m_capacity) {
            std::size_t k = std::min(n, m_capacity - m_length);
            WCHAR* d = m_buffer + m_length;
            for (std::size_t i = 0; i < k; ++i) d[i] = static_cast<unsigned char>(s[i]);
        }
        m_length += n;
    }
    void Fill(WCHAR c, std::size_t n) {
        if (m_length < m_capacity) std::fill_n(m_buffer + m_length, std::min(n, m_capacity - m_length), c);
        m_length += n;
    }
    std::size_t Length() const { return m_length; }
    bool TooLong() const { return m_length > kMaxLength; }

private:
    WCHAR* m_buffer;
    std::size_t m_capacity;
    std::size_t m_length = 0;
};

// The variable arguments, passed by reference between the helpers.
struct Args {
    std::va_list list;
};

using Size = PrintfSize;

// A conversion with its width and precision resolved.
struct Field {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1; // -1: none
    Size size = Size::None;
};

// How wide an integer argument is: "l" and "I32" are 32 bits, "ll", "I64"
// and "L" 64, "I", "z", "t" the pointer width.
enum class IntegerWidth { Char, Short, Int, LongLong, Pointer, IntMax };

IntegerWidth IntegerWidthOf(Size size) {
    switch (size) {
        case Size::Char:
            return IntegerWidth::Char;
        case Size::Short:
            return IntegerWidth::Short;
        case Size::LongLong:
        case Size::Int64:
        case Size::LongDouble:
            return IntegerWidth::LongLong;
        case Size::PointerSize:
        case Size::SizeT:
        case Size::PtrDiff:
            return IntegerWidth::Pointer;
        case Size::IntMax:
            return IntegerWidth::IntMax;
        default:
            return IntegerWidth::Int;
    }
}

std::int64_t ReadSigned(Args& a, Size size) {
    switch (IntegerWidthOf(size)) {
        case IntegerWidth::Char:
            return static_cast<signed char>(va_arg(a.list, int));
        case IntegerWidth::Short:
            return static_cast<short>(va_arg(a.list, int));
        case IntegerWidth::LongLong:
            return va_arg(a.list, long long);
        case IntegerWidth::Pointer:
            return va_arg(a.list, std::ptrdiff_t);
        case IntegerWidth::IntMax:
            return va_arg(a.list, std::intmax_t);
        default:
            return va_arg(a.list, int);
    }
}

std::uint64_t ReadUnsigned(Args& a, Size size) {
    switch (IntegerWidthOf(size)) {
        case IntegerWidth::Char:
            return static_cast<unsigned char>(va_arg(a.list, unsigned int));
        case IntegerWidth::Short:
            return static_cast<unsigned short>(va_arg(a.list, unsigned int));
        case IntegerWidth::LongLong:
            return va_arg(a.list, unsigned long long);
        case IntegerWidth::Pointer:
            return va_arg(a.list, std::size_t);
        case IntegerWidth::IntMax:
            return va_arg(a.list, std::uintmax_t);
        default:
            return va_arg(a.list, unsigned int);
    }
}

// Text of `n` units padded to the width: blanks, or zeros with the '0'
// flag (as the Windows C runtime pads text, too).
void PutPadded(Sink& out, const Field& field, const WCHAR* s, std::size_t n) {
    std::size_t pad = static_cast<std::size_t>(field.width) > n ? field.width - n : 0;
    if (!field.left) out.Fill(field.zero ? '0' : ' ', pad);
    out.Put(s, n);
    if (field.left) out.Fill(' ', pad);
}

void PutInteger(Sink& out, const Field& field, std::uint64_t magnitude, char sign, unsigned radix, bool upper,
                bool prefix) {
    char digits[64];
    std::size_t count = 0;
    if (magnitude != 0 || field.precision != 0) {
        const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char reversed[64];
        std::uint64_t v = magnitude;
        do {
            reversed[count++] = set[v % radix];
            v /= radix;
        } while (v != 0);
        for (std::size_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
    }
    std::size_t zeros =
        field.precision > 0 && static_cast<std::size_t>(field.precision) > count ? field.precision - count : 0;
    // "%#o": the text begins with a zero.
    if (radix == 8 && field.alt && zeros == 0 && (count == 0 || digits[0] != '0')) zeros = 1;
    const char* head = prefix && magnitude != 0 ? (upper ? "0X" : "0x") : "";
    std::size_t headLength = std::strlen(head);
    std::size_t body = (sign ? 1 : 0) + headLength + zeros + count;
    std::size_t pad = static_cast<std::size_t>(field.width) > body ? field.width - body : 0;
    if (!field.left && field.zero && field.precision < 0) {
        zeros += pad;
        pad = 0;
    }
    if (!field.left) out.Fill(' ', pad);
    if (sign) out.PutAscii(&sign, 1);
    out.PutAscii(head, headLength);
    out.Fill('0', zeros);
    out.PutAscii(digits, count);
    if (field.left) out.Fill(' ', pad);
}

// The "C" locale, so that the decimal point is '.' whatever the process
// locale is.
locale_t ClassicLocale() {
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classic;
}

// Beyond this precision every further digit of a finite double or long
// double is a zero (the exact expansions are shorter).
constexpr int kMaxExactPrecision = 17000;

// The kinds of "not a number" that the Windows C runtime prints apart:
// "nan" (quiet), "nan(snan)" (signalling) and "nan(ind)" (the indefinite
// value of invalid operations such as 0/0: sign set, only the quiet bit in
// the fraction), each after its sign.
enum class NanKind { None, Quiet, Signaling, Indefinite };

NanKind NanKindOf(bool negative, std::uint64_t fraction, std::uint64_t quietBit) {
    if (!(fraction & quietBit)) return NanKind::Signaling;
    return negative && fraction == quietBit ? NanKind::Indefinite : NanKind::Quiet;
}

// Read from the argument's own bits: widening a double would quiet it.
NanKind ClassifyNan(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (((bits >> 52) & 0x7FF) != 0x7FF || fraction == 0) return NanKind::None;
    return NanKindOf(bits >> 63, fraction, std::uint64_t{1} << 51);
}

NanKind ClassifyNan(long double value) {
    if (!std::isnan(value)) return NanKind::None;
    if constexpr (LDBL_MANT_DIG == 64) {
        // x87 extended: 64-bit significand with its explicit integer bit,
        // then 15 exponent bits and the sign.
        unsigned char bytes[sizeof(long double)];
        std::memcpy(bytes, &value, sizeof bytes);
        std::uint64_t significand;
        std::memcpy(&significand, bytes, sizeof significand);
        const std::uint64_t fraction = significand & ~(std::uint64_t{1} << 63);
        return NanKindOf((bytes[9] & 0x80) != 0, fraction, std::uint64_t{1} << 62);
    } else {
        return ClassifyNan(static_cast<double>(value));
    }
}

// The Windows text of a NaN into `text` (room for 16); returns its length.
int NanText(char* text, const Field& field, NanKind kind, bool negative, bool upper) {
    const char* body = kind == NanKind::Signaling    ? (upper ? "NAN(SNAN)" : "nan(snan)")
                       : kind == NanKind::Indefinite ? (upper ? "NAN(IND)" : "nan(ind)")
                                                     : (upper ? "NAN" : "nan");
    const char* sign = negative ? "-" : field.plus ? "+" : field.space ? " " : "";
    return std::snprintf(text, 16, "%s%s", sign, body);
}

bool PutFloat(Sink& out, const Field& field, char conversion, Args& args) {
    const bool isLong = field.size == Size::LongDouble;
    long double value;
    NanKind nan;
    if (isLong) {
        value = va_arg(args.list, long double);
        nan = ClassifyNan(value);
    } else {
        const double d = va_arg(args.list, double);
        nan = ClassifyNan(d);
        value = d;
    }
    const bool finite = std::isfinite(value);
    const char lower = static_cast<char>(conversion | 0x20);
    int precision = field.precision;
    std::size_t extraZeros = 0;
    if (precision > kMaxExactPrecision) {
        if (finite && (lower != 'g' || field.alt)) extraZeros = precision - kMaxExactPrecision;
        precision = kMaxExactPrecision;
    }

    char format[16];
    char* f = format;
    *f++ = '%';
    if (field.plus) *f++ = '+';
    if (field.space) *f++ = ' ';
    if (field.alt) *f++ = '#';
    if (precision >= 0) {
        *f++ = '.';
        *f++ = '*';
    }
    if (isLong) *f++ = 'L';
    *f++ = conversion;
    *f = 0;

    auto print = [&](char* buffer, std::size_t size) {
        locale_t classic = ClassicLocale();
        locale_t previous = classic ? uselocale(classic) : static_cast<locale_t>(nullptr);
        int n;
        if (precision >= 0)
            n = isLong ? std::snprintf(buffer, size, format, precision, value)
                       : std::snprintf(buffer, size, format, precision, static_cast<double>(value));
        else
            n = isLong ? std::snprintf(buffer, size, format, value)
                       : std::snprintf(buffer, size, format, static_cast<double>(value));
        if (classic) uselocale(previous);
        return n;
    };
    char local[512];
    std::unique_ptr<char[]> heap;
    char* text = local;
    int n = nan != NanKind::None ? NanText(local, field, nan, std::signbit(value), conversion != lower)
                                 : print(local, sizeof(local));
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) >= sizeof(local)) {
        heap.reset(new (std::nothrow) char[static_cast<std::size_t>(n) + 1]);
        if (!heap) return false;
        text = heap.get();
        if (print(text, static_cast<std::size_t>(n) + 1) != n) return false;
    }
    const std::size_t length = static_cast<std::size_t>(n);

    // Zeros beyond the exact digits go before the exponent.
    std::size_t split = length;
    if (extraZeros && lower != 'f') {
        const char* mark = std::strpbrk(text, lower == 'a' ? "pP" : "eE");
        if (mark) split = static_cast<std::size_t>(mark - text);
    }
    // Padding zeros go after the sign and the "0x" of hexadecimal text.
    std::size_t head = 0;
    if (text[0] == '-' || text[0] == '+' || text[0] == ' ') head = 1;
    if (lower == 'a' && finite && length >= head + 2 && text[head] == '0') head += 2;

    std::size_t body = length + extraZeros;
    std::size_t pad = static_cast<std::size_t>(field.width) > body ? field.width - body : 0;
    std::size_t padZeros = 0;
    if (!field.left && field.zero && finite) {
        padZeros = pad;
        pad = 0;
    }
    if (!field.left) out.Fill(' ', pad);
    out.PutAscii(text, head);
    out.Fill('0', padZeros);
    out.PutAscii(text + head, split - head);
    out.Fill('0', extraZeros);
    out.PutAscii(text + split, length - split);
    if (field.left) out.Fill(' ', pad);
    return true;
}

// Number of bytes at the start of the 8-bit text `s` that convert to at
// most `units` 16-bit units; reads no byte beyond those and the terminator.
// In UTF-8 a lead byte and the continuation bytes it announces are measured
// together: such a group converts on its own exactly as it does within the
// whole text, a valid character to one or two units, an invalid group to one
// U+FFFD for each of its bytes.
std::size_t NarrowPrefix(const char* s, std::size_t units, UINT codePage) {
    if (IsSingleByteCodePage(codePage)) return strnlen(s, units);
    std::size_t i = 0;
    std::size_t produced = 0;
    while (produced < units && s[i]) {
        unsigned char lead = static_cast<unsigned char>(s[i]);
        std::size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (lead >= 0xF8) length = 1;
        std::size_t k = 1;
        while (k < length && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80) ++k;
        WCHAR group[4];
        const int made = MultiByteToWideChar(codePage, 0, s + i, static_cast<int>(k), group, 4);
        const std::size_t need = made > 0 ? static_cast<std::size_t>(made) : k;
        if (produced + need > units) {
            // Of an invalid group every byte stands alone: take what fits.
            if (need == k) i += units - produced;
            break;
        }
        i += k;
        produced += need;
    }
    return i;
}

bool PutNarrowText(Sink& out, const Field& field, const char* s) {
    if (!s) s = "(null)";
    const UINT codePage = GetACP();
    const std::size_t bytes =
        field.precision >= 0 ? NarrowPrefix(s, static_cast<std::size_t>(field.precision), codePage) : std::strlen(s);
    if (bytes > static_cast<std::size_t>(INT_MAX)) return false;
    WCHAR local[256];
    std::unique_ptr<WCHAR[]> heap;
    WCHAR* wide = local;
    int units = 0;
    if (bytes > 0) {
        // No code page gives more units than bytes.
        if (bytes > sizeof(local) / sizeof(local[0])) {
            heap.reset(new (std::nothrow) WCHAR[bytes]);
            if (!heap) return false;
            wide = heap.get();
        }
        units = MultiByteToWideChar(codePage, 0, s, static_cast<int>(bytes), wide, static_cast<int>(bytes));
        if (units <= 0) return false;
    }
    std::size_t n = static_cast<std::size_t>(units);
    if (field.precision >= 0 && n > static_cast<std::size_t>(field.precision)) {
        n = static_cast<std::size_t>(field.precision);
        if (n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] < 0xDC00) --n;
    }
    PutPadded(out, field, wide, n);
    return true;
}

void PutWideText(Sink& out, const Field& field, const WCHAR* s) {
    static const WCHAR kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (!s) s = kNull;
    std::size_t n = field.precision >= 0 ? wcsnlen(s, static_cast<std::size_t>(field.precision)) : wcslen(s);
    PutPadded(out, field, s, n);
}

void PutNarrowChar(Sink& out, const Field& field, char c) {
    WCHAR unit = 0;
    if (c != 0 && MultiByteToWideChar(GetACP(), 0, &c, 1, &unit, 1) != 1) unit = 0xFFFD;
    PutPadded(out, field, &unit, 1);
}

bool IsWideArgument(Size size, bool upperCase) {
    if (size == Size::Short) return false;
    if (size == Size::Long || size == Size::Wide || size == Size::LongLong || size == Size::Int64) return true;
    return !upperCase;
}

// A width or precision as written: digits, or '*' read from the arguments.
int CountValue(PrintfCount from, int digits, Args& args) {
    return from == PrintfCount::Argument ? va_arg(args.list, int) : digits;
}

// Formats the conversion at the '%' at `f` and moves `f` past it; false
// for an invalid one.
bool Convert(Sink& out, const WCHAR*& f, Args& args) {
    PrintfConversion scanned;
    if (!ScanPrintfConversion(f, SIZE_MAX, scanned)) return false;
    f += scanned.length;
    Field field;
    field.left = scanned.left;
    field.plus = scanned.plus;
    field.space = scanned.space;
    field.alt = scanned.alt;
    field.zero = scanned.zero;
    field.size = scanned.size;
    field.width = CountValue(scanned.widthFrom, scanned.width, args);
    if (field.width < 0) {
        if (field.width == INT_MIN) return false;
        field.left = true;
        field.width = -field.width;
    }
    if (scanned.precisionFrom != PrintfCount::None) {
        field.precision = CountValue(scanned.precisionFrom, scanned.precision, args);
        if (field.precision < 0) field.precision = -1;
    }
    const WCHAR conversion = scanned.type;
    switch (conversion) {
        case '%': {
            const WCHAR percent = '%';
            out.Put(&percent, 1);
            return true;
        }
        case 'd':
        case 'i': {
            std::int64_t v = ReadSigned(args, field.size);
            char sign = v < 0 ? '-' : field.plus ? '+' : field.space ? ' ' : 0;
            std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            PutInteger(out, field, magnitude, sign, 10, false, false);
            return true;
        }
        case 'u':
            PutInteger(out, field, ReadUnsigned(args, field.size), 0, 10, false, false);
            return true;
        case 'o':
            PutInteger(out, field, ReadUnsigned(args, field.size), 0, 8, false, false);
            return true;
        case 'x':
        case 'X':
            PutInteger(out, field, ReadUnsigned(args, field.size), 0, 16, conversion == 'X', field.alt);
            return true;
        case 'p': {
            std::uint64_t v = reinterpret_cast<std::uintptr_t>(va_arg(args.list, void*));
            Field pointer = field;
            if (pointer.precision < 0) pointer.precision = 2 * sizeof(void*);
            PutInteger(out, pointer, v, 0, 16, true, false);
            return true;
        }
        case 'c':
        case 'C':
            if (IsWideArgument(field.size, conversion == 'C')) {
                WCHAR unit = static_cast<WCHAR>(va_arg(args.list, int));
                PutPadded(out, field, &unit, 1);
            } else {
                PutNarrowChar(out, field, static_cast<char>(va_arg(args.list, int)));
            }
            return true;
        case 's':
        case 'S':
            if (IsWideArgument(field.size, conversion == 'S')) {
                PutWideText(out, field, va_arg(args.list, const WCHAR*));
                return true;
            }
            return PutNarrowText(out, field, va_arg(args.list, const char*));
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return PutFloat(out, field, static_cast<char>(conversion), args);
        default:
            // Also "%n": writing through an argument is refused.
            return false;
    }
}

// Formats the whole text; false for an invalid format or a text longer
// than INT_MAX units.
bool FormatTo(Sink& out, const WCHAR* format, std::va_list list) {
    Args args;
    va_copy(args.list, list);
    bool ok = true;
    const WCHAR* f = format;
    while (*f) {
        const WCHAR* run = f;
        while (*f && *f != '%') ++f;
        if (f != run) out.Put(run, static_cast<std::size_t>(f - run));
        if (*f == 0) break;
        if (!Convert(out, f, args) || out.TooLong()) {
            ok = false;
            break;
        }
    }
    va_end(args.list);
    return ok && !out.TooLong();
}

} // namespace

int _vsnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, std::va_list args) {
    if (!format || (!buffer && count != 0)) return -1;
    Sink out(buffer, count);
    if (!FormatTo(out, format, args)) {
        if (count > 0) buffer[0] = 0;
        return -1;
    }
    const std::size_t length = out.Length();
    if (length > count) return buffer ? -1 : static_cast<int>(length);
    if (length < count) buffer[length] = 0;
    return static_cast<int>(length);
}

int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...) {
    std::va_list args;
    va_start(args, format);
    int r = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return r;
}

int vswprintf_s(WCHAR* buffer, std::size_t size, const WCHAR* format, std::va_list args) {
    if (!buffer || size == 0) return -1;
    if (!format) {
        buffer[0] = 0;
        return -1;
    }
    Sink out(buffer, size);
    if (!FormatTo(out, format, args) || out.Length() >= size) {
        buffer[0] = 0;
        return -1;
    }
    buffer[out.Length()] = 0;
    return static_cast<int>(out.Length());
}

int swprintf_s(WCHAR* buffer, std::size_t size, const WCHAR* format, ...) {
    std::va_list args;
    va_start(args, format);
    int r = vswprintf_s(buffer, size, format, args);
    va_end(args);
    return r;
}

int _vscwprintf(const WCHAR* format, std::va_list args) {
    if (!format) return -1;
    Sink out(nullptr, 0);
    if (!FormatTo(out, format, args)) return -1;
    return static_cast<int>(out.Length());
}

int _scwprintf(const WCHAR* format, ...) {
    std::va_list args;
    va_start(args, format);
    int r = _vscwprintf(format, args);
    va_end(args);
    return r;
}

} // namespace win
