/*
 * Carries out the version control commands, each a function over a CommandContext, and hands them
 * out as one table. A command reads its arguments as text from numbered slots, checks the node,
 * lets the model or the store do the work, and writes results back to slots or to the response. As
 * a rule a missing node is answered with kNoSuchPath, and a node of the wrong kind or an
 * unreadable argument with kBadArgument. Commands that accept a folder expand it with FilesBelow
 * and go file by file, while those that work by time pick each file's version with VersionAt.
 */
#include "model/VersionCommands.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "qelcontract/QelNamespaceContract.h"
#include "model/FolderImport.h"
#include "model/CommandEvents.h"
#include "model/Sqlite.h"
#include "model/UntrackedFiles.h"
#include "qelplat/bstr.h"
#include "qelplat/root.h"
#include "qelplat/ui.h"

namespace qelsvc {

namespace fs = std::filesystem;

namespace {

namespace prop = contract::prop;
namespace slots = qelcontract::slots;

// Storage times count ticks of 100 nanoseconds from 1601, as a Windows FILETIME does, while
// version rows hold seconds from 1970. ParseStorageTime converts with these two numbers.
constexpr long long kTicksPerSecond = 10000000;
constexpr long long kSecondsFrom1601To1970 = 11644473600LL;

// Text that is no number, the empty slot included, counts as not set; any number but 0 sets the
// flag, so "2" does too.
bool Flag(const CommandContext& context, win::LONG slot) {
    win::LONG value = 0;
    return ParseLong(context.Param(slot), value) && value != 0;
}

// "VC_Overwrite_Ask" / "Always" / "Never" or their numbers 0, 1, 2; an
// empty slot gives `absent`, anything else Ask.
Overwrite Policy(const CommandContext& context, win::LONG slot, Overwrite absent) {
    Text text = context.Param(slot);
    if (text.empty()) return absent;
    if (EqualNoCase(text, contract::word::kOverwriteAlways)) return Overwrite::Always;
    if (EqualNoCase(text, contract::word::kOverwriteNever)) return Overwrite::Never;
    win::LONG number = 0;
    if (ParseLong(text, number)) {
        if (number == 1) return Overwrite::Always;
        if (number == 2) return Overwrite::Never;
    }
    // The number 0, the word for Ask and any unknown text end up here, so a mistyped policy leads
    // to a question and not to a silent overwrite.
    return Overwrite::Ask;
}

// The pointer leads into `text` and holds only while that string lives unchanged, so callers pass
// named strings, not temporaries. The cast relies on both character types being 16 bits wide.
const win::WCHAR* Wide(const Text& text) { return reinterpret_cast<const win::WCHAR*>(text.c_str()); }

// Asks the user whether a changed working copy may be overwritten; the
// default answer keeps it.
bool AskOverwrite(const Node& file) {
    // AnnounceDialog runs first and answers true when the host hides the dialog; the && then skips
    // the message box and leaves the answer at no. MB_DEFBUTTON2 makes No the preselected button
    // as well, so pressing Enter by habit keeps the copy.
    Text text = u"The working copy of " + file.Path() + u" has been changed. Overwrite it?";
    Text caption = u"Get latest version";
    // A host that hides the dialog takes its default: keep the copy.
    const bool yes = !AnnounceDialog(caption, text) &&
                     win::MessageBoxW(nullptr, Wide(text), Wide(caption),
                                      win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2) == win::IDYES;
    // Reported whether or not the box was shown, so that each announced dialog also gets its
    // answer.
    DialogAnswered(caption, yes ? u"Yes" : u"No");
    return yes;
}

// Sets one property on the response, or does nothing when the caller gave none. When memory runs
// out for either string the property is left out without an error, and both frees still run, since
// SysFreeString accepts null.
void Respond(const CommandContext& context, std::u16string_view name, std::u16string_view value) {
    if (!context.response) return;
    win::BSTR n = NewSys(name), v = NewSys(value);
    if (n && v) context.response->SetProperty(0, n, v);
    win::SysFreeString(n);
    win::SysFreeString(v);
}

// Shows a description through the user interface (headless: on standard
// error) and marks the response displayed.
win::HRESULT Show(const CommandContext& context, const Text& caption, const Text& text) {
    // A hidden dialog still answers S_OK, but the response is not marked displayed, because nobody
    // has seen the text.
    if (AnnounceDialog(caption, text)) {
        DialogAnswered(caption, u"Hidden");
        return win::S_OK;
    }
    win::MessageBoxW(nullptr, Wide(text), Wide(caption), win::MB_OK | win::MB_ICONINFORMATION);
    if (context.response) context.response->SetDisplayed(1);
    DialogAnswered(caption, u"OK");
    return win::S_OK;
}

// Null has two meanings here: there is no node, or the node belongs to no file. Callers look at
// c.node to tell them apart and answer kNoSuchPath or kBadArgument.
Node* FileOf(CommandContext& context) {
    if (!context.node) return nullptr;
    return context.node->OwnerFile();
}

// Version nodes have handles shifted up by kVersionHandleBase, and taking it off gives the key of
// the store's row. For other kinds the answer is empty, which GetVersionCommand uses to choose
// between its two forms.
std::optional<VersionRow> VersionOf(const Node& node) {
    if (node.Kind() != NodeKind::Version) return std::nullopt;
    return node.OwnerModel().TheStore().Version(node.Handle() - kVersionHandleBase);
}

// The files at or below a database item (histories left out), in the
// order of the tree.
std::vector<Node*> FilesBelow(Node& item) {
    // Walks with its own stack instead of recursion. A file ends its branch, which is what leaves
    // histories out. The kind of `item` itself is not checked here, so callers do that first.
    std::vector<Node*> files;
    std::vector<Node*> pending{&item};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        if (node->Kind() == NodeKind::File) {
            files.push_back(node);
            continue;
        }
        const std::vector<Node*> children = node->Children();
        // Pushed last to first, because the stack hands back the newest entry first: children A, B
        // go in as B, A and come out as A, B.
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            if (IsDatabaseKind((*child)->Kind())) pending.push_back(*child);
        }
    }
    return files;
}

