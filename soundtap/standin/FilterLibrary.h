// Loading pipeline filter libraries, and the sound system's view of one
// pipeline filter provider: its entry points and its attributes by name.
#pragma once

#include "Broker.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sndsys {

struct PipelineFilterFunctions {
    ProviderPropertyFn property = nullptr;
    FilterStartupFn startup = nullptr;
    FilterErrorFn error = nullptr;
    FilterShutdownFn shutdown = nullptr;
    FilterOpenDriverFn openDriver = nullptr;
    FilterCloseDriverFn closeDriver = nullptr;
    FilterPremixFn premix = nullptr;
    FilterPostmixFn postmix = nullptr;
};

class PipelineFilter {
public:
    // The provider's "MSS pipeline filter" interface; nullopt, with the
    // reason in *error, when the interface or one of its functions is missing.
    static std::optional<PipelineFilter> Resolve(HPROVIDER provider, std::string* error);

    HPROVIDER Provider() const { return provider_; }
    const PipelineFilterFunctions& Functions() const { return fn_; }

    // The token of an attribute.
    std::optional<HATTRIB> Attribute(std::string_view name) const;

    // Reads an attribute into *value; false when the attribute is unknown or
    // the filter refuses it.
    bool Get(std::string_view name, void* value) const;

    template <class T>
    std::optional<T> Get(std::string_view name) const {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        if (!Get(name, &value)) return std::nullopt;
        return value;
    }

    // Sets an attribute to newValue; *before and *after, when given, receive
    // the value before and after.
    bool Set(std::string_view name, const void* newValue, void* before = nullptr, void* after = nullptr) const;

private:
    PipelineFilter(HPROVIDER provider, const PipelineFilterFunctions& fn, std::vector<EntryInfo> attributes)
        : provider_(provider), fn_(fn), attributes_(std::move(attributes)) {}

    HPROVIDER provider_;
    PipelineFilterFunctions fn_;
    std::vector<EntryInfo> attributes_;
};

// One loaded provider library. Loading calls its RIB_Main and starts the
// pipeline filters it registered; destruction shuts them down, calls RIB_Main
// to unload and unloads the library. Drivers that opened its filters must be
// closed first.
class FilterLibrary {
public:
    static std::unique_ptr<FilterLibrary> Load(const std::string& path, std::string* error);
    ~FilterLibrary();
    FilterLibrary(const FilterLibrary&) = delete;
    FilterLibrary& operator=(const FilterLibrary&) = delete;

    const std::vector<PipelineFilter>& Filters() const { return filters_; }

private:
    FilterLibrary(void* module, ProviderMainFn main) : module_(module), main_(main) {}
    void Unload();

    void* module_;
    ProviderMainFn main_;
    bool registered_ = false;
    std::vector<PipelineFilter> filters_;
};

} // namespace sndsys
