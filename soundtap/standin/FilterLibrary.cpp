#include "FilterLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace sndsys {
namespace {

template <class Fn>
bool ResolveFunction(HPROVIDER provider, const char* name, Fn* fn, std::string* error) {
    // An entry whose token is zero counts as missing. error must not be null here; Resolve sees to
    // that.
    auto token = FindEntry(provider, kPipelineFilterInterface, RibFunction, name);
    if (!token || *token == 0) {
        *error = std::string("the pipeline filter has no function \"") + name + "\"";
        return false;
    }
    *fn = reinterpret_cast<Fn>(*token);
    return true;
}

} // namespace

std::optional<PipelineFilter> PipelineFilter::Resolve(HPROVIDER provider, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    std::vector<EntryInfo> entries = InterfaceEntries(provider, kPipelineFilterInterface);
    if (entries.empty()) {
        *error = std::string("the provider has no \"") + kPipelineFilterInterface + "\" interface";
        return std::nullopt;
    }
    namespace fe = filter_entry;
    PipelineFilterFunctions fn;
    if (!ResolveFunction(provider, fe::Property, &fn.property, error) ||
        !ResolveFunction(provider, fe::Startup, &fn.startup, error) ||
        !ResolveFunction(provider, fe::Error, &fn.error, error) ||
        !ResolveFunction(provider, fe::Shutdown, &fn.shutdown, error) ||
        !ResolveFunction(provider, fe::OpenDriver, &fn.openDriver, error) ||
        !ResolveFunction(provider, fe::CloseDriver, &fn.closeDriver, error) ||
        !ResolveFunction(provider, fe::PremixProcess, &fn.premix, error) ||
        !ResolveFunction(provider, fe::PostmixProcess, &fn.postmix, error))
        return std::nullopt;
    std::erase_if(entries, [](const EntryInfo& e) { return e.kind != RibAttribute; });
    return PipelineFilter(provider, fn, std::move(entries));
}

std::optional<HATTRIB> PipelineFilter::Attribute(std::string_view name) const {
    for (const EntryInfo& e : attributes_)
        if (e.name == name) return e.token;
    return std::nullopt;
}

bool PipelineFilter::Get(std::string_view name, void* value) const {
    auto token = Attribute(name);
    // Passing no new value makes the property call a pure read, with the current value delivered
    // through its second argument.
    return token && fn_.property(*token, value, nullptr, nullptr) != 0;
}

bool PipelineFilter::Set(std::string_view name, const void* newValue, void* before, void* after) const {
    auto token = Attribute(name);
    return token && fn_.property(*token, before, newValue, after) != 0;
}

std::unique_ptr<FilterLibrary> FilterLibrary::Load(const std::string& path, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        *error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    auto main = reinterpret_cast<ProviderMainFn>(::dlsym(module, kProviderMainSymbol));
    if (!main) {
        ::dlclose(module);
        *error = path + " is not a provider library: it exports no " + kProviderMainSymbol;
        return nullptr;
    }

    std::unique_ptr<FilterLibrary> library(new FilterLibrary(module, main));
    {
        ProviderOwnerScope scope(library.get());
        library->registered_ = main(0, 1) != 0;
    }
    if (!library->registered_) {
        *error = path + ": " + kProviderMainSymbol + " refused to load";
        return nullptr;
    }
    for (HPROVIDER provider : ProvidersOwnedBy(library.get())) {
        if (InterfaceEntries(provider, kPipelineFilterInterface).empty()) continue;
        std::string why;
        auto filter = PipelineFilter::Resolve(provider, &why);
        if (!filter) {
            *error = path + ": " + why;
            return nullptr;
        }
        if (filter->Functions().startup() != 0) {
            const char* text = filter->Functions().error();
            *error = path + ": the filter failed to start" + (text ? std::string(": ") + text : std::string());
            return nullptr;
        }
        library->filters_.push_back(std::move(*filter));
    }
    if (library->filters_.empty()) {
        *error = path + " registers no pipeline filter";
        return nullptr;
    }
    return library;
}

FilterLibrary::~FilterLibrary() { Unload(); }

void FilterLibrary::Unload() {
    for (const PipelineFilter& filter : filters_) filter.Functions().shutdown();
    filters_.clear();
    if (registered_) main_(0, 0);
    // Whatever the library left registered points into it.
    RemoveProviders(this);
    ::dlclose(module_);
}

} // namespace sndsys
