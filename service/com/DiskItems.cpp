/*
 * Answers property, child and flush calls for disk and combined paths, and runs one command over
 * several members. The Special functions first test the form of the path: nullopt means it is
 * neither kind, while a value is the final answer. Combined paths are split by Members and the
 * pieces are resolved one by one, through FindDiskItem or Model::Find. Writes and commands run
 * inside Model::Transaction; a failing member throws MemberFailed through it, and the catch
 * outside turns that back into an HRESULT.
 */
#include "com/DiskItems.h"

#include <algorithm>

#include "com/Admission.h"
#include "com/Objects.h"
#include "com/XmlCommands.h"
#include "model/DiskView.h"
#include "qelplat/bstr.h"

namespace qelsvc {

namespace {

// Splits at every "|" and drops empty pieces: "\A|\B" gives "\A" and "\B", and so does "\A||\B". A
// bar inside a name would be split as well, so the path has to pass IsCombinedPath first.
std::vector<Text> Members(std::u16string_view path) {
    std::vector<Text> members;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t bar = path.find(u'|', start);
        if (bar == std::u16string_view::npos) bar = path.size();
        if (bar > start) members.emplace_back(path.substr(start, bar - start));
        start = bar + 1;
    }
    return members;
}

// A path counts as a disk member when the disk view finds it or when it names a model node of a
// disk kind.
bool IsDiskMember(const Model& model, const Text& path) {
    DiskItem item;
    if (FindDiskItem(model, path, item) == win::S_OK) return true;
    const Node* node = model.Find(path);
    return node && IsDiskKind(node->Kind());
}

// A member's property as the namespace answers it for its path alone.
win::HRESULT MemberProperty(Model& model, const Text& path, std::u16string_view name, Text& value) {
    value.clear();
    if (IsDiskItemPath(path)) {
        DiskItem item;
        if (win::HRESULT hr = FindDiskItem(model, path, item); hr != win::S_OK) return hr;
        // The returned bool is dropped, so a property that one disk item lacks does not fail the
        // whole list; SpecialGetProperty answers kNoSuchItem for the same case on a single path.
        DiskProperty(item, name, value);
        return win::S_OK;
    }
    Node* node = model.Find(path);
    if (!node) return kNoSuchPath;
    if (win::HRESULT hr = AdmitPropertyRead(model, *node, name); hr != win::S_OK) return hr;
    win::LONG flags = 0;
    node->GetProperty(name, value, flags);
    return win::S_OK;
}

win::HRESULT CombinedProperty(Model& model, std::u16string_view path, std::u16string_view name, Text& value) {
    const std::vector<Text> members = Members(path);
    value.clear();
    // Answered before any member is looked up, so the empty name is given even when members are
    // gone.
    if (EqualNoCase(name, contract::prop::kName)) return win::S_OK;
    if (EqualNoCase(name, contract::prop::kNamespaceType)) {
        // Both flags start true and a member can only clear them: one database node together with
        // one disk file leaves both false, which gives kNodeList.
        bool database = true, disk = true;
        for (const Text& member : members) {
            const Node* node = IsDiskItemPath(member) ? nullptr : model.Find(member);
            const bool onDisk = IsDiskMember(model, member);
            if (!node && !onDisk) return kNoSuchPath;
            database = database && node && IsDatabaseKind(node->Kind());
            disk = disk && onDisk;
        }
        value = database ? contract::word::kDbNodeList
                : disk   ? contract::word::kDiskItemList
                         : contract::word::kNodeList;
        return win::S_OK;
    }
    for (const Text& member : members) {
        Text one;
        if (win::HRESULT hr = MemberProperty(model, member, name, one); hr != win::S_OK) return hr;
        // The values "a", "" and "c" join to "a|c", so a caller cannot match the pieces to members
        // by position.
        if (one.empty()) continue;
        if (!value.empty()) value += u'|';
        value += one;
    }
    return win::S_OK;
}

// Thrown to undo the members done before a failing one.
struct MemberFailed {
    win::HRESULT result;
};

} // namespace

// Every member's path starts with "\", and no name holds one: a "|" that
// is not followed by "\" is part of a name ("\Art\a|b.txt" is one node).
bool IsCombinedPath(std::u16string_view path) {
    if (path.find(u'|') == std::u16string_view::npos) return false;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t bar = path.find(u'|', start);
        if (bar == std::u16string_view::npos) bar = path.size();
        // An empty piece fails too, so "\A||\B" and "\A|" are not combined paths. For "\A|" start
        // reaches the size of the path, and testing bar == start first keeps path[start] from
        // being read there.
        if (bar == start || path[start] != u'\\') return false;
        start = bar + 1;
    }
    return true;
}

std::optional<win::HRESULT> SpecialGetProperty(Model& model, std::u16string_view path, std::u16string_view name,
                                               Text& value) {
    if (IsCombinedPath(path)) return CombinedProperty(model, path, name, value);
    if (!IsDiskItemPath(path)) return std::nullopt;
    DiskItem item;
    if (win::HRESULT hr = FindDiskItem(model, path, item); hr != win::S_OK) return hr;
    return DiskProperty(item, name, value) ? win::S_OK : kNoSuchItem;
}

