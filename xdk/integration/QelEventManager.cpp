/*
 * Stores an event as one flat text of names and values, and delivers events to the targets an
 * integration registers. Registering a target subscribes the open entries of its event map with
 * the event service and puts the target in the manager's list. Events come back through the
 * callback object to the manager's Dispatch, which walks that list. InitInstance has to run before
 * a target registers, because Subscribe is given the callback object it creates; ExitInstance
 * takes both down again. The identifiers in the event maps and in m_subscriptions together record
 * what still has to be unsubscribed.
 */
#include "integration/QelEventManager.h"

#include <new>
#include <string>

#include "integration/QelIntegrator.h"
#include "integration/internal/QelEventSink.h"
#include "qelcontract/QelNamespaceContract.h"
#include "qelplat/bstr.h"
#include "qelplat/comptr.h"

namespace {

using qelcontract::event::kPropertyMark;
using qelcontract::event::kValueMark;

// A null buffer gives an empty text, so callers need no check of their own. The cast relies on
// unsigned short being 16 bits wide, like char16_t.
std::u16string Units(const CQelString& text) {
    const unsigned short* p = text;
    if (!p) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(p), text.GetLength());
}

CQelString FromUnits(const std::u16string& text) {
    return CQelString(reinterpret_cast<const unsigned short*>(text.data()), static_cast<unsigned int>(text.size()));
}

// Where the property `name` of `text` starts, npos when it has none.
std::size_t FindProperty(const std::u16string& text, const std::u16string& name) {
    // An empty name matches nothing, so SetProperty with an empty name appends each time.
    if (name.empty()) return std::u16string::npos;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = text.find(kPropertyMark, at);
        const std::size_t mark = text.find(kValueMark, at);
        const std::size_t propertyEnd = end == std::u16string::npos ? text.size() : end;
        // The mark has to lie inside this property, or a piece without one would borrow the mark
        // of the next. With | and = for the two marks, looking for B in "A|B=1" skips the piece at
        // 0 (its end is 1, the mark 3) and returns 2. Comparing the whole stretch up to the mark
        // keeps "A" from matching "AB=1".
        if (mark != std::u16string::npos && mark < propertyEnd && text.compare(at, mark - at, name) == 0) return at;
        if (end == std::u16string::npos) break;
        at = end + 1;
    }
    return std::u16string::npos;
}

// The value of the property starting at `at`.
std::u16string ValueAt(const std::u16string& text, std::size_t at) {
    // `at` must come from a successful FindProperty: without a value mark, npos + 1 would wrap to
    // 0.
    const std::size_t mark = text.find(kValueMark, at) + 1;
    const std::size_t end = text.find(kPropertyMark, mark);
    return text.substr(mark, end == std::u16string::npos ? std::u16string::npos : end - mark);
}

} // namespace

// --- CQelEventMsg -------------------------------------------------------------------

CQelEventMsg::CQelEventMsg() : m_text("") {}
// The text is taken as it stands; FindProperty later passes over pieces that have no value mark.
CQelEventMsg::CQelEventMsg(const CQelString& text) : m_text(text) {}
CQelEventMsg::~CQelEventMsg() = default;

bool CQelEventMsg::Clear() {
    m_text = "";
    return true;
}

bool CQelEventMsg::AddProperty(const CQelString& name, const CQelString& value) {
    std::u16string text = Units(m_text);
    // The separator goes in only between properties. With | and = for the marks, adding A, 1 to an
    // empty text gives "A=1", and adding B, 2 then gives "A=1|B=2".
    if (!text.empty()) text += kPropertyMark;
    text += Units(name);
    text += kValueMark;
    text += Units(value);
    m_text = FromUnits(text);
    return true;
}

// Changes the first property of that name and keeps its place in the text; later ones of the same
// name stay as they are.
bool CQelEventMsg::SetProperty(const CQelString& name, const CQelString& value) {
    std::u16string text = Units(m_text);
    const std::size_t at = FindProperty(text, Units(name));
    if (at == std::u16string::npos) return AddProperty(name, value);
    const std::size_t mark = text.find(kValueMark, at) + 1;
    const std::size_t end = text.find(kPropertyMark, mark);
    // Only the value is exchanged. With | and = for the marks, setting A to 10 in "A=1|B=2" finds
    // mark 2 and end 3, replaces one unit and gives "A=10|B=2". For the last property there is no
    // end, and npos replaces the rest of the text.
    text.replace(mark, end == std::u16string::npos ? std::u16string::npos : end - mark, Units(value));
    m_text = FromUnits(text);
    return true;
}

