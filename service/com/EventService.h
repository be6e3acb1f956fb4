// The namespace's event service (CLSID_QelEventService): a library makes
// one for each subscription and unsubscription; the subscriptions
// themselves are the service's (model/EventHub.h).
#pragma once

#include "com/ComBase.h"

namespace qelsvc {

class EventService final : public ComBase<IQelEventService> {
public:
    // Subscribes `sink`, on the calling thread, for the event named by the
    // "EventID" of `registration` ("*": every event).
    win::HRESULT Subscribe(IQelEventSink* sink, win::BSTR registration, win::LONG* id) override;
    win::HRESULT Unsubscribe(win::LONG id) override;
};

template <>
constexpr const win::IID& IidOf<IQelEventService>() {
    return IID_IQelEventService;
}

} // namespace qelsvc
