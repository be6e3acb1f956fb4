// The names the library and a namespace service exchange over the binary
// contract (QelNamespaceContract.h): op-codes of commands, property names,
// the policy words commands take, the bits of "WkspcFlags" and of the
// command flags, and the parameter slots of each command.
//
// Each name is written once, in the lists below, and comes in two forms:
//   qelcontract::op::kCheckOut        const char[]     (the library, plug-ins)
//   qelcontract::u16::op::kCheckOut   const char16_t[] (a service's 16-bit text)
// and likewise prop:: and word::. Names match ignoring case on both sides.
//
// Slots: qelcontract::slots::<Command>::k<Role> is the parameter slot a
// command reads (in) or writes (out); a slot not named is not used by
// either side. docs/service.md says what each one holds.
#pragma once

#include <cstdint>

// --- op-codes -------------------------------------------------------------------

#define QEL_CONTRACT_OP_CODES(X)                                            \
    /* version control */                                                   \
    X(CheckOut, "CheckOut")                                                 \
    X(CheckIn, "CheckIn")                                                   \
    X(GetLatest, "GetLatest")                                               \
    X(UndoCheckOut, "UndoCheckOut")                                         \
    X(Import, "Import")                                                     \
    X(Rename, "Rename")                                                     \
    X(Delete, "Delete")                                                     \
    X(DeleteWithUndo, "DeleteWithUndo")                                     \
    X(UndoDelete, "UndoDelete")                                             \
    X(DeleteLocalCopy, "DeleteLocalCopy")                                   \
    X(SignOff, "SignOff")                                                   \
    X(RemoveFromControl, "RemoveFromControl")                               \
    X(NewFolder, "NewFolder")                                               \
    X(ReferenceAdd, "Reference_Add")                                        \
    X(ReferenceAddNamespacePath, "Reference_AddNamespacePath")              \
    X(ReferenceCount, "Reference_Count")                                    \
    X(ReferenceGet, "Reference_Get")                                        \
    X(ReferenceGetFirst, "Reference_GetFirst")                              \
    X(ReferenceGetNext, "Reference_GetNext")                                \
    X(ReferenceDelete, "Reference_Delete")                                  \
    X(ReferenceDeleteAll, "Reference_DeleteAll")                            \
    X(RollBack, "VC_RollBack")                                              \
    X(RollBackByTime, "VC_RollBackByTime")                                  \
    X(GetVersion, "VC_GetVersion")                                          \
    X(ViewVersion, "VC_ViewVersion")                                        \
    X(ShowHistory, "VC_ShowHistory")                                        \
    X(AddLabel, "VC_AddLabel")                                              \
    X(RemoveLabel, "VC_RemoveLabel")                                        \
    X(Status, "VC_Status")                                                  \
    /* editing, which a service may answer */                               \
    X(Edit, "Edit")                                                         \
    X(PreEdit, "Pre_Edit")                                                  \
    X(Compile, "Compile")                                                   \
    /* projects */                                                          \
    X(ProjectNew, "ProjectNew")                                             \
    X(ProjectNewEx, "ProjectNewEx")                                         \
    X(ProjectInsert, "ProjectInsert")                                       \
    X(ProjectInsertEx, "ProjectInsertEx")                                   \
    X(ProjectLoad, "ProjectLoad")                                           \
    X(ProjectLoadAs, "ProjectLoadAs")                                       \
    X(ProjectLoadEx, "ProjectLoadEx")                                       \
    X(ProjectUnload, "ProjectUnload")                                       \
    X(ProjectRemove, "ProjectRemove")                                       \
    X(GetPathFromHandle, "GetPathFromHandle")                               \
    X(ConnectToServer, "ConnectToServer")                                   \
    X(LogOff, "LogOff")                                                     \
    X(EnumLabels, "VersionControl_EnumLabels")                              \
    /* users: commands whose slots carry passwords */                       \
    X(SignOn, "SignOn")                                                     \
    X(Logon, "Logon")                                                       \
    X(UserAdd, "User_Add")                                                  \
    X(UserSetPassword, "User_SetPassword")                                  \
    /* the node tree */                                                     \
    X(NewFile, "NewFile")                                                   \
    X(BrowseForObject, "BrowseForObject")                                   \
    X(PathToUniqueIdentifier, "NamespacePathToUniqueIdentifier")            \
    X(UniqueIdentifierToPath, "UniqueIdentifierToNamespacePath")            \
    X(PrefetchProperties, "PrefetchProperties")                             \
    X(GetProperties, "GetProperties")                                       \
    X(GetChildNodeInfos, "GetChildNodeInfos")                               \
    X(GetPropertyNames, "GetPropertyNames")                                 \
    /* the local disk below \Workspace\DiskItem */                          \
    X(DiskNewFolder, "Disk_NewFolder")                                      \
    X(GetFileStatuses, "GetFileStatuses")                                   \
    /* the host's integrator */                                             \
    X(WorkspaceCreate, "WorkspaceCreate")                                   \
    X(WorkspaceClose, "WorkspaceClose")                                     \
    X(SuppressInsertProjectDlg, "SuppressInsertProjectDlg")                 \
    /* administration of the servers below the server root (on the root) */ \
    X(ServerList, "Server_List")                                            \
    X(ServerProjects, "Server_Projects")                                    \
    X(ServerAdd, "Server_Add")                                              \
    X(StoreLoadPlan, "Store_LoadPlan")                                      \
    X(StoreLoad, "Store_Load")                                              \
    /* the service itself (on the root; answered without the store) */      \
    X(ServiceLastError, "Service_LastError")                                \
    /* search */                                                            \
    X(Find, "Find")

