// The SoundTap filter loaded through the stand-in sound system: its
// interface, its attributes, its driver state and the post-mix capture.
#include "FilterHarness.h"

#include <cstring>
#include <limits>
#include <random>

namespace soundtap::test {
namespace {

using sndsys::DriverConfig;
using sndsys::HATTRIB;
using sndsys::RibAttribute;
using sndsys::RibFunction;
namespace st = sndsys::rib_subtype;

// The table is compared with the registered entries position by position, so a moved entry fails
// just as a missing one does. The token column counts only for attributes, where it is the index
// that the property handler is later asked for, such as 1 for "Callback".
TEST_F(FilterTest, RegistersTheFifteenEntriesInOrder) {
    struct Expected {
        sndsys::RibEntryKind kind;
        const char* name;
        HATTRIB token; // attributes only
        std::uint32_t subtype;
    };
    const Expected expected[] = {
        {RibFunction, "PROVIDER_property", 0, st::None},   {RibAttribute, "Name", -100, 0x80000007},
        {RibAttribute, "Version", -101, 0x80000003},       {RibAttribute, "Flags", 0, 0x80000003},
        {RibFunction, "FLT_startup", 0, st::None},         {RibFunction, "FLT_error", 0, st::None},
        {RibFunction, "FLT_shutdown", 0, st::None},        {RibFunction, "FLT_open_driver", 0, st::None},
        {RibFunction, "FLT_close_driver", 0, st::None},    {RibFunction, "FLT_premix_process", 0, st::None},
        {RibFunction, "FLT_postmix_process", 0, st::None}, {RibAttribute, "Callback", 1, 1},
        {RibAttribute, "SamplesPerSec", 2, 0x80000002},    {RibAttribute, "BitsPerSample", 3, 0x80000002},
        {RibAttribute, "Channels", 4, 0x80000002},
    };
    const auto entries = sndsys::InterfaceEntries(Filter().Provider(), "MSS pipeline filter");
    // The sizes must agree before the loop starts, because the loop runs over the registered
    // entries and uses the same index into the expected table.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entries[i].kind, expected[i].kind);
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].subtype, expected[i].subtype);
        if (expected[i].kind == RibAttribute) {
            EXPECT_EQ(entries[i].token, expected[i].token);
        } else {
            // A function's token depends on where the filter was loaded, so it can only be checked
            // for being present.
            EXPECT_NE(entries[i].token, 0);
        }
    }
}

TEST_F(FilterTest, UnloadingRemovesEveryInterface) {
    // The provider handle is copied out first, because Filter() reads through library_ and cannot
    // be used once that is reset. TearDown checks library_ for null, so unloading early is allowed
    // here.
    const sndsys::HPROVIDER provider = Filter().Provider();
    library_.reset();
    EXPECT_TRUE(sndsys::ProvidersWithInterface("MSS pipeline filter").empty());
    EXPECT_TRUE(sndsys::InterfaceEntries(provider, "MSS pipeline filter").empty());
}

TEST_F(FilterTest, ReportsItsNameVersionAndFlags) {
    // If the attribute cannot be read, value_or turns the result into a null pointer, which
    // EXPECT_STREQ reports as a plain mismatch.
    EXPECT_STREQ(Filter().Get<const char*>("Name").value_or(nullptr), "SoundTap Filter");
    EXPECT_EQ(Filter().Get<std::uint32_t>("Version"), 0x120u);
    EXPECT_EQ(Filter().Get<std::uint32_t>("Flags"), 2u);
}

TEST_F(FilterTest, LifecycleEntriesReportNoError) {
    const auto& fn = Filter().Functions();
    EXPECT_EQ(fn.startup(), 0);
    EXPECT_EQ(fn.error(), nullptr);
    EXPECT_EQ(fn.shutdown(), 0);
}

