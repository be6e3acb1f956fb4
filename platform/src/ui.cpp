#include "qelplat/ui.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>

#include "qelplat/codepage.h"

namespace win {
namespace {

// Converts in two passes, the first only to measure. The length -1 makes the terminator part of
// the count, so n is 1 for an empty text and the extra zero is popped at the end. Null, empty and
// unconvertible texts all give an empty string.
std::string Utf8(const WCHAR* text) {
    if (!text || !*text) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

// The result holds at least a terminator, so data() can be passed on as a string even for a null
// or unconvertible text.
std::vector<WCHAR> Wide(const char* text) {
    std::vector<WCHAR> out;
    if (text) {
        const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
        if (n > 0) {
            out.resize(std::size_t(n));
            MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
        }
    }
    if (out.empty()) out.push_back(0);
    return out;
}

std::vector<WCHAR> WideFromUtf8(const std::string& text) {
    std::vector<WCHAR> out;
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (n > 0) {
        out.resize(std::size_t(n));
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    }
    if (out.empty()) out.push_back(0);
    return out;
}

std::string Utf8(const std::u16string& text) {
    std::vector<WCHAR> units(text.begin(), text.end());
    units.push_back(0);
    return Utf8(units.data());
}

// The id of the dialog's default button (the first one when none is marked).
int DefaultButtonOf(const DialogTemplate& dialog) {
    for (const DialogButton& button : dialog.buttons) {
        if (button.isDefault) return button.id;
    }
    return dialog.buttons.empty() ? IDCANCEL : dialog.buttons.front().id;
}

// Only a null caption becomes "Error"; an empty one stays empty.
std::string CaptionOf(const WCHAR* caption) { return caption ? Utf8(caption) : std::string("Error"); }

class HeadlessUI final : public IUserInterface {
public:
    // A type with an unknown button set answers 0 and writes nothing. The line is assembled first
    // and written with a single call, so that boxes of several threads do not mix within a line.
    int MessageBox(HWND, const WCHAR* text, const WCHAR* caption, UINT type) override {
        const int answer = MessageBoxDefaultButton(type);
        if (!answer) return 0;
        const std::string line = "[" + CaptionOf(caption) + "] " + Utf8(text) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return answer;
    }
};

HeadlessUI g_headless;

// The installed interface and the calls running on each interface: an
// interface that is replaced stays in use until its calls have returned.
// Never destroyed, so that boxes shown while the process exits still work.
struct Installed {
    // Guards the other members. It is not held while an interface runs, so a box may itself open
    // another box or replace the interface.
    std::mutex lock;
    std::condition_variable idle;
    IUserInterface* current = &g_headless;
    // An entry exists only while its count is above zero; a missing entry means that no call is
    // running.
    std::map<IUserInterface*, int> calls;
};

// Created on first use, so it also works when called from the initialization of other static
// objects.
Installed& State() {
    static Installed* state = new Installed;
    return *state;
}

thread_local std::vector<IUserInterface*> t_calling; // interfaces this thread is inside

// The installed interface, marked in use for the life of the object.
class InUse {
public:
    // Reading the pointer and raising its count must happen under one lock. Otherwise a
    // replacement in between would find no running call and return, and its caller could destroy
    // the interface just before it is used.
    InUse() {
        Installed& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        m_ui = s.current;
        ++s.calls[m_ui];
        t_calling.push_back(m_ui);
    }
    ~InUse() {
        t_calling.pop_back();
        Installed& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        if (--s.calls[m_ui] == 0) s.calls.erase(m_ui);
        // All waiters are woken because each may be waiting for a different interface.
        s.idle.notify_all();
    }
    // A copy would lower the count a second time.
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;
    IUserInterface* operator->() const { return m_ui; }

private:
    IUserInterface* m_ui;
};

} // namespace

std::vector<int> MessageBoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            return {IDOK};
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        case MB_CANCELTRYCONTINUE:
            return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
        default:
            return {};
    }
}

// The default-button bits hold a zero-based index from bit 8 up: MB_YESNO with MB_DEFBUTTON2
// (0x100) gives index 1, hence IDNO. An index past the last button, such as MB_DEFBUTTON3 with
// MB_YESNO, falls back to the first.
int MessageBoxDefaultButton(UINT type) {
    const std::vector<int> buttons = MessageBoxButtons(type);
    if (buttons.empty()) return 0;
    const std::size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons[0];
}