// The newest version of the file made at or before `seconds`.
std::optional<VersionRow> VersionAt(Model& model, const Node& file, long long seconds) {
    std::optional<VersionRow> found;
    for (const VersionRow& v : model.TheStore().Versions(file.Handle())) {
        // The highest number wins, whatever order the rows come in. With versions 1, 2 and 3 made
        // at 100, 200 and 200, a time of 200 gives version 3, 150 gives version 1, and 99 gives
        // none.
        if (v.time <= seconds && (!found || v.number > found->number)) found = v;
    }
    return found;
}

// Texts in order, joined by "|".
Text Listed(std::vector<std::string> parts) {
    // Sorted by bytes, so the result does not depend on the order in which the parts were found:
    // "b" and "a" give "a|b", and no parts give the empty text.
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : "|") + part;
    return FromUtf8(out);
}

Text ListedPaths(const std::vector<fs::path>& paths) {
    std::vector<std::string> parts;
    for (const fs::path& path : paths) parts.push_back(path.string());
    return Listed(std::move(parts));
}

// --- items ---

win::HRESULT CheckOutCommand(CommandContext& c) {
    Node* file = FileOf(c);
    if (!file) return c.node ? kBadArgument : kNoSuchPath;
    using Slots = slots::CheckOut;
    return c.model.CheckOut(*file, Flag(c, Slots::kExclusive), c.Param(Slots::kComment));
}

win::HRESULT CheckInCommand(CommandContext& c) {
    Node* file = FileOf(c);
    if (!file) return c.node ? kBadArgument : kNoSuchPath;
    using Slots = slots::CheckIn;
    Text comment = c.Param(Slots::kComment);
    const Node* project = file->Project();
    // The project's own property decides whether a comment is needed, and this is settled before
    // the model does any work. A file without a project needs none.
    if (comment.empty() && project && project->Get(qelcontract::prop::kCheckInCommentRequired) == "1") {
        return kCommentRequired;
    }
    win::LONG policy = 0;
    CheckInOptions options;
    // Only the number 1 asks for a version in every case; an empty, unreadable or different value
    // leaves the option off.
    options.always = ParseLong(c.Param(Slots::kCreateVersionPolicy), policy) && policy == 1;
    options.keepCheckedOut = Flag(c, Slots::kKeepCheckedOut);
    // Compared as text and not through Flag: "2" would set a flag, but it does not set this
    // option.
    options.overNewer = c.Param(Slots::kOverNewer) == u"1";
    OutOfDate refused;
    win::HRESULT hr = c.model.CheckIn(*file, comment, options, &refused);
    // Only this refusal fills `refused`. The slots tell the caller which version its copy came
    // from, which one is the latest and who made it, enough to decide on a new try with the
    // over-newer option.
    if (hr == kOutOfDate) {
        c.SetParam(Slots::kOutBaseVersion, DecimalText(refused.base));
        c.SetParam(Slots::kOutLatestVersion, DecimalText(refused.latest));
        c.SetParam(Slots::kOutLatestUser, refused.latestUser);
    }
    // CheckIn hands back only a result, so the number is read from the store afterwards. SUCCEEDED
    // lets S_FALSE through too, and the response then also names the latest version.
    if (win::SUCCEEDED(hr)) {
        if (auto latest = c.model.TheStore().LatestVersion(file->Handle())) {
            Respond(c, prop::kVersion, DecimalText(latest->number));
        }
    }
    return hr;
}

win::HRESULT GetLatestCommand(CommandContext& c) {
    if (!c.node) return kNoSuchPath;
    using Slots = slots::GetLatest;
    // 0 stands for no particular version and is what an empty slot leaves. It cannot be asked for
    // in writing, since numbers below 1 are refused.
    win::LONG version = 0;
    const Text versionText = c.Param(Slots::kVersion);
    if (!versionText.empty() && (!ParseLong(versionText, version) || version < 1)) return kBadArgument;
    CopyReport report;
    // Without a policy this command uses Never, whereas GetVersionCommand falls back to Ask.
    const Overwrite policy = Policy(c, Slots::kCheckedOutPolicy, Overwrite::Never);
    win::HRESULT hr = c.model.GetLatest(*c.node, policy, version, &AskOverwrite, &report);
    if (win::FAILED(hr)) return hr;
    std::vector<std::string> moves;
    // A move is written as "old>new", and Listed then joins the moves with "|".
    for (const auto& [from, to] : report.moved) moves.push_back(from.string() + ">" + to.string());
    c.SetParam(Slots::kOutKept, ListedPaths(report.kept));
    c.SetParam(Slots::kOutRemoved, ListedPaths(report.removed));
    c.SetParam(Slots::kOutMoved, Listed(std::move(moves)));
    std::vector<Text> got;
    // Structures are nested here: the path "\A\b" with version 12 becomes "4,2|\A\b12", and a list
    // of that one entry becomes "10|4,2|\A\b12". The lengths let a reader split the text even when
    // a path contains "|" or ",".
    for (const auto& [path, number] : report.got) got.push_back(StringStructure({path, DecimalText(number)}));
    c.SetParam(Slots::kOutGot, StringStructure(got));
    return hr;
}

win::HRESULT UndoCheckOutCommand(CommandContext& c) {
    Node* file = FileOf(c);
    if (!file) return c.node ? kBadArgument : kNoSuchPath;
    return c.model.UndoCheckOut(*file);
}