// --- property names (of nodes and of response objects) ------------------------------

#define QEL_CONTRACT_PROPERTIES(X)                        \
    X(Name, "Name")                                       \
    X(NamespaceType, "NamespaceType")                     \
    X(Handle, "Handle")                                   \
    X(LocalPath, "LocalPath")                             \
    X(WorkingPath, "WorkingPath")                         \
    X(ServerPath, "ServerPath")                           \
    X(DbPath, "DbPath")                                   \
    X(WkspcFlags, "WkspcFlags")                           \
    X(LockCount, "LockCount")                             \
    X(LockedByAll, "Locked By_All")                       \
    X(MultipleCheckOutEnabled, "MultipleCheckOutEnabled") \
    X(LockedBy, "Locked By")                              \
    X(LockedOn, "Locked On")                              \
    X(CheckOutTime, "CheckOut_Time")                      \
    X(CheckOutComment, "CheckOut_Comment")                \
    X(ServerModificationTime, "SMOT")                     \
    X(ClientModificationTime, "CMOT")                     \
    X(FileTimeServer, "FileTimeServer")                   \
    X(FileSizeServer, "FileSizeServer")                   \
    X(CheckInCommentRequired, "CheckInCommentRequired")   \
    X(Comment, "Comment")                                 \
    X(UniqueIdentifier, "UniqueIdentifier")               \
    X(HistoryNumVersions, "History_NumVersions")          \
    X(WorkingCopyVersion, "WorkingCopy_Version")          \
    X(WorkingCopyState, "WorkingCopy_State")              \
    X(VersionNum, "Version_Num")                          \
    X(VersionHandle, "Version_Handle")                    \
    X(VersionBucketHandle, "Version_BucketHandle")        \
    X(VersionFileSize, "Version_FileSize")                \
    X(VersionCheckSum, "Version_CheckSum")                \
    X(VersionFileTime, "Version_FileTime")                \
    X(VersionBucketFile, "Version_BucketFile")            \
    X(VersionIsOnline, "Version_IsOnline")                \
    X(VersionIsAccessible, "Version_IsAccessible")        \
    X(VersionIsCompressed, "Version_IsCompressed")        \
    X(LabelHandle, "Label_Handle")                        \
    X(LabelName, "Label_Name")                            \
    X(LabelComment, "Label_Comment")                      \
    X(LabelUser, "Label_User")                            \
    X(LabelTime, "Label_Time")                            \
    X(LabelVersion, "Label_Version")                      \
    X(VersionControlUser, "VersionControl_User")          \
    X(VersionControlTime, "VersionControl_Time")          \
    X(VersionControlComment, "VersionControl_Comment")    \
    X(SignOffStatus, "SignOff_Status")                    \
    X(SignOffComment, "SignOff_Comment")                  \
    X(SignOffUser, "SignOff_User")                        \
    X(SignOffTime, "SignOff_Time")                        \
    X(WkspcProjectLogon, "WkspcProjectLogon")             \
    X(WkspcProjectServer, "WkspcProjectServer")           \
    X(WkspcConnectionStatus, "WkspcGUI_ConnectionStatus") \
    X(WkspcProjectFilename, "WkspcProjectFilename")       \
    X(WkspcObjectHandle, "WkspcObjectHandle")             \
    X(WkspcProjectHandle, "WkspcProjectHandle")           \
    X(UserName, "UserName")                               \
    X(IsAdmin, "IsAdmin")                                 \
    X(MainWindow, "MainWindow")                           \
    X(NamespaceVersionMajor, "NamespaceVersionMajor")     \
    X(NamespaceVersionMinor, "NamespaceVersionMinor")     \
    X(ShortcutTarget, "ShortcutTarget")                   \
    /* of response objects */                             \
    X(Version, "Version")                                 \
    X(NamespacePath, "NamespacePath")                     \
    X(Path, "Path")

// --- words that slots and values hold ----------------------------------------------

