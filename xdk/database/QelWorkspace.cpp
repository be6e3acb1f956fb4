#include "database/QelWorkspace.h"

#include <vector>

#include "database/internal/QelProjectLogOn.h"
#include "namespace/QelBrowseFilter.h"
#include "namespace/QelCommand.h"
#include "namespace/QelNamespaceProxy.h"
#include "namespace/QelProperty.h"
#include "namespace/internal/QelInternal.h"
#include "qelcontract/QelContract.h"

namespace {

bool IsIntegrator(const CQelNode* node) { return node && node->IsOfType(CQelType(CQelString(kQelIntegratorTypePath))); }

constexpr long kSlots = 20;
constexpr std::uint32_t kBadArgument = 0x10000fa2u;
constexpr std::uint32_t kNoStorage = 0x10000fa1u;

bool SameText(const CQelString& a, const CQelString& b) {
    // Two empty texts are equal without a call to Compare, and texts of different length never
    // reach it.
    return a.GetLength() == b.GetLength() && (a.GetLength() == 0 || a.Compare(b) == 0);
}

bool SameTextNoCase(const CQelString& a, const CQelString& b) {
    return a.GetLength() == b.GetLength() && (a.GetLength() == 0 || a.CompareNoCase(b) == 0);
}

// ProjectInsert and ProjectInsertEx.
void SetInsertSlots(CQelCommand& command, const CQelString& file, const CQelString& slot1Text,
                    const CQelString& slot2Text, const CQelString& slot3Text) {
    using Slots = qelcontract::slots::ProjectInsert;
    command.SetAt(Slots::kName, file);
    command.SetAt(Slots::kOption1, slot1Text);
    command.SetAt(Slots::kOption2, slot2Text);
    command.SetAt(Slots::kOption3, slot3Text);
}

} // namespace

// The parent is tested before the base class sees it, so a wrong one is not attached even for a
// moment.
CQelWorkspace::CQelWorkspace(CQelNode* parent)
    : CQelVirtualNode(IsIntegrator(parent) ? parent : nullptr), m_strFileName("") {
    // A parent was given but not taken, so it was refused. Building without a parent is allowed
    // and sets no error, whereas SetParent refuses null.
    if (parent && !GetParent()) SetLastError(kBadArgument);
}

bool CQelWorkspace::IsOpened() const { return IsIntegrator(GetParent()); }

void CQelWorkspace::SetParent(CQelNode* parent) {
    if (!IsIntegrator(parent)) {
        SetLastError(kBadArgument);
        return;
    }
    CQelVirtualNode::SetParent(parent);
}

CQelProject* CQelWorkspace::MakeProject(const CQelString& name) {
    CQelNode* node = GetOrCreateChildObject(name, CQelProject::GetType().GetString());
    auto* project = dynamic_cast<CQelProject*>(node);
    if (!project) {
        SetLastError(QEL_E_NOPROJECTOBJECT);
        return nullptr;
    }
    SetLastError(0);
    return project;
}

CQelProject* CQelWorkspace::AsProject(CQelNode* node) {
    auto* project = dynamic_cast<CQelProject*>(node);
    // The null test must come first: a null node makes the cast null, and the call on node is then
    // not reached.
    if (!project || !node->IsOfType(CQelProject::GetType())) {
        SetLastError(QEL_E_NOTAPROJECT);
        return nullptr;
    }
    SetLastError(0);
    return project;
}

CQelProject* CQelWorkspace::NewProject() {
    CQelCommand command(CQelString(qelcontract::op::kProjectNew), GetNamespacePath(), kSlots, 0, nullptr);
    if (!RunCommand(command)) return nullptr;
    return MakeProject(command.GetString(qelcontract::slots::ProjectNew::kOutName));
}