win::HRESULT ImportCommand(CommandContext& c) {
    if (!c.node) return kNoSuchPath;
    using Slots = slots::Import;
    ImportRequest request;
    const Text sources = c.Param(Slots::kFiles);
    // The loop runs while start is at most the size, so the last piece needs no closing bar. For
    // "a|b" start goes 0, 2, 4 and stops, as 4 is past the size of 3. Empty pieces, as in "a||b"
    // or an empty slot, add no source.
    for (std::size_t start = 0; start <= sources.size();) {
        std::size_t bar = sources.find(u'|', start);
        if (bar == Text::npos) bar = sources.size();
        // A "\" reads as "/", as in every local path the service takes.
        Text source = sources.substr(start, bar - start);
        std::replace(source.begin(), source.end(), u'\\', u'/');
        if (bar > start) request.sources.emplace_back(ToUtf8(source));
        start = bar + 1;
    }
    request.name = c.Param(Slots::kName);
    request.comment = c.Param(Slots::kComment);
    request.skipExisting = Flag(c, Slots::kSkipExisting);
    // The service's progress dialog, unless the caller asked for none.
    if (c.window != -1) {
        request.progress = [](std::size_t done, std::size_t total) {
            win::ShowProgress(nullptr, reinterpret_cast<const win::WCHAR*>(u"Import"), done, total);
        };
    }
    ImportReport report;
    const win::HRESULT hr = ImportSources(c.model, *c.node, request, report);
    // The report is written before the result is looked at, so that a failed import can still tell
    // which names collided or differed.
    c.SetParam(Slots::kOutCollisions, Listed(report.collisions));
    c.SetParam(Slots::kOutDiffering, Listed(report.differing));
    c.SetParam(Slots::kOutLeftOut, Listed(report.leftOut));
    c.SetParam(Slots::kOutImported, DecimalText(static_cast<long long>(report.imported)));
    c.SetParam(Slots::kOutPassedOver, DecimalText(static_cast<long long>(report.passedOver)));
    if (win::FAILED(hr)) return hr;
    // The slot that brought the wanted name in now carries a namespace path out, so the name must
    // have been read before this point.
    c.SetParam(Slots::kName, report.lastPath);
    Respond(c, prop::kNamespacePath, report.lastPath);
    return hr;
}

win::HRESULT RenameCommand(CommandContext& c) {
    if (!c.node) return kNoSuchPath;
    return c.model.Rename(*c.node, c.Param(slots::Rename::kNewName));
}

// Shared by three commands: plain deletion removes working copies and offers no undo, deletion
// with undo leaves the copies where they are, and removal from control does neither. The order is
// collect, delete, then remove files, because the versions to compare with must still be in the
// store during the first step.
win::HRESULT DeleteFor(CommandContext& c, bool withUndo, bool removeWorkingCopies) {
    if (!c.node) return kNoSuchPath;
    // Read before the deletion, after which c.node is not touched again.
    win::LONG handle = c.node->Handle();
    // Working copies that equal a version of their file are removed with
    // the item; changed ones stay.
    std::vector<fs::path> unchanged;
    if (removeWorkingCopies && IsDatabaseKind(c.node->Kind())) {
        win::HRESULT hr = Guarded([&]() -> win::HRESULT {
            for (Node* file : FilesBelow(*c.node)) {
                fs::path working = c.model.WorkingFile(*file);
                FileRead read = c.model.CopiesTree(working).Read(working);
                // A copy that is absent or cannot be read has nothing to compare and is passed
                // over.
                if (read.found != FileRead::Found::Bytes) continue;
                std::string hash = ContentStore::Hash(read.bytes);
                for (const VersionRow& v : c.model.TheStore().Versions(file->Handle())) {
                    // Any version will do, not just the latest: a copy of version 2 in a file that
                    // has reached version 5 can still be fetched from the store by others, so it
                    // counts as unchanged.
                    if (v.checksum == hash) {
                        unchanged.push_back(working);
                        break;
                    }
                }
            }
            return win::S_OK;
        });
        if (hr != win::S_OK) return hr;
    }
    win::HRESULT hr = c.model.Delete(*c.node, withUndo);
    // Any result but S_OK, S_FALSE included, ends here, so the working copies stay as long as the
    // item was not deleted.
    if (hr != win::S_OK) return hr;
    for (const fs::path& file : unchanged) c.model.CopiesTree(file).Remove(file);
    if (withUndo) {
        // This is the handle UndoDeleteCommand accepts, given both as a slot and as a property of
        // the response.
        c.SetParam(slots::DeleteWithUndo::kOutHandle, DecimalText(handle));
        Respond(c, prop::kHandle, DecimalText(handle));
    }
    return win::S_OK;
}

win::HRESULT DeleteCommand(CommandContext& c) { return DeleteFor(c, false, true); }
win::HRESULT DeleteWithUndoCommand(CommandContext& c) { return DeleteFor(c, true, false); }
win::HRESULT RemoveFromControlCommand(CommandContext& c) { return DeleteFor(c, false, false); }

win::HRESULT UndoDeleteCommand(CommandContext& c) {
    // The handle slot wins; the name is used only when that slot is empty, and then c.node is the
    // parent that held the deleted child. With both empty the parse fails and gives kBadArgument.
    // The form by handle needs no node at all.
    win::LONG handle = 0;
    const Text name(c.Param(slots::UndoDelete::kName));
    if (c.Param(slots::UndoDelete::kHandle).empty() && !name.empty()) {
        // By name: the service keeps the handle, not the user.
        if (!c.node) return kNoSuchPath;
        if (win::HRESULT hr = c.model.DeletedChild(*c.node, name, handle); hr != win::S_OK) return hr;
        // The handle found by name is written back, so the caller sees which deleted item was
        // meant.
        c.SetParam(slots::UndoDelete::kHandle, DecimalText(handle));
    } else if (!ParseLong(c.Param(slots::UndoDelete::kHandle), handle)) {
        return kBadArgument;
    }
    return c.model.UndoDelete(handle);
}

