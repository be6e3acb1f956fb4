/*
 * Delivers event texts to subscribed sinks and exchanges them with other processes through an
 * EventWire. Raise calls a sink directly when it belongs to the calling thread and has nothing
 * waiting; otherwise Enqueue stores the text and Drain delivers it in the sink's apartment. Events
 * from the wire pass RaiseRemote and are only queued. m_lock guards the subscriptions, the wire
 * and the loaded projects, each Subscriber has a lock for its queue and flags, and m_listenLock
 * keeps starting and stopping the listener apart. None of them is held while OnEvent runs, so a
 * handler may call back into the hub.
 */
#include "model/EventHub.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "model/EventWire.h"
#include "qelplat/apartment.h"
#include "qelplat/bstr.h"

namespace qelsvc {

namespace {

constexpr char16_t kValueMark = qelcontract::event::kValueMark;
constexpr char16_t kPropertyMark = qelcontract::event::kPropertyMark;

} // namespace

// Writing "=" and ";" for the two marks, "A=1;B=2" asked for "B" skips the first part, then finds
// the value mark at 5 and the end at 7 and returns "2". Case matters, a part without a value mark
// is passed over, and the first match wins.
std::optional<Text> EventProperty(const Text& text, std::u16string_view name) {
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(kPropertyMark, at);
        if (end == Text::npos) end = text.size();
        const std::size_t mark = text.find(kValueMark, at);
        if (mark != Text::npos && mark < end && std::u16string_view(text).substr(at, mark - at) == name) {
            return text.substr(mark + 1, end - mark - 1);
        }
        at = end + 1;
    }
    return std::nullopt;
}

// A text without an event name gives an empty one, which reaches only the subscribers to
// kAnyEvent, since Subscribe refuses an empty name.
Text EventName(const Text& text) { return EventProperty(text, contract::event::kEventID).value_or(Text()); }

Text EventText(const std::vector<std::pair<std::u16string_view, Text>>& properties) {
    Text text;
    for (const auto& [name, value] : properties) {
        if (!text.empty()) text += kPropertyMark;
        text += name;
        text += kValueMark;
        text += value;
    }
    return text;
}

Text DroppedNotice(std::size_t lost) {
    return EventText({{contract::event::kEventID, Text(contract::event::kEventsDropped)},
                      {contract::event::kEventsLost, FromUtf8(std::to_string(lost))}});
}

// One per sink and thread, shared by its subscriptions and by a drain still posted. A queue with
// something in it implies `posted`, so the overflow path need not post again.
struct EventHub::Subscriber {
    IQelEventSink* sink = nullptr; // referenced while subscribed
    win::DWORD thread = 0;
    std::mutex lock;
    std::deque<Text> queue;
    bool posted = false;     // a drain is queued in its apartment
    bool delivering = false; // its sink is being called
    bool dropped = false;    // its queue overflowed: nothing more is queued
    bool closed = false;     // no subscription left: nothing more is delivered
    std::size_t lost = 0;
};

EventHub::EventHub() = default;

EventHub::~EventHub() {
    // The wire's listener calls into this hub: it ends first.
    CloseWire();
    for (Subscription& subscription : m_subscriptions) subscription.subscriber->closed = true;
}

win::HRESULT EventHub::Subscribe(IQelEventSink* sink, std::u16string_view name, win::LONG& id) {
    if (!sink || name.empty()) return win::E_INVALIDARG;
    const win::DWORD thread = win::GetCurrentThreadId();
    bool first = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::shared_ptr<Subscriber> subscriber;
        for (const Subscription& subscription : m_subscriptions) {
            const auto& s = subscription.subscriber;
            // Two subscriptions of one sink share a subscriber, so an event matching both arrives
            // once and order holds across them. One that overflowed is not reused: subscribing
            // anew starts with an empty queue.
            if (s->sink == sink && s->thread == thread && !s->dropped) subscriber = s;
        }
        if (!subscriber) {
            subscriber = std::make_shared<Subscriber>();
            subscriber->sink = sink;
            subscriber->thread = thread;
            sink->AddRef();
        }
        first = m_subscriptions.empty();
        id = m_nextId++;
        m_subscriptions.push_back(Subscription{id, Text(name), subscriber});
    }
    if (first) OpenWire();
    return win::S_OK;
}

win::HRESULT EventHub::Unsubscribe(win::LONG id) {
    std::shared_ptr<Subscriber> released;
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto found = std::find_if(m_subscriptions.begin(), m_subscriptions.end(),
                                        [&](const Subscription& s) { return s.id == id; });
        if (found == m_subscriptions.end()) return win::E_INVALIDARG;
        std::shared_ptr<Subscriber> subscriber = found->subscriber;
        m_subscriptions.erase(found);
        const bool inUse = std::any_of(m_subscriptions.begin(), m_subscriptions.end(),
                                       [&](const Subscription& s) { return s.subscriber == subscriber; });
        // With ids 1 and 2 on one subscriber, removing 1 leaves the sink referenced and removing 2
        // releases it.
        if (!inUse) released = subscriber;
        last = m_subscriptions.empty();
    }
    if (released) {
        IQelEventSink* sink = nullptr;
        {
            std::lock_guard<std::mutex> hold(released->lock);
            released->closed = true;
            released->queue.clear();
            // Cleared under the same lock as `closed` is set, so whoever finds the subscriber open
            // also finds a sink. Release waits until the lock is gone, as it may run the sink's
            // own code.
            sink = std::exchange(released->sink, nullptr);
        }
        if (sink) sink->Release();
    }
    if (last) CloseWire();
    return win::S_OK;
}

