// SoundTap: a pipeline filter that hands every post-mix pass of the digital
// driver, converted to the driver's sample format, to the capture sink the
// host installed through the "Callback" attribute. It never changes what the
// driver plays.
#include "SampleConversion.h"
#include "SpinThenBlockLock.h"

#include "soundtap/CaptureSink.h"
#include "soundtap/SoundSystemAbi.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace soundtap {
namespace {

using sndsys::HATTRIB;
using sndsys::HDIGDRIVER;
using sndsys::HDRIVERSTATE;
using sndsys::HPROVIDER;
using sndsys::RibInterfaceEntry;

// Attribute tokens, as the property handler receives them.
enum : HATTRIB {
    kTokenName = -100,
    kTokenVersion = -101,
    kTokenFlags = 0,
    kTokenCallback = 1,
    kTokenSamplesPerSec = 2,
    kTokenBitsPerSample = 3,
    kTokenChannels = 4,
};

constexpr int kCaptureLockSpinCount = 4000;

// A driver's output format, as the filter converts its passes.
struct OutputFormat {
    std::int32_t rate = 0;
    std::int32_t bits = 0;
    std::int32_t channels = 0;
};

// What the filter keeps for one opened driver: the driver handle first, then
// the driver's own format, so that a pass of one driver is never converted
// in the format of another.
struct DriverState {
    HDIGDRIVER driver;
    OutputFormat format;
};

// The format the attributes report: that of the driver opened last. Written
// and read without the capture lock; passes do not read it.
struct ReportedFormat {
    std::atomic<std::int32_t> rate{0};
    std::atomic<std::int32_t> bits{0};
    std::atomic<std::int32_t> channels{0};
};

HPROVIDER g_provider = 0;
ReportedFormat g_format;
// Serialises the exchange of the sink against the post-mix passes.
constinit SpinThenBlockLock g_captureLock{kCaptureLockSpinCount};
CaptureSink* g_sink = nullptr; // guarded by g_captureLock

template <class T>
std::int32_t Put(void* out, T value) {
    if (!out) return 0;
    std::memcpy(out, &value, sizeof value); // NOLINT(bugprone-sizeof-expression): T may be a pointer
    return 1;
}

std::int32_t SNDSYS_CALL ProviderProperty(HATTRIB index, void* before, const void* newValue, void* after) {
    switch (index) {
        case kTokenFlags:
            return Put<std::uint32_t>(before, kPostmixFilterFlag);
        case kTokenCallback: {
            // The new value is the sink pointer itself.
            auto* sink = static_cast<CaptureSink*>(const_cast<void*>(newValue));
            std::lock_guard guard(g_captureLock);
            Put(before, g_sink);
            g_sink = sink;
            Put(after, g_sink);
            return 1;
        }
        case kTokenSamplesPerSec:
            return Put(before, g_format.rate.load(std::memory_order_relaxed));
        case kTokenBitsPerSample:
            return Put(before, g_format.bits.load(std::memory_order_relaxed));
        case kTokenChannels:
            return Put(before, g_format.channels.load(std::memory_order_relaxed));
        case kTokenVersion:
            return Put<std::uint32_t>(before, kFilterVersion);
        case kTokenName:
            return Put<const char*>(before, kFilterName);
        default:
            return 0;
    }
}

std::int32_t SNDSYS_CALL Startup() { return 0; }
const char* SNDSYS_CALL Error() { return nullptr; }
std::int32_t SNDSYS_CALL Shutdown() { return 0; }

HDRIVERSTATE SNDSYS_CALL OpenDriver(HDIGDRIVER driver) {
    void* block = AIL_mem_alloc_lock(sizeof(DriverState));
    if (!block) return 0;

    std::int32_t rate = 0;
    std::int32_t format = 0;
    AIL_digital_configuration(driver, &rate, &format, nullptr);
    const bool wide = (format & sndsys::digital_format::Bits16) != 0;
    const bool stereo = (format & (sndsys::digital_format::Stereo | sndsys::digital_format::MultiChannel)) != 0;
    auto* state = new (block) DriverState{driver, {rate, wide ? 16 : 8, stereo ? 2 : 1}};
    g_format.rate.store(state->format.rate, std::memory_order_relaxed);
    g_format.bits.store(state->format.bits, std::memory_order_relaxed);
    g_format.channels.store(state->format.channels, std::memory_order_relaxed);
    return reinterpret_cast<HDRIVERSTATE>(state);
}

std::int32_t SNDSYS_CALL CloseDriver(HDRIVERSTATE state) {
    AIL_mem_free_lock(reinterpret_cast<void*>(state));
    return 0;
}

void SNDSYS_CALL PremixProcess(HDRIVERSTATE) {}

// Converts `count` mix values into buffers of the sink, filling each buffer
// in one run and submitting it; a refused buffer drops the rest of the pass.
void Capture(CaptureSink& sink, const std::int32_t* values, std::size_t count, std::int32_t bits) {
    const std::size_t sampleBytes = bits == 16 ? 2 : 1;
    auto* convert = bits == 16 ? &ConvertTo16 : &ConvertTo8;
    while (count > 0) {
        CaptureBuffer* holder = nullptr;
        if (!sink.AcquireBuffer(&holder)) {
            if (holder) holder->Release();
            return;
        }
        if (!holder) return;
        unsigned char* data = holder->GetData();
        const int capacity = holder->GetCapacity();
        // Only whole samples go into a buffer; one that cannot hold a single
        // sample is given back and ends the pass.
        const std::size_t room = data && capacity > 0 ? static_cast<std::size_t>(capacity) / sampleBytes : 0;
        if (room == 0) {
            holder->Release();
            return;
        }
        const std::size_t n = std::min(room, count);
        convert(values, data, n);
        values += n;
        count -= n;
        holder->SetLength(static_cast<int>(n * sampleBytes));
        // The sink owns the buffer from here on, whatever it does with the
        // holder.
        sink.SubmitBuffer(&holder);
    }
}

std::int32_t SNDSYS_CALL PostmixProcess(HDRIVERSTATE state, void*) {
    std::lock_guard guard(g_captureLock);
    if (!g_sink || !state) return 0;
    const auto& driverState = *reinterpret_cast<const DriverState*>(state);
    const HDIGDRIVER driver = driverState.driver;
    const std::int32_t bits = driverState.format.bits;
    if (!driver || (bits != 8 && bits != 16) || driverState.format.channels == 0) return 0;

    const auto* record = reinterpret_cast<const unsigned char*>(driver);
    const std::int32_t* values = nullptr;
    std::int32_t bytes = 0;
    std::memcpy(&values, record + sndsys::driver_record::kMixBuffer, sizeof values);
    std::memcpy(&bytes, record + sndsys::driver_record::kMixBufferBytes, sizeof bytes);
    const std::int32_t count = bytes >> 2;
    if (!values || count <= 0) return 0;

    Capture(*g_sink, values, static_cast<std::size_t>(count), bits);
    return 0;
}

template <class Fn>
std::intptr_t FunctionToken(Fn fn) {
    return reinterpret_cast<std::intptr_t>(fn);
}

const std::array<RibInterfaceEntry, 15>& InterfaceTable() {
    namespace st = sndsys::rib_subtype;
    namespace fe = sndsys::filter_entry;
    using sndsys::RibAttribute;
    using sndsys::RibFunction;
    static const std::array<RibInterfaceEntry, 15> table{{
        {RibFunction, fe::Property, FunctionToken(&ProviderProperty), st::None},
        {RibAttribute, attribute::Name, kTokenName, st::String | st::ReadOnly},
        {RibAttribute, attribute::Version, kTokenVersion, st::Hex | st::ReadOnly},
        {RibAttribute, attribute::Flags, kTokenFlags, st::Hex | st::ReadOnly},
        {RibFunction, fe::Startup, FunctionToken(&Startup), st::None},
        {RibFunction, fe::Error, FunctionToken(&Error), st::None},
        {RibFunction, fe::Shutdown, FunctionToken(&Shutdown), st::None},
        {RibFunction, fe::OpenDriver, FunctionToken(&OpenDriver), st::None},
        {RibFunction, fe::CloseDriver, FunctionToken(&CloseDriver), st::None},
        {RibFunction, fe::PremixProcess, FunctionToken(&PremixProcess), st::None},
        {RibFunction, fe::PostmixProcess, FunctionToken(&PostmixProcess), st::None},
        {RibAttribute, attribute::Callback, kTokenCallback, st::Custom},
        {RibAttribute, attribute::SamplesPerSec, kTokenSamplesPerSec, st::Decimal | st::ReadOnly},
        {RibAttribute, attribute::BitsPerSample, kTokenBitsPerSample, st::Decimal | st::ReadOnly},
        {RibAttribute, attribute::Channels, kTokenChannels, st::Decimal | st::ReadOnly},
    }};
    return table;
}

} // namespace
} // namespace soundtap

// Registers the filter with the broker when loaded (up_down non-zero) and
// removes every interface of its provider before it is unloaded.
extern "C" SNDSYS_EXPORT std::int32_t SNDSYS_CALL RIB_Main(sndsys::HPROVIDER, std::int32_t up_down) {
    using namespace soundtap;
    if (up_down) {
        const auto& table = InterfaceTable();
        g_provider = RIB_alloc_provider_handle(0);
        RIB_register_interface(g_provider, sndsys::kPipelineFilterInterface, static_cast<std::int32_t>(table.size()),
                               table.data());
    } else {
        RIB_unregister_interface(g_provider, nullptr, 0, nullptr);
    }
    return 1;
}
