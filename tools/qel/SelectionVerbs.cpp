/*
 * Changes and shows the namespace's global selection, and lets other verbs take it in place of
 * typed paths. Select resolves its paths, changes the set through CQelSelection and reads the
 * result back through the integrator; Show prints the same reading as text or JSON.
 * AddSelectionFlags gives verbs with a multi-valued PATH the --selection flag while the command
 * line is being set up. After parsing, and once the host's integrator is started, ExpandSelection
 * replaces that flag's meaning with real paths, so the verbs themselves need not know of the
 * selection.
 */
#include "SelectionVerbs.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "JsonOutput.h"
#include "QelGlobalSelection.h"
#include "QelIntegrator.h"
#include "QelItem.h"
#include "QelItemCollection.h"

namespace qelhost {

namespace {

constexpr const char* kSelectionFlag = "--selection";

// The global selection as an item collection of the started integrator.
CQelItemCollection Selection(Host& host) {
    CQelItemCollection selection;
    if (!host.Integrator().GetGlobalSelection(selection)) Fail("the selection", host.Integrator().GetLastError(), {});
    return selection;
}

std::vector<CQelItem> SelectedItems(const CQelItemCollection& selection) {
    std::vector<CQelItem> items;
    CQelItem item;
    // The end shows as an item that is not valid, so an empty collection gives an empty vector.
    for (selection.GetFirstItem(item); item.IsValid(); selection.GetNextItem(item)) items.push_back(item);
    return items;
}

// The item of each path, all of them known before anything changes.
std::vector<CQelItem> ItemsOf(const std::vector<std::string>& paths) {
    std::vector<CQelItem> items;
    for (const std::string& path : paths) {
        CQelItem item;
        if (!CQelItem::GetItem(Q(Host::StandardPath(path)), item)) {
            throw Failure("no object " + Host::StandardPath(path) +
                          " in the namespace; nothing was selected or "
                          "deselected (qel tree shows what there is)");
        }
        items.push_back(item);
    }
    return items;
}

// The PATH option of `verb` when it takes several paths.
CLI::Option* SeveralPaths(CLI::App& verb) {
    for (CLI::Option* option : verb.get_options()) {
        // A verb whose PATH takes a single value gives null here and so gets no --selection.
        if (option->get_name() == "PATH" && option->get_items_expected_max() > 1) return option;
    }
    return nullptr;
}

} // namespace

// Construct this after the verbs that are to have --selection: AddSelectionFlags sees only the
// subcommands the app holds by then. The callback keeps `this`, so the object must stay where it
// is until parsing is over.
SelectionVerbs::SelectionVerbs(CLI::App& app) {
    m_select = app.add_subcommand("select", "makes the namespace's selection the objects at PATH…");
    m_select->add_option("PATH", m_paths, "namespace paths");
    m_select->add_flag("--add", m_add, "adds them to the selection");
    m_select->add_flag("--remove", m_remove, "takes them out of the selection");
    m_select->add_flag("--clear", m_clear, "empties the selection (first, with PATH…)");
    m_select->get_option("--add")->excludes("--remove");
    // Runs when parsing is done, with m_paths and the flags filled in. PATH cannot simply be
    // required, because --clear alone is a complete command.
    m_select->final_callback([this]() {
        if (m_paths.empty() && !m_clear) throw CLI::RequiredError("PATH (or --clear)");
    });
    m_selection = app.add_subcommand("selection", "the objects selected in the namespace");
    m_selection->add_flag("--json", m_json, "one JSON document");
    AddSelectionFlags(app);
}

// The verbs hold `this`, so they must not be run after this object is gone.
std::vector<Verb> SelectionVerbs::Table() {
    return {Bound(m_select, this, &SelectionVerbs::Select), Bound(m_selection, this, &SelectionVerbs::Show)};
}

int SelectionVerbs::Select(Host& host) {
    // Resolved ahead of Clear, so an unknown path leaves the old selection as it was, which the
    // Failure's text promises.
    const std::vector<CQelItem> items = ItemsOf(m_paths);
    // The set itself, whose failures are its own.
    CQelSelection selection;
    // Plain `select A B` replaces the selection: it clears, then adds both. --add and --remove
    // keep what is there unless --clear is given too, and --clear without paths stops at the empty
    // set.
    if (m_clear || (!m_add && !m_remove)) {
        if (!selection.Clear()) Fail("clearing the selection", selection.GetLastError(), {});
    }
    for (const CQelItem& item : items) {
        const bool done = m_remove ? selection.RemoveItem(item) : selection.AddItem(item);
        if (!done)
            Fail((m_remove ? "deselecting " : "selecting ") + Utf8(item.GetPath()), selection.GetLastError(), {});
    }
    // Read back rather than counted from `items`, so that after --add the report covers the
    // objects selected earlier as well.
    const std::vector<CQelItem> selected = SelectedItems(Selection(host));
    const std::size_t count = selected.size();
    for (const CQelItem& item : selected) JsonReport::Get().Add("selected", Utf8(item.GetPath()));
    if (count == 0) {
        std::cout << "nothing is selected\n";
    } else {
        std::cout << count << (count == 1 ? " object" : " objects") << " selected\n";
    }
    return 0;
}

int SelectionVerbs::Show(Host& host) {
    const std::vector<CQelItem> items = SelectedItems(Selection(host));
    if (m_json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const CQelItem& item : items) {
            list.push_back({{"path", Utf8(item.GetPath())},
                            {"kind", KindOf(Utf8(item.GetType()), item.GetBasicType())},
                            {"type", Utf8(item.GetType())},
                            {"localPath", Utf8(item.GetLocalPath())}});
        }
        const nlohmann::ordered_json document{{"count", items.size()}, {"selection", list}};
        // With `replace`, bytes that are not valid UTF-8 come out as the replacement character;
        // the default handler would throw and no document would be printed.
        std::cout << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return 0;
    }
    if (items.empty()) std::cout << "nothing is selected (qel select PATH… selects)\n";
    for (const CQelItem& item : items)
        std::cout << Utf8(item.GetPath()) << "  " << KindOf(Utf8(item.GetType()), item.GetBasicType()) << '\n';
    return 0;
}

