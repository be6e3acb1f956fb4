// The C runtime's wide-character string and number functions for 16-bit
// text. Case mapping and character classes come from fixed tables of the
// Unicode character data (simple one-to-one mappings of the Basic
// Multilingual Plane), so they never depend on the process locale.
#include "qelplat/wstr.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

namespace win {

namespace {

// Characters first..last map to c + delta; with a stride of 2 only every
// second character (first, first + 2, ...) maps.
struct CaseRange {
    // Both ends of a range are inclusive. Ranges must not overlap and must stay sorted by first
    // within a table, because MapCase binary-searches on this field alone.
    std::uint16_t first;
    std::uint16_t last;
    // Needs more than 16 bits: offsets such as 42319 and -42319 occur in the tables and do not fit
    // a signed 16-bit value.
    std::int32_t delta;
    // Used as a divisor in MapCase, so it must not be zero; a single-character range uses 1.
    std::uint8_t stride;
};

// An inclusive run of letters. It has no stride or offset because iswalpha only asks whether a
// character lies inside a run.
struct LetterRange {
    std::uint16_t first;
    std::uint16_t last;
};

// Generated from the Unicode character data, version 14.0.
constexpr CaseRange kToLower[] = {
    {0x0041, 0x005A, 32, 1},     {0x00C0, 0x00D6, 32, 1},     {0x00D8, 0x00DE, 32, 1},     {0x0100, 0x012E, 1, 2},
    {0x0130, 0x0130, -199, 1},   {0x0132, 0x0136, 1, 2},      {0x0139, 0x0147, 1, 2},      {0x014A, 0x0176, 1, 2},
    {0x0178, 0x0178, -121, 1},   {0x0179, 0x017D, 1, 2},      {0x0181, 0x0181, 210, 1},    {0x0182, 0x0184, 1, 2},
    {0x0186, 0x0186, 206, 1},    {0x0187, 0x0187, 1, 1},      {0x0189, 0x018A, 205, 1},    {0x018B, 0x018B, 1, 1},
    {0x018E, 0x018E, 79, 1},     {0x018F, 0x018F, 202, 1},    {0x0190, 0x0190, 203, 1},    {0x0191, 0x0191, 1, 1},
    {0x0193, 0x0193, 205, 1},    {0x0194, 0x0194, 207, 1},    {0x0196, 0x0196, 211, 1},    {0x0197, 0x0197, 209, 1},
    {0x0198, 0x0198, 1, 1},      {0x019C, 0x019C, 211, 1},    {0x019D, 0x019D, 213, 1},    {0x019F, 0x019F, 214, 1},
    {0x01A0, 0x01A4, 1, 2},      {0x01A6, 0x01A6, 218, 1},    {0x01A7, 0x01A7, 1, 1},      {0x01A9, 0x01A9, 218, 1},
    {0x01AC, 0x01AC, 1, 1},      {0x01AE, 0x01AE, 218, 1},    {0x01AF, 0x01AF, 1, 1},      {0x01B1, 0x01B2, 217, 1},
    {0x01B3, 0x01B5, 1, 2},      {0x01B7, 0x01B7, 219, 1},    {0x01B8, 0x01B8, 1, 1},      {0x01BC, 0x01BC, 1, 1},
    {0x01C4, 0x01C4, 2, 1},      {0x01C5, 0x01C5, 1, 1},      {0x01C7, 0x01C7, 2, 1},      {0x01C8, 0x01C8, 1, 1},
    {0x01CA, 0x01CA, 2, 1},      {0x01CB, 0x01DB, 1, 2},      {0x01DE, 0x01EE, 1, 2},      {0x01F1, 0x01F1, 2, 1},
    {0x01F2, 0x01F4, 1, 2},      {0x01F6, 0x01F6, -97, 1},    {0x01F7, 0x01F7, -56, 1},    {0x01F8, 0x021E, 1, 2},
    {0x0220, 0x0220, -130, 1},   {0x0222, 0x0232, 1, 2},      {0x023A, 0x023A, 10795, 1},  {0x023B, 0x023B, 1, 1},
    {0x023D, 0x023D, -163, 1},   {0x023E, 0x023E, 10792, 1},  {0x0241, 0x0241, 1, 1},      {0x0243, 0x0243, -195, 1},
    {0x0244, 0x0244, 69, 1},     {0x0245, 0x0245, 71, 1},     {0x0246, 0x024E, 1, 2},      {0x0370, 0x0372, 1, 2},
    {0x0376, 0x0376, 1, 1},      {0x037F, 0x037F, 116, 1},    {0x0386, 0x0386, 38, 1},     {0x0388, 0x038A, 37, 1},
    {0x038C, 0x038C, 64, 1},     {0x038E, 0x038F, 63, 1},     {0x0391, 0x03A1, 32, 1},     {0x03A3, 0x03AB, 32, 1},
    {0x03CF, 0x03CF, 8, 1},      {0x03D8, 0x03EE, 1, 2},      {0x03F4, 0x03F4, -60, 1},    {0x03F7, 0x03F7, 1, 1},
    {0x03F9, 0x03F9, -7, 1},     {0x03FA, 0x03FA, 1, 1},      {0x03FD, 0x03FF, -130, 1},   {0x0400, 0x040F, 80, 1},
    {0x0410, 0x042F, 32, 1},     {0x0460, 0x0480, 1, 2},      {0x048A, 0x04BE, 1, 2},      {0x04C0, 0x04C0, 15, 1},
    {0x04C1, 0x04CD, 1, 2},      {0x04D0, 0x052E, 1, 2},      {0x0531, 0x0556, 48, 1},     {0x10A0, 0x10C5, 7264, 1},
    {0x10C7, 0x10C7, 7264, 1},   {0x10CD, 0x10CD, 7264, 1},   {0x13A0, 0x13EF, 38864, 1},  {0x13F0, 0x13F5, 8, 1},
    {0x1C90, 0x1CBA, -3008, 1},  {0x1CBD, 0x1CBF, -3008, 1},  {0x1E00, 0x1E94, 1, 2},      {0x1E9E, 0x1E9E, -7615, 1},
    {0x1EA0, 0x1EFE, 1, 2},      {0x1F08, 0x1F0F, -8, 1},     {0x1F18, 0x1F1D, -8, 1},     {0x1F28, 0x1F2F, -8, 1},
    {0x1F38, 0x1F3F, -8, 1},     {0x1F48, 0x1F4D, -8, 1},     {0x1F59, 0x1F5F, -8, 2},     {0x1F68, 0x1F6F, -8, 1},
    {0x1F88, 0x1F8F, -8, 1},     {0x1F98, 0x1F9F, -8, 1},     {0x1FA8, 0x1FAF, -8, 1},     {0x1FB8, 0x1FB9, -8, 1},
    {0x1FBA, 0x1FBB, -74, 1},    {0x1FBC, 0x1FBC, -9, 1},     {0x1FC8, 0x1FCB, -86, 1},    {0x1FCC, 0x1FCC, -9, 1},
    {0x1FD8, 0x1FD9, -8, 1},     {0x1FDA, 0x1FDB, -100, 1},   {0x1FE8, 0x1FE9, -8, 1},     {0x1FEA, 0x1FEB, -112, 1},
    {0x1FEC, 0x1FEC, -7, 1},     {0x1FF8, 0x1FF9, -128, 1},   {0x1FFA, 0x1FFB, -126, 1},   {0x1FFC, 0x1FFC, -9, 1},
    {0x2126, 0x2126, -7517, 1},  {0x212A, 0x212A, -8383, 1},  {0x212B, 0x212B, -8262, 1},  {0x2132, 0x2132, 28, 1},
    {0x2160, 0x216F, 16, 1},     {0x2183, 0x2183, 1, 1},      {0x24B6, 0x24CF, 26, 1},     {0x2C00, 0x2C2F, 48, 1},
    {0x2C60, 0x2C60, 1, 1},      {0x2C62, 0x2C62, -10743, 1}, {0x2C63, 0x2C63, -3814, 1},  {0x2C64, 0x2C64, -10727, 1},
    {0x2C67, 0x2C6B, 1, 2},      {0x2C6D, 0x2C6D, -10780, 1}, {0x2C6E, 0x2C6E, -10749, 1}, {0x2C6F, 0x2C6F, -10783, 1},
    {0x2C70, 0x2C70, -10782, 1}, {0x2C72, 0x2C72, 1, 1},      {0x2C75, 0x2C75, 1, 1},      {0x2C7E, 0x2C7F, -10815, 1},
    {0x2C80, 0x2CE2, 1, 2},      {0x2CEB, 0x2CED, 1, 2},      {0x2CF2, 0x2CF2, 1, 1},      {0xA640, 0xA66C, 1, 2},
    {0xA680, 0xA69A, 1, 2},      {0xA722, 0xA72E, 1, 2},      {0xA732, 0xA76E, 1, 2},      {0xA779, 0xA77B, 1, 2},
    {0xA77D, 0xA77D, -35332, 1}, {0xA77E, 0xA786, 1, 2},      {0xA78B, 0xA78B, 1, 1},      {0xA78D, 0xA78D, -42280, 1},
    {0xA790, 0xA792, 1, 2},      {0xA796, 0xA7A8, 1, 2},      {0xA7AA, 0xA7AA, -42308, 1}, {0xA7AB, 0xA7AB, -42319, 1},
    {0xA7AC, 0xA7AC, -42315, 1}, {0xA7AD, 0xA7AD, -42305, 1}, {0xA7AE, 0xA7AE, -42308, 1}, {0xA7B0, 0xA7B0, -42258, 1},
    {0xA7B1, 0xA7B1, -42282, 1}, {0xA7B2, 0xA7B2, -42261, 1}, {0xA7B3, 0xA7B3, 928, 1},    {0xA7B4, 0xA7C2, 1, 2},
    {0xA7C4, 0xA7C4, -48, 1},    {0xA7C5, 0xA7C5, -42307, 1}, {0xA7C6, 0xA7C6, -35384, 1}, {0xA7C7, 0xA7C9, 1, 2},
    {0xA7D0, 0xA7D0, 1, 1},      {0xA7D6, 0xA7D8, 1, 2},      {0xA7F5, 0xA7F5, 1, 1},      {0xFF21, 0xFF3A, 32, 1},
};
// Not a plain inverse of kToLower: several characters can share one upper-case form. For example
// 0x0131 minus 232 gives 'I' (0x0049), yet 'I' lowers to 'i'. A round trip through both tables can
// therefore change a character. Keep the entries sorted by first.
constexpr CaseRange kToUpper[] = {
    {0x0061, 0x007A, -32, 1},    {0x00B5, 0x00B5, 743, 1},   {0x00E0, 0x00F6, -32, 1},    {0x00F8, 0x00FE, -32, 1},
    {0x00FF, 0x00FF, 121, 1},    {0x0101, 0x012F, -1, 2},    {0x0131, 0x0131, -232, 1},   {0x0133, 0x0137, -1, 2},
    {0x013A, 0x0148, -1, 2},     {0x014B, 0x0177, -1, 2},    {0x017A, 0x017E, -1, 2},     {0x017F, 0x017F, -300, 1},
    {0x0180, 0x0180, 195, 1},    {0x0183, 0x0185, -1, 2},    {0x0188, 0x0188, -1, 1},     {0x018C, 0x018C, -1, 1},
    {0x0192, 0x0192, -1, 1},     {0x0195, 0x0195, 97, 1},    {0x0199, 0x0199, -1, 1},     {0x019A, 0x019A, 163, 1},
    {0x019E, 0x019E, 130, 1},    {0x01A1, 0x01A5, -1, 2},    {0x01A8, 0x01A8, -1, 1},     {0x01AD, 0x01AD, -1, 1},
    {0x01B0, 0x01B0, -1, 1},     {0x01B4, 0x01B6, -1, 2},    {0x01B9, 0x01B9, -1, 1},     {0x01BD, 0x01BD, -1, 1},
    {0x01BF, 0x01BF, 56, 1},     {0x01C5, 0x01C5, -1, 1},    {0x01C6, 0x01C6, -2, 1},     {0x01C8, 0x01C8, -1, 1},
    {0x01C9, 0x01C9, -2, 1},     {0x01CB, 0x01CB, -1, 1},    {0x01CC, 0x01CC, -2, 1},     {0x01CE, 0x01DC, -1, 2},
    {0x01DD, 0x01DD, -79, 1},    {0x01DF, 0x01EF, -1, 2},    {0x01F2, 0x01F2, -1, 1},     {0x01F3, 0x01F3, -2, 1},
    {0x01F5, 0x01F5, -1, 1},     {0x01F9, 0x021F, -1, 2},    {0x0223, 0x0233, -1, 2},     {0x023C, 0x023C, -1, 1},
    {0x023F, 0x0240, 10815, 1},  {0x0242, 0x0242, -1, 1},    {0x0247, 0x024F, -1, 2},     {0x0250, 0x0250, 10783, 1},
    {0x0251, 0x0251, 10780, 1},  {0x0252, 0x0252, 10782, 1}, {0x0253, 0x0253, -210, 1},   {0x0254, 0x0254, -206, 1},
    {0x0256, 0x0257, -205, 1},   {0x0259, 0x0259, -202, 1},  {0x025B, 0x025B, -203, 1},   {0x025C, 0x025C, 42319, 1},
    {0x0260, 0x0260, -205, 1},   {0x0261, 0x0261, 42315, 1}, {0x0263, 0x0263, -207, 1},   {0x0265, 0x0265, 42280, 1},
    {0x0266, 0x0266, 42308, 1},  {0x0268, 0x0268, -209, 1},  {0x0269, 0x0269, -211, 1},   {0x026A, 0x026A, 42308, 1},
    {0x026B, 0x026B, 10743, 1},  {0x026C, 0x026C, 42305, 1}, {0x026F, 0x026F, -211, 1},   {0x0271, 0x0271, 10749, 1},
    {0x0272, 0x0272, -213, 1},   {0x0275, 0x0275, -214, 1},  {0x027D, 0x027D, 10727, 1},  {0x0280, 0x0280, -218, 1},
    {0x0282, 0x0282, 42307, 1},  {0x0283, 0x0283, -218, 1},  {0x0287, 0x0287, 42282, 1},  {0x0288, 0x0288, -218, 1},
    {0x0289, 0x0289, -69, 1},    {0x028A, 0x028B, -217, 1},  {0x028C, 0x028C, -71, 1},    {0x0292, 0x0292, -219, 1},
    {0x029D, 0x029D, 42261, 1},  {0x029E, 0x029E, 42258, 1}, {0x0345, 0x0345, 84, 1},     {0x0371, 0x0373, -1, 2},
    {0x0377, 0x0377, -1, 1},     {0x037B, 0x037D, 130, 1},   {0x03AC, 0x03AC, -38, 1},    {0x03AD, 0x03AF, -37, 1},
    {0x03B1, 0x03C1, -32, 1},    {0x03C2, 0x03C2, -31, 1},   {0x03C3, 0x03CB, -32, 1},    {0x03CC, 0x03CC, -64, 1},
    {0x03CD, 0x03CE, -63, 1},    {0x03D0, 0x03D0, -62, 1},   {0x03D1, 0x03D1, -57, 1},    {0x03D5, 0x03D5, -47, 1},
    {0x03D6, 0x03D6, -54, 1},    {0x03D7, 0x03D7, -8, 1},    {0x03D9, 0x03EF, -1, 2},     {0x03F0, 0x03F0, -86, 1},
    {0x03F1, 0x03F1, -80, 1},    {0x03F2, 0x03F2, 7, 1},     {0x03F3, 0x03F3, -116, 1},   {0x03F5, 0x03F5, -96, 1},
    {0x03F8, 0x03F8, -1, 1},     {0x03FB, 0x03FB, -1, 1},    {0x0430, 0x044F, -32, 1},    {0x0450, 0x045F, -80, 1},
    {0x0461, 0x0481, -1, 2},     {0x048B, 0x04BF, -1, 2},    {0x04C2, 0x04CE, -1, 2},     {0x04CF, 0x04CF, -15, 1},
    {0x04D1, 0x052F, -1, 2},     {0x0561, 0x0586, -48, 1},   {0x10D0, 0x10FA, 3008, 1},   {0x10FD, 0x10FF, 3008, 1},
    {0x13F8, 0x13FD, -8, 1},     {0x1C80, 0x1C80, -6254, 1}, {0x1C81, 0x1C81, -6253, 1},  {0x1C82, 0x1C82, -6244, 1},
    {0x1C83, 0x1C84, -6242, 1},  {0x1C85, 0x1C85, -6243, 1}, {0x1C86, 0x1C86, -6236, 1},  {0x1C87, 0x1C87, -6181, 1},
    {0x1C88, 0x1C88, 35266, 1},  {0x1D79, 0x1D79, 35332, 1}, {0x1D7D, 0x1D7D, 3814, 1},   {0x1D8E, 0x1D8E, 35384, 1},
    {0x1E01, 0x1E95, -1, 2},     {0x1E9B, 0x1E9B, -59, 1},   {0x1EA1, 0x1EFF, -1, 2},     {0x1F00, 0x1F07, 8, 1},
    {0x1F10, 0x1F15, 8, 1},      {0x1F20, 0x1F27, 8, 1},     {0x1F30, 0x1F37, 8, 1},      {0x1F40, 0x1F45, 8, 1},
    {0x1F51, 0x1F57, 8, 2},      {0x1F60, 0x1F67, 8, 1},     {0x1F70, 0x1F71, 74, 1},     {0x1F72, 0x1F75, 86, 1},
    {0x1F76, 0x1F77, 100, 1},    {0x1F78, 0x1F79, 128, 1},   {0x1F7A, 0x1F7B, 112, 1},    {0x1F7C, 0x1F7D, 126, 1},
    {0x1FB0, 0x1FB1, 8, 1},      {0x1FBE, 0x1FBE, -7205, 1}, {0x1FD0, 0x1FD1, 8, 1},      {0x1FE0, 0x1FE1, 8, 1},
    {0x1FE5, 0x1FE5, 7, 1},      {0x214E, 0x214E, -28, 1},   {0x2170, 0x217F, -16, 1},    {0x2184, 0x2184, -1, 1},
    {0x24D0, 0x24E9, -26, 1},    {0x2C30, 0x2C5F, -48, 1},   {0x2C61, 0x2C61, -1, 1},     {0x2C65, 0x2C65, -10795, 1},
    {0x2C66, 0x2C66, -10792, 1}, {0x2C68, 0x2C6C, -1, 2},    {0x2C73, 0x2C73, -1, 1},     {0x2C76, 0x2C76, -1, 1},
    {0x2C81, 0x2CE3, -1, 2},     {0x2CEC, 0x2CEE, -1, 2},    {0x2CF3, 0x2CF3, -1, 1},     {0x2D00, 0x2D25, -7264, 1},
    {0x2D27, 0x2D27, -7264, 1},  {0x2D2D, 0x2D2D, -7264, 1}, {0xA641, 0xA66D, -1, 2},     {0xA681, 0xA69B, -1, 2},
    {0xA723, 0xA72F, -1, 2},     {0xA733, 0xA76F, -1, 2},    {0xA77A, 0xA77C, -1, 2},     {0xA77F, 0xA787, -1, 2},
    {0xA78C, 0xA78C, -1, 1},     {0xA791, 0xA793, -1, 2},    {0xA794, 0xA794, 48, 1},     {0xA797, 0xA7A9, -1, 2},
    {0xA7B5, 0xA7C3, -1, 2},     {0xA7C8, 0xA7CA, -1, 2},    {0xA7D1, 0xA7D1, -1, 1},     {0xA7D7, 0xA7D9, -1, 2},
    {0xA7F6, 0xA7F6, -1, 1},     {0xAB53, 0xAB53, -928, 1},  {0xAB70, 0xABBF, -38864, 1}, {0xFF41, 0xFF5A, -32, 1},
};
// Must stay sorted by first with no overlaps, since iswalpha looks only at the last range that
// starts at or before the character. The surrogate values 0xD800 to 0xDFFF lie in no range, so
// neither half of a surrogate pair counts as a letter.
constexpr LetterRange kLetters[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00AA, 0x00AA}, {0x00B5, 0x00B5}, {0x00BA, 0x00BA}, {0x00C0, 0x00D6},
    {0x00D8, 0x00F6}, {0x00F8, 0x02C1}, {0x02C6, 0x02D1}, {0x02E0, 0x02E4}, {0x02EC, 0x02EC}, {0x02EE, 0x02EE},
    {0x0370, 0x0374}, {0x0376, 0x0377}, {0x037A, 0x037D}, {0x037F, 0x037F}, {0x0386, 0x0386}, {0x0388, 0x038A},
    {0x038C, 0x038C}, {0x038E, 0x03A1}, {0x03A3, 0x03F5}, {0x03F7, 0x0481}, {0x048A, 0x052F}, {0x0531, 0x0556},
    {0x0559, 0x0559}, {0x0560, 0x0588}, {0x05D0, 0x05EA}, {0x05EF, 0x05F2}, {0x0620, 0x064A}, {0x066E, 0x066F},
    {0x0671, 0x06D3}, {0x06D5, 0x06D5}, {0x06E5, 0x06E6}, {0x06EE, 0x06EF}, {0x06FA, 0x06FC}, {0x06FF, 0x06FF},
    {0x0710, 0x0710}, {0x0712, 0x072F}, {0x074D, 0x07A5}, {0x07B1, 0x07B1}, {0x07CA, 0x07EA}, {0x07F4, 0x07F5},
    {0x07FA, 0x07FA}, {0x0800, 0x0815}, {0x081A, 0x081A}, {0x0824, 0x0824}, {0x0828, 0x0828}, {0x0840, 0x0858},
    {0x0860, 0x086A}, {0x0870, 0x0887}, {0x0889, 0x088E}, {0x08A0, 0x08C9}, {0x0904, 0x0939}, {0x093D, 0x093D},
    {0x0950, 0x0950}, {0x0958, 0x0961}, {0x0971, 0x0980}, {0x0985, 0x098C}, {0x098F, 0x0990}, {0x0993, 0x09A8},
    {0x09AA, 0x09B0}, {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09BD, 0x09BD}, {0x09CE, 0x09CE}, {0x09DC, 0x09DD},
    {0x09DF, 0x09E1}, {0x09F0, 0x09F1}, {0x09FC, 0x09FC}, {0x0A05, 0x0A0A}, {0x0A0F, 0x0A10}, {0x0A13, 0x0A28},
    {0x0A2A, 0x0A30}, {0x0A32, 0x0A33}, {0x0A35, 0x0A36}, {0x0A38, 0x0A39}, {0x0A59, 0x0A5C}, {0x0A5E, 0x0A5E},
    {0x0A72, 0x0A74}, {0x0A85, 0x0A8D}, {0x0A8F, 0x0A91}, {0x0A93, 0x0AA8}, {0x0AAA, 0x0AB0}, {0x0AB2, 0x0AB3},
    {0x0AB5, 0x0AB9}, {0x0ABD, 0x0ABD}, {0x0AD0, 0x0AD0}, {0x0AE0, 0x0AE1}, {0x0AF9, 0x0AF9}, {0x0B05, 0x0B0C},
    {0x0B0F, 0x0B10}, {0x0B13, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33}, {0x0B35, 0x0B39}, {0x0B3D, 0x0B3D},
    {0x0B5C, 0x0B5D}, {0x0B5F, 0x0B61}, {0x0B71, 0x0B71}, {0x0B83, 0x0B83}, {0x0B85, 0x0B8A}, {0x0B8E, 0x0B90},
    {0x0B92, 0x0B95}, {0x0B99, 0x0B9A}, {0x0B9C, 0x0B9C}, {0x0B9E, 0x0B9F}, {0x0BA3, 0x0BA4}, {0x0BA8, 0x0BAA},
    {0x0BAE, 0x0BB9}, {0x0BD0, 0x0BD0}, {0x0C05, 0x0C0C}, {0x0C0E, 0x0C10}, {0x0C12, 0x0C28}, {0x0C2A, 0x0C39},
    {0x0C3D, 0x0C3D}, {0x0C58, 0x0C5A}, {0x0C5D, 0x0C5D}, {0x0C60, 0x0C61}, {0x0C80, 0x0C80}, {0x0C85, 0x0C8C},
    {0x0C8E, 0x0C90}, {0x0C92, 0x0CA8}, {0x0CAA, 0x0CB3}, {0x0CB5, 0x0CB9}, {0x0CBD, 0x0CBD}, {0x0CDD, 0x0CDE},
    {0x0CE0, 0x0CE1}, {0x0CF1, 0x0CF2}, {0x0D04, 0x0D0C}, {0x0D0E, 0x0D10}, {0x0D12, 0x0D3A}, {0x0D3D, 0x0D3D},
    {0x0D4E, 0x0D4E}, {0x0D54, 0x0D56}, {0x0D5F, 0x0D61}, {0x0D7A, 0x0D7F}, {0x0D85, 0x0D96}, {0x0D9A, 0x0DB1},
    {0x0DB3, 0x0DBB}, {0x0DBD, 0x0DBD}, {0x0DC0, 0x0DC6}, {0x0E01, 0x0E30}, {0x0E32, 0x0E33}, {0x0E40, 0x0E46},
    {0x0E81, 0x0E82}, {0x0E84, 0x0E84}, {0x0E86, 0x0E8A}, {0x0E8C, 0x0EA3}, {0x0EA5, 0x0EA5}, {0x0EA7, 0x0EB0},
    {0x0EB2, 0x0EB3}, {0x0EBD, 0x0EBD}, {0x0EC0, 0x0EC4}, {0x0EC6, 0x0EC6}, {0x0EDC, 0x0EDF}, {0x0F00, 0x0F00},
    {0x0F40, 0x0F47}, {0x0F49, 0x0F6C}, {0x0F88, 0x0F8C}, {0x1000, 0x102A}, {0x103F, 0x103F}, {0x1050, 0x1055},
    {0x105A, 0x105D}, {0x1061, 0x1061}, {0x1065, 0x1066}, {0x106E, 0x1070}, {0x1075, 0x1081}, {0x108E, 0x108E},
    {0x10A0, 0x10C5}, {0x10C7, 0x10C7}, {0x10CD, 0x10CD}, {0x10D0, 0x10FA}, {0x10FC, 0x1248}, {0x124A, 0x124D},
    {0x1250, 0x1256}, {0x1258, 0x1258}, {0x125A, 0x125D}, {0x1260, 0x1288}, {0x128A, 0x128D}, {0x1290, 0x12B0},
    {0x12B2, 0x12B5}, {0x12B8, 0x12BE}, {0x12C0, 0x12C0}, {0x12C2, 0x12C5}, {0x12C8, 0x12D6}, {0x12D8, 0x1310},
    {0x1312, 0x1315}, {0x1318, 0x135A}, {0x1380, 0x138F}, {0x13A0, 0x13F5}, {0x13F8, 0x13FD}, {0x1401, 0x166C},
    {0x166F, 0x167F}, {0x1681, 0x169A}, {0x16A0, 0x16EA}, {0x16F1, 0x16F8}, {0x1700, 0x1711}, {0x171F, 0x1731},
    {0x1740, 0x1751}, {0x1760, 0x176C}, {0x176E, 0x1770}, {0x1780, 0x17B3}, {0x17D7, 0x17D7}, {0x17DC, 0x17DC},
    {0x1820, 0x1878}, {0x1880, 0x1884}, {0x1887, 0x18A8}, {0x18AA, 0x18AA}, {0x18B0, 0x18F5}, {0x1900, 0x191E},
    {0x1950, 0x196D}, {0x1970, 0x1974}, {0x1980, 0x19AB}, {0x19B0, 0x19C9}, {0x1A00, 0x1A16}, {0x1A20, 0x1A54},
    {0x1AA7, 0x1AA7}, {0x1B05, 0x1B33}, {0x1B45, 0x1B4C}, {0x1B83, 0x1BA0}, {0x1BAE, 0x1BAF}, {0x1BBA, 0x1BE5},
    {0x1C00, 0x1C23}, {0x1C4D, 0x1C4F}, {0x1C5A, 0x1C7D}, {0x1C80, 0x1C88}, {0x1C90, 0x1CBA}, {0x1CBD, 0x1CBF},
    {0x1CE9, 0x1CEC}, {0x1CEE, 0x1CF3}, {0x1CF5, 0x1CF6}, {0x1CFA, 0x1CFA}, {0x1D00, 0x1DBF}, {0x1E00, 0x1F15},
    {0x1F18, 0x1F1D}, {0x1F20, 0x1F45}, {0x1F48, 0x1F4D}, {0x1F50, 0x1F57}, {0x1F59, 0x1F59}, {0x1F5B, 0x1F5B},
    {0x1F5D, 0x1F5D}, {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4}, {0x1FB6, 0x1FBC}, {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4},
    {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3}, {0x1FD6, 0x1FDB}, {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFC},
    {0x2071, 0x2071}, {0x207F, 0x207F}, {0x2090, 0x209C}, {0x2102, 0x2102}, {0x2107, 0x2107}, {0x210A, 0x2113},
    {0x2115, 0x2115}, {0x2119, 0x211D}, {0x2124, 0x2124}, {0x2126, 0x2126}, {0x2128, 0x2128}, {0x212A, 0x212D},
    {0x212F, 0x2139}, {0x213C, 0x213F}, {0x2145, 0x2149}, {0x214E, 0x214E}, {0x2183, 0x2184}, {0x2C00, 0x2CE4},
    {0x2CEB, 0x2CEE}, {0x2CF2, 0x2CF3}, {0x2D00, 0x2D25}, {0x2D27, 0x2D27}, {0x2D2D, 0x2D2D}, {0x2D30, 0x2D67},
    {0x2D6F, 0x2D6F}, {0x2D80, 0x2D96}, {0x2DA0, 0x2DA6}, {0x2DA8, 0x2DAE}, {0x2DB0, 0x2DB6}, {0x2DB8, 0x2DBE},
    {0x2DC0, 0x2DC6}, {0x2DC8, 0x2DCE}, {0x2DD0, 0x2DD6}, {0x2DD8, 0x2DDE}, {0x2E2F, 0x2E2F}, {0x3005, 0x3006},
    {0x3031, 0x3035}, {0x303B, 0x303C}, {0x3041, 0x3096}, {0x309D, 0x309F}, {0x30A1, 0x30FA}, {0x30FC, 0x30FF},
    {0x3105, 0x312F}, {0x3131, 0x318E}, {0x31A0, 0x31BF}, {0x31F0, 0x31FF}, {0x3400, 0x4DBF}, {0x4E00, 0xA48C},
    {0xA4D0, 0xA4FD}, {0xA500, 0xA60C}, {0xA610, 0xA61F}, {0xA62A, 0xA62B}, {0xA640, 0xA66E}, {0xA67F, 0xA69D},
    {0xA6A0, 0xA6E5}, {0xA717, 0xA71F}, {0xA722, 0xA788}, {0xA78B, 0xA7CA}, {0xA7D0, 0xA7D1}, {0xA7D3, 0xA7D3},
    {0xA7D5, 0xA7D9}, {0xA7F2, 0xA801}, {0xA803, 0xA805}, {0xA807, 0xA80A}, {0xA80C, 0xA822}, {0xA840, 0xA873},
    {0xA882, 0xA8B3}, {0xA8F2, 0xA8F7}, {0xA8FB, 0xA8FB}, {0xA8FD, 0xA8FE}, {0xA90A, 0xA925}, {0xA930, 0xA946},
    {0xA960, 0xA97C}, {0xA984, 0xA9B2}, {0xA9CF, 0xA9CF}, {0xA9E0, 0xA9E4}, {0xA9E6, 0xA9EF}, {0xA9FA, 0xA9FE},
    {0xAA00, 0xAA28}, {0xAA40, 0xAA42}, {0xAA44, 0xAA4B}, {0xAA60, 0xAA76}, {0xAA7A, 0xAA7A}, {0xAA7E, 0xAAAF},
    {0xAAB1, 0xAAB1}, {0xAAB5, 0xAAB6}, {0xAAB9, 0xAABD}, {0xAAC0, 0xAAC0}, {0xAAC2, 0xAAC2}, {0xAADB, 0xAADD},
    {0xAAE0, 0xAAEA}, {0xAAF2, 0xAAF4}, {0xAB01, 0xAB06}, {0xAB09, 0xAB0E}, {0xAB11, 0xAB16}, {0xAB20, 0xAB26},
    {0xAB28, 0xAB2E}, {0xAB30, 0xAB5A}, {0xAB5C, 0xAB69}, {0xAB70, 0xABE2}, {0xAC00, 0xD7A3}, {0xD7B0, 0xD7C6},
    {0xD7CB, 0xD7FB}, {0xF900, 0xFA6D}, {0xFA70, 0xFAD9}, {0xFB00, 0xFB06}, {0xFB13, 0xFB17}, {0xFB1D, 0xFB1D},
    {0xFB1F, 0xFB28}, {0xFB2A, 0xFB36}, {0xFB38, 0xFB3C}, {0xFB3E, 0xFB3E}, {0xFB40, 0xFB41}, {0xFB43, 0xFB44},
    {0xFB46, 0xFBB1}, {0xFBD3, 0xFD3D}, {0xFD50, 0xFD8F}, {0xFD92, 0xFDC7}, {0xFDF0, 0xFDFB}, {0xFE70, 0xFE74},
    {0xFE76, 0xFEFC}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}, {0xFF66, 0xFFBE}, {0xFFC2, 0xFFC7}, {0xFFCA, 0xFFCF},
    {0xFFD2, 0xFFD7}, {0xFFDA, 0xFFDC},
};

