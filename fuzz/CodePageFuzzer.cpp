// Code-page conversion both ways, for UTF-8 and Windows-1252: size queries
// agree with the conversions, a buffer one unit short fails without
// writing past it, and valid UTF-8 survives 8 -> 16 -> 8 bits.
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "qelplat/codepage.h"

namespace {

constexpr char kGuard = 0x5A;

void CheckToWide(win::UINT codePage, win::DWORD flags, const char* bytes, int count) {
    // A null buffer of size 0 asks for the required number of units. The result is 0 when the
    // conversion is refused, as for empty input, and there is nothing to compare then.
    const int units = win::MultiByteToWideChar(codePage, flags, bytes, count, nullptr, 0);
    if (units <= 0) return;
    std::vector<unsigned short> out(static_cast<std::size_t>(units) + 1, 0x5A5A);
    QEL_FUZZ_CHECK(win::MultiByteToWideChar(codePage, flags, bytes, count, out.data(), units) == units);
    QEL_FUZZ_CHECK(out[static_cast<std::size_t>(units)] == 0x5A5A);
    // With one unit the shorter size would be 0, which is a size query again and not a buffer that
    // is too small.
    if (units > 1) {
        // The vector has room for all units but the call is told one less, so its last element is
        // the guard. Units before it may be written even though the call fails.
        std::vector<unsigned short> shorter(static_cast<std::size_t>(units), 0x5A5A);
        QEL_FUZZ_CHECK(win::MultiByteToWideChar(codePage, flags, bytes, count, shorter.data(), units - 1) == 0);
        QEL_FUZZ_CHECK(shorter[static_cast<std::size_t>(units) - 1] == 0x5A5A);
    }
}

void CheckToNarrow(win::UINT codePage, const unsigned short* text, int count) {
    const int bytes = win::WideCharToMultiByte(codePage, 0, text, count, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return;
    // One byte more than the call is told about; it must still hold the guard afterwards.
    std::vector<char> out(static_cast<std::size_t>(bytes) + 1, kGuard);
    QEL_FUZZ_CHECK(win::WideCharToMultiByte(codePage, 0, text, count, out.data(), bytes, nullptr, nullptr) == bytes);
    QEL_FUZZ_CHECK(out[static_cast<std::size_t>(bytes)] == kGuard);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The limit of 65536 bytes also keeps the casts of sizes to int exact.
    if (size > 1 << 16) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    const int count = static_cast<int>(size);
    for (win::UINT cp : {win::CP_UTF8, win::CP_1252}) {
        CheckToWide(cp, 0, bytes, count);
        CheckToWide(cp, win::MB_ERR_INVALID_CHARS, bytes, count);
    }
    const std::vector<unsigned short> units = qelfuzz::Units(data, size);
    // Leaves out the terminating zero that Units adds: 5 input bytes make 2 units and the zero, so
    // the count is 2. Zeros inside the text are converted like other units.
    const int unitCount = static_cast<int>(units.size()) - 1;
    CheckToNarrow(win::CP_UTF8, units.data(), unitCount);
    CheckToNarrow(win::CP_1252, units.data(), unitCount);

    // Valid UTF-8 (the strict conversion accepts it) comes back unchanged.
    const int strict = win::MultiByteToWideChar(win::CP_UTF8, win::MB_ERR_INVALID_CHARS, bytes, count, nullptr, 0);
    if (strict > 0) {
        std::vector<unsigned short> wide(static_cast<std::size_t>(strict));
        win::MultiByteToWideChar(win::CP_UTF8, win::MB_ERR_INVALID_CHARS, bytes, count, wide.data(), strict);
        const int back = win::WideCharToMultiByte(win::CP_UTF8, 0, wide.data(), strict, nullptr, 0, nullptr, nullptr);
        // Strict UTF-8 has one spelling per character, so the length must return: 3 bytes for
        // U+20AC become 1 unit and then 3 bytes. This check comes first because memcmp reads size
        // bytes from narrow.
        QEL_FUZZ_CHECK(back == count);
        std::vector<char> narrow(static_cast<std::size_t>(back));
        win::WideCharToMultiByte(win::CP_UTF8, 0, wide.data(), strict, narrow.data(), back, nullptr, nullptr);
        QEL_FUZZ_CHECK(std::memcmp(narrow.data(), bytes, size) == 0);
    }
    return 0;
}
