// The database layer's classes: their type paths, and their place in the
// object factory.
#include "database/QelDiskItem.h"
#include "database/QelFolder.h"
#include "database/QelHistory.h"
#include "database/QelNodeList.h"
#include "database/QelProject.h"
#include "database/QelUser.h"
#include "database/QelWorkspace.h"
#include "namespace/internal/QelNodeFactory.h"
#include "qelcontract/QelContract.h"

namespace {

constexpr const char* kDbItem = "\\Workspace\\DbItem\\";
constexpr const char* kDbFolder = "\\Workspace\\DbItem\\FileFolder\\Folder\\";
constexpr const char* kFolder = "\\Workspace\\DbItem\\FileFolder\\Folder\\Asset\\";
constexpr const char* kProject = "\\Workspace\\DbItem\\FileFolder\\Folder\\Project\\";
constexpr const char* kFile = "\\Workspace\\DbItem\\FileFolder\\File\\Asset\\";
constexpr const char* kWorkspace = "\\Workspace\\Workspace\\";
constexpr const char* kUserGroup = "\\Workspace\\DbItem\\FileFolder\\System\\Folder\\System\\User\\";
constexpr const char* kUser = "\\Workspace\\DbItem\\FileFolder\\System\\Folder\\System\\User\\UserEntry";
constexpr const char* kVersionControl = "\\VersionControl\\";
constexpr const char* kHistory = "\\VersionControl\\History\\";
constexpr const char* kLabel = "\\VersionControl\\Label\\";
constexpr const char* kVersion = "\\VersionControl\\Version\\";
constexpr const char* kDiskItem = "\\Workspace\\DiskItem\\";
constexpr const char* kDiskFile = "\\Workspace\\DiskItem\\File\\";
constexpr const char* kDiskFolder = "\\Workspace\\DiskItem\\Folder\\";

constexpr QelNodeClassEntry kClasses[] = {
    {kUser, &QelMakeNode<CQelUser>},
    {kUserGroup, &QelMakeNode<CQelUserGroup>},
    {kVersion, &QelMakeNode<CQelHistoryVersion>},
    {kLabel, &QelMakeNode<CQelHistoryLabel>},
    {kHistory, &QelMakeNode<CQelHistory>},
    {kVersionControl, &QelMakeNode<CQelVersionControlItem>},
    {kDiskFile, &QelMakeNode<CQelDiskFile>},
    {kDiskFolder, &QelMakeNode<CQelDiskFolder>},
    {kDiskItem, &QelMakeNode<CQelDiskItem>},
    {kFile, &QelMakeNode<CQelFile>},
    {kFolder, &QelMakeNode<CQelFolder>},
    {kProject, &QelMakeNode<CQelProject>},
    {kWorkspace, &QelMakeNode<CQelWorkspace>},
    {kDbFolder, &QelMakeNode<CQelDbFolder>},
    {kDbItem, &QelMakeNode<CQelDbNode>},
};

[[maybe_unused]] const bool g_registered = QelRegisterNodeClasses(kClasses, std::size(kClasses));

} // namespace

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
QEL_DEFINE_CLASS_TYPE(CQelNodeList, qelcontract::word::kNodeList)
QEL_DEFINE_CLASS_TYPE(CQelDbNodeList, qelcontract::word::kDbNodeList)
QEL_DEFINE_CLASS_TYPE(CQelDiskItemList, qelcontract::word::kDiskItemList)
