#include "JsonOutput.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <map>
#include <sstream>

#include "QelHost.h"

namespace qelhost {

namespace {

using nlohmann::ordered_json;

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
    };
    return keys;
}

} // namespace

JsonReport& JsonReport::Get() {
    static JsonReport report;
    return report;
}

void JsonReport::Add(const std::string& key, ordered_json item) {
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
    return m_added.contains(verb) && verb->get_option("--json")->count() > 0;
}

int JsonOutput::Run(const Verb& verb, Host& host) const {
    std::ostringstream text;
    int status = 0;
    try {
        const Captured captured(text);
        status = verb.run(host);
    } catch (const Failure& failure) {
        JsonReport::Get().AddError(failure.what());
        std::cerr << "qel: " << failure.what() << '\n';
        status = 1;
    }
    JsonReport& report = JsonReport::Get();
    const std::string name = CommandName(*verb.command);
    ordered_json doc{{"verb", name}, {"ok", status == 0}};
    if (const auto keys = MadeKeys().find(name); keys != MadeKeys().end()) {
        for (const auto& [key, value] : keys->second.items()) doc[key] = value;
    }
    for (const auto& [key, value] : report.Made().items()) doc[key] = value;
    doc["errors"] = report.Errors();
    ordered_json lines = ordered_json::array();
    std::istringstream in(text.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    doc["lines"] = lines;
    std::cout << doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) << '\n';
    return status;
}

} // namespace qelhost
