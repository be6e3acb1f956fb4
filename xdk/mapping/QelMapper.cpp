#include "mapping/QelMapper.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "database/QelFolder.h"
#include "integration/QelIntegrator.h"
#include "mapping/internal/QelMapperData.h"
#include "mapping/internal/QelMapperRegistry.h"
#include "namespace/QelNamespaceProxy.h"
#include "namespace/internal/QelInternal.h"
#include "qelcontract/QelNamespaceContract.h"
#include "qelplat/file.h"
#include "qelplat/registry.h"
#include "qelplat/ui.h"

using Data = _tQelMapperData;
using Project = _tQelMapperData::sProjectData;
using Mapping = _tQelMapperData::sMappingData;
using qelmapping::FoldedUnit;
using qelmapping::FolderIndex;

namespace {

// --- the process-wide answers of the connect question ----------------------------

bool g_asked = false;
bool g_connect = true;
// Sampled once when the library is loaded: SHIFT held then asks again.
const bool g_shiftAtLoad = (win::GetAsyncKeyState(win::VK_SHIFT) & 0x8000) != 0;

bool ShiftDown() { return (win::GetAsyncKeyState(win::VK_SHIFT) & 0x8000) != 0; }

// The connect question (template 7002): its texts are the library's
// message texts of these ids (7003, the title of the template's group box
// "Options", is not part of the platform's dialog record).
constexpr int kConnectTemplate = 7002;
constexpr unsigned int kConnectCaption = 7002;
constexpr unsigned int kConnectText = 7005;
constexpr unsigned int kConnectButtonText = 7006;
constexpr unsigned int kOfflineButtonText = 7007;
constexpr unsigned int kDontAskText = 7008;
constexpr int kConnectButton = 6;
constexpr int kOfflineButton = 7;
constexpr int kDontAskBox = 10002;

std::u16string Units(const CQelString& text) {
    const unsigned short* units = text;
    return units ? std::u16string(units, units + text.GetLength()) : std::u16string();
}

// Shows the question; the button that ended it (IDCANCEL when closed) and
// the check box as the user left it.
int AskToConnect(win::HWND owner, const CQelString& connectionText, bool& dontAsk) {
    win::DialogTemplate dialog;
    dialog.templateId = kConnectTemplate;
    dialog.caption = Units(QelLibraryText(kConnectCaption, "Connect or Work Offline?"));
    // A host's text goes through the 8-bit code page, as the dialog's
    // text always has.
    dialog.text = connectionText.IsEmpty()
                      ? Units(QelLibraryText(kConnectText,
                                             "The application is requesting access to files stored on "
                                             "a remote version control server. Do you want to proceed?"))
                      : Units(CQelString(static_cast<const char*>(connectionText)));
    dialog.buttons = {{kConnectButton, Units(QelLibraryText(kConnectButtonText, "&Connect")), true},
                      {kOfflineButton, Units(QelLibraryText(kOfflineButtonText, "&Work Offline")), false}};
    dialog.checkBoxes = {
        {kDontAskBox, Units(QelLibraryText(kDontAskText, "do &not ask unless the SHIFT key is down")), dontAsk}};
    const int answer = win::DialogBox(owner, dialog);
    dontAsk = dialog.checkBoxes.front().checked;
    return answer;
}

// --- local paths -------------------------------------------------------------------

bool IsSlashUnit(unsigned short c) { return c == '/' || c == '\\'; }

// The key of a mapping switched off for its branch and database: "-".
bool IsOffKey(const CQelString& key) { return key.GetLength() == 1 && key.GetAt(0) == '-'; }

void AssignUnits(std::u16string& target, const CQelString& text) {
    const unsigned short* units = text;
    if (units) {
        target.assign(units, units + text.GetLength());
    } else {
        target.clear();
    }
}

// The text of `root` without one trailing slash.
std::u16string_view RootStem(const std::u16string& root) {
    std::u16string_view stem(root);
    if (!stem.empty() && IsSlashUnit(stem.back())) stem.remove_suffix(1);
    return stem;
}

// Whether `text` lies at or below the folder `stem` (ignoring case, the
// two slashes alike): equal, or followed by a slash. A plain text prefix
// is not enough: "C:\korvaneWork2" is not below "C:\korvaneWork".
bool AtOrBelow(std::u16string_view text, std::u16string_view stem) {
    if (stem.empty() || text.size() < stem.size()) return false;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        if (FoldedUnit(text[i]) != FoldedUnit(stem[i])) return false;
    }
    return text.size() == stem.size() || IsSlashUnit(text[stem.size()]);
}

