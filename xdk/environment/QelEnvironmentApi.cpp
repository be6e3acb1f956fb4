#include "environment/QelEnvironmentApi.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "environment/QelLanguage.h"
#include "environment/QelMessages.h"
#include "environment/QelUserInitWizard.h"
#include "environment/internal/QelEnvironmentFolders.h"
#include "environment/internal/QelRegistrySettings.h"
#include "qelplat/file.h"
#include "qelplat/process.h"
#include "qelplat/shell.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProduct = "korvane";
constexpr const char* kDefaultDrive = "Z";
constexpr const char* kClientApp = "korvane_client";
constexpr const char* kWorkspace = "Workspace";
constexpr const char* kTeamServer = "TeamServer";
constexpr const char* kCompany = "Qel";
constexpr const char* kDefaultSkin = "Silver";
constexpr unsigned long kDefaultBackground = 0x00F2F5F5u;
constexpr unsigned long kDefaultReadOnlyBackground = 0x00D2D5D5u;
constexpr const char* kCustomSkins = "/Client/Customizations/Skins/";
constexpr const char* kApplicationSkins = "/Client/Application/Skins/";
constexpr unsigned long kLargestComponent = 255;

CQelEnvironmentApi::XmlTextReader g_xmlReader = nullptr;

struct SkinState {
    CQelString name;
    bool attempted = false;
    bool loaded = false;
    unsigned long background = kDefaultBackground;
    unsigned long readOnlyBackground = kDefaultReadOnlyBackground;
    bool coloursAttempted = false;
    bool coloursLoaded = false;
};

SkinState& Skin() {
    static SkinState state;
    return state;
}

std::string Ansi(const CQelString& text) {
    const char* ansi = text;
    return ansi ? std::string(ansi) : std::string();
}

// Exactly one letter A-Z (either case): what a drive may be called.
bool IsDriveLetter(const std::string& letter) {
    return letter.size() == 1 && std::isalpha(static_cast<unsigned char>(letter[0])) &&
           static_cast<unsigned char>(letter[0]) < 0x80;
}

std::string WithoutTrailingSeparator(std::string path) {
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

std::string ShortForm(const std::string& path) {
    std::string buffer(path.size() + 32, '\0');
    win::DWORD n = win::GetShortPathNameA(path.c_str(), buffer.data(), static_cast<win::DWORD>(buffer.size()));
    if (n >= buffer.size()) {
        buffer.assign(n, '\0');
        n = win::GetShortPathNameA(path.c_str(), buffer.data(), static_cast<win::DWORD>(buffer.size()));
    }
    if (n == 0 || n >= buffer.size()) return {};
    buffer.resize(n);
    return buffer;
}

bool IsDriveInUse(const std::string& letter) {
    const win::UINT type = win::GetDriveTypeA((letter + ":\\").c_str());
    return type != win::DRIVE_UNKNOWN && type != win::DRIVE_NO_ROOT_DIR;
}

// One word of a .desktop file's Exec line, quoted as the Desktop Entry
// format asks, so that no argument becomes two or a field code.
std::string ExecWord(const std::string& word) {
    std::string quoted = "\"";
    for (const char c : word) {
        if (c == '\\') {
            quoted += "\\\\\\\\"; // escaped for the quoting, then for the file's strings
            continue;
        }
        if (c == '"' || c == '`' || c == '$') quoted += '\\';
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        quoted += c;
    }
    return quoted + "\"";
}

// A file name of the start-up entry: no folder of its own.
std::string EntryFileName(const CQelString& name) {
    std::string file = Ansi(name);
    for (char& c : file) {
        if (c == '/' || c == '\\' || c == '\n' || c == '\r') c = '_';
    }
    if (file.empty() || file == "." || file == "..") file = "_";
    return file + ".desktop";
}

// "InstallDir" of the client, "" when none is set.
std::string InstallDir() {
    const CQelRegistrySettings machine(win::HKEY_LOCAL_MACHINE, kCompany, "korvane");
    return WithoutTrailingSeparator(Ansi(machine.GetString("", "InstallDir", "")));
}

bool FileExists(const std::string& path) { return QelPathExists(CQelString(path.c_str())); }

// A skin name names one folder of the skins folders, never a path out of them.
bool IsSkinName(const CQelString& name) {
    const std::string text = Ansi(name);
    return text.find_first_of("/\\") == std::string::npos && text != "." && text != ".." &&
           text.size() <= kLargestComponent;
}

bool ReadXmlText(const std::string& file, const char* pattern, CQelString& text) {
    return g_xmlReader != nullptr && g_xmlReader(CQelString(file.c_str()), pattern, text);
}

bool LoadSkinSettings() {
    SkinState& skin = Skin();
    if (skin.loaded) return true;
    if (skin.attempted) return false;
    skin.attempted = true;
    const std::string install = InstallDir();
    std::string file = install + kCustomSkins + "skin.xml";
    if (!FileExists(file)) file = install + kApplicationSkins + "skin.xml";
    if (install.empty() || !FileExists(file)) return false;
    CQelString name;
    if (!ReadXmlText(file, "/XML/CurrentSkin/SkinName", name)) return false;
    if (!IsSkinName(name)) return false;
    skin.name = name.IsNull() ? CQelString("") : name;
    skin.loaded = true;
    return true;
}

// "r,g,b", each 0-255; false for any other text.
bool ParseColour(const CQelString& value, unsigned long& colour) {
    const std::string text = Ansi(value);
    const std::size_t first = text.find(',');
    const std::size_t last = text.rfind(',');
    if (text.empty() || first == std::string::npos || first < 1 || first >= last) return false;
    const std::string parts[3] = {text.substr(0, first), text.substr(first + 1, last - first - 1),
                                  text.substr(last + 1)};
    unsigned long channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        const char* p = parts[i].c_str();
        while (*p == ' ' || *p == '\t') ++p;
        unsigned long v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + static_cast<unsigned long>(*p - '0');
            if (v > 255) return false;
        }
        channels[i] = v;
    }
    colour = channels[0] | (channels[1] << 8) | (channels[2] << 16);
    return true;
}

