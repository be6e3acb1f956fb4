// The binary interface between the sound system and its pipeline filters:
// the handles, the interface broker's entry record, the digital driver's
// configuration flags, the part of the digital driver record a filter reads,
// the filter entry points the sound system calls and the functions the sound
// system exports to its filters.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define SNDSYS_CALL __stdcall
#else
#define SNDSYS_CALL
#endif

#if defined(__GNUC__)
#define SNDSYS_EXPORT __attribute__((visibility("default")))
#else
#define SNDSYS_EXPORT
#endif

struct SndDigitalDriver; // opaque; begins with the record described below

namespace sndsys {

using HPROVIDER = std::uintptr_t;    // a provider known to the broker; 0 is none
using HATTRIB = std::intptr_t;       // token of an attribute, as the property handler receives it
using HDRIVERSTATE = std::uintptr_t; // a filter's state for one driver; 0 is none
using HDIGDRIVER = SndDigitalDriver*;

// Kinds of the entries of an interface.
enum RibEntryKind : std::int32_t {
    RibFunction = 0,
    RibAttribute = 1,
};

// Subtypes of an entry: how the value of an attribute is to be shown, and
// whether it may be set.
namespace rib_subtype {
inline constexpr std::uint32_t None = 0;
inline constexpr std::uint32_t Custom = 1;
inline constexpr std::uint32_t Decimal = 2;
inline constexpr std::uint32_t Hex = 3;
inline constexpr std::uint32_t String = 7;
inline constexpr std::uint32_t ReadOnly = 0x80000000u;
} // namespace rib_subtype

// One entry of an interface as a provider registers it. For a function the
// token is its address, for an attribute the HATTRIB its property handler
// receives.
struct RibInterfaceEntry {
    std::int32_t kind;
    const char* name;
    std::intptr_t token;
    std::uint32_t subtype;
};

// Results of the broker's functions.
enum RibResult : std::int32_t {
    RibOk = 0,
    RibInvalidArgument = 1,
    RibNotFound = 2,
};

// The interface every pipeline filter registers, and the names of its entries.
inline constexpr char kPipelineFilterInterface[] = "MSS pipeline filter";
namespace filter_entry {
inline constexpr char Property[] = "PROVIDER_property";
inline constexpr char Startup[] = "FLT_startup";
inline constexpr char Error[] = "FLT_error";
inline constexpr char Shutdown[] = "FLT_shutdown";
inline constexpr char OpenDriver[] = "FLT_open_driver";
inline constexpr char CloseDriver[] = "FLT_close_driver";
inline constexpr char PremixProcess[] = "FLT_premix_process";
inline constexpr char PostmixProcess[] = "FLT_postmix_process";
} // namespace filter_entry

// The entry points of a pipeline filter.
using ProviderPropertyFn = std::int32_t(SNDSYS_CALL*)(HATTRIB index, void* before_value, const void* new_value,
                                                      void* after_value);
using FilterStartupFn = std::int32_t(SNDSYS_CALL*)();
using FilterErrorFn = const char*(SNDSYS_CALL*)();
using FilterShutdownFn = std::int32_t(SNDSYS_CALL*)();
using FilterOpenDriverFn = HDRIVERSTATE(SNDSYS_CALL*)(HDIGDRIVER driver);
using FilterCloseDriverFn = std::int32_t(SNDSYS_CALL*)(HDRIVERSTATE state);
using FilterPremixFn = void(SNDSYS_CALL*)(HDRIVERSTATE state);
using FilterPostmixFn = std::int32_t(SNDSYS_CALL*)(HDRIVERSTATE state, void* output);

// The entry point every provider library exports as "RIB_Main": called with
// up_down 1 after loading and 0 before unloading.
using ProviderMainFn = std::int32_t(SNDSYS_CALL*)(HPROVIDER provider, std::int32_t up_down);
inline constexpr char kProviderMainSymbol[] = "RIB_Main";

// Bits of the format that AIL_digital_configuration reports.
namespace digital_format {
inline constexpr std::int32_t Bits16 = 0x01;       // 16-bit samples, else 8-bit
inline constexpr std::int32_t Stereo = 0x02;       // two channels
inline constexpr std::int32_t MultiChannel = 0x10; // more than one channel, other layouts
} // namespace digital_format

// The digital driver record: a filter receives the driver as a pointer to
// it. Of the record only the two fields below are part of the interface, and
// this is the one place that says where they lie:
//
//   kMixBuffer       std::int32_t*  the mix buffer of the current period: the
//                                   summed samples, interleaved, 2^11 to one
//                                   step of a 16-bit output sample
//   kMixBufferBytes  std::int32_t   the size of the mix buffer in bytes
//
// A 32-bit sound system keeps them at byte 3380 and 3384. With 8-byte
// pointers the pointer would run into the size, so a 64-bit sound system
// keeps the pointer at the next 8-byte boundary, 3384, and the size after it
// at 3392.
namespace driver_record {
#if UINTPTR_MAX == 0xFFFFFFFFu
inline constexpr std::size_t kMixBuffer = 3380;
inline constexpr std::size_t kMixBufferBytes = 3384;
#else
inline constexpr std::size_t kMixBuffer = 3384;
inline constexpr std::size_t kMixBufferBytes = 3392;
#endif
// The record's size: the size field's end rounded up to pointer alignment.
inline constexpr std::size_t kSize = (kMixBufferBytes + sizeof(std::int32_t) + alignof(std::int32_t*) - 1) /
                                     alignof(std::int32_t*) * alignof(std::int32_t*);

static_assert(kMixBuffer % alignof(std::int32_t*) == 0, "the mix buffer pointer must be aligned");
static_assert(kMixBufferBytes % alignof(std::int32_t) == 0, "the mix buffer size must be aligned");
static_assert(kMixBufferBytes >= kMixBuffer + sizeof(std::int32_t*), "the two fields must not overlap");
} // namespace driver_record

} // namespace sndsys

// What the sound system exports to its providers.
extern "C" {

// A new provider handle for the library being loaded; module is not used.
SNDSYS_EXPORT sndsys::HPROVIDER SNDSYS_CALL RIB_alloc_provider_handle(std::intptr_t module);

// Registers (or extends) the interface interface_name of provider with
// entry_count entries. The broker copies the entries and their names.
SNDSYS_EXPORT std::int32_t SNDSYS_CALL RIB_register_interface(sndsys::HPROVIDER provider, const char* interface_name,
                                                              std::int32_t entry_count,
                                                              const sndsys::RibInterfaceEntry* entries);

// Removes the listed entries of interface_name; with no entries the whole
// interface, with a null interface_name every interface of the provider.
SNDSYS_EXPORT std::int32_t SNDSYS_CALL RIB_unregister_interface(sndsys::HPROVIDER provider, const char* interface_name,
                                                                std::int32_t entry_count,
                                                                const sndsys::RibInterfaceEntry* entries);

// Memory that the audio thread may touch: at least `bytes` bytes, aligned
// for any type; null when none is available.
SNDSYS_EXPORT void* SNDSYS_CALL AIL_mem_alloc_lock(std::size_t bytes);
SNDSYS_EXPORT void SNDSYS_CALL AIL_mem_free_lock(void* block);

// The configuration of a digital driver: its sample rate and its format bits
// (digital_format). Any output may be null; `description`, when not null,
// receives a text of up to 63 characters and its terminator.
SNDSYS_EXPORT void SNDSYS_CALL AIL_digital_configuration(sndsys::HDIGDRIVER driver, std::int32_t* rate,
                                                         std::int32_t* format, char* description);
}
