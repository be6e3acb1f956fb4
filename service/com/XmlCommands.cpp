/*
 * Runs a command whose slot 0 holds an XML document instead of a plain value. RunXmlCommand parses
 * the document, copies the parameters of the matching Command element into the slots of a second
 * CommandContext, and runs that through the service's ordinary command engine while
 * AnsweringInterface replies to dialogs. WriteAnswer then puts out-parameters, events and Find's
 * results into the same tree, which goes back serialised in slot 0. WithFailedMembers works on
 * such a document on its own, adding one error event per failed member. The order matters: the
 * slots must be filled before the run, and the previous user interface is restored before the
 * answer is written.
 */
#include "com/XmlCommands.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <memory>
#include <string>
#include <vector>

#include "model/FindCommand.h"
#include "model/TestControls.h"
#include "qelcontract/QelContract.h"
#include "qelplat/message.h"
#include "qelplat/ui.h"
#include "QelService.h"

namespace qelsvc {

namespace {

namespace xn = qelcontract::xml;
namespace pn = qelcontract::param;
namespace slots = qelcontract::slots;

// The slots an XML command may fill: as many as its parameters name.
constexpr win::LONG kXmlCommandSlots = 1 << 20;
// A Response gives its button as the button's number plus this base, so a Result of 38 means
// button 6.
constexpr win::LONG kResponseResultBase = 32;
constexpr win::LONG kDefaultVerbosity = 1; // errors and warnings

// The levels are cumulative: WriteAnswer compares with >=, so a level above 2 shows the same as 2,
// and errors appear at every level.
enum Verbosity : win::LONG { kErrorsOnly = 0, kWarnings = 1, kNotifications = 2 };

// Pairs a parameter's name in the document with the slot it stands for; the name is compared
// without regard to case.
struct NamedSlot {
    const char* name;
    win::LONG slot;
};

// The named parameters of an op-code; any slot is also reached by its
// number ("0", "1", ...).
struct CommandParameters {
    // The key that ParametersOf looks up, also without regard to case.
    std::u16string_view opCode;
    // Consulted by SlotNamed when the request is read. It is kept apart from `out` because one
    // slot may have a different name in each direction: Import's kName slot is read as pn::kName
    // and returned as pn::kNamespacePath.
    std::vector<NamedSlot> in;
    // Consulted by OutName when the answer is written; a changed slot not listed here is returned
    // under its number.
    std::vector<NamedSlot> out;
};

// An op-code without an entry still runs from a document, but its parameters can then be given by
// slot number only.
const std::vector<CommandParameters>& ParameterTable() {
    // Built once, on first use, and unchanged afterwards, so the pointers ParametersOf returns
    // into it stay valid during a run.
    static const std::vector<CommandParameters> table = {
        {contract::op::kCheckOut,
         {{pn::kComment, slots::CheckOut::kComment}, {pn::kExclusive, slots::CheckOut::kExclusive}},
         {}},
        {contract::op::kCheckIn,
         {{pn::kComment, slots::CheckIn::kComment},
          {pn::kCreateVersion, slots::CheckIn::kCreateVersionPolicy},
          {pn::kKeepCheckedOut, slots::CheckIn::kKeepCheckedOut},
          {pn::kOverNewer, slots::CheckIn::kOverNewer}},
         {{pn::kBaseVersion, slots::CheckIn::kOutBaseVersion},
          {pn::kLatestVersion, slots::CheckIn::kOutLatestVersion},
          {pn::kLatestUser, slots::CheckIn::kOutLatestUser}}},
        {contract::op::kGetLatest,
         {{pn::kVersion, slots::GetLatest::kVersion}, {pn::kOverwrite, slots::GetLatest::kCheckedOutPolicy}},
         {{pn::kKept, slots::GetLatest::kOutKept},
          {pn::kRemoved, slots::GetLatest::kOutRemoved},
          {pn::kMoved, slots::GetLatest::kOutMoved}}},
        {contract::op::kImport,
         {{pn::kLocalPath, slots::Import::kFiles},
          {pn::kComment, slots::Import::kComment},
          {pn::kName, slots::Import::kName}},
         {{pn::kNamespacePath, slots::Import::kName}}},
        {contract::op::kRename, {{pn::kName, slots::Rename::kNewName}}, {}},
        {contract::op::kDeleteWithUndo, {}, {{pn::kHandle, slots::DeleteWithUndo::kOutHandle}}},
        {contract::op::kUndoDelete, {{pn::kHandle, slots::UndoDelete::kHandle}}, {}},
        {contract::op::kSignOff,
         {{pn::kStatus, slots::SignOff::kStatus}, {pn::kComment, slots::SignOff::kComment}},
         {}},
        {contract::op::kNewFolder, {{pn::kName, slots::NewFolder::kName}}, {}},
        {contract::op::kNewFile,
         {{pn::kName, slots::NewFile::kName}, {pn::kComment, slots::NewFile::kComment}},
         {{pn::kName, slots::NewFile::kOutName}}},
        {contract::op::kRollBack,
         {{pn::kComment, slots::RollBack::kComment}, {pn::kOverwrite, slots::RollBack::kPolicy}},
         {}},
        {contract::op::kAddLabel,
         {{pn::kTime, slots::AddLabel::kTime},
          {pn::kName, slots::AddLabel::kName},
          {pn::kComment, slots::AddLabel::kComment},
          {pn::kReplace, slots::AddLabel::kReplace},
          {pn::kVersion, slots::AddLabel::kVersion}},
         {}},
        {contract::op::kProjectNewEx,
         {{pn::kName, slots::ProjectNewEx::kName}},
         {{pn::kName, slots::ProjectNewEx::kName}}},
        {contract::op::kFind,
         {{pn::kAdvancedSearchExpression, slots::Find::kExpression}, {pn::kAdvancedSearch, slots::Find::kAdvanced}},
         {{pn::kCount, slots::Find::kOutCount}}},
    };
    return table;
}

// Parameters every command takes (they steer the run, not a slot), and
// those of Find that the reference service reads or lets pass.
constexpr const char* kSteeringParameters[] = {
    pn::kVerboseLevel,      pn::kSilent,        pn::kPrintMessages, pn::kUserName,
    pn::kInheritProperties, pn::kResolveMacros, pn::kAddShortCuts,  pn::kPropertyDisplayList,
};

// Returns null for an op-code the table lacks; SlotNamed, OutName and WriteAnswer accept that null
// and fall back to slot numbers.
const CommandParameters* ParametersOf(std::u16string_view opCode) {
    for (const CommandParameters& entry : ParameterTable()) {
        if (EqualNoCase(entry.opCode, opCode)) return &entry;
    }
    return nullptr;
}

// --- the document ---------------------------------------------------------------

struct FreeDoc {
    // Frees the whole tree, so an xmlNodePtr taken from a Doc must not be used once that Doc is
    // gone.
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, FreeDoc>;

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Element names are matched exactly, case included, unlike the names of commands and parameters,
// which are compared with EqualNoCase. A null node is simply not a match.
bool Named(const xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, X(name)) == 0;
}

// A command document's tree: none when the text does not parse, has no
// "XML" root, or brings a document type (which could define entities).
Doc ParseCommandDocument(const Text& text) {
    const std::string utf8 = ToUtf8(text);
    // NONET keeps the parser from fetching anything over the network; the other two stop libxml2
    // from printing its complaints, as a failed parse is reported by the null result.
    constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // xmlReadMemory takes the length as an int, so a longer text is refused rather than cut by the
    // cast. Naming "UTF-8" overrides the encoding an XML declaration may state, which no longer
    // fits after the conversion by ToUtf8.
    Doc doc(utf8.size() > INT_MAX
                ? nullptr
                : xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", kOptions));
    if (!doc || doc->intSubset || doc->extSubset || !Named(xmlDocGetRootElement(doc.get()), xn::kRoot)) return nullptr;
    return doc;
}

// Looks at direct children only and returns them in document order. The result is a list made
// beforehand, so WriteAnswer can unlink the nodes while it walks them. A null parent gives an
// empty list.
std::vector<xmlNodePtr> Children(xmlNodePtr parent, const char* name) {
    std::vector<xmlNodePtr> found;
    for (xmlNodePtr child = parent ? parent->children : nullptr; child; child = child->next) {
        if (Named(child, name)) found.push_back(child);
    }
    return found;
}

// A missing attribute and an empty one both give "", so callers cannot tell them apart. xmlGetProp
// returns a copy the caller owns, hence the xmlFree.
Text Attribute(xmlNodePtr node, const char* name) {
    xmlChar* value = xmlGetProp(node, X(name));
    Text text = value ? FromUtf8(reinterpret_cast<const char*>(value)) : Text();
    xmlFree(value);
    return text;
}

// Includes the text of nested elements, since xmlNodeGetContent gathers the content of the whole
// subtree; its copy is also ours to free.
Text Content(xmlNodePtr node) {
    xmlChar* value = xmlNodeGetContent(node);
    Text text = value ? FromUtf8(reinterpret_cast<const char*>(value)) : Text();
    xmlFree(value);
    return text;
}

xmlNodePtr Add(xmlNodePtr parent, const char* name, const Text& text = {}) {
    // The content argument stays null because xmlNewChild would read an "&" in it as the start of
    // an entity reference. xmlNodeAddContent takes raw text, so "A & B" is stored as it is and
    // escaped on saving.
    xmlNodePtr node = xmlNewChild(parent, nullptr, X(name), nullptr);
    if (node && !text.empty()) {
        const std::string utf8 = ToUtf8(text);
        xmlNodeAddContent(node, X(utf8.c_str()));
    }
    return node;
}

void SetAttribute(xmlNodePtr node, const char* name, const Text& value) {
    // Replaces an attribute of that name if there is one. The null check lets callers pass the
    // result of Add directly. The temporary UTF-8 string lives until the call ends, which is long
    // enough because xmlSetProp copies it.
    if (node) xmlSetProp(node, X(name), X(ToUtf8(value).c_str()));
}

// Gives "" when libxml2 cannot create the buffer or the save context.
Text Serialised(xmlNodePtr node) {
    Text text;
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return text;
    // No declaration is written: it would name UTF-8, while the returned text is UTF-16.
    if (xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL)) {
        xmlSaveTree(save, node);
        // Closing flushes what is still pending, so the buffer is complete only after this call
        // and must not be read earlier.
        xmlSaveClose(save);
        text = FromUtf8(std::string_view(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                                         static_cast<std::size_t>(xmlBufferLength(buffer))));
    }
    xmlBufferFree(buffer);
    return text;
}

// Judges single UTF-16 units, so both halves of a surrogate pair pass and characters beyond U+FFFF
// stay whole. A tab (0x9) passes, a vertical tab (0xB) does not.
bool IsXmlUnit(char16_t c) { return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF); }

// Text a document can hold: characters XML forbids become U+FFFD.
Text Holdable(Text text) {
    // One unit replaces one unit, so the length stays the same. NUL is replaced too, which matters
    // because Add hands its text on as a C string that would end there.
    for (char16_t& c : text) {
        if (!IsXmlUnit(c)) c = u'\uFFFD';
    }
    return text;
}

// --- the run --------------------------------------------------------------------

struct Event {
    // Must be one of the xn severity constants themselves: WriteAnswer compares the pointers, not
    // the characters.
    const char* severity;
    win::HRESULT code;
    // Relative to the project, as ProjectPath gives it; when empty, the event gets no path
    // attribute.
    Text path;
    Text message;
};

// The path of the command's node inside its project, "" outside one.
Text ProjectPath(const Node* node) {
    const Node* project = node ? node->Project() : nullptr;
    if (!project) return {};
    const Text full = node->Path(), top = project->Path();
    // The rest keeps its leading backslash: "\Workspace\Art\a.tga" in the project "\Workspace\Art"
    // gives "\a.tga". For the project node itself nothing is left, so the result is "\".
    return full.size() > top.size() ? full.substr(top.size()) : Text(u"\\");
}

Text ErrorText(win::HRESULT hr) {
    win::WCHAR buffer[512] = {};
    // IGNORE_INSERTS is needed because some system messages contain placeholders such as %1 and no
    // arguments are passed for them.
    const win::DWORD length = win::FormatMessageW(win::FORMAT_MESSAGE_FROM_SYSTEM | win::FORMAT_MESSAGE_IGNORE_INSERTS,
                                                  nullptr, static_cast<win::DWORD>(hr), 0, buffer,
                                                  static_cast<win::DWORD>(std::size(buffer)), nullptr);
    // The length is 0 when the system has no text for the code, which leads to the general
    // sentence below. System messages usually end in a line break, which the loop removes so that
    // the text can stand inside a sentence.
    Text text(reinterpret_cast<const char16_t*>(buffer), length);
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) text.pop_back();
    if (text.empty()) text = u"The command failed.";
    return text;
}

