// The namespace's events: the message (a property list in one text), the
// targets an integration derives from, and the integrator's manager that
// subscribes their event maps with the namespace's event service and
// hands every event to the targets in turn.
//
// All of it runs on the thread that initialised the integrator: the
// service calls the manager's callback there, one event at a time.
#pragma once

#include <vector>

#include "foundation/QelArray.h"
#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"
#include "foundation/QelType.h"
#include "qelcontract/QelContract.h"

class CQelEventManager;
class CQelEventSink;
class CQelIntegrator;

// The property names of the event vocabulary are qelcontract::event::k…
// ("qelcontract/QelContract.h"), shared with the namespace service.

// One event: name U+00FF value, properties joined by U+00FE, no separator
// before the first or after the last. Names match whole and with case.
class QEL_XDK_API CQelEventMsg {
public:
    CQelEventMsg();
    explicit CQelEventMsg(const CQelString& text);
    CQelEventMsg(const CQelEventMsg&) = default;
    CQelEventMsg& operator=(const CQelEventMsg&) = default;
    virtual ~CQelEventMsg();

    bool Clear();
    // Appends, without looking for one of the same name.
    bool AddProperty(const CQelString& name, const CQelString& value);
    // Replaces the value of an existing property, else appends.
    bool SetProperty(const CQelString& name, const CQelString& value);
    bool SetProperty(const CQelString& name, long value);
    // False and an empty value for an empty name or a missing property.
    bool GetProperty(const CQelString& name, CQelString& value) const;
    CQelString GetProperty(const CQelString& name) const;
    // Base 10; 0 and false when missing.
    bool GetPropertyInt(const CQelString& name, long& value) const;
    long GetPropertyInt(const CQelString& name) const;
    // Removes the property and one separator next to it.
    bool RemoveProperty(const CQelString& name);
    int GetNumProperties() const;
    // The n-th property (from 0); false when there is none.
    bool GetNthProperty(int n, CQelString& name, CQelString& value) const;
    CQelString GetNthProperty(int n, CQelString& name) const;
    CQelString GetNthProperty(int n) const;

    const CQelString& GetText() const { return m_text; }
    operator const CQelString&() const { return m_text; }

private:
    CQelString m_text;
};

// One entry of an event map; an array of them ends with an entry whose id
// is -2 (its name is not read).
struct sQEL_EVENTMAP_ENTRY {
    const char* name;
    long id;      // -1 before subscription, the service's identifier after
    long host[6]; // the integration's; the library never reads them
};

constexpr long kQelEventNotSubscribed = -1;
constexpr long kQelEventMapEnd = -2;

// What an integration derives from: it lists its events in GetEventMap
// and receives every event in Dispatch.
class QEL_XDK_API CQelEventTarget {
public:
    explicit CQelEventTarget(CQelIntegrator* integrator);
    explicit CQelEventTarget(CQelEventManager* manager);
    // A copy has the same manager and starts unregistered (it is in no
    // list); Register adds it. Assigning another manager unregisters.
    CQelEventTarget(const CQelEventTarget& other);
    CQelEventTarget& operator=(const CQelEventTarget& other);
    // Unregisters when registered; a destroyed target is never called.
    // A derived class whose map depends on it unregisters in its own
    // destructor: here GetEventMap is already the base's.
    virtual ~CQelEventTarget();

    // The base returns true (continue with the next target).
    virtual bool Dispatch(CQelEventMsg& msg) = 0;
    // The base has no events (null).
    virtual sQEL_EVENTMAP_ENTRY* GetEventMap() const;

    bool Register();
    bool Unregister();
    bool IsRegistered() const { return m_bRegistered; }
    CQelEventManager* GetEventManager() const { return m_pEventManager; }

private:
    friend class CQelEventManager;
    CQelEventManager* m_pEventManager = nullptr;
    bool m_bRegistered = false;
};

class QEL_XDK_API CQelEventManager : public CQelObject {
public:
    static CQelObject* _Create();
    static CQelType GetType();

    CQelEventManager();
    // A copy refers to the same callback object and never destroys it.
    CQelEventManager(const CQelEventManager& other);
    CQelEventManager& operator=(const CQelEventManager& other);
    // Forgets every target (without unsubscribing), then ExitInstance
    // when the callback object still exists.
    ~CQelEventManager() override;

    // Makes the callback object; 0x8007000e when memory runs out.
    bool InitInstance();
    // Stops dispatching, unregisters every target from the last to the
    // first, unsubscribes whatever this manager subscribed that is still
    // subscribed (the service must never call a destroyed callback) and
    // destroys the callback object.
    bool ExitInstance();
    bool IsRunning() const { return m_pSink != nullptr; }

    // Subscribes the events of the target's map that are not yet
    // subscribed and adds the target (a null map: true, not added).
    bool RegisterEventTarget(CQelEventTarget* target);
    // Unsubscribes the map's subscribed events and removes the target.
    // The target leaves the list even when an unsubscription fails (the
    // code is the last error and the result false).
    bool UnregisterEventTarget(CQelEventTarget* target);
    // Hands `msg` to the targets in registration order until one returns
    // false (true), or past the last (true when any was called). A target
    // may unregister itself or another during the walk: each target in
    // the list when it began is called at most once, a removed one never.
    bool Dispatch(CQelEventMsg& msg);

    long GetTargetCount() const;

private:
    friend class CQelEventTarget;
    // Removes every position of `target` (null while a walk runs).
    void Forget(CQelEventTarget* target);
    void Compact();

    CQelEventSink* m_pSink = nullptr;
    bool m_bOwnsSink = true;
    CQelArray<CQelEventTarget*> m_targets;
    int m_dispatchDepth = 0;
    std::vector<long> m_subscriptions; // identifiers subscribed through this manager's callback
};