#define QEL_CONTRACT_WORDS(X)                    \
    /* the path of every object selected */      \
    X(SelectionPath, "Selection")                \
    /* what to do with a changed working copy */ \
    X(OverwriteAsk, "VC_Overwrite_Ask")          \
    X(OverwriteAlways, "VC_Overwrite_Always")    \
    X(OverwriteNever, "VC_Overwrite_Never")      \
    /* ProjectLoadEx's time-sync policy */       \
    X(TimeSyncNever, "Never")                    \
    X(TimeSyncAsk, "Ask")                        \
    X(TimeSyncMaxDelta, "MaxDelta")              \
    X(TimeSyncAlways, "Always")                  \
    /* values of "WorkingCopy_State" */          \
    X(CopyMissing, "missing")                    \
    X(CopyUnchanged, "unchanged")                \
    X(CopyChanged, "changed")                    \
    /* types of combined paths */                \
    X(NodeList, "NodeList")                      \
    X(DbNodeList, "DbNodeList")                  \
    X(DiskItemList, "DiskItemList")

// --- XML command documents: element and attribute names, parameter names ----------

#define QEL_CONTRACT_XML_NAMES(X)       \
    X(Root, "XML")                      \
    X(Command, "Command")               \
    X(Name, "Name")                     \
    X(InParameters, "InParameters")     \
    X(OutParameters, "OutParameters")   \
    X(Parameter, "Parameter")           \
    X(Responses, "Responses")           \
    X(Response, "Response")             \
    X(Result, "Result")                 \
    X(Show, "Show")                     \
    X(ProgressDialog, "ProgressDialog") \
    X(Title, "Title")                   \
    X(DialogType, "DialogType")         \
    X(Events, "Events")                 \
    X(Event, "Event")                   \
    X(Severity, "Severity")             \
    X(Code, "Code")                     \
    X(Path, "Path")                     \
    X(Error, "Error")                   \
    X(Warning, "Warning")               \
    X(Notification, "Notification")     \
    /* the objects a Find lists */      \
    X(Results, "Results")               \
    X(Object, "Object")                 \
    X(Property, "Property")

// Named in- and out-parameters of XML commands (docs/service.md lists
// which slot of which command each one stands for).
#define QEL_CONTRACT_XML_PARAMETERS(X)                      \
    X(VerboseLevel, "VerboseLevel")                         \
    X(Comment, "Comment")                                   \
    X(LocalPath, "LocalPath")                               \
    X(Name, "Name")                                         \
    X(Exclusive, "Exclusive")                               \
    X(KeepCheckedOut, "KeepCheckedOut")                     \
    X(OverNewer, "OverNewer")                               \
    X(CreateVersion, "CreateVersion")                       \
    X(Version, "Version")                                   \
    X(Overwrite, "Overwrite")                               \
    X(Handle, "Handle")                                     \
    X(Status, "Status")                                     \
    X(Time, "Time")                                         \
    X(Replace, "Replace")                                   \
    X(Kept, "Kept")                                         \
    X(Removed, "Removed")                                   \
    X(Moved, "Moved")                                       \
    X(BaseVersion, "BaseVersion")                           \
    X(LatestVersion, "LatestVersion")                       \
    X(LatestUser, "LatestUser")                             \
    X(NamespacePath, "NamespacePath")                       \
    X(Count, "Count")                                       \
    /* Find */                                              \
    X(UserName, "UserName")                                 \
    X(AdvancedSearch, "bAdvancedSearch")                    \
    X(AdvancedSearchExpression, "AdvancedSearchExpression") \
    X(PropertyDisplayList, "PropertyDisplayList")           \
    X(InheritProperties, "bInheritProperties")              \
    X(ResolveMacros, "bResolveMacros")                      \
    X(AddShortCuts, "bAddShortCuts")                        \
    X(Silent, "bSilent")                                    \
    X(PrintMessages, "bPrintMessages")                      \
    X(FullDbPath, "FullDbPath")

#define QEL_CONTRACT_NARROW_(id, text) inline constexpr char k##id[] = text;
#define QEL_CONTRACT_WIDE_(id, text) inline constexpr char16_t k##id[] = u"" text;