// Answers the dialogs the document names in place of the user (and, for
// a silent command, every dialog with its default), passing the rest on.
class AnsweringInterface final : public win::IUserInterface {
public:
    struct Answer {
        Text dialog;
        // The button's own number, with kResponseResultBase already subtracted.
        int button;
    };
    // Installs itself on construction and keeps the interface it displaces. m_previous is declared
    // last, so the answers and the silent flag are ready before SetUserInterface makes this object
    // reachable.
    AnsweringInterface(std::vector<Answer> answers, bool silent)
        : m_answers(std::move(answers)), m_silent(silent), m_previous(win::SetUserInterface(this)) {}
    // A copy would restore m_previous a second time when destroyed, so copying is ruled out.
    AnsweringInterface(const AnsweringInterface&) = delete;
    AnsweringInterface& operator=(const AnsweringInterface&) = delete;
    // Puts back the displaced interface; nested objects must therefore end in the reverse order of
    // their creation.
    ~AnsweringInterface() override { win::SetUserInterface(m_previous); }

    int MessageBox(win::HWND owner, const win::WCHAR* text, const win::WCHAR* caption, win::UINT type) override {
        // Dialogs are recognised by their caption; one without a caption goes by "Error", the
        // title Windows shows in that case.
        const Text name = caption ? FromSys(caption) : Text(u"Error");
        for (const Answer& answer : m_answers) {
            if (!EqualNoCase(answer.dialog, name)) continue;
            // The wanted button is returned only if this dialog type offers it. Otherwise the
            // default button is taken, so the caller never receives a button it did not ask for,
            // and the user is not asked even when the command is not silent.
            for (int button : win::MessageBoxButtons(type)) {
                if (button == answer.button) return button;
            }
            return win::MessageBoxDefaultButton(type);
        }
        if (m_silent) return win::MessageBoxDefaultButton(type);
        return m_previous->MessageBox(owner, text, caption, type);
    }
    // Window queries pass straight through, so dialogs that do reach the user keep their proper
    // owner.
    win::HWND GetForegroundWindow() override { return m_previous->GetForegroundWindow(); }
    win::HWND GetActiveWindow() override { return m_previous->GetActiveWindow(); }
    win::HWND GetDesktopWindow() override { return m_previous->GetDesktopWindow(); }
    win::HWND GetParent(win::HWND window) override { return m_previous->GetParent(window); }
    bool IsWindow(win::HWND window) override { return m_previous->IsWindow(window); }
    int ChooseFromList(win::HWND owner, const win::WCHAR* title, const std::vector<const win::WCHAR*>& entries,
                       std::size_t& chosen) override {
        // A list has no default entry to take, so a silent command cancels it. The document's
        // named answers are not consulted here.
        if (m_silent) return win::IDCANCEL;
        return m_previous->ChooseFromList(owner, title, entries, chosen);
    }

private:
    std::vector<Answer> m_answers;
    bool m_silent;
    win::IUserInterface* m_previous;
};