bool CQelEventMsg::SetProperty(const CQelString& name, long value) {
    CQelString number;
    // The number is stored as text, so this overload shares the look-up and replacement of the
    // other one.
    number.FromLong(value);
    return SetProperty(name, number);
}

bool CQelEventMsg::GetProperty(const CQelString& name, CQelString& value) const {
    // Emptied first, so a failed look-up never leaves an old value behind. As this happens before
    // `name` is read, the two must be different objects.
    value = "";
    const std::u16string text = Units(m_text);
    const std::size_t at = FindProperty(text, Units(name));
    if (at == std::u16string::npos) return false;
    value = FromUnits(ValueAt(text, at));
    return true;
}

// A missing property and one with an empty value look the same here; the overload returning bool
// tells them apart.
CQelString CQelEventMsg::GetProperty(const CQelString& name) const {
    CQelString value;
    GetProperty(name, value);
    return value;
}

bool CQelEventMsg::GetPropertyInt(const CQelString& name, long& value) const {
    CQelString text;
    value = 0;
    if (!GetProperty(name, text)) return false;
    value = text.AsInt();
    return true;
}

// Returns 0 both for a missing property and for a stored 0; the overload returning bool tells them
// apart.
long CQelEventMsg::GetPropertyInt(const CQelString& name) const {
    long value = 0;
    GetPropertyInt(name, value);
    return value;
}

// Removes the first property of that name. With | and = for the marks, removing B from
// "A=1|B=2|C=3" erases the four units from 4 to 7 and gives "A=1|C=3". Removing C instead erases
// from 7 to the end and gives "A=1|B=2". A sole property starts at 0 and leaves an empty text.
bool CQelEventMsg::RemoveProperty(const CQelString& name) {
    std::u16string text = Units(m_text);
    const std::size_t at = FindProperty(text, Units(name));
    if (at == std::u16string::npos) return false;
    const std::size_t end = text.find(kPropertyMark, at);
    if (end != std::u16string::npos) {
        text.erase(at, end + 1 - at); // with the separator after it
    } else {
        text.erase(at == 0 ? 0 : at - 1); // the last: with the separator before it
    }
    m_text = FromUnits(text);
    return true;
}

int CQelEventMsg::GetNumProperties() const {
    int count = 0;
    // Counting value marks rather than separators gives 0 for an empty text without a special
    // case.
    for (char16_t c : Units(m_text)) count += c == kValueMark;
    return count;
}

bool CQelEventMsg::GetNthProperty(int n, CQelString& name, CQelString& value) const {
    name = "";
    value = "";
    if (n < 0) return false;
    const std::u16string text = Units(m_text);
    std::size_t at = 0;
    // Steps over n separators. With | and = for the marks, n = 1 in "A=1|B=2" finds the separator
    // at 3 and sets `at` to 4, where B starts. Running out of separators means there is no n-th
    // property, and both results stay empty.
    for (int i = 0; i < n; ++i) {
        at = text.find(kPropertyMark, at);
        if (at == std::u16string::npos) return false;
        ++at;
    }
    const std::size_t mark = text.find(kValueMark, at);
    // This also catches n = 0 on an empty text, where the loop above does not run.
    if (mark == std::u16string::npos) return false;
    name = FromUnits(text.substr(at, mark - at));
    const std::size_t end = text.find(kPropertyMark, mark + 1);
    value = FromUnits(text.substr(mark + 1, end == std::u16string::npos ? std::u16string::npos : end - mark - 1));
    return true;
}

CQelString CQelEventMsg::GetNthProperty(int n, CQelString& name) const {
    CQelString value;
    GetNthProperty(n, name, value);
    return value;
}

CQelString CQelEventMsg::GetNthProperty(int n) const {
    CQelString name;
    return GetNthProperty(n, name);
}

