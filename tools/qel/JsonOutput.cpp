/*
 * Runs a verb with standard output diverted into a string and prints one JSON document in its
 * place. The constructor puts the flag on leaf verbs and remembers them in m_added, which Wants
 * consults. While the verb works it fills the single JsonReport; Run then lays that over the
 * verb's empty keys and adds the errors and the diverted text. PrintFailure builds the same form
 * from what the parser took, with no Host needed.
 */
#include "JsonOutput.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <map>
#include <sstream>

#include "QelHost.h"
#include "Times.h"

namespace qelhost {

namespace {

using nlohmann::ordered_json;

// Descends to the leaves: a group such as "project" returns after its subcommands and gets no flag
// itself.
void AddFlags(CLI::App& verb, std::set<const CLI::App*>& added) {
    const std::vector<CLI::App*> subs = verb.get_subcommands([](CLI::App*) { return true; });
    if (!subs.empty()) {
        for (CLI::App* sub : subs) AddFlags(*sub, added);
        return;
    }
    for (const CLI::Option* option : verb.get_options()) {
        if (option->check_lname("json")) return; // a document of its own
    }
    verb.add_flag("--json")->description("one JSON document of what was done");
    added.insert(&verb);
}

// The climb stops below the root app, which has no parent, so the result is "project new" without
// the program's name. The keys of MadeKeys must be spelt this way.
std::string CommandName(const CLI::App& verb) {
    std::string name = verb.get_name();
    for (const CLI::App* up = verb.get_parent(); up && up->get_parent(); up = up->get_parent()) {
        name = up->get_name() + " " + name;
    }
    return name;
}

// Restores standard output however the verb ends.
class Captured {
public:
    explicit Captured(std::ostringstream& into) : m_previous(std::cout.rdbuf(into.rdbuf())) {}
    ~Captured() { std::cout.rdbuf(m_previous); }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;

private:
    std::streambuf* m_previous;
};

// The keys of what each verb makes, present (empty) whether or not it
// made anything, so that a script finds them every time.
const std::map<std::string, ordered_json>& MadeKeys() {
    // Null stands for a single result and an empty array for a list. A verb without a row still
    // gets its document, only without preset keys.
    static const std::map<std::string, ordered_json> keys{
        {"checkout", {{"checked_out", ordered_json::array()}}},
        {"checkin", {{"checked_in", ordered_json::array()}, {"unchanged", ordered_json::array()}}},
        {"latest",
         {{"got", ordered_json::array()},
          {"kept", ordered_json::array()},
          {"kept_copies", ordered_json::array()},
          {"removed_copies", ordered_json::array()},
          {"moved_copies", ordered_json::array()}}},
        {"undo", {{"undone", ordered_json::array()}}},
        {"rename", {{"renamed", nullptr}}},
        {"delete", {{"deleted", ordered_json::array()}}},
        {"mkdir", {{"made", nullptr}}},
        {"rollback", {{"rolled_back", nullptr}}},
        {"label add", {{"labelled", nullptr}}},
        {"label remove", {{"removed_label", nullptr}}},
        {"import", {{"imported", nullptr}}},
        {"cat", {{"content", nullptr}}},
        {"set", {{"property", nullptr}}},
        {"reset", {{"reset", nullptr}}},
        {"demo", {{"steps", ordered_json::array()}}},
        {"menu", {{"entries", ordered_json::array()}, {"ran", nullptr}}},
        {"project new", {{"made_project", nullptr}}},
        {"project load", {{"loaded", nullptr}}},
        {"project insert", {{"inserted", nullptr}}},
        {"project unload", {{"unloaded", nullptr}}},
        {"project remove", {{"removed", nullptr}}},
        {"project list", {{"projects", ordered_json::array()}}},
        {"login", {{"logged_on", nullptr}}},
        {"logout", {{"logged_off", nullptr}}},
        {"labels", {{"labels", ordered_json::array()}}},
        {"users", {{"groups", ordered_json::array()}, {"users", ordered_json::array()}}},
        {"server add", {{"made_server", nullptr}}},
        {"server list", {{"server_root", nullptr}, {"servers", ordered_json::array()}}},
        {"settings", {{"settings", nullptr}}},
        {"select", {{"selected", ordered_json::array()}}},
    };
    return keys;
}

// The generic document: the verb, whether it succeeded, what it made
// (every key of the verb, present when empty), its failures and its text.
ordered_json Document(const std::string& name, bool ok, const ordered_json& made, const ordered_json& errors,
                      const std::string& text) {
    ordered_json doc{{"verb", name.empty() ? ordered_json(nullptr) : ordered_json(name)}, {"ok", ok}};
    if (const auto keys = MadeKeys().find(name); keys != MadeKeys().end()) {
        // Defaults go in first and the loop over `made` overwrites them in place, so the keys keep
        // the order of the table.
        for (const auto& [key, value] : keys->second.items()) doc[key] = value;
    }
    for (const auto& [key, value] : made.items()) doc[key] = value;
    doc["errors"] = errors;
    ordered_json lines = ordered_json::array();
    std::istringstream in(text);
    // getline drops the line ends, and a final one adds no empty entry: "a\nb\n" gives ["a", "b"].
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    doc["lines"] = lines;
    return doc;
}

void Print(const ordered_json& doc) {
    // With `replace`, bytes that are not valid UTF-8 come out as U+FFFD; the default handler would
    // throw and no document would be printed.
    std::cout << doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) << '\n';
}

// The verb the words named, as far as the parser took them ("" for none).
std::string ParsedVerb(const CLI::App& app) {
    for (const CLI::App* sub : app.get_subcommands()) {
        const std::string deeper = ParsedVerb(*sub);
        // CommandName already climbs to the top, so the deepest name is complete and is handed up
        // unchanged.
        return deeper.empty() ? CommandName(*sub) : deeper;
    }
    return {};
}

} // namespace

