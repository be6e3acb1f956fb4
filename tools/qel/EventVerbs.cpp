/*
 * Subscribes to namespace events and prints them until a signal or a count ends the wait, and
 * lists a path's context menu or runs one of its entries. Watching works through an event target
 * that prints and counts in Dispatch while Watch pumps the apartment; a signal handler reaches
 * that loop through a global flag. The menu tree is first flattened into lines with copies of the
 * entries' texts and state, on which both listing and lookup work. A chosen entry's operation is
 * run through the host after the menu is released.
 */
#include "EventVerbs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>

#include "JsonOutput.h"
#include "QelEventManager.h"
#include "QelIntegrator.h"
#include "QelMenu.h"
#include "QelNode.h"
#include "qelplat/apartment.h"

namespace qelhost {

namespace {

// A signal handler may portably write little more than such a flag; Watch looks at it between
// pumps.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

// How long a wait for events lasts before qel looks at Ctrl-C again.
constexpr win::DWORD kPumpMilliseconds = 100;

// Prints every event of its map.
class Watcher final : public CQelEventTarget {
public:
    // The map entries point into the strings of m_names, so they are built from the member and not
    // from the parameter, and m_names must not change afterwards. An entry with a null name closes
    // the map.
    Watcher(CQelEventManager* manager, const std::vector<std::string>& names, bool json)
        : CQelEventTarget(manager), m_names(names), m_json(json) {
        for (const std::string& name : m_names) m_map.push_back(sQEL_EVENTMAP_ENTRY{name.c_str(), -1, {}});
        m_map.push_back(sQEL_EVENTMAP_ENTRY{nullptr, kQelEventMapEnd, {}});
    }
    // Unregisters while m_names and m_map still exist, since the base class is destroyed after
    // them.
    ~Watcher() override { Unregister(); }

    sQEL_EVENTMAP_ENTRY* GetEventMap() const override { return const_cast<sQEL_EVENTMAP_ENTRY*>(m_map.data()); }

    // Counts the event for --count, then prints it. In JSON a property becomes a key with a text
    // value, and a repeated name keeps the last one. As text the line is the ID, the path if there
    // is one, then the other properties: one named K with value 1 adds " K=1".
    bool Dispatch(CQelEventMsg& msg) override {
        ++m_seen;
        if (m_json) {
            nlohmann::ordered_json line = nlohmann::ordered_json::object();
            CQelString name;
            for (int i = 0; i < msg.GetNumProperties(); ++i) {
                const CQelString value = msg.GetNthProperty(i, name);
                line[Utf8(name)] = Utf8(value);
            }
            // Invalid UTF-8 is replaced, where the default handler would throw and end the watch.
            std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
            return true;
        }
        const std::string id = Utf8(msg.GetProperty(CQelString(qelcontract::event::kEventID)));
        const std::string path = Utf8(msg.GetProperty(CQelString(qelcontract::event::kNamespacePath)));
        std::string line = id;
        if (!path.empty()) line += " " + path;
        CQelString name;
        for (int i = 0; i < msg.GetNumProperties(); ++i) {
            const std::string value = Utf8(msg.GetNthProperty(i, name));
            const std::string key = Utf8(name);
            if (key == qelcontract::event::kEventID || key == qelcontract::event::kNamespacePath) continue;
            line += " " + key + "=" + value;
        }
        std::cout << line << std::endl;
        return true;
    }

