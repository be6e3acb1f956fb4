// The user interface of the platform: message boxes and window handles,
// served by one replaceable implementation. Without one installed, a
// headless default writes each box to standard error as "[caption] text"
// and answers with the box's default button; it knows no windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

// Buttons (MB_TYPEMASK).
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_CANCELTRYCONTINUE = 0x6;
constexpr UINT MB_TYPEMASK = 0xF;
// Icons (MB_ICONMASK).
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0xF0;
// Default button (MB_DEFMASK); one past the box's buttons means the first.
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFBUTTON4 = 0x300;
constexpr UINT MB_DEFMASK = 0xF00;
// Modality and placement; the headless and scripted boxes ignore them.
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_HELP = 0x4000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;
constexpr UINT MB_RIGHT = 0x80000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// The buttons of a box of `type` in their order (empty for an unknown
// button set), and the one pressed by default.
std::vector<int> MessageBoxButtons(UINT type);
int MessageBoxDefaultButton(UINT type);

// Virtual keys of GetAsyncKeyState.
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;

// A modal dialog of a dialog template: a caption, a text, push buttons
// (each ending the dialog with its id) and check boxes. The check boxes'
// `checked` are the preset on entry; a push button reads them back, any
// other way of closing (IDCANCEL) leaves them as they were.
struct DialogButton {
    int id;
    std::u16string text;
    bool isDefault;
};
struct DialogCheckBox {
    int id;
    std::u16string text;
    bool checked;
};
// A text field; with `choices` a drop-down list whose `text` is one of
// them. A push button reads the fields back, as it does the check boxes.
struct DialogField {
    int id;
    std::u16string label;
    std::u16string text;
    std::vector<std::u16string> choices;
    bool readOnly;
};
struct DialogTemplate {
    int templateId;
    std::u16string caption;
    std::u16string text;
    std::vector<DialogButton> buttons;
    std::vector<DialogCheckBox> checkBoxes;
    std::vector<DialogField> fields;
};

// What the platform asks of the user or the windowing system. Every
// function but MessageBox has a headless answer, so that implementations
// written today keep working when functions are added.
class IUserInterface {
public:
    virtual ~IUserInterface() = default;

    // Shows a box and returns the button pressed (IDOK ...), 0 on failure.
    // `text` and `caption` may be null (caption then "Error").
    virtual int MessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) = 0;

    // Windows: headless there are none (null).
    virtual HWND GetForegroundWindow() { return nullptr; }
    virtual HWND GetActiveWindow() { return nullptr; }
    virtual HWND GetDesktopWindow() { return nullptr; }
    virtual HWND GetParent(HWND /*window*/) { return nullptr; }
    virtual bool IsWindow(HWND /*window*/) { return false; }

    // A list from which the user picks one entry (a browse dialog): IDOK
    // with the entry's index in `chosen`, or IDCANCEL. `title` may be
    // null. Headless: IDCANCEL, as nobody is there to choose.
    virtual int ChooseFromList(HWND /*owner*/, const WCHAR* /*title*/, const std::vector<const WCHAR*>& /*entries*/,
                               std::size_t& /*chosen*/) {
        return IDCANCEL;
    }

    // The system's folder selection: IDOK with the folder picked in
    // `chosen`, or IDCANCEL. `start` (may be null) is preselected.
    // Headless: IDCANCEL, as nobody is there to choose.
    virtual int BrowseForFolder(HWND /*owner*/, const WCHAR* /*title*/, const WCHAR* /*start*/,
                                std::u16string& /*chosen*/) {
        return IDCANCEL;
    }

    // How far a long task is: `done` of `total` steps (a progress dialog).
    // Headless: nothing is shown.
    virtual void ShowProgress(HWND /*owner*/, const WCHAR* /*caption*/, std::size_t /*done*/, std::size_t /*total*/) {}

    // Runs the dialog and returns the id that ended it (see DialogTemplate).
    // Headless: written to standard error as a box is, and answered with
    // its default button, the check boxes as preset.
    virtual int DialogBox(HWND owner, DialogTemplate& dialog);

    // Whether the key is held down now. Headless: no key is.
    virtual bool IsKeyDown(int /*virtualKey*/) { return false; }
};

