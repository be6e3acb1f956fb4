/*
 * Runs the verbs that work on files, folders and projects of the database, from check-out to
 * labels and status. The constructor binds the command-line options to members that several verbs
 * share, Table pairs each subcommand with its handler, and the handlers read those members after
 * parsing. The verbs over many files go through RunOnFiles, which gathers the files, calls one
 * method for each and counts the failures. Handlers use the library's calls or send a CQelCommand
 * with numbered slots, then read the node's last error, which can also hold a success code such as
 * "kept". Failures travel as exceptions of type Failure.
 */
#include "VersionVerbs.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>

#include "DiffVerb.h"
#include "ImportVerb.h"
#include "QelCommand.h"
#include "QelFolder.h"
#include "QelHistory.h"
#include "QelIntegrator.h"
#include "QelWorkspace.h"
#include "QelMessages.h"
#include "QelProperty.h"
#include "Interrupt.h"
#include "JsonOutput.h"
#include "Progress.h"
#include "Revisions.h"
#include "Times.h"
#include "qelcontract/QelContract.h"
#include "qelplat/root.h"
#include "qelplat/ui.h"

namespace qelhost {

// Describes who has the file checked out, for use as the fact in an error message. The answer is
// empty when the users cannot be read or there are none, and the parts about exclusivity and time
// are left out when they are not known.
std::string HeldBy(const CQelFile& file) {
    CQelArray<CQelString> users;
    if (!const_cast<CQelFile&>(file).GetAllCheckOutUsers(users) || users.GetSize() == 0) return {};
    std::string who;
    for (long i = 0; i < users.GetSize(); ++i) {
        // Two users are joined as "a and b", three as "a, b and c".
        who += (i == 0 ? "" : i + 1 == users.GetSize() ? " and " : ", ") + Utf8(users.GetAt(i));
    }
    const long flags = const_cast<CQelFile&>(file).GetStatusFlags();
    CQelProperty since(Q(qelcontract::prop::kCheckOutTime), 0L);
    const std::string time =
        file.GetProperty(since) ? HumanTime(SecondsOfStorage(Utf8(since.GetString()))) : std::string();
    // Flags of -1 mean they could not be read. That value has every bit set, so it must be ruled
    // out before the mask or the text would claim an exclusive check-out.
    return std::string("checked out ") +
           (flags != -1 && (flags & QEL_FLAG_CHECKEDOUT_EXCLUSIVE) ? "exclusively " : "") + "by " + who +
           (time.empty() ? "" : " since " + time);
}

// Reports the last error of an object and, when the error is that something is in use, adds who
// holds it. A folder or project has no holder of its own, so it gets a general phrase instead.
void Fail(const std::string& what, const CQelObject& object) {
    // Asking who holds the file sets the object's error anew.
    const unsigned long code = object.GetLastError();
    const CQelString message = object.GetLastErrorMessage();
    std::string fact;
    const auto* file = dynamic_cast<const CQelFile*>(&object);
    if (code == static_cast<std::uint32_t>(qelcontract::results::kInUse)) {
        fact = file ? HeldBy(*file) : std::string("a file below it is checked out");
    }
    Fail(what, code, message, fact);
}

// Accepts a project by name or by path. A slash or backslash makes it a path, looked up like any
// other node and then checked for its type; without one, the workspace is asked for a project of
// that name.
CQelProject& ProjectOf(Host& host, const std::string& name) {
    if (name.find_first_of("/\\") != std::string::npos) {
        auto* project = dynamic_cast<CQelProject*>(host.Find(name));
        if (!project) throw Failure(Host::StandardPath(name) + " is not a project");
        return *project;
    }
    auto* workspace = dynamic_cast<CQelWorkspace*>(host.Find("\\Workspace"));
    if (!workspace) throw Failure("no workspace");
    CQelProject* project = workspace->GetProject(CQelString(name.c_str()));
    if (!project) Fail("no project " + name, *workspace);
    return *project;
}

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The numbers for the --overwrite choices. PolicyOf produces them; they go into command slots and,
// in LatestOne, are cast to the library's enum, so both uses depend on the same numbering.
constexpr long kPolicyAsk = 0, kPolicyAlways = 1, kPolicyNever = 2;
namespace op = qelcontract::op;
namespace prop = qelcontract::prop;
namespace word = qelcontract::word;
namespace slots = qelcontract::slots;
// This and the next constant are the same code under two names. What it means depends on the call
// that left it: a get or rollback kept a copy, a check-in made no version.
constexpr unsigned long kKept = qelcontract::results::kSucceededButKept;      // a changed working copy was kept
constexpr unsigned long kUnchanged = qelcontract::results::kSucceededButKept; // a check-in made no version
// The cast to 32 bits keeps a negative code from being sign-extended where unsigned long has 64
// bits; it would then never equal what GetLastError returns.
constexpr unsigned long kOutOfDate = static_cast<std::uint32_t>(qelcontract::results::kOutOfDate);
constexpr unsigned long kStopped = qelcontract::results::kStopped;
constexpr long kSlots = 20;
constexpr long kNoDialogWindow = -1;

// While it lives, a yes/no question of the service (overwrite a changed
// working copy?) is asked on the terminal; any answer but y/yes is no.
class TerminalQuestions : public win::IUserInterface {
public:
    // Installs itself as the process's user interface and remembers the one before, which the
    // destructor puts back. Nested objects must therefore end in the reverse order of their
    // making, and a copy would restore the old interface too early.
    TerminalQuestions() : m_previous(win::SetUserInterface(this)) {}
    ~TerminalQuestions() override { win::SetUserInterface(m_previous); }
    TerminalQuestions(const TerminalQuestions&) = delete;
    TerminalQuestions& operator=(const TerminalQuestions&) = delete;