// Returns once other threads have left the previous interface, which the caller may then destroy
// unless this thread is itself still inside it. Do not call this while holding a lock that a
// running call needs, or the wait cannot end. Null installs the headless interface.
IUserInterface* SetUserInterface(IUserInterface* ui) {
    Installed& s = State();
    std::unique_lock<std::mutex> guard(s.lock);
    IUserInterface* previous = s.current;
    s.current = ui ? ui : &g_headless;
    // Calls of this thread on the previous interface cannot be waited for.
    const auto own = std::count(t_calling.begin(), t_calling.end(), previous);
    // The pointer is already swapped, so new calls count on the new interface while the wait
    // releases the lock. With three calls running on the old one, one of them from this thread,
    // the wait ends when the count has dropped to 1.
    s.idle.wait(guard, [&] {
        auto it = s.calls.find(previous);
        return (it == s.calls.end() ? 0 : it->second) == own;
    });
    return previous;
}

// The returned pointer is not counted as in use, so a replacement on another thread does not wait
// for whoever holds it.
IUserInterface* GetUserInterface() {
    Installed& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.current;
}

IUserInterface* HeadlessUserInterface() { return &g_headless; }

// The temporary lives until the end of the full expression, so the call stays counted until the
// interface has answered.
int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) {
    return InUse()->MessageBox(owner, text, caption, type);
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    const std::vector<WCHAR> wideText = Wide(text);
    const std::vector<WCHAR> wideCaption = Wide(caption);
    // Wide turns null into an empty string, so a null caption is passed on as null to keep its
    // "Error" default.
    return MessageBoxW(owner, wideText.data(), caption ? wideCaption.data() : nullptr, type);
}

HWND GetForegroundWindow() { return InUse()->GetForegroundWindow(); }
HWND GetActiveWindow() { return InUse()->GetActiveWindow(); }
HWND GetDesktopWindow() { return InUse()->GetDesktopWindow(); }
HWND GetParent(HWND window) { return InUse()->GetParent(window); }
BOOL IsWindow(HWND window) { return InUse()->IsWindow(window) ? TRUE : FALSE; }
int ChooseFromList(HWND owner, const WCHAR* title, const std::vector<const WCHAR*>& entries, std::size_t& chosen) {
    return InUse()->ChooseFromList(owner, title, entries, chosen);
}
int DialogBox(HWND owner, DialogTemplate& dialog) { return InUse()->DialogBox(owner, dialog); }
std::int16_t GetAsyncKeyState(int virtualKey) {
    return InUse()->IsKeyDown(virtualKey) ? static_cast<std::int16_t>(0x8000u) : std::int16_t{0};
}

int IUserInterface::DialogBox(HWND, DialogTemplate& dialog) {
    const std::string line = "[" + Utf8(dialog.caption) + "] " + Utf8(dialog.text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return DefaultButtonOf(dialog);
}

int BrowseForFolder(HWND owner, const WCHAR* title, const WCHAR* start, std::u16string& chosen) {
    return InUse()->BrowseForFolder(owner, title, start, chosen);
}

void ShowProgress(HWND owner, const WCHAR* caption, std::size_t done, std::size_t total) {
    InUse()->ShowProgress(owner, caption, done, total);
}

// --- ScriptedUserInterface -------------------------------------------------

ScriptedUserInterface& ScriptedUserInterface::Expect(int answer, std::string textContains,
                                                     std::string captionContains) {
    // Both texts are matched as substrings, so an empty one accepts anything.
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.push_back(Expectation{answer, std::move(textContains), std::move(captionContains)});
    return *this;
}

// List choices have a queue of their own; the order of lists relative to message boxes is not
// checked.
ScriptedUserInterface& ScriptedUserInterface::ExpectChoice(std::string entry) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_choices.push_back(ChoiceExpectation{false, std::move(entry)});
    return *this;
}

ScriptedUserInterface& ScriptedUserInterface::ExpectChoiceCancelled() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_choices.push_back(ChoiceExpectation{true, {}});
    return *this;
}

ScriptedUserInterface& ScriptedUserInterface::ExpectDialog(int answer, std::map<int, bool> checks, int templateId) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_dialogQueue.push_back(DialogExpectation{answer, std::move(checks), templateId, {}});
    return *this;
}

ScriptedUserInterface& ScriptedUserInterface::ExpectDialogFields(int answer, int templateId,
                                                                 std::map<int, std::string> texts,
                                                                 std::map<int, bool> checks) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_dialogQueue.push_back(DialogExpectation{answer, std::move(checks), templateId, std::move(texts)});
    return *this;
}

std::vector<ScriptedUserInterface::Dialog> ScriptedUserInterface::Dialogs() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dialogs;
}