// Shared lookup behind Lower and Upper. A character without an entry comes back unchanged, so
// callers need no separate test for "has no case".
template <std::size_t N>
WCHAR MapCase(const CaseRange (&table)[N], WCHAR c) {
    // upper_bound yields the first range that starts after c. As the ranges are sorted and
    // disjoint, the one just before it is the only range that can contain c.
    const CaseRange* r = std::upper_bound(table, table + N, c, [](WCHAR v, const CaseRange& e) { return v < e.first; });
    // c lies below the first range; stepping back from here would leave the table.
    if (r == table) return c;
    --r;
    // The remainder picks out the mapped characters of an alternating run. In {0x0100, 0x012E, 1,
    // 2} the character 0x0102 has remainder 0 and becomes 0x0103, while 0x0101 has remainder 1 and
    // is already lower case, so it is returned as it is.
    if (c > r->last || (c - r->first) % r->stride != 0) return c;
    // The sum is formed in 32 bits and then narrowed; 0x13A0 + 38864, for instance, gives 0xAB70.
    return static_cast<WCHAR>(c + r->delta);
}

// The ASCII branch gives the same answers as the table and merely avoids the search for common
// text. The comparison functions use this as their case fold, so a change here also changes how
// strings order and match.
inline WCHAR Lower(WCHAR c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<WCHAR>(c + 32) : c;
    return MapCase(kToLower, c);
}