// Tells whether an unmatched parameter is expected, so that RunXmlCommand does not warn about it.
// Several of these names have no further effect in this code.
bool Steering(const Text& name) {
    for (const char* steering : kSteeringParameters) {
        if (EqualNoCase(name, FromUtf8(steering))) return true;
    }
    return false;
}

std::optional<win::LONG> SlotNamed(const CommandParameters* parameters, const Text& name) {
    if (parameters) {
        // Names are tried before numbers.
        for (const NamedSlot& named : parameters->in) {
            if (EqualNoCase(name, FromUtf8(named.name))) return named.slot;
        }
    }
    win::LONG slot = 0;
    // The digit check rules out signs and blanks, so no negative slot gets through. "5" gives slot
    // 5, while "1048576" equals the limit and is refused; the limit also bounds how far a document
    // can grow the slot list.
    if (!name.empty() && name.find_first_not_of(u"0123456789") == Text::npos && ParseLong(name, slot) &&
        slot < kXmlCommandSlots) {
        return slot;
    }
    return std::nullopt;
}

Text OutName(const CommandParameters* parameters, win::LONG slot) {
    if (parameters) {
        for (const NamedSlot& named : parameters->out) {
            if (named.slot == slot) return FromUtf8(named.name);
        }
    }
    return DecimalText(slot);
}