// Passes over select, whose paths are themselves the change to the selection. A PATH that was
// optional stays under its verb's own rules and only gains the flag.
void AddSelectionFlags(CLI::App& app) {
    for (CLI::App* verb : app.get_subcommands({})) {
        CLI::Option* paths = SeveralPaths(*verb);
        // diff's two paths are two sides of one comparison, not a set of objects.
        if (!paths || verb->get_name() == "select" || verb->get_name() == "diff") continue;
        CLI::Option* flag =
            verb->add_flag(kSelectionFlag)->description("the objects selected in the namespace (qel select)");
        if (!paths->get_required()) continue;
        // PATH stays required unless the selection stands in for it.
        paths->required(false);
        // Takes over the check that required() made, now satisfied by either PATH or the flag. An
        // App holds one final callback, so this replaces one that the verb set earlier.
        verb->final_callback([paths, flag]() {
            if (paths->count() == 0 && flag->count() == 0) throw CLI::RequiredError("PATH (or --selection)");
        });
    }
}

// Only parsed subcommands are visited, and those without the flag on the command line keep their
// paths untouched.
void ExpandSelection(CLI::App& app, Host& host) {
    for (CLI::App* verb : app.get_subcommands()) {
        CLI::Option* flag = verb->get_option_no_throw(kSelectionFlag);
        CLI::Option* paths = SeveralPaths(*verb);
        if (!flag || !paths || flag->count() == 0) continue;
        const std::vector<CQelItem> items = SelectedItems(Selection(host));
        // The parse let the verb through without PATH on the strength of the flag, so an empty
        // selection has to stop it here.
        if (items.empty()) throw Failure("nothing is selected (qel select PATH… selects)");
        // Typed paths come first and the selected ones follow: typing X with Y and Z selected
        // gives X, Y, Z. Duplicates are not removed, so an object both typed and selected appears
        // twice.
        std::vector<std::string> values = paths->results();
        for (const CQelItem& item : items) values.push_back(Utf8(item.GetPath()));
        paths->clear();
        for (const std::string& value : values) paths->add_result(value);
        // Hands the joined list to the variable bound to PATH, which until now holds only the
        // typed paths.
        paths->run_callback();
    }
}

} // namespace qelhost
