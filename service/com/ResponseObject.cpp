// The response object: named values and the cancelled/displayed state a
// command reports back to its caller.
#include <algorithm>

#include "com/Logged.h"
#include "com/Objects.h"

namespace qelsvc {

// Keeps what a command reports: named values in a list, and the cancelled and displayed states as
// two flags. A command writes through the setters, and the client then reads through GetProperty,
// WasCancelled and WasDisplayed. Names are compared without case on both sides, so the two need
// not agree on spelling. A name that was not set gives kNoSuchItem, which differs from a value
// that is empty.
win::HRESULT ResponseObject::GetProperty(win::LONG reserved, win::BSTR name, win::BSTR* value) {
    return Logged("Response.GetProperty", {Arg(reserved), Arg(name)}, {}, [&]() -> win::HRESULT {
        if (!value) return win::E_POINTER;
        Text key = FromSys(name);
        auto it = std::find_if(m_values.begin(), m_values.end(),
                               [&](const Property& entry) { return EqualNoCase(entry.name, key); });
        if (it == m_values.end()) return kNoSuchItem;
        return PutSys(value, it->value) ? win::S_OK : win::E_OUTOFMEMORY;
    });
}

win::HRESULT ResponseObject::SetProperty(win::LONG reserved, win::BSTR name, win::BSTR value) {
    return Logged("Response.SetProperty", {Arg(reserved), Arg(name), Arg(value)}, {}, [&]() -> win::HRESULT {
        Text key = FromSys(name);
        if (key.empty()) return kBadArgument;
        auto it = std::find_if(m_values.begin(), m_values.end(),
                               [&](const Property& entry) { return EqualNoCase(entry.name, key); });
        if (it != m_values.end()) {
            // Replaces the value but keeps the name as first spelled: setting "Path" and then
            // "PATH" leaves one entry, named "Path", with the second value.
            it->value = FromSys(value);
        } else {
            m_values.push_back(Property{key, FromSys(value), 0});
        }
        return win::S_OK;
    });
}

win::HRESULT ResponseObject::WasCancelled() {
    // The answer is the result code itself. S_FALSE is a success code too, so a caller has to
    // compare with S_OK; a SUCCEEDED test would be true in both cases.
    return Logged("Response.WasCancelled", {}, {}, [&]() { return m_cancelled ? win::S_OK : win::S_FALSE; });
}

win::HRESULT ResponseObject::SetCancelled(win::BOOL cancelled) {
    return Logged("Response.SetCancelled", {Arg(cancelled)}, {}, [&]() {
        m_cancelled = cancelled != 0;
        return win::S_OK;
    });
}

win::HRESULT ResponseObject::WasDisplayed() {
    return Logged("Response.WasDisplayed", {}, {}, [&]() { return m_displayed ? win::S_OK : win::S_FALSE; });
}

win::HRESULT ResponseObject::SetDisplayed(win::BOOL displayed) {
    return Logged("Response.SetDisplayed", {Arg(displayed)}, {}, [&]() {
        // Any nonzero BOOL counts as true, not only TRUE itself.
        m_displayed = displayed != 0;
        return win::S_OK;
    });
}

win::HRESULT ResponseObject::SetParentWindow(QelWindow window) {
    return Logged("Response.SetParentWindow", {Arg(window)}, {}, [&]() {
        m_parentWindow = window;
        return win::S_OK;
    });
}

} // namespace qelsvc