win::HRESULT DeleteLocalCopyCommand(CommandContext& c) {
    if (!c.node) return kNoSuchPath;
    if (!IsDatabaseKind(c.node->Kind())) return kBadArgument;
    return Guarded([&]() -> win::HRESULT {
        // Two passes: each file is checked before the first one is removed, so a single
        // checked-out file refuses the whole command with nothing deleted.
        std::vector<Node*> files = FilesBelow(*c.node);
        // A working copy being edited is never thrown away.
        for (Node* file : files) {
            if (c.model.IsCheckedOutHere(*file)) return kCheckedOutByOther;
        }
        for (Node* file : files) {
            const fs::path working = c.model.WorkingFile(*file);
            c.model.CopiesTree(working).Remove(working);
            // The record goes with the file; otherwise the store would go on describing a copy
            // that has been removed.
            c.model.TheStore().RemoveCopy(file->Handle());
        }
        return win::S_OK;
    });
}

win::HRESULT SignOffCommand(CommandContext& c) {
    if (!c.node) return kNoSuchPath;
    if (!IsDatabaseKind(c.node->Kind())) return kBadArgument;
    if (!c.model.HasRight(*c.node, kRightCheckOut)) return kAccessDenied;
    return Guarded([&]() -> win::HRESULT {
        return c.model.Transaction([&]() -> win::HRESULT {
            // Status and comment come from the caller, while user and time are filled in here, so
            // a caller cannot sign off under another name or date. All four are set in one
            // transaction because they describe a single act.
            const std::pair<std::u16string_view, Text> values[] = {
                {prop::kSignOffStatus, c.Param(slots::SignOff::kStatus)},
                {prop::kSignOffComment, c.Param(slots::SignOff::kComment)},
                {prop::kSignOffUser, c.model.ActorFor(*c.node).user},
                {prop::kSignOffTime, StorageTime(static_cast<long long>(std::time(nullptr)))},
            };
            for (const auto& [name, value] : values) {
                if (win::HRESULT hr = c.node->SetProperty(name, value, 0); hr != win::S_OK) return hr;
            }
            return win::S_OK;
        });
    });
}

win::HRESULT NewFolderCommand(CommandContext& c) {
    if (!c.node) return kNoSuchPath;
    if (c.node->Kind() != NodeKind::Project && c.node->Kind() != NodeKind::Folder) return kBadArgument;
    // NodeName gives the normalized spelling, and both the search for an existing child and the
    // new node use it. Two spellings of one name therefore cannot slip past each other.
    const std::optional<Text> normal = NodeName(c.Param(slots::NewFolder::kName));
    if (!normal) return kBadArgument;
    const Text& name = *normal;
    if (!c.model.HasRight(*c.node, kRightCheckOut)) return kAccessDenied;
    return Guarded([&]() -> win::HRESULT {
        return c.model.Transaction([&]() -> win::HRESULT {
            // Looked up inside the transaction, so that the check and the adding belong to the
            // same unit of work.
            if (c.node->FindChild(name)) return kAlreadyExists;
            Node& folder = c.node->AddChild(NodeKind::Folder, name);
            Respond(c, prop::kNamespacePath, folder.Path());
            return win::S_OK;
        });
    });
}

// --- references: value 1 is what the reference names (a name or a
// namespace path), value 2 its kind; a kind argument "" means every kind ---

std::vector<ReferenceRow> ReferencesOfKind(CommandContext& c, std::u16string_view kind) {
    // Reads the store anew on each call and keeps its order, which paging and stepping through the
    // entries depend on. It uses c.node unchecked, as WithReferences has already tested it.
    std::vector<ReferenceRow> found;
    for (ReferenceRow& r : c.model.TheStore().References(c.node->Handle())) {
        if (kind.empty() || EqualNoCase(r.values[1], kind)) found.push_back(std::move(r));
    }
    return found;
}

// The common gate of the reference commands. The bodies may rely on a database node that the
// caller can read, and they run within Guarded; a body that needs a further right asks for it
// itself, as RemoveReferencesWhere does.
win::HRESULT WithReferences(CommandContext& c, win::HRESULT (*body)(CommandContext&)) {
    if (!c.node) return kNoSuchPath;
    if (!IsDatabaseKind(c.node->Kind())) return kBadArgument;
    if (!c.model.HasRight(*c.node, kRightRead)) return kAccessDenied;
    return Guarded([&] { return body(c); });
}

// The four values of Reference_Add and Reference_AddNamespacePath.
std::array<Text, slots::ReferenceAdd::kValues> ReferenceValues(const CommandContext& c) {
    using Slots = slots::ReferenceAdd;
    std::array<Text, Slots::kValues> values;
    for (win::LONG i = 0; i < Slots::kValues; ++i) {
        values[static_cast<std::size_t>(i)] = c.Param(Slots::kFirstValue + i);
    }
    return values;
}

win::HRESULT ReferenceAdd(CommandContext& c) {
    auto values = ReferenceValues(c);
    // Value 1 is also what ReferenceDelete finds an entry by, and that command refuses an empty
    // one.
    if (values[0].empty()) return kBadArgument;
    return c.model.AddReference(*c.node, values);
}

// Value 1 a namespace path, stored as the path of its node.
win::HRESULT ReferenceAddNamespacePath(CommandContext& c) {
    auto values = ReferenceValues(c);
    const Node* target = c.model.Find(values[0]);
    if (!target) return kNoSuchPath;
    values[0] = target->Path();
    return c.model.AddReference(*c.node, values);
}

win::HRESULT ReferenceCount(CommandContext& c) {
    using Slots = slots::ReferenceCount;
    c.SetParam(Slots::kOutCount,
               DecimalText(static_cast<long long>(ReferencesOfKind(c, c.Param(Slots::kKind)).size())));
    return win::S_OK;
}

