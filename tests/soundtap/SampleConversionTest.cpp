// The filter's sample conversion on its own: the fast path writes the same
// bytes as the one-value-a-step loop and as the conversion written out in
// FilterHarness.h, for every run length, any alignment of either buffer, and
// values at and around every edge of the shift and the clamp. Nothing is
// written outside the run.
#include "FilterHarness.h"

#include "filter/SampleConversion.h"

#include <algorithm>
#include <limits>
#include <random>

namespace soundtap::test {
namespace {

// Values at the edges: the extremes, zero, one step of either sample size
// and the clamp limits of both, each with its neighbours.
std::vector<std::int32_t> EdgeValues() {
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    std::vector<std::int64_t> centres{kMin, kMax, 0};
    for (int shift : {11, 19}) {
        const std::int64_t step = std::int64_t{1} << shift;
        const std::int64_t limit = shift == 11 ? 32768 : 128;
        for (std::int64_t k : {std::int64_t{1}, limit - 1, limit, limit + 1}) {
            centres.push_back(k * step);
            centres.push_back(-k * step);
        }
    }
    std::vector<std::int32_t> values;
    for (std::int64_t c : centres)
        for (std::int64_t d = -2; d <= 2; ++d)
            if (c + d >= kMin && c + d <= kMax) values.push_back(static_cast<std::int32_t>(c + d));
    // And a walk over the whole range.
    for (std::int64_t v = kMin; v <= kMax; v += 65537) values.push_back(static_cast<std::int32_t>(v));
    return values;
}

struct Converter {
    int bits;
    void (*fast)(const std::int32_t*, unsigned char*, std::size_t) noexcept;
    void (*scalar)(const std::int32_t*, unsigned char*, std::size_t) noexcept;
};

void PrintTo(const Converter& c, std::ostream* os) { *os << c.bits << "-bit"; }

class SampleConversionTest : public ::testing::TestWithParam<Converter> {};

TEST_P(SampleConversionTest, FastPathMatchesTheLoopForEveryValue) {
    const Converter& c = GetParam();
    const std::vector<std::int32_t> values = EdgeValues();
    Bytes fast(values.size() * static_cast<std::size_t>(c.bits / 8));
    Bytes scalar(fast.size());
    c.fast(values.data(), fast.data(), values.size());
    c.scalar(values.data(), scalar.data(), values.size());
    EXPECT_TRUE(fast == ExpectedSamples(values, c.bits));
    EXPECT_TRUE(scalar == ExpectedSamples(values, c.bits));
}

TEST_P(SampleConversionTest, AnyLengthAndAlignmentWritesTheRunOnly) {
    const Converter& c = GetParam();
    const auto sampleBytes = static_cast<std::size_t>(c.bits / 8);
    std::vector<std::int32_t> pool = EdgeValues();
    std::mt19937 random(7);
    std::shuffle(pool.begin(), pool.end(), random);
    constexpr std::size_t kMaxLength = 70;
    constexpr std::size_t kGuard = 32;
    // Room for every source offset within a 16-byte line.
    std::vector<std::int32_t> source(kMaxLength + 4);
    Bytes target(kGuard + 16 + kMaxLength * sampleBytes + kGuard);
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
        for (std::size_t sourceOffset = 0; sourceOffset < 4; ++sourceOffset) {
            std::copy_n(pool.begin() + static_cast<std::ptrdiff_t>(length * 4 + sourceOffset), source.size(),
                        source.begin());
            const std::vector<std::int32_t> run(source.begin() + static_cast<std::ptrdiff_t>(sourceOffset),
                                                source.begin() + static_cast<std::ptrdiff_t>(sourceOffset + length));
            const Bytes samples = ExpectedSamples(run, c.bits);
            Bytes expected(target.size());
            for (std::size_t targetOffset = 0; targetOffset < 16; ++targetOffset) {
                SCOPED_TRACE(testing::Message()
                             << length << " values from +" << sourceOffset << " to +" << targetOffset);
                std::fill(target.begin(), target.end(), 0xA5);
                std::fill(expected.begin(), expected.end(), 0xA5);
                std::copy(samples.begin(), samples.end(),
                          expected.begin() + static_cast<std::ptrdiff_t>(kGuard + targetOffset));
                c.fast(source.data() + sourceOffset, target.data() + kGuard + targetOffset, length);
                ASSERT_TRUE(target == expected);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SampleConversionTest,
                         ::testing::Values(Converter{16, &ConvertTo16, &ConvertTo16Scalar},
                                           Converter{8, &ConvertTo8, &ConvertTo8Scalar}),
                         [](const auto& info) { return std::to_string(info.param.bits) + "bit"; });

} // namespace
} // namespace soundtap::test
