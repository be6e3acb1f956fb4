#include "integration/QelIntegrator.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "database/QelWorkspace.h"
#include "environment/QelEnvironmentApi.h"
#include "environment/QelLanguage.h"
#include "integration/QelGlobalSelection.h"
#include "integration/QelEventManager.h"
#include "integration/QelIntegratorSDKApp.h"
#include "integration/QelItem.h"
#include "namespace/QelCommand.h"
#include "namespace/QelNamespaceProxy.h"
#include "namespace/QelProperty.h"
#include "qelplat/com.h"
#include "qelplat/message.h"
#include "qelplat/resource.h"
#include "qelplat/root.h"
#include "qelplat/ui.h"
#include "qelplat/version.h"
#include "qelcontract/QelContract.h"

namespace {

// The library file whose version the integrator checks.
constexpr const char* kLibraryFileName = "libQel_korvane_XDK_123.so";
constexpr unsigned long kNeededMajor = 1;
constexpr unsigned long kNeededMinor = 2;
constexpr unsigned long kNeededBuild = 3;

constexpr unsigned int kMsgNoVersion = 961;
constexpr unsigned int kMsgVersionTooOld = 962;
constexpr unsigned int kMsgVersionNewer = 963;
constexpr unsigned int kMsgVersionInvalid = 964;

// Characters of a version text that are read.
constexpr std::size_t kMaxVersionText = 250;
// The code page of the string table looked for when a record has no
// translation list (UTF-16).
constexpr unsigned kUnicodeCodePage = 0x04B0;
constexpr int kPrintTreeRule = 24;

// Where a command such as "WorkspaceCreate" is answered: room for 20
// parameters, flags 0, no response object.
constexpr long kCommandSlots = 20;

// The shell's version-query convention, which a library file may offer.
struct DllVersionInfo {
    win::DWORD cbSize;
    win::DWORD dwMajorVersion;
    win::DWORD dwMinorVersion;
    win::DWORD dwBuildNumber;
    win::DWORD dwPlatformID;
};
static_assert(sizeof(DllVersionInfo) == 20);
using DllGetVersionFn = win::HRESULT (*)(DllVersionInfo*);

// The library's own module: the file of that name this process runs.
win::HMODULE OwnModule() {
    win::HMODULE module = nullptr;
    win::GetModuleHandleExA(
        win::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | win::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<const char*>(&OwnModule), &module);
    return module;
}

bool AskDllGetVersion(unsigned long& major, unsigned long& minor, unsigned long& build) {
    win::HMODULE module = OwnModule();
    if (!module) return false;
    auto query = reinterpret_cast<DllGetVersionFn>(win::GetProcAddress(module, "DllGetVersion"));
    if (!query) return false;
    DllVersionInfo info{};
    info.cbSize = sizeof(info);
    if (win::FAILED(query(&info))) return false;
    major = info.dwMajorVersion;
    minor = info.dwMinorVersion;
    build = info.dwBuildNumber;
    return true;
}

std::string FolderOf(win::UINT (*query)(char*, win::UINT)) {
    std::vector<char> buffer(260);
    win::UINT length = query(buffer.data(), static_cast<win::UINT>(buffer.size()));
    if (length >= buffer.size()) {
        buffer.resize(length);
        length = query(buffer.data(), static_cast<win::UINT>(buffer.size()));
    }
    return length > 0 && length < buffer.size() ? std::string(buffer.data(), length) : std::string();
}

std::string OwnModuleFile() {
    std::vector<char> buffer(4096);
    const win::DWORD length =
        win::GetModuleFileNameA(OwnModule(), buffer.data(), static_cast<win::DWORD>(buffer.size()));
    return length > 0 && length < buffer.size() ? std::string(buffer.data(), length) : std::string();
}

// The candidates for the library file, in order: in the Windows folder, in
// the system folder, the library itself (its file carries the version
// after the name), in the current folder, and in the root of the current
// drive, which here is QEL_ROOT.
std::vector<std::string> VersionCandidates() {
    std::vector<std::string> files;
    auto in = [&files](const std::filesystem::path& folder) {
        if (!folder.empty()) files.push_back((folder / kLibraryFileName).string());
    };
    in(FolderOf(&win::GetWindowsDirectoryA));
    in(FolderOf(&win::GetSystemDirectoryA));
    const std::string own = OwnModuleFile();
    if (!own.empty()) files.push_back(own);
    std::error_code ec;
    in(std::filesystem::current_path(ec));
    in(win::QelRoot());
    return files;
}

// The "FileVersion" text of the record of `file`; false when the file has
// no record or the record no such text.
bool ReadFileVersionText(const std::string& file, std::string& text) {
    win::DWORD handle = 0;
    const win::DWORD size = win::GetFileVersionInfoSizeA(file.c_str(), &handle);
    if (size == 0) return false;
    std::vector<unsigned char> block(size);
    if (!win::GetFileVersionInfoA(file.c_str(), handle, size, block.data())) return false;
    char key[64];
    void* value = nullptr;
    win::UINT length = 0;
    if (win::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        const auto* pair = static_cast<const unsigned char*>(value);
        std::snprintf(key, sizeof key, "\\StringFileInfo\\%02X%02X%02X%02X\\FileVersion", pair[1], pair[0], pair[3],
                      pair[2]);
    } else {
        std::snprintf(key, sizeof key, "\\StringFileInfo\\%04X%04X\\FileVersion",
                      static_cast<unsigned>(win::GetUserDefaultUILanguage()), kUnicodeCodePage);
    }
    if (!win::VerQueryValueA(block.data(), key, &value, &length) || !value) return false;
    const std::string found(static_cast<const char*>(value));
    text = found.substr(0, kMaxVersionText);
    return true;
}

// One number of a version text: blanks, then decimal digits, then blanks.
bool ReadVersionNumber(const std::string& part, unsigned long& number) {
    std::size_t at = part.find_first_not_of(' ');
    if (at == std::string::npos || part[at] < '0' || part[at] > '9') return false;
    unsigned long long value = 0;
    for (; at < part.size() && part[at] >= '0' && part[at] <= '9'; ++at) {
        value = value * 10 + static_cast<unsigned>(part[at] - '0');
        if (value > 0xFFFFFFFFull) return false;
    }
    if (part.find_first_not_of(' ', at) != std::string::npos) return false;
    number = static_cast<unsigned long>(value);
    return true;
}

std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// "1.2.3" and "1, 2, 3, 0" give 1, 2, 3: split at "." and, with fewer than
// three parts, at ",".
bool ParseVersionText(const std::string& text, unsigned long& major, unsigned long& minor, unsigned long& build) {
    std::vector<std::string> parts = SplitAt(text, '.');
    if (parts.size() < 3) parts = SplitAt(text, ',');
    if (parts.size() < 3) return false;
    unsigned long numbers[3];
    for (int i = 0; i < 3; ++i) {
        if (!ReadVersionNumber(parts[static_cast<std::size_t>(i)], numbers[i])) return false;
    }
    major = numbers[0];
    minor = numbers[1];
    build = numbers[2];
    return true;
}

CQelString LibraryFileName() { return CQelString(kLibraryFileName); }

CQelString WorkspaceName() { return CQelString("Workspace"); }

} // namespace