TEST_F(FilterTest, FormatIsZeroUntilADriverOpens) {
    // SetUp loads the filter afresh and this test opens no driver, so the zeros are the state
    // right after loading. The name is streamed because the loop would otherwise hide which
    // attribute failed.
    for (const char* name : {"SamplesPerSec", "BitsPerSample", "Channels"})
        EXPECT_EQ(Filter().Get<std::int32_t>(name), 0) << name;
}

TEST_F(FilterTest, PropertyHandlerRefusesUnknownIndexesAndMissingOutputs) {
    const auto property = Filter().Functions().property;
    // These are valid indexes, refused only because neither output pointer is given. Index 1 is
    // left out since it still has work to do without outputs, as the end of this test shows.
    for (HATTRIB index : {HATTRIB{0}, HATTRIB{2}, HATTRIB{3}, HATTRIB{4}, HATTRIB{-100}, HATTRIB{-101}})
        EXPECT_EQ(property(index, nullptr, nullptr, nullptr), 0) << index;
    // The valid indexes run from 0 to 4 and from -101 to -100. The values here are the direct
    // neighbours of those two ranges, one far beyond them, and the extremes of the type.
    for (HATTRIB index : {HATTRIB{5}, HATTRIB{-1}, HATTRIB{-99}, HATTRIB{-102}, HATTRIB{1000},
                          std::numeric_limits<HATTRIB>::min(), std::numeric_limits<HATTRIB>::max()}) {
        // One variable serves as both outputs and starts with a recognisable pattern, so a write
        // through either pointer shows up even though the call returns 0.
        std::uintptr_t out = 0x5A5A5A5A;
        EXPECT_EQ(property(index, &out, nullptr, &out), 0) << index;
        EXPECT_EQ(out, 0x5A5A5A5Au) << index;
    }
    // "Callback" needs no output: the new sink is installed all the same.
    RecordingSink sink(64);
    // The cast hands over the address as a CaptureSink pointer, the same type in which the next
    // line reads it back.
    EXPECT_EQ(property(1, nullptr, static_cast<CaptureSink*>(&sink), nullptr), 1);
    EXPECT_EQ(Filter().Get<CaptureSink*>("Callback"), &sink);
}

TEST_F(FilterTest, CallbackReturnsThePreviousAndTheNewSink) {
    RecordingSink first(64);
    RecordingSink second(64);
    struct Step {
        CaptureSink* install;
        CaptureSink* before;
    };
    // The sink reported as "before" in each step is the one installed by the step above it. The
    // rows cover a first install, a replacement, installing the same sink again, removal, and an
    // install after removal.
    const Step steps[] = {
        {&first, nullptr}, {&second, &first}, {&second, &second}, {nullptr, &second}, {&first, nullptr}};
    for (const Step& step : steps) {
        // Both outputs start as an address that is neither null nor one of the sinks. A null start
        // would hide an output that was never written in the steps where null is the right answer.
        auto* before = reinterpret_cast<CaptureSink*>(std::uintptr_t{0xBAD});
        auto* after = reinterpret_cast<CaptureSink*>(std::uintptr_t{0xBAD});
        ASSERT_TRUE(Filter().Set("Callback", step.install, &before, &after));
        EXPECT_EQ(before, step.before);
        EXPECT_EQ(after, step.install);
    }
}

struct FormatCase {
    std::int32_t rate;
    int bits;
    int channels;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to print the parameter
// of a failed case. Without it the struct would be shown as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.rate << " Hz " << c.bits << "-bit " << c.channels << " ch";
}

class FormatTest : public FilterTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, ReportsTheFormatOfTheDriverOpenedLast) {
    const FormatCase& c = GetParam();
    // The first driver differs from the second in all three attributes, so a value left over from
    // it cannot pass. For 44100 Hz, 16-bit, 2 channels, the first is opened with 11025 Hz, 8-bit
    // and 3 - 2 = 1 channel.
    OpenDriver({.rate = 11025, .bits = c.bits == 16 ? 8 : 16, .channels = 3 - c.channels});
    OpenDriver({.rate = c.rate, .bits = c.bits, .channels = c.channels});
    EXPECT_EQ(Filter().Get<std::int32_t>("SamplesPerSec"), c.rate);
    EXPECT_EQ(Filter().Get<std::int32_t>("BitsPerSample"), c.bits);
    EXPECT_EQ(Filter().Get<std::int32_t>("Channels"), c.channels);
}

