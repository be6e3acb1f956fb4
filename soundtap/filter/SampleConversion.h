// Conversion of the driver's 32-bit mix values to output samples: 16-bit
// signed little-endian (value >> 11) or 8-bit unsigned (value >> 19, + 128),
// both clamped to the sample's range.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace soundtap {

inline void ConvertTo16Scalar(const std::int32_t* src, unsigned char* dst, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        std::int32_t v = src[i] >> 11;
        v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
        const auto u = static_cast<std::uint16_t>(v);
        dst[2 * i] = static_cast<unsigned char>(u & 0xFF);
        dst[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
}

inline void ConvertTo8Scalar(const std::int32_t* src, unsigned char* dst, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        std::int32_t v = src[i] >> 19;
        v = v < -128 ? -128 : (v > 127 ? 127 : v);
        dst[i] = static_cast<unsigned char>(v + 128);
    }
}

// The same conversions, several values a step where the processor allows;
// the bytes written are the same.
inline void ConvertTo16(const std::int32_t* src, unsigned char* dst, std::size_t count) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Signed saturation from 32 to 16 bits is exactly the clamp, and x86
    // stores the low byte first.
    for (; i + 8 <= count; i += 8) {
        const __m128i a = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), 11);
        const __m128i b = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 4)), 11);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_packs_epi32(a, b));
    }
#endif
    ConvertTo16Scalar(src + i, dst + 2 * i, count - i);
}

inline void ConvertTo8(const std::int32_t* src, unsigned char* dst, std::size_t count) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    // After the shift every value fits 16 bits; the second signed saturation
    // is the clamp to -128..127, and flipping the top bit adds 128.
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    for (; i + 16 <= count; i += 16) {
        const auto* p = reinterpret_cast<const __m128i*>(src + i);
        const __m128i a = _mm_srai_epi32(_mm_loadu_si128(p), 19);
        const __m128i b = _mm_srai_epi32(_mm_loadu_si128(p + 1), 19);
        const __m128i c = _mm_srai_epi32(_mm_loadu_si128(p + 2), 19);
        const __m128i d = _mm_srai_epi32(_mm_loadu_si128(p + 3), 19);
        const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(bytes, bias));
    }
#endif
    ConvertTo8Scalar(src + i, dst + i, count - i);
}

} // namespace soundtap
