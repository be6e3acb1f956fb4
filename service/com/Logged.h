// Every entry point of the service's objects runs through Logged(): the
// call is answered by an injected result when one is pending, is recorded
// in the call log with its result, and exceptions never leave the object.
#pragma once

#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "QelService.h"
#include "model/Sqlite.h"

namespace qelsvc {

std::string Arg(const win::WCHAR* text);
std::string Arg(win::LONG value);
std::string Arg(const win::LONG* inOut);  // the value brought, "null" for none
std::string ArgObject(const void* object);

template <class Body>
[[nodiscard]] win::HRESULT Logged(const char* op, std::vector<std::string> args, std::u16string_view path, Body&& body) {
    std::lock_guard<std::recursive_mutex> lock(Service::Instance().CallLock());
    TestControls& controls = Service::Instance().GetControls();
    win::HRESULT hr;
    if (auto injected = controls.TakeInjected(op, path)) {
        hr = *injected;
    } else {
        try {
            hr = body();
        } catch (const StoreError& error) {
            hr = error.Result();
        } catch (const std::bad_alloc&) {
            hr = win::E_OUTOFMEMORY;
        } catch (...) {
            hr = win::E_UNEXPECTED;
        }
    }
    try {
        controls.Record(Call{op, std::move(args), hr});
    } catch (...) {
    }
    return hr;
}

} // namespace qelsvc