// `text` below `from` moved below `to`: `to`'s stem and the rest of `text`
// after `from`'s stem.
void Rebase(std::u16string& text, const std::u16string& from, const std::u16string& to) {
    const std::u16string_view fromStem = RootStem(from);
    if (!AtOrBelow(text, fromStem)) return;
    std::u16string moved(RootStem(to));
    moved.append(text, fromStem.size());
    text.swap(moved);
}

// Backslashes and one trailing slash (MakeBackwardSlashes, AddTrailingSlash).
void Normalise(std::u16string& text) {
    std::replace(text.begin(), text.end(), u'/', u'\\');
    if (text.empty() || !IsSlashUnit(text.back())) text.push_back(u'\\');
}

void Fold(const std::u16string& text, std::u16string& folded) {
    folded.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) folded[i] = FoldedUnit(text[i]);
}

// --- loading -----------------------------------------------------------------------

// A key's subkey or value names, read whole: `enumerate` is
// RegEnumKeyExA or RegEnumValueA in the form (key, index, name, chars).
template <class Enumerate>
std::vector<std::string> EnumeratedNames(win::HKEY key, win::DWORD longest, Enumerate enumerate) {
    std::vector<std::string> names;
    std::vector<char> name(static_cast<std::size_t>(longest) + 2);
    for (win::DWORD index = 0;;) {
        win::DWORD chars = static_cast<win::DWORD>(name.size());
        const win::LSTATUS status = enumerate(key, index, name.data(), &chars);
        if (status == win::ERROR_MORE_DATA) { // grown since: read it again with room for it
            name.resize(name.size() * 2);
            continue;
        }
        if (status != win::ERROR_SUCCESS) break;
        names.emplace_back(name.data(), chars);
        ++index;
    }
    return names;
}

std::vector<std::string> SubkeyNames(win::HKEY key) {
    win::DWORD longest = 0;
    win::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, &longest, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr);
    return EnumeratedNames(key, longest, [](win::HKEY k, win::DWORD i, char* name, win::DWORD* chars) {
        return win::RegEnumKeyExA(k, i, name, chars, nullptr, nullptr, nullptr, nullptr);
    });
}

std::vector<std::string> ValueNames(win::HKEY key) {
    win::DWORD longest = 0;
    win::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longest, nullptr,
                          nullptr, nullptr);
    return EnumeratedNames(key, longest, [](win::HKEY k, win::DWORD i, char* name, win::DWORD* chars) {
        return win::RegEnumValueA(k, i, name, chars, nullptr, nullptr, nullptr, nullptr);
    });
}

std::vector<int> DecimalList(const CQelString& text) {
    std::vector<CQelString> pieces;
    text.Split(pieces, '|');
    std::vector<int> values;
    values.reserve(pieces.size());
    for (const CQelString& piece : pieces) values.push_back(piece.AsInt(10));
    return values;
}

void LoadBranches(win::HKEY key, Project& project) {
    const std::string user(static_cast<const char*>(project.user));
    const CQelString active = qelmapping::ReadString(key, (qelmapping::kActiveBranchesPrefix + user).c_str());
    if (active.IsEmpty()) return;
    std::vector<std::vector<int>> branches;
    for (const int id : DecimalList(active)) {
        std::vector<int> path =
            DecimalList(qelmapping::ReadString(key, (qelmapping::kBranchPathPrefix + std::to_string(id)).c_str()));
        branches.push_back(std::move(path));
    }
    project.branches = std::move(branches);
}

// The decimal value of text[from, to) as AsInt reads it; 0 when empty.
int DecimalAt(const std::string& text, std::size_t from, std::size_t to) {
    if (to <= from) return 0;
    return CQelString(text.substr(from, to - from).c_str()).AsInt(10);
}

void AddMapping(Project& project, const CQelString& workingFolder, int branch, int database, const CQelPath& dbPath) {
    Mapping mapping;
    mapping.branch = branch;
    mapping.database = database;
    mapping.dbPath = dbPath;
    project.mappings.emplace_back(workingFolder, std::move(mapping));
}

