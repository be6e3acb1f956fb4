// The object factory and the creators and type paths of the node classes.
#include <new>

#include "QelDiskItem.h"
#include "QelEventManager.h"
#include "QelFolder.h"
#include "QelGlobalSelection.h"
#include "QelHistory.h"
#include "QelIntegrator.h"
#include "QelMenu.h"
#include "QelNodeList.h"
#include "QelProject.h"
#include "QelType.h"
#include "QelUser.h"
#include "QelWorkspace.h"

// Turns a type into a new node object, and gives the library's classes their creators and type
// paths. CreateQelObject asks the hook held in this global first, then walks a fixed table of
// paths, and falls back to a plain CQelNode. The table and the GetType methods defined at the end
// share the same path constants, so the type a class reports and the path that selects it stay in
// step.
QelCreateUserObjectFn pfnCreateUserObject = nullptr;

namespace {

constexpr const char* kDbItem = "\\Workspace\\DbItem\\";
constexpr const char* kDbFolder = "\\Workspace\\DbItem\\FileFolder\\Folder\\";
constexpr const char* kFolder = "\\Workspace\\DbItem\\FileFolder\\Folder\\Asset\\";
constexpr const char* kProject = "\\Workspace\\DbItem\\FileFolder\\Folder\\Project\\";
constexpr const char* kFile = "\\Workspace\\DbItem\\FileFolder\\File\\Asset\\";
constexpr const char* kWorkspace = "\\Workspace\\Workspace\\";
constexpr const char* kUserGroup = "\\Workspace\\DbItem\\FileFolder\\System\\Folder\\System\\User\\";
// Unlike the other paths here, this one ends without a backslash. It extends kUserGroup by
// "UserEntry", so its table entry has to stand before that of the group.
constexpr const char* kUser = "\\Workspace\\DbItem\\FileFolder\\System\\Folder\\System\\User\\UserEntry";
constexpr const char* kVersionControl = "\\VersionControl\\";
constexpr const char* kHistory = "\\VersionControl\\History\\";
constexpr const char* kLabel = "\\VersionControl\\Label\\";
constexpr const char* kVersion = "\\VersionControl\\Version\\";
constexpr const char* kDiskItem = "\\Workspace\\DiskItem\\";
constexpr const char* kDiskFile = "\\Workspace\\DiskItem\\File\\";
constexpr const char* kDiskFolder = "\\Workspace\\DiskItem\\Folder\\";

template <class T>
CQelNode* MakeNode() {
    // Yields null when memory runs out, where plain new would throw; an exception from T's
    // constructor still passes through.
    return new (std::nothrow) T();
}

// Tried in order: every path comes before the paths it lies below.
struct FactoryEntry {
    const char* typePath;
    CQelNode* (*create)();
};
// Order example: kFolder and kProject both extend kDbFolder, which extends kDbItem, so these two
// general paths stand last. Placed earlier, they could claim a folder or project type and build
// the less specific class.
constexpr FactoryEntry kFactory[] = {
    {kUser, &MakeNode<CQelUser>},
    {kUserGroup, &MakeNode<CQelUserGroup>},
    {kVersion, &MakeNode<CQelHistoryVersion>},
    {kLabel, &MakeNode<CQelHistoryLabel>},
    {kHistory, &MakeNode<CQelHistory>},
    {kVersionControl, &MakeNode<CQelVersionControlItem>},
    {kDiskFile, &MakeNode<CQelDiskFile>},
    {kDiskFolder, &MakeNode<CQelDiskFolder>},
    {kDiskItem, &MakeNode<CQelDiskItem>},
    {kFile, &MakeNode<CQelFile>},
    {kFolder, &MakeNode<CQelFolder>},
    {kProject, &MakeNode<CQelProject>},
    {kWorkspace, &MakeNode<CQelWorkspace>},
    {kDbFolder, &MakeNode<CQelDbFolder>},
    {kDbItem, &MakeNode<CQelDbNode>},
};

} // namespace

CQelNode* CreateQelObject(const CQelType& type) {
    if (pfnCreateUserObject) {
        // A null from the hook means it declines the type, and the table decides.
        if (CQelNode* node = pfnCreateUserObject(type)) return node;
    }
    for (const FactoryEntry& entry : kFactory) {
        // The first match is final: a null from a failed allocation goes to the caller, with no
        // later entry tried.
        if (type.InheritsFrom(CQelString(entry.typePath))) return entry.create();
    }
    return MakeNode<CQelNode>();
}

// Class must be default-constructible and declare both members. GetType builds a fresh CQelType on
// each call.
#define QEL_DEFINE_CLASS_TYPE(Class, TypePath)                                  \
    CQelObject* Class::_Create() { return new (std::nothrow) Class(); }         \
    CQelType Class::GetType() { return CQelType(CQelString(TypePath)); }

// CQelUserManagementItem and CQelUserGroup report the same path, for which the table creates a
// CQelUserGroup. The closing names without backslashes, from "Integrator" on, have no table entry.
QEL_DEFINE_CLASS_TYPE(CQelDbNode, kDbItem)
QEL_DEFINE_CLASS_TYPE(CQelDbFolder, kDbFolder)
QEL_DEFINE_CLASS_TYPE(CQelFolder, kFolder)
QEL_DEFINE_CLASS_TYPE(CQelProject, kProject)
QEL_DEFINE_CLASS_TYPE(CQelFile, kFile)
QEL_DEFINE_CLASS_TYPE(CQelWorkspace, kWorkspace)
QEL_DEFINE_CLASS_TYPE(CQelUserManagementItem, kUserGroup)
QEL_DEFINE_CLASS_TYPE(CQelUserGroup, kUserGroup)
QEL_DEFINE_CLASS_TYPE(CQelUser, kUser)
QEL_DEFINE_CLASS_TYPE(CQelVersionControlItem, kVersionControl)
QEL_DEFINE_CLASS_TYPE(CQelHistory, kHistory)
QEL_DEFINE_CLASS_TYPE(CQelHistoryLabel, kLabel)
QEL_DEFINE_CLASS_TYPE(CQelHistoryVersion, kVersion)
QEL_DEFINE_CLASS_TYPE(CQelDiskItem, kDiskItem)
QEL_DEFINE_CLASS_TYPE(CQelDiskFile, kDiskFile)
QEL_DEFINE_CLASS_TYPE(CQelDiskFolder, kDiskFolder)
QEL_DEFINE_CLASS_TYPE(CQelIntegrator, "Integrator")
QEL_DEFINE_CLASS_TYPE(CQelNodeList, "NodeList")
QEL_DEFINE_CLASS_TYPE(CQelDbNodeList, "DbNodeList")
QEL_DEFINE_CLASS_TYPE(CQelDiskItemList, "DiskItemList")
QEL_DEFINE_CLASS_TYPE(CQelGlobalSelection, "GlobalSelection")
QEL_DEFINE_CLASS_TYPE(CQelMenu, "Menu")
QEL_DEFINE_CLASS_TYPE(CQelEventManager, "EventManager")
