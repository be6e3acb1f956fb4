#include "mapping/QelSmartIntegrator.h"

#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "database/QelFolder.h"
#include "database/QelProject.h"
#include "foundation/QelPath.h"
#include "foundation/QelTime.h"
#include "integration/QelIntegrator.h"
#include "namespace/QelCommand.h"
#include "namespace/QelNamespaceProxy.h"
#include "namespace/QelProperty.h"
#include "qelcontract/QelContract.h"
#include "qelplat/file.h"
#include "qelplat/system.h"
#include "qelplat/time.h"

namespace {

namespace prop = qelcontract::prop;
using StatusSlots = qelcontract::slots::GetFileStatuses;

constexpr win::DWORD kFlushInterval = 15000; // milliseconds
constexpr unsigned long kNoSize = 0xFFFFFFFFul;
constexpr std::uint32_t kArithmeticOverflow = 0x80070216u; // HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW)
constexpr long long kTicksPerSecond = 10000000;
constexpr long long kSecondsTo1970 = 11644473600LL;
// Time texts below this are seconds since 1970, from this on ticks since 1601.
constexpr long long kFirstTickValue = 1000000000000000LL;

// Process-wide: the tick count of the last flush.
win::DWORD g_lastFlush = 0;

// A time text as ticks since 1601.
long long TicksOf(const CQelString& text) {
    const long long value = text.AsInt64();
    if (value > 0 && value < kFirstTickValue) return CQelTime::ToTQelTime(value, true);
    return value;
}

CQelString Property(const CQelNode& node, const char* name) { return node.GetStringProperty(CQelString(name), 0); }

CQelString ComputerName() {
    char name[260] = {};
    win::DWORD size = sizeof name;
    if (!win::GetComputerNameA(name, &size)) return CQelString("");
    return CQelString(name);
}

// "dd.mm.yyyy hh:mm:ss" of a UTC file time, in local time; "" when it
// cannot be converted.
CQelString LocalTimeText(long long ticks) {
    win::FILETIME utc{static_cast<win::DWORD>(static_cast<unsigned long long>(ticks) & 0xFFFFFFFFu),
                      static_cast<win::DWORD>(static_cast<unsigned long long>(ticks) >> 32)};
    win::FILETIME local{};
    win::SYSTEMTIME fields{};
    if (ticks < 0 || !win::FileTimeToLocalFileTime(&utc, &local) || !win::FileTimeToSystemTime(&local, &fields)) {
        return CQelString("");
    }
    char text[64];
    std::snprintf(text, sizeof text, "%02u.%02u.%04u %02u:%02u:%02u", unsigned{fields.wDay}, unsigned{fields.wMonth},
                  unsigned{fields.wYear}, unsigned{fields.wHour}, unsigned{fields.wMinute}, unsigned{fields.wSecond});
    return CQelString(text);
}

bool LocalFileData(const CQelString& localPath, win::WIN32_FILE_ATTRIBUTE_DATA& data) {
    const char* narrow = localPath;
    return narrow && *narrow && win::GetFileAttributesExA(narrow, win::GetFileExInfoStandard, &data) &&
           (data.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

long long TicksOf(const win::FILETIME& time) {
    return static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// The project of a namespace path below "\Workspace\", and the path below it.
bool SplitProjectPath(const CQelString& namespacePath, CQelString& project, CQelString& below) {
    const CQelString prefix("\\Workspace\\");
    if (!namespacePath.BeginsWithNoCase(prefix)) return false;
    const CQelString rest = namespacePath.Mid(prefix.GetLength());
    const int slash = rest.Find('\\');
    project = slash < 0 ? rest : rest.Left(static_cast<unsigned int>(slash));
    below = slash < 0 ? CQelString("") : rest.Mid(static_cast<unsigned int>(slash + 1));
    return !project.IsEmpty();
}

// The pieces of `text` between `separator`s (empty ones kept).
std::vector<CQelString> Pieces(const CQelString& text, char16_t separator) {
    std::vector<CQelString> pieces;
    unsigned int start = 0;
    for (unsigned int i = 0; i <= text.GetLength(); ++i) {
        if (i == text.GetLength() || text.GetAt(i) == separator) {
            pieces.push_back(text.Mid(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

} // namespace

// The mapper and the integrator remembered from it, shared by copies.
struct CQelSmartIntegrator::Shared {
    CQelMapper* mapper = nullptr;
    CQelIntegrator* integrator = nullptr;
    ~Shared() {
        if (!mapper) return;
        mapper->ExitInstance();
        delete mapper;
    }
};

CQelSmartIntegrator::CQelSmartIntegrator() = default;
CQelSmartIntegrator::CQelSmartIntegrator(const CQelSmartIntegrator& other) = default;
CQelSmartIntegrator& CQelSmartIntegrator::operator=(const CQelSmartIntegrator& other) = default;
CQelSmartIntegrator::~CQelSmartIntegrator() = default;

bool CQelSmartIntegrator::InitInstance(eInit_ConnectPolicy policy, const CQelString& connectionText) {
    auto* integrator = new (std::nothrow) CQelIntegrator();
    auto* mapper = new (std::nothrow) CQelMapper();
    std::shared_ptr<Shared> shared;
    if (integrator && mapper) {
        try {
            shared = std::make_shared<Shared>();
        } catch (const std::bad_alloc&) {
            shared.reset();
        }
    }
    if (!shared) {
        delete integrator;
        delete mapper;
        SetLastError(win::E_OUTOFMEMORY);
        return false;
    }
    shared->mapper = mapper;
    m_pShared = shared;
    if (!connectionText.IsEmpty()) mapper->SetConnectionText(connectionText);
    const bool initialised = mapper->InitInstance(integrator, policy);
    TakeLastErrorOf(*mapper);
    return initialised;
}

bool CQelSmartIntegrator::InitInstance(bool ask, const CQelString& connectionText) {
    return InitInstance(ask ? eInit_ConnectStored : eInit_ConnectAlways, connectionText);
}

bool CQelSmartIntegrator::ExitInstance() {
    CQelMapper* mapper = MapperOrFail();
    if (!mapper) return false;
    if (!mapper->ExitInstance()) {
        TakeLastErrorOf(*mapper);
        return false;
    }
    m_pShared->integrator = nullptr; // ended for every copy
    m_pShared.reset();
    return true;
}

CQelMapper* CQelSmartIntegrator::GetMapper() const { return m_pShared ? m_pShared->mapper : nullptr; }

CQelMapper* CQelSmartIntegrator::MapperOrFail() const {
    CQelMapper* mapper = GetMapper();
    if (!mapper) SetLastError(QEL_E_INTERNALDATA);
    return mapper;
}

void CQelSmartIntegrator::SetParentWindow(long window) { m_lParentWindow = window; }

CQelIntegrator* CQelSmartIntegrator::GetIntegrator(eInit_ConnectPolicy policy) const {
    CQelMapper* mapper = MapperOrFail();
    if (!mapper) return nullptr;
    if (m_pShared->integrator) return m_pShared->integrator;
    mapper->SetParentWindow(m_lParentWindow != 0 ? m_lParentWindow
                                                 : static_cast<long>(QelWindowFrom(GetCallerWindow())));
    m_pShared->integrator = mapper->GetIntegrator(policy);
    return m_pShared->integrator;
}

bool CQelSmartIntegrator::FlushIfRequired() const {
    CQelMapper* mapper = MapperOrFail();
    if (!mapper) return false;
    const win::DWORD now = win::GetTickCount();
    if (static_cast<win::DWORD>(now - g_lastFlush) <= kFlushInterval) return false;
    g_lastFlush = now;
    CQelIntegrator* integrator = GetIntegrator(mapper->GetConnectPolicy());
    if (!integrator) return false;
    integrator->Flush(false, true);
    return true;
}

bool CQelSmartIntegrator::MapManagedPath(const CQelString& localPath, CQelString& namespacePath) const {
    CQelMapper* mapper = GetMapper();
    if (!mapper) return false;
    mapper->RefreshManagedPaths();
    return mapper->MapManagedPath(localPath, namespacePath);
}

bool CQelSmartIntegrator::FileIsManageable(const CQelString& localPath) {
    if (!MapperOrFail()) return false;
    CQelString scratch;
    return MapManagedPath(localPath, scratch);
}

bool CQelSmartIntegrator::FileExistsOnLocalHardDisk(const CQelString& localPath) {
    const char* narrow = localPath;
    if (!narrow || !*narrow) return false;
    return win::GetFileAttributesA(narrow) != win::INVALID_FILE_ATTRIBUTES;
}

CQelFile* CQelSmartIntegrator::RefreshedFile(const CQelString& localPath) {
    CQelMapper* mapper = MapperOrFail();
    if (!mapper) return nullptr;
    // The integrator this object remembers is the mapper's own.
    if (!GetIntegrator(mapper->GetConnectPolicy())) return nullptr;
    CQelFile* file = mapper->MapAndGetManagedFile(localPath);
    if (!file) return nullptr;
    file->FlushProperties();
    return file;
}

bool CQelSmartIntegrator::FileExistsInDatabase(const CQelString& localPath) {
    CQelMapper* mapper = MapperOrFail();
    if (!mapper) return false;
    CQelString namespacePath;
    if (!mapper->MapManagedPath(localPath, namespacePath)) return false;
    FlushIfRequired();
    if (!GetIntegrator(mapper->GetConnectPolicy())) return false;
    return mapper->MapAndGetManagedFile(localPath) != nullptr;
}

bool CQelSmartIntegrator::ExistsInDatabase(const CQelString& localPath) {
    if (!MapperOrFail()) return false;
    FlushIfRequired();
    CQelString namespacePath;
    if (!MapManagedPath(localPath, namespacePath)) return false;
    return GetManagedNode(namespacePath, CQelDbNode::GetType()) != nullptr;
}

CQelNode* CQelSmartIntegrator::GetManagedNode(const CQelString& namespacePath, const CQelType& type) {
    CQelMapper* mapper = MapperOrFail();
    if (!mapper) return nullptr;
    FlushIfRequired();
    if (!GetIntegrator(mapper->GetConnectPolicy())) return nullptr;
    CQelNode* node = mapper->GetManagedNode(namespacePath);
    return node && node->IsOfType(type) ? node : nullptr;
}

bool CQelSmartIntegrator::FileLockedOnUserMachine(const CQelString& localPath) {
    if (!MapperOrFail()) return false;
    FlushIfRequired();
    CQelFile* file = RefreshedFile(localPath);
    if (!file || !file->GetProject()) return false;
    return Property(*file, prop::kLockedOn).CompareNoCase(ComputerName()) == 0;
}

bool CQelSmartIntegrator::FileCheckedOutByUser(const CQelString& localPath) {
    if (!MapperOrFail()) return false;
    FlushIfRequired();
    CQelFile* file = RefreshedFile(localPath);
    CQelProject* project = file ? file->GetProject() : nullptr;
    if (!project) return false;
    const CQelString lockedBy = Property(*file, prop::kLockedBy);
    const CQelString user = project->GetUserNameA();
    if (!FileLockedOnUserMachine(localPath)) return false;
    return !lockedBy.IsEmpty() && lockedBy.CompareNoCase(user) == 0;
}

bool CQelSmartIntegrator::FileCheckedOutByAnotherUser(const CQelString& localPath) {
    if (!MapperOrFail()) return false;
    FlushIfRequired();
    if (FileCheckedOutByUser(localPath)) return false;
    CQelFile* file = RefreshedFile(localPath);
    return file && file->IsCheckedOut();
}

bool CQelSmartIntegrator::NewerFileOnServer(const CQelString& localPath) {
    if (!MapperOrFail()) return false;
    FlushIfRequired();
    CQelFile* file = RefreshedFile(localPath);
    if (!file) return false;
    if (!FileExistsOnLocalHardDisk(file->GetLocalPath())) return true;
    const long long server = TicksOf(Property(*file, prop::kServerModificationTime));
    const long long client = TicksOf(Property(*file, prop::kClientModificationTime));
    // In 64 bits: a difference of more than 68 years does not wrap.
    return (server - client) / kTicksPerSecond > 0;
}

bool CQelSmartIntegrator::PreferDatabase(const CQelString& localPath) {
    return FileIsManageable(localPath) && FileExistsInDatabase(localPath);
}

CQelString CQelSmartIntegrator::GetModificationTimeString(const CQelString& localPath) {
    if (!MapperOrFail()) return CQelString("");
    long long ticks = 0;
    if (PreferDatabase(localPath)) {
        FlushIfRequired();
        CQelFile* file = RefreshedFile(localPath);
        if (!file) return CQelString("");
        const CQelString seconds = Property(*file, prop::kFileTimeServer);
        if (seconds.IsEmpty()) {
            SetLastError(QEL_E_INVALIDDATA);
            return CQelString("");
        }
        // Seconds as 64 bits: beyond 2038 as well.
        ticks = (seconds.AsInt64() + kSecondsTo1970) * kTicksPerSecond;
    } else {
        win::WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!LocalFileData(localPath, data)) return CQelString("");
        ticks = TicksOf(data.ftLastWriteTime);
    }
    return LocalTimeText(ticks);
}

long long CQelSmartIntegrator::GetFileSize64(const CQelString& localPath) {
    if (!MapperOrFail()) return -1;
    if (PreferDatabase(localPath)) {
        FlushIfRequired();
        CQelFile* file = RefreshedFile(localPath);
        if (!file) return -1;
        const CQelString size = Property(*file, prop::kFileSizeServer);
        // A size the service does not tell is no answer, never size 0.
        if (size.IsEmpty()) {
            SetLastError(QEL_E_INVALIDDATA);
            return -1;
        }
        return size.AsInt64();
    }
    win::WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!LocalFileData(localPath, data)) return -1;
    return static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

unsigned long CQelSmartIntegrator::GetFileSize(const CQelString& localPath) {
    const long long size = GetFileSize64(localPath);
    if (size < 0) return kNoSize;
    if (size >= static_cast<long long>(kNoSize)) {
        SetLastError(kArithmeticOverflow);
        return kNoSize;
    }
    return static_cast<unsigned long>(size);
}

int CQelSmartIntegrator::GetFileStatuses(const CQelArray<CQelString>& localPaths, CQelArray<sQelFileStatus>& statuses) {
    CQelMapper* mapper = MapperOrFail();
    if (!mapper) return -1;
    mapper->RefreshManagedPaths();
    std::vector<sQelFileStatus> records(static_cast<std::size_t>(localPaths.GetSize()));
    // The paths of each project, with their records.
    std::map<std::u16string, std::vector<std::pair<std::size_t, CQelString>>> byProject;
    std::map<std::u16string, CQelString> projectNames;
    int managed = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        sQelFileStatus& s = records[i];
        s.strLocalPath = localPaths[static_cast<int>(i)];
        CQelString namespacePath;
        if (!mapper->MapManagedPath(s.strLocalPath, namespacePath)) {
            s.strNamespacePath = CQelString("");
            continue;
        }
        s.strNamespacePath = namespacePath;
        CQelString project;
        CQelString below;
        if (!SplitProjectPath(namespacePath, project, below)) continue;
        s.bManaged = true;
        ++managed;
        CQelString key(project);
        key.MakeLower();
        const std::u16string projectKey(reinterpret_cast<const char16_t*>(static_cast<const unsigned short*>(key)),
                                        key.GetLength());
        projectNames.emplace(projectKey, project);
        byProject[projectKey].emplace_back(i, below);
    }
    CQelIntegrator* integrator = managed > 0 ? GetIntegrator(mapper->GetConnectPolicy()) : nullptr;
    if (integrator) FlushIfRequired();
    for (auto& [projectKey, paths] : byProject) {
        if (!integrator) break;
        CQelString joined;
        for (std::size_t n = 0; n < paths.size(); ++n) {
            if (n) joined += static_cast<unsigned short>(StatusSlots::kRecordSeparator);
            joined += paths[n].second;
        }
        CQelString projectPath("\\Workspace\\");
        projectPath += projectNames[projectKey];
        CQelCommand command(CQelString(qelcontract::op::kGetFileStatuses), projectPath, 2, 0, nullptr);
        command.SetHwnd(-1);
        command.SetAt(StatusSlots::kPaths, joined);
        if (!integrator->RunCommand(command)) continue; // the records say what the registry knows
        const CQelString answer = command.GetString(StatusSlots::kOutRecords);
        const std::vector<CQelString> answers =
            answer.IsEmpty() ? std::vector<CQelString>() : Pieces(answer, StatusSlots::kRecordSeparator);
        for (std::size_t n = 0; n < paths.size() && n < answers.size(); ++n) {
            sQelFileStatus& s = records[paths[n].first];
            const std::vector<CQelString> f = Pieces(answers[n], StatusSlots::kFieldSeparator);
            s.bAsked = true;
            if (f.size() < static_cast<std::size_t>(StatusSlots::kFieldCount) ||
                f[StatusSlots::kFieldIsFile].AsInt(10) != 1) {
                continue;
            }
            namespace bits = qelcontract::wkspc_flags;
            const long flags = f[StatusSlots::kFieldFlags].AsLong(10);
            s.bInDatabase = true;
            s.bCheckedOutByUser = (flags & bits::kCheckedOutByMe) != 0;
            s.bCheckedOut = (flags & (bits::kCheckedOutByMe | bits::kCheckedOutByOther)) != 0;
            s.bCheckedOutByAnotherUser = (flags & bits::kCheckedOutByOther) != 0;
            s.strLockedBy = f[StatusSlots::kFieldLockedBy];
            const CQelString& state = f[StatusSlots::kFieldCopyState];
            s.bChangedLocally = state.CompareNoCase(CQelString(qelcontract::word::kCopyChanged)) == 0;
            const bool missing = state.CompareNoCase(CQelString(qelcontract::word::kCopyMissing)) == 0;
            s.bNewerOnServer =
                missing || (TicksOf(f[StatusSlots::kFieldServerTime]) - TicksOf(f[StatusSlots::kFieldClientTime])) /
                                   kTicksPerSecond >
                               0;
        }
    }
    for (const sQelFileStatus& s : records) statuses.Add(s);
    SetLastError(0);
    return managed;
}

CQelString CQelSmartIntegrator::GetFileNameOnly(const CQelString& path) const { return CQelPath(path).GetName(); }

CQelString CQelSmartIntegrator::GetPathOnly(const CQelString& path) const {
    return CQelPath(path).GetShellPath(true).GetString();
}