// --- CQelEventTarget ----------------------------------------------------------------

CQelEventTarget::CQelEventTarget(CQelIntegrator* integrator)
    : m_pEventManager(integrator ? integrator->GetEventManager() : nullptr) {}

// The manager may be null; Register and Unregister then only switch the flag.
CQelEventTarget::CQelEventTarget(CQelEventManager* manager) : m_pEventManager(manager) {}

// A copy is not in the manager's list, so it starts unregistered: a flag
// copied as true would have it unregister the shared map's events on its
// destruction while it never received them.
CQelEventTarget::CQelEventTarget(const CQelEventTarget& other) : m_pEventManager(other.m_pEventManager) {}

CQelEventTarget& CQelEventTarget::operator=(const CQelEventTarget& other) {
    if (this == &other || m_pEventManager == other.m_pEventManager) return *this;
    // Has to come before the manager pointer changes, since it is the old manager that lists this
    // target. With the same manager on both sides the registration is left alone.
    Unregister();
    // The flag is still set when Unregister failed, possibly before the old manager touched its
    // list, so the pointer is taken out here.
    if (m_bRegistered && m_pEventManager) m_pEventManager->Forget(this);
    m_bRegistered = false;
    m_pEventManager = other.m_pEventManager;
    return *this;
}

// GetEventMap called from here reaches this class's own version, which returns null, so only the
// list entry goes. Subscriptions still open stay in the manager's m_subscriptions until
// ExitInstance unsubscribes them.
CQelEventTarget::~CQelEventTarget() {
    if (!m_bRegistered) return;
    // Whatever the service answers, the manager must not keep a pointer
    // to this object.
    try {
        if (!Unregister() && m_pEventManager) m_pEventManager->Forget(this);
    } catch (...) {
        // Only the target list's storage throws, when it is gone.
    }
    m_bRegistered = false;
}

// Pure virtual yet with a body: a derived class must override it, but can still call it for the
// answer that lets the walk go on.
bool CQelEventTarget::Dispatch(CQelEventMsg&) { return true; }

sQEL_EVENTMAP_ENTRY* CQelEventTarget::GetEventMap() const { return nullptr; }

bool CQelEventTarget::Register() {
    if (m_bRegistered) return true;
    // A failure leaves the flag clear, so Register can be tried again; entries subscribed by the
    // first try have their identifier and are skipped. A target with a null map counts as
    // registered although the manager does not list it.
    if (m_pEventManager && !m_pEventManager->RegisterEventTarget(this)) return false;
    m_bRegistered = true;
    return true;
}

bool CQelEventTarget::Unregister() {
    // On failure the flag stays set, which lets the destructor and the assignment see that there
    // is still something to clear up.
    if (m_bRegistered && m_pEventManager && !m_pEventManager->UnregisterEventTarget(this)) return false;
    m_bRegistered = false;
    return true;
}

// --- CQelEventManager ---------------------------------------------------------------

namespace {

win::HRESULT CreateEventService(win::ComPtr<IQelEventService>& service) {
    const win::HRESULT hr =
        win::CoCreateInstance(CLSID_QelEventService, nullptr, win::CLSCTX_INPROC_SERVER | win::CLSCTX_LOCAL_SERVER,
                              IID_IQelEventService, service.OutVoid());
    // Success without an object is turned into a failure, so callers can use the pointer after
    // checking the result alone.
    if (win::SUCCEEDED(hr) && !service) return win::E_NOINTERFACE;
    return hr;
}

} // namespace

CQelEventManager::CQelEventManager() = default;

// The copy lists the same targets but starts with an empty m_subscriptions, so unsubscribing stays
// with the manager that subscribed.
CQelEventManager::CQelEventManager(const CQelEventManager& other)
    : CQelObject(other), m_pSink(other.m_pSink), m_bOwnsSink(false), m_targets(other.m_targets) {}

CQelEventManager& CQelEventManager::operator=(const CQelEventManager& other) {
    // Without this test an owner assigned to itself would delete its callback object and go on
    // holding the pointer.
    if (this == &other) return *this;
    CQelObject::operator=(other);
    if (m_bOwnsSink) delete m_pSink;
    m_pSink = other.m_pSink;
    m_bOwnsSink = false;
    m_targets = other.m_targets;
    return *this;
}