CQelProject* CQelWorkspace::NewProjectEx(const CQelString& name, const CQelString& server, const CQelString& slot2Text,
                                         const CQelString& slot3Text, const CQelString& slot4Text, const CQelString&,
                                         const CQelString&, const CQelString&) {
    using Slots = qelcontract::slots::ProjectNewEx;
    CQelCommand command(CQelString(qelcontract::op::kProjectNewEx), GetNamespacePath(), kSlots, 0, nullptr);
    command.SetAt(Slots::kName, name);
    command.SetAt(Slots::kServer, server);
    command.SetAt(Slots::kOption2, slot2Text);
    command.SetAt(Slots::kOption3, slot3Text);
    command.SetAt(Slots::kOption4, slot4Text);
    if (!RunCommand(command)) return nullptr;
    return MakeProject(command.GetString(Slots::kName));
}

CQelProject* CQelWorkspace::InsertProject(const CQelString& file, const CQelString& slot1Text,
                                          const CQelString& slot3Text, const CQelString& slot2Text) {
    CQelNamespaceProxy* proxy = GetNamespace();
    if (!proxy) {
        SetLastError(kNoStorage);
        return nullptr;
    }
    const bool old = proxy->IsOldNamespace();
    std::vector<CQelString> before;
    if (old) {
        for (CQelNode* child = GetFirstChild(nullptr); child; child = GetNextChild(nullptr))
            before.push_back(child->GetName());
    }
    using Slots = qelcontract::slots::ProjectInsert;
    CQelCommand command(CQelString(qelcontract::op::kProjectInsert), GetNamespacePath(), kSlots, 0, nullptr);
    SetInsertSlots(command, file, slot1Text, slot2Text, slot3Text);
    if (!RunCommand(command)) return nullptr;
    const CQelString wanted = command.GetString(Slots::kName);
    CQelString found("");
    if (old) {
        for (CQelNode* child = GetFirstChild(nullptr); child && found.IsEmpty(); child = GetNextChild(nullptr)) {
            bool known = false;
            for (const CQelString& name : before) known = known || SameText(name, child->GetName());
            if (!known) found = child->GetNamespacePath();
        }
    } else {
        CQelString base = GetNamespacePath();
        if (base.GetLength() == 0 || base[base.GetLength() - 1] != u'\\') base.Append(CQelString("\\"));
        CQelString name;
        if (proxy->GetFirstChildName(GetNamespacePath(), name) != 0) {
            SetLastError(QEL_E_NOPROJECTNAME);
            return nullptr;
        }
        for (;;) {
            CQelString path = base;
            path.Append(name);
            // An empty file name is a value like any other: that child is
            // not the one, and the search goes on.
            CQelString value = proxy->GetStringPropertyOf(CQelString(qelcontract::prop::kWkspcProjectFilename), path);
            if (!value.IsEmpty() && SameTextNoCase(value, wanted)) {
                found = path;
                break;
            }
            CQelString next;
            if (proxy->GetNextChildName(GetNamespacePath(), name, next) != 0) break;
            name = next;
        }
    }
    CQelString projectName =
        found.IsEmpty() ? CQelString("") : proxy->GetStringPropertyOf(CQelString(qelcontract::prop::kName), found);
    if (projectName.IsEmpty()) {
        SetLastError(QEL_E_NOPROJECTNAME);
        return nullptr;
    }
    return MakeProject(projectName);
}

CQelProject* CQelWorkspace::InsertProjectEx(const CQelString& file, const CQelString& slot1Text,
                                            const CQelString& slot2Text, const CQelString& slot3Text) {
    CQelCommand command(CQelString(qelcontract::op::kProjectInsertEx), GetNamespacePath(), kSlots, 0, nullptr);
    SetInsertSlots(command, file, slot1Text, slot2Text, slot3Text);
    if (!RunCommand(command)) return nullptr;
    for (CQelNode* child = GetFirstChild(nullptr); child; child = GetNextChild(nullptr)) {
        CQelProperty property{CQelString(qelcontract::prop::kWkspcProjectFilename), 0};
        if (child->GetProperty(property) && SameText(property.GetString(), file)) return AsProject(child);
    }
    SetLastError(QEL_E_NOPROJECTNAME);
    return nullptr;
}