void ScriptedUserInterface::SetKeyDown(int virtualKey, bool down) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_keysDown.erase(std::remove(m_keysDown.begin(), m_keysDown.end(), virtualKey), m_keysDown.end());
    if (down) m_keysDown.push_back(virtualKey);
}

bool ScriptedUserInterface::IsKeyDown(int virtualKey) {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::find(m_keysDown.begin(), m_keysDown.end(), virtualKey) != m_keysDown.end();
}

int ScriptedUserInterface::DialogBox(HWND owner, DialogTemplate& dialog) {
    Dialog shown{owner, dialog.templateId, Utf8(dialog.caption), Utf8(dialog.text), {}, {}, IDCANCEL, false};
    for (const DialogCheckBox& box : dialog.checkBoxes) shown.presets.emplace_back(box.id, box.checked);
    for (const DialogField& field : dialog.fields) shown.fieldPresets.emplace_back(field.id, Utf8(field.text));
    std::string failure;
    std::function<void(const std::string&)> onFailure;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_nextDialog == m_dialogQueue.size()) {
            failure = "unexpected dialog \"" + shown.caption + "\"";
        } else {
            const DialogExpectation& e = m_dialogQueue[m_nextDialog++];
            const bool isButton = std::any_of(dialog.buttons.begin(), dialog.buttons.end(),
                                              [&](const DialogButton& b) { return b.id == e.answer; });
            if (e.templateId != 0 && e.templateId != dialog.templateId) {
                failure = "dialog " + std::to_string(dialog.templateId) + " is not the expected " +
                          std::to_string(e.templateId);
            } else if (!isButton && e.answer != IDCANCEL) {
                failure = "dialog \"" + shown.caption + "\" has no button " + std::to_string(e.answer);
            } else {
                shown.expected = true;
                shown.answer = e.answer;
                if (isButton) {
                    for (DialogCheckBox& box : dialog.checkBoxes) {
                        if (auto it = e.checks.find(box.id); it != e.checks.end()) box.checked = it->second;
                    }
                    for (DialogField& field : dialog.fields) {
                        if (auto it = e.texts.find(field.id); it != e.texts.end()) {
                            const std::vector<WCHAR> typed = WideFromUtf8(it->second);
                            field.text.assign(typed.begin(), typed.end() - 1);
                        }
                    }
                }
            }
        }
        if (!failure.empty()) onFailure = Fail(failure);
        m_dialogs.push_back(shown);
    }
    if (onFailure) onFailure(failure);
    return shown.answer;
}

std::vector<ScriptedUserInterface::List> ScriptedUserInterface::Lists() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lists;
}

// The caller must hold m_lock. The handler is returned as a copy, to be called after the lock is
// released.
std::function<void(const std::string&)> ScriptedUserInterface::Fail(const std::string& failure) {
    m_failures.push_back(failure);
    return m_onFailure;
}

int ScriptedUserInterface::BrowseForFolder(HWND owner, const WCHAR* title, const WCHAR* start, std::u16string& chosen) {
    List list{owner, Utf8(title), {Utf8(start)}, IDCANCEL, {}, false};
    std::string failure;
    std::function<void(const std::string&)> onFailure;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_nextChoice == m_choices.size()) {
            failure = "unexpected folder selection \"" + list.title + "\"";
        } else {
            const ChoiceExpectation& e = m_choices[m_nextChoice++];
            list.expected = true;
            if (!e.cancel) {
                list.answer = IDOK;
                list.chosen = e.entry;
            }
        }
        if (!failure.empty()) onFailure = Fail(failure);
        m_lists.push_back(list);
    }
    if (onFailure) onFailure(failure);
    if (list.answer == IDOK) {
        const std::vector<WCHAR> wide = WideFromUtf8(list.chosen);
        chosen.assign(wide.begin(), wide.end() - 1);
    }
    return list.answer;
}

void ScriptedUserInterface::ShowProgress(HWND owner, const WCHAR* caption, std::size_t done, std::size_t total) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lists.push_back(List{owner, Utf8(caption), {std::to_string(done) + "/" + std::to_string(total)}, IDOK, {}, true});
}