namespace qelcontract {

namespace op {
QEL_CONTRACT_OP_CODES(QEL_CONTRACT_NARROW_)
}
namespace prop {
QEL_CONTRACT_PROPERTIES(QEL_CONTRACT_NARROW_)
}
namespace word {
QEL_CONTRACT_WORDS(QEL_CONTRACT_NARROW_)
}
namespace xml {
QEL_CONTRACT_XML_NAMES(QEL_CONTRACT_NARROW_)
}
namespace param {
QEL_CONTRACT_XML_PARAMETERS(QEL_CONTRACT_NARROW_)
}

namespace u16 {
namespace op {
QEL_CONTRACT_OP_CODES(QEL_CONTRACT_WIDE_)
}
namespace prop {
QEL_CONTRACT_PROPERTIES(QEL_CONTRACT_WIDE_)
}
namespace word {
QEL_CONTRACT_WORDS(QEL_CONTRACT_WIDE_)
}
namespace xml {
QEL_CONTRACT_XML_NAMES(QEL_CONTRACT_WIDE_)
}
namespace param {
QEL_CONTRACT_XML_PARAMETERS(QEL_CONTRACT_WIDE_)
}
} // namespace u16

// --- bits -------------------------------------------------------------------------

// Bits of "WkspcFlags" that follow from the check-outs (added to a stored value).
namespace wkspc_flags {
inline constexpr long kCheckedOutByMe = 0x10;    // here, by the acting user
inline constexpr long kCheckedOutByOther = 0x20; // by another user or client root
inline constexpr long kCheckedOut = kCheckedOutByMe | kCheckedOutByOther;
inline constexpr long kCheckedOutBySeveral = 0x80;
inline constexpr long kCheckedOutExclusively = 0x100;
} // namespace wkspc_flags

// The flags word the library sends with a command (passed on unchanged;
// the reference service does not read it).
namespace command_flags {
inline constexpr long kNone = 0;
inline constexpr long kVersionControl = 1; // check-out, check-in, get, undo, rename, sign-off, roll-back, delete
inline constexpr long kPreEdit = 6;
inline constexpr long kCompile = 7;
} // namespace command_flags

// Results of the service's commands that a caller acts on (32-bit HRESULTs).
namespace results {
inline constexpr std::int32_t kSucceededButKept = 1; // S_FALSE: unchanged check-in, a changed copy kept, end of a list
inline constexpr std::int32_t kOutOfDate =
    static_cast<std::int32_t>(0x8007139Fu); // check-in of a copy made from an older version
inline constexpr std::int32_t kInUse =
    static_cast<std::int32_t>(0x80070020u); // checked out by another user or client root
inline constexpr std::int32_t kNotCheckedOut =
    static_cast<std::int32_t>(0x8007009Eu); // not checked out by the acting user here
inline constexpr std::int32_t kAlreadyExists =
    static_cast<std::int32_t>(0x800700B7u); // an item or label of that name is there
// Refusals a script tells apart (with kInUse: checked out by another).
inline constexpr std::int32_t kNoWorkingCopy = static_cast<std::int32_t>(0x80070002u); // ERROR_FILE_NOT_FOUND
inline constexpr std::int32_t kNoSuchPath = static_cast<std::int32_t>(0x80070003u);    // ERROR_PATH_NOT_FOUND
inline constexpr std::int32_t kNoSuchItem = static_cast<std::int32_t>(0x80070490u);    // ERROR_NOT_FOUND
inline constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005u);  // E_ACCESSDENIED: no right
inline constexpr std::int32_t kNotLoggedOn = static_cast<std::int32_t>(0x800704DDu);   // ERROR_NOT_LOGGED_ON
inline constexpr std::int32_t kLogonFailed = static_cast<std::int32_t>(0x8007052Eu);   // ERROR_LOGON_FAILURE
// A walk over files stopped at a file boundary because a handler of its
// "Progress" event on the command's thread set "StopCommand"=1: a success
// (ERROR_CANCELLED with the severity bit clear), so that what was done
// stays; the out-slots report that part, and the same command again goes
// on from there.
inline constexpr std::int32_t kStopped = 0x000704C7;
} // namespace results

// The flags the library gives "WorkingPath" when it sets it.
inline constexpr long kWorkingPathFlags = 6;

// --- parameter slots ----------------------------------------------------------------