    int MessageBox(win::HWND owner, const win::WCHAR* text, const win::WCHAR* caption, win::UINT type) override {
        // Only yes/no boxes are asked here; other kinds go on to the interface that was installed
        // before.
        if ((type & win::MB_TYPEMASK) != win::MB_YESNO) return m_previous->MessageBox(owner, text, caption, type);
        // The question goes to standard error, so it does not mix with results that are piped from
        // standard output.
        std::cerr << (text ? Utf8(CQelString(text)) : std::string()) << " [y/N] " << std::flush;
        std::string answer;
        // At the end of input the answer stays empty, which counts as no.
        std::getline(std::cin, answer);
        return answer == "y" || answer == "Y" || answer == "yes" ? win::IDYES : win::IDNO;
    }

private:
    win::IUserInterface* m_previous;
};

// Gathers files depth first. A file adds itself and ends the descent; for other nodes only
// database children are entered, so the versions and labels below a file are not visited.
void CollectFiles(CQelNode& node, std::vector<CQelFile*>& files) {
    if (auto* file = dynamic_cast<CQelFile*>(&node)) {
        files.push_back(file);
        return;
    }
    CQelNodeIterator it;
    for (CQelNode* child = node.GetFirstChild(&it); child; child = node.GetNextChild(&it)) {
        if (dynamic_cast<CQelDbNode*>(child)) CollectFiles(*child, files);
    }
}

// The files the paths name; a folder needs `recursive`.
std::vector<CQelFile*> Files(Host& host, const std::vector<std::string>& paths, bool recursive) {
    // The files keep the order of the paths, and a file reached by two paths is in the list twice.
    // A file named directly is taken with or without `recursive`.
    std::vector<CQelFile*> files;
    for (const std::string& path : paths) {
        CQelNode* node = host.Find(path);
        if (auto* file = dynamic_cast<CQelFile*>(node)) {
            files.push_back(file);
        } else if (recursive) {
            CollectFiles(*node, files);
        } else if (dynamic_cast<CQelDbFolder*>(node) || dynamic_cast<CQelWorkspace*>(node)) {
            throw Failure(Host::StandardPath(path) + " is a folder: give -r for the files below it");
        } else {
            // Neither a file nor a folder, or one whose type the service
            // did not give (it failing meanwhile): say which, not "folder".
            const std::string type = Utf8(node->GetNamespaceType().GetString());
            // An empty type together with an error means the read failed, so the service's own
            // error is reported. Without an error there is nothing more to quote than the message
            // below.
            if (type.empty() && node->GetLastError()) {
                Fail(Host::StandardPath(path) + " is no file: its type could not be read; try again", *node);
            }
            throw Failure(Host::StandardPath(path) + " is no file" +
                          (type.empty() ? std::string(": its type could not be read; try again") : " but a " + type));
        }
    }
    return files;
}

// Looks up a path and requires a node of type T. `what` completes the message, as in "is not a
// file"; a caller gets a pointer it can use without a null check.
template <class T>
T* As(Host& host, const std::string& path, const char* what) {
    auto* node = dynamic_cast<T*>(host.Find(path));
    if (!node) throw Failure(Host::StandardPath(path) + " is not " + what);
    return node;
}

// The spelling of a path that qel prints. PassOverNotCheckedOut also compares it with
// Host::StandardPath, so the two have to agree.
std::string PathOf(const CQelNode& node) { return Utf8(EnsureTrailingBackslash(node.GetNamespacePath(), false)); }

// A project's name (no "/" or "\\": files are named by their paths), or a
// path whose node is a project.
bool IsProjectTarget(Host& host, const std::string& target) {
    // A bare word counts as a project without a look-up; whether the project exists is found out
    // later in ProjectOf.
    if (target.find_first_of("/\\") == std::string::npos) return true;
    // The revision is split off first, so that a project path with "@" is still recognised as a
    // project and can be refused with a fitting message.
    const Revision revision = SplitRevision(target);
    if (!dynamic_cast<CQelProject*>(host.Find(revision.path))) return false;
    if (!revision.named.empty()) throw Failure("a project's label names no version: " + target);
    return true;
}

// Finds a version by its number, or the latest one for 0 or less. It walks the versions in turn
// and throws when none has the number.
CQelHistoryVersion* FindVersion(CQelFile& file, long number) {
    CQelHistory* history = file.GetHistory();
    if (!history) Fail("no history of " + PathOf(file), file);
    // The count serves as the number of the latest version, which holds as long as versions are
    // numbered from 1 without gaps.
    const long wanted = number > 0 ? number : history->GetVersionCount();
    CQelNodeIterator it;
    for (CQelHistoryVersion* v = history->GetFirstVersion(&it); v; v = history->GetNextVersion(&it)) {
        if (v->GetVersionNumber() == wanted) return v;
    }
    throw Failure(PathOf(file) + " has no version " + std::to_string(wanted));
}

// The labels of a history with the versions they mark.
std::vector<std::pair<std::string, long>> Labels(CQelHistory& history) {
    std::vector<std::pair<std::string, long>> out;
    CQelNodeIterator it;
    for (CQelHistoryLabel* l = history.GetFirstLabel(&it); l; l = history.GetNextLabel(&it)) {
        // The marked version is not a member of the label object but a property that has to be
        // asked for.
        CQelProperty property(Q(prop::kLabelVersion), 0L);
        l->GetProperty(property);
        out.emplace_back(Utf8(l->GetLabelName()), property.GetLong());
    }
    return out;
}

// Whatever is neither "ask" nor "always" means never, including the empty text left when
// --overwrite was not given.
long PolicyOf(const std::string& text) {
    if (text == "ask") return kPolicyAsk;
    if (text == "always") return kPolicyAlways;
    return kPolicyNever;
}

// A command of the service on `node`, as a plug-in sends one, without dialogs.
CQelCommand Command(const char* opCode, const CQelNode& node) {
    // The path is built as in PathOf. The command is returned with its slots still unset; the
    // caller fills those its operation needs and then runs it on the same node.
    CQelCommand command(Q(opCode), EnsureTrailingBackslash(node.GetNamespacePath(), false), kSlots,
                        qelcontract::command_flags::kVersionControl, nullptr);
    command.SetHwnd(kNoDialogWindow);
    return command;
}

// What the service knows of a file's working copy.
struct WorkingCopyState {
    long base = 0;   // the version it was made from (0: none or unknown)
    long latest = 0; // the latest version on the server
    bool missing = false;
    bool changed = false;
};

// Reads the state through single properties of one file. StatusBelow fills the same structure from
// a bulk answer and has to apply the same rules.
WorkingCopyState StateOf(CQelFile& file) {
    WorkingCopyState state;
    // A property that cannot be read gives an empty text, which strtol turns into 0, the value for
    // "none or unknown".
    state.base = std::strtol(Property(file, prop::kWorkingCopyVersion).c_str(), nullptr, 10);
    state.latest = std::strtol(Property(file, prop::kHistoryNumVersions).c_str(), nullptr, 10);
    const std::string text = Property(file, prop::kWorkingCopyState);
    // An empty state counts as missing, so a file whose state cannot be read is not taken for an
    // unchanged copy.
    state.missing = text == word::kCopyMissing || text.empty();
    state.changed = text == word::kCopyChanged;
    return state;
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
    return out;
}

// Builds the JSON object for one file. Values that do not apply are null rather than left out, so
// scripts find the same keys for each file.
ordered_json StatusJson(const FileStatus& s) {
    ordered_json holders = ordered_json::array();
    for (const CheckOutHolder& h : s.checkOuts) {
        holders.push_back({{"user", h.user},
                           {"since", h.since ? ordered_json(IsoTime(h.since)) : ordered_json()},
                           {"comment", h.comment}});
    }
    // 0 stands for "no version here" and becomes null.
    const auto number = [](long n) { return n > 0 ? ordered_json(n) : ordered_json(); };
    // "version" and "latest" hold the same number, the latest on the server; "have" is the version
    // of the working copy. An untracked file has null in all three and is the only kind with a
    // local path.
    return ordered_json{{"path", s.path},
                        {"version", s.untracked ? ordered_json() : ordered_json(s.version)},
                        {"have", number(s.have)},
                        {"latest", s.untracked ? ordered_json() : ordered_json(s.version)},
                        {"checked_out_by", s.checkedOutBy},
                        {"check_outs", holders},
                        {"checked_out_by_me", s.checkedOutByMe},
                        {"exclusive", s.exclusive},
                        {"changed_locally", s.changedLocally},
                        {"newer_on_server", s.newerOnServer},
                        {"missing_locally", s.missingLocally},
                        {"untracked", s.untracked},
                        {"local_path", s.untracked ? ordered_json(s.localPath) : ordered_json()}};
}

// "bob since 2027-01-03 15:16 +01:00 ("new rooms")".
std::string HolderText(const CheckOutHolder& h) {
    std::string text = h.user;
    if (h.since) text += " since " + HumanTime(h.since);
    if (!h.comment.empty()) text += " (\"" + h.comment + "\")";
    return text;
}

// Makes the text line for one file, for example "PATH  have 2, latest 3  changed locally; newer on
// the server". Several conditions can hold at once, so they are gathered first and joined at the
// end.
std::string StatusLine(const FileStatus& s) {
    if (s.untracked) return s.path + "  untracked";
    std::vector<std::string> parts;
    if (!s.checkOuts.empty()) {
        std::vector<std::string> holders;
        for (const CheckOutHolder& h : s.checkOuts) holders.push_back(HolderText(h));
        parts.push_back(std::string(s.exclusive ? "checked out exclusively by " : "checked out by ") +
                        Join(holders, ", "));
    }
    if (s.changedLocally) parts.push_back("changed locally");
    if (s.newerOnServer) parts.push_back("newer on the server");
    if (s.missingLocally) parts.push_back("no working copy");
    // With no condition gathered, the file needs nothing.
    if (parts.empty()) parts.push_back("up to date");
    // Without a usable working copy version only the latest is shown.
    const std::string versions = s.have > 0 ? "have " + std::to_string(s.have) + ", latest " + std::to_string(s.version)
                                            : "latest " + std::to_string(s.version);
    return s.path + "  " + versions + "  " + Join(parts, "; ");
}

// A file, folder or project: an item that holds files (the user
// administration holds none).
CQelDbNode* HoldingFiles(CQelNode& node) {
    // Files are tested first, then folders; for any other node the second cast gives null, which
    // tells the callers to pass it over.
    if (auto* file = dynamic_cast<CQelFile*>(&node)) return file;
    return dynamic_cast<CQelDbFolder*>(&node);
}

// The items a path names that hold files: the item itself, or (above the
// projects) those below it.
void DatabaseItems(CQelNode& node, std::vector<CQelDbNode*>& items) {
    // A database node ends the search here even when it holds no files. Only a node above the
    // database level is opened, and only one level deep, because the status command covers
    // everything below each item.
    if (dynamic_cast<CQelDbNode*>(&node)) {
        if (CQelDbNode* item = HoldingFiles(node)) items.push_back(item);
        return;
    }
    CQelNodeIterator it;
    for (CQelNode* child = node.GetFirstChild(&it); child; child = node.GetNextChild(&it)) {
        if (CQelDbNode* item = HoldingFiles(*child)) items.push_back(item);
    }
}

// One file of the service's VC_Status answer.
struct StatusRecord {
    std::string path;
    WorkingCopyState copy;
    long flags = 0;
    std::vector<std::string> checkedOutBy;
    std::vector<CheckOutHolder> checkOuts;
};

// The string structures of a string structure, each of at least `fields`
// fields; none when one has fewer.
std::optional<std::vector<std::vector<CQelString>>> Structures(const CQelString& text, long fields) {
    // The text is nested: the first split gives the records, the second the fields of each record.
    // A record with more fields than asked for is accepted, one with fewer makes the whole answer
    // unreadable.
    std::vector<CQelString> records;
    text.SplitStringStructure(records, u'|');
    std::vector<std::vector<CQelString>> out(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].SplitStringStructure(out[i], u'|');
        if (out[i].size() < static_cast<std::size_t>(fields)) return std::nullopt;
    }
    return out;
}