bool EventHub::HasSubscribers() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_subscriptions.empty();
}

// Returns shared copies, so callers can reach the sinks without m_lock, and a subscription removed
// meanwhile does not free its subscriber under them.
std::vector<std::shared_ptr<EventHub::Subscriber>> EventHub::Matching(const Text& name) {
    std::vector<std::shared_ptr<Subscriber>> matching;
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Subscription& subscription : m_subscriptions) {
        if (subscription.name != name && subscription.name != contract::event::kAnyEvent) continue;
        if (std::find(matching.begin(), matching.end(), subscription.subscriber) == matching.end()) {
            matching.push_back(subscription.subscriber);
        }
    }
    return matching;
}

void EventHub::Enqueue(const std::shared_ptr<Subscriber>& subscriber, const Text& text) {
    bool post = false;
    {
        std::lock_guard<std::mutex> hold(subscriber->lock);
        if (subscriber->closed) return;
        if (subscriber->dropped) {
            // Counted while the notice still waits; after it, nothing.
            if (subscriber->queue.empty()) return;
            ++subscriber->lost;
            subscriber->queue.front() = DroppedNotice(subscriber->lost);
            return;
        }
        // If the limit were 3 and three texts waited, the next would make `lost` 4, counting
        // itself, and leave the notice as the only entry. A further text only rewrites that notice
        // to 5.
        if (subscriber->queue.size() >= kQueueLimit) {
            // It stopped taking events: it is told once, when it takes
            // events again, and receives nothing more.
            subscriber->lost += subscriber->queue.size() + 1;
            subscriber->queue.clear();
            subscriber->dropped = true;
            subscriber->queue.push_back(DroppedNotice(subscriber->lost));
        } else {
            subscriber->queue.push_back(text);
        }
        // The flag changes under the lock, so of several threads adding texts one alone posts the
        // drain and the others rely on it.
        post = !std::exchange(subscriber->posted, true);
    }
    // The call holds the subscriber and not the hub, so it may run after Unsubscribe; Drain then
    // finds `closed` and returns.
    if (post) win::PostApartmentCall(subscriber->thread, [subscriber] { Drain(subscriber); });
}

void EventHub::Drain(const std::shared_ptr<Subscriber>& subscriber) {
    for (;;) {
        Text text;
        IQelEventSink* sink = nullptr;
        {
            std::lock_guard<std::mutex> hold(subscriber->lock);
            if (subscriber->closed || subscriber->queue.empty()) {
                // Cleared under the same lock that found the queue empty: a text added later sees
                // `posted` false and posts a new drain, so it is not left behind.
                subscriber->posted = false;
                return;
            }
            text = std::move(subscriber->queue.front());
            subscriber->queue.pop_front();
            sink = subscriber->sink;
            // An extra reference for the call, since the handler or another thread may unsubscribe
            // and release the hub's own.
            sink->AddRef();
            subscriber->delivering = true;
        }
        win::BSTR message = NewSys(text);
        if (message) sink->OnEvent(&message);
        win::SysFreeString(message);
        {
            std::lock_guard<std::mutex> hold(subscriber->lock);
            subscriber->delivering = false;
        }
        sink->Release();
    }
}

// Subscribers are taken in turn, each given the text as the handlers called before it left it, and
// the final text is returned. Who is taken depends on the name in the original text, whatever a
// handler changes.
Text EventHub::Raise(const Text& text, const EventOrigin& origin) {
    Text current = text;
    const win::DWORD thread = win::GetCurrentThreadId();
    // A command on the model of another client root (a tool's, a test's)
    // is heard here only as another process's would be.
    const bool heard = origin.clientRoot.empty() || Accepts(origin);
    for (const std::shared_ptr<Subscriber>& subscriber :
         heard ? Matching(EventName(text)) : std::vector<std::shared_ptr<Subscriber>>()) {
        IQelEventSink* sink = nullptr;
        {
            std::lock_guard<std::mutex> hold(subscriber->lock);
            // At once only where nothing of it waits or runs, so that its
            // events stay in order.
            const bool now = subscriber->thread == thread && subscriber->queue.empty() && !subscriber->delivering &&
                             !subscriber->closed && !subscriber->dropped;
            if (now) {
                sink = subscriber->sink;
                sink->AddRef();
                subscriber->delivering = true;
            }
        }
        // A handler raising an event that its own sink receives ends up here, because `delivering`
        // is set: the event is queued and not nested into the running call.
        if (!sink) {
            Enqueue(subscriber, current);
            continue;
        }
        win::BSTR message = NewSys(current);
        if (message) {
            sink->OnEvent(&message);
            current = FromSys(message);
        }
        win::SysFreeString(message);
        {
            std::lock_guard<std::mutex> hold(subscriber->lock);
            subscriber->delivering = false;
        }
        sink->Release();
    }
    std::shared_ptr<EventWire> wire;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_wire && !m_wireFolder.empty()) m_wire = std::make_shared<EventWire>(m_wireFolder);
        wire = m_wire;
    }
    // What the processes below the server root receive is the event as
    // raised: a handler's answer is for the command here.
    if (wire) wire->Send(text, origin);
    return current;
}

