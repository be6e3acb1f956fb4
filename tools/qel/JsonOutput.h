// --json on every verb: a verb without a document of its own gives one
// with stable keys — "verb", "ok", what it made under the keys it adds
// (a check-in's new versions, a delete's handles, a label's version),
// "errors" (the one-line failures) and "lines" (what it would have
// printed). docs/cli.md lists the keys of each verb.
#pragma once

#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace CLI {
class App;
}

namespace qelhost {

class Host;
struct Verb;

// What the running verb made, for its JSON document; verbs add to it
// whether or not --json was given.
class JsonReport {
public:
    static JsonReport& Get();
    // Appends `item` to the list `key`.
    void Add(const std::string& key, nlohmann::ordered_json item);
    // Sets `key` to `value`.
    void Set(const std::string& key, nlohmann::ordered_json value);
    void AddError(const std::string& message);
    // Whether the verb runs for a document (its text is kept back).
    bool Active() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    const nlohmann::ordered_json& Made() const { return m_made; }
    const nlohmann::ordered_json& Errors() const { return m_errors; }

private:
    nlohmann::ordered_json m_made = nlohmann::ordered_json::object();
    nlohmann::ordered_json m_errors = nlohmann::ordered_json::array();
    bool m_active = false;
};

// A time for a document: ISO 8601 with the zone, null for none (0).
nlohmann::ordered_json TimeJson(long long seconds);

class JsonOutput {
public:
    // Gives every verb below `app` that has no --json of its own one.
    explicit JsonOutput(CLI::App& app);
    // Whether `verb` runs with the generic --json.
    bool Wants(const CLI::App* verb) const;
    // Runs `verb` with its text kept back, then prints its document; a
    // failure is still one line on standard error, and exit status 1.
    int Run(const Verb& verb, Host& host) const;
    // Whether --json is among the words of the command line (before "--").
    static bool Requested(int argc, char** argv);
    // The document of a run that failed before or outside a verb's own
    // document (bad usage, no service): the generic form with nothing
    // made, `message` under "errors".
    static void PrintFailure(const CLI::App& app, const std::string& message);

private:
    std::set<const CLI::App*> m_added;
};

} // namespace qelhost
