/*
 * Handlers for the commands that create, choose and identify nodes, run against a CommandContext
 * that carries the node, the parameter slots, the window and an optional response object. A
 * handler checks its input and the caller's admission, works on the model, then writes its result
 * slots and returns an HRESULT. Browsing is the longest path: the filter text is parsed into
 * entries, BrowseFilter judges nodes by them, CollectOffered walks the tree, and a dialog or the
 * first hit settles the choice. Identifier lookup in both directions rests on UniqueIdentifierOf,
 * so a node is found by the same text that is handed out for it.
 */
#include "com/NodeCommands.h"

#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

#include "com/Admission.h"
#include "model/CommandEvents.h"
#include "qelcontract/QelNamespaceContract.h"
#include "qelplat/bstr.h"
#include "qelplat/ui.h"

namespace qelsvc {

namespace {

namespace slots = qelcontract::slots;

// --- response objects ---------------------------------------------------------

using NamedValue = std::pair<std::u16string_view, std::u16string_view>;

// Fills the command's response object, when it has one.
void Respond(const CommandContext& context, bool displayed, bool cancelled, std::initializer_list<NamedValue> values) {
    // The response object is optional, so callers need no null check of their own.
    IQelResponseObject* response = context.response;
    if (!response) return;
    response->SetDisplayed(displayed ? win::TRUE : win::FALSE);
    response->SetCancelled(cancelled ? win::TRUE : win::FALSE);
    for (const NamedValue& value : values) {
        win::BSTR name = NewSys(value.first);
        win::BSTR text = NewSys(value.second);
        // A pair whose strings could not both be allocated is skipped, and the command still
        // succeeds without it.
        if (name && text) response->SetProperty(0, name, text);
        // Both strings stay owned here after SetProperty. SysFreeString accepts null, so this also
        // holds after a failed allocation.
        win::SysFreeString(name);
        win::SysFreeString(text);
    }
}

// --- paths ------------------------------------------------------------------------

// Whether `text` is `prefix` or lies below it, segment by segment and
// ignoring case; "\" covers everything.
bool AtOrBelow(std::u16string_view text, std::u16string_view prefix) {
    while (!prefix.empty() && prefix.back() == u'\\') prefix.remove_suffix(1);
    // "\" and "" both trim down to nothing and cover any text. A caller for whom an empty prefix
    // should match nothing has to test for that first, as BrowseFilter::Matches does.
    if (prefix.empty()) return true;
    while (!text.empty() && text.back() == u'\\') text.remove_suffix(1);
    // The size test comes first so that the index in the next line stays within the text.
    if (text.size() < prefix.size() || !EqualNoCase(text.substr(0, prefix.size()), prefix)) return false;
    // A match must end at a segment border. With the prefix "\A\B", the text "\A\B\C" has a
    // backslash at index 4 and passes, while "\A\Bc" has a "c" there and fails.
    return text.size() == prefix.size() || text[prefix.size()] == u'\\';
}

// --- NewFile ------------------------------------------------------------------------

// The kind a new child of `parent` gets for the kind text; Other when
// there is none.
NodeKind NewChildKind(const Node& parent, std::u16string_view kindText) {
    // The parent decides between the two families: a disk folder gets disk children, a project or
    // folder gets tree children, and other parents are refused through Other.
    const bool onDisk = parent.Kind() == NodeKind::DiskFolder;
    if (!onDisk && parent.Kind() != NodeKind::Project && parent.Kind() != NodeKind::Folder) return NodeKind::Other;
    const NodeKind file = onDisk ? NodeKind::DiskFile : NodeKind::File;
    const NodeKind folder = onDisk ? NodeKind::DiskFolder : NodeKind::Folder;
    if (kindText.empty() || EqualNoCase(kindText, u"file")) return file;
    if (EqualNoCase(kindText, u"folder")) return folder;
    // Being at or below each other in both directions means the two type paths are equal, apart
    // from case and trailing backslashes. A path above or below a default type path is therefore
    // no match.
    for (NodeKind kind : {file, folder}) {
        if (AtOrBelow(DefaultTypePath(kind), kindText) && AtOrBelow(kindText, DefaultTypePath(kind))) return kind;
    }
    return NodeKind::Other;
}

// `name`, or "name (2)", "name (3)", ... (before an extension) when taken.
Text FreeName(const Node& parent, const Text& name) {
    if (!parent.FindChild(name)) return name;
    const std::size_t dot = name.rfind(u'.');
    // A dot in first place starts a name rather than an extension. "a.b.txt" becomes "a.b
    // (2).txt", but ".cfg" becomes ".cfg (2)".
    const std::size_t cut = (dot == Text::npos || dot == 0) ? name.size() : dot;
    // Numbering starts at 2, the taken name counting as the first. The loop ends because a parent
    // has a finite number of children.
    for (long long n = 2;; ++n) {
        Text candidate = name.substr(0, cut) + u" (" + DecimalText(n) + u")" + name.substr(cut);
        if (!parent.FindChild(candidate)) return candidate;
    }
}

// Checks kind and name completely before AddChild, so a refused request leaves the tree untouched.
win::HRESULT NewFile(CommandContext& context) {
    if (!context.node) return kNoSuchPath;
    using Slots = slots::NewFile;
    Node& parent = *context.node;
    const NodeKind kind = NewChildKind(parent, context.Param(Slots::kKind));
    if (kind == NodeKind::Other) return kBadArgument;
    Text name = context.Param(Slots::kName);
    // Must be worked out before the default name is filled in below, since an empty name is itself
    // a request for a free one.
    const bool pickFree = name.empty() || context.Param(Slots::kPickFreeName) == u"1";
    if (name.empty()) name = (kind == NodeKind::File || kind == NodeKind::DiskFile) ? u"New File" : u"New Folder";
    // The normalized name replaces the given one before the lookup, so the test for a taken name
    // sees the text that will be stored.
    if (const std::optional<Text> normal = NodeName(name)) {
        name = *normal;
    } else {
        return kBadArgument;
    }
    if (parent.FindChild(name)) {
        if (!pickFree) return kAlreadyExists;
        name = FreeName(parent, name);
    }
    Node& child = parent.AddChild(kind, name);
    const Text comment = context.Param(Slots::kComment);
    if (!comment.empty()) {
        // A failure undoes the new child with the command's transaction.
        if (win::HRESULT hr = child.SetProperty(contract::prop::kComment, comment, 0); win::FAILED(hr)) return hr;
    }
    // Slot 2 brings the comment in and takes the name out, so it is written only once the comment
    // has been used.
    context.SetParam(Slots::kOutName, child.Name());
    Respond(context, false, false, {{contract::prop::kName, child.Name()}, {contract::prop::kPath, child.Path()}});
    return win::S_OK;
}

// --- BrowseForObject ----------------------------------------------------------------

struct FilterEntry {
    Text keyword;
    Text argument;
};

// The entries of a filter text; false when it is malformed.
bool ParseFilter(std::u16string_view text, std::vector<FilterEntry>& entries) {
    // Splits at "|" and then at the first ":" of each piece, so an argument may itself contain
    // colons. "!Hide:\A|!Accept:\B" gives (Hide, \A) and (Accept, \B). Empty text is valid and
    // gives no entries, but a trailing "|" leaves an empty last piece and fails. Keywords are not
    // checked here; one that no BrowseFilter method asks for has no effect.
    entries.clear();
    if (text.empty()) return true;
    for (;;) {
        const std::size_t bar = text.find(u'|');
        std::u16string_view piece = text.substr(0, bar);
        const std::size_t colon = piece.find(u':');
        // The size test guards front() against an empty piece. As the piece starts with "!", a
        // colon found is at index 1 or later, and colon - 1 below cannot wrap around.
        if (piece.size() < 2 || piece.front() != u'!' || colon == std::u16string_view::npos) return false;
        entries.push_back(FilterEntry{Text(piece.substr(1, colon - 1)), Text(piece.substr(colon + 1))});
        if (bar == std::u16string_view::npos) return true;
        text.remove_prefix(bar + 1);
    }
}

// Answers questions about single nodes from the parsed entries. Entry order is part of the meaning
// for Show, Hide and SetRoot, where the last one wins, and irrelevant for Accept and NoExpand,
// where one match is enough.
class BrowseFilter {
public:
    explicit BrowseFilter(std::vector<FilterEntry> entries) : m_entries(std::move(entries)) {}