CQelIntegrator::CQelIntegrator() : CQelNode(nullptr) { QelGetApp(); }

CQelIntegrator::~CQelIntegrator() {
    if (m_bInitialized) ExitInstance();
    DropOwnProxy();
    if (m_bComInitialized) {
        win::CoUninitialize();
        m_bComInitialized = false;
    }
    if (m_bSetCallerWindow) SetGlobalCallerWindow(nullptr);
    delete m_pGlobalSelection;
    delete m_pEventManager;
    m_pEventManager = nullptr;
    // The node's destructor deletes the cached tree and clears the root
    // pointer when it is this integrator.
}

CQelType CQelIntegrator::GetNamespaceType() const { return GetType(); }

bool CQelIntegrator::IsValid() const {
    if (!GetNamespaceType().InheritsFrom(GetType())) {
        SetLastError(QEL_E_NONAME);
        return false;
    }
    SetLastError(0);
    return true;
}

void CQelIntegrator::DropOwnProxy() {
    if (!m_pOwnProxy) return;
    if (m_pNamespaceProxy == m_pOwnProxy) m_pNamespaceProxy = nullptr;
    delete m_pOwnProxy;
    m_pOwnProxy = nullptr;
}

// --- version ----------------------------------------------------------------------

bool CQelIntegrator::GetNeededVersion(unsigned long& major, unsigned long& minor, unsigned long& build) {
    major = kNeededMajor;
    minor = kNeededMinor;
    build = kNeededBuild;
    return true;
}

bool CQelIntegrator::GetDllVersion(unsigned long& major, unsigned long& minor, unsigned long& build) {
    major = minor = build = 0;
    if (AskDllGetVersion(major, minor, build)) return true;
    for (const std::string& file : VersionCandidates()) {
        std::string text;
        if (!ReadFileVersionText(file, text)) continue;
        return ParseVersionText(text, major, minor, build);
    }
    return false;
}