INSTANTIATE_TEST_SUITE_P(Drivers, FormatTest,
                         ::testing::Values(FormatCase{44100, 16, 2}, FormatCase{22050, 8, 1}, FormatCase{8000, 16, 1},
                                           FormatCase{48000, 8, 2}));

// Bit 0x01 of the driver's format means 16-bit samples, either of the bits
// 0x12 two channels; no other bit counts.
TEST_F(FilterTest, ReadsSampleSizeAndChannelsFromTheFormatBits) {
    // The reported channel count is kept apart from the configured one because the two can differ:
    // a driver configured with one channel is reported as having two once the multi-channel bit is
    // set in its format.
    struct Case {
        int bits;
        int channels;
        std::int32_t extraFormatBits;
        int reportedChannels;
    };
    const Case cases[] = {
        {8, 1, sndsys::digital_format::MultiChannel, 2},
        {16, 1, sndsys::digital_format::MultiChannel, 2},
        {16, 2, sndsys::digital_format::MultiChannel, 2},
        {8, 1, 0x04 | 0x08 | 0x20 | 0x40 | 0x100 | std::numeric_limits<std::int32_t>::min(), 1},
        {16, 1, 0x04 | 0x08 | 0x20, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit " << c.channels << " ch, format bits " << std::hex
                                        << c.extraFormatBits);
        OpenDriver({.rate = 32000, .bits = c.bits, .channels = c.channels, .extraFormatBits = c.extraFormatBits});
        EXPECT_EQ(Filter().Get<std::int32_t>("SamplesPerSec"), 32000);
        EXPECT_EQ(Filter().Get<std::int32_t>("BitsPerSample"), c.bits);
        EXPECT_EQ(Filter().Get<std::int32_t>("Channels"), c.reportedChannels);
    }
}

TEST_F(FilterTest, DriverStateHoldsTheWholeHandle) {
    sndsys::DigitalDriver& driver = OpenDriver({});
    const auto& fn = Filter().Functions();
    // The count is taken after OpenDriver, so whatever opening the driver already allocated is
    // included. The direct call below must then add exactly one block, and closing that state must
    // bring the count back.
    const std::size_t before = sndsys::memory::LiveBlocks();
    const sndsys::HDRIVERSTATE state = fn.openDriver(driver.Handle());
    ASSERT_NE(state, 0u);
    EXPECT_GE(sndsys::memory::LastBlockSize(), sizeof(sndsys::HDIGDRIVER)); // the handle, then the driver's format
    EXPECT_EQ(sndsys::memory::LiveBlocks(), before + 1);
    sndsys::HDIGDRIVER held = nullptr;
    // The handle is copied from the start of the state block at its full size, so a filter that
    // stored only part of a 64-bit pointer would fail the comparison.
    std::memcpy(&held, reinterpret_cast<const void*>(state), sizeof held);
    EXPECT_EQ(held, driver.Handle());
    EXPECT_EQ(fn.closeDriver(state), 0);
    EXPECT_EQ(sndsys::memory::LiveBlocks(), before);
}

TEST_F(FilterTest, OpeningWithoutMemoryFailsAndKeepsTheFormat) {
    sndsys::DigitalDriver& driver = OpenDriver({.rate = 44100, .bits = 16, .channels = 2});
    sndsys::DigitalDriver& other = OpenDriver({.rate = 8000, .bits = 8, .channels = 1});
    // Opening a third driver makes 44100 Hz, 16-bit, 2 channels the current format again. The
    // failing call is then given the 8000 Hz, 8-bit, mono driver, so a filter that recorded the
    // format before its allocation succeeded would show 8000, 8 and 1 below.
    OpenDriver({.rate = 44100, .bits = 16, .channels = 2});
    sndsys::memory::FailNextAllocations(1);
    EXPECT_EQ(Filter().Functions().openDriver(other.Handle()), 0u);
    EXPECT_EQ(Filter().Get<std::int32_t>("SamplesPerSec"), 44100);
    EXPECT_EQ(Filter().Get<std::int32_t>("BitsPerSample"), 16);
    EXPECT_EQ(Filter().Get<std::int32_t>("Channels"), 2);
    (void)driver;
}

