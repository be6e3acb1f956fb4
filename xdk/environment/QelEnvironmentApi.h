// The client environment of the user: the per-user settings (working-folder
// root, drive mapping, letter, team server), the drive mapping with its
// start-up entry, the client's installer programs and the client's skin.
// Every effect lies below QEL_ROOT: a letter is the link
// QEL_ROOT/drives/<Letter>, made by the client program "MapDrive"; the
// start-up entry is an autostart .desktop file.
#pragma once

#include <vector>

#include "foundation/QelExport.h"
#include "foundation/QelString.h"

class QEL_XDK_API CQelEnvironmentApi {
public:
    // Applies the stored settings (the wizard on the first run), then runs
    // the package installer and the online update. Whether the settings
    // were applied: false only when the first-run wizard was cancelled.
    static bool SetupUserEnvironment();
    // Shows the settings and applies the answer.
    static bool DisplaySettings();

    // The client's skin: "Silver" and the default colours unless the skin
    // files say otherwise. Colours: red in the low byte, then green, blue.
    static CQelString GetSkinName();
    static CQelString GetSkinPath(); // no trailing separator
    static unsigned long GetSkinBackgroundColor();
    static unsigned long GetSkinReadOnlyBackgroundColor();

    // The text of the element `pattern` selects in the XML file `file`;
    // the XML layer supplies it when the library loads.
    using XmlTextReader = bool (*)(const CQelString& file, const char* pattern, CQelString& text);
    static void SetXmlTextReader(XmlTextReader reader);

private:
    static bool ApplyUserSettings(bool bDisplay);
    static long CreateOrDeleteUserStartMenuShortcut(bool bCreate, const CQelString& target,
                                                    const std::vector<CQelString>& arguments, const CQelString& name);
    static long CreateUserStartMenuShortcut(const CQelString& target, const std::vector<CQelString>& arguments,
                                            const CQelString& name);
    static long DeleteUserStartMenuShortcut(const CQelString& name);
    static int MapDrive(const char* drive, const char* path);
    static bool RunPackageInstaller();
    static bool RunOnlineUpdate();
};