void LoadDatabases(win::HKEY key, Project& project) {
    static constexpr std::string_view kSuffix = "_WorkingPath";
    constexpr std::size_t kShortestName = 14;
    for (const std::string& name : ValueNames(key)) {
        if (name.size() < kShortestName || (name[0] != 'h' && name[0] != 'b') ||
            name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
            continue;
        }
        int branch = 0;
        int database = 0;
        std::string dbPathName;
        const std::size_t p = name.find('_');
        if (name[0] == 'h') {
            if (project.branches) continue;
            database = DecimalAt(name, 1, p);
            dbPathName = "h" + std::to_string(database) + "_FullDbPath";
        } else {
            const std::size_t q = name.find('_', p + 1);
            if (p == std::string::npos || p < 2 || q == std::string::npos || q <= p) continue;
            branch = DecimalAt(name, 1, p);
            database = DecimalAt(name, p + 2, q);
            dbPathName = "b" + std::to_string(branch) + "_h" + std::to_string(database) + "_FullDbPath";
        }
        CQelString folder = qelmapping::ReadString(key, name.c_str());
        if (folder.IsEmpty()) continue;
        const bool off = IsOffKey(folder);
        if (!off && !IsSlashUnit(folder.GetAt(folder.GetLength() - 1))) folder += '\\';
        if (database == 0) continue;
        if (database == 1) {
            AddMapping(project, folder, branch, 1, CQelPath(project.name));
            continue;
        }
        CQelPath dbPath(qelmapping::ReadString(key, dbPathName.c_str()));
        dbPath.MakeBackwardSlashes();
        if (dbPath.GetLength() > 1 && IsSlashUnit(dbPath.GetString().GetAt(dbPath.GetLength() - 1))) {
            CQelString trimmed = dbPath.GetString().Left(dbPath.GetLength() - 1);
            dbPath = CQelPath(trimmed);
        }
        if (!dbPath.IsEmpty() || off) AddMapping(project, folder, branch, database, dbPath);
    }
    // Mapping order: keys descending, equal keys in load order.
    std::stable_sort(project.mappings.begin(), project.mappings.end(),
                     [](const auto& a, const auto& b) { return a.first.CompareNoCase(b.first) > 0; });
}

bool IsActive(const Project& project, int branch) {
    if (branch == 0 || !project.branches) return true;
    for (const std::vector<int>& path : *project.branches) {
        if (std::find(path.begin(), path.end(), branch) != path.end()) return true;
    }
    return false;
}

// A "-" mapping of the same database on a branch nearer than m's, in some
// branch path, switches m off.
bool IsHidden(const Project& project, const Mapping& m) {
    if (!project.branches) return false;
    for (const auto& [key, d] : project.mappings) {
        if (!IsOffKey(key) || d.database != m.database) continue;
        for (const std::vector<int>& path : *project.branches) {
            const auto own = std::find(path.begin(), path.end(), m.branch);
            if (std::find(path.begin(), own, d.branch) != own) return true;
        }
    }
    return false;
}

bool InDeletedItems(const Project& project, const Mapping& m) {
    const CQelString& path = m.dbPath.GetString();
    const unsigned int skip = project.name.GetLength();
    if (path.GetLength() < skip) return false;
    return path.Mid(skip).BeginsWithNoCase(CQelString("\\Deleted Items\\"));
}

void Derive(Project& project) {
    for (auto& [key, m] : project.mappings) {
        const bool active = IsActive(project, m.branch);
        const bool deleted = InDeletedItems(project, m);
        m.components = m.dbPath.CountComponents();
        m.listed = !IsOffKey(key) && active && !deleted;
        m.usable = active && !deleted && !IsHidden(project, m);
    }
}

void ReleaseProjects(Data& data) {
    data.projects.clear();
    data.mappingIndex.Clear();
    data.fallbackIndex.Clear();
    data.unindexed.clear();
}

void Index(Data& data) {
    for (std::uint32_t p = 0; p < data.projects.size(); ++p) {
        const Project& project = *data.projects[p];
        for (std::uint32_t i = 0; i < project.mappings.size(); ++i) {
            if (!data.mappingIndex.Add(project.mappings[i].first, {p, i})) data.unindexed.push_back({p, i});
        }
        if (!project.branches && !project.workingPath.IsEmpty()) data.fallbackIndex.Add(project.workingPath, {p, 0});
    }
}