// Find's objects: one Object per path, with a Property per name the
// PropertyDisplayList asks for ("FullDbPath" the path itself).
void AddResults(Model& model, xmlNodePtr command, const CommandContext& run, const Text& displayList) {
    std::vector<Text> names;
    // The condition is <= so that an empty list still takes one pass. "A,B" yields "A" (0 to 1)
    // and "B" (2 to 3), then `from` is 4 and the loop ends; in "A," the last pass yields an empty
    // name, which is dropped.
    for (std::size_t from = 0; from <= displayList.size();) {
        std::size_t to = displayList.find_first_of(u"|,", from);
        if (to == Text::npos) to = displayList.size();
        Text name = displayList.substr(from, to - from);
        while (!name.empty() && name.front() == u' ') name.erase(0, 1);
        while (!name.empty() && name.back() == u' ') name.pop_back();
        if (!name.empty()) names.push_back(name);
        from = to + 1;
    }
    // Without a usable name each object shows just its path.
    if (names.empty()) names.emplace_back(contract::param::kFullDbPath);
    xmlNodePtr results = Add(command, xn::kResults);
    win::LONG count = 0;
    (void)ParseLong(run.Param(slots::Find::kOutCount), count);
    for (win::LONG i = 0; i < count; ++i) {
        // Find leaves its paths in consecutive slots from kOutFirstPath on.
        const Text path = run.Param(slots::Find::kOutFirstPath + i);
        xmlNodePtr object = Add(results, xn::kObject);
        const Node* node = nullptr;
        for (const Text& name : names) {
            Text value;
            if (EqualNoCase(name, contract::param::kFullDbPath)) {
                value = path;
            } else {
                // The node is looked up only when a name other than the path is asked for, and
                // kept for the object's further names. Find's paths lack the "\Workspace\" that
                // the model's lookup needs.
                if (!node) node = model.Find(u"\\Workspace\\" + path);
                win::LONG flags = 0;
                // An unknown node or property still gets its Property element, with empty text, so
                // each object carries the same list of names.
                if (!node || !node->GetProperty(name, value, flags)) value.clear();
            }
            SetAttribute(Add(object, xn::kProperty, Holdable(value)), xn::kName, name);
        }
    }
}