CQelEventManager::~CQelEventManager() {
    try {
        // A target that outlives its manager must not call it again.
        for (long i = 0; i < m_targets.GetCount(); ++i) {
            // Only the owner clears the flags: a copy lists the same targets, and they remain
            // registered with the original.
            if (CQelEventTarget* target = m_targets.GetAt(i); target && m_bOwnsSink) target->m_bRegistered = false;
        }
        // With the list emptied first, ExitInstance finds no target to call and unsubscribes
        // through m_subscriptions alone.
        m_targets.RemoveAll();
        if (m_pSink && m_bOwnsSink) ExitInstance();
    } catch (...) {
        // Only the target list's storage throws, when it is gone.
    }
}

bool CQelEventManager::InitInstance() {
    // A second call keeps the existing callback object. A copy that only borrows one goes on and
    // gets its own.
    if (m_pSink && m_bOwnsSink) {
        SetLastError(0);
        return true;
    }
    m_pSink = new (std::nothrow) CQelEventSink(this);
    m_bOwnsSink = true;
    if (!m_pSink) {
        SetLastError(static_cast<std::uint32_t>(win::E_OUTOFMEMORY));
        return false;
    }
    SetLastError(0);
    return true;
}

bool CQelEventManager::ExitInstance() {
    // Detached before anything else, so an event that arrives while the targets are being
    // unregistered is dropped by the callback object.
    if (m_pSink) m_pSink->SetManager(nullptr);
    for (long i = m_targets.GetCount() - 1; i >= 0; --i) {
        // One unregistration can remove several slots. With the same target in slots 1 and 2 of
        // three, the step at 2 removes both, the count falls to 1, and the step at 1 has to be
        // skipped.
        if (i >= m_targets.GetCount()) continue;
        CQelEventTarget* target = m_targets.GetAt(i);
        if (!target) continue;
        UnregisterEventTarget(target);
        // UnregisterEventTarget returns before touching the list when the service cannot be
        // created; this removes the target in that case too.
        Forget(target);
        target->m_bRegistered = false;
    }
    // Maps whose targets were forgotten (the destructor) or failed to
    // unsubscribe still name the callback object.
    if (m_bOwnsSink && !m_subscriptions.empty()) {
        win::ComPtr<IQelEventService> service;
        if (win::SUCCEEDED(CreateEventService(service))) {
            // The answer is ignored because the identifiers are dropped and the callback object is
            // deleted either way.
            for (long id : m_subscriptions) (void)service->Unsubscribe(id);
        }
    }
    m_subscriptions.clear();
    if (m_bOwnsSink) delete m_pSink;
    m_pSink = nullptr;
    // Back to the state of a new manager, so a later InitInstance can create a callback object
    // again.
    m_bOwnsSink = true;
    SetLastError(0);
    return true;
}

long CQelEventManager::GetTargetCount() const {
    long count = 0;
    // Slots emptied during a running walk are null until Compact drops them, so they are not
    // counted.
    for (long i = 0; i < m_targets.GetCount(); ++i) count += m_targets.GetAt(i) != nullptr;
    return count;
}

