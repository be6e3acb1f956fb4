#include "com/EventService.h"

#include "com/Logged.h"
#include "model/CommandEvents.h"
#include "model/EventHub.h"

namespace qelsvc {

win::HRESULT EventService::Subscribe(IQelEventSink* sink, win::BSTR registration, win::LONG* id) {
    const Text text = FromSys(registration);
    return Logged("Events.Subscribe", {ArgObject(sink), Arg(registration)}, {}, [&]() -> win::HRESULT {
        if (!id) return win::E_POINTER;
        *id = -1;
        const Text name = EventName(text);
        if (!sink || name.empty()) return win::E_INVALIDARG;
        Service& service = Service::Instance();
        // What this client root has loaded decides which events of others
        // it hears; a command that changes it updates the list.
        service.NoteClientRoot();
        return service.GetEvents().Subscribe(sink, name, *id);
    });
}

win::HRESULT EventService::Unsubscribe(win::LONG id) {
    return Logged("Events.Unsubscribe", {Arg(id)}, {},
                  [&]() -> win::HRESULT { return Service::Instance().GetEvents().Unsubscribe(id); });
}

} // namespace qelsvc