    long Seen() const { return m_seen; }

private:
    std::vector<std::string> m_names;
    bool m_json;
    std::vector<sQEL_EVENTMAP_ENTRY> m_map;
    long m_seen = 0;
};

// Compares byte by byte; the size test keeps std::equal within b. The cast matters, as tolower is
// undefined for most negative values, which bytes of non-ASCII text can be.
bool SameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// One menu entry, flattened. The texts are copies that outlast the menu; the pointer leads into
// the tree and is used only before ReleaseMenu.
struct MenuLine {
    CQelMenu* menu;
    int depth;
    std::string caption;
    std::string hint;
    std::string key;
    long flags;
    bool grayed;
    bool isDefault;
};

// Goes depth first, so a sub-menu's line comes directly before those of its entries, which have
// depth + 1. The recursion calls GetFirst and GetNext on the entry, not on the menu whose walk
// goes on afterwards.
void Walk(CQelMenu& menu, int depth, std::vector<MenuLine>& lines) {
    for (CQelMenu* entry = menu.GetFirst(); entry; entry = menu.GetNext()) {
        long number = 0;
        CQelString caption, hint, key;
        entry->GetInfo(number, caption, hint, key);
        lines.push_back(MenuLine{entry, depth, Utf8(caption), Utf8(hint), Utf8(key), entry->GetFlags(),
                                 entry->IsGrayed(), entry->IsDefault()});
        if (entry->GetFlags() == qelcontract::menu::kSubMenu) Walk(*entry, depth + 1, lines);
    }
}

// An entry of the menu for a document: "kind" is entry, separator or submenu.
nlohmann::ordered_json MenuJson(const MenuLine& line) {
    const char* kind = line.flags == qelcontract::menu::kSeparator ? "separator"
                       : line.flags == qelcontract::menu::kSubMenu ? "submenu"
                                                                   : "entry";
    return nlohmann::ordered_json{
        {"depth", line.depth},       {"kind", kind},          {"caption", line.caption}, {"key", line.key},
        {"default", line.isDefault}, {"greyed", line.grayed}, {"hint", line.hint}};
}

} // namespace

EventVerbs::EventVerbs(CLI::App& app) {
    m_watch = app.add_subcommand("watch", "prints the namespace's events as they arrive, until Ctrl-C");
    m_watch->add_option("EVENT", m_events, "events to watch (e.g. Post_CheckIn); all by default");
    m_watch->add_flag("--json", m_json, "one JSON object per event and line");
    // Zero is refused here, so m_count at 0 means no limit.
    m_watch->add_option("--count", m_count, "ends after N events")->check(CLI::PositiveNumber);

    m_menu = app.add_subcommand("menu", "the context menu of PATH; with ENTRY runs that entry");
    m_menu->add_option("PATH", m_path, "a namespace path")->required();
    m_menu->add_option("ENTRY", m_entry, "an entry's key or caption");
}

std::vector<Verb> EventVerbs::Table() {
    return {Bound(m_watch, this, &EventVerbs::Watch), Bound(m_menu, this, &EventVerbs::Menu)};
}

int EventVerbs::Watch(Host& host) {
    CQelEventManager* manager = host.Integrator().GetEventManager();
    if (!manager) throw Failure("the library has no event manager");
    std::vector<std::string> names = m_events;
    // m_events itself stays empty, by which the notice below knows to say "every event".
    if (names.empty()) names.push_back(qelcontract::event::kAnyEvent);
    Watcher watcher(manager, names, m_json);
    if (!watcher.Register()) Fail("cannot subscribe to the namespace's events", manager->GetLastError(), CQelString());
    std::string list;
    for (const std::string& name : m_events) list += (list.empty() ? "" : ", ") + name;
    std::cerr << "qel: watching " << (list.empty() ? "every event" : list) << " of " << host.Root() << " (Ctrl-C ends)"
              << std::endl;
    // Cleared before the handlers are set, so a signal that arrives once they are in place is not
    // wiped out.
    g_interrupted = 0;
    const auto previous = std::signal(SIGINT, &OnInterrupt);
    std::signal(SIGTERM, &OnInterrupt);
    while (!g_interrupted && (m_count == 0 || watcher.Seen() < m_count)) win::PumpApartment(kPumpMilliseconds);
    std::signal(SIGINT, previous);
    return 0;
}

int EventVerbs::Menu(Host& host) {
    CQelNode* node = host.Find(m_path);
    CQelMenu* root = node->GetMenu();
    if (!root) Fail("no menu for " + Host::StandardPath(m_path), node->GetLastError(), node->GetLastErrorMessage());
    std::vector<MenuLine> lines;
    Walk(*root, 0, lines);
    // Without ENTRY the menu is only listed, indented two blanks per level, and nothing is run.
    if (m_entry.empty()) {
        for (const MenuLine& line : lines) {
            JsonReport::Get().Add("entries", MenuJson(line));
            std::string text(static_cast<std::size_t>(line.depth) * 2, ' ');
            if (line.flags == qelcontract::menu::kSeparator) {
                std::cout << text << "----\n";
                continue;
            }
            text += line.isDefault ? "* " : "  ";
            text += line.caption;
            if (line.flags == qelcontract::menu::kSubMenu) text += " >";
            if (!line.key.empty()) text += "  [" + line.key + "]";
            if (line.grayed) text += "  (greyed)";
            if (!line.hint.empty()) text += "  " + line.hint;
            std::cout << text << '\n';
        }
        node->ReleaseMenu();
        return 0;
    }
    // Separators are passed over, and the first entry in menu order whose key or caption matches
    // wins. m_entry is not empty here, so an entry without a key cannot match by its key.
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const MenuLine& line) {
        return line.flags != qelcontract::menu::kSeparator &&
               (SameNoCase(line.key, m_entry) || SameNoCase(line.caption, m_entry));
    });
    if (found == lines.end()) throw Failure("the menu of " + Host::StandardPath(m_path) + " has no entry " + m_entry);
    if (found->flags == qelcontract::menu::kSubMenu) {
        throw Failure(found->caption + " is a sub-menu: name one of its entries (qel menu " + m_path + ")");
    }
    if (found->grayed) {
        throw Failure(found->caption + " is not available for " + Host::StandardPath(m_path) +
                      (found->hint.empty() ? std::string() : " (" + found->hint + ")"));
    }
    // Fetched before ReleaseMenu, as found->menu belongs to the menu; the key used further down is
    // a copy held in the line.
    const std::string opCode = Utf8(found->menu->GetParameter());
    const std::string caption = found->caption;
    node->ReleaseMenu();
    const nlohmann::ordered_json ran{
        {"path", Host::StandardPath(m_path)}, {"entry", caption}, {"key", found->key}, {"opcode", opCode}};
    // The menu supplies just the operation code, which the host runs on the path. Should that
    // throw, neither the line below nor "ran" is written.
    host.Run(m_path, opCode, {});
    std::cout << caption << ": " << Host::StandardPath(m_path) << '\n';
    JsonReport::Get().Set("ran", ran);
    return 0;
}

} // namespace qelhost
