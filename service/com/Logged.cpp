/*
 * Turns call arguments into text for the call log and looks up results injected for
 * QueryInterface.
 */
#include "com/Logged.h"

#include "com/ComBase.h"
#include "qelplat/guid.h"

namespace qelsvc {

std::string Arg(const win::WCHAR* text) { return ToUtf8(FromSys(text)); }

std::string Arg(win::LONG value) { return std::to_string(value); }

std::string Arg(const win::LONG* inOut) { return inOut ? std::to_string(*inOut) : std::string("null"); }

std::string ArgObject(const void* object) { return object ? "object" : "null"; }

win::HRESULT InjectedQueryResult(win::REFIID iid) {
    // Offer() queries new objects inside Logged(), which already holds this lock on the same
    // thread, so the lock must be recursive.
    std::lock_guard<std::recursive_mutex> lock(Service::Instance().CallLock());
    TestControls& controls = Service::Instance().GetControls();
    if (controls.PendingInjections() == 0) return win::S_OK;
    return controls.TakeInjected("QueryInterface", FromUtf8(win::GuidToString(iid))).value_or(win::S_OK);
}

} // namespace qelsvc