// Text that does not start with a number gives 0, as in StateOf.
long Number(const CQelString& text) { return std::strtol(Utf8(text).c_str(), nullptr, 10); }

// Every file at or below the item and the untracked files in its working
// folders, from one VC_Status command.
std::vector<StatusRecord> StatusBelow(CQelDbNode& item, std::vector<FileStatus>& untracked) {
    using Slots = slots::Status;
    // One command answers for the whole subtree, which saves asking for several properties of each
    // file.
    CQelCommand command = Command(op::kStatus, item);
    if (!item.RunCommand(command)) Fail("cannot read the state of " + PathOf(item), item);
    const auto unreadable = [&] {
        return Failure("the service answered a status of " + PathOf(item) + " qel cannot read");
    };
    // Both lists are checked for their field counts before anything is used, so the indexing
    // further down stays within each record.
    const auto files = Structures(command.GetString(Slots::kOutFiles), Slots::kFields);
    const auto others = Structures(command.GetString(Slots::kOutUntracked), Slots::kUntrackedFields);
    if (!files || !others) throw unreadable();
    std::vector<StatusRecord> out;
    out.reserve(files->size());
    for (const std::vector<CQelString>& fields : *files) {
        auto field = [&](long slot) -> const CQelString& { return fields[static_cast<std::size_t>(slot)]; };
        StatusRecord r;
        r.path = Utf8(field(Slots::kFieldPath));
        r.copy.latest = Number(field(Slots::kFieldLatestVersion));
        r.copy.base = Number(field(Slots::kFieldCopyVersion));
        const std::string state = Utf8(field(Slots::kFieldCopyState));
        // The same rule as in StateOf: no state means no working copy.
        r.copy.missing = state == word::kCopyMissing || state.empty();
        r.copy.changed = state == word::kCopyChanged;
        r.flags = Number(field(Slots::kFieldFlags));
        r.checkedOutBy = Split(Utf8(field(Slots::kFieldLockedBy)));
        // The check-outs are a structure inside one field, with a field count of their own, so
        // they go through Structures once more.
        const auto holders = Structures(field(Slots::kFieldCheckOuts), Slots::kCheckOutFields);
        if (!holders) throw unreadable();
        for (const std::vector<CQelString>& h : *holders) {
            // The time arrives as a storage text; an empty one becomes 0, which the output later
            // shows as no time.
            r.checkOuts.push_back({Utf8(h[Slots::kCheckOutUser]), SecondsOfStorage(Utf8(h[Slots::kCheckOutTime])),
                                   Utf8(h[Slots::kCheckOutComment])});
        }
        out.push_back(std::move(r));
    }
    for (const std::vector<CQelString>& place : *others) {
        FileStatus s;
        // Untracked files go into the caller's list and not into the result, so that those of
        // several items can be shown together at the end.
        s.untracked = true;
        s.path = Utf8(place[Slots::kUntrackedPath]);
        s.localPath = Utf8(place[Slots::kUntrackedLocalPath]);
        untracked.push_back(std::move(s));
    }
    return out;
}

} // namespace

// Returns an empty string both for a property that cannot be read and for one that is empty;
// callers that need the difference must ask the node itself.
std::string Property(const CQelNode& node, const char* name) {
    CQelProperty property(Q(name), 0L);
    return node.GetProperty(property) ? Utf8(property.GetString()) : std::string();
}

// Turns paths into one status entry per file. The paths are all resolved to items before the first
// command is sent, then each item is asked once. Paths that overlap, such as a folder and a file
// in it, list the file once for each.
std::vector<FileStatus> Status(Host& host, const std::vector<std::string>& paths) {
    std::vector<CQelDbNode*> items;
    for (const std::string& path : paths) DatabaseItems(*host.Find(path), items);
    std::vector<FileStatus> out;
    std::vector<FileStatus> untracked;
    for (CQelDbNode* item : items) {
        for (StatusRecord& r : StatusBelow(*item, untracked)) {
            FileStatus s;
            s.path = std::move(r.path);
            // The holders are taken over only when the flag says the file is checked out;
            // otherwise these fields keep their empty defaults.
            if (r.flags & QEL_FLAG_CHECKEDOUT) {
                s.checkedOutBy = std::move(r.checkedOutBy);
                s.checkOuts = std::move(r.checkOuts);
                s.checkedOutByMe = (r.flags & qelcontract::wkspc_flags::kCheckedOutByMe) != 0;
                s.exclusive = (r.flags & QEL_FLAG_CHECKEDOUT_EXCLUSIVE) != 0;
            }
            // The working copy against the version it was made from and the
            // latest: both a local change and a newer version can hold at once.
            const WorkingCopyState& state = r.copy;
            s.version = state.latest;
            // A missing copy is shown as having no version, even if the service still names the
            // version it was made from.
            s.have = state.missing ? 0 : state.base;
            s.missingLocally = state.missing && state.latest > 0;
            s.changedLocally = !state.missing && state.changed;
            // A base of 0 is unknown and proves nothing about age. With base 2 and latest 3 the
            // copy is older; with 3 and 3 it is not.
            s.newerOnServer = !state.missing && state.base > 0 && state.base < state.latest;
            out.push_back(std::move(s));
        }
    }
    // After the files it knows, as other tools list them.
    for (FileStatus& s : untracked) out.push_back(std::move(s));
    return out;
}