void LoadProjects(Data& data) {
    ReleaseProjects(data);
    win::HKEY workspace = nullptr;
    if (win::RegCreateKeyExA(win::HKEY_CURRENT_USER, qelmapping::kWorkspaceKey, 0, nullptr,
                             win::REG_OPTION_NON_VOLATILE, win::KEY_READ | win::KEY_WRITE, nullptr, &workspace,
                             nullptr) != win::ERROR_SUCCESS) {
        return;
    }
    data.workingRoot = CQelPath(qelmapping::ReadString(workspace, qelmapping::kWorkingPathRoot));
    data.unmappedRoot = CQelPath(qelmapping::ReadString(workspace, qelmapping::kWorkingPathRootUnmapped));
    data.useDriveMapping = qelmapping::ReadDword(workspace, qelmapping::kUseDriveMapping, 0) == 1;
    for (const std::string& name : SubkeyNames(workspace)) {
        win::HKEY key = nullptr;
        if (win::RegOpenKeyExA(workspace, name.c_str(), 0, win::KEY_READ | win::KEY_WRITE, &key) !=
            win::ERROR_SUCCESS) {
            continue;
        }
        auto project = std::make_unique<Project>();
        project->name = CQelString(name.c_str());
        project->host = qelmapping::ReadString(key, qelmapping::kHostname);
        project->user = qelmapping::ReadString(key, qelmapping::kQelUsername);
        project->unloaded = qelmapping::ReadString(key, qelmapping::kUnloaded).AsBool(false);
        project->workingPath = qelmapping::ReadString(key, qelmapping::kWorkingPath);
        if (!project->workingPath.IsEmpty() &&
            !project->workingPath.EndsWith(reinterpret_cast<const unsigned short*>(u"\\"))) {
            project->workingPath += '\\';
        }
        LoadBranches(key, *project);
        LoadDatabases(key, *project);
        win::RegCloseKey(key);
        if (project->name.IsEmpty()) continue;
        Derive(*project);
        data.projects.push_back(std::move(project));
    }
    win::RegCloseKey(workspace);
    Index(data);
}

// The namespace path for a local path that lies below `key` (`rest`
// after it): "\Workspace\" + database path + "\" + rest.
CQelString NamespacePathOf(const CQelString& dbPath, std::u16string_view rest, const CQelString& localPath) {
    CQelString path("\\Workspace\\");
    path += dbPath;
    if (rest.empty() || !IsSlashUnit(rest.front())) path += '\\';
    if (!rest.empty())
        path.Append(reinterpret_cast<const unsigned short*>(rest.data()), static_cast<unsigned int>(rest.size()));
    const unsigned int length = localPath.GetLength();
    const bool localEndsInSlash = length > 0 && IsSlashUnit(localPath.GetAt(length - 1));
    if (!localEndsInSlash && path.GetLength() > 0 && path.GetAt(path.GetLength() - 1) == '\\') {
        path.Delete(static_cast<int>(path.GetLength()) - 1, 1);
    }
    return path;
}

// Whether key (as given) is a prefix of the text (the two slashes alike,
// ignoring case).
bool KeyPrefixes(const CQelString& key, const std::u16string& text) {
    const unsigned short* units = key;
    const unsigned int length = key.GetLength();
    if (length > text.size()) return false;
    for (unsigned int i = 0; i < length; ++i) {
        if (FoldedUnit(units[i]) != FoldedUnit(text[i])) return false;
    }
    return true;
}

