// What the harnesses share: a check that ends the run with the failed
// condition when a property does not hold, and a 16-bit text from bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#define QEL_FUZZ_CHECK(condition)                                                                 \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

namespace qelfuzz {

// The bytes read as little-endian 16-bit units (an odd last byte is
// dropped), with a terminating zero after them; zeros inside stay.
inline std::vector<unsigned short> Units(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned short> units;
    units.reserve(size / 2 + 1);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        units.push_back(static_cast<unsigned short>(data[i] | (data[i + 1] << 8)));
    units.push_back(0);
    return units;
}

// The same without the zeros inside: a zero-terminated text.
inline std::vector<unsigned short> Text(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned short> units;
    for (unsigned short u : Units(data, size))
        if (u != 0) units.push_back(u);
    units.push_back(0);
    return units;
}

} // namespace qelfuzz