win::HRESULT ReferenceGet(CommandContext& c) {
    using Slots = slots::ReferenceGet;
    win::LONG max = 0, first = 0;
    if (!ParseLong(c.Param(Slots::kMost), max) || max < 0 || !ParseLong(c.Param(Slots::kFirstEntry), first) ||
        first < 0) {
        return kBadArgument;
    }
    std::vector<ReferenceRow> found = ReferencesOfKind(c, c.Param(Slots::kKind));
    // Counts the whole entries that fit into the caller's slots. If values started at slot 6 with
    // 4 slots each, 16 slots would hold (16 - 6) / 4 = 2 entries. The lower bound of 0 covers a
    // caller with fewer slots than the first value needs.
    win::LONG room = std::max<win::LONG>(0, (c.maxParams - Slots::kOutFirstValue) / Slots::kEntrySlots);
    win::LONG given = 0;
    for (std::size_t i = static_cast<std::size_t>(first); i < found.size() && given < std::min(max, room);
         ++i, ++given) {
        // Entries lie side by side, each starting kEntrySlots after the one before; an entry with
        // more values than that would run into its neighbour.
        win::LONG slot = Slots::kOutFirstValue + Slots::kEntrySlots * given;
        for (const Text& value : found[i].values) c.SetParam(slot++, value);
    }
    // The count covers all entries of the kind and the second number only those written, so a
    // caller can page on by raising the first entry. A start past the end gives 0 entries and
    // still S_OK.
    c.SetParam(Slots::kOutCount, DecimalText(static_cast<long long>(found.size())));
    c.SetParam(Slots::kOutGiven, DecimalText(given));
    return win::S_OK;
}

win::HRESULT GiveReference(CommandContext& c, const ReferenceRow& r) {
    using Slots = slots::ReferenceGetFirst;
    // The check comes before any slot is written, so a caller without room for the path gets no
    // half-filled answer.
    if (c.maxParams <= Slots::kOutPath) return kBadArgument;
    for (std::size_t i = 0; i < r.values.size(); ++i) {
        c.SetParam(Slots::kOutFirstValue + static_cast<win::LONG>(i), r.values[i]);
    }
    // Only a value that starts with "\" is looked up as a path. A plain name, or a path that leads
    // to no node now, gives an empty path slot instead of an error.
    const Node* target = r.values[0].starts_with(u"\\") ? c.model.Find(r.values[0]) : nullptr;
    c.SetParam(Slots::kOutPath, target ? target->Path() : Text());
    return win::S_OK;
}

win::HRESULT ReferenceGetFirst(CommandContext& c) {
    std::vector<ReferenceRow> found = ReferencesOfKind(c, c.Param(slots::ReferenceGetFirst::kKind));
    if (found.empty()) return kNoMore;
    return GiveReference(c, found.front());
}

win::HRESULT ReferenceGetNext(CommandContext& c) {
    using Slots = slots::ReferenceGetFirst;
    // No position is kept between calls: the caller passes back values 1 and 2 of the entry it got
    // last, and they are matched exactly, case included. If that entry has been removed meanwhile
    // the answer is kNoSuchItem, while kNoMore means the last entry was reached.
    std::vector<ReferenceRow> found = ReferencesOfKind(c, c.Param(Slots::kKind));
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i].values[0] == c.Param(Slots::kPreviousValue1) &&
            found[i].values[1] == c.Param(Slots::kPreviousValue2)) {
            if (i + 1 == found.size()) return kNoMore;
            return GiveReference(c, found[i + 1]);
        }
    }
    return kNoSuchItem;
}

// The entries of the kind whose value 1 is `named` ("" all of the kind) go.
win::HRESULT RemoveReferencesWhere(CommandContext& c, std::u16string_view kind, std::u16string_view named) {
    // Removing asks for more than the read right that WithReferences has checked.
    if (!c.model.HasRight(*c.node, kRightLabel)) return kAccessDenied;
    return c.model.Transaction([&]() -> win::HRESULT {
        bool any = false;
        for (const ReferenceRow& r : ReferencesOfKind(c, kind)) {
            if (!named.empty() && r.values[0] != named) continue;
            // The call stands left of || on purpose: the other way round, the first success would
            // stop the remaining entries from being removed.
            any = c.model.TheStore().RemoveReference(r.id) || any;
        }
        // Clearing a kind that has no entries succeeds, but a named entry that is not there is an
        // error.
        return any || named.empty() ? win::S_OK : kNoSuchItem;
    });
}

win::HRESULT ReferenceDelete(CommandContext& c) {
    using Slots = slots::ReferenceDelete;
    // An empty value has to be stopped here, because RemoveReferencesWhere would read it as every
    // entry of the kind.
    if (c.Param(Slots::kValue1).empty()) return kBadArgument;
    return RemoveReferencesWhere(c, c.Param(Slots::kKind), c.Param(Slots::kValue1));
}

win::HRESULT ReferenceDeleteAll(CommandContext& c) {
    return RemoveReferencesWhere(c, c.Param(slots::ReferenceDelete::kKind), {});
}

// Wraps a body in a function of the plain command signature that goes through WithReferences. The
// table must list the wrapped form, since the bodies do not check c.node themselves.
#define QEL_REFERENCE_COMMAND(name) \
    win::HRESULT name##Command(CommandContext& c) { return WithReferences(c, &name); }
QEL_REFERENCE_COMMAND(ReferenceAdd)
QEL_REFERENCE_COMMAND(ReferenceAddNamespacePath)
QEL_REFERENCE_COMMAND(ReferenceCount)
QEL_REFERENCE_COMMAND(ReferenceGet)
QEL_REFERENCE_COMMAND(ReferenceGetFirst)
QEL_REFERENCE_COMMAND(ReferenceGetNext)
QEL_REFERENCE_COMMAND(ReferenceDelete)
QEL_REFERENCE_COMMAND(ReferenceDeleteAll)
#undef QEL_REFERENCE_COMMAND

// --- versions and labels ---