// Maps the prepared forms A and B; false when no project holds them.
bool MapForms(Data& data, const CQelString& localPath, CQelString& namespacePath) {
    Fold(data.scratchB, data.foldedB);
    const bool same = data.scratchA == data.scratchB;
    if (!same) Fold(data.scratchA, data.foldedA);
    std::vector<FolderIndex::Candidate>& found = data.found;
    found.clear();
    data.mappingIndex.Find(data.foldedB, found);
    if (!same) data.mappingIndex.Find(data.foldedA, found);
    for (const FolderIndex::Candidate& c : data.unindexed) {
        const CQelString& key = data.projects[c.project]->mappings[c.mapping].first;
        if (KeyPrefixes(key, data.scratchB) || KeyPrefixes(key, data.scratchA)) found.push_back(c);
    }
    std::sort(found.begin(), found.end());
    found.erase(
        std::unique(found.begin(), found.end(), [](const auto& a, const auto& b) { return !(a < b) && !(b < a); }),
        found.end());
    // The first project with a usable mapping; in it the first mapping of
    // the deepest database path.
    for (std::size_t i = 0; i < found.size();) {
        const std::uint32_t p = found[i].project;
        const Project& project = *data.projects[p];
        const std::pair<CQelString, Mapping>* best = nullptr;
        for (; i < found.size() && found[i].project == p; ++i) {
            const auto& entry = project.mappings[found[i].mapping];
            if (!entry.second.usable) continue;
            if (best && best->second.components >= entry.second.components) continue;
            best = &entry;
        }
        if (!best) continue;
        const std::u16string& text = KeyPrefixes(best->first, data.scratchB) ? data.scratchB : data.scratchA;
        namespacePath = NamespacePathOf(best->second.dbPath.GetString(),
                                        std::u16string_view(text).substr(best->first.GetLength()), localPath);
        return true;
    }
    // Projects without branch list by their working path.
    found.clear();
    data.fallbackIndex.Find(data.foldedB, found);
    if (!same) data.fallbackIndex.Find(data.foldedA, found);
    if (found.empty()) return false;
    const Project& project = *data.projects[std::min_element(found.begin(), found.end())->project];
    const std::u16string& text = KeyPrefixes(project.workingPath, data.scratchB) ? data.scratchB : data.scratchA;
    namespacePath =
        NamespacePathOf(project.name, std::u16string_view(text).substr(project.workingPath.GetLength()), localPath);
    return true;
}

bool MapText(Data& data, const CQelString& text, const CQelString& localPath, CQelString& namespacePath) {
    AssignUnits(data.scratchA, text);
    data.scratchB = data.scratchA;
    if (data.useDriveMapping) {
        std::u16string working;
        std::u16string unmapped;
        AssignUnits(working, data.workingRoot.GetString());
        AssignUnits(unmapped, data.unmappedRoot.GetString());
        Rebase(data.scratchB, unmapped, working);
        Rebase(data.scratchA, working, unmapped);
    }
    Normalise(data.scratchA);
    Normalise(data.scratchB);
    return MapForms(data, localPath, namespacePath);
}

// The path with its links resolved, when that differs from it.
bool ResolvedForm(const CQelString& localPath, CQelString& resolved) {
    const char* narrow = localPath;
    if (!narrow || !*narrow) return false;
    const win::DWORD needed = win::GetFinalPathNameA(narrow, nullptr, 0);
    if (needed == 0) return false;
    std::string buffer(needed, '\0');
    const win::DWORD length = win::GetFinalPathNameA(narrow, buffer.data(), needed);
    if (length == 0 || length >= needed) return false;
    buffer.resize(length);
    resolved = CQelString(buffer.c_str());
    return resolved.Compare(localPath) != 0;
}

} // namespace

// --- FolderIndex -------------------------------------------------------------------

namespace qelmapping {

namespace {
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;
inline std::uint64_t Step(std::uint64_t hash, unsigned short unit) { return (hash ^ unit) * kFnvPrime; }
} // namespace

void FolderIndex::Clear() {
    m_entries.clear();
    m_slots.clear();
}

const FolderIndex::Entry* FolderIndex::Probe(std::uint64_t hash, std::u16string_view key) const {
    if (m_slots.empty()) return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t index = m_slots[slot];
        if (index == 0) return nullptr;
        const Entry& entry = m_entries[index - 1];
        if (entry.hash == hash && entry.key == key) return &entry;
    }
}

void FolderIndex::Rehash(std::size_t slots) {
    m_slots.assign(slots, 0);
    const std::size_t mask = slots - 1;
    for (std::uint32_t i = 0; i < m_entries.size(); ++i) {
        std::size_t slot = m_entries[i].hash & mask;
        while (m_slots[slot] != 0) slot = (slot + 1) & mask;
        m_slots[slot] = i + 1;
    }
}