// Installs `ui` (null: the headless default) and returns the previous one,
// which is never null. The caller keeps ownership and must keep `ui` alive
// until it is replaced: SetUserInterface returns only when no call of
// another thread is running on the previous interface any more, so it may
// be destroyed then. (A box that waits for the thread replacing its own
// interface therefore waits for ever.)
IUserInterface* SetUserInterface(IUserInterface* ui);
IUserInterface* GetUserInterface();
// The headless default.
IUserInterface* HeadlessUserInterface();

// The functions of the platform, served by the installed interface.
int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type); // active code page
HWND GetForegroundWindow();
HWND GetActiveWindow();
HWND GetDesktopWindow();
HWND GetParent(HWND window);
BOOL IsWindow(HWND window);
int ChooseFromList(HWND owner, const WCHAR* title, const std::vector<const WCHAR*>& entries, std::size_t& chosen);
int BrowseForFolder(HWND owner, const WCHAR* title, const WCHAR* start, std::u16string& chosen);
void ShowProgress(HWND owner, const WCHAR* caption, std::size_t done, std::size_t total);
int DialogBox(HWND owner, DialogTemplate& dialog);
// Bit 0x8000 set while the key is down (the bit of "pressed since the
// last call" is never set).
std::int16_t GetAsyncKeyState(int virtualKey);

// A user interface for tests: boxes are answered from a queue of expected
// boxes, and every box shown is recorded. A box that comes when the queue
// is empty, or that does not match the expectation at the head of the
// queue (which it then consumes), is answered with its default button and
// recorded as a failure; the failure handler (set it to call ADD_FAILURE)
// is called with a description. Texts are compared as UTF-8.
// Window handles come from what the test sets.
class ScriptedUserInterface : public IUserInterface {
public:
    struct Box {
        HWND owner;
        std::string text;    // UTF-8
        std::string caption; // UTF-8; "Error" for a null caption
        UINT type;
        int answer;
        bool expected; // false for a box recorded as a failure
    };

    ScriptedUserInterface() = default;
    ScriptedUserInterface(const ScriptedUserInterface&) = delete;
    ScriptedUserInterface& operator=(const ScriptedUserInterface&) = delete;

    // A list shown with ChooseFromList.
    struct List {
        HWND owner;
        std::string title;                // UTF-8
        std::vector<std::string> entries; // UTF-8, as offered
        int answer;                       // IDOK or IDCANCEL
        std::string chosen;               // the entry chosen ("" when cancelled)
        bool expected;                    // false for a list recorded as a failure
    };

    // Queues the next box: answered with `answer`; when `textContains` or
    // `captionContains` are not empty, the box's text/caption must contain
    // them.
    ScriptedUserInterface& Expect(int answer, std::string textContains = {}, std::string captionContains = {});
    // Queues the answer of the next list: the entry equal to `entry`
    // (UTF-8) is chosen. A list that does not offer it is cancelled and
    // recorded as a failure, as is a list that comes when none is queued.
    ScriptedUserInterface& ExpectChoice(std::string entry);
    // Queues a list that the user cancels.
    ScriptedUserInterface& ExpectChoiceCancelled();
    // A folder selection takes its answer from the same queue: ExpectChoice
    // picks that folder (any folder, it is typed), ExpectChoiceCancelled
    // cancels. It is recorded as a list offering the preselected folder.
    // A progress window is recorded as a list titled with its caption and
    // offering "done/total".