// One unit maps to one unit, so a character whose upper-case form would need two letters, such as
// 0x00DF, has no entry and stays unchanged.
inline WCHAR Upper(WCHAR c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<WCHAR>(c - 32) : c;
    return MapCase(kToUpper, c);
}

// Compares instead of subtracting, so the result is exactly -1, 0 or 1.
inline int Sign(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

// A lone terminator that stands in for a null string, so that scanning loops end at once without a
// null test of their own.
const WCHAR kEmpty[1] = {0};
inline const WCHAR* OrEmpty(const WCHAR* s) { return s ? s : kEmpty; }

// Compares at most n units, folded through `fold`.
template <typename Fold>
int CompareN(const WCHAR* a, const WCHAR* b, std::size_t n, Fold fold) {
    // A null string is treated as empty: null compares equal to "" and to another null, and sorts
    // before any string with text.
    a = OrEmpty(a);
    b = OrEmpty(b);
    for (; n > 0; --n, ++a, ++b) {
        // Both sides are folded before the comparison, so the order is that of the folded units.
        // With Lower, '_' (0x5F) sorts before 'A', which is compared as 'a' (0x61); with Same, 'A'
        // (0x41) sorts before '_'.
        WCHAR ca = fold(*a);
        WCHAR cb = fold(*b);
        // A shorter string meets its terminator here against a non-zero unit of the longer one,
        // which places a prefix before its extensions.
        if (ca != cb) return Sign(ca, cb);
        // The units are equal at this point, so a zero means both strings ended together. Without
        // this stop the loop would read past both terminators when n is large.
        if (ca == 0) break;
    }
    // Reached when the strings match up to their ends or when n units have matched; n of 0
    // therefore means equal.
    return 0;
}

// The identity fold, which makes CompareN case-sensitive.
inline WCHAR Same(WCHAR c) { return c; }

// Passed as the count when only the terminator or a difference should end a comparison.
constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// The set must not be null; the public callers pass it through OrEmpty first. The terminator is
// not a member, so c of 0 gives false.
bool InSet(WCHAR c, const WCHAR* set) {
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

// Value of c as a digit of radix 36, or 36 when it is none.
inline unsigned DigitValue(WCHAR c) {
    // Only ASCII digits and letters have a value. Digits of other scripts, such as the full-width
    // 0xFF10, fall through to 36 and end a number.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 36 is not below any permitted radix, so the single test "value < radix" rejects both
    // non-digits and digits too large for the radix.
    return 36;
}

inline bool IsHexDigit(WCHAR c) { return DigitValue(c) < 16; }

// Sign and magnitude are kept apart so that one parser serves signed and unsigned results,
// including the lowest signed 64-bit value, whose magnitude 2^63 does not fit the signed type.
struct ParsedInteger {
    std::uint64_t magnitude = 0;
    bool negative = false;
    // When set, magnitude holds just the digits accepted before the limit was passed; callers must
    // test this flag first and substitute their own limit value.
    bool overflow = false;
};

// The common part of the integer parsers: white space, sign, radix prefix
// and digits. `limitPositive` / `limitNegative` are the largest magnitudes
// the caller accepts for either sign; beyond them `overflow` is set and the
// remaining digits are still consumed, as the C runtime does.
ParsedInteger ParseInteger(const WCHAR* s, WCHAR** end, int base, std::uint64_t limitPositive,
                           std::uint64_t limitNegative) {
    ParsedInteger result;
    // Set before any check, so each early return reports "nothing converted" by leaving *end at
    // the start of the string, ahead of skipped white space and sign.
    if (end) *end = const_cast<WCHAR*>(s);
    // Base 0 is allowed and means that the prefix decides; base 1 has no usable digits, and above
    // 36 the letters run out.
    if (!s || base < 0 || base == 1 || base > 36) return result;
    const WCHAR* p = s;
    while (iswspace(*p)) ++p;
    // The sign is accepted for the unsigned parsers too; ParseUnsigned then negates the result
    // modulo its width.
    if (*p == '-' || *p == '+') {
        result.negative = *p == '-';
        ++p;
    }
    if (base == 0 || base == 16) {
        // The prefix is skipped only if a hexadecimal digit follows. For "0xg" the text is read as
        // the number 0 and *end is left at the 'x'. The && order also keeps the look-ahead from
        // reading beyond the terminator.
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && IsHexDigit(p[2])) {
            p += 2;
            base = 16;
        } else if (base == 0) {
            // The leading zero is not skipped: it counts as a digit, so a plain "0" still
            // converts. "08" gives 0 with *end at the '8', as 8 is no octal digit.
            base = p[0] == '0' ? 8 : 10;
        }
    }
    // The limit depends on the sign because a signed type reaches one further below zero than
    // above it.
    const std::uint64_t limit = result.negative ? limitNegative : limitPositive;
    const unsigned radix = static_cast<unsigned>(base);
    // Remembered to tell "no digits" apart from a converted zero.
    const WCHAR* digits = p;
    std::uint64_t value = 0;
    for (unsigned d; (d = DigitValue(*p)) < radix; ++p) {
        if (result.overflow) continue;
        // Tests value * radix + d > limit without computing a product that could wrap. With limit
        // 2147483647, radix 10 and value 214748364, the digit 7 gives (limit - 7) / 10 = 214748364
        // and passes, while 8 gives 214748363 and overflows. The limit must be at least as large
        // as any digit, or limit - d would wrap.
        if (value > (limit - d) / radix) {
            result.overflow = true;
            continue;
        }
        value = value * radix + d;
    }
    // Without digits, white space or a sign alone is not a number. A fresh result drops a sign
    // already noted, and *end keeps pointing at the start.
    if (p == digits) return ParsedInteger{};
    result.magnitude = value;
    // Also done after an overflow, so the caller can continue behind the whole number even though
    // its value was clamped.
    if (end) *end = const_cast<WCHAR*>(p);
    return result;
}

// Turns the parsed magnitude into T and clamps to the limits of T when it does not fit.
template <typename T>
T ParseSigned(const WCHAR* s, WCHAR** end, int base) {
    using U = std::make_unsigned_t<T>;
    // Going through U and then 64 bits leaves room for maxPos + 1, the magnitude of the lowest
    // value: 2147483648 for a 32-bit T, 2^63 for a 64-bit one.
    const std::uint64_t maxPos = static_cast<U>(std::numeric_limits<T>::max());
    ParsedInteger r = ParseInteger(s, end, base, maxPos, maxPos + 1);
    if (r.overflow) return r.negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    U magnitude = static_cast<U>(r.magnitude);
    // The negation happens in the unsigned type, where it wraps by definition. For a 32-bit T the
    // magnitude 2147483648 becomes 0x80000000, the lowest value; negating it in T would overflow.
    return static_cast<T>(r.negative ? static_cast<U>(0 - magnitude) : magnitude);
}

// Both signs share one limit, and an overflow yields the maximum of U whatever the sign.
template <typename U>
U ParseUnsigned(const WCHAR* s, WCHAR** end, int base) {
    const std::uint64_t maxValue = std::numeric_limits<U>::max();
    ParsedInteger r = ParseInteger(s, end, base, maxValue, maxValue);
    if (r.overflow) return std::numeric_limits<U>::max();
    U magnitude = static_cast<U>(r.magnitude);
    // A minus sign wraps instead of failing: "-1" in a 32-bit U gives 0xFFFFFFFF.
    return r.negative ? static_cast<U>(0 - magnitude) : magnitude;
}

// Writes `magnitude` in `radix` (with a leading minus when `negative`).
WCHAR* UnsignedToText(std::uint64_t magnitude, bool negative, WCHAR* buffer, int radix) {
    // The buffer's size is not known here. The caller must provide room for the digits, a possible
    // minus and the terminator; radix 2 with a 64-bit value needs up to 65 units.
    if (!buffer) return buffer;
    // An unusable radix leaves an empty string in the buffer, and rules out a division by zero
    // below.
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return buffer;
    }
    // 64 is the worst case, a 64-bit magnitude in radix 2. The minus and the terminator go
    // straight to the output and need no room here.
    WCHAR digits[64];
    int n = 0;
    // Runs at least once so that zero produces "0" and not an empty string.
    do {
        // Digits come out with the lowest first: 123 in radix 10 is stored as 3, 2, 1. They are
        // therefore collected here and copied out backwards.
        unsigned d = static_cast<unsigned>(magnitude % static_cast<unsigned>(radix));
        digits[n++] = static_cast<WCHAR>(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude != 0);
    WCHAR* out = buffer;
    if (negative) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    *out = 0;
    return buffer;
}

// Only radix 10 writes a minus sign. In other radices a negative value shows its bit pattern, so
// the int -1 in radix 16 gives "ffffffff".
template <typename T>
WCHAR* SignedToText(T value, WCHAR* buffer, int radix) {
    using U = std::make_unsigned_t<T>;
    // Converting to the unsigned type of the same width first stops sign extension; widening -1
    // directly to 64 bits would print sixteen hexadecimal digits for a 32-bit value.
    U bits = static_cast<U>(value);
    // Negating the unsigned bits also works for the lowest value, which has no positive
    // counterpart in T: for 32 bits it gives 2147483648.
    if (radix == 10 && value < 0) return UnsignedToText(static_cast<U>(0 - bits), true, buffer, radix);
    return UnsignedToText(bits, false, buffer, radix);
}

// The characters of a decimal or hexadecimal floating-point subject
// sequence, as the C runtime's strtod accepts it, copied to 8-bit text for
// std::from_chars (which is locale-independent).
class FloatText {
public:
    FloatText() = default;
    // m_data may point into this object's own m_local, so a member-by-member copy would refer to
    // the buffer of another object.
    FloatText(const FloatText&) = delete;
    FloatText& operator=(const FloatText&) = delete;
    // Narrows without a check, so callers are expected to pass characters they have already
    // matched. No terminator is added; the text is bounded by Begin and End. A later Push may move
    // the buffer and invalidate pointers taken from them.
    void Push(WCHAR c) {
        if (m_size == m_capacity) Grow();
        m_data[m_size++] = static_cast<char>(c);
    }
    const char* Begin() const { return m_data; }
    const char* End() const { return m_data + m_size; }

private:
    // Doubling keeps the number of copies small for very long digit strings.
    void Grow() {
        std::size_t capacity = m_capacity * 2;
        auto bigger = std::make_unique<char[]>(capacity);
        // The copy must come before m_heap is replaced: after the first growth m_data points into
        // the old heap block, which that assignment frees.
        std::memcpy(bigger.get(), m_data, m_size);
        m_heap = std::move(bigger);
        m_data = m_heap.get();
        m_capacity = capacity;
    }

    // Numbers of up to 128 characters stay here and need no heap allocation.
    char m_local[128];
    std::unique_ptr<char[]> m_heap;
    // Points at m_local until the first Grow and at the block owned by m_heap afterwards.
    char* m_data = m_local;
    std::size_t m_size = 0;
    std::size_t m_capacity = sizeof(m_local);
};

// Kept apart from DigitValue because an exponent is written in decimal even when the number itself
// is hexadecimal.
inline bool IsDecimalDigit(WCHAR c) { return c >= '0' && c <= '9'; }

// Tests whether the text starts with word; what follows is not examined. The word must be given in
// lower case, as only the text is folded. A terminator in the text matches no character of word,
// so the scan does not run past the end.
inline bool MatchNoCase(const WCHAR* p, const char* word) {
    for (; *word; ++p, ++word)
        if (Lower(*p) != static_cast<unsigned char>(*word)) return false;
    return true;
}

} // namespace