// What the run gave, besides the out-slots: the events so far, how many
// of them to show, and Find's property list.
struct Answer {
    const CommandParameters* parameters;
    std::vector<Event> events;
    win::LONG verbosity;
    Text displayList;
};

// The request's Command with what the run gave added.
void WriteAnswer(CommandContext& context, xmlNodePtr command, const CommandContext& run, win::HRESULT hr,
                 Answer answer) {
    const CommandParameters* parameters = answer.parameters;
    std::vector<Event>& events = answer.events;
    const win::LONG verbosity = answer.verbosity;
    const Text& displayList = answer.displayList;
    const Text where = ProjectPath(context.node);
    // A caller may send back a document that was already answered; without this removal the old
    // groups would stand beside the new ones.
    for (const char* group : {xn::kOutParameters, xn::kEvents, xn::kResults}) {
        for (xmlNodePtr old : Children(command, group)) {
            xmlUnlinkNode(old);
            xmlFreeNode(old);
        }
    }
    xmlNodePtr out = Add(command, xn::kOutParameters);
    const bool find = EqualNoCase(context.opCode, contract::op::kFind);
    for (std::size_t i = 0; i < run.changed.size(); ++i) {
        // Slots filled from the document were marked unchanged before the run, so input is not
        // echoed as output.
        if (!run.changed[i]) continue;
        const auto slot = static_cast<win::LONG>(i);
        // The found paths are left out here because AddResults writes them as objects.
        if (find && slot >= slots::Find::kOutFirstPath) continue;
        const Text value = run.params[i] ? *run.params[i] : Text();
        SetAttribute(Add(out, xn::kParameter, Holdable(value)), xn::kName, OutName(parameters, slot));
    }
    if (find && win::SUCCEEDED(hr)) AddResults(context.model, command, run, displayList);

    // One closing event is added per run, after those collected while reading the parameters.
    // S_FALSE is tested before Find, since it is a success code that would otherwise pass for a
    // plain completion.
    if (win::FAILED(hr)) {
        events.push_back({xn::kError, hr, where, ErrorText(hr)});
    } else if (hr == win::S_FALSE) {
        Text message = context.opCode + u" left something as it was.";
        if (parameters) {
            for (const NamedSlot& named : parameters->out) {
                // Only a command whose out-list has kKept, such as GetLatest, can name the files
                // it kept; the others keep the general sentence.
                if (EqualNoCase(FromUtf8(named.name), contract::param::kKept) && !run.Param(named.slot).empty()) {
                    message = u"Changed working copies were kept: " + run.Param(named.slot);
                }
            }
        }
        events.push_back({xn::kWarning, hr, where, message});
    } else if (find) {
        events.push_back({xn::kNotification, hr, where, run.Param(slots::Find::kOutCount) + u" objects found."});
    } else {
        events.push_back({xn::kNotification, hr, where, context.opCode + u" done."});
    }
    xmlNodePtr eventGroup = Add(command, xn::kEvents);
    for (const Event& event : events) {
        // At the default level 1, errors and warnings appear and the closing "done." notification
        // is dropped; the Events group is written even if it stays empty.
        const bool shown = event.severity == xn::kError || (event.severity == xn::kWarning && verbosity >= kWarnings) ||
                           (event.severity == xn::kNotification && verbosity >= kNotifications);
        if (!shown) continue;
        xmlNodePtr element = Add(eventGroup, xn::kEvent, Holdable(event.message));
        SetAttribute(element, xn::kSeverity, FromUtf8(event.severity));
        SetAttribute(element, xn::kCode, DecimalText(event.code));
        if (!event.path.empty()) SetAttribute(element, xn::kPath, Holdable(event.path));
    }
}

} // namespace