bool CQelEventManager::RegisterEventTarget(CQelEventTarget* target) {
    if (!target) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    win::ComPtr<IQelEventService> service;
    if (const win::HRESULT hr = CreateEventService(service); win::FAILED(hr)) {
        SetLastError(static_cast<std::uint32_t>(hr));
        return false;
    }
    sQEL_EVENTMAP_ENTRY* map = target->GetEventMap();
    // A target without a map has nothing to subscribe and, as it is not listed, receives no events
    // from Dispatch.
    if (!map) {
        SetLastError(0);
        return true;
    }
    for (sQEL_EVENTMAP_ENTRY* entry = map; entry->id != kQelEventMapEnd; ++entry) {
        // Targets can share one map. Entries the first of them subscribed already have an
        // identifier, and subscribing them again would overwrite it.
        if (entry->id != kQelEventNotSubscribed) continue;
        CQelEventMsg registration;
        registration.AddProperty(CQelString(qelcontract::event::kEventID), CQelString(entry->name));
        win::BSTR text = registration.GetText().GetCopy();
        win::LONG id = kQelEventNotSubscribed;
        const win::HRESULT hr = text ? service->Subscribe(m_pSink, text, &id) : win::E_OUTOFMEMORY;
        // Freed on success and failure alike; SysFreeString accepts the null that a failed copy
        // leaves.
        win::SysFreeString(text);
        // Entries subscribed before the failing one keep their identifiers, here and in
        // m_subscriptions, so they can still be unsubscribed. The target itself is not listed.
        if (win::FAILED(hr)) {
            SetLastError(static_cast<std::uint32_t>(hr));
            return false;
        }
        entry->id = id;
        m_subscriptions.push_back(id);
    }
    // The list is not searched for the target first; the flag in CQelEventTarget::Register is what
    // prevents a second entry.
    m_targets.Add(target);
    SetLastError(0);
    return true;
}

bool CQelEventManager::UnregisterEventTarget(CQelEventTarget* target) {
    win::ComPtr<IQelEventService> service;
    if (const win::HRESULT hr = CreateEventService(service); win::FAILED(hr)) {
        SetLastError(static_cast<std::uint32_t>(hr));
        return false;
    }
    // Stays true for a target that is not in the list, so unregistering it succeeds without
    // effect.
    bool ok = true;
    bool found = false;
    for (long i = 0; i < m_targets.GetCount(); ++i) {
        if (m_targets.GetAt(i) != target) continue;
        found = true;
        sQEL_EVENTMAP_ENTRY* map = target->GetEventMap();
        for (sQEL_EVENTMAP_ENTRY* entry = map; entry && entry->id != kQelEventMapEnd; ++entry) {
            // An entry another target of the map unsubscribed already has
            // nothing left to unsubscribe.
            if (entry->id == kQelEventNotSubscribed) continue;
            const win::HRESULT hr = service->Unsubscribe(entry->id);
            if (win::FAILED(hr)) {
                SetLastError(static_cast<std::uint32_t>(hr));
                ok = false;
                // The failing entry and those after it keep their identifiers, in the map and in
                // m_subscriptions, where ExitInstance finds them.
                break;
            }
            // Must come before the entry is reset, as the reset overwrites the identifier to look
            // for.
            std::erase(m_subscriptions, entry->id);
            entry->id = kQelEventNotSubscribed;
        }
    }
    if (found) Forget(target);
    // After a failed unsubscription the last error keeps that code.
    if (ok) SetLastError(0);
    return ok;
}

void CQelEventManager::Forget(CQelEventTarget* target) {
    // Runs backwards so that a removal shifts only slots already looked at.
    for (long i = m_targets.GetCount() - 1; i >= 0; --i) {
        if (m_targets.GetAt(i) != target) continue;
        // A walk in progress keeps its positions: the slot is emptied and
        // dropped when the outermost walk ends.
        if (m_dispatchDepth > 0) {
            m_targets.SetAt(i, nullptr);
        } else {
            m_targets.RemoveAt(i);
        }
    }
}

void CQelEventManager::Compact() {
    for (long i = m_targets.GetCount() - 1; i >= 0; --i) {
        if (!m_targets.GetAt(i)) m_targets.RemoveAt(i);
    }
}

bool CQelEventManager::Dispatch(CQelEventMsg& msg) {
    // Fixed at the start: a target registered during the walk lands beyond it and gets its first
    // event with the next Dispatch.
    const long count = m_targets.GetCount();
    bool called = false;
    ++m_dispatchDepth;
    for (long i = 0; i < count && i < m_targets.GetCount(); ++i) {
        CQelEventTarget* target = m_targets.GetAt(i);
        if (!target) continue;
        called = true;
        // The targets share one message object, so each sees the changes made by those before it.
        if (!target->Dispatch(msg)) break;
    }
    // A target may dispatch another event from inside its own Dispatch. The depth then goes 1, 2,
    // 1, and only the outer walk, on reaching 0, drops the emptied slots; doing it earlier would
    // shift the outer walk's positions.
    if (--m_dispatchDepth == 0) Compact();
    return called;
}