// Declares the subcommands and binds their options. CLI11 keeps references to the members and
// writes to them while parsing, so this object must stay in place until then. Several verbs share
// members such as m_target and m_comment, which works because one command line runs one verb.
VersionVerbs::VersionVerbs(CLI::App& app) {
    // The options common to verbs that take several paths; --recursive is left out where it has no
    // meaning, as for delete.
    auto paths = [&](CLI::App* verb, bool recursive) {
        verb->add_option("PATH", m_paths, "namespace paths")->required();
        verb->add_flag("-q,--quiet", m_quiet, "no progress bar");
        if (recursive) verb->add_flag("-r,--recursive", m_recursive, "the files below folders too");
    };
    m_checkout = app.add_subcommand("checkout", "checks out files (exclusively unless --shared)");
    paths(m_checkout, true);
    m_checkout->add_flag("--shared", m_shared, "a shared check-out where the project allows several");
    m_checkout->add_option("-m,--message", m_comment, "a comment");

    m_checkin = app.add_subcommand("checkin", "checks in the working copies of files as new versions");
    paths(m_checkin, true);
    m_checkin->add_option("-m,--message", m_comment, "the comment of the new versions");
    m_checkin->add_flag("--keep", m_keep, "stay checked out");
    m_checkin->add_flag("--over-newer", m_overNewer,
                        "checks in even when a newer version came in since the working copy was made "
                        "(the version's comment says so)");

    m_latest = app.add_subcommand("latest", "gets the latest versions into the working copies");
    m_latest->alias("get-latest");
    paths(m_latest, true);
    // Without the option m_overwrite stays empty, and PolicyOf reads that as never.
    m_latest->add_option("--overwrite", m_overwrite, "a changed working copy: ask, always or never (default)")
        ->check(CLI::IsMember({"ask", "always", "never"}));

    m_undo = app.add_subcommand("undo", "undoes check-outs, restoring the working copies");
    paths(m_undo, true);

    m_import =
        app.add_subcommand("import",
                           "imports local files and folders (with everything below them) into a folder, in one step: "
                           "qel import FOLDER SOURCE... (.qelignore files leave out what their patterns name)");
    m_import->add_option("FOLDER", m_target, "the folder or project")->required();
    m_import->add_option("SOURCE", m_paths, "local files and folders")->required();
    m_import->add_option("-m,--message", m_comment, "the comment of version 1");
    m_import->add_flag("--skip-existing", m_skipExisting,
                       "resume an earlier import: pass over what is there with the same bytes");
    m_import->add_flag("-q,--quiet", m_quiet, "no progress bar");

    m_rename = app.add_subcommand("rename", "renames an item (its history goes with it)");
    m_rename->add_option("PATH", m_target, "a namespace path")->required();
    m_rename->add_option("NAME", m_name, "the new name")->required();

    m_delete = app.add_subcommand("delete", "deletes items (qel undelete brings them back); asks first for a folder");
    paths(m_delete, false);
    m_delete->add_flag("-y,--yes", m_yes, "deletes a folder or project without asking");

    m_mkdir = app.add_subcommand("mkdir", "makes a folder: qel mkdir PARENT NAME");
    m_mkdir->add_option("PARENT", m_target, "the parent folder or project")->required();
    m_mkdir->add_option("NAME", m_name, "the new folder's name")->required();

    m_history = app.add_subcommand("history", "the versions and labels of a file");
    m_history->add_option("PATH", m_target, "a file")->required();
    m_history->add_flag("--json", m_json, "one JSON document");

    m_cat = app.add_subcommand("cat", "a version's bytes on standard output: qel cat PATH[@VERSION]");
    m_cat->add_option("PATH", m_target, "a file, @N for version N")->required();

    m_rollback = app.add_subcommand("rollback", "makes an old version the latest: qel rollback PATH@VERSION");
    m_rollback->add_option("PATH", m_target, "a file and @version")->required();
    m_rollback->add_option("-m,--message", m_comment, "the comment of the new version");
    m_rollback
        ->add_option("--overwrite", m_overwrite, "a changed working copy: ask, always or never (default: keep it)")
        ->check(CLI::IsMember({"ask", "always", "never"}));

    m_label = app.add_subcommand("label", "labels of a file or a project: add, remove, list");
    // `qel label` without one of its verbs is a parse error, so the group needs no handler.
    m_label->require_subcommand(1);
    m_labelAdd = m_label->add_subcommand(
        "add", "labels a version, qel label add PATH[@VERSION] NAME, or a project, qel label add PROJECT NAME");
    m_labelAdd->add_option("PATH", m_target, "a file (@N for version N), or a project's name or path")->required();
    m_labelAdd->add_option("NAME", m_name, "the label")->required();
    m_labelAdd->add_option("-m,--message,--comment", m_comment, "a comment");
    m_labelRemove = m_label->add_subcommand("remove", "removes a label: qel label remove PATH NAME");
    m_labelRemove->add_option("PATH", m_target, "a file")->required();
    m_labelRemove->add_option("NAME", m_name, "the label")->required();
    m_labelList = m_label->add_subcommand("list", "the labels of a file");
    m_labelList->add_option("PATH", m_target, "a file")->required();
    m_labelList->add_flag("--json", m_json, "one JSON document");

    m_status = app.add_subcommand(
        "status", "one line per file: versions, check-outs, local changes, newer versions, untracked files");
    // Not required, unlike the other paths; the handler puts in the default when the list is
    // empty.
    m_status->add_option("PATH", m_paths, "namespace paths (default /Workspace)");
    m_status->add_flag("--json", m_json, "one JSON document");
    m_status->add_flag("-q,--quiet", m_quiet, "only the files that need attention");
}

// Lists the top-level subcommands only. The three verbs of label are reached through their group
// here, while Table names them one by one.
std::vector<CLI::App*> VersionVerbs::Verbs() const {
    return {m_checkout, m_checkin, m_latest, m_undo,     m_import, m_rename, m_delete,
            m_mkdir,    m_history, m_cat,    m_rollback, m_label,  m_status};
}

// The verbs over many files try every file; a failure is one line on
// standard error and the rest go on.
int VersionVerbs::RunOnFiles(Host& host, const char* done, void (VersionVerbs::*one)(CQelFile&)) {
    // Get-latest is the one verb that handles folders as a whole, so it is recognised by its
    // method pointer and takes a separate route below.
    const bool latest = one == &VersionVerbs::LatestOne;
    // Kept in a member for LatestOfFolder, which is called without the host.
    m_events = host.Integrator().GetEventManager();
    std::size_t succeeded = 0, failed = 0;
    std::vector<CQelFile*> files;
    std::vector<std::string> folders;
    for (const std::string& path : m_paths) {
        // Get-latest of a folder runs on the folder, so that copies of items
        // gone from the server are removed or moved too.
        CQelNode* node = host.Find(path);
        // Without -r, or for another verb, no folder is collected here and the paths go to Files
        // below, which also refuses a folder given without -r.
        if (!latest || !m_recursive || dynamic_cast<CQelFile*>(node)) continue;
        if (dynamic_cast<CQelDbFolder*>(node)) {
            folders.push_back(path);
            continue;
        }
        // Above the projects (the workspace): each project below it.
        CQelNodeIterator it;
        for (CQelNode* child = node->GetFirstChild(&it); child; child = node->GetNextChild(&it)) {
            if (dynamic_cast<CQelProject*>(child)) folders.push_back(PathOf(*child));
        }
    }
    if (!folders.empty()) {
        // Files named beside the folders are got one by one.
        for (const std::string& path : m_paths) {
            if (auto* file = dynamic_cast<CQelFile*>(host.Find(path))) files.push_back(file);
        }
    } else {
        // This runs outside `attempt`, so a path that is no file ends the command before any file
        // has been changed.
        files = Files(host, m_paths, m_recursive);
        // A recursive check-in would otherwise report a failure for each file the user has not
        // checked out.
        if (one == &VersionVerbs::CheckInOne && m_recursive) {
            PassOverNotCheckedOut(files);
            if (files.empty()) {
                std::cout << "nothing to check in: no file there is checked out by you in this client root\n";
                return 0;
            }
        }
    }
    // Without a terminal to ask on, "ask" keeps changed working copies.
    std::optional<TerminalQuestions> questions;
    // The optional keeps the terminal interface installed until this method returns, so it covers
    // each file and folder handled below. For the other verbs it stays empty.
    if (latest && m_overwrite == "ask" && ::isatty(STDIN_FILENO) == 1) questions.emplace();
    const Interrupt interrupt;
    // Counts the single files; each folder gets a progress of its own further down.
    Progress progress(files.size(), m_quiet);
    // Ends an interrupted run: clears the progress bar, then says how far it got in text and in
    // the JSON report. The progress is a parameter because a folder walk has a different one from
    // the file loop.
    auto stopped = [&](Progress& shown) {
        shown.Clear();
        const std::string line = StoppedLine(shown.Done(), shown.Total(), "run the same command again to go on");
        std::cerr << "qel: " << line << '\n';
        JsonReport::Get().AddError(line);
        return kExitInterrupted;
    };
    // Runs one step and turns a Failure into a line and a count, so that the next step still runs.
    // Other exceptions are not caught here. A failed step moves the progress on as well, because
    // it has been dealt with.
    auto attempt = [&](const std::function<void()>& step) {
        try {
            step();
            ++succeeded;
        } catch (const Failure& failure) {
            std::cerr << "qel: " << failure.what() << '\n';
            JsonReport::Get().AddError(failure.what());
            ++failed;
        }
        progress.Step();
    };
    if (!folders.empty()) {
        for (CQelFile* file : files) attempt([&] { (this->*one)(*file); });
        // Each folder is one walk of the service, which reports its own progress.
        for (const std::string& path : folders) {
            Progress walk(0, m_quiet);
            // LatestOfFolder sets this only after its command has run. Clearing it first makes a
            // walk that failed count as failed and not as stopped.
            m_walkStopped = false;
            // The look-up is inside the step, so a folder that cannot be found counts as one
            // failure and the remaining folders are still updated.
            attempt([&] { LatestOfFolder(*As<CQelDbNode>(host, path, "a folder or project"), walk); });
            // What the walk did before it stopped has been printed by then; the folders after it
            // are not started.
            if (m_walkStopped) return stopped(walk);
        }
        // Folders and single files together are counted as "items".
        return Summary(done, files.empty() ? "folders" : "items", succeeded, failed, folders.size() + files.size() > 1);
    }
    for (CQelFile* file : files) {
        // The request is looked at between files, so the file being worked on is finished first.
        if (Interrupt::Requested()) return stopped(progress);
        attempt([&] { (this->*one)(*file); });
    }
    return Summary(done, "files", succeeded, failed, files.size() > 1);
}