CQelProject* CQelWorkspace::LoadNamed(const char* opCode, const CQelString& name) {
    CQelString path = GetNamespacePath();
    if (path.GetLength() == 0 || path[path.GetLength() - 1] != u'\\') path.Append(CQelString("\\"));
    path.Append(name);
    // Addressed to the project's future path, not to the workspace: "\Workspace" and "Demo" give
    // "\Workspace\Demo".
    CQelCommand command(CQelString(opCode), path, kSlots, 0, nullptr);
    if (!RunCommand(command)) return nullptr;
    return MakeProject(name);
}

CQelProject* CQelWorkspace::LoadProject(const CQelString& name) {
    return LoadNamed(qelcontract::op::kProjectLoad, name);
}

CQelProject* CQelWorkspace::LoadProjectAs(const CQelString& name) {
    return LoadNamed(qelcontract::op::kProjectLoadAs, name);
}

CQelProject* CQelWorkspace::LoadProjectEx(const CQelString& name, const CQelString& user, const CQelString& password,
                                          const CQelString& host, bool slot8Flag, eQelTimeSyncPolicy policy) {
    if (!QelRunProjectLoadEx(*this, GetNamespacePath(), name, user, password, host, slot8Flag, policy)) return nullptr;
    for (CQelNode* child = GetFirstChild(nullptr); child; child = GetNextChild(nullptr)) {
        if (SameTextNoCase(child->GetName(), name)) return AsProject(child);
    }
    SetLastError(QEL_E_NOPROJECTNAME);
    return nullptr;
}

bool CQelWorkspace::RunOnProject(const char* opCode, CQelProject*& project, std::uint32_t nullCode,
                                 bool noDialogWindow) {
    if (!project) {
        SetLastError(nullCode);
        return false;
    }
    CQelCommand command(CQelString(opCode), project->GetNamespacePath(), kSlots, 0, nullptr);
    if (noDialogWindow) command.SetHwnd(-1);
    if (!RunCommand(command)) return false;
    delete project;
    project = nullptr;
    return true;
}

bool CQelWorkspace::UnloadProject(CQelProject*& project) {
    return RunOnProject(qelcontract::op::kProjectUnload, project, kBadArgument, false);
}

bool CQelWorkspace::RemoveProject(CQelProject*& project, bool showDialog) {
    return RunOnProject(qelcontract::op::kProjectRemove, project, kNoStorage, !showDialog);
}

CQelProject* CQelWorkspace::GetProject(const CQelString& name) {
    CQelNode* node = GetNode(name);
    // No node at all and a node that is not a project give different codes; AsProject sets the
    // second.
    if (!node) {
        SetLastError(QEL_E_NOSUCHPROJECT);
        return nullptr;
    }
    return AsProject(node);
}

CQelProject* CQelWorkspace::BrowseForProject() {
    const CQelString projectType = CQelProject::GetType().GetString();
    const CQelString top("\\");
    CQelBrowseFilter filter;
    // The tree is hidden from the top, then the workspace and its projects are shown again without
    // their system folder and properties. Projects cannot be expanded and are the only type
    // accepted.
    filter.Hide(top);
    filter.Show(CQelString("\\Workspace"));
    filter.Show(projectType);
    filter.Hide(CQelString("\\Workspace\\DbItem\\FileFolder\\System"));
    filter.Hide(CQelString("\\Workspace\\DbItem\\Property"));
    filter.NoExpand(projectType);
    filter.NoDrag(top);
    filter.NoDrop(top);
    filter.NoLabelEdit(top);
    filter.DisableCommand(CQelString(""));
    filter.Accept(projectType);
    filter.SetRoot(GetNamespacePath());
    CQelNode* node = BrowseForObject(filter, QelLibraryText(972, "Select a project"), true);
    // Only a project is an answer.
    return node ? AsProject(node) : nullptr;
}