std::size_t wcslen(const WCHAR* s) {
    if (!s) return 0;
    const WCHAR* p = s;
    while (*p) ++p;
    return static_cast<std::size_t>(p - s);
}

// The count is tested before the unit is read, so a buffer of max units needs no terminator. The
// result is max when none is found.
std::size_t wcsnlen(const WCHAR* s, std::size_t max) {
    if (!s) return 0;
    std::size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

// Neither pointer is tested for null, and dst must have room for the text and its terminator.
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
    WCHAR* d = dst;
    // The test comes after the assignment, so the terminator is copied too.
    while ((*d++ = *src++) != 0) {}
    return dst;
}

// Fills exactly n units. "ab" with n of 5 gives 'a', 'b' and three zeros; with n of 2 it gives 'a'
// and 'b' without a terminator, so the result is then not a string by itself.
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, std::size_t n) {
    std::size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

// dst must already be terminated, since the end of its text is where the copy begins.
WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
    wcscpy(dst + wcslen(dst), src);
    return dst;
}

WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, std::size_t n) {
    WCHAR* d = dst + wcslen(dst);
    std::size_t i = 0;
    for (; i < n && src[i]; ++i) d[i] = src[i];
    // Unlike wcsncpy this terminates in every case, so up to n + 1 units are written from the old
    // end of dst.
    d[i] = 0;
    return dst;
}

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
    if (!s) return nullptr;
    for (;; ++s) {
        // Comparing before testing for the end lets a search for 0 return the position of the
        // terminator.
        if (*s == c) return s;
        if (*s == 0) return nullptr;
    }
}

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
    if (!s) return nullptr;
    const WCHAR* found = nullptr;
    for (;; ++s) {
        // Overwritten at each match so that the last one remains. As in wcschr, the terminator
        // itself can be found.
        if (*s == c) found = s;
        if (*s == 0) return found;
    }
}

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub) {
    if (!s) return nullptr;
    // A null or empty search text matches at the very start, even when s is empty.
    if (!sub || !*sub) return s;
    for (; *s; ++s) {
        if (*s != *sub) continue;
        const WCHAR* a = s;
        const WCHAR* b = sub;
        while (*b && *a == *b) ++a, ++b;
        if (*b == 0) return s;
        // The text ended while part of sub was still unmatched. A later start would have even less
        // text left, so the search can stop: looking for "abc" in "xab" ends at the 'a'.
        if (*a == 0) return nullptr;
    }
    return nullptr;
}