ordered_json TimeJson(long long seconds) {
    const std::string text = IsoTime(seconds);
    return text.empty() ? ordered_json(nullptr) : ordered_json(text);
}

JsonReport& JsonReport::Get() {
    static JsonReport report;
    return report;
}

void JsonReport::Add(const std::string& key, ordered_json item) {
    // A key that Set gave a string or an object cannot be added to later: push_back throws on such
    // a value.
    if (!m_made.contains(key)) m_made[key] = ordered_json::array();
    m_made[key].push_back(std::move(item));
}

void JsonReport::Set(const std::string& key, ordered_json value) { m_made[key] = std::move(value); }

void JsonReport::AddError(const std::string& message) { m_errors.push_back(message); }

JsonOutput::JsonOutput(CLI::App& app) {
    for (CLI::App* verb : app.get_subcommands([](CLI::App*) { return true; })) {
        if (verb->get_name() != "help" && verb->get_name() != "map") AddFlags(*verb, m_added);
    }
}

bool JsonOutput::Wants(const CLI::App* verb) const {
    // Membership is tested first because get_option throws for a verb that has no such option.
    // Verbs with their own --json are not in the set and so give false.
    return m_added.contains(verb) && verb->get_option("--json")->count() > 0;
}

int JsonOutput::Run(const Verb& verb, Host& host) const {
    std::ostringstream text;
    int status = 0;
    JsonReport& report = JsonReport::Get();
    report.SetActive(true);
    try {
        // The scope matters: standard output is restored before the handler below or Print runs,
        // so the document reaches the real stream.
        const Captured captured(text);
        status = verb.run(host);
    } catch (const Failure& failure) {
        // What the verb reported before it failed stays in the report and appears beside the
        // error.
        report.AddError(failure.what());
        std::cerr << "qel: " << failure.what() << '\n';
        status = 1;
    }
    // "ok" follows the status, so a verb that returns 1 without throwing gives false with no
    // errors listed.
    Print(Document(CommandName(*verb.command), status == 0, report.Made(), report.Errors(), text.str()));
    return status;
}

// Reads the raw words, so it also answers when parsing has failed.
bool JsonOutput::Requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") return false;
        if (word == "--json") return true;
    }
    return false;
}

void JsonOutput::PrintFailure(const CLI::App& app, const std::string& message) {
    Print(Document(ParsedVerb(app), false, ordered_json::object(), ordered_json::array({message}), {}));
}

} // namespace qelhost