// Removes files that are not checked out by the user here from a recursive check-in. Files named
// on the command line stay, so that naming the wrong one gives an error instead of silence.
void VersionVerbs::PassOverNotCheckedOut(std::vector<CQelFile*>& files) const {
    std::set<std::string> named;
    for (const std::string& path : m_paths) named.insert(Host::StandardPath(path));
    std::erase_if(files, [&](CQelFile* file) {
        const long flags = file->GetStatusFlags();
        // Files whose flags cannot be read, shown by -1, stay in the list too; the check-in then
        // reports what is wrong with them.
        return !named.contains(PathOf(*file)) && flags != -1 &&
               (flags & qelcontract::wkspc_flags::kCheckedOutByMe) == 0;
    });
}

// Prints the totals and gives the exit status, 1 when anything failed. For a single file the line
// is left out, since its own message has already said how it went.
int VersionVerbs::Summary(const char* done, const char* what, std::size_t succeeded, std::size_t failed, bool several) {
    if (several) {
        std::cout << done << " " << succeeded << " of " << succeeded + failed << " " << what;
        if (failed) std::cout << "; " << failed << " failed (see above)";
        std::cout << '\n';
    }
    return failed ? 1 : 0;
}

void VersionVerbs::CheckOutOne(CQelFile& file) {
    const std::string path = PathOf(file);
    const auto none = static_cast<eGetLatest_FileTimePolicy>(-1);
    // The first argument asks for an exclusive check-out, so --shared is passed negated.
    if (!file.CheckOut(!m_shared, Q(m_comment), false, false, false, Q(""), false, false, none)) {
        Fail("cannot check out " + path, file);
    }
    std::cout << "checked out " << path << " (working copy " << Utf8(file.GetWorkingPath()) << ")\n";
    JsonReport::Get().Add("checked_out", ordered_json{{"path", path}, {"working_copy", Utf8(file.GetWorkingPath())}});
    // Read after the check-out, to warn early about a check-in that would be refused. With a
    // changed copy made from version 2 while 3 is the latest, the warning appears; an unknown base
    // of 0 gives none.
    const WorkingCopyState state = StateOf(file);
    if (state.changed && state.base > 0 && state.base < state.latest) {
        std::cout << "  your changed working copy was made from version " << state.base << "; version " << state.latest
                  << " is the latest, so a check-in will be refused until you take it "
                  << "(qel latest --overwrite always) or check in over it (qel checkin --over-newer)\n";
    }
}

// Checks in one file and reports one of four outcomes: refused as out of date, failed otherwise,
// unchanged, or a new version. The order of the tests matters, because "unchanged" is a success
// code that is only looked at after the call has succeeded.
void VersionVerbs::CheckInOne(CQelFile& file) {
    const std::string path = PathOf(file);
    bool ok = false;
    // Checking in over a newer version is asked for with a slot of the command, so that case sends
    // the command itself; the plain case uses the library's CheckIn. Both leave their result in
    // the file's last error, and the code below treats them alike.
    if (m_overNewer) {
        CQelCommand command = Command(op::kCheckIn, file);
        command.SetAt(slots::CheckIn::kComment, Q(m_comment));
        command.SetAt(slots::CheckIn::kCreateVersionPolicy, 0L);
        command.SetBoolAt(slots::CheckIn::kKeepCheckedOut, m_keep);
        command.SetAt(slots::CheckIn::kOverNewer, 1L);
        ok = file.RunCommand(command);
    } else {
        ok = file.CheckIn(m_keep, Q(m_comment), Q(""), false, false, false, false,
                          static_cast<eCheckIn_CreateVersionPolicy>(0), false, false);
    }
    if (!ok && file.GetLastError() == kOutOfDate) {
        char code[16];
        // The code is put into text before StateOf and FindVersion read from the file again, as
        // later reads may replace the last error.
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(file.GetLastError()));
        const WorkingCopyState state = StateOf(file);
        // 0 asks for the latest version, whose author the message names.
        CQelHistoryVersion* latest = FindVersion(file, 0);
        throw Failure("cannot check in " + path + ": your working copy was made from version " +
                      std::to_string(state.base) + ", but version " + std::to_string(state.latest) + " by " +
                      Utf8(latest->GetCreator()) + " is the latest (" + code + "); `qel cat " + path +
                      "` shows it, `qel latest --overwrite always " + path +
                      "` takes it in place of your copy, `qel checkin --over-newer " + path +
                      "` checks yours in over it; you still hold the check-out");
    }
    if (!ok) Fail("cannot check in " + path, file);
    // The call succeeded but made no version, so there is no number to report. Whether the file is
    // still checked out depends on --keep alone.
    if (file.GetLastError() == kUnchanged) {
        std::cout << path << " unchanged, " << (m_keep ? "still checked out" : "check-out released") << "\n";
        JsonReport::Get().Add("unchanged", ordered_json{{"path", path}, {"checked_out", m_keep}});
        return;
    }
    // The count is one read; the history would read every version.
    const long version = std::strtol(Property(file, prop::kHistoryNumVersions).c_str(), nullptr, 10);
    // A property that could not be read comes out as 0, and a checked-in file has at least one
    // version, so 0 or less means the read failed.
    if (version <= 0) {
        // The check-in is done; only the read after it failed (the service
        // failing since), so no number is made up.
        std::cout << "checked in " << path << " (its version number could not be read; `qel history " << path
                  << "` shows it)\n";
        JsonReport::Get().Add("checked_in", ordered_json{{"path", path}, {"version", nullptr}});
        return;
    }
    std::cout << "checked in " << path << " (version " << version << ")\n";
    JsonReport::Get().Add("checked_in", ordered_json{{"path", path}, {"version", version}});
}

// Gets the latest version of one file. The outcome is worked out from the state before the call
// and the code after it, because the call itself only tells success, failure or "kept".
void VersionVerbs::LatestOne(CQelFile& file) {
    const std::string path = PathOf(file);
    // Must be read before GetLatest, which can change the working copy; afterwards it could no
    // longer be told whether the file was up to date. The version numbers printed below also come
    // from here.
    const WorkingCopyState before = StateOf(file);
    const bool ok = file.GetLatest(false, false, false, false, false, Q(""), false, false,
                                   static_cast<eGetLatest_OverwriteWritablePolicy>(0),
                                   static_cast<eGetLatest_OverwriteCheckedOutPolicy>(PolicyOf(m_overwrite)),
                                   static_cast<eGetLatest_FileTimePolicy>(-1));
    if (!ok) Fail("cannot get " + path, file);
    JsonReport::Get().Add(file.GetLastError() == kKept ? "kept" : "got",
                          ordered_json{{"path", path}, {"version", before.latest}});
    // "Kept" is a success code: the call returned true but left a changed copy alone because of
    // the overwrite policy.
    if (file.GetLastError() == kKept) {
        std::cout << "kept the changed working copy of " << path << " (made from version " << before.base
                  << "; the latest is " << before.latest << ")\n";
    } else if (!before.missing && !before.changed && before.base == before.latest) {
        // Reached when the copy was there, unchanged and already made from the latest version, so
        // the call had nothing newer to bring.
        std::cout << path << " is up to date (version " << before.latest << ")\n";
    } else {
        std::cout << "got " << path << " (version " << before.latest << ")\n";
    }
}