bool CQelIntegrator::CheckVersion() {
    unsigned long major = 0, minor = 0, build = 0;
    const win::HWND owner = GetGlobalCallerWindow();
    const CQelString file = LibraryFileName();
    if (!GetDllVersion(major, minor, build)) {
        CQelLanguageString(QelLibraryLanguage(), kMsgNoVersion, file).ShowMessage(owner, win::MB_ICONHAND);
        return false;
    }
    auto show = [&](unsigned int id, win::UINT buttons) {
        return CQelLanguageString(QelLibraryLanguage(), id, kNeededMajor, kNeededMinor, kNeededBuild, file, major,
                                  minor, build)
            .ShowMessage(owner, win::MB_ICONHAND | buttons);
    };
    if (major == kNeededMajor) {
        if (minor > kNeededMinor || (minor == kNeededMinor && build >= kNeededBuild)) return true;
        show(kMsgVersionTooOld, win::MB_OK);
        SetLastError(QEL_E_WRONGVERSION);
        return false;
    }
    if (major > kNeededMajor) return show(kMsgVersionNewer, win::MB_YESNO) == win::IDYES;
    show(kMsgVersionInvalid, win::MB_OK);
    SetLastError(QEL_E_WRONGVERSION);
    return false;
}

// --- life cycle -------------------------------------------------------------------

bool CQelIntegrator::SetupInitInstance(bool setup) {
    m_bSetup = setup;
    return true;
}

bool CQelIntegrator::InitInstance() {
    if (!CheckVersion()) return false;
    if (m_bInitialized) {
        SetLastError(QEL_E_ALREADYINITIALIZED);
        return false;
    }
    m_pRoot = this;
    if (!IsServiceInstalled()) {
        SetLastError(QEL_E_NOAPPLICATION);
        return false;
    }
    if (!CQelEnvironmentApi::SetupUserEnvironment()) {
        SetLastError(QEL_E_USERSETTINGS);
        return false;
    }
    if (m_bAutoCOMInit && !m_bComInitialized) {
        const win::HRESULT hr = win::CoInitializeEx(nullptr, win::COINIT_APARTMENTTHREADED);
        if (win::FAILED(hr)) {
            SetLastError(static_cast<unsigned long>(hr));
            return false;
        }
        m_bComInitialized = true;
    }
    if (!m_pNamespaceProxy) {
        m_pOwnProxy = new (std::nothrow) CQelNamespaceProxy();
        if (!m_pOwnProxy) {
            SetLastError(static_cast<unsigned long>(win::E_OUTOFMEMORY));
            return false;
        }
        m_pNamespaceProxy = m_pOwnProxy;
    }
    if (!m_pNamespaceProxy->IsConnected()) {
        const win::HRESULT hr = m_pNamespaceProxy->Connect();
        if (hr != 0) {
            SetLastError(static_cast<unsigned long>(hr));
            return false;
        }
    }
    if (!m_pEventManager) m_pEventManager = new (std::nothrow) CQelEventManager();
    if (!m_pEventManager) {
        SetLastError(static_cast<unsigned long>(win::E_OUTOFMEMORY));
        return false;
    }
    if (!m_pEventManager->InitInstance()) {
        SetLastError(static_cast<unsigned long>(win::E_FAIL));
        return false;
    }
    m_bInitialized = true;
    if (!m_bSetup) {
        CQelCommand suppress(CQelString(qelcontract::op::kSuppressInsertProjectDlg), CQelString("\\"), kCommandSlots, 0,
                             nullptr);
        if (!RunCommand(suppress)) return false;
    }
    if (win::HWND window = GetGlobalCallerWindow()) TellServiceMainWindow(QelWindowFrom(window));
    SetLastError(0);
    return true;
}

bool CQelIntegrator::ExitInstance() {
    if (!m_bInitialized) {
        SetLastError(QEL_E_NOTINITIALIZED);
        return false;
    }
    if (m_pEventManager) {
        m_pEventManager->ExitInstance();
        delete m_pEventManager;
        m_pEventManager = nullptr;
    }
    ReleaseMenu();
    DeleteInternalChildren();
    if (m_pNamespaceProxy) {
        // Leaving: a failed disconnect has released the interfaces too.
        (void)m_pNamespaceProxy->Disconnect();
        // A proxy the host put in place stays the host's to delete.
        if (m_pNamespaceProxy == m_pOwnProxy) {
            DropOwnProxy();
        } else {
            m_pNamespaceProxy = nullptr;
        }
    }
    m_bInitialized = false;
    if (m_bAutoCOMInit && m_bComInitialized) {
        win::CoUninitialize();
        m_bComInitialized = false;
    }
    SetLastError(0);
    return true;
}

// --- workspaces -------------------------------------------------------------------