namespace slots {

struct CheckOut {
    static constexpr long kOption0 = 0;
    static constexpr long kComment = 1;
    static constexpr long kOption2 = 2;
    static constexpr long kOption3 = 3;
    static constexpr long kOption4 = 4;
    static constexpr long kExclusive = 5;
    static constexpr long kOption6 = 6;
    static constexpr long kFileTimePolicy = 7;
};

struct CheckIn {
    static constexpr long kComment = 0; // required where the project's CheckInCommentRequired is 1
    static constexpr long kOption1 = 1;
    static constexpr long kOption2 = 2;
    static constexpr long kOption3 = 3;
    static constexpr long kOption4 = 4;
    static constexpr long kOption5 = 5;
    static constexpr long kCreateVersionPolicy = 6; // 1: a version even of an unchanged copy
    static constexpr long kKeepCheckedOut = 7;
    static constexpr long kOption8 = 8;
    static constexpr long kOverNewer = 10;
    // out, when refused as out of date
    static constexpr long kOutBaseVersion = 11;
    static constexpr long kOutLatestVersion = 12;
    static constexpr long kOutLatestUser = 13;
};

struct GetLatest {
    static constexpr long kVersion = 0; // "" the latest
    static constexpr long kOption2 = 2;
    static constexpr long kOption3 = 3;
    static constexpr long kOption4 = 4;
    static constexpr long kOption5 = 5;
    static constexpr long kOption6 = 6;
    static constexpr long kOption7 = 7;
    static constexpr long kWritablePolicy = 8;
    static constexpr long kCheckedOutPolicy = 9; // a changed working copy: an Overwrite word or 0/1/2
    static constexpr long kFileTimePolicy = 10;
    // out: local paths joined by "|"
    static constexpr long kOutKept = 11;
    static constexpr long kOutRemoved = 12;
    static constexpr long kOutMoved = 13; // "old>new"
    // A string structure of one record per file whose copy now holds
    // another version, each a string structure of its path and the version.
    static constexpr long kOutGot = 14;
};

struct UndoCheckOut {
    static constexpr long kUpdatePolicy = 0;
    static constexpr long kOption1 = 1;
    static constexpr long kRevertPolicy = 2;
    static constexpr long kFileTimePolicy = 3;
};

struct Import {
    static constexpr long kFiles = 0; // local files joined by "|"
    static constexpr long kComment = 1;
    static constexpr long kName = 2; // in: the name in the database; out: the new file's path
    static constexpr long kOption4 = 4;
    static constexpr long kOption5 = 5;
    static constexpr long kOption7 = 7;
    static constexpr long kOption8 = 8;
    static constexpr long kOption9 = 9;
    static constexpr long kOption10 = 10;
    static constexpr long kOption11 = 11;
    // "1": a file already there with the same bytes is passed over, one
    // with other bytes is reported in kOutDiffering (S_FALSE); a folder
    // already there is imported into.
    static constexpr long kSkipExisting = 12;
    // out: local paths joined by "|"
    static constexpr long kOutDiffering = 13;  // already there with other bytes (with kSkipExisting)
    static constexpr long kOutCollisions = 14; // refused before anything: equal ignoring case, or there already
    static constexpr long kOutLeftOut = 15;    // symbolic links and what is no file or folder, not imported
    // out: counts
    static constexpr long kOutImported = 16;   // files imported
    static constexpr long kOutPassedOver = 17; // files passed over as already there
};

// Disk_NewFolder on a disk folder: the new folder's name in slot 1.
struct DiskNewFolder {
    static constexpr long kParent = 0; // the folder's path with a trailing backslash
    static constexpr long kName = 1;
};

struct Rename {
    static constexpr long kNewName = 0;
    static constexpr long kOption1 = 1;
};

struct DeleteWithUndo {
    static constexpr long kOutHandle = 0; // for UndoDelete
};

struct UndoDelete {
    static constexpr long kHandle = 0; // "" with a name: the handle found (set on return)
    static constexpr long kName = 1;   // without a handle: the child of the command's node deleted last
};

struct SignOff {
    static constexpr long kStatus = 0;
    static constexpr long kComment = 1;
    static constexpr long kOption3 = 3;
    static constexpr long kOption4 = 4;
};

struct NewFolder {
    static constexpr long kName = 0;
    static constexpr long kOption2 = 2;
    static constexpr long kOption3 = 3;
    static constexpr long kOption5 = 5;
    static constexpr long kOption7 = 7;
    static constexpr long kOption8 = 8;
};

// Reference_Add and Reference_AddNamespacePath: the four values from slot 0
// (value 1 what it names, value 2 its kind).
struct ReferenceAdd {
    static constexpr long kFirstValue = 0;
    static constexpr long kValues = 4;
};

struct ReferenceCount {
    static constexpr long kKind = 0; // "" every kind
    static constexpr long kOutCount = 0;
};

struct ReferenceGet {
    static constexpr long kMost = 0;
    static constexpr long kFirstEntry = 1;
    static constexpr long kKind = 2;
    static constexpr long kOutCount = 0;
    static constexpr long kOutGiven = 1;
    static constexpr long kOutFirstValue = 2; // four slots per entry
    static constexpr long kEntrySlots = 4;
};

// Reference_GetFirst and Reference_GetNext.
struct ReferenceGetFirst {
    static constexpr long kKind = 0;
    static constexpr long kPreviousValue1 = 1; // GetNext only
    static constexpr long kPreviousValue2 = 2;
    static constexpr long kOutFirstValue = 0;
    static constexpr long kOutPath = 4; // the path value 1 names
};

// Reference_Delete and Reference_DeleteAll (the kind only).
struct ReferenceDelete {
    static constexpr long kKind = 0;
    static constexpr long kValue1 = 1;
};

struct RollBack {
    static constexpr long kComment = 0;
    static constexpr long kPolicy = 1; // a changed working copy, as GetLatest's
    static constexpr long kOption2 = 2;
    static constexpr long kOption3 = 3;
};

struct RollBackByTime {
    static constexpr long kTime = 0;
    static constexpr long kOption1 = 1;
    static constexpr long kComment = 2;
    static constexpr long kOption3 = 3;
    static constexpr long kOption4 = 4;
    static constexpr long kOption5 = 5;
};

// VC_GetVersion on a version.
struct GetVersion {
    static constexpr long kTarget = 0; // a file to write to ("" the working copy)
    static constexpr long kPolicy = 1;
    static constexpr long kPolicy2 = 2;
    static constexpr long kOption3 = 3;
};

// VC_GetVersion on a file, folder or project.
struct GetVersionByTime {
    static constexpr long kTime = 0;
    static constexpr long kOption1 = 1;
    static constexpr long kOption2 = 2;
    static constexpr long kPolicy = 3;
    static constexpr long kPolicy2 = 4;
    static constexpr long kOption5 = 5;
};

// VC_AddLabel on a file or its history.
struct AddLabel {
    static constexpr long kTime = 0; // the newest version of then; "" or 0 the latest
    static constexpr long kName = 1;
    static constexpr long kComment = 2;
    static constexpr long kReplace = 3;
    static constexpr long kOption4 = 4;
    static constexpr long kVersion = 5; // wins over the time
};

// VC_AddLabel on a folder or project: every file below, as on a file but
// without a version.
struct AddLabelBelow {
    static constexpr long kTime = 0;
    static constexpr long kName = 1;
    static constexpr long kComment = 2;
    static constexpr long kReplace = 3;
    static constexpr long kOption4 = 4;
};

struct RemoveLabel {
    static constexpr long kOption0 = 0;
};

// VC_Status on a file, folder or project: every file at or below it, in
// the order of the tree, in one answer.
struct Status {
    static constexpr long kOutCount = 0;
    // A string structure (CQelString::SplitStringStructure) of one record
    // per file, each a string structure of the fields below.
    static constexpr long kOutFiles = 1;
    // The fields of a record: its namespace path, its number of versions,
    // "WorkingCopy_Version", "WorkingCopy_State", the check-out bits of
    // "WkspcFlags" (wkspc_flags), "Locked By_All", "WorkingPath" and the
    // check-outs: a string structure of one string structure per holder,
    // in the order of "Locked By_All", of the kCheckOut fields (the user,
    // "CheckOut_Time", "CheckOut_Comment").
    static constexpr long kFieldPath = 0, kFieldLatestVersion = 1, kFieldCopyVersion = 2, kFieldCopyState = 3,
                          kFieldFlags = 4, kFieldLockedBy = 5, kFieldWorkingPath = 6, kFieldCheckOuts = 7;
    static constexpr long kFields = 8;
    static constexpr long kCheckOutUser = 0, kCheckOutTime = 1, kCheckOutComment = 2;
    static constexpr long kCheckOutFields = 3;
    // The files in the working folders of the item and the folders below
    // it that are no items of the namespace and that no ".qelignore" there
    // leaves out: a string structure of one string structure per file of
    // the kUntracked fields (the namespace path it would have, the local
    // path), in the order of the tree.
    static constexpr long kOutUntracked = 2;
    static constexpr long kUntrackedPath = 0, kUntrackedLocalPath = 1;
    static constexpr long kUntrackedFields = 2;
};

struct ProjectNew {
    static constexpr long kOutName = 0;
};

struct ProjectNewEx {
    static constexpr long kName = 0; // in and out
    static constexpr long kServer = 1;
    static constexpr long kOption2 = 2;
    static constexpr long kOption3 = 3;
    static constexpr long kOption4 = 4;
    static constexpr long kUnused = 5; // slots 2..4 travel unused
};

// ProjectInsert and ProjectInsertEx.
struct ProjectInsert {
    static constexpr long kName = 0; // in and out
    static constexpr long kOption1 = 1;
    static constexpr long kOption2 = 2;
    static constexpr long kOption3 = 3;
};

struct ProjectLoadEx {
    static constexpr long kName = 0;
    static constexpr long kUser = 1;
    static constexpr long kPassword = 2;
    static constexpr long kServer = 3;
    static constexpr long kOption8 = 8;
    static constexpr long kTimeSyncPolicy = 9;
};

struct GetPathFromHandle {
    static constexpr long kHandle = 0;
    static constexpr long kOutPath = 0;
};

struct ConnectToServer {
    static constexpr long kUser = 0;
    static constexpr long kPassword = 1;
    static constexpr long kServer = 2;
};

// On a project (its server) or "\\Workspace" (the server slot's).
struct LogOff {
    static constexpr long kUser = 0; // "" the user acting there
    static constexpr long kServer = 1;
};

struct EnumLabels {
    static constexpr long kOutLabels = 0;
};

// SignOn, Logon and User_Add: only the password's slot is named, for the
// call log that hides it.
struct SignOn {
    static constexpr long kPassword = 1;
};

struct UserSetPassword {
    static constexpr long kPassword = 1;
    static constexpr long kPassword2 = 2;
};

struct NewFile {
    static constexpr long kName = 0;
    static constexpr long kKind = 1;
    static constexpr long kComment = 2;
    static constexpr long kOption3 = 3;
    static constexpr long kOption4 = 4;
    static constexpr long kPickFreeName = 5;
    static constexpr long kOption6 = 6;
    static constexpr long kOutName = 2;
};

struct BrowseForObject {
    static constexpr long kFilter = 0;
    static constexpr long kTitle = 1;
    static constexpr long kOption2 = 2;
    static constexpr long kOutPath = 0;
};

// NamespacePathToUniqueIdentifier and back.
struct UniqueIdentifier {
    static constexpr long kIn = 0;
    static constexpr long kOption1 = 1;
    static constexpr long kOption2 = 2;
    static constexpr long kOption3 = 3;
    static constexpr long kOut = 0;
};

struct GetChildNodeInfos {
    static constexpr long kCurrent = 0;
    static constexpr long kFromFirst = 1;
    static constexpr long kMost = 2;
    // "1": each entry's name and "NamespaceType" only (what an enumeration
    // needs), the other two left empty.
    static constexpr long kNamesAndTypes = 3;
    static constexpr long kOutCount = 0;
    static constexpr long kOutEnd = 1;
    static constexpr long kOutFirstEntry = 2; // name, "NamespaceType", "WkspcFlags", "LocalPath"
    static constexpr long kPerEntry = 4;
    // Each entry, at these offsets.
    static constexpr long kEntryName = 0, kEntryType = 1, kEntryFlags = 2, kEntryLocalPath = 3;
    // Slot kNamesAndTypes "2": what a walk and a listing need of each child
    // (no local path), and in kOutStamp the number of the state the read
    // saw (equal numbers of one service: nothing changed in between; "0"
    // when none holds). The entries start at kOutFirstDetail, kPerDetail
    // slots each: the name, "NamespaceType", "WkspcFlags", "Locked By_All"
    // ("" unless someone has it checked out) and "1" when the child may
    // have children ("0": it has none).
    static constexpr long kOutStamp = 2;
    static constexpr long kOutFirstDetail = 3;
    static constexpr long kPerDetail = 5;
    static constexpr long kDetailName = 0, kDetailType = 1, kDetailFlags = 2, kDetailCheckedOutBy = 3,
                          kDetailHasChildren = 4;
    // Slot kNamesAndTypes "3": what a walk needs, below the run too. The
    // entries of the form "2" (from kOutFirstDetail, kOutStamp as there),
    // kPerSubtree slots each, every child of the run followed by its own
    // children and theirs, depth first: at most kMostBelowEach entries
    // below one child of the run, and as many entries in all as the slots
    // hold. kOutCount counts the entries of every level; kDetailListed of
    // an entry is how many of its children follow it ("0": none listed),
    // kDetailMoreBelow "1" where further children of it may follow the
    // last one listed ("0": that was its last).
    static constexpr long kPerSubtree = 7;
    static constexpr long kDetailListed = 5, kDetailMoreBelow = 6;
    static constexpr long kMostBelowEach = 16;
};

// PrefetchProperties in the form that loads ahead: pairs of a property's
// name and its decimal flags, one slot more than in use. (With every slot
// in use slot i names a property and gets its value, as GetProperties.)
struct PrefetchProperties {
    static constexpr long kEntryName = 0, kEntryFlags = 1;
    static constexpr long kEntrySlots = 2;
};

struct GetPropertyNames {
    static constexpr long kOutCount = 0;
    static constexpr long kOutFirstName = 1;
};

struct WorkspaceCreate {
    static constexpr long kFile = 0;
};

// The administration commands answer lists: a count, then entries of a
// fixed number of slots each, as many whole entries as the slots hold.
struct ServerList {
    static constexpr long kOutServerRoot = 0;
    static constexpr long kOutCount = 1;
    static constexpr long kOutFirstEntry = 2;
    // Each entry, at these offsets: name, default ("1"/"0"), project count
    // ("" when it cannot be opened), whether the acting user may administer
    // it, its administrators joined by "|", the acting user there.
    static constexpr long kEntryName = 0, kEntryIsDefault = 1, kEntryProjects = 2, kEntryMayAdminister = 3,
                          kEntryAdministrators = 4, kEntryActingUser = 5;
    static constexpr long kEntrySlots = 6;
};

struct ServerProjects {
    static constexpr long kServer = 0;
    static constexpr long kOutCount = 0;
    static constexpr long kOutFirstEntry = 1;
    static constexpr long kEntrySlots = 1;
};

struct ServerAdd {
    static constexpr long kName = 0;
    static constexpr long kUser = 1;
    static constexpr long kPassword = 2;
};

struct StoreLoadPlan {
    static constexpr long kOutWorkingFolder = 0;
    static constexpr long kOutCount = 1;
    static constexpr long kOutFirstEntry = 2;
    // Each entry, at these offsets: server name, projects, versions.
    static constexpr long kEntryName = 0, kEntryProjects = 1, kEntryVersions = 2;
    static constexpr long kEntrySlots = 3;
};

struct StoreLoad {
    static constexpr long kFixture = 0;
    static constexpr long kOutLine = 0; // of a fixture that does not load
    static constexpr long kOutMessage = 1;
};

struct ServiceLastError {
    static constexpr long kOutCode = 0; // 8 hex digits, "00000000" before a failed call
    static constexpr long kOutText = 1; // the store's text of the failure, "" for none
};

// Find: the objects below the node that an expression selects
// (docs/service.md, "Find").
struct Find {
    static constexpr long kExpression = 0;
    static constexpr long kAdvanced = 1; // "0": the expression is a name pattern
    static constexpr long kOutCount = 0;
    static constexpr long kOutFirstPath = 1; // database paths below \Workspace, one a slot
};

// The status of many files of one project in one call: slot 0 their
// paths below the project ("maps\\a.txt"), joined by kRecordSeparator
// (names hold no control characters); slot 1 the answer, one record per
// path in their order, each the fields below joined by kFieldSeparator.
struct GetFileStatuses {
    static constexpr long kPaths = 0;
    static constexpr long kOutRecords = 1;
    static constexpr char16_t kRecordSeparator = u'\n';
    static constexpr char16_t kFieldSeparator = u'\t';
    // The fields of a record: "1" for a file of the database (else "0"
    // and nothing more), "WkspcFlags", "Locked By", "WorkingCopy_State",
    // "SMOT" and "CMOT".
    static constexpr int kFieldIsFile = 0;
    static constexpr int kFieldFlags = 1;
    static constexpr int kFieldLockedBy = 2;
    static constexpr int kFieldCopyState = 3;
    static constexpr int kFieldServerTime = 4;
    static constexpr int kFieldClientTime = 5;
    static constexpr int kFieldCount = 6;
};

} // namespace slots

} // namespace qelcontract