bool LoadColours() {
    SkinState& skin = Skin();
    if (skin.coloursLoaded) return true;
    if (!LoadSkinSettings() || skin.coloursAttempted) return skin.coloursLoaded;
    skin.coloursAttempted = true;
    const std::string install = InstallDir();
    const std::string name = Ansi(skin.name);
    std::string file = install + kCustomSkins + name + "/colors.xml";
    if (!FileExists(file)) file = install + kApplicationSkins + name + "/colors.xml";
    if (!FileExists(file)) return false;
    CQelString text;
    unsigned long colour = 0;
    if (ReadXmlText(file, "/XML/Colors/BackgroundColor", text) && ParseColour(text, colour)) {
        skin.background = colour;
        skin.coloursLoaded = true;
    }
    if (ReadXmlText(file, "/XML/Colors/ReadOnlyBackgroundColor", text) && ParseColour(text, colour)) {
        skin.readOnlyBackground = colour;
    }
    return skin.coloursLoaded;
}

bool StartClientProgram(const char* name, bool wait) {
    const CQelRegistrySettings machine(win::HKEY_LOCAL_MACHINE, kCompany, "korvane");
    const std::string dir = Ansi(machine.GetString("", "ClientDir", ""));
    if (dir.empty()) return false;
    const CQelString program = QelClientProgram(name);
    win::ProcessId process = 0;
    if (!win::CreateProcessArgv(program, {}, dir.c_str(), &process)) return false;
    if (!wait) {
        win::ReleaseProcess(process);
        return false;
    }
    (void)win::WaitForProcess(process);
    return true;
}

} // namespace

void CQelEnvironmentApi::SetXmlTextReader(XmlTextReader reader) { g_xmlReader = reader; }

bool CQelEnvironmentApi::SetupUserEnvironment() {
    const bool applied = ApplyUserSettings(false);
    (void)RunPackageInstaller();
    (void)RunOnlineUpdate();
    return applied;
}

bool CQelEnvironmentApi::DisplaySettings() { return ApplyUserSettings(true); }