CQelWorkspace* CQelIntegrator::CreateWorkspace(const CQelString& file) {
    if (!m_bInitialized) {
        SetLastError(QEL_E_NOTINITIALIZED);
        return nullptr;
    }
    if (CQelNode* cached = FindInternalChild(WorkspaceName())) {
        if (auto* workspace = dynamic_cast<CQelWorkspace*>(cached)) {
            SetLastError(QEL_E_WORKSPACEOPEN);
            return workspace;
        }
    }
    const CQelString fileText = file.IsNull() ? CQelString("") : file;
    CQelCommand create(CQelString(qelcontract::op::kWorkspaceCreate), GetNamespacePath(), kCommandSlots, 0, nullptr);
    create.SetAt(qelcontract::slots::WorkspaceCreate::kFile, fileText);
    if (!RunCommand(create)) return nullptr;
    auto* workspace =
        dynamic_cast<CQelWorkspace*>(GetOrCreateChildObject(WorkspaceName(), CQelWorkspace::GetType().GetString()));
    if (!workspace) {
        SetLastError(QEL_E_CREATEINTERNALCHILD);
        return nullptr;
    }
    workspace->SetFileName(fileText);
    if (workspace->GetName().IsEmpty()) workspace->SetName(WorkspaceName());
    SetLastError(0);
    return workspace;
}

bool CQelIntegrator::SaveWorkspace(CQelWorkspace*, const CQelString&) { return false; }

bool CQelIntegrator::CloseWorkspace(CQelWorkspace*& workspace) {
    if (!workspace) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    if (!workspace->IsOpened()) {
        SetLastError(QEL_E_NOWORKSPACE);
        return false;
    }
    CQelCommand close(CQelString(qelcontract::op::kWorkspaceClose), workspace->GetNamespacePath(), kCommandSlots, 0,
                      nullptr);
    if (!RunCommand(close)) return false;
    delete workspace;
    workspace = nullptr;
    return true;
}

CQelWorkspace* CQelIntegrator::GetWorkspace() const {
    auto* workspace = dynamic_cast<CQelWorkspace*>(FindInternalChild(WorkspaceName()));
    SetLastError(workspace ? 0 : QEL_E_NOWORKSPACE);
    return workspace;
}

// --- services ---------------------------------------------------------------------

void CQelIntegrator::SetGlobalHwnd(long hwnd) {
    SetGlobalCallerWindow(QelHwndFrom(static_cast<QelWindow>(hwnd)));
    m_bSetCallerWindow = true;
    TellServiceMainWindow(hwnd);
}

void CQelIntegrator::TellServiceMainWindow(long hwnd) {
    if (!m_pNamespaceProxy) return;
    CQelString text;
    text.FromInt(static_cast<int>(hwnd));
    // A hint to the service; one that cannot take it works without.
    (void)m_pNamespaceProxy->SetProperty(CQelProperty(CQelString(qelcontract::prop::kMainWindow), text, 0L),
                                         CQelString("\\"));
}

win::HIMAGELIST CQelIntegrator::GetImageList(eQelImageListType kind) {
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return nullptr;
    }
    const long serviceKind = kind == eQelImageListSmall ? 2 : kind == eQelImageListLarge ? 3 : 1;
    win::HIMAGELIST list = nullptr;
    const win::HRESULT hr = m_pNamespaceProxy->GetImageList(QelWindowFrom(GetGlobalCallerWindow()), serviceKind, &list);
    if (win::FAILED(hr)) {
        SetLastError(QEL_E_NOIMAGELIST);
        return nullptr;
    }
    SetLastError(0);
    return list;
}

bool CQelIntegrator::GetItem(const CQelString& path, CQelItem& item) const {
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    return CQelItem::GetItem(path, item);
}

CQelString CQelIntegrator::GetInstalledAppName() {
    if (!IsServiceInstalled()) {
        SetLastError(QEL_E_NOAPPLICATION);
        return CQelString("");
    }
    return CQelString("korvane");
}

void CQelIntegrator::PrintTree() {
    _OutputNode(this, 0);
    std::fputs((std::string(kPrintTreeRule, '-') + "\n\n").c_str(), stdout);
    std::fflush(stdout);
}

void CQelIntegrator::_OutputNode(CQelNode* node, int depth) {
    if (!node) return;
    const std::string line = std::string(static_cast<std::size_t>(depth < 0 ? 0 : depth), '\t') +
                             static_cast<const char*>(node->GetName()) + "\n";
    std::fputs(line.c_str(), stdout);
    // The cache of any node, read through the members this class inherits.
    const long count = (node->*(&CQelIntegrator::GetInternalChildCount))();
    for (int i = 0; i < count; ++i) _OutputNode((node->*(&CQelIntegrator::GetInternalChild))(i), depth + 1);
}
