// Several drivers open at once: each driver's passes are converted in that
// driver's own format, whichever was opened last, while the attributes
// report the format of the driver opened last.
#include "FilterHarness.h"

namespace soundtap::test {
namespace {

struct DriverPair {
    int firstBits;
    int firstChannels;
    int secondBits;
    int secondChannels;
};

void PrintTo(const DriverPair& c, std::ostream* os) {
    *os << c.firstBits << "-bit " << c.firstChannels << " ch, then " << c.secondBits << "-bit " << c.secondChannels
        << " ch";
}

class DriverFormatTest : public FilterTest, public ::testing::WithParamInterface<DriverPair> {};

TEST_P(DriverFormatTest, EachDriverIsCapturedInItsOwnFormat) {
    const DriverPair& c = GetParam();
    const std::vector<std::int32_t> firstValues{0x7FFFFFFF, -0x7FFFFFFF - 1, 0, 12345678};
    const std::vector<std::int32_t> secondValues{-4096, 4096, 0x40000000, -987654};
    sndsys::DigitalDriver& first = DriverPlaying(firstValues, c.firstBits, c.firstChannels);
    sndsys::DigitalDriver& second = DriverPlaying(secondValues, c.secondBits, c.secondChannels);

    // The first driver again after the second, and the second after that:
    // opening or mixing one never changes how the other is converted.
    struct Pass {
        sndsys::DigitalDriver* driver;
        const std::vector<std::int32_t>* values;
        int bits;
    };
    const Pass passes[] = {{&first, &firstValues, c.firstBits},
                           {&second, &secondValues, c.secondBits},
                           {&first, &firstValues, c.firstBits}};
    for (const Pass& pass : passes) {
        RecordingSink sink(64);
        Install(&sink);
        ASSERT_TRUE(pass.driver->MixOnce());
        EXPECT_TRUE(sink.Captured() == ExpectedSamples(*pass.values, pass.bits)) << pass.bits << "-bit pass";
        Install(nullptr);
    }
    EXPECT_EQ(Filter().Get<std::int32_t>("BitsPerSample"), c.secondBits);
    EXPECT_EQ(Filter().Get<std::int32_t>("Channels"), c.secondChannels);
}

INSTANTIATE_TEST_SUITE_P(Pairs, DriverFormatTest,
                         ::testing::Values(DriverPair{16, 2, 8, 1}, DriverPair{8, 1, 16, 2}, DriverPair{16, 1, 8, 2},
                                           DriverPair{8, 2, 16, 1}));

} // namespace
} // namespace soundtap::test