bool CQelEnvironmentApi::ApplyUserSettings(bool bDisplay) {
    const CQelRegistrySettings user(win::HKEY_CURRENT_USER, kCompany, kClientApp);
    const CQelRegistrySettings machine(win::HKEY_LOCAL_MACHINE, kCompany, kClientApp);
    bool configured = true;
    bool display = bDisplay;

    CQelString root = user.GetString(kWorkspace, "WorkingPathRootUnmapped", "");
    if (root.IsEmpty()) {
        configured = false;
        display = true;
        root = machine.GetString(kWorkspace, "WorkingPathRootUnmapped", "");
        if (root.IsEmpty()) root = QelDefaultWorkingRoot();
    }
    bool useMapping = user.GetInt(kWorkspace, "UseDriveMapping", 1) != 0;
    CQelString drive = user.GetString(kWorkspace, "MappedDrive", "");
    if (drive.IsEmpty()) drive = machine.GetString(kWorkspace, "MappedDrive", "");
    CQelString server = user.GetString(kTeamServer, "CurrentServer", "");
    if (server.IsEmpty()) server = machine.GetString(kTeamServer, "CurrentServer", "");
    const CQelString oldDrive = drive;
    const bool oldUseMapping = useMapping;

    if (display) {
        const CQelString shown = drive.IsEmpty() ? CQelString(kDefaultDrive) : drive;
        if (server.IsEmpty()) server = QelMessageText(959);
        CDlgUserInitWizard wizard(kProduct, root, shown, useMapping, server, !configured);
        wizard.SetKnownServers(
            {user.GetString(kTeamServer, "CurrentServer", ""), machine.GetString(kTeamServer, "CurrentServer", "")});
        if (wizard.DoModal() != win::IDOK) {
            if (!configured) return false;
        } else {
            root = wizard.GetRoot();
            drive = wizard.GetDriveLetter();
            useMapping = wizard.GetUseDriveMapping();
            server = wizard.GetServer();
        }
    }

    (void)user.WriteString(kWorkspace, "WorkingPathRootUnmapped", root);
    (void)machine.WriteString(kWorkspace, "WorkingPathRootUnmapped", root);
    (void)user.WriteInt(kWorkspace, "UseDriveMapping", useMapping ? 1 : 0);
    (void)user.WriteString(kTeamServer, "CurrentServer", server);
    (void)machine.WriteString(kTeamServer, "CurrentServer", server);
    (void)QelCreateFolderWithParents(root);

    const CQelString name(CQelLanguageString(QelLibraryLanguage(), 960, CQelString(kProduct)).GetText());
    const std::string letter = Ansi(drive);
    const std::string oldLetter = Ansi(oldDrive);
    const bool same = letter == oldLetter && IsDriveLetter(letter) && IsDriveInUse(letter);
    if (!same && oldUseMapping && !oldLetter.empty()) (void)MapDrive((oldLetter + ":").c_str(), "");

    if (useMapping) {
        (void)user.WriteString(kWorkspace, "MappedDrive", drive);
        (void)machine.WriteString(kWorkspace, "MappedDrive", drive);
        (void)user.WriteString(kWorkspace, "WorkingPathRoot", CQelString((letter + ":\\").c_str()));
        const std::string shortRoot = WithoutTrailingSeparator(ShortForm(Ansi(root)));
        const CQelString target = QelClientProgram("MapDrive");
        // A letter that is no drive letter maps nothing and starts nothing at logon.
        if (IsDriveLetter(letter) && !target.IsEmpty() && !shortRoot.empty()) {
            (void)CreateUserStartMenuShortcut(target, {CQelString((letter + ":").c_str()), shortRoot.c_str()}, name);
        } else {
            (void)DeleteUserStartMenuShortcut(name);
        }
        if (!same) {
            // The mapping program may take a while: the user sees why.
            const std::u16string wait = u"Applying Drive Mapping - Please wait...";
            const auto* caption = reinterpret_cast<const win::WCHAR*>(wait.c_str());
            win::ShowProgress(GetGlobalCallerWindow(), caption, 0, 1);
            (void)MapDrive((letter + ":").c_str(), shortRoot.c_str());
            win::ShowProgress(GetGlobalCallerWindow(), caption, 1, 1);
        }
    } else {
        (void)user.WriteString(kWorkspace, "WorkingPathRoot", root);
        (void)DeleteUserStartMenuShortcut(name);
    }
    return true;
}