// A null set is read as an empty one and so finds nothing.
const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set) {
    if (!s) return nullptr;
    set = OrEmpty(set);
    for (; *s; ++s)
        if (InSet(*s, set)) return s;
    return nullptr;
}

// Gives the length of the leading run made up of set members: "aab1" with the set "ab" gives 3. A
// null string or set gives 0.
std::size_t wcsspn(const WCHAR* s, const WCHAR* set) {
    s = OrEmpty(s);
    set = OrEmpty(set);
    std::size_t n = 0;
    while (s[n] && InSet(s[n], set)) ++n;
    return n;
}

// The counterpart of wcsspn: it stops at the first member of the set, and returns the whole length
// when there is none.
std::size_t wcscspn(const WCHAR* s, const WCHAR* set) {
    s = OrEmpty(s);
    set = OrEmpty(set);
    std::size_t n = 0;
    while (s[n] && !InSet(s[n], set)) ++n;
    return n;
}

int wcscmp(const WCHAR* a, const WCHAR* b) { return CompareN(a, b, kUnlimited, Same); }
int wcsncmp(const WCHAR* a, const WCHAR* b, std::size_t n) { return CompareN(a, b, n, Same); }
int _wcsicmp(const WCHAR* a, const WCHAR* b) { return CompareN(a, b, kUnlimited, Lower); }
int _wcsnicmp(const WCHAR* a, const WCHAR* b, std::size_t n) { return CompareN(a, b, n, Lower); }
// The collating functions do not apply any language rules. They reuse the plain comparisons, so
// the order follows code units and is the same in every locale.
int wcscoll(const WCHAR* a, const WCHAR* b) { return wcscmp(a, b); }
int _wcsicoll(const WCHAR* a, const WCHAR* b) { return _wcsicmp(a, b); }
int _wcsncoll(const WCHAR* a, const WCHAR* b, std::size_t n) { return wcsncmp(a, b, n); }
int _wcsnicoll(const WCHAR* a, const WCHAR* b, std::size_t n) { return _wcsnicmp(a, b, n); }