// Updates a whole folder with one command and then prints what the service reports in its output
// slots: copies got, kept, removed and moved. A walk that was stopped still succeeds, so its
// partial results are printed as well, but without the final "updated" line.
void VersionVerbs::LatestOfFolder(CQelDbNode& folder, Progress& progress) {
    const std::string path = PathOf(folder);
    CQelCommand command = Command(op::kGetLatest, folder);
    command.SetAt(slots::GetLatest::kCheckedOutPolicy, PolicyOf(m_overwrite));
    bool ran = false;
    {
        // The inner block ends the event display as soon as the command returns, before the result
        // lines are printed.
        const ServiceProgress events(m_events, path, progress);
        ran = folder.RunCommand(command);
    }
    if (!ran) Fail("cannot get " + path, folder);
    // Read directly after the command, while the last error still belongs to it; RunOnFiles checks
    // the member once this method has returned.
    m_walkStopped = folder.GetLastError() == kStopped;
    std::vector<std::string> lines;
    for (const std::string& moved : Split(Utf8(command.GetString(slots::GetLatest::kOutMoved)))) {
        // An entry has the form "old>new". Without the ">" the whole entry counts as the old place
        // and the new one is shown as "?".
        const std::size_t arrow = moved.find('>');
        const std::string to = arrow == std::string::npos ? std::string("?") : moved.substr(arrow + 1);
        // The lines for moved copies are held back and printed after the others; the JSON report
        // gets them at once.
        lines.push_back("moved " + moved.substr(0, arrow) + " to " + to);
        JsonReport::Get().Add("moved_copies", ordered_json{{"from", moved.substr(0, arrow)}, {"to", to}});
    }
    // The files whose copies now hold another version, as the service
    // names them.
    std::vector<CQelString> got, entry;
    command.GetString(slots::GetLatest::kOutGot).SplitStringStructure(got, u'|');
    for (const CQelString& one : got) {
        // The vector is used again for each entry, so what the last split left is cleared first.
        entry.clear();
        one.SplitStringStructure(entry, u'|');
        // An entry is a path and a version; one of another shape is passed over instead of being
        // indexed out of range.
        if (entry.size() != 2) continue;
        std::cout << "got " << Utf8(entry[0]) << " (version " << Utf8(entry[1]) << ")\n";
        JsonReport::Get().Add("got", ordered_json{{"path", Utf8(entry[0])},
                                                  {"version", std::strtol(Utf8(entry[1]).c_str(), nullptr, 10)}});
    }
    for (const std::string& kept : Split(Utf8(command.GetString(slots::GetLatest::kOutKept)))) {
        std::cout << "kept the changed working copy " << kept << "\n";
        JsonReport::Get().Add("kept_copies", kept);
    }
    for (const std::string& removed : Split(Utf8(command.GetString(slots::GetLatest::kOutRemoved)))) {
        std::cout << "removed " << removed << " (gone from the server)\n";
        JsonReport::Get().Add("removed_copies", removed);
    }
    for (const std::string& line : lines) std::cout << line << "\n";
    if (!m_walkStopped) std::cout << "updated " << path << "\n";
}

// Undoes one check-out with a single library call and reports it. As in the other per-file
// methods, a failure is thrown and RunOnFiles turns it into a line and a count.
void VersionVerbs::UndoOne(CQelFile& file) {
    const std::string path = PathOf(file);
    if (!file.UndoCheckOut(false, false, static_cast<eUndoCheckOut_UpdatePolicy>(-1),
                           static_cast<eUndoCheckOut_RevertUpdatePolicy>(-1),
                           static_cast<eGetLatest_FileTimePolicy>(-1))) {
        Fail("cannot undo the check-out of " + path, file);
    }
    std::cout << "undid the check-out of " << path << "\n";
    JsonReport::Get().Add("undone", ordered_json{{"path", path}});
}

std::vector<Verb> VersionVerbs::Table() {
    // Binds a member function to its subcommand and to this object, so the table can only be used
    // while this object lives.
    const auto verb = [this](CLI::App* command, int (VersionVerbs::*run)(Host&)) { return Bound(command, this, run); };
    return {verb(m_checkout, &VersionVerbs::CheckOut),
            verb(m_checkin, &VersionVerbs::CheckIn),
            verb(m_latest, &VersionVerbs::Latest),
            verb(m_undo, &VersionVerbs::Undo),
            verb(m_import, &VersionVerbs::Import),
            verb(m_rename, &VersionVerbs::Rename),
            verb(m_delete, &VersionVerbs::Delete),
            verb(m_mkdir, &VersionVerbs::Mkdir),
            verb(m_history, &VersionVerbs::History),
            verb(m_cat, &VersionVerbs::Cat),
            verb(m_rollback, &VersionVerbs::Rollback),
            verb(m_labelAdd, &VersionVerbs::LabelAdd),
            verb(m_labelRemove, &VersionVerbs::LabelRemove),
            verb(m_labelList, &VersionVerbs::LabelList),
            verb(m_status, &VersionVerbs::Status)};
}

int VersionVerbs::CheckOut(Host& host) { return RunOnFiles(host, "checked out", &VersionVerbs::CheckOutOne); }
int VersionVerbs::CheckIn(Host& host) { return RunOnFiles(host, "checked in", &VersionVerbs::CheckInOne); }
int VersionVerbs::Latest(Host& host) {
    // PATH@REVISION gets that version into the working copy; the rest the latest.
    std::vector<std::string> latest;
    // Paths with a revision are handled at once, each with its own failure line, and the plain
    // ones are collected for one common run. The command fails if either part does.
    int status = 0;
    for (const std::string& path : m_paths) {
        const Revision revision = SplitRevision(path);
        if (revision.named.empty()) {
            latest.push_back(revision.path);
            continue;
        }
        try {
            LatestAt(host, revision);
        } catch (const Failure& failure) {
            std::cerr << "qel: " << failure.what() << '\n';
            status = 1;
        }
    }
    if (latest.empty()) return status;
    // RunOnFiles reads its paths from the member, so the ones already handled must be taken out
    // first.
    m_paths = latest;
    // The greater status wins, so a failure in the first part is not lost when the second part
    // succeeds.
    return std::max(status, RunOnFiles(host, "updated", &VersionVerbs::LatestOne));
}

// Gets one named version into the working copy. The command is sent to the version node and not to
// the file, so success, failure and "kept" are all read from the version.
void VersionVerbs::LatestAt(Host& host, const Revision& revision) {
    auto* file = As<CQelFile>(host, revision.path, "a file");
    CQelHistoryVersion& version = ResolveRevision(*file, revision.named);
    CQelCommand command = Command(op::kGetVersion, version);
    command.SetAt(slots::GetVersion::kTarget, Q(""));
    command.SetAt(slots::GetVersion::kPolicy, PolicyOf(m_overwrite));
    std::optional<TerminalQuestions> questions;
    // As in RunOnFiles, the question is put only when standard input is a terminal. The object
    // lives to the end of the method and so covers the command.
    if (m_overwrite == "ask" && ::isatty(STDIN_FILENO) == 1) questions.emplace();
    const std::string path = PathOf(*file);
    if (!version.RunCommand(command)) Fail("cannot get version " + revision.named + " of " + path, version);
    if (version.GetLastError() == kKept) {
        std::cout << "kept the changed working copy of " << path << " (--overwrite always replaces it)\n";
        return;
    }
    std::cout << "got " << path << " (version " << version.GetVersionNumber() << ")\n";
    JsonReport::Get().Add("got", ordered_json{{"path", path}, {"version", version.GetVersionNumber()}});
}
int VersionVerbs::Undo(Host& host) { return RunOnFiles(host, "undid", &VersionVerbs::UndoOne); }

int VersionVerbs::Import(Host& host) {
    auto* folder = As<CQelDbFolder>(host, m_target, "a folder or project");
    // ImportPaths does the work and its result is the exit status; the event manager is passed
    // along with the options.
    return ImportPaths(*folder, m_paths,
                       ImportOptions{m_comment, m_skipExisting, m_quiet, host.Integrator().GetEventManager()});
}