// Whatever the sink does, the filter leaves the mix buffer and the driver's
// output as the driver made them.
TEST_F(FilterTest, NeverChangesWhatTheDriverPlays) {
    // The smallest value is written as -0x7FFFFFFF - 1 because the literal 0x80000000 is unsigned
    // and would be a narrowing error inside these braces.
    const std::vector<std::int32_t> values{0x7FFFFFFF, -0x7FFFFFFF - 1, 0, 12345678, -987654, 4096, -4096, 1};
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        sndsys::DigitalDriver& driver = DriverPlaying(values, bits, 2);
        // This sink is installed and taken out again before the pass, so one call to it would mean
        // that the filter still held on to it.
        RecordingSink removed(4);
        Install(&removed);
        Install(nullptr);
        ASSERT_TRUE(driver.MixOnce());
        EXPECT_EQ(removed.Calls(), 0);
        EXPECT_EQ(std::vector<std::int32_t>(driver.MixBuffer().begin(), driver.MixBuffer().end()), values);
        EXPECT_EQ(Bytes(driver.Output().begin(), driver.Output().end()), ExpectedSamples(values, bits));

        // Four bytes hold two 16-bit or four 8-bit samples, so the eight values need four or two
        // buffers and the filter moves from one buffer to the next while the mix buffer is being
        // watched.
        RecordingSink sink(4);
        Install(&sink);
        ASSERT_TRUE(driver.MixOnce());
        EXPECT_GT(sink.Calls(), 0);
        EXPECT_EQ(std::vector<std::int32_t>(driver.MixBuffer().begin(), driver.MixBuffer().end()), values);
        EXPECT_EQ(Bytes(driver.Output().begin(), driver.Output().end()), ExpectedSamples(values, bits));
        // The sink is removed before it goes out of scope, and the driver is closed so that the
        // next sample size starts with a single open driver.
        Install(nullptr);
        drivers_.clear();
    }
}

struct ConversionCase {
    int bits;
    std::vector<std::int32_t> values;
    Bytes expected;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.bits << "-bit"; }

class ConversionTest : public FilterTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, ConvertsAndClampsEveryValue) {
    const ConversionCase& c = GetParam();
    sndsys::DigitalDriver& driver = DriverPlaying(c.values, c.bits);
    // The capacity equals the expected byte count, so the whole pass fits into one buffer and
    // splitting plays no part. The expected bytes are written out in the cases instead of coming
    // from ExpectedSamples, which makes this a check independent of that helper.
    RecordingSink sink(static_cast<int>(c.expected.size()));
    Install(&sink);
    ASSERT_TRUE(driver.MixOnce());
    EXPECT_EQ(sink.Captured(), c.expected);
}

// Division rounds down: in 16-bit, 2047 becomes 0 but -1 becomes -1, stored as FF FF. 32768 << 11
// would give 32768 and is clamped to 32767, stored as FF 7F. In 8-bit, -(1 << 19) gives -1, and
// adding 128 stores 7F.
INSTANTIATE_TEST_SUITE_P(
    Values, ConversionTest,
    ::testing::Values(ConversionCase{16,
                                     {0x7FFFFFFF, -0x7FFFFFFF - 1, 0, 1 << 11, -(1 << 11), 2047, -1, 32767 << 11,
                                      32768 << 11, -32768 * 2048, -32769 * 2048},
                                     {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x00,
                                      0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x80}},
                      ConversionCase{8,
                                     {0x7FFFFFFF, -0x7FFFFFFF - 1, 0, 1 << 19, -(1 << 19), (1 << 19) - 1, -1, 127 << 19,
                                      128 << 19, -128 * (1 << 19), -129 * (1 << 19)},
                                     {0xFF, 0x00, 0x80, 0x81, 0x7F, 0x80, 0x7F, 0xFF, 0xFF, 0x00, 0x00}}));

