/*
 * The COM callback that passes an event text from the service to the manager and hands back what
 * the targets changed.
 */
#include "integration/internal/QelEventSink.h"

#include "integration/QelEventManager.h"
#include "qelplat/bstr.h"

win::HRESULT CQelEventSink::QueryInterface(win::REFIID iid, void** object) {
    if (!object) return win::E_POINTER;
    if (iid == win::IID_IUnknown || iid == IID_IQelEventSink) {
        *object = static_cast<IQelEventSink*>(this);
        return win::S_OK;
    }
    *object = nullptr;
    return win::E_NOINTERFACE;
}

win::HRESULT CQelEventSink::OnEvent(win::BSTR* eventText) {
    // Without a manager the event is dropped, yet reported as handled.
    if (!eventText || !m_pManager) return win::S_OK;
    CQelEventMsg msg(CQelString(*eventText, true));
    m_pManager->Dispatch(msg);
    // Only a changed message replaces the service's text.
    if (CQelString::IsEqual(msg.GetText(), CQelString(*eventText, true))) return win::S_OK;
    win::BSTR changed = msg.GetText().GetCopy();
    if (!changed) return win::S_OK;
    // Freed only once the copy exists, so a failed allocation leaves the old text valid.
    win::SysFreeString(*eventText);
    *eventText = changed;
    return win::S_OK;
}
