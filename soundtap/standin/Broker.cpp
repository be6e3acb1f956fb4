// The interface broker: provider handles and the interfaces registered under
// them. Names and entries are copied, so that nothing points into a library
// after it has been unloaded.
#include "Broker.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <span>

namespace sndsys {
namespace {

struct Interface {
    std::string name;
    std::vector<EntryInfo> entries;
};

struct Provider {
    const void* owner = nullptr;
    std::vector<Interface> interfaces;
};

// The mutex guards both the counter and the map. Handles count up from 1, and removing a provider
// does not free its number for reuse.
struct Registry {
    std::mutex mutex;
    HPROVIDER next = 1;
    std::map<HPROVIDER, Provider> providers;
};

// Built on first use, so a library that registers from its static initializers finds it ready.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// The owner given to providers allocated on this thread; null outside any ProviderOwnerScope.
// Being per thread, it does not mark what other threads allocate meanwhile.
thread_local const void* t_loadingOwner = nullptr;

// The pointer leads into the provider's vector: use it only under the lock and before interfaces
// are added or removed.
Interface* FindInterface(Provider& provider, std::string_view name) {
    auto it = std::find_if(provider.interfaces.begin(), provider.interfaces.end(),
                           [&](const Interface& i) { return i.name == name; });
    return it == provider.interfaces.end() ? nullptr : &*it;
}

// A null array is accepted with a count of 0. Names must not be null because they are copied and
// compared as strings.
bool ValidEntries(std::int32_t count, const RibInterfaceEntry* entries) {
    if (count < 0 || (count > 0 && !entries)) return false;
    return std::all_of(entries, entries + count, [](const RibInterfaceEntry& e) {
        return e.name && (e.kind == RibFunction || e.kind == RibAttribute);
    });
}

// Kind and name together identify an entry, so a function and an attribute may share a name. Token
// and subtype play no part.
bool SameEntry(const EntryInfo& info, const RibInterfaceEntry& entry) {
    return info.kind == entry.kind && info.name == entry.name;
}

// Runs fn on the provider under the registry's lock; an unknown handle is a
// bad argument.
template <class Fn>
std::int32_t WithProvider(HPROVIDER handle, Fn&& fn) {
    Registry& r = TheRegistry();
    // The mutex is not recursive, so fn must not call anything here that takes the lock again.
    std::lock_guard guard(r.mutex);
    auto it = r.providers.find(handle);
    return it == r.providers.end() ? std::int32_t{RibInvalidArgument} : fn(it->second);
}

} // namespace

std::vector<HPROVIDER> ProvidersWithInterface(std::string_view interfaceName) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.mutex);
    std::vector<HPROVIDER> result;
    for (auto& [handle, provider] : r.providers)
        if (FindInterface(provider, interfaceName)) result.push_back(handle);
    return result;
}

std::vector<EntryInfo> InterfaceEntries(HPROVIDER handle, std::string_view interfaceName) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.mutex);
    auto it = r.providers.find(handle);
    if (it == r.providers.end()) return {};
    const Interface* found = FindInterface(it->second, interfaceName);
    // Returns a copy, which stays valid after the lock is released and the provider is removed.
    return found ? found->entries : std::vector<EntryInfo>{};
}

// Searches the copy from InterfaceEntries, so no lock is held during the search. An unknown
// handle, interface or entry all give nullopt, which keeps them apart from a token of 0.
std::optional<std::intptr_t> FindEntry(HPROVIDER handle, std::string_view interfaceName, RibEntryKind kind,
                                       std::string_view entryName) {
    for (const EntryInfo& e : InterfaceEntries(handle, interfaceName))
        if (e.kind == kind && e.name == entryName) return e.token;
    return std::nullopt;
}

// Remembers the previous owner so that scopes can nest: when one for B inside one for A ends, A is
// the owner again. They must end in reverse order on the same thread.
ProviderOwnerScope::ProviderOwnerScope(const void* owner) : previous_(t_loadingOwner) { t_loadingOwner = owner; }

ProviderOwnerScope::~ProviderOwnerScope() { t_loadingOwner = previous_; }

// A null owner finds the providers allocated outside any scope.
std::vector<HPROVIDER> ProvidersOwnedBy(const void* owner) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.mutex);
    std::vector<HPROVIDER> result;
    for (auto& [handle, provider] : r.providers)
        if (provider.owner == owner) result.push_back(handle);
    return result;
}

// The interfaces go with their providers, and later calls with those handles get
// RibInvalidArgument.
void RemoveProviders(const void* owner) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.mutex);
    std::erase_if(r.providers, [owner](const auto& item) { return item.second.owner == owner; });
}

} // namespace sndsys

using namespace sndsys;

extern "C" {

HPROVIDER SNDSYS_CALL RIB_alloc_provider_handle(std::intptr_t) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.mutex);
    const HPROVIDER handle = r.next++;
    r.providers[handle].owner = t_loadingOwner;
    return handle;
}

// Adds to an interface that exists already instead of replacing it. The whole array is checked
// first, so one bad entry leaves the registry unchanged.
std::int32_t SNDSYS_CALL RIB_register_interface(HPROVIDER handle, const char* interfaceName, std::int32_t count,
                                                const RibInterfaceEntry* entries) {
    if (!interfaceName || !ValidEntries(count, entries)) return RibInvalidArgument;
    return WithProvider(handle, [&](Provider& provider) -> std::int32_t {
        Interface* target = FindInterface(provider, interfaceName);
        if (!target) target = &provider.interfaces.emplace_back(Interface{interfaceName, {}});
        for (const RibInterfaceEntry& e : std::span(entries, static_cast<std::size_t>(count))) {
            EntryInfo info{static_cast<RibEntryKind>(e.kind), e.name, e.token, e.subtype};
            // An entry registered again is overwritten in its place, also when it occurs twice in
            // one array: the last one wins.
            auto same = std::find_if(target->entries.begin(), target->entries.end(),
                                     [&](const EntryInfo& old) { return SameEntry(old, e); });
            if (same != target->entries.end())
                *same = std::move(info);
            else
                target->entries.push_back(std::move(info));
        }
        return RibOk;
    });
}

// Has three forms: no name removes all of the provider's interfaces, a name with count 0 removes
// that interface, and a name with entries removes just those.
std::int32_t SNDSYS_CALL RIB_unregister_interface(HPROVIDER handle, const char* interfaceName, std::int32_t count,
                                                  const RibInterfaceEntry* entries) {
    if (!ValidEntries(count, entries)) return RibInvalidArgument;
    return WithProvider(handle, [&](Provider& provider) -> std::int32_t {
        if (!interfaceName) {
            provider.interfaces.clear();
            return RibOk;
        }
        Interface* target = FindInterface(provider, interfaceName);
        if (!target) return RibNotFound;
        if (count == 0) {
            // Compares addresses, so exactly the interface found above goes; target must not be
            // used afterwards.
            std::erase_if(provider.interfaces, [&](const Interface& i) { return &i == target; });
            return RibOk;
        }
        // Entries that are not registered are passed over and the result is still RibOk. An
        // interface that loses its last entry remains, and ProvidersWithInterface still reports
        // it.
        for (const RibInterfaceEntry& e : std::span(entries, static_cast<std::size_t>(count)))
            std::erase_if(target->entries, [&](const EntryInfo& old) { return SameEntry(old, e); });
        return RibOk;
    });
}

} // extern "C"