win::HRESULT RollBackCommand(CommandContext& c) {
    if (!c.node) return kNoSuchPath;
    auto version = VersionOf(*c.node);
    if (!version) return kBadArgument;
    using Slots = slots::RollBack;
    // A version node has an owning file, so the result is used without a test. An absent policy
    // means Never: a changed working copy is then kept without a question.
    return c.model.RollBack(*c.node->OwnerFile(), version->number, c.Param(Slots::kComment),
                            Policy(c, Slots::kPolicy, Overwrite::Never), &AskOverwrite);
}

win::HRESULT RollBackByTimeCommand(CommandContext& c) {
    if (!c.node) return kNoSuchPath;
    if (!IsDatabaseKind(c.node->Kind())) return kBadArgument;
    using Slots = slots::RollBackByTime;
    long long seconds = 0;
    if (!ParseStorageTime(c.Param(Slots::kTime), seconds)) return kBadArgument;
    return Guarded([&]() -> win::HRESULT {
        // Remembers that some file answered S_FALSE. Such an answer does not stop the loop, but it
        // becomes the result of the whole command, whereas a failure ends the loop at once.
        bool kept = false;
        for (Node* file : FilesBelow(*c.node)) {
            auto target = VersionAt(c.model, *file, seconds);
            auto latest = c.model.TheStore().LatestVersion(file->Handle());
            // Passes over files that did not exist yet at that time and files already at the
            // wanted version. `latest` can be read without a test because a target was found, so
            // the file has at least one version.
            if (!target || target->number == latest->number) continue;
            win::HRESULT hr = c.model.RollBack(*file, target->number, c.Param(Slots::kComment));
            if (win::FAILED(hr)) return hr;
            kept = kept || hr == win::S_FALSE;
        }
        return kept ? win::S_FALSE : win::S_OK;
    });
}

// On a version: a file below QEL_ROOT to write it to ("" the working copy).
// On a file, folder or project: every file below gets its version of the
// time.
win::HRESULT GetVersionCommand(CommandContext& c) {
    if (!c.node) return kNoSuchPath;
    if (auto version = VersionOf(*c.node)) {
        using Slots = slots::GetVersion;
        Node& file = *c.node->OwnerFile();
        const Text into = c.Param(Slots::kTarget);
        // Without a target this is an ordinary fetch of a given version into the working copy,
        // with the model's own handling of changed copies.
        if (into.empty()) {
            return c.model.GetLatest(file, Policy(c, Slots::kPolicy, Overwrite::Ask), version->number, &AskOverwrite);
        }
        auto target = PathBelowRoot(into);
        // The target must lie below the root and also where copies of this file's project may be;
        // both refusals give the same answer.
        if (!target || !file.Project() || !c.model.MayHoldCopies(*file.Project(), *target)) return kAccessDenied;
        // Writing to a chosen target does not pass through GetLatest, so the read right is asked
        // for here.
        if (!c.model.HasRight(file, kRightRead)) return kAccessDenied;
        return Guarded([&]() -> win::HRESULT {
            const std::string bytes = c.model.Contents(version->id).Read(version->checksum);
            if (c.model.CopiesTree(*target).Write(*target, bytes)) return win::S_OK;
            // The errno of the failed write picks the answer: ELOOP, EXDEV and EACCES count as a
            // refused place, anything else as a failure of the store. The condition covers all
            // three comparisons, as || binds tighter than the question mark.
            return errno == ELOOP || errno == EXDEV || errno == EACCES ? kAccessDenied : kStoreFailed;
        });
    }
    if (!IsDatabaseKind(c.node->Kind())) return kBadArgument;
    using Slots = slots::GetVersionByTime;
    long long seconds = 0;
    // Parsed once before the walk, so a malformed time is refused before any working copy is
    // changed.
    if (!ParseStorageTime(c.Param(Slots::kTime), seconds)) return kBadArgument;
    Overwrite policy = Policy(c, Slots::kPolicy, Overwrite::Ask);
    return Guarded([&]() -> win::HRESULT {
        bool kept = false;
        for (Node* file : FilesBelow(*c.node)) {
            auto target = VersionAt(c.model, *file, seconds);
            // A file with no version at that time is left as it is; its working copy is not
            // removed.
            if (!target) continue;
            win::HRESULT hr = c.model.GetLatest(*file, policy, target->number, &AskOverwrite);
            if (win::FAILED(hr)) return hr;
            kept = kept || hr == win::S_FALSE;
        }
        return kept ? win::S_FALSE : win::S_OK;
    });
}

Text Describe(const VersionRow& v) {
    // Gives, for example, "Version 3 by ann, 120 bytes, " followed by the time and then ": " and
    // the comment. An empty comment drops the colon as well.
    return u"Version " + DecimalText(v.number) + u" by " + v.user + u", " + DecimalText(v.size) + u" bytes, " +
           StorageTime(v.time) + (v.comment.empty() ? Text() : u": " + v.comment);
}

win::HRESULT ViewVersionCommand(CommandContext& c) {
    if (!c.node) return kNoSuchPath;
    auto version = VersionOf(*c.node);
    if (!version) return kBadArgument;
    Node& file = *c.node->OwnerFile();
    if (!c.model.HasRight(file, kRightRead)) return kAccessDenied;
    return Show(c, file.Path(), Describe(*version));
}

win::HRESULT ShowHistoryCommand(CommandContext& c) {
    Node* file = FileOf(c);
    if (!file) return c.node ? kBadArgument : kNoSuchPath;
    if (!c.model.HasRight(*file, kRightRead)) return kAccessDenied;
    return Guarded([&]() -> win::HRESULT {
        Text text = u"History of " + file->Path();
        // One line per version, then one per label, in the order the store gives them. The same
        // wording serves ViewVersionCommand, through Describe.
        for (const VersionRow& v : c.model.TheStore().Versions(file->Handle())) text += u"\n" + Describe(v);
        for (const LabelRow& l : c.model.TheStore().Labels(file->Handle())) {
            text += u"\nLabel " + l.name + u" on version " + DecimalText(l.version) + u" by " + l.user +
                    (l.comment.empty() ? Text() : u": " + l.comment);
        }
        return Show(c, u"History", text);
    });
}