    // Runs through all entries without an early exit because a later match overrides an earlier
    // one. "!Hide:\|!Show:\A" hides everything except \A and what lies below it; the reverse order
    // hides that too.
    bool Shown(const Node& node) const {
        bool shown = true;
        for (const FilterEntry& entry : m_entries) {
            if (EqualNoCase(entry.keyword, u"Hide") && Matches(entry, node)) shown = false;
            if (EqualNoCase(entry.keyword, u"Show") && Matches(entry, node)) shown = true;
        }
        return shown;
    }
    // Without Accept entries each node is acceptable. A single Accept entry turns the rest away,
    // even if its own argument is empty and matches nothing.
    bool Accepted(const Node& node) const {
        bool any = false;
        for (const FilterEntry& entry : m_entries) {
            if (!EqualNoCase(entry.keyword, u"Accept")) continue;
            if (Matches(entry, node)) return true;
            any = true;
        }
        return !any;
    }
    bool Has(std::u16string_view keyword, const Node& node) const {
        for (const FilterEntry& entry : m_entries) {
            if (EqualNoCase(entry.keyword, keyword) && Matches(entry, node)) return true;
        }
        return false;
    }
    // The last "SetRoot" argument, empty when there is none.
    Text Root() const {
        Text root;
        for (const FilterEntry& entry : m_entries) {
            if (EqualNoCase(entry.keyword, u"SetRoot")) root = entry.argument;
        }
        return root;
    }

private:
    static bool Matches(const FilterEntry& entry, const Node& node) {
        // AtOrBelow would take an empty argument as covering everything; here it matches nothing.
        // To match everything the filter has to say "\".
        if (entry.argument.empty()) return false;
        return AtOrBelow(node.Path(), entry.argument) ||
               (!node.TypePath().empty() && AtOrBelow(node.TypePath(), entry.argument));
    }