// --- events and context menus ----------------------------------------------------------

// Properties of an event message (name U+00FF value, joined by U+00FE).
// "EventID" names the event: "Pre_" or "Post_" and the op-code of a
// command about to run or finished, or one of the event names below.
#define QEL_CONTRACT_EVENT_PROPERTIES(X) \
    X(EventID, "EventID")                \
    X(EventHandle, "EventHandle")        \
    X(EventResult, "EventResult")        \
    X(AbortEvent, "AbortEvent")          \
    X(Priority, "Priority")              \
    X(ContextID, "ContextID")            \
    X(ContextBegin, "ContextBegin")      \
    X(ContextEnd, "ContextEnd")          \
    X(Recursion, "Recursion")            \
    X(Pre, "Pre_")                       \
    X(Post, "Post_")                     \
    X(NamespacePath, "NamespacePath")    \
    X(AbortRecursion, "AbortRecursion")  \
    X(AbortCommand, "AbortCommand")      \
    X(OpCode, "OpCode")                  \
    X(HideDialog, "HideDialog")          \
    /* the reference service's own */    \
    X(EventSequence, "EventSequence")    \
    X(EventOrigin, "EventOrigin")        \
    X(EventUser, "EventUser")            \
    X(DialogCaption, "DialogCaption")    \
    X(DialogText, "DialogText")          \
    X(DialogAnswer, "DialogAnswer")      \
    X(ProgressDone, "ProgressDone")      \
    X(ProgressTotal, "ProgressTotal")    \
    X(StopCommand, "StopCommand")        \
    X(EventsLost, "EventsLost")          \
    X(LoadedProjects, "LoadedProjects")

