// The manager's one callback object: the event-sink interface the event
// service calls with each event's text. Its lifetime is the manager's
// InitInstance..ExitInstance, so its reference count is fixed.
#pragma once

#include "qelcontract/QelNamespaceContract.h"

class CQelEventManager;

class CQelEventSink final : public IQelEventSink {
public:
    explicit CQelEventSink(CQelEventManager* manager) : m_pManager(manager) {}
    CQelEventSink(const CQelEventSink&) = delete;
    CQelEventSink& operator=(const CQelEventSink&) = delete;
    virtual ~CQelEventSink() = default;

    // Events arriving after this is cleared are dropped.
    void SetManager(CQelEventManager* manager) { m_pManager = manager; }

    win::HRESULT QueryInterface(win::REFIID iid, void** object) override;
    win::ULONG AddRef() override { return 2; }
    win::ULONG Release() override { return 1; }
    // Hands the event to the manager; a target's changes to the message go
    // back to the service through `eventText` (the old text is freed).
    win::HRESULT OnEvent(win::BSTR* eventText) override;

private:
    CQelEventManager* m_pManager;
};