long CQelEnvironmentApi::CreateOrDeleteUserStartMenuShortcut(bool bCreate, const CQelString& target,
                                                             const std::vector<CQelString>& arguments,
                                                             const CQelString& name) {
    const fs::path entry = win::StartupFolder() / EntryFileName(name);
    std::error_code ec;
    if (!bCreate) {
        fs::remove(entry, ec);
        return 0;
    }
    std::string exec = ExecWord(Ansi(target));
    for (const CQelString& argument : arguments) exec += " " + ExecWord(Ansi(argument));
    std::string title = Ansi(name);
    for (char& c : title) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + title + "\nComment=" + title +
                             "\nExec=" + exec + "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
    // Every start applies the settings: an entry that already says this
    // is left as it is.
    if (fs::is_regular_file(fs::symlink_status(entry, ec))) {
        std::ifstream held(entry, std::ios::binary);
        const std::string current((std::istreambuf_iterator<char>(held)), std::istreambuf_iterator<char>());
        if (current == text) return 0;
    }
    fs::remove(entry, ec);
    std::ofstream out(entry, std::ios::trunc);
    out << text;
    out.close();
    constexpr long kFailed = static_cast<long>(0x80004005u);
    return out ? 0 : kFailed;
}

long CQelEnvironmentApi::CreateUserStartMenuShortcut(const CQelString& target, const std::vector<CQelString>& arguments,
                                                     const CQelString& name) {
    return CreateOrDeleteUserStartMenuShortcut(true, target, arguments, name);
}

long CQelEnvironmentApi::DeleteUserStartMenuShortcut(const CQelString& name) {
    return CreateOrDeleteUserStartMenuShortcut(false, "", {}, name);
}

int CQelEnvironmentApi::MapDrive(const char* drive, const char* path) {
    const std::string given = drive ? drive : "";
    // The mapping program gets the letter and the folder as two arguments;
    // anything but one letter and a colon is refused before it starts.
    if (given.size() != 2 || given[1] != ':' || !IsDriveLetter(given.substr(0, 1))) return -1;
    const CQelString program = QelClientProgram("MapDrive");
    if (program.IsEmpty()) return -1;
    win::ProcessId process = 0;
    if (IsDriveInUse(given.substr(0, 1)) && win::CreateProcessArgv(program, {given, "/D"}, nullptr, &process)) {
        (void)win::WaitForProcess(process);
    }
    const std::string folder = path ? path : "";
    if (folder.empty() || !QelIsFolder(CQelString(folder.c_str()))) return -1;
    if (win::CreateProcessArgv(program, {given, folder}, nullptr, &process)) (void)win::WaitForProcess(process);
    return 0;
}

bool CQelEnvironmentApi::RunPackageInstaller() {
    if (StartClientProgram("QelPackageInstaller", true)) return true;
    QelShowMessage(4003, CQelString(""), 0);
    return false;
}

bool CQelEnvironmentApi::RunOnlineUpdate() { return StartClientProgram("OnlineUpdate", false); }

CQelString CQelEnvironmentApi::GetSkinName() { return LoadSkinSettings() ? Skin().name : CQelString(kDefaultSkin); }

CQelString CQelEnvironmentApi::GetSkinPath() {
    const CQelString name = GetSkinName();
    const std::string install = InstallDir();
    const std::string custom = WithoutTrailingSeparator(install + kCustomSkins + Ansi(name));
    if (FileExists(custom)) return CQelString(custom.c_str());
    return CQelString(WithoutTrailingSeparator(install + kApplicationSkins + Ansi(name)).c_str());
}

unsigned long CQelEnvironmentApi::GetSkinBackgroundColor() {
    return LoadColours() ? Skin().background : kDefaultBackground;
}

unsigned long CQelEnvironmentApi::GetSkinReadOnlyBackgroundColor() {
    return LoadColours() ? Skin().readOnlyBackground : kDefaultReadOnlyBackground;
}