// Project 0 stands for none, so such an event is accepted only when the client roots match.
bool EventHub::Accepts(const EventOrigin& origin) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (origin.clientRoot == m_ownClientRoot) return true;
    return origin.project != 0 && std::find(m_loaded.begin(), m_loaded.end(), origin.project) != m_loaded.end();
}

// Queues even for a sink of the calling thread, so the caller runs no handler here.
void EventHub::Notify(const Text& text) {
    for (const std::shared_ptr<Subscriber>& subscriber : Matching(EventName(text))) Enqueue(subscriber, text);
}

void EventHub::RaiseRemote(const Text& text, const EventOrigin& origin) {
    if (!Accepts(origin)) return;
    // Another process of this client root loaded or unloaded projects.
    if (const std::optional<Text> loaded = EventProperty(text, contract::event::kLoadedProjects);
        loaded && origin.clientRoot == OwnClientRoot()) {
        std::vector<win::LONG> projects;
        std::size_t at = 0;
        while (at < loaded->size()) {
            std::size_t end = loaded->find(u'|', at);
            if (end == Text::npos) end = loaded->size();
            win::LONG handle = 0;
            if (ParseLong(std::u16string_view(*loaded).substr(at, end - at), handle)) projects.push_back(handle);
            at = end + 1;
        }
        // Replaces the whole list, which is why only processes of this client root may supply it.
        // The present event was already judged by the old list.
        SetLoadedProjects(std::move(projects));
    }
    Notify(text);
}

void EventHub::SetOwnClientRoot(std::string clientRoot) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_ownClientRoot = std::move(clientRoot);
}

std::string EventHub::OwnClientRoot() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_ownClientRoot;
}

void EventHub::SetLoadedProjects(std::vector<win::LONG> projects) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_loaded = std::move(projects);
}

void EventHub::SetWireFolder(std::filesystem::path folder) {
    // Has to come while m_wire still holds the old wire; after the exchange CloseWire could no
    // longer reach it.
    CloseWire();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (folder == m_wireFolder && m_wire) return;
        m_wireFolder = std::move(folder);
        m_wire = m_wireFolder.empty() ? nullptr : std::make_shared<EventWire>(m_wireFolder);
    }
    if (HasSubscribers()) OpenWire();
}

void EventHub::OpenWire() {
    // Held over the whole start, so that no CloseWire falls between the check and Listen.
    // m_listenLock is taken before m_lock, in CloseWire too.
    std::lock_guard<std::mutex> listening(m_listenLock);
    std::shared_ptr<EventWire> wire;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        wire = m_wire;
    }
    if (!wire || wire->Listening()) return;
    wire->Listen([this](const Text& text, const EventOrigin& origin, std::uint64_t lost) {
        // Lost events may have been any subscriber's: each is told.
        if (lost > 0) {
            std::vector<std::shared_ptr<Subscriber>> everyone;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                for (const Subscription& subscription : m_subscriptions) {
                    if (std::find(everyone.begin(), everyone.end(), subscription.subscriber) == everyone.end()) {
                        everyone.push_back(subscription.subscriber);
                    }
                }
            }
            // Queued as an ordinary text, unlike an overflow: `dropped` stays as it is, and later
            // events still arrive. The notice goes ahead of the event that came with it.
            for (const std::shared_ptr<Subscriber>& subscriber : everyone) Enqueue(subscriber, DroppedNotice(lost));
        }
        RaiseRemote(text, origin);
    });
}

void EventHub::CloseWire() {
    std::lock_guard<std::mutex> listening(m_listenLock);
    std::shared_ptr<EventWire> wire;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        wire = m_wire;
    }
    // Outside the hub's lock: the listener may be waiting for it.
    if (wire) wire->StopListening();
}

void EventHub::Reset() {
    // The ids are copied first because Unsubscribe takes m_lock and erases from the list being
    // walked. An id gone by then is refused, and that result is ignored.
    std::vector<win::LONG> ids;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const Subscription& subscription : m_subscriptions) ids.push_back(subscription.id);
    }
    for (win::LONG id : ids) (void)Unsubscribe(id);
}

} // namespace qelsvc