    std::vector<FilterEntry> m_entries;
};

// Items of a server nobody is logged on to are left out; its projects
// are offered, as their names are open, but not opened.
void CollectOffered(Model& model, const Node& node, const BrowseFilter& filter, std::vector<const Node*>& offered) {
    // Two gates apply on the way down. A node that may not be named drops out with its whole
    // subtree, while one that may be named but not admitted as an item can still be offered and is
    // just not descended into. Parents come before their children, which gives the order of the
    // dialog.
    if (AdmitNaming(model, node) != win::S_OK) return;
    // A node that is hidden or not accepted is still descended into, so its children can be
    // offered without it.
    if (filter.Shown(node) && filter.Accepted(node)) offered.push_back(&node);
    if (filter.Has(u"NoExpand", node) || AdmitItem(model, node) != win::S_OK) return;
    for (const auto& child : node.Children()) CollectOffered(model, *child, filter, offered);
}

// Slot 0 holds the filter on entry and the chosen path on success, so it is parsed before anything
// is written. The start node itself is a candidate along with its descendants.
win::HRESULT BrowseForObject(CommandContext& context) {
    using Slots = slots::BrowseForObject;
    std::vector<FilterEntry> entries;
    if (!ParseFilter(context.Param(Slots::kFilter), entries)) return kBadArgument;
    const BrowseFilter filter(std::move(entries));
    const Text rootPath = filter.Root();
    const Node* root = rootPath.empty() ? context.node : context.model.Find(rootPath);
    if (!root) return kNoSuchPath;
    // A refusal at the start node is returned to the caller, unlike refusals deeper in the walk,
    // which only shorten the list.
    if (win::HRESULT hr = AdmitItem(context.model, *root); hr != win::S_OK) return hr;
    std::vector<const Node*> offered;
    CollectOffered(context.model, *root, filter, offered);
    if (offered.empty()) return kNoSuchItem;

    const bool dialog = context.window != kQelNoDialogWindow;
    // Stays 0 when no dialog is wanted, which selects the first node in tree order; the list is
    // known not to be empty by now.
    std::size_t chosen = 0;
    if (dialog) {
        std::vector<Text> paths;
        paths.reserve(offered.size());
        for (const Node* node : offered) paths.push_back(node->Path());
        std::vector<const win::WCHAR*> texts;
        // These pointers borrow the characters held by paths, so they are taken only when that
        // vector is complete, and it must stay unchanged until the dialog has returned.
        for (const Text& path : paths) texts.push_back(reinterpret_cast<const win::WCHAR*>(path.c_str()));
        const Text title = context.Param(Slots::kTitle);
        // A hidden browse dialog answers as one the user cancels.
        const int answer = AnnounceDialog(title, context.path)
                               ? win::IDCANCEL
                               : win::ChooseFromList(QelHwndFrom(context.window),
                                                     reinterpret_cast<const win::WCHAR*>(title.c_str()), texts, chosen);
        DialogAnswered(title, answer == win::IDOK && chosen < offered.size() ? paths[chosen] : Text(u"Cancel"));
        // An index outside the list is handled like a cancel, which keeps the lookup of
        // offered[chosen] below within bounds.
        if (answer != win::IDOK || chosen >= offered.size()) {
            Respond(context, true, true, {});
            return kCancelled;
        }
    }
    const Text path = offered[chosen]->Path();
    context.SetParam(Slots::kOutPath, path);
    Respond(context, dialog, false, {{contract::prop::kPath, path}});
    return win::S_OK;
}

// --- unique identifiers ---------------------------------------------------------------

const Node* FindByIdentifier(const Node& node, std::u16string_view id) {
    // Compares what UniqueIdentifierOf yields, so stored and handle-made identifiers are both
    // found. The search visits the tree depth first, and if two nodes carry the same stored text,
    // the first one wins.
    if (EqualNoCase(UniqueIdentifierOf(node), id)) return &node;
    for (const auto& child : node.Children()) {
        if (const Node* found = FindByIdentifier(*child, id)) return found;
    }
    return nullptr;
}

win::HRESULT PathToUniqueIdentifier(CommandContext& context) {
    using Slots = slots::UniqueIdentifier;
    const Text path = context.Param(Slots::kIn);
    const Node* node = path.empty() ? context.node : context.model.Find(path);
    if (!node) return kNoSuchPath;
    if (win::HRESULT hr = AdmitNaming(context.model, *node); hr != win::S_OK) return hr;
    context.SetParam(Slots::kOut, UniqueIdentifierOf(*node));
    return win::S_OK;
}

win::HRESULT UniqueIdentifierToPath(CommandContext& context) {
    using Slots = slots::UniqueIdentifier;
    const Text id = context.Param(Slots::kIn);
    // An empty identifier is turned away without a search and ends as kNoSuchItem.
    const Node* node = id.empty() ? nullptr : FindByIdentifier(context.model.Root(), id);
    if (!node) {
        // The slot held the identifier on entry; emptying it on failure keeps that text from being
        // taken for a path.
        context.SetParam(Slots::kOut, Text());
        return kNoSuchItem;
    }
    // Admission can only be asked once the node is known, so it follows the search, and a refusal
    // clears the slot as well.
    if (win::HRESULT hr = AdmitNaming(context.model, *node); hr != win::S_OK) {
        context.SetParam(Slots::kOut, Text());
        return hr;
    }
    context.SetParam(Slots::kOut, node->Path());
    return win::S_OK;
}

// --- PrefetchProperties ---------------------------------------------------------------

win::HRESULT PrefetchProperties(CommandContext& context) {
    if (!context.node) return kNoSuchPath;
    // Either form answers for the node alone, gated as a read of it.
    if (win::HRESULT hr = AdmitItem(context.model, *context.node); hr != win::S_OK) return hr;
    // The slot counts tell the forms apart. Three names in three slots are a read; two pairs come
    // as 4 slots in use with a maximum of 5 and go on to the check below.
    if (context.actualParams == context.maxParams) return ReadNamedProperties(context);
    // Names with their flags, to load ahead: the model holds every
    // property already, so only the request is checked.
    using Slots = slots::PrefetchProperties;
    // Steps pair by pair. The name must not be empty; the flags may be, but if given they must
    // parse as a number.
    for (win::LONG i = 0; i < context.actualParams; i += Slots::kEntrySlots) {
        win::LONG flags = 0;
        const Text flagsText = context.Param(i + Slots::kEntryFlags);
        if (context.Param(i + Slots::kEntryName).empty() || (!flagsText.empty() && !ParseLong(flagsText, flags))) {
            return kBadArgument;
        }
    }
    return win::S_OK;
}

// PrefetchProperties is marked as a reader of a snapshot; the other entries keep the default
// scope. A handler that changes the model must not be given the read scope.
constexpr Command kNodeCommands[] = {
    {contract::op::kNewFile, &NewFile},
    {contract::op::kBrowseForObject, &BrowseForObject},
    {contract::op::kPathToUniqueIdentifier, &PathToUniqueIdentifier},
    {contract::op::kUniqueIdentifierToPath, &UniqueIdentifierToPath},
    {contract::op::kPrefetchProperties, &PrefetchProperties, CommandScope::ReadSnapshot},
};

} // namespace

// A stored identifier has precedence, but an empty stored one counts as missing. Otherwise the
// handle is set into a fixed pattern as 12 hexadecimal digits: handle 31 gives an ending of
// 00000000001F.
Text UniqueIdentifierOf(const Node& node) {
    if (const Property* stored = node.FindStored(contract::prop::kUniqueIdentifier)) {
        if (!stored->value.empty()) return stored->value;
    }
    // The text has 38 characters with braces and hyphens, plus the terminator, so 40 is enough as
    // long as the handle needs no more than 12 digits.
    char text[40];
    std::snprintf(text, sizeof text, "{514C4E53-0000-0000-0000-%012lX}", static_cast<unsigned long>(node.Handle()));
    return FromUtf8(text);
}

CommandTable NodeCommands() { return kNodeCommands; }

} // namespace qelsvc
