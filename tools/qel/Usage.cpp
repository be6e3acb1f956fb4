/*
 * Builds the help texts and the messages for words the command line did not accept. Messages start
 * from the deepest subcommand that was parsed, then compare the unknown word with the flags or
 * verbs known there by edit distance. A table of words from other tools overrides that spelling
 * guess at the top level. Full command names are built from the root down, and several callers cut
 * the first four characters, so the root app has to be named "qel".
 */
#include "Usage.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>

namespace qelhost {

namespace {

// Words users bring from other version-control tools and the verb of qel
// that does that work.
const std::map<std::string, std::string>& Habits() {
    static const std::map<std::string, std::string> habits{
        {"ls", "tree"},     {"list", "tree"},      {"co", "checkout"},      {"edit", "checkout"},
        {"ci", "checkin"},  {"commit", "checkin"}, {"submit", "checkin"},   {"update", "latest"},
        {"up", "latest"},   {"sync", "latest"},    {"pull", "latest"},      {"checkout-latest", "latest"},
        {"revert", "undo"}, {"rm", "delete"},      {"remove", "delete"},    {"mv", "rename"},
        {"move", "rename"}, {"add", "import"},     {"show", "cat"},         {"log", "history"},
        {"st", "status"},   {"tag", "label"},      {"restore", "undelete"}, {"md", "mkdir"},
    };
    return habits;
}

// get_subcommands without a filter gives the parsed subcommands, and the loop returns on its first
// turn. For `qel label add` it goes from the root to label and then to add.
const CLI::App* Deepest(const CLI::App& app) {
    for (const CLI::App* sub : app.get_subcommands()) return Deepest(*sub);
    return &app;
}

std::vector<const CLI::App*> Verbs(const CLI::App& app) {
    std::vector<const CLI::App*> verbs;
    // A filter that accepts everything yields the declared subcommands, not just the parsed ones.
    // The lambda takes a non-const pointer, hence the cast; nothing is changed through it.
    for (const CLI::App* sub : const_cast<CLI::App&>(app).get_subcommands([](CLI::App*) { return true; })) {
        verbs.push_back(sub);
    }
    return verbs;
}

std::string CommandName(const CLI::App& verb) {
    std::string name = verb.get_name();
    // Goes up through the parents and puts each name in front, so add gives "qel label add".
    for (const CLI::App* up = verb.get_parent(); up; up = up->get_parent()) name = up->get_name() + " " + name;
    return name;
}

// The candidate nearest `word`, when it is near enough to be a slip.
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates) {
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& candidate : candidates) {
        const std::size_t d = EditDistance(word, candidate);
        // The first candidate is taken as it comes; after that only a smaller distance replaces
        // it, so the earlier one wins a tie.
        if (best.empty() || d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    // Words of up to eight letters may be two edits off, one of twelve letters four. Without
    // candidates the distance stays 0 and the empty string is returned.
    const std::size_t near = std::max<std::size_t>(2, word.size() / 3);
    return bestDistance <= near ? best : std::string();
}

// "PATH... [NAME]" for the positionals of `verb`, "add|remove|list" for a
// group.
std::string Arguments(const CLI::App& verb) {
    std::string out;
    const std::vector<const CLI::App*> subs = Verbs(verb);
    // A group shows its verbs in place of positionals.
    if (!subs.empty()) {
        for (const CLI::App* sub : subs) out += (out.empty() ? "" : "|") + sub->get_name();
        return out;
    }
    for (const CLI::Option* option : verb.get_options()) {
        if (!option->get_positional()) continue;
        std::string name = option->get_name();
        if (option->get_items_expected_max() > 1) name += "...";
        if (!option->get_required()) name = "[" + name + "]";
        out += (out.empty() ? "" : " ") + name;
    }
    return out;
}

// Replaces only the line for one subcommand, so that the verb list shows the arguments beside the
// name; the rest is CLI11's own layout.
class VerbFormatter : public CLI::Formatter {
public:
    VerbFormatter() { column_width(34); }
    std::string make_subcommand(const CLI::App* sub) const override {
        std::stringstream out;
        const std::string arguments = Arguments(*sub);
        CLI::detail::format_help(out, sub->get_name() + (arguments.empty() ? "" : " " + arguments),
                                 sub->get_description(), column_width_);
        return out.str();
    }
};

} // namespace

// Levenshtein distance kept in a single row: after round i, row[j] is the distance between the
// first i characters of a and the first j of b. "co" against "ci" gives 1.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    // Before the first round, reaching j characters from nothing costs j insertions.
    std::iota(row.begin(), row.end(), 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old value is saved before it is overwritten, because the next column needs it as
            // its diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

void UseVerbFormatter(CLI::App& app) { app.formatter(std::make_shared<VerbFormatter>()); }

std::string HelpText(CLI::App& app, const std::vector<std::string>& words) {
    CLI::App* at = &app;
    for (const std::string& word : words) {
        // check_name also matches aliases, so "get-latest" finds latest.
        const std::vector<CLI::App*> found = at->get_subcommands([&](CLI::App* sub) { return sub->check_name(word); });
        if (found.empty()) return {};
        at = found.front();
    }
    return app.get_formatter()->make_help(at, "qel " + CommandName(*at).substr(app.get_name().size() + 1),
                                          CLI::AppFormatMode::Normal);
}

std::string HelpHint(const CLI::App& app) {
    const CLI::App& verb = *Deepest(app);
    if (&verb == &app) return "`qel help` lists the verbs";
    return "`qel help " + CommandName(verb).substr(4) + "` shows its arguments";
}

std::string UnknownWordMessage(const CLI::App& app, const std::vector<std::string>& extras) {
    const CLI::App& verb = *Deepest(app);
    // Without a verb, the first word that is no flag is the verb meant.
    const bool verbMissing = &verb == &app && std::any_of(extras.begin(), extras.end(), [](const std::string& w) {
        return w.empty() || w[0] != '-';
    });
    // Flags are looked at first, but not when the verb is missing: in `qel chekout --shared` the
    // flag belongs to the verb meant, so "chekout" is the word to report.
    for (const std::string& word : extras) {
        if (!verbMissing && word.size() > 1 && word[0] == '-') {
            std::vector<std::string> flags;
            for (const CLI::Option* option : verb.get_options()) {
                for (const std::string& l : option->get_lnames()) flags.push_back("--" + l);
                for (const std::string& s : option->get_snames()) flags.push_back("-" + s);
            }
            const std::string nearest = Nearest(word, flags);
            const std::string name = &verb == &app ? std::string("qel") : CommandName(verb).substr(4);
            return name + " has no flag " + word + (nearest.empty() ? "" : ": did you mean " + nearest + "?") +
                   " (`qel help" + (&verb == &app ? std::string() : " " + CommandName(verb).substr(4)) +
                   "` lists its flags)";
        }
    }
    const std::vector<const CLI::App*> subs = Verbs(verb);
    // A verb without subcommands has no verb names to suggest.
    if (subs.empty()) return {};
    if (extras.empty()) {
        if (&verb == &app) return {};
        // A group given alone, such as `qel label`, gets "label takes a verb: add|remove|list".
        return CommandName(verb).substr(4) + " takes a verb: " + Arguments(verb) + " (`qel help " +
               CommandName(verb).substr(4) + "` tells more)";
    }
    // The search always finds a word: verbMissing means some word is no flag, and otherwise the
    // first word is accepted.
    const std::string& word = *std::find_if(
        extras.begin(), extras.end(), [&](const std::string& w) { return !verbMissing || w.empty() || w[0] != '-'; });
    std::vector<std::string> names;
    for (const CLI::App* sub : subs) {
        names.push_back(sub->get_name());
        for (const std::string& alias : sub->get_aliases()) names.push_back(alias);
    }
    std::string nearest = Nearest(word, names);
    if (&verb == &app) {
        const auto habit = Habits().find(word);
        // The habit is used only when its verb exists in this app, and then it beats the nearest
        // spelling.
        if (habit != Habits().end() && std::find(names.begin(), names.end(), habit->second) != names.end()) {
            nearest = habit->second;
        }
    }
    // The group name carries a trailing blank for joining, which is cut off again for the help
    // hint.
    const std::string group = &verb == &app ? std::string() : CommandName(verb).substr(4) + " ";
    return "unknown verb " + group + word + (nearest.empty() ? "" : ": did you mean `qel " + group + nearest + "`?") +
           " (`qel help" + (group.empty() ? std::string() : " " + group.substr(0, group.size() - 1)) +
           "` lists the verbs)";
}

} // namespace qelhost
