/*
 * Runs the user settings dialog as a loop of single dialogs: each round builds a page from the
 * current values, shows it, and lets the button pressed decide what comes next. Edits gather in a
 * Pages object that starts as a copy of the wizard's members, and the members are written only
 * once the loop ends with OK or Finish. Going forward, switching tabs and finishing first pass the
 * page's checks, which also move the control values into Pages. The same pages serve both forms,
 * which differ in their buttons and in the welcome page.
 */
#include "environment/QelUserInitWizard.h"

#include <string>

#include "environment/QelLanguage.h"
#include "environment/QelMessages.h"
#include "environment/internal/QelEnvironmentFolders.h"
#include "qelplat/shell.h"

namespace {

constexpr char16_t kLetterColon = u':';

// A null pointer gives an empty string, and copying stops at the first zero.
std::u16string U16(const unsigned short* text) {
    std::u16string out;
    for (; text && *text; ++text) out.push_back(static_cast<char16_t>(*text));
    return out;
}

std::u16string U16(const CQelString& text) { return U16(static_cast<const unsigned short*>(text)); }

// The length is passed along, so the result does not depend on finding a terminator.
CQelString FromU16(const std::u16string& text) {
    return {reinterpret_cast<const unsigned short*>(text.c_str()), static_cast<unsigned int>(text.size())};
}

std::u16string Text(unsigned int id) { return U16(QelMessageText(id)); }

// A message of the pages with "%1s" filled by `root`.
int Ask(unsigned int id, const CQelString& root, win::UINT style) { return QelShowMessage(id, root, style); }

bool IsLetter(unsigned short c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

// Working state of one DoModal call. It refers to the wizard and must not outlive it; the wizard's
// members are read here but not changed, which is what makes Cancel free of effects.
struct CDlgUserInitWizard::Pages {
    enum class Kind { Welcome, WorkingFolder, MapDrive, TeamServer };

    CDlgUserInitWizard& wizard;
    // Page positions are indexes into this list. On the first run they are 0 welcome, 1 working
    // folder, 2 drive, 3 server; otherwise the working folder is 0.
    std::vector<Kind> order;
    // The pages' values while the sheet is open.
    CQelString root;
    bool useMapping;
    CQelString drive;
    CQelString server;

    explicit Pages(CDlgUserInitWizard& owner)
        : wizard(owner),
          root(owner.m_root),
          useMapping(owner.m_useMapping),
          drive(owner.m_drive),
          server(owner.m_server) {
        if (wizard.m_firstRun) order.push_back(Kind::Welcome);
        order.insert(order.end(), {Kind::WorkingFolder, Kind::MapDrive, Kind::TeamServer});
    }

    static int TemplateOf(Kind kind) {
        switch (kind) {
            case Kind::Welcome:
                return kWelcomePage;
            case Kind::WorkingFolder:
                return kWorkingFolderPage;
            case Kind::MapDrive:
                return kMapDrivePage;
            case Kind::TeamServer:
                return kTeamServerPage;
        }
        return 0;
    }

    // The last page of the wizard form: the team server is set in the sheet only.
    std::size_t LastWizardPage() const { return order.size() - 2; }

    // Makes the page afresh from the current values, so whatever a button handler changed shows up
    // on the next round. `index` must be a valid position in `order`.
    win::DialogTemplate Build(std::size_t index) {
        const Kind kind = order[index];
        win::DialogTemplate page{TemplateOf(kind), U16(wizard.GetCaption()), {}, {}, {}, {}};
        switch (kind) {
            case Kind::Welcome: {
                const CQelString& p = wizard.m_product;
                page.text = U16(CQelLanguageString(QelLibraryLanguage(), 975, p, p, p).GetText());
                break;
            }
            case Kind::WorkingFolder:
                page.text = Text(981);
                // The default goes into `root` itself and not just into the field, so a cancelled
                // edit elsewhere still finds it there.
                if (root.IsEmpty()) root = QelDefaultWorkingRoot();
                page.fields.push_back({kRootField, Text(981), U16(root), {}, false});
                page.buttons.push_back({kBrowseRoot, u"...", false});
                break;
            case Kind::MapDrive: {
                page.text = Text(982);
                // Each activation starts again from the wizard's values.
                useMapping = wizard.m_useMapping;
                win::DialogField letters{kDriveField, Text(982), {}, {}, !useMapping};
                // Only the letter is compared, so the stored value may be "Z" or "Z:".
                const CQelString given = wizard.m_drive.IsEmpty() ? CQelString("") : wizard.m_drive.Left(1);
                for (const CQelString& offered : OfferedDrives(given)) letters.choices.push_back(U16(offered));
                for (const std::u16string& choice : letters.choices) {
                    if (!given.IsEmpty() && choice[0] == static_cast<char16_t>(given[0u])) letters.text = choice;
                }
                // Without a match the first offered letter is preselected; with no letters to
                // offer the field stays empty, and LeaveMapDrive then refuses a ticked box.
                if (letters.text.empty() && !letters.choices.empty()) letters.text = letters.choices.front();
                page.fields.push_back(letters);
                page.checkBoxes.push_back(
                    {kMappingCheckBox, U16(CQelString("Yes, I want to use drive mapping.")), useMapping});
                break;
            }
            case Kind::TeamServer:
                page.text = Text(983);
                page.fields.push_back({kServerField, Text(983), U16(server), {}, true});
                page.buttons.push_back({kChangeServer, u"&Change", false});
                break;
        }
        // On the first run position 0 gets Next, 1 gets Back and Next, and 2 gets Back and Finish.
        const bool wizardForm = wizard.m_firstRun;
        if (wizardForm) {
            if (index > 0) page.buttons.push_back({kBack, u"< &Back", false});
            if (index < LastWizardPage()) {
                page.buttons.push_back({kNext, u"&Next >", true});
            } else {
                page.buttons.push_back({kFinish, u"Finish", true});
            }
        } else {
            page.buttons.push_back({win::IDOK, u"OK", true});
            for (std::size_t tab = 0; tab < order.size(); ++tab) {
                if (tab == index) continue;
                // The tab's number carries the page position back to DoModal. The captions rely on
                // the sheet's order matching ids 981, 982 and 983: on page 1 the tabs are
                // kFirstTab + 0 with text 981 and kFirstTab + 2 with text 983.
                page.buttons.push_back({kFirstTab + static_cast<int>(tab), Text(981 + unsigned(tab)), false});
            }
        }
        page.buttons.push_back({win::IDCANCEL, u"Cancel", false});
        return page;
    }

    // Takes the page's controls and runs its checks (deactivation, Next,
    // Finish, OK); false keeps the page.
    bool Leave(std::size_t index, const win::DialogTemplate& page) {
        switch (order[index]) {
            case Kind::Welcome:
                return true;
            case Kind::WorkingFolder:
                return LeaveWorkingFolder(page);
            case Kind::MapDrive:
                return LeaveMapDrive(page);
            case Kind::TeamServer:
                return true; // read-only: only the selector changes it
        }
        return true;
    }

    // The pointer leads into `page` and is valid only as long as its field list is left alone;
    // null when the page has no such field.
    static const win::DialogField* Field(const win::DialogTemplate& page, int id) {
        for (const win::DialogField& field : page.fields) {
            if (field.id == id) return &field;
        }
        return nullptr;
    }

    bool LeaveWorkingFolder(const win::DialogTemplate& page) {
        const win::DialogField* field = Field(page, kRootField);
        const CQelString typed = field ? FromU16(field->text) : CQelString("");
        // A missing folder is created only after the user agrees. Declining or a failed creation
        // keeps the page.
        if (!QelPathExists(typed)) {
            if (Ask(976, typed, win::MB_OKCANCEL) != win::IDOK) return false;
            if (!QelCreateFolderWithParents(typed)) {
                Ask(977, typed, win::MB_OK | win::MB_ICONSTOP);
                return false;
            }
        }
        // This also runs for a folder just created, and it catches a path that exists but names a
        // file. `root` is set only after it, so a refused path does not get there.
        if (!QelIsFolder(typed) || !QelCanWriteFolder(typed)) {
            Ask(978, typed, win::MB_OK | win::MB_ICONSTOP);
            return false;
        }
        root = typed;
        return true;
    }

    // "...": the folder picked becomes the root; the page's checks apply
    // when it is left, as for a typed one.
    void BrowseRoot(const win::DialogTemplate& page) {
        const win::DialogField* field = Field(page, kRootField);
        const std::u16string typed = field ? field->text : U16(root);
        std::u16string start = typed;
        start.push_back(0);
        std::u16string chosen;
        const CQelString title(CQelLanguageString(QelCommonLanguage(), 253).GetText());
        if (win::BrowseForFolder(wizard.Owner(), title, reinterpret_cast<const win::WCHAR*>(start.c_str()), chosen) !=
                win::IDOK ||
            chosen.empty()) {
            // Cancelling the picker keeps what was typed, still unchecked; without this the
            // rebuilt page would show the older root.
            root = FromU16(typed);
            return;
        }
        // A picked folder ends in a separator: "/work" becomes "/work/", while one that already
        // ends in a slash or backslash is left as it is.
        if (chosen.back() != u'/' && chosen.back() != u'\\') chosen.push_back(u'/');
        root = FromU16(chosen);
    }

    // "&Change": the selector offers the servers known and takes a typed
    // name; a name that cannot be a server is refused with a message and
    // the server stays as it was.
    void ChangeServer() {
        win::DialogTemplate selector{kServerSelector, U16(wizard.GetCaption()), Text(979), {}, {}, {}};
        win::DialogField choice{kServerChoice, Text(983), U16(server), {U16(server)}, false};
        for (const CQelString& known : wizard.m_knownServers) {
            const std::u16string name = U16(known);
            // An empty name counts as listed and so is skipped. With server "a" and known servers
            // "a", "" and "b", the choices are "a" and "b".
            bool listed = name.empty();
            for (const std::u16string& c : choice.choices) listed = listed || c == name;
            if (!listed) choice.choices.push_back(name);
        }
        selector.fields.push_back(choice);
        selector.buttons.push_back({win::IDOK, u"OK", true});
        selector.buttons.push_back({win::IDCANCEL, u"Cancel", false});
        if (win::DialogBox(wizard.Owner(), selector) != win::IDOK) return;
        // The answer is read from the same template that was shown, as the dialog puts its edits
        // there.
        const win::DialogField* field = Field(selector, kServerChoice);
        const CQelString name = field ? FromU16(field->text) : CQelString("");
        // A typed name is checked before it replaces `server`; the selector is not reopened after
        // a refusal, and the user returns to the server page.
        if (!IsValidServerName(name)) {
            Ask(984, name, win::MB_OK | win::MB_ICONSTOP);
            return;
        }
        server = name;
    }

    bool LeaveMapDrive(const win::DialogTemplate& page) {
        bool checked = false;
        for (const win::DialogCheckBox& box : page.checkBoxes) {
            if (box.id == kMappingCheckBox) checked = box.checked;
        }
        const win::DialogField* field = Field(page, kDriveField);
        // With the box clear the drive field is not looked at, so an empty letter list cannot hold
        // the user here.
        if (!checked) {
            useMapping = false;
            drive = "";
            return true;
        }
        // A drop-down list: only an offered entry is a letter at all.
        if (field == nullptr) return false;
        bool offered = false;
        for (const std::u16string& choice : field->choices) offered = offered || choice == field->text;
        // The entry must be one of the offered ones and have the form letter plus colon. "E:"
        // passes and is kept as "E"; a refusal shows no message, and DoModal simply builds the
        // page again.
        if (!offered || field->text.size() != 2 || field->text[1] != kLetterColon ||
            !IsLetter(static_cast<unsigned short>(field->text[0]))) {
            return false;
        }
        useMapping = true;
        drive = FromU16(field->text.substr(0, 1));
        return true;
    }
};

CDlgUserInitWizard::CDlgUserInitWizard(const CQelString& productName, const CQelString& root,
                                       const CQelString& driveLetter, bool useDriveMapping, const CQelString& server,
                                       bool firstRun, win::HWND parent)
    : m_product(productName),
      m_root(root),
      m_drive(driveLetter),
      m_server(server),
      m_useMapping(useDriveMapping),
      m_firstRun(firstRun),
      m_parent(parent) {}

CQelString CDlgUserInitWizard::GetCaption() const {
    return CQelString(CQelLanguageString(QelLibraryLanguage(), 980, m_product).GetText());
}

// A parent given to the constructor comes first; the global window is looked up at each call, so a
// later change to it takes effect.
win::HWND CDlgUserInitWizard::Owner() const { return m_parent ? m_parent : GetGlobalCallerWindow(); }

bool CDlgUserInitWizard::IsValidServerName(const CQelString& name) {
    if (name.IsEmpty()) return false;
    for (const unsigned short* c = name; c && *c; ++c) {
        // The comparison covers the blank and all control characters below it, and 0x7F is the one
        // control character above: "host:80" passes, "my host" does not.
        if (*c <= u' ' || *c == 0x7F) return false;
    }
    return true;
}

std::vector<CQelString> CDlgUserInitWizard::OfferedDrives(const CQelString& letter) {
    std::vector<CQelString> offered;
    // Zero stands for no given letter and matches none in the loop. Only the first character
    // counts.
    const unsigned short given = letter.IsEmpty() ? 0 : letter[0u];
    // A, B and C are never offered.
    for (char c = 'D'; c <= 'Z'; ++c) {
        const std::string rootPath = std::string(1, c) + ":\\";
        const win::UINT type = win::GetDriveTypeA(rootPath.c_str());
        const bool free = type == win::DRIVE_UNKNOWN || type == win::DRIVE_NO_ROOT_DIR;
        // Adding 32 turns an ASCII capital into its small letter ('D' 68, 'd' 100), so a letter
        // given in either case is recognised.
        const bool isGiven = given == static_cast<unsigned short>(c) || given == static_cast<unsigned short>(c + 32);
        // A letter in use is offered only as the mapping that stands already.
        if (free || (isGiven && !QelSubstitutedTarget(c).IsEmpty())) {
            offered.emplace_back((std::string(1, c) + ":").c_str());
        }
    }
    return offered;
}

int CDlgUserInitWizard::DoModal() {
    Pages pages(*this);
    std::size_t index = 0;
    for (;;) {
        win::DialogTemplate page = pages.Build(index);
        const int answer = win::DialogBox(Owner(), page);
        // An answer of 0, a dialog that ended without a button, is treated as Cancel. Returning
        // here skips the assignments at the end.
        if (answer == win::IDCANCEL || answer == 0) return win::IDCANCEL;
        // The two helper buttons and Back are handled ahead of Leave, so they work even while the
        // page holds a value its checks would refuse.
        if (answer == kBrowseRoot) {
            pages.BrowseRoot(page);
            continue;
        }
        if (answer == kChangeServer) {
            pages.ChangeServer();
            continue;
        }
        if (answer == kBack) {
            if (index > 0) --index;
            continue;
        }
        // A refused page is built and shown again at the same position. Past this line the page's
        // values are in `pages`.
        if (!pages.Leave(index, page)) continue;
        if (answer == kNext) {
            if (index < pages.LastWizardPage()) ++index;
            continue;
        }
        if (answer >= kFirstTab && answer < kFirstTab + static_cast<int>(pages.order.size())) {
            // The range check above keeps this a valid position. The page being left has just
            // passed its checks, so OK later needs to check only the page then showing.
            index = static_cast<std::size_t>(answer - kFirstTab);
            continue;
        }
        // Any other answer falls through and shows the same page again.
        if (answer == kFinish || answer == win::IDOK) break;
    }
    m_root = pages.root;
    m_useMapping = pages.useMapping;
    // The sheet can be confirmed without visiting the drive page, so a letter passed to the
    // constructor with mapping off is still in `pages.drive` and is dropped here.
    m_drive = pages.useMapping ? pages.drive : CQelString("");
    m_server = pages.server;
    return win::IDOK;
}