// The label marks the newest version of the time (0 or "": the latest); a
// label of that name already there moves when asked, else refuses the
// label. On a file (or its history, version or label) a version number
// wins over the time, and a time before the first version is kNoSuchItem.
// On a folder or project every file below is labelled, those without a
// version at that time passed over.
win::HRESULT AddLabelCommand(CommandContext& c) {
    using Slots = slots::AddLabel;
    using Below = slots::AddLabelBelow;
    // Both forms are read by the file's names up to the version.
    static_assert(Slots::kTime == Below::kTime && Slots::kName == Below::kName && Slots::kComment == Below::kComment &&
                  Slots::kReplace == Below::kReplace);
    if (!c.node) return kNoSuchPath;
    const bool folder = c.node->Kind() == NodeKind::Project || c.node->Kind() == NodeKind::Folder;
    Node* file = FileOf(c);
    if (!file && !folder) return kBadArgument;
    // Empty means that `number` decides. An empty or "0" time leaves it so, and with `number` at 0
    // that stands for the latest version.
    std::optional<long long> at;
    if (const Text time = c.Param(Slots::kTime); !time.empty() && time != u"0") {
        long long seconds = 0;
        if (!ParseStorageTime(time, seconds)) return kBadArgument;
        at = seconds;
    }
    win::LONG number = 0;
    // Read only for a file, since the two slot layouts are asserted to agree just for the four
    // slots above. The time has been parsed by now, so a malformed one is refused even when a
    // version is given.
    if (const Text version = c.Param(Slots::kVersion); file && !version.empty()) {
        if (!ParseLong(version, number) || number < 1) return kBadArgument;
        at.reset();
    }
    // Targets are gathered first and handed to AddLabels in one call, so a time that suits no
    // version of a single file is refused before any label is set.
    std::vector<std::pair<Node*, win::LONG>> targets;
    win::HRESULT hr = Guarded([&]() -> win::HRESULT {
        // A single file becomes a list of one, so both forms share the loop. They differ only when
        // no version fits the time: a lone file ends with kNoSuchItem, a file below a folder is
        // skipped.
        for (Node* one : folder ? FilesBelow(*c.node) : std::vector<Node*>{file}) {
            if (!at) {
                targets.emplace_back(one, number);
            } else if (auto version = VersionAt(c.model, *one, *at)) {
                targets.emplace_back(one, version->number);
            } else if (!folder) {
                return kNoSuchItem;
            }
        }
        return win::S_OK;
    });
    if (hr != win::S_OK) return hr;
    return c.model.AddLabels(targets, c.Param(Slots::kName), c.Param(Slots::kComment), Flag(c, Slots::kReplace));
}

// --- status ---

// The bits of "WkspcFlags" that follow from the check-outs.
constexpr win::LONG kCheckOutBits = qelcontract::wkspc_flags::kCheckedOut |
                                    qelcontract::wkspc_flags::kCheckedOutBySeveral |
                                    qelcontract::wkspc_flags::kCheckedOutExclusively;

// The check-outs of a file as a status record's field.
Text CheckOutsField(const std::vector<CheckOutRow>& checkOuts) {
    using Slots = slots::Status;
    std::vector<Text> holders;
    // Filled anew for each check-out and packed at once, giving a structure of structures. A file
    // that nobody holds gives the empty text.
    std::vector<Text> fields(Slots::kCheckOutFields);
    for (const CheckOutRow& c : checkOuts) {
        fields[Slots::kCheckOutUser] = c.user;
        fields[Slots::kCheckOutTime] = StorageTime(c.time);
        fields[Slots::kCheckOutComment] = c.comment;
        holders.push_back(StringStructure(fields));
    }
    return StringStructure(holders);
}