bool FolderIndex::Add(const CQelString& key, Candidate candidate) {
    const unsigned int length = key.GetLength();
    if (length == 0 || !IsSlashUnit(key.GetAt(length - 1))) return false;
    std::u16string folded(length, u'\0');
    std::uint64_t hash = kFnvOffset;
    const unsigned short* units = key;
    for (unsigned int i = 0; i < length; ++i) {
        folded[i] = FoldedUnit(units[i]);
        hash = Step(hash, folded[i]);
    }
    if (const Entry* there = Probe(hash, folded)) {
        m_entries[static_cast<std::size_t>(there - m_entries.data())].candidates.push_back(candidate);
        return true;
    }
    m_entries.push_back(Entry{std::move(folded), hash, {candidate}});
    if (m_entries.size() * 2 > m_slots.size()) {
        Rehash(std::max<std::size_t>(16, m_slots.size() * 2));
    } else {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = hash & mask;
        while (m_slots[slot] != 0) slot = (slot + 1) & mask;
        m_slots[slot] = static_cast<std::uint32_t>(m_entries.size());
    }
    return true;
}

void FolderIndex::Find(std::u16string_view folded, std::vector<Candidate>& found) const {
    if (m_entries.empty()) return;
    std::uint64_t hash = kFnvOffset;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        hash = Step(hash, folded[i]);
        if (folded[i] != u'\\') continue;
        if (const Entry* entry = Probe(hash, folded.substr(0, i + 1))) {
            found.insert(found.end(), entry->candidates.begin(), entry->candidates.end());
        }
    }
}

} // namespace qelmapping

// --- CQelMapper --------------------------------------------------------------------

CQelMapper::CQelMapper() : m_pData(new (std::nothrow) Data) {}

CQelMapper::CQelMapper(const CQelMapper& other) : CQelObject(other), m_pData(new (std::nothrow) Data) {
    if (!m_pData || !other.m_pData) return;
    m_pData->parentWindow = other.m_pData->parentWindow;
    m_pData->connectionText = other.m_pData->connectionText;
    m_pData->policy = other.m_pData->policy;
    if (!other.m_pData->projects.empty()) LoadProjects(*m_pData);
}

CQelMapper& CQelMapper::operator=(const CQelMapper& other) {
    if (this == &other) return *this;
    CQelObject::operator=(other);
    if (!m_pData || !other.m_pData) return *this;
    m_pData->parentWindow = other.m_pData->parentWindow;
    m_pData->connectionText = other.m_pData->connectionText;
    m_pData->policy = other.m_pData->policy;
    LoadProjects(*m_pData);
    return *this;
}

CQelMapper::~CQelMapper() { delete m_pData; }

CQelObject* CQelMapper::_Create() { return new (std::nothrow) CQelMapper(); }

bool CQelMapper::InitInstance(CQelIntegrator* integrator, eInit_ConnectPolicy policy) {
    if (!m_pData) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    if (integrator && integrator != m_pData->integrator) {
        // The integrator held so far is this mapper's: ended and deleted,
        // not left behind.
        if (m_pData->integrator) {
            if (m_pData->integrator->IsInitialized()) m_pData->integrator->ExitInstance();
            delete m_pData->integrator;
        }
        m_pData->integrator = integrator;
        m_pData->initialised = false;
    }
    m_pData->policy = policy;
    LoadProjects(*m_pData);
    return true;
}

bool CQelMapper::InitInstance(CQelIntegrator* integrator, bool ask) {
    return InitInstance(integrator, ask ? eInit_ConnectStored : eInit_ConnectAlways);
}

bool CQelMapper::ExitInstance() {
    if (!m_pData) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    if (m_pData->integrator) {
        if (m_pData->integrator->IsInitialized()) m_pData->integrator->ExitInstance();
        delete m_pData->integrator;
    }
    m_pData->integrator = nullptr;
    m_pData->initialised = false;
    return true;
}

