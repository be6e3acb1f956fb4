/*
 * Turns PATH@revision texts from the command line into versions of a file's history. SplitRevision
 * cuts a text at its last "@"; ResolveRevision reads what followed as the latest, a number, a date
 * or a label, in that order, and looks for the version in the file's history. MarkPlainNames works
 * on the parsed command line before that: it appends "@" to paths given after "--", so that the
 * later split gives the name back whole. What cannot be resolved ends in a Failure.
 */
#include "Revisions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <set>
#include <cstring>

#include "QelFolder.h"
#include "QelHistory.h"
#include "QelHost.h"
#include "QelProperty.h"
#include "Times.h"
#include "qelcontract/QelContract.h"

namespace qelhost {

namespace {

std::string PathOf(const CQelFile& file) { return Utf8(file.GetNamespacePath()); }

bool IsNumber(const std::string& text) {
    // "-3" and "3a" are not numbers here, so they go on to the date and label readings.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

CQelHistory& HistoryOf(CQelFile& file) {
    CQelHistory* history = file.GetHistory();
    if (!history) Fail("no history of " + PathOf(file), file.GetLastError(), file.GetLastErrorMessage());
    return *history;
}

// The highest-numbered version that `pick` accepts, or null when it accepts none. The walk covers
// the whole history and compares numbers, so the order in which versions are handed out does not
// matter.
template <class Pick>
CQelHistoryVersion* FindVersion(CQelHistory& history, Pick pick) {
    CQelHistoryVersion* found = nullptr;
    CQelNodeIterator it;
    for (CQelHistoryVersion* v = history.GetFirstVersion(&it); v; v = history.GetNextVersion(&it)) {
        if (pick(*v) && (!found || v->GetVersionNumber() > found->GetVersionNumber())) found = v;
    }
    return found;
}

} // namespace

Revision SplitRevision(const std::string& text) {
    const std::size_t at = text.rfind('@');
    if (at == std::string::npos) return {text, ""};
    // "a@b@": the name "a@b", no revision.
    if (at + 1 == text.size()) return {text.substr(0, at), ""};
    const std::string named = text.substr(at + 1);
    // After a separator it is part of a name: "/Workspace/a@b/c".
    if (named.find_first_of("/\\") != std::string::npos) return {text, ""};
    return {text.substr(0, at), named};
}

// The first reading that fits `named` decides, even when it then finds no version: a label made of
// digits only, one called "latest" or one that reads as a date is not looked up as a label.
CQelHistoryVersion& ResolveRevision(CQelFile& file, const std::string& named) {
    CQelHistory& history = HistoryOf(file);
    const std::string path = PathOf(file);
    const long count = history.GetVersionCount();
    if (named.empty() || named == "latest") {
        if (CQelHistoryVersion* v = FindVersion(history, [](const CQelHistoryVersion&) { return true; })) return *v;
        // None found: none made yet, or the service did not answer (its
        // error, not 0 or the end of the children's 1).
        if (const unsigned long code = history.GetLastError(); code > 1) {
            Fail("cannot read the versions of " + path, code, history.GetLastErrorMessage());
        }
        throw Failure(path + " has no version yet");
    }
    if (IsNumber(named)) {
        // "007" is version 7. Digits too large for a long become LONG_MAX rather than wrapping
        // round to a small number that a version might have.
        const long number = std::strtol(named.c_str(), nullptr, 10);
        if (CQelHistoryVersion* v =
                FindVersion(history, [&](const CQelHistoryVersion& v) { return v.GetVersionNumber() == number; })) {
            return *v;
        }
        throw Failure(path + " has no version " + named + " (its versions are 1 to " + std::to_string(count) +
                      "; `qel history " + path + "` lists them)");
    }
    // The end is exclusive and the highest number wins: with versions 1 and 2 created before it
    // and version 3 at or after it, the result is 2.
    if (std::optional<long long> end = EndOfDate(named)) {
        if (CQelHistoryVersion* v = FindVersion(
                history, [&](const CQelHistoryVersion& v) { return Seconds(v.GetCreationTime()) < *end; })) {
            return *v;
        }
        CQelHistoryVersion* first =
            FindVersion(history, [](const CQelHistoryVersion& v) { return v.GetVersionNumber() == 1; });
        throw Failure(path + " had no version yet at " + named +
                      (first ? " (version 1 is of " + HumanTime(Seconds(first->GetCreationTime())) + ")" : ""));
    }
    CQelNodeIterator it;
    // Case is ignored, so "Beta" finds the label "beta". A label whose version is not in the
    // history does not end the search; the next label of that name is tried.
    for (CQelHistoryLabel* l = history.GetFirstLabel(&it); l; l = history.GetNextLabel(&it)) {
        if (Q(named).CompareNoCase(l->GetLabelName()) != 0) continue;
        CQelProperty property(Q(qelcontract::prop::kLabelVersion), 0L);
        l->GetProperty(property);
        const long number = property.GetLong();
        if (CQelHistoryVersion* v =
                FindVersion(history, [&](const CQelHistoryVersion& v) { return v.GetVersionNumber() == number; })) {
            return *v;
        }
    }
    throw Failure(path + " has no version or label " + named + " (after @: a version number, a label, a date such as " +
                  "2027-01-03, or latest; `qel history " + path + "` lists versions and labels; a name that holds @ " +
                  "ends in @)");
}

// The texts after "--" are gathered from argv, as the parsed values do not tell on which side of
// it they stood. Given `-- a@b`, the path becomes "a@b@", which SplitRevision turns into "a@b"
// without a revision; "a@b@" becomes "a@b@@" and so keeps its own last "@".
void MarkPlainNames(CLI::App& app, int argc, char** argv) {
    std::set<std::string> plain;
    bool after = false;
    for (int i = 1; i < argc; ++i) {
        if (after && std::strchr(argv[i], '@')) plain.insert(argv[i]);
        after = after || std::strcmp(argv[i], "--") == 0;
    }
    if (plain.empty()) return;
    // Follows the parsed subcommands down from the app, the first at each level, so the paths of a
    // nested verb are reached too.
    for (CLI::App* verb = &app; verb;) {
        for (CLI::Option* option : verb->get_options()) {
            const std::string& name = option->get_name();
            if (!option->get_positional() || (name != "PATH" && name != "FOLDER" && name != "PARENT")) continue;
            std::vector<std::string> values = option->results();
            if (std::none_of(values.begin(), values.end(), [&](const std::string& v) { return plain.contains(v); })) {
                continue;
            }
            // The values are put back in their old order, then run_callback writes them to the
            // variable bound to the option; without it the verb would still see the unmarked
            // paths.
            option->clear();
            for (const std::string& value : values) option->add_result(plain.contains(value) ? value + "@" : value);
            option->run_callback();
        }
        const std::vector<CLI::App*> parsed = verb->get_subcommands();
        verb = parsed.empty() ? nullptr : parsed.front();
    }
}

} // namespace qelhost