WCHAR towlower(WCHAR c) { return Lower(c); }
WCHAR towupper(WCHAR c) { return Upper(c); }

bool iswspace(WCHAR c) {
    // 0x09 to 0x0D covers tab, line feed, vertical tab, form feed and carriage return.
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    switch (c) {
        // The number parsers skip white space through this function, so these characters, the
        // no-break space 0x00A0 among them, may also stand before a number.
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// ASCII digits only, which agrees with what the number parsers accept as decimal digits.
bool iswdigit(WCHAR c) { return IsDecimalDigit(c); }

bool iswalpha(WCHAR c) {
    // Setting bit 0x20 folds upper case onto lower case, so one range test covers both. The
    // neighbours stay outside: '@' becomes 0x60, just below 'a', and '[' becomes 0x7B, just above
    // 'z'.
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    // The same search as in MapCase: the range before the result is the only one that can hold c.
    const LetterRange* r = std::upper_bound(std::begin(kLetters), std::end(kLetters), c,
                                            [](WCHAR v, const LetterRange& e) { return v < e.first; });
    return r != std::begin(kLetters) && c <= (r - 1)->last;
}

bool iswalnum(WCHAR c) { return iswdigit(c) || iswalpha(c); }

// Works in place and keeps the length, since each unit is replaced by exactly one unit. The string
// must be writable; null is returned unchanged.
WCHAR* _wcslwr(WCHAR* s) {
    if (s)
        for (WCHAR* p = s; *p; ++p) *p = Lower(*p);
    return s;
}

WCHAR* _wcsupr(WCHAR* s) {
    if (s)
        for (WCHAR* p = s; *p; ++p) *p = Upper(*p);
    return s;
}

// The clamping limits follow from the template argument, so this and its siblings differ only in
// result type and sign handling.
LONG wcstol(const WCHAR* s, WCHAR** end, int base) { return ParseSigned<LONG>(s, end, base); }
ULONG wcstoul(const WCHAR* s, WCHAR** end, int base) { return ParseUnsigned<ULONG>(s, end, base); }
LONGLONG _wcstoi64(const WCHAR* s, WCHAR** end, int base) { return ParseSigned<LONGLONG>(s, end, base); }
ULONGLONG _wcstoui64(const WCHAR* s, WCHAR** end, int base) { return ParseUnsigned<ULONGLONG>(s, end, base); }
// With base 10 fixed, no radix prefix is recognised: "0x10" gives 0. Text that is no number also
// gives 0, and without an end pointer the caller cannot tell the two apart.
LONGLONG _wtoi64(const WCHAR* s) { return ParseSigned<LONGLONG>(s, nullptr, 10); }
int _wtoi(const WCHAR* s) { return ParseSigned<std::int32_t>(s, nullptr, 10); }
LONG _wtol(const WCHAR* s) { return ParseSigned<LONG>(s, nullptr, 10); }

double wcstod(const WCHAR* s, WCHAR** end) {
    // Stays at the start on each return that converts nothing; it is moved forward only at the
    // very end.
    if (end) *end = const_cast<WCHAR*>(s);
    if (!s) return 0.0;
    const WCHAR* p = s;
    while (iswspace(*p)) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        // The sign is kept out of the collected text because std::from_chars accepts no leading
        // plus. Applying it at the end also turns "-0" into negative zero.
        negative = *p == '-';
        ++p;
    }
    FloatText text;
    const WCHAR* stop = p;
    std::chars_format format = std::chars_format::general;
    // Decimal exponent (or binary exponent for hexadecimal text) of the
    // leading significant digit, to tell overflow from underflow.
    long long magnitude = 0;
    bool nonZero = false;
    if (MatchNoCase(p, "inf") || MatchNoCase(p, "nan")) {
        bool nan = Lower(*p) == 'n';
        stop = p + 3;
        // "inf" has been matched already, so "inity" completes "infinity". A partial word such as
        // "infin" stops after the first three letters.
        if (!nan && MatchNoCase(stop, "inity")) stop += 5;
        // A parenthesised suffix after "nan" belongs to the number only if it consists of letters,
        // digits or underscores and is closed. Otherwise the number ends right after "nan".
        if (nan && *stop == '(') {
            const WCHAR* q = stop + 1;
            while (*q == '_' || DigitValue(*q) < 36) ++q;
            if (*q == ')') stop = q + 1;
        }
        for (const WCHAR* q = p; q < stop; ++q) text.Push(*q);
    } else {
        // As with integers, the prefix needs a hexadecimal digit behind it, here possibly after a
        // point: "0x.8" qualifies. For "0x" alone the decimal path reads the 0 and stops at the
        // 'x'.
        const bool hex =
            p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && (IsHexDigit(p[2]) || (p[2] == '.' && IsHexDigit(p[3])));
        const unsigned radix = hex ? 16 : 10;
        if (hex) {
            // std::from_chars expects hexadecimal text without the prefix, so it is not copied;
            // the format argument carries that information.
            p += 2;
            format = std::chars_format::hex;
        }
        // A hexadecimal digit is worth four binary places, which brings position to the same unit
        // as a binary exponent.
        const int digitScale = hex ? 4 : 1;
        bool anyDigit = false;
        long long position = 0; // digits before the point, minus zeros after it
        const WCHAR* q = p;
        for (; DigitValue(*q) < radix; ++q) {
            anyDigit = true;
            // Leading zeros are copied but not counted: "00123" has a position of 3.
            if (nonZero || *q != '0') {
                nonZero = true;
                ++position;
            }
            text.Push(*q);
        }
        if (*q == '.') {
            const WCHAR* afterPoint = q + 1;
            // A point counts only with a digit on at least one side, so "5." and ".5" are numbers
            // while "." is not.
            if (anyDigit || DigitValue(*afterPoint) < radix) {
                text.Push('.');
                for (q = afterPoint; DigitValue(*q) < radix; ++q) {
                    anyDigit = true;
                    // Zeros between the point and the first significant digit lower the position:
                    // "0.001" ends with -2. Later digits do not move it.
                    if (!nonZero) {
                        if (*q == '0')
                            --position;
                        else
                            nonZero = true;
                    }
                    text.Push(*q);
                }
            }
        }
        // Nothing was converted; *end still points at the start of the string.
        if (!anyDigit) return 0.0;
        stop = q;
        // 'e' is itself a hexadecimal digit, so hexadecimal numbers mark their exponent with 'p'.
        const WCHAR expChar = hex ? WCHAR{'p'} : WCHAR{'e'};
        if (Lower(*q) == expChar) {
            const WCHAR* e = q + 1;
            bool expNegative = false;
            if (*e == '-' || *e == '+') {
                expNegative = *e == '-';
                ++e;
            }
            // The marker is taken only if a digit follows it. For "1e+" the number is 1 and stop
            // stays at the 'e'.
            if (IsDecimalDigit(*e)) {
                long long exponent = 0;
                text.Push(expChar);
                // A plus sign is left out, as an exponent without a sign means the same.
                if (expNegative) text.Push('-');
                for (; IsDecimalDigit(*e); ++e) {
                    // Stops growing once it reaches 1000000000, so a very long exponent cannot
                    // overflow. The estimate is then already far beyond the range of a double, and
                    // the digits themselves are still copied in full.
                    if (exponent < 1000000000) exponent = exponent * 10 + (*e - '0');
                    text.Push(*e);
                }
                magnitude = expNegative ? -exponent : exponent;
                stop = e;
            }
        }
        // Combines both parts: "1e400" gives 400 + 1 = 401, and "0.001e-400" gives -400 - 2 =
        // -402. Only the sign of the result is used below.
        magnitude += position * digitScale;
    }
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(text.Begin(), text.End(), value, format);
    // std::from_chars reports the same error for too large and too small and leaves value
    // unmodified, so the result is chosen from the estimated magnitude: "1e400" becomes infinity
    // and "1e-400" becomes 0.
    if (ec == std::errc::result_out_of_range) {
        value = nonZero && magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != text.End()) {
        // Text that std::from_chars rejects or reads only in part counts as no conversion, hence
        // *end is not moved.
        return 0.0;
    }
    // Also reached after an out-of-range result, so the caller can go on behind the number.
    if (end) *end = const_cast<WCHAR*>(stop);
    return negative ? -value : value;
}

double _wtof(const WCHAR* s) { return wcstod(s, nullptr); }

// int and LONG go through SignedToText at their own width, so the length of a negative value in a
// radix other than 10 depends on the type.
WCHAR* _itow(int value, WCHAR* buffer, int radix) { return SignedToText(value, buffer, radix); }
WCHAR* _ltow(LONG value, WCHAR* buffer, int radix) { return SignedToText(value, buffer, radix); }
// Unsigned values can be widened to 64 bits without changing their digits, so they go directly to
// UnsignedToText and never carry a minus.
WCHAR* _ultow(ULONG value, WCHAR* buffer, int radix) { return UnsignedToText(value, false, buffer, radix); }
WCHAR* _i64tow(LONGLONG value, WCHAR* buffer, int radix) { return SignedToText(value, buffer, radix); }
WCHAR* _ui64tow(ULONGLONG value, WCHAR* buffer, int radix) { return UnsignedToText(value, false, buffer, radix); }

} // namespace win
