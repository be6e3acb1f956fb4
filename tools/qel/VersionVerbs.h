// The version-control verbs of qel: checkout, checkin, latest, undo,
// import, rename, delete, mkdir, history, cat, rollback, label, status.
// They work through the library's database nodes, files and histories.
#pragma once

#include <CLI/CLI.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QelHost.h"
#include "Revisions.h"

class CQelDbNode;
class CQelFile;
class CQelHistory;
class CQelHistoryVersion;
class CQelNode;
class CQelObject;
class CQelEventManager;
class CQelProject;

namespace qelhost {

class Progress;

// A Failure naming what failed, with the object's error text and code.
[[noreturn]] void Fail(const std::string& what, const CQelObject& object);

// The text of property `name` of `node`; "" when the service gives none.
std::string Property(const CQelNode& node, const char* name);

// The project of the workspace named `name`, or at the path `name` when it
// holds a "/" or "\" (a Failure when there is none).
CQelProject& ProjectOf(Host& host, const std::string& name);

// The bytes of `version` of `file`; `named` names it in a failure.
std::string VersionBytes(CQelFile& file, CQelHistoryVersion& version, const std::string& named);

// Who holds a file checked out, since when and why.
struct CheckOutHolder {
    std::string user;
    long long since = 0; // seconds since 1970 (0: not known)
    std::string comment;
};

// One line of `qel status`: a file of the namespace, or a file in a
// working folder that is none (untracked).
struct FileStatus {
    std::string path;
    std::vector<std::string> checkedOutBy;
    std::vector<CheckOutHolder> checkOuts; // in the order of checkedOutBy
    bool checkedOutByMe = false;
    bool exclusive = false;
    bool changedLocally = false;
    bool newerOnServer = false;
    bool missingLocally = false;
    bool untracked = false;
    std::string localPath; // of an untracked file
    long version = 0;      // the latest version on the server
    long have = 0;         // the version the working copy was made from (0: none or not known)

    // Anything but an unchanged copy of the latest version nobody holds.
    bool NeedsAttention() const {
        return untracked || !checkedOutBy.empty() || changedLocally || newerOnServer || missingLocally;
    }
};

// The status of every file at or below each path (folders always recursively).
std::vector<FileStatus> Status(Host& host, const std::vector<std::string>& paths);

class VersionVerbs {
public:
    explicit VersionVerbs(CLI::App& app);
    // The subcommands, for `qel help VERB`.
    std::vector<CLI::App*> Verbs() const;
    // What runs each verb.
    std::vector<Verb> Table();

private:
    int CheckOut(Host& host);
    int CheckIn(Host& host);
    int Latest(Host& host);
    int Undo(Host& host);
    int Import(Host& host);
    int Rename(Host& host);
    int Delete(Host& host);
    int Mkdir(Host& host);
    int History(Host& host);
    int Cat(Host& host);
    int Rollback(Host& host);
    int LabelAdd(Host& host);
    int LabelRemove(Host& host);
    int LabelList(Host& host);
    int Status(Host& host);
    // Versions (with `withVersions`) and labels of the target file.
    int ShowHistory(Host& host, bool withVersions);
    // Runs `one` on every file of the paths; `done` names it in the summary.
    int RunOnFiles(Host& host, const char* done, void (VersionVerbs::*one)(CQelFile&));
    // A check-in below folders takes the files checked out by you there
    // (those named on their own stay, to be refused with the reason).
    void PassOverNotCheckedOut(std::vector<CQelFile*>& files) const;
    static int Summary(const char* done, const char* what, std::size_t succeeded, std::size_t failed, bool several);
    void CheckOutOne(CQelFile& file);
    void CheckInOne(CQelFile& file);
    void LatestOne(CQelFile& file);
    // Get-latest of a folder or project, its walk shown by `progress`;
    // sets m_walkStopped when Ctrl-C stopped it.
    void LatestOfFolder(CQelDbNode& folder, Progress& progress);
    // One file at the version `revision` names.
    void LatestAt(Host& host, const Revision& revision);
    void UndoOne(CQelFile& file);
    static CQelHistory& HistoryOf(CQelFile& file);
    // Says how many items a folder or project holds and asks on a terminal
    // whether to delete them (without one it needs --yes).
    bool ConfirmDelete(CQelNode& node, const std::string& path) const;

    std::vector<std::string> m_paths;
    std::string m_comment;
    bool m_skipExisting = false;
    std::string m_overwrite = "never";
    std::string m_name;
    std::string m_target;
    long m_version = 0;
    bool m_recursive = false;
    bool m_shared = false;
    bool m_keep = false;
    bool m_overNewer = false;
    bool m_yes = false;
    bool m_quiet = false;
    bool m_json = false;
    bool m_walkStopped = false;
    CQelEventManager* m_events = nullptr; // of the running verb's host
    CLI::App* m_checkout;
    CLI::App* m_checkin;
    CLI::App* m_latest;
    CLI::App* m_undo;
    CLI::App* m_import;
    CLI::App* m_rename;
    CLI::App* m_delete;
    CLI::App* m_mkdir;
    CLI::App* m_history;
    CLI::App* m_cat;
    CLI::App* m_rollback;
    CLI::App* m_label;
    CLI::App* m_labelAdd;
    CLI::App* m_labelRemove;
    CLI::App* m_labelList;
    CLI::App* m_status;
};

} // namespace qelhost