// Lets a caller tell a document from an ordinary slot value without parsing it. Passing this test
// does not mean the text is well formed.
bool LooksLikeXmlCommand(std::u16string_view text) {
    std::size_t at = 0;
    while (at < text.size() &&
           (text[at] == u' ' || text[at] == u'\t' || text[at] == u'\r' || text[at] == u'\n' || text[at] == u'\uFEFF')) {
        ++at;
    }
    const std::u16string_view rest = text.substr(at);
    for (std::u16string_view opening : {u"<XML", u"<?xml", u"<!--"}) {
        if (rest.substr(0, opening.size()) == opening) {
            // "<XML" needs a look at the next character so that a longer name is not taken for it:
            // "<XML>" and "<XML Name" match, "<XMLData>" does not. A text that ends right after
            // "<XML" counts as a document, which parsing then rejects.
            if (opening != u"<XML" || rest.size() == opening.size()) return true;
            const char16_t next = rest[opening.size()];
            return next == u'>' || next == u'/' || next == u' ' || next == u'\t' || next == u'\r' || next == u'\n';
        }
    }
    return false;
}

// nullopt means that slot 0 is no document and the command should be handled in the usual way. A
// document that is unusable gives kBadArgument before anything has run. After a run the command's
// own result is returned, and slot 0 holds the answer even if the command failed.
std::optional<win::HRESULT> RunXmlCommand(CommandContext& context) {
    const Text request = context.Param(0);
    if (!LooksLikeXmlCommand(request)) return std::nullopt;
    // A password never travels inside a document, which the call log keeps.
    if (HasPasswordSlot(context.opCode)) return kBadArgument;
    Doc doc = ParseCommandDocument(request);
    if (!doc) return kBadArgument;
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    xmlNodePtr command = nullptr;
    // The first Command whose name is the op-code being run is taken. Others stay in the tree
    // untouched and are returned with it.
    for (xmlNodePtr candidate : Children(root, xn::kCommand)) {
        if (EqualNoCase(Attribute(candidate, xn::kName), context.opCode)) {
            command = candidate;
            break;
        }
    }
    if (!command) return kBadArgument;

    const CommandParameters* parameters = ParametersOf(context.opCode);
    // A separate context keeps the document's slots apart from the caller's, whose slot 0 holds
    // the document. It has the same target, window and flags, but its own slot limit, matching the
    // one SlotNamed enforces.
    CommandContext run(context.model);
    run.opCode = context.opCode;
    run.path = context.path;
    run.node = context.node;
    run.window = context.window;
    run.flags = context.flags;
    run.response = context.response;
    run.byHandle = context.byHandle;
    run.maxParams = kXmlCommandSlots;

    std::vector<Event> events;
    const Text where = ProjectPath(context.node);
    win::LONG verbosity = kDefaultVerbosity;
    bool silent = false;
    Text displayList;
    for (xmlNodePtr group : Children(command, xn::kInParameters)) {
        for (xmlNodePtr parameter : Children(group, xn::kParameter)) {
            const Text name = Attribute(parameter, xn::kName);
            const Text value = Content(parameter);
            if (EqualNoCase(name, contract::param::kVerboseLevel)) {
                // A value that is not a number falls back to the default instead of failing the
                // command.
                if (!ParseLong(value, verbosity)) verbosity = kDefaultVerbosity;
            } else if (EqualNoCase(name, contract::param::kSilent)) {
                silent = value == u"1";
            } else if (EqualNoCase(name, contract::param::kPropertyDisplayList)) {
                displayList = value;
            }
            // If a parameter is given twice, the later value replaces the earlier one.
            if (auto slot = SlotNamed(parameters, name)) {
                // In the slots, without marking them changed: only what the
                // command writes comes back as an out-parameter.
                if (run.params.size() <= static_cast<std::size_t>(*slot)) run.params.resize(*slot + 1);
                run.params[static_cast<std::size_t>(*slot)] = value;
                // The highest slot counts, whatever the order: slots 4 and 0 give 5, and those in
                // between stay unset.
                run.actualParams = std::max(run.actualParams, *slot + 1);
            } else if (!Steering(name)) {
                // The command runs all the same; the warning carries code 0 because nothing has
                // failed.
                events.push_back(
                    {xn::kWarning, 0, where,
                     u"The parameter \"" + name + u"\" is not one of " + context.opCode + u"'s; it was ignored."});
            }
        }
    }
    // Done after the last parameter, when the number of slots is known, so that there is a flag
    // for each one; WriteAnswer uses the same index for both lists.
    run.changed.assign(run.params.size(), false);
    std::vector<AnsweringInterface::Answer> answers;
    for (xmlNodePtr group : Children(command, xn::kResponses)) {
        for (xmlNodePtr response : Children(group, xn::kResponse)) {
            win::LONG result = 0;
            // Only a response that says Show "0" replaces the dialog. One without the attribute,
            // or with a Result that is no number, is skipped and the dialog takes its normal
            // course.
            if (Attribute(response, xn::kShow) != u"0" || !ParseLong(Attribute(response, xn::kResult), result))
                continue;
            answers.push_back({Attribute(response, xn::kName), static_cast<int>(result - kResponseResultBase)});
        }
    }

    win::HRESULT hr;
    {
        // The inner block ends the replacement as soon as the command returns, also when it leaves
        // by an exception.
        AnsweringInterface answering(std::move(answers), silent);
        hr = Service::Instance().GetCommands().Run(run);
    }
    // The run's result lives in the second context and would be lost without this copy.
    context.result = run.result;

    WriteAnswer(context, command, run, hr, Answer{parameters, std::move(events), verbosity, displayList});
    // The whole root is returned, so the caller finds its own request with the answer added.
    context.SetParam(0, Serialised(root));
    return hr;
}