std::optional<win::HRESULT> SpecialSetProperty(Model& model, std::u16string_view path, std::u16string_view name,
                                               std::u16string_view value, win::LONG flags) {
    if (IsDiskItemPath(path)) {
        DiskItem item;
        if (win::HRESULT hr = FindDiskItem(model, path, item); hr != win::S_OK) return hr;
        return kReadOnlyProperty; // the disk keeps no properties of the namespace
    }
    if (!IsCombinedPath(path)) return std::nullopt;
    try {
        return model.Transaction([&]() -> win::HRESULT {
            for (const Text& member : Members(path)) {
                // This recursion goes one level deep: a member holds no bar, so it is either a
                // disk item, answered at once, or gives nullopt and is looked up as a node.
                std::optional<win::HRESULT> special = SpecialSetProperty(model, member, name, value, flags);
                Node* node = special ? nullptr : model.Find(member);
                win::HRESULT hr = special ? *special : node ? AdmitItem(model, *node) : kNoSuchPath;
                if (hr == win::S_OK && node) hr = node->SetProperty(name, value, flags);
                // A success code other than S_OK does not stop the loop and is not passed on,
                // since the transaction's function ends with S_OK.
                if (win::FAILED(hr)) throw MemberFailed{hr};
            }
            return win::S_OK;
        });
    } catch (const MemberFailed& failed) {
        return failed.result;
    }
}

std::optional<win::HRESULT> SpecialNextChild(Model& model, std::u16string_view path, std::u16string_view current,
                                             Text& name) {
    if (IsCombinedPath(path)) return kNoMore;
    if (!IsDiskItemPath(path)) return std::nullopt;
    DiskItem folder;
    if (win::HRESULT hr = FindDiskItem(model, path, folder); hr != win::S_OK) return hr;
    // The folder is listed afresh on each call and no position is kept in between; the name in
    // current is the only cursor.
    const std::vector<Text> children = DiskChildren(model, folder);
    auto next = children.begin();
    if (!current.empty()) {
        // The search lands on the first name not less than current, which must then equal it
        // exactly. With children "a" and "c" and current "b" it stops at "c" and answers
        // kNoSuchItem, so a child deleted between two calls ends the listing with a failure.
        next = std::lower_bound(children.begin(), children.end(), current); // listed in order
        if (next == children.end() || *next != current) return kNoSuchItem;
        ++next;
    }
    if (next == children.end()) return kNoMore;
    name = *next;
    return win::S_OK;
}

std::optional<win::HRESULT> SpecialFlush(Model& model, std::u16string_view path) {
    if (!IsCombinedPath(path) && !IsDiskItemPath(path)) return std::nullopt;
    const std::vector<Text> members = IsCombinedPath(path) ? Members(path) : std::vector<Text>{Text(path)};
    for (const Text& member : members) {
        DiskItem item;
        // Nothing is written here: a disk path must be found on the disk and any other in the
        // model, and the first one missing ends the check.
        if (IsDiskItemPath(member) ? FindDiskItem(model, member, item) != win::S_OK : !model.Find(member)) {
            return kNoSuchPath;
        }
    }
    return win::S_OK;
}

win::HRESULT RunOnMembers(CommandContext& context, win::LONG maxParams, win::LONG* actualParams, win::BSTR* params) {
    if (!actualParams || *actualParams < 0 || *actualParams > maxParams || (maxParams > 0 && !params)) {
        return kBadArgument;
    }
    const win::LONG given = *actualParams;
    // Copied before the first run because each run writes its answers into params. A null slot is
    // kept as nullopt, apart from an empty string.
    std::vector<std::optional<Text>> slots;
    for (win::LONG i = 0; i < given; ++i)
        slots.push_back(params[i] ? std::optional<Text>(FromSys(params[i])) : std::nullopt);
    const Text combined = context.path;
    // A member gone since the caller named it (deleted meanwhile) is no
    // reason to leave the others undone: it is reported and skipped.
    std::vector<FailedMember> gone;
    try {
        win::HRESULT hr = context.model.Transaction([&]() -> win::HRESULT {
            win::HRESULT last = win::S_OK;
            bool first = true;
            for (const Text& member : Members(combined)) {
                // Checked when the member's turn comes, so one removed by the command on an
                // earlier member is skipped as well.
                if (!context.model.Find(member) && !IsDiskMember(context.model, member)) {
                    gone.push_back({member, kNoSuchPath});
                    continue;
                }
                // Each member starts from the slots as they came.
                for (win::LONG i = 0; i < maxParams && !first; ++i) {
                    // With given = 1 and maxParams = 3, slot 0 gets its text back while slots 1
                    // and 2, if the last run filled them, are freed and set to null. A slot that
                    // came as null is emptied in the same way.
                    const bool keep = i < given && slots[static_cast<std::size_t>(i)];
                    if (!keep && params[i]) {
                        win::SysFreeString(params[i]);
                        params[i] = nullptr;
                    } else if (keep && !PutSys(&params[i], *slots[static_cast<std::size_t>(i)])) {
                        throw MemberFailed{win::E_OUTOFMEMORY};
                    }
                }
                first = false;
                *actualParams = given;
                // A new context for each member keeps the parameters and changed marks of one run
                // out of the next.
                CommandContext one(context.model);
                one.opCode = context.opCode;
                one.path = member;
                one.node = context.model.Find(member);
                one.window = context.window;
                one.flags = context.flags;
                one.response = context.response;
                const win::HRESULT hr = RunCommandWithParams(one, maxParams, actualParams, params);
                if (win::FAILED(hr)) throw MemberFailed{hr};
                // A success code other than S_OK outlasts later S_OK results: S_OK, S_FALSE, S_OK
                // gives S_FALSE.
                if (hr != win::S_OK) last = hr;
            }
            return last;
        });
        if (gone.empty()) return hr;
        // The caller learns which: in the answer when it is a command document.
        if (given > 0 && params[0] && !PutSys(&params[0], WithFailedMembers(FromSys(params[0]), gone))) {
            return win::E_OUTOFMEMORY;
        }
        // The work done on the other members stays; only the result is replaced. The same answer
        // comes when every member was gone and no command ran.
        return gone.front().result;
    } catch (const MemberFailed& failed) {
        return failed.result;
    }
}

} // namespace qelsvc