CQelIntegrator* CQelMapper::GetIntegrator(eInit_ConnectPolicy policy) {
    if (!m_pData) {
        SetLastError(QEL_E_INTERNALDATA);
        return nullptr;
    }
    Data& data = *m_pData;
    if (data.integrator && data.initialised) return data.integrator;
    const eInit_ConnectPolicy p = policy == eInit_ConnectStored ? data.policy : policy;
    if (ShiftDown() || (p == eInit_ConnectAskAgain && !g_connect) || p == eInit_ConnectAsk) g_asked = false;
    if (p != eInit_ConnectAlways) {
        if (!g_asked && data.parentWindow != -1) {
            g_asked = true;
            bool dontAsk = qelmapping::ReadUserDword(qelmapping::kIntegrationsKey,
                                                     qelmapping::kDontAskAboutWorkingOffline, 0) != 0;
            if (data.policy == eInit_ConnectAsk || p == eInit_ConnectAskAgain) dontAsk = false;
            if (dontAsk && !ShiftDown() && !g_shiftAtLoad) {
                g_connect =
                    qelmapping::ReadUserDword(qelmapping::kIntegrationsKey, qelmapping::kConnectToServer, 1) != 0;
            } else {
                const win::HWND owner =
                    data.parentWindow == 0 ? GetCallerWindow() : QelHwndFrom(static_cast<QelWindow>(data.parentWindow));
                const int answer = AskToConnect(owner, data.connectionText, dontAsk);
                qelmapping::WriteUserDword(qelmapping::kIntegrationsKey, qelmapping::kDontAskAboutWorkingOffline,
                                           dontAsk ? 1 : 0);
                g_connect = answer == kConnectButton;
                qelmapping::WriteUserDword(qelmapping::kIntegrationsKey, qelmapping::kConnectToServer,
                                           g_connect ? 1 : 0);
                if (!g_connect) return nullptr;
            }
        }
        if (!g_connect) return nullptr;
    }
    if (!data.integrator) {
        data.integrator = new (std::nothrow) CQelIntegrator();
        if (!data.integrator) return nullptr;
    }
    if (!data.integrator->InitInstance()) {
        TakeLastErrorOf(*data.integrator);
        delete data.integrator;
        data.integrator = nullptr;
        data.initialised = false;
        return nullptr;
    }
    data.initialised = true;
    static_cast<void>(data.integrator->CreateWorkspace(CQelString("CQelMapper")));
    return data.integrator;
}

eInit_ConnectPolicy CQelMapper::GetConnectPolicy() {
    if (!m_pData) {
        SetLastError(QEL_E_INTERNALDATA);
        return eInit_ConnectStored;
    }
    return m_pData->policy;
}

bool CQelMapper::MapManagedPath(const CQelString& localPath, CQelString& namespacePath) {
    if (!m_pData) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    SetLastError(0);
    if (MapText(*m_pData, localPath, localPath, namespacePath)) return true;
    // A path through a symbolic link: the folder the link leads into.
    CQelString resolved;
    if (ResolvedForm(localPath, resolved) && MapText(*m_pData, resolved, localPath, namespacePath)) return true;
    namespacePath = CQelString("");
    return false;
}

CQelNode* CQelMapper::GetManagedNode(const CQelString& namespacePath) {
    if (!m_pData) {
        SetLastError(QEL_E_INTERNALDATA);
        return nullptr;
    }
    CQelIntegrator* integrator = GetIntegrator(eInit_ConnectStored);
    if (!integrator) {
        SetLastError(QEL_E_INTERNALDATA);
        return nullptr;
    }
    return integrator->FindNode(namespacePath);
}

CQelFile* CQelMapper::MapAndGetManagedFile(const CQelString& localPath) {
    CQelString namespacePath;
    if (!MapManagedPath(localPath, namespacePath)) return nullptr;
    CQelNode* node = GetManagedNode(namespacePath);
    if (!node || !node->IsOfType(CQelFile::GetType())) return nullptr;
    return static_cast<CQelFile*>(node);
}

void CQelMapper::SetParentWindow(long window) {
    if (!m_pData) {
        SetLastError(QEL_E_INTERNALDATA);
        return;
    }
    m_pData->parentWindow = window;
}

int CQelMapper::GetManagedPaths(CQelArray<CQelMapperInfo>& infos) {
    if (!m_pData) {
        SetLastError(QEL_E_INTERNALDATA);
        return -1;
    }
    int appended = 0;
    for (const std::unique_ptr<Project>& project : m_pData->projects) {
        for (const auto& [key, mapping] : project->mappings) {
            if (!mapping.listed) continue;
            CQelMapperInfo info;
            info.strProjectName = project->name;
            info.strWorkingPath = key;
            info.strUserName = project->user;
            info.strHostName = project->host;
            info.bUnloaded = project->unloaded;
            infos.Add(info);
            ++appended;
        }
    }
    return appended;
}

bool CQelMapper::RefreshManagedPaths() {
    if (!m_pData) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    LoadProjects(*m_pData);
    return true;
}

void CQelMapper::SetConnectionText(const CQelString& text) {
    if (!m_pData) {
        SetLastError(QEL_E_INTERNALDATA);
        return;
    }
    m_pData->connectionText = text;
}
