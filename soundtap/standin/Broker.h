// The stand-in sound system's interface broker, as its hosts and loader see
// it. Providers register their interfaces through the exported RIB_*
// functions (SoundSystemAbi.h); hosts look entries up here by name.
#pragma once

#include "soundtap/SoundSystemAbi.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sndsys {

struct EntryInfo {
    RibEntryKind kind;
    std::string name;
    std::intptr_t token;
    std::uint32_t subtype;
};

// The providers that have registered the interface, oldest first.
std::vector<HPROVIDER> ProvidersWithInterface(std::string_view interfaceName);

// The entries of a provider's interface in the order they were registered;
// empty when the provider has no such interface.
std::vector<EntryInfo> InterfaceEntries(HPROVIDER provider, std::string_view interfaceName);

// The token of one entry, looked up by kind and name (names compare exactly).
std::optional<std::intptr_t> FindEntry(HPROVIDER provider, std::string_view interfaceName, RibEntryKind kind,
                                       std::string_view entryName);

// While a scope is alive, the provider handles its thread allocates belong
// to `owner`: the loader opens one around a library's RIB_Main.
class ProviderOwnerScope {
public:
    explicit ProviderOwnerScope(const void* owner);
    ~ProviderOwnerScope();
    ProviderOwnerScope(const ProviderOwnerScope&) = delete;
    ProviderOwnerScope& operator=(const ProviderOwnerScope&) = delete;

private:
    const void* previous_;
};

std::vector<HPROVIDER> ProvidersOwnedBy(const void* owner);

// Forgets the providers of `owner` with every interface they still have.
void RemoveProviders(const void* owner);

} // namespace sndsys
