// Every entry point of the service's objects runs through Logged(): the
// call is answered by an injected result when one is pending, is recorded
// in the call log with its result, and exceptions never leave the object.
// A failed call is kept as the thread's last error, with the text of the
// store failure behind it ("Service_LastError" answers it).
#pragma once

#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "QelService.h"
#include "model/Sqlite.h"
#include "model/StoreError.h"

namespace qelsvc {

std::string Arg(const win::WCHAR* text);
std::string Arg(win::LONG value);
std::string Arg(const win::LONG* inOut); // the value brought, "null" for none
std::string ArgObject(const void* object);

template <class Body>
[[nodiscard]] win::HRESULT Logged(const char* op, std::vector<std::string> args, std::u16string_view path,
                                  Body&& body) {
    std::lock_guard<std::recursive_mutex> lock(Service::Instance().CallLock());
    TestControls& controls = Service::Instance().GetControls();
    // A call made while answering another notes into the outer call's note.
    std::string note;
    const bool outermost = StoreFailureNote() == nullptr;
    if (outermost) SetStoreFailureNote(&note);
    win::HRESULT hr;
    if (auto injected = controls.TakeInjected(op, path)) {
        hr = *injected;
    } else {
        try {
            hr = body();
        } catch (const StoreError& error) {
            NoteStoreFailure(error);
            hr = error.Result();
        } catch (const std::bad_alloc&) {
            hr = win::E_OUTOFMEMORY;
        } catch (...) {
            hr = win::E_UNEXPECTED;
        }
    }
    if (outermost) SetStoreFailureNote(nullptr);
    try {
        controls.Record(Call{op, std::move(args), hr});
        if (outermost && win::FAILED(hr)) Service::Instance().KeepLastError(hr, std::move(note));
    } catch (...) {}
    return hr;
}

// Logged for a call that only reads: the whole call, its path and every
// property it reads, sees one snapshot of the store.
template <class Body>
[[nodiscard]] win::HRESULT LoggedRead(const char* op, std::vector<std::string> args, std::u16string_view path,
                                      Body&& body) {
    return Logged(op, std::move(args), path, [&]() -> win::HRESULT {
        ReadScope snapshot(Service::Instance().GetModel().TheStore());
        return body();
    });
}

} // namespace qelsvc
