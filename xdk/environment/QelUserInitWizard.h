// The dialog in which the user edits the client's four per-user settings:
// the working-folder root, whether a mapped drive reaches it, the drive
// letter and the team server. On the first run a wizard (Back, Next,
// Finish) that opens with a welcome page, afterwards a property sheet
// (OK, Cancel, one tab per page). Each page is one dialog of the
// platform's dialog interface, so it runs headless (the default buttons)
// or scripted as any dialog does.
#pragma once

#include <utility>
#include <vector>

#include "foundation/QelExport.h"
#include "foundation/QelString.h"
#include "qelplat/types.h"
#include "qelplat/ui.h"

class QEL_XDK_API CDlgUserInitWizard {
public:
    // Dialog templates of the pages and their controls.
    static constexpr int kWelcomePage = 137;
    static constexpr int kWorkingFolderPage = 106;
    static constexpr int kMapDrivePage = 107;
    static constexpr int kTeamServerPage = 7003;
    static constexpr int kWelcomeText = 7000;
    static constexpr int kRootField = 7001;
    static constexpr int kDriveField = 7003;
    static constexpr int kMappingCheckBox = 7004;
    static constexpr int kServerField = 7006;
    static constexpr int kBrowseRoot = 7002;
    static constexpr int kChangeServer = 7007;
    // The server selector behind "&Change": one field that lists the
    // servers known and takes a typed name, OK and Cancel.
    static constexpr int kServerSelector = 7008;
    static constexpr int kServerChoice = 7009;
    // The sheet's buttons.
    static constexpr int kBack = 0x3023;
    static constexpr int kNext = 0x3024;
    static constexpr int kFinish = 0x3025;
    // The property sheet's tabs: kFirstTab + the page's position.
    static constexpr int kFirstTab = 0x3200;

    CDlgUserInitWizard(const CQelString& productName, const CQelString& root, const CQelString& driveLetter,
                       bool useDriveMapping, const CQelString& server, bool firstRun, win::HWND parent = nullptr);

    // The servers the selector offers (the current one is always offered).
    void SetKnownServers(std::vector<CQelString> servers) { m_knownServers = std::move(servers); }
    // Whether `name` can be stored as the team server: not empty, no
    // blanks or control characters.
    static bool IsValidServerName(const CQelString& name);

    // IDOK after OK or Finish, the members then holding the edited values;
    // IDCANCEL, members unchanged.
    int DoModal();

    const CQelString& GetRoot() const { return m_root; }
    const CQelString& GetDriveLetter() const { return m_drive; } // "" when mapping is off
    bool GetUseDriveMapping() const { return m_useMapping; }
    const CQelString& GetServer() const { return m_server; }
    CQelString GetCaption() const;

    // The letters the drive page offers ("D:" ... "Z:"): those free, and
    // `letter` when it stands mapped already.
    static std::vector<CQelString> OfferedDrives(const CQelString& letter);

private:
    struct Pages;

    win::HWND Owner() const;

    CQelString m_product;
    CQelString m_root;
    CQelString m_drive;
    CQelString m_server;
    std::vector<CQelString> m_knownServers;
    bool m_useMapping;
    bool m_firstRun;
    win::HWND m_parent;
};