int VersionVerbs::Rename(Host& host) {
    auto* node = As<CQelDbNode>(host, m_target, "an item of the database");
    if (!node->Rename(Q(m_name), false, false)) Fail("cannot rename " + Host::StandardPath(m_target), *node);
    // The path is read from the node again after the rename, so the line shows the new name and
    // not the one typed.
    std::cout << "renamed to " << PathOf(*node) << "\n";
    JsonReport::Get().Set("renamed", ordered_json{{"path", PathOf(*node)}});
    return 0;
}

int VersionVerbs::Delete(Host& host) {
    for (const std::string& path : m_paths) {
        auto* node = As<CQelDbNode>(host, path, "an item of the database");
        const std::string standard = PathOf(*node);
        // A file is deleted without asking. Folders and projects go through ConfirmDelete, which
        // may also throw.
        if (!dynamic_cast<CQelFile*>(node) && !ConfirmDelete(*node, standard)) {
            std::cout << "nothing deleted\n";
            return 0;
        }
        // The handle the service keeps for undelete.
        const long handle = std::strtol(Property(*node, prop::kHandle).c_str(), nullptr, 10);
        // Path and handle are read before this call, because the item can no longer be asked for
        // them afterwards.
        if (!node->Delete()) Fail("cannot delete " + standard, *node);
        JsonReport::Get().Add("deleted", ordered_json{{"path", standard}, {"handle", handle}});
        std::cout << "deleted " << standard << " (`qel undelete " << standard << "` brings it back)\n";
    }
    return 0;
}

// Counts what lies below the node and asks whether to delete it. The count is part of both the
// question and the refusal without a terminal, so it is made first.
bool VersionVerbs::ConfirmDelete(CQelNode& node, const std::string& path) const {
    std::size_t files = 0, folders = 0;
    // A list of folders still to be opened takes the place of recursion; the node itself is the
    // first entry and is not counted.
    std::vector<CQelNode*> pending{&node};
    while (!pending.empty()) {
        CQelNode* at = pending.back();
        pending.pop_back();
        CQelNodeIterator it;
        for (CQelNode* child = at->GetFirstChild(&it); child; child = at->GetNextChild(&it)) {
            if (dynamic_cast<CQelFile*>(child)) {
                ++files;
            } else if (dynamic_cast<CQelDbFolder*>(child)) {
                ++folders;
                // Only folders are put on the list, so the versions below files are not walked.
                pending.push_back(child);
            }
        }
    }
    const std::size_t items = files + folders;
    // Two files in one folder below the node give "PATH holds 3 items (2 files, 1 folder)".
    const std::string what = path + " holds " + std::to_string(items) + (items == 1 ? " item (" : " items (") +
                             std::to_string(files) + (files == 1 ? " file, " : " files, ") + std::to_string(folders) +
                             (folders == 1 ? " folder)" : " folders)");
    // An empty folder is deleted without a question, as with --yes.
    if (m_yes || items == 0) return true;
    if (::isatty(STDIN_FILENO) != 1) {
        // Without a terminal the answer could only come from a pipe or file, so the command stops
        // and names the flag that gives consent.
        throw Failure("nothing deleted: " + what + "; there is no terminal to ask on: `qel delete --yes " + path +
                      "` deletes them all");
    }
    std::cerr << what << ". Delete them all? [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    return answer == "y" || answer == "Y" || answer == "yes";
}

int VersionVerbs::Mkdir(Host& host) {
    auto* parent = As<CQelDbFolder>(host, m_target, "a folder or project");
    CQelFolder* made = parent->CreateFolder(Q(m_name), false, Q(""), Q(""), false, Q(""), false);
    // No folder object exists when this fails, so the error is taken from the parent that was
    // asked to make it.
    if (!made) Fail("cannot make " + m_name + " in " + PathOf(*parent), *parent);
    std::cout << "made " << PathOf(*made) << "\n";
    JsonReport::Get().Set("made", ordered_json{{"path", PathOf(*made)}});
    return 0;
}

int VersionVerbs::History(Host& host) { return ShowHistory(host, true); }
int VersionVerbs::LabelList(Host& host) { return ShowHistory(host, false); }

// Serves both `history` and `label list`; the second leaves out the versions. One walk collects
// everything first, and the output is made afterwards as JSON or as text.
int VersionVerbs::ShowHistory(Host& host, bool withVersions) {
    auto* file = As<CQelFile>(host, m_target, "a file");
    CQelHistory* history = file->GetHistory();
    if (!history) Fail("no history of " + PathOf(*file), *file);
    // The versions as read; JSON or text is made of them at the end.
    struct VersionLine {
        long number;
        std::string user;
        long long time;
        long long size;
        std::string comment;
    };
    std::vector<VersionLine> versions;
    // Labels are kept as JSON objects in both cases; the text output reads their fields back
    // further down.
    ordered_json labels = ordered_json::array();
    // One walk of the history's children finds the versions and the labels.
    CQelNodeIterator it;
    for (CQelNode* child = history->GetFirstChild(&it); child; child = history->GetNextChild(&it)) {
        if (auto* v = dynamic_cast<CQelHistoryVersion*>(child)) {
            // For a label list the versions are passed over before their user, time, size and
            // comment are read.
            if (!withVersions) continue;
            versions.push_back(VersionLine{v->GetVersionNumber(), Utf8(v->GetCreator()), Seconds(v->GetCreationTime()),
                                           v->GetFileSize(), Utf8(v->GetComment())});
            continue;
        }
        auto* l = dynamic_cast<CQelHistoryLabel*>(child);
        // Children that are neither versions nor labels are ignored.
        if (!l) continue;
        CQelProperty property(Q(prop::kLabelVersion), 0L);
        l->GetProperty(property);
        labels.push_back(ordered_json{{"label", Utf8(l->GetLabelName())},
                                      {"version", property.GetLong()},
                                      {"user", Utf8(l->GetCreator())},
                                      {"time", IsoTime(Seconds(l->GetCreationTime()))},
                                      {"comment", Utf8(l->GetComment())}});
    }
    if (m_json) {
        ordered_json j{{"path", PathOf(*file)}};
        if (withVersions) {
            ordered_json listed = ordered_json::array();
            for (const VersionLine& v : versions) {
                listed.push_back(ordered_json{{"version", v.number},
                                              {"user", v.user},
                                              {"time", IsoTime(v.time)},
                                              {"size", v.size},
                                              {"comment", v.comment}});
            }
            // The key is present only for `history`; a label list has just "path" and "labels".
            j["versions"] = std::move(listed);
        }
        j["labels"] = labels;
        std::cout << j.dump(2) << '\n';
        return 0;
    }
    // For a label list this vector is empty, so only the labels are printed.
    for (const VersionLine& v : versions) {
        std::cout << "version " << v.number << "  " << HumanTime(v.time) << "  " << v.user << "  " << v.size
                  << " bytes  " << v.comment << '\n';
    }
    for (const auto& l : labels) {
        std::cout << "label " << l["label"].get<std::string>() << "  on version " << l["version"].get<long>() << "  "
                  << l["user"].get<std::string>() << "  " << l["comment"].get<std::string>() << '\n';
    }
    return 0;
}

// Makes an old version the latest one by a command on that version. The history grows by this:
// rolling back to version 2 of a file with 5 versions reports "now version 6".
int VersionVerbs::Rollback(Host& host) {
    const Revision revision = SplitRevision(m_target);
    auto* file = As<CQelFile>(host, revision.path, "a file");
    // There is no sensible default for the version, so a path without "@" is refused with a hint
    // on how to write it.
    if (revision.named.empty()) {
        throw Failure("name the version to roll back to: qel rollback " + PathOf(*file) +
                      "@N (a number, a label or a date)");
    }
    CQelHistoryVersion* version = &ResolveRevision(*file, revision.named);
    // The number is noted before the command runs, for the lines that tell where the contents came
    // from.
    const long number = version->GetVersionNumber();
    CQelCommand command = Command(op::kRollBack, *version);
    command.SetAt(slots::RollBack::kComment, Q(m_comment));
    command.SetAt(slots::RollBack::kPolicy, PolicyOf(m_overwrite));
    std::optional<TerminalQuestions> questions;
    if (m_overwrite == "ask" && ::isatty(STDIN_FILENO) == 1) questions.emplace();
    if (!version->RunCommand(command)) Fail("cannot roll back " + PathOf(*file), *version);
    // Taken right after the command, before the calls below can set another last error.
    const bool kept = version->GetLastError() == kKept;
    // The count is read after the rollback, so it gives the number of the version just made.
    JsonReport::Get().Set("rolled_back", ordered_json{{"path", PathOf(*file)},
                                                      {"from_version", number},
                                                      {"version", file->GetHistory()->GetVersionCount()},
                                                      {"kept_working_copy", kept}});
    std::cout << "rolled " << PathOf(*file) << " back to version " << number << " (now version "
              << file->GetHistory()->GetVersionCount() << ")"
              << (kept ? "; kept your changed working copy (qel latest --overwrite always takes the new version)" : "")
              << "\n";
    return 0;
}

