// The service's events: who subscribed to what, and how each event reaches
// its subscribers.
//
// A subscriber is one sink on one thread (its apartment). An event raised
// on that thread while nothing of the subscriber waits is handed to its
// sink at once, so that a handler of a "Pre_" event can change the message
// ("AbortCommand", "HideDialog") before the command goes on. Every other
// event waits in the subscriber's queue and is handed over, in order, when
// its thread pumps its apartment (win::PumpApartment). A queue holds at
// most kQueueLimit events: a subscriber that stops taking them (a hung
// host) is dropped instead of holding anything up; its queue is replaced
// by one "EventsDropped" event and it receives nothing more until it
// subscribes again.
//
// Events cross processes through the EventWire below the server root: every
// event raised here goes to every other process that listens there, with
// the client root and the project it concerns; a process passes it on to
// its subscribers when it comes from its own client root, or concerns a
// project of a shared server that its client root has loaded
// (SetLoadedProjects).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/Text.h"
#include "qelcontract/QelNamespaceContract.h"

namespace qelsvc {

class EventWire;

// Where an event comes from, for the processes that receive it.
struct EventOrigin {
    std::string clientRoot; // the identifier of the client root it happened in
    win::LONG project = 0;  // the handle of the project it concerns, 0 for none
};

class EventHub {
public:
    static constexpr std::size_t kQueueLimit = 4096;

    EventHub();
    ~EventHub();
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // Subscribes `sink` (on the calling thread) for the event `name` ("*":
    // every event); `id` is the subscription's.
    [[nodiscard]] win::HRESULT Subscribe(IQelEventSink* sink, std::u16string_view name, win::LONG& id);
    [[nodiscard]] win::HRESULT Unsubscribe(win::LONG id);
    bool HasSubscribers() const;

    // Raises an event of this process: its subscribers receive `text`
    // (those on this thread at once, who may change it; the changed text
    // is returned), and so does every other process listening below the
    // server root.
    Text Raise(const Text& text, const EventOrigin& origin);
    // An event of another process, or of another client root in this one:
    // queued for the subscribers when the filter accepts its origin.
    void RaiseRemote(const Text& text, const EventOrigin& origin);

    // This process's client root and the projects loaded there: an event
    // of another client root passes when it concerns one of them.
    void SetOwnClientRoot(std::string clientRoot);
    void SetLoadedProjects(std::vector<win::LONG> projects);
    std::string OwnClientRoot() const;
    // The folder of the processes' sockets (below the server root); the
    // wire opens when the first subscriber comes and closes with the last.
    void SetWireFolder(std::filesystem::path folder);

    // Everything forgotten (the test service's reset).
    void Reset();

private:
    struct Subscriber;
    struct Subscription {
        win::LONG id;
        Text name;
        std::shared_ptr<Subscriber> subscriber;
    };

    void Enqueue(const std::shared_ptr<Subscriber>& subscriber, const Text& text);
    static void Drain(const std::shared_ptr<Subscriber>& subscriber);
    std::vector<std::shared_ptr<Subscriber>> Matching(const Text& name);
    bool Accepts(const EventOrigin& origin);
    void Notify(const Text& text);
    void OpenWire();
    void CloseWire();

    mutable std::mutex m_lock;
    std::vector<Subscription> m_subscriptions;
    win::LONG m_nextId = 1;
    std::string m_ownClientRoot;
    std::vector<win::LONG> m_loaded;
    std::filesystem::path m_wireFolder;
    // Sends every event; listens while there are subscribers.
    std::shared_ptr<EventWire> m_wire;
    std::mutex m_listenLock; // held while the wire starts or stops listening
};

// The name of an event ("EventID") in its text, "" for none.
Text EventName(const Text& text);
// A property of an event text, nullopt when it has none.
std::optional<Text> EventProperty(const Text& text, std::u16string_view name);
// The notice a dropped subscriber receives: `lost` events it did not get.
Text DroppedNotice(std::size_t lost);
// An event text of the given properties, in order.
Text EventText(const std::vector<std::pair<std::u16string_view, Text>>& properties);

} // namespace qelsvc