// Returns the document unchanged when nothing failed, when it is not XML or does not parse, or
// when it has no Command, so callers may pass any slot text.
Text WithFailedMembers(const Text& document, const std::vector<FailedMember>& failed) {
    if (failed.empty() || !LooksLikeXmlCommand(document)) return document;
    Doc doc = ParseCommandDocument(document);
    if (!doc) return document;
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    const std::vector<xmlNodePtr> commands = Children(root, xn::kCommand);
    if (commands.empty()) return document;
    const std::vector<xmlNodePtr> groups = Children(commands.front(), xn::kEvents);
    // Reuses the group WriteAnswer left, so the new events follow the existing ones. The verbosity
    // is not consulted, since errors are shown at every level.
    xmlNodePtr events = groups.empty() ? Add(commands.front(), xn::kEvents) : groups.front();
    for (const FailedMember& member : failed) {
        xmlNodePtr element = Add(events, xn::kEvent,
                                 Holdable(member.path + u": " + ErrorText(member.result) + u" The others were done."));
        SetAttribute(element, xn::kSeverity, FromUtf8(xn::kError));
        SetAttribute(element, xn::kCode, DecimalText(member.result));
        // Inside its project, as every event's path: "\Workspace\Art\a.tga" is "\a.tga".
        const std::size_t project = member.path.find(u'\\', 1);
        // The first search finds the backslash before the project's name, the second the one after
        // it. "\Workspace\Art" has no such second one (the first is at 10), so a failed project
        // gets no path attribute, though its message still names it.
        const std::size_t inside = project == Text::npos ? Text::npos : member.path.find(u'\\', project + 1);
        if (inside != Text::npos) SetAttribute(element, xn::kPath, Holdable(member.path.substr(inside)));
    }
    return Serialised(root);
}

} // namespace qelsvc