    // A dialog shown with DialogBox: its template, the check boxes as
    // preset, and how it ended.
    struct Dialog {
        HWND owner;
        int templateId;
        std::string caption;                                   // UTF-8
        std::string text;                                      // UTF-8
        std::vector<std::pair<int, bool>> presets;             // check box id, preset
        std::vector<std::pair<int, std::string>> fieldPresets; // field id, text (UTF-8)
        int answer;                                            // the id that ended it
        bool expected;                                         // false for a dialog recorded as a failure
    };
    // Queues the next dialog: ended with `answer` (a button's id, or
    // IDCANCEL for closing it); `checks` sets check boxes by id before a
    // button reads them. The dialog must be of `templateId` when that is
    // not 0. An unexpected dialog is cancelled and recorded as a failure.
    ScriptedUserInterface& ExpectDialog(int answer, std::map<int, bool> checks = {}, int templateId = 0);
    // The same, also typing `texts` (UTF-8, by field id) into the fields;
    // a text a drop-down list does not offer is typed all the same, as a
    // program driving the dialog could.
    ScriptedUserInterface& ExpectDialogFields(int answer, int templateId, std::map<int, std::string> texts,
                                              std::map<int, bool> checks = {});
    std::vector<Dialog> Dialogs() const;
    // The keys the test holds down (GetAsyncKeyState, IsKeyDown).
    void SetKeyDown(int virtualKey, bool down);

    void SetFailureHandler(std::function<void(const std::string& description)> handler);

    std::vector<Box> Shown() const;            // every box, in order
    std::vector<List> Lists() const;           // every list, in order
    std::vector<std::string> Failures() const; // descriptions of unexpected boxes
    bool HasFailures() const;
    std::size_t PendingExpectations() const; // queued boxes and lists not yet shown
    // Empties the queue, the record and the failures.
    void Reset();

    // Window handles the test wants the windowing functions to report.
    void SetForegroundWindow(HWND window);
    void SetActiveWindow(HWND window);
    void SetDesktopWindow(HWND window);
    void SetParent(HWND window, HWND parent); // also makes both windows known to IsWindow

    int MessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) override;
    HWND GetForegroundWindow() override;
    HWND GetActiveWindow() override;
    HWND GetDesktopWindow() override;
    HWND GetParent(HWND window) override;
    bool IsWindow(HWND window) override;
    int ChooseFromList(HWND owner, const WCHAR* title, const std::vector<const WCHAR*>& entries,
                       std::size_t& chosen) override;
    int BrowseForFolder(HWND owner, const WCHAR* title, const WCHAR* start, std::u16string& chosen) override;
    void ShowProgress(HWND owner, const WCHAR* caption, std::size_t done, std::size_t total) override;
    int DialogBox(HWND owner, DialogTemplate& dialog) override;
    bool IsKeyDown(int virtualKey) override;

private:
    struct DialogExpectation {
        int answer;
        std::map<int, bool> checks;
        int templateId;
        std::map<int, std::string> texts;
    };

    struct Expectation {
        int answer;
        std::string textContains;
        std::string captionContains;
    };

    struct ChoiceExpectation {
        bool cancel;
        std::string entry;
    };

    void KnowWindow(HWND window);
    // Records a failure; the handler to call outside the lock.
    std::function<void(const std::string&)> Fail(const std::string& failure);

    mutable std::mutex m_lock;
    std::vector<Expectation> m_queue; // front is the next box
    std::size_t m_next = 0;
    std::vector<Box> m_shown;
    std::vector<ChoiceExpectation> m_choices; // front is the next list
    std::size_t m_nextChoice = 0;
    std::vector<List> m_lists;
    std::vector<DialogExpectation> m_dialogQueue; // front is the next dialog
    std::size_t m_nextDialog = 0;
    std::vector<Dialog> m_dialogs;
    std::vector<int> m_keysDown;
    std::vector<std::string> m_failures;
    std::function<void(const std::string&)> m_onFailure;
    HWND m_foreground = nullptr;
    HWND m_active = nullptr;
    HWND m_desktop = nullptr;
    std::map<HWND, HWND> m_parents;
    std::vector<HWND> m_windows;
};

} // namespace win

QEL_PLATFORM_API_END
