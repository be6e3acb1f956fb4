// The grammar of one printf conversion, read in one place for every
// formatter of the system (the 16-bit printf, and the library's callers
// that size or check a format before they hand it to that printf):
//
//   '%' flags* width? ('.' precision?)? size? type
//
// flags are '-', '+', ' ', '#', '0'; width and precision are decimal digits
// or '*' (the value then comes from an argument, which the caller reads:
// the scanner only says so). A '.' without digits is a precision of 0.
// Size prefixes: "hh", "h", "l", "ll", "w", "L", "j", "z", "t", "I64",
// "I32", "I" — and, for formats of the 16-bit C runtime that marked far
// and near pointers, "F" and "N" when asked for (they are conversions
// otherwise). The scanner reports what was written; which sizes a caller
// accepts and how wide an argument is are the caller's decisions.
#pragma once

#include <cstddef>

#include "export.h"
#include "types.h"

QEL_PLATFORM_API_BEGIN

namespace win {

// The size prefix as written.
enum class PrintfSize : unsigned char {
    None,
    Char,        // hh
    Short,       // h
    Long,        // l
    LongLong,    // ll
    Wide,        // w
    Int64,       // I64
    Int32,       // I32
    PointerSize, // I
    SizeT,       // z
    PtrDiff,     // t
    IntMax,      // j
    LongDouble,  // L
    Far,         // F (only with PrintfScanOptions::farNearPrefixes)
    Near,        // N (likewise)
};

// Where a width or precision comes from.
enum class PrintfCount : unsigned char {
    None,     // not written
    Digits,   // decimal digits: `value`
    Argument, // '*': the next int argument
};

struct PrintfConversion {
    bool left = false;  // '-'
    bool plus = false;  // '+'
    bool space = false; // ' '
    bool alt = false;   // '#'
    bool zero = false;  // '0'
    PrintfCount widthFrom = PrintfCount::None;
    int width = 0;
    PrintfCount precisionFrom = PrintfCount::None;
    int precision = 0;
    PrintfSize size = PrintfSize::None;
    std::size_t sizeOffset = 0; // of the prefix, from the '%'
    std::size_t sizeLength = 0; // 0 without a prefix
    WCHAR type = 0;             // the conversion character
    std::size_t length = 0;     // units from the '%' through the type
};

struct PrintfScanOptions {
    // "F" and "N" are size prefixes, to be skipped, not conversions.
    bool farNearPrefixes = false;
};

// Reads the conversion that starts with the '%' at `text[0]`, looking at no
// more than `available` units (the text may also end at a zero). False when
// the text ends before the type character, or a width or precision written
// in digits exceeds INT_MAX; `conversion` then holds what was read.
bool ScanPrintfConversion(const WCHAR* text, std::size_t available, PrintfConversion& conversion,
                          PrintfScanOptions options = {});

} // namespace win

QEL_PLATFORM_API_END