// Returns the contents of a version by having the history write it to a scratch file, reading that
// into memory and deleting it. `named` is only used in the messages.
std::string VersionBytes(CQelFile& file, CQelHistoryVersion& version, const std::string& named) {
    // The process number in the name keeps two qel processes running at the same time from using
    // the same file.
    const fs::path scratch = win::QelRoot() / "scratch" / ("qel-cat-" + std::to_string(::getpid()) + ".tmp");
    std::error_code ec;
    // An error here is not examined; if the folder could not be made, writing the version into it
    // fails and is reported then.
    fs::create_directories(scratch.parent_path(), ec);
    // One history: finding it again would answer with the look-up's result.
    CQelHistory* history = file.GetHistory();
    if (!history) Fail("no history of " + PathOf(file), file);
    if (!history->GetVersion(&version, false, Q(scratch.string()), eQelVersionOverwriteNever, eQelVersionOverwriteNever,
                             true)) {
        Fail("cannot read " + named, *history);
    }
    std::ifstream in(scratch, std::ios::binary);
    std::ostringstream bytes;
    // Streaming an empty file sets the fail bit of `bytes`, so that result is dropped by the comma
    // and only the input stream is tested. An empty version therefore gives an empty string and
    // not a failure.
    const bool read = in && (bytes << in.rdbuf(), true) && !in.bad();
    in.close();
    // Removed before the result is checked, so a failed read does not leave the scratch file
    // behind.
    fs::remove(scratch, ec);
    if (!read) throw Failure("cannot read " + named);
    return bytes.str();
}

int VersionVerbs::Cat(Host& host) {
    const Revision revision = SplitRevision(m_target);
    auto* file = As<CQelFile>(host, revision.path, "a file");
    CQelHistoryVersion& version = ResolveRevision(*file, revision.named);
    const std::string text = VersionBytes(*file, version, m_target);
    JsonReport& report = JsonReport::Get();
    if (!report.Active()) {
        // Written by length and without a line end, so zero bytes pass through and the output
        // equals the version byte for byte.
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
        return 0;
    }
    // Bytes that are no text have no place in a JSON string.
    const bool binary = LooksBinary(text);
    // For binary contents "text" is null, while size and version are still given, so a script can
    // tell such a file from an empty one.
    report.Set("content", ordered_json{{"path", PathOf(*file)},
                                       {"version", version.GetVersionNumber()},
                                       {"size", text.size()},
                                       {"binary", binary},
                                       {"text", binary ? ordered_json(nullptr) : ordered_json(text)}});
    return 0;
}

// Gives the history as a reference or reports the file's error, which spares the label verbs a
// null check.
CQelHistory& VersionVerbs::HistoryOf(CQelFile& file) {
    CQelHistory* history = file.GetHistory();
    if (!history) Fail("no history of " + PathOf(file), file);
    return *history;
}

int VersionVerbs::LabelAdd(Host& host) {
    // A project is labelled as a whole and returns from this branch; below it the target is a
    // single file, with or without a version.
    if (IsProjectTarget(host, m_target)) {
        CQelProject& project = ProjectOf(host, m_target);
        // No time: the label marks the latest version of each file.
        if (!project.AddLabel(Q(m_name), false, Q(m_comment), CQelTime(), false, true)) {
            Fail("cannot label project " + Utf8(project.GetName()), project);
        }
        std::cout << "labelled project " << Utf8(project.GetName()) << " " << m_name << "\n";
        JsonReport::Get().Set("labelled", ordered_json{{"project", Utf8(project.GetName())}, {"label", m_name}});
        return 0;
    }
    const Revision revision = SplitRevision(m_target);
    auto* file = As<CQelFile>(host, revision.path, "a file");
    // 0 stands for no version named. The slot is then left unset below, and the label goes to the
    // latest version.
    const long number = revision.named.empty() ? 0 : ResolveRevision(*file, revision.named).GetVersionNumber();
    CQelHistory& history = HistoryOf(*file);
    // By its number: two versions may share a second.
    CQelCommand command = Command(op::kAddLabel, history);
    command.SetAt(slots::AddLabel::kName, Q(m_name));
    command.SetAt(slots::AddLabel::kComment, Q(m_comment));
    if (number) command.SetAt(slots::AddLabel::kVersion, number);
    if (!history.RunCommand(command)) {
        // Code and message are saved before Labels walks the same history, because that walk may
        // replace the last error.
        const unsigned long code = history.GetLastError();
        const CQelString message = history.GetLastErrorMessage();
        if (code == static_cast<std::uint32_t>(qelcontract::results::kAlreadyExists)) {
            // Looks for the label that is in the way, to name its version and the command that
            // frees the name. If none matches, the general message after the loop is used.
            for (const auto& [label, version] : Labels(history)) {
                // Compared without regard to case, so the message shows the label as it was
                // stored, which can differ from what was typed.
                if (Q(label).CompareNoCase(Q(m_name)) != 0) continue;
                Fail("cannot label " + PathOf(*file), code, message,
                     "label " + label + " exists on version " + std::to_string(version) + "; `qel label remove " +
                         PathOf(*file) + " " + label + "` frees the name");
            }
        }
        Fail("cannot label " + PathOf(*file), history);
    }
    std::cout << "labelled " << PathOf(*file) << " " << m_name << "\n";
    // When no version was named, the report gives the version count as the number of the latest
    // one.
    const long labelled = number ? number : file->GetHistory()->GetVersionCount();
    JsonReport::Get().Set("labelled", ordered_json{{"path", PathOf(*file)}, {"label", m_name}, {"version", labelled}});
    return 0;
}

int VersionVerbs::LabelRemove(Host& host) {
    // A revision in the target is dropped, since a label is found by its name alone.
    auto* file = As<CQelFile>(host, SplitRevision(m_target).path, "a file");
    CQelHistory& history = HistoryOf(*file);
    // Labels are found among the history's nodes under "Label " and their name. The cast gives
    // null both for a missing node and for one of another type, and both are reported as no such
    // label.
    auto* label = dynamic_cast<CQelHistoryLabel*>(history.GetNode(Q("Label " + m_name)));
    if (!label) throw Failure(PathOf(*file) + " has no label " + m_name);
    if (!history.RemoveLabel(label, false, true)) Fail("cannot remove label " + m_name, history);
    std::cout << "removed label " << m_name << " of " << PathOf(*file) << "\n";
    JsonReport::Get().Set("removed_label", ordered_json{{"path", PathOf(*file)}, {"label", m_name}});
    return 0;
}

int VersionVerbs::Status(Host& host) {
    if (m_paths.empty()) m_paths.push_back("/Workspace");
    // The qualified name is needed: inside the class, Status means this method and hides the
    // function that does the work.
    std::vector<FileStatus> all = qelhost::Status(host, m_paths);
    if (m_json) {
        ordered_json list = ordered_json::array();
        for (const FileStatus& s : all) {
            // Here --quiet filters the list, in JSON as in text; for the verbs over many files the
            // same member turns off the progress bar.
            if (!m_quiet || s.NeedsAttention()) list.push_back(StatusJson(s));
        }
        std::cout << list.dump(2) << '\n';
    } else {
        for (const FileStatus& s : all) {
            if (!m_quiet || s.NeedsAttention()) std::cout << StatusLine(s) << '\n';
        }
    }
    return 0;
}

} // namespace qelhost
