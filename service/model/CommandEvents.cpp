/*
 * Builds the texts of command, dialog and progress events, raises them with the shared hub, and
 * reads the receivers' wishes out of the answered text. A CommandEvents object covers one run: its
 * constructor fixes the origin, node handle and context identifier, Begin asks whether the command
 * may run, and End reports the result. End also tells the hub which projects are loaded now. The
 * free functions for dialogs and progress fetch the hub themselves and do nothing when none is
 * set.
 */
#include "model/CommandEvents.h"

#include <atomic>
#include <random>
#include <string>

namespace qelsvc {

namespace {

namespace ev = contract::event;
namespace op = contract::op;

// Op-codes that only read: they raise no events.
constexpr std::u16string_view kQueries[] = {
    op::kGetProperties,
    op::kGetChildNodeInfos,
    op::kGetPropertyNames,
    op::kPrefetchProperties,
    op::kReferenceCount,
    op::kReferenceGet,
    op::kReferenceGetFirst,
    op::kReferenceGetNext,
    op::kEnumLabels,
    op::kGetPathFromHandle,
    op::kPathToUniqueIdentifier,
    op::kUniqueIdentifierToPath,
    op::kServerList,
    op::kServerProjects,
    op::kStoreLoadPlan,
    op::kServiceLastError,
    op::kBrowseForObject,
    op::kShowHistory,
    op::kViewVersion,
    // a host opening and closing its session
    op::kWorkspaceCreate,
    op::kWorkspaceClose,
    op::kSuppressInsertProjectDlg,
};

// Not owned here: whoever sets a hub must set null or another one before destroying it.
std::atomic<EventHub*> g_hub{nullptr};

// Context identifiers unique across processes: a random start, counted on.
std::atomic<unsigned long long>& ContextCounter() {
    // Seeded once, on first use. Two random draws are combined and cut to 48 bits, so the start is
    // below 2^48 and counting on from it stays far from the limit of the signed type it is printed
    // through.
    static std::atomic<unsigned long long> counter{[] {
        std::random_device random;
        return ((static_cast<unsigned long long>(random()) << 32) ^ random()) & 0xFFFFFFFFFFFFull;
    }()};
    return counter;
}

Text Decimal(long long value) { return FromUtf8(std::to_string(value)); }

Text Hex32(win::HRESULT value) {
    char text[16];
    // The cast gives failures, which are negative numbers, their usual eight digits: E_ABORT
    // becomes "0x80004004". That is ten characters and the terminator, within the buffer.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return FromUtf8(text);
}

} // namespace

bool ChangesLoadedProjects(std::u16string_view opCode) {
    constexpr std::u16string_view kProject = u"Project";
    // Goes by the name alone: an op-code that begins with "Project" in any case and has more after
    // it counts, "Project" by itself does not.
    return (opCode.size() > kProject.size() && EqualNoCase(opCode.substr(0, kProject.size()), kProject)) ||
           EqualNoCase(opCode, op::kStoreLoad);
}

bool AnnouncesEvents(std::u16string_view opCode) {
    // An op-code not in the list counts as one that may change the store. The command's scope is
    // not consulted, so a new reading command raises events until it is added to kQueries.
    for (std::u16string_view query : kQueries) {
        if (EqualNoCase(query, opCode)) return false;
    }
    return true;
}

void SetCommandEventHub(EventHub* hub) { g_hub.store(hub); }
EventHub* CommandEventHub() { return g_hub.load(); }

CommandEvents::CommandEvents(EventHub& hub, const CommandContext& context)
    : m_hub(hub), m_context(context), m_contextId(Decimal(static_cast<long long>(ContextCounter().fetch_add(1)))) {
    try {
        m_origin.clientRoot = context.model.TheStore().WorkspaceId();
    } catch (...) {
        // A store that cannot say its client root still raises the event here.
    }
    if (context.node) {
        m_handle = context.node->Handle();
        // A node that belongs to no project leaves the origin's project at its default.
        if (const Node* project = context.node->Project()) m_origin.project = project->Handle();
    }
}

Text CommandEvents::Message(std::u16string_view prefix, std::u16string_view mark) const {
    // The context identifier is the same in both events and lets a receiver pair them. The user is
    // read anew at each call, so the second event names whoever is the actor by then.
    return EventText({{ev::kEventID, Text(prefix) + m_context.opCode},
                      {ev::kOpCode, m_context.opCode},
                      {ev::kNamespacePath, m_context.path},
                      {ev::kEventHandle, Decimal(m_handle)},
                      {ev::kEventUser, m_context.model.CurrentActor().user},
                      {ev::kContextID, m_contextId},
                      {mark, u"1"}});
}

bool CommandEvents::Begin() {
    const Text answered = m_hub.Raise(Message(ev::kPre, ev::kContextBegin), m_origin);
    const std::optional<Text> abort = EventProperty(answered, ev::kAbortCommand);
    // Without the property, or with "" or "0", the command runs; any other value aborts it.
    return !abort || abort->empty() || *abort == u"0";
}

void CommandEvents::End(win::HRESULT result) {
    // A command of this client root may have loaded or unloaded projects,
    // whose events from other client roots are heard here.
    if (!m_origin.clientRoot.empty() && m_origin.clientRoot == m_hub.OwnClientRoot()) {
        try {
            m_hub.SetLoadedProjects(LoadedProjects(m_context.model));
        } catch (...) {
            // The list stays as it was.
        }
    }
    Text text = Message(ev::kPost, ev::kContextEnd);
    // EventText builds each piece separately, so the mark has to be put between the pieces by
    // hand.
    text += qelcontract::event::kPropertyMark;
    text += EventText({{ev::kEventResult, Hex32(result)}});
    // What its client root has loaded now, for that root's other processes.
    if (ChangesLoadedProjects(m_context.opCode)) {
        try {
            // The list is complete before the message is touched, so a failure in LoadedProjects
            // leaves the property out instead of sending half a list. Handles 12 and 40 give
            // "12|40"; with nothing loaded the property is still sent, with an empty value.
            Text loaded;
            for (win::LONG project : LoadedProjects(m_context.model)) {
                if (!loaded.empty()) loaded += u'|';
                loaded += Decimal(project);
            }
            text += qelcontract::event::kPropertyMark;
            text += EventText({{ev::kLoadedProjects, loaded}});
        } catch (...) {
            // The receivers keep the list they have.
        }
    }
    (void)m_hub.Raise(text, m_origin);
}

std::vector<win::LONG> LoadedProjects(const Model& model) {
    std::vector<win::LONG> projects;
    // Looks only at the direct children of the workspace, in sibling order; deeper nodes are not
    // searched.
    for (const Node* child = model.Workspace().FirstChild(); child; child = child->NextSibling()) {
        if (child->Kind() == NodeKind::Project) projects.push_back(child->Handle());
    }
    return projects;
}

namespace {

EventOrigin DialogOrigin() {
    // A dialog is this process's: only its own client root hears of it.
    EventOrigin origin;
    origin.clientRoot = "";
    return origin;
}

} // namespace

bool AnnounceDialog(std::u16string_view caption, std::u16string_view text) {
    EventHub* hub = CommandEventHub();
    // Without a hub nobody can ask to hide the dialog, so it shows.
    if (!hub) return false;
    const Text answered = hub->Raise(EventText({{ev::kEventID, Text(ev::kPre) + Text(ev::kDialog)},
                                                {ev::kDialogCaption, Text(caption)},
                                                {ev::kDialogText, Text(text)}}),
                                     DialogOrigin());
    const std::optional<Text> hide = EventProperty(answered, ev::kHideDialog);
    // The default is to show: the property must be present, not empty and other than "0" to hide
    // the dialog.
    return hide && !hide->empty() && *hide != u"0";
}

void DialogAnswered(std::u16string_view caption, std::u16string_view answer) {
    // The dialog is over by now, so whatever the receivers answer is dropped.
    if (EventHub* hub = CommandEventHub()) {
        (void)hub->Raise(EventText({{ev::kEventID, Text(ev::kPost) + Text(ev::kDialog)},
                                    {ev::kDialogCaption, Text(caption)},
                                    {ev::kDialogAnswer, Text(answer)}}),
                         DialogOrigin());
    }
}

bool AnnounceProgress(std::u16string_view path, long long done, long long total) {
    EventHub* hub = CommandEventHub();
    // Without a hub a walk is never asked to stop.
    if (!hub) return false;
    const Text answered = hub->Raise(EventText({{ev::kEventID, Text(ev::kProgress)},
                                                {ev::kNamespacePath, Text(path)},
                                                {ev::kProgressDone, Decimal(done)},
                                                {ev::kProgressTotal, Decimal(total)}}),
                                     DialogOrigin());
    const std::optional<Text> stop = EventProperty(answered, ev::kStopCommand);
    // This only passes the wish on. The walk has to test the result and end itself; if it goes on,
    // the next call asks the receivers afresh.
    return stop && !stop->empty() && *stop != u"0";
}

} // namespace qelsvc