// Runs of every length from one sample to a whole pass come out as the
// sample-by-sample conversion does.
TEST_F(FilterTest, MatchesTheSampleBySampleConversionForAnyRun) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failure
    // comes back with the same values on the next run.
    std::mt19937 random(20240501);
    std::vector<std::int32_t> values(257);
    // The clamp limits lie at 2^26 on either side for both sample sizes. Shifting right by 5 or
    // more always lands within them, while smaller shifts leave many values outside, so clamped
    // and unclamped samples stand side by side.
    for (std::int32_t& v : values) v = static_cast<std::int32_t>(random()) >> (random() % 8);
    // The extremes and the clamp limits of both sample sizes, spread over
    // the pass so that every kind of run meets some of them.
    const std::int32_t edges[] = {std::numeric_limits<std::int32_t>::max(),
                                  std::numeric_limits<std::int32_t>::min(),
                                  0,
                                  -1,
                                  32767 << 11,
                                  (32768 << 11) - 1,
                                  -32768 * 2048,
                                  -32768 * 2048 - 1,
                                  127 << 19,
                                  (128 << 19) - 1,
                                  -128 * (1 << 19),
                                  -128 * (1 << 19) - 1};
    // Every fifth value is replaced, going through the twelve edges in turn: index 0 gets the
    // first, 5 the second, and 60 the first again. A step of 5 has no factor in common with 8 or
    // 16, so the edges fall on varying places in such buffers.
    for (std::size_t i = 0; i < values.size(); i += 5) values[i] = edges[i / 5 % std::size(edges)];
    for (int bits : {8, 16}) {
        sndsys::DigitalDriver& driver = DriverPlaying(values, bits);
        const int sampleBytes = bits / 8;
        // The pass has 257 samples. Buffers of 100 give runs of 100, 100 and 57, 256 leaves a last
        // run of one sample, 257 takes the pass in one full buffer, and 1000 leaves room unused.
        for (int samples : {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100, 256, 257, 1000}) {
            SCOPED_TRACE(testing::Message() << bits << "-bit, " << samples << " samples a buffer");
            RecordingSink sink(samples * sampleBytes);
            Install(&sink);
            ASSERT_TRUE(driver.MixOnce());
            EXPECT_EQ(sink.Captured(), ExpectedSamples(values, bits));
        }
        Install(nullptr);
        drivers_.clear();
    }
}

// The lengths follow from the bytes in a pass: 30 frames of 16-bit stereo are 120 bytes, which a
// capacity of 64 splits into 64 and 56.
struct SplitCase {
    int bits;
    int channels;
    int frames;
    int capacity;
    std::vector<int> lengths; // of the submitted buffers
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.bits << "-bit " << c.channels << " ch " << c.frames << " frames into " << c.capacity << " bytes";
}

class SplitTest : public FilterTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, FillsEveryBufferButTheLast) {
    const SplitCase& c = GetParam();
    std::vector<std::int32_t> values(static_cast<std::size_t>(c.frames * c.channels));
    // The values spread from -2^27 to just below 2^27, twice as far as the clamp limits, and
    // change from one index to the next. Samples that were skipped, repeated or swapped between
    // buffers would therefore show in the captured bytes.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int32_t>((i * 2654435761u) & 0x0FFFFFFF) - 0x08000000;
    sndsys::DigitalDriver& driver = DriverPlaying(values, c.bits, c.channels);
    RecordingSink sink(c.capacity);
    Install(&sink);
    ASSERT_TRUE(driver.MixOnce());
    EXPECT_EQ(sink.Lengths(), c.lengths);
    EXPECT_EQ(sink.Captured(), ExpectedSamples(values, c.bits));
    // Lengths() sees only submitted buffers. This loop also catches a spare buffer that was
    // requested after the pass was used up and then released, which matters most where the
    // capacity divides the pass exactly.
    for (const auto& buffer : sink.buffers) {
        EXPECT_FALSE(buffer->released);
    }
}