// Answers IDOK and sets `chosen` only when the expected entry is offered: for the entries "A" and
// "B", ExpectChoice("B") gives index 1. A cancelled, unexpected or unmatched list answers IDCANCEL
// and leaves `chosen` as it was.
int ScriptedUserInterface::ChooseFromList(HWND owner, const WCHAR* title, const std::vector<const WCHAR*>& entries,
                                          std::size_t& chosen) {
    List list{owner, Utf8(title), {}, IDCANCEL, {}, false};
    for (const WCHAR* entry : entries) list.entries.push_back(Utf8(entry));
    std::string failure;
    std::function<void(const std::string&)> onFailure;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_nextChoice == m_choices.size()) {
            failure = "unexpected list \"" + list.title + "\"";
        } else {
            // The expectation is used up even if its entry turns out to be missing, so the next
            // list meets the next expectation. The reference is valid only under the lock, as
            // Reset may clear the queue.
            const ChoiceExpectation& e = m_choices[m_nextChoice++];
            list.expected = true;
            if (!e.cancel) {
                std::size_t i = 0;
                while (i < list.entries.size() && list.entries[i] != e.entry) ++i;
                if (i == list.entries.size()) {
                    failure = "list \"" + list.title + "\" does not offer \"" + e.entry + "\"";
                    list.expected = false;
                } else {
                    chosen = i;
                    list.answer = IDOK;
                    list.chosen = e.entry;
                }
            }
        }
        if (!failure.empty()) onFailure = Fail(failure);
        m_lists.push_back(list);
    }
    if (onFailure) onFailure(failure);
    return list.answer;
}

void ScriptedUserInterface::SetFailureHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_onFailure = std::move(handler);
}

std::vector<ScriptedUserInterface::Box> ScriptedUserInterface::Shown() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_shown;
}

std::vector<std::string> ScriptedUserInterface::Failures() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failures;
}

bool ScriptedUserInterface::HasFailures() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_failures.empty();
}

std::size_t ScriptedUserInterface::PendingExpectations() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return (m_queue.size() - m_next) + (m_choices.size() - m_nextChoice) + (m_dialogQueue.size() - m_nextDialog);
}

void ScriptedUserInterface::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.clear();
    m_next = 0;
    m_shown.clear();
    m_choices.clear();
    m_nextChoice = 0;
    m_lists.clear();
    m_dialogQueue.clear();
    m_nextDialog = 0;
    m_dialogs.clear();
    m_failures.clear();
}

int ScriptedUserInterface::MessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) {
    Box box{owner, Utf8(text), CaptionOf(caption), type, MessageBoxDefaultButton(type), false};
    std::string failure;
    std::function<void(const std::string&)> onFailure;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_next == m_queue.size()) {
            failure = "unexpected message box";
        } else {
            const Expectation& e = m_queue[m_next++];
            if (box.text.find(e.textContains) == std::string::npos)
                failure = "message box text does not contain \"" + e.textContains + "\"";
            else if (box.caption.find(e.captionContains) == std::string::npos)
                failure = "message box caption does not contain \"" + e.captionContains + "\"";
            else {
                box.answer = e.answer;
                box.expected = true;
            }
        }
        if (!failure.empty()) {
            failure += ": [" + box.caption + "] " + box.text;
            onFailure = Fail(failure);
        }
        m_shown.push_back(box);
    }
    if (onFailure) onFailure(failure); // outside the lock: the handler may look at us
    return box.answer;
}

// The caller must hold m_lock. Null is skipped, so IsWindow stays false for it, and a window is
// stored once however often it is set.
void ScriptedUserInterface::KnowWindow(HWND window) {
    if (!window) return;
    for (HWND w : m_windows)
        if (w == window) return;
    m_windows.push_back(window);
}

void ScriptedUserInterface::SetForegroundWindow(HWND window) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_foreground = window;
    KnowWindow(window);
}

void ScriptedUserInterface::SetActiveWindow(HWND window) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_active = window;
    KnowWindow(window);
}

void ScriptedUserInterface::SetDesktopWindow(HWND window) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_desktop = window;
    KnowWindow(window);
}

// The parent becomes a known window too, so walking up through GetParent yields windows that
// IsWindow accepts.
void ScriptedUserInterface::SetParent(HWND window, HWND parent) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_parents[window] = parent;
    KnowWindow(window);
    KnowWindow(parent);
}

HWND ScriptedUserInterface::GetForegroundWindow() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_foreground;
}

HWND ScriptedUserInterface::GetActiveWindow() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_active;
}

HWND ScriptedUserInterface::GetDesktopWindow() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_desktop;
}

HWND ScriptedUserInterface::GetParent(HWND window) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_parents.find(window);
    return it == m_parents.end() ? nullptr : it->second;
}

// Windows stay known after another one has taken their place as foreground, active or desktop
// window.
bool ScriptedUserInterface::IsWindow(HWND window) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (HWND w : m_windows)
        if (w == window) return true;
    return false;
}

} // namespace win