// One record per file at or below the item: its path, versions, working
// copy and check-outs, as the file's derived properties give them, from
// one read of the rows of all the files; then the files in the working
// folders that are no items. A copy whose bytes had to be read gets its
// look recorded.
win::HRESULT StatusCommand(CommandContext& c) {
    if (!c.node) return kNoSuchPath;
    if (!IsDatabaseKind(c.node->Kind())) return kBadArgument;
    if (!c.model.HasRight(*c.node, kRightRead)) return kAccessDenied;
    using Slots = slots::Status;
    return Guarded([&]() -> win::HRESULT {
        // Not mentioned again: it works by staying alive until the end of this function, so it
        // must be made before the files are gathered.
        const Model::PlaceMemo places(c.model);
        std::vector<FolderBelow> folders;
        // Also fills `folders`, which UntrackedBelow needs further down, with the item itself
        // first.
        const std::vector<FileBelow> files = c.model.FilesWithWorkingFiles(*c.node, &folders);
        std::vector<win::LONG> handles;
        handles.reserve(files.size());
        for (const FileBelow& below : files) handles.push_back(below.file->Handle());
        FileStateRows rows = c.model.TheStore().FileStates(handles);
        // Gives the reference in the loop something lasting to refer to when a file has no
        // check-outs, without copying the lists of the others.
        static const std::vector<CheckOutRow> kNobody;
        std::vector<Text> records;
        records.reserve(files.size());
        // One buffer serves all records, so each field has to be assigned in every round; a
        // forgotten one would show the value of the file before.
        std::vector<Text> fields(Slots::kFields);
        for (const FileBelow& below : files) {
            const Node& file = *below.file;
            const win::LONG handle = file.Handle();
            // A name that would lead out of the working folder has no copy
            // (as the file's derived properties tell).
            CopyState copy;
            if (!below.working.empty()) {
                // Each file's record is wanted once: taken, not copied.
                const auto record = rows.copies.find(handle);
                // The move empties the entry in rows.copies, so that row must not be read again
                // after this.
                const std::optional<CopyRow> known =
                    record == rows.copies.end() ? std::nullopt : std::optional<CopyRow>(std::move(record->second));
                copy = c.model.RefreshedCopyOf(file, below.working, &known);
            }
            const auto held = rows.checkOuts.find(handle);
            const std::vector<CheckOutRow>& checkOuts = held == rows.checkOuts.end() ? kNobody : held->second;
            Text lockedBy; // as "Locked By_All" joins them
            // Two holders give "ann|bob", in the order of the rows; no holder gives the empty
            // text.
            for (const CheckOutRow& row : checkOuts) lockedBy += (lockedBy.empty() ? u"" : u"|") + row.user;
            const auto versions = rows.versions.find(handle);
            // The number of versions is reported as the latest version number. That holds as long
            // as a file's versions are numbered from 1 without gaps, and a file without versions
            // gives 0.
            const std::size_t count = versions == rows.versions.end() ? 0 : versions->second.size();
            fields[Slots::kFieldPath] = below.path;
            fields[Slots::kFieldLatestVersion] = DecimalText(static_cast<long long>(count));
            // 0 says that there is no working copy, whatever base its record may still hold.
            fields[Slots::kFieldCopyVersion] = DecimalText(copy.present ? copy.base : 0);
            fields[Slots::kFieldCopyState] = CopyStateWord(copy);
            // Of a file nobody has checked out the bits are 0.
            fields[Slots::kFieldFlags] =
                DecimalText(checkOuts.empty() ? 0 : WkspcFlagsOf(file, checkOuts) & kCheckOutBits);
            fields[Slots::kFieldLockedBy] = lockedBy;
            fields[Slots::kFieldWorkingPath] = FromUtf8(below.working.string());
            fields[Slots::kFieldCheckOuts] = CheckOutsField(checkOuts);
            records.push_back(StringStructure(fields));
        }
        std::vector<Text> untracked;
        // Reused like `fields` above, with both of its places set in each round.
        std::vector<Text> place(Slots::kUntrackedFields);
        for (const UntrackedFile& one : UntrackedBelow(c.model, folders)) {
            place[Slots::kUntrackedPath] = one.path;
            place[Slots::kUntrackedLocalPath] = FromUtf8(one.local.string());
            untracked.push_back(StringStructure(place));
        }
        // Counts the records of known files only; untracked files are not included and travel in a
        // slot of their own.
        c.SetParam(Slots::kOutCount, DecimalText(static_cast<long long>(records.size())));
        c.SetParam(Slots::kOutFiles, StringStructure(records));
        c.SetParam(Slots::kOutUntracked, StringStructure(untracked));
        return win::S_OK;
    });
}

win::HRESULT RemoveLabelCommand(CommandContext& c) {
    if (!c.node) return kNoSuchPath;
    if (c.node->Kind() != NodeKind::Label) return kBadArgument;
    return c.model.RemoveLabel(*c.node);
}

// Ties each operation name to its function; a command has to be entered here to be reached through
// VersionControlCommands. The reference commands appear in their wrapped form.
constexpr Command kCommands[] = {
    {contract::op::kCheckOut, &CheckOutCommand},
    {contract::op::kCheckIn, &CheckInCommand},
    {contract::op::kGetLatest, &GetLatestCommand},
    {contract::op::kUndoCheckOut, &UndoCheckOutCommand},
    {contract::op::kImport, &ImportCommand},
    {contract::op::kRename, &RenameCommand},
    {contract::op::kDelete, &DeleteCommand},
    {contract::op::kDeleteWithUndo, &DeleteWithUndoCommand},
    {contract::op::kUndoDelete, &UndoDeleteCommand},
    {contract::op::kDeleteLocalCopy, &DeleteLocalCopyCommand},
    {contract::op::kSignOff, &SignOffCommand},
    {contract::op::kRemoveFromControl, &RemoveFromControlCommand},
    {contract::op::kNewFolder, &NewFolderCommand},
    {contract::op::kReferenceAdd, &ReferenceAddCommand},
    {contract::op::kReferenceAddNamespacePath, &ReferenceAddNamespacePathCommand},
    {contract::op::kReferenceCount, &ReferenceCountCommand},
    {contract::op::kReferenceGet, &ReferenceGetCommand},
    {contract::op::kReferenceGetFirst, &ReferenceGetFirstCommand},
    {contract::op::kReferenceGetNext, &ReferenceGetNextCommand},
    {contract::op::kReferenceDelete, &ReferenceDeleteCommand},
    {contract::op::kReferenceDeleteAll, &ReferenceDeleteAllCommand},
    {contract::op::kRollBack, &RollBackCommand},
    {contract::op::kRollBackByTime, &RollBackByTimeCommand},
    {contract::op::kGetVersion, &GetVersionCommand},
    {contract::op::kViewVersion, &ViewVersionCommand},
    {contract::op::kShowHistory, &ShowHistoryCommand},
    {contract::op::kAddLabel, &AddLabelCommand},
    {contract::op::kRemoveLabel, &RemoveLabelCommand},
    {contract::op::kStatus, &StatusCommand},
};

} // namespace

CommandTable VersionControlCommands() { return kCommands; }

bool ParseStorageTime(std::u16string_view text, long long& seconds) {
    // Kept in a named string because the parse result points into it and is compared with its end
    // below.
    std::string digits = ToUtf8(text);
    long long ticks = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ticks);
    // The whole text must be one number: "12x", "+5", a leading blank, a negative value and one
    // too large for 64 bits are all refused, and `seconds` then keeps its old value.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || ticks < 0) return false;
    // The division drops parts of a second. 116444736000000000 ticks are 11644473600 seconds,
    // which gives 0, the start of 1970; 0 ticks give a negative time, earlier than any version
    // made since then.
    seconds = ticks / kTicksPerSecond - kSecondsFrom1601To1970;
    return true;
}

} // namespace qelsvc