INSTANTIATE_TEST_SUITE_P(Passes, SplitTest,
                         ::testing::Values(SplitCase{16, 2, 32, 64, {64, 64}}, // capacity divides the pass
                                           SplitCase{16, 2, 30, 64, {64, 56}}, // last buffer partial
                                           SplitCase{16, 1, 5, 20, {10}},      // one partial buffer
                                           SplitCase{8, 1, 10, 4, {4, 4, 2}}, SplitCase{8, 2, 8, 16, {16}},
                                           SplitCase{8, 1, 3, 1, {1, 1, 1}}, SplitCase{16, 1, 4, 2, {2, 2, 2, 2}}));

// A capacity that is not a whole number of samples gets whole samples only.
TEST_F(FilterTest, WritesOnlyWholeSamplesIntoAnOddCapacity) {
    std::vector<std::int32_t> values(5, 1000 << 11);
    sndsys::DigitalDriver& driver = DriverPlaying(values, 16);
    RecordingSink sink(5);
    Install(&sink);
    ASSERT_TRUE(driver.MixOnce());
    // Five bytes hold two whole 16-bit samples, so the five samples go out as 4, 4 and 2 bytes.
    // Using the fifth byte would split a sample across two buffers.
    EXPECT_EQ(sink.Lengths(), (std::vector<int>{4, 4, 2}));
    EXPECT_EQ(sink.Captured(), ExpectedSamples(values, 16));
}

// A buffer too small for one sample is given back and ends the pass.
TEST_F(FilterTest, GivesBackABufferThatCannotHoldASample) {
    sndsys::DigitalDriver& driver = DriverPlaying(std::vector<std::int32_t>(4, 1 << 20), 16);
    RecordingSink sink(1);
    Install(&sink);
    ASSERT_TRUE(driver.MixOnce());
    EXPECT_TRUE(sink.submitted.empty());
    // Exactly one buffer may have been requested. Asking again after a buffer with no room would
    // make no progress, since this sink always hands out the same capacity.
    ASSERT_EQ(sink.buffers.size(), 1u);
    EXPECT_TRUE(sink.buffers[0]->released);
}

TEST_F(FilterTest, RefusedBufferDropsTheRestOfThePassOnly) {
    // Period p holds sample values p*100 + i, so each pass is recognisable.
    DriverConfig config;
    config.bits = 16;
    config.channels = 1;
    config.periodFrames = 16;
    sndsys::DigitalDriver& driver = OpenDriver(config);
    driver.Play(std::make_shared<PatternVoice>([](int period, std::size_t i) {
        // Shifting left by 11 undoes the 16-bit conversion's division by 2048, so the captured
        // sample is the number itself: period 1, index 3 comes out as 103.
        return static_cast<std::int32_t>((period * 100 + static_cast<int>(i)) << 11);
    }));
    auto pass = [](int period) {
        std::vector<std::int32_t> values;
        for (int i = 0; i < 16; ++i) values.push_back((period * 100 + i) << 11);
        return ExpectedSamples(values, 16);
    };

    for (bool storeWhenRefusing : {false, true}) {
        SCOPED_TRACE(storeWhenRefusing ? "refusal stores a buffer" : "refusal stores nothing");
        RecordingSink sink(8); // four samples a buffer, four buffers a pass
        // With two grants the third request is refused, which gives the three calls expected
        // below. A fourth call would mean that the filter kept asking within the same pass.
        sink.grants = 2;
        sink.storeWhenRefusing = storeWhenRefusing;
        Install(&sink);
        // The driver is shared by both rounds of the loop, so its period number is read before
        // mixing instead of being assumed to be 0. It has to match the voice's own count, which
        // starts at 0 and rises with each mix.
        const int period = static_cast<int>(driver.Periods());
        ASSERT_TRUE(driver.MixOnce());
        EXPECT_EQ(sink.acquireCalls, 3);
        EXPECT_EQ(sink.Lengths(), (std::vector<int>{8, 8}));
        const Bytes first = pass(period);
        EXPECT_EQ(sink.Captured(), Bytes(first.begin(), first.begin() + 16));
        // The sink keeps every buffer it created, including one stored along with a refusal. That
        // third buffer must be released and not submitted, or it would never return to its owner.
        ASSERT_EQ(sink.buffers.size(), storeWhenRefusing ? 3u : 2u);
        if (storeWhenRefusing) {
            EXPECT_TRUE(sink.buffers.back()->released);
        }

        // The next pass starts again from its first sample.
        sink.grants = -1;
        ASSERT_TRUE(driver.MixOnce());
        const Bytes next = pass(period + 1);
        // The sink has been collecting over both passes, so it should hold 16 bytes from the first
        // and all 32 from the second. The eight samples lost to the refusal are not made up later.
        Bytes expected(first.begin(), first.begin() + 16);
        expected.insert(expected.end(), next.begin(), next.end());
        EXPECT_EQ(sink.Captured(), expected);
    }
}

