/*
 * Splits one printf conversion, from its '%' to its type character, into flags, width, precision,
 * size prefix and type. ScanPrintfConversion moves a Cursor strictly left to right, using
 * ReadCount for both width and precision and ReadSize for the prefix. The type character is
 * reported as found, without a check that it is known or fits the prefix. After a false return the
 * output may be partly filled.
 */
#include "qelplat/printfgrammar.h"

#include <climits>

namespace win {

namespace {

// The text of one conversion, ending at `available` units or at a zero.
class Cursor {
public:
    Cursor(const WCHAR* text, std::size_t available) : m_text(text), m_available(available) {}

    // Looking past the end gives 0, so ReadSize can peek two units ahead without checking the
    // length first.
    WCHAR At(std::size_t ahead = 0) const {
        const std::size_t k = m_position + ahead;
        return k < m_available ? m_text[k] : 0;
    }
    void Skip(std::size_t n = 1) { m_position += n; }
    std::size_t Position() const { return m_position; }

private:
    const WCHAR* m_text;
    std::size_t m_available;
    std::size_t m_position = 0;
};

bool IsDigit(WCHAR c) { return c >= '0' && c <= '9'; }

// A width or precision: '*' or digits (none: `none`). False beyond INT_MAX.
bool ReadCount(Cursor& c, PrintfCount none, PrintfCount& from, int& value) {
    if (c.At() == '*') {
        c.Skip();
        // The caller's value is left alone here, since the number is to come from the argument
        // list.
        from = PrintfCount::Argument;
        return true;
    }
    from = IsDigit(c.At()) ? PrintfCount::Digits : none;
    long long v = 0;
    for (; IsDigit(c.At()); c.Skip()) {
        v = v * 10 + (c.At() - '0');
        // Tested after each digit, so v cannot overflow: 2147483647 passes, 2147483648 fails on
        // its last digit.
        if (v > INT_MAX) return false;
    }
    value = static_cast<int>(v);
    return true;
}

// The size prefix at the cursor and its length (0: none).
PrintfSize ReadSize(const Cursor& c, PrintfScanOptions options, std::size_t& length) {
    length = 1;
    switch (c.At()) {
        case 'h':
            if (c.At(1) == 'h') return length = 2, PrintfSize::Char;
            return PrintfSize::Short;
        case 'l':
            if (c.At(1) == 'l') return length = 2, PrintfSize::LongLong;
            return PrintfSize::Long;
        case 'w':
            return PrintfSize::Wide;
        case 'L':
            return PrintfSize::LongDouble;
        case 'j':
            return PrintfSize::IntMax;
        case 'z':
            return PrintfSize::SizeT;
        case 't':
            return PrintfSize::PtrDiff;
        case 'I':
            if (c.At(1) == '6' && c.At(2) == '4') return length = 3, PrintfSize::Int64;
            if (c.At(1) == '3' && c.At(2) == '2') return length = 3, PrintfSize::Int32;
            // Reached when neither 64 nor 32 follows: "%Id" has a prefix of one unit, "%I64d" one
            // of three.
            return PrintfSize::PointerSize;
        case 'F':
            // Without the option, 'F' is no prefix and is left at the cursor to become the type.
            if (options.farNearPrefixes) return PrintfSize::Far;
            break;
        case 'N':
            if (options.farNearPrefixes) return PrintfSize::Near;
            break;
        default:
            break;
    }
    length = 0;
    return PrintfSize::None;
}

} // namespace

bool ScanPrintfConversion(const WCHAR* text, std::size_t available, PrintfConversion& conversion,
                          PrintfScanOptions options) {
    conversion = PrintfConversion{};
    Cursor c(text, available);
    if (c.At() != '%') return false;
    c.Skip();
    // Flags may repeat and come in any order. A leading '0' is taken here, so "%-08d" gives left,
    // zero and a width of 8.
    for (;; c.Skip()) {
        const WCHAR flag = c.At();
        if (flag == '-')
            conversion.left = true;
        else if (flag == '+')
            conversion.plus = true;
        else if (flag == ' ')
            conversion.space = true;
        else if (flag == '#')
            conversion.alt = true;
        else if (flag == '0')
            conversion.zero = true;
        else
            break;
    }
    if (!ReadCount(c, PrintfCount::None, conversion.widthFrom, conversion.width)) return false;
    if (c.At() == '.') {
        c.Skip();
        // "." alone is a precision of 0.
        if (!ReadCount(c, PrintfCount::Digits, conversion.precisionFrom, conversion.precision)) return false;
    }
    std::size_t sizeLength = 0;
    conversion.size = ReadSize(c, options, sizeLength);
    if (sizeLength) {
        conversion.sizeOffset = c.Position();
        conversion.sizeLength = sizeLength;
        c.Skip(sizeLength);
    }
    conversion.type = c.At();
    if (conversion.type == 0) return false;
    c.Skip();
    // For "%-8.3ld" the size offset is 5, the size length 1 and the whole length 7.
    conversion.length = c.Position();
    return true;
}

} // namespace win