// Names of events that are no command's ("Pre_Dialog", "Post_Dialog" and
// "Progress" while a command runs; "EventsDropped" to a subscriber whose
// queue overflowed, which is then unsubscribed; "SelectionChanged" with
// the "NamespacePath" added or removed, "" when the selection was cleared).
#define QEL_CONTRACT_EVENT_NAMES(X)         \
    X(Dialog, "Dialog")                     \
    X(Progress, "Progress")                 \
    X(EventsDropped, "EventsDropped")       \
    X(SelectionChanged, "SelectionChanged") \
    X(AnyEvent, "*")

// Properties of context-menu entries ("MenuMarker", "CheckMark" and
// "Radio" are the library's vocabulary; "Caption" and "Key" the service's).
#define QEL_CONTRACT_MENU_PROPERTIES(X) \
    X(MenuMarker, "MenuMarker")         \
    X(CheckMark, "CheckMark")           \
    X(Radio, "Radio")                   \
    X(Caption, "Caption")               \
    X(Key, "Key")

namespace qelcontract {
namespace event {
QEL_CONTRACT_EVENT_PROPERTIES(QEL_CONTRACT_NARROW_)
QEL_CONTRACT_EVENT_NAMES(QEL_CONTRACT_NARROW_)
// The separators of an event message's text.
inline constexpr char16_t kValueMark = 0x00FF;
inline constexpr char16_t kPropertyMark = 0x00FE;
} // namespace event
namespace menu {
QEL_CONTRACT_MENU_PROPERTIES(QEL_CONTRACT_NARROW_)
// GetFlags of an entry.
inline constexpr long kCommand = 0;
inline constexpr long kSeparator = 1;
inline constexpr long kSubMenu = 2;
} // namespace menu
namespace u16 {
namespace event {
QEL_CONTRACT_EVENT_PROPERTIES(QEL_CONTRACT_WIDE_)
QEL_CONTRACT_EVENT_NAMES(QEL_CONTRACT_WIDE_)
} // namespace event
namespace menu {
QEL_CONTRACT_MENU_PROPERTIES(QEL_CONTRACT_WIDE_)
} // namespace menu
} // namespace u16
} // namespace qelcontract

#undef QEL_CONTRACT_NARROW_
#undef QEL_CONTRACT_WIDE_