// Through several periods of a voice, the capture is exactly what the driver
// played.
struct StreamCase {
    int bits;
    int driverChannels;
    int voiceChannels;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.bits << "-bit " << c.driverChannels << " ch driver, " << c.voiceChannels << " ch voice";
}

class RampSource : public sndsys::PcmSource {
public:
    RampSource(int channels, std::size_t frames) : channels_(channels), frames_(frames) {}
    int Channels() const override { return channels_; }
    std::size_t Read(std::int16_t* samples, std::size_t frames) override {
        // The request is cut down to what is left, so the last read may be short and later ones
        // return 0. position_ never passes frames_, which keeps the unsigned subtraction from
        // wrapping.
        frames = std::min(frames, frames_ - position_);
        for (std::size_t i = 0; i < frames * static_cast<std::size_t>(channels_); ++i)
            samples[i] = static_cast<std::int16_t>((position_ * 7919 + i * 104729) % 65536 - 32768);
        position_ += frames;
        return frames;
    }

private:
    int channels_;
    std::size_t frames_;
    std::size_t position_ = 0;
};

class StreamTest : public FilterTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamTest, CaptureIsWhatTheDriverPlays) {
    const StreamCase& c = GetParam();
    DriverConfig config;
    config.bits = c.bits;
    config.channels = c.driverChannels;
    config.periodFrames = 100;
    sndsys::DigitalDriver& driver = OpenDriver(config);
    Bytes played;
    // The observer is set before the first pass, so both records begin with the same period. The
    // comparison is with the driver's real output, not with ExpectedSamples, so the filter must
    // agree with the driver's own conversion.
    driver.SetOutputObserver(
        [&](std::span<const unsigned char> out) { played.insert(played.end(), out.begin(), out.end()); });
    // The source holds 350 frames while five periods ask for 500, so the run also covers a voice
    // that ends before the driver stops mixing.
    driver.Play(std::make_shared<sndsys::PcmVoice>(std::make_shared<RampSource>(c.voiceChannels, 350)));
    // No period is a multiple of 96 bytes: 16-bit stereo gives 400, which fills four buffers and
    // leaves 16 bytes, so each pass also submits a partly filled buffer.
    RecordingSink sink(96);
    Install(&sink);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(driver.MixOnce());
    EXPECT_EQ(played.size(), static_cast<std::size_t>(5 * 100 * c.driverChannels * c.bits / 8));
    EXPECT_EQ(sink.Captured(), played);
}

INSTANTIATE_TEST_SUITE_P(Voices, StreamTest,
                         ::testing::Values(StreamCase{16, 2, 2}, StreamCase{16, 2, 1}, StreamCase{16, 1, 2},
                                           StreamCase{8, 1, 1}, StreamCase{8, 2, 1}));

} // namespace
} // namespace soundtap::test
