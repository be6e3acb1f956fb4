/*
 * Compares the working copy of a file with one of its versions, or two versions with each other,
 * and prints the changes as a unified diff, as line counts or as JSON. The constructor binds the
 * command line to members that Run reads after parsing; Run handles one file and hands over to
 * RunBelow for -r. Both load each side's bytes into a Side, let Compare build a Comparison, and
 * share the same printing functions. The result is 0 when nothing differs and 1 when something
 * does; a request that cannot be carried out leaves as a Failure exception.
 */
#include "DiffVerb.h"

#include <CLI/CLI.hpp>
#include <dtl/dtl.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "QelFolder.h"
#include "QelHistory.h"
#include "QelHost.h"
#include "Progress.h"
#include "QelProperty.h"
#include "Revisions.h"
#include "VersionVerbs.h"
#include "qelcontract/QelContract.h"

namespace qelhost {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
// The exit status for a difference, as diff(1) has it; 0 means the sides are the same.
constexpr int kDiffer = 1;

// A text's lines without their line breaks; a last line without one
// carries the note diff(1) prints after it.
std::vector<std::string> Lines(const std::string& text) {
    // "a\nb\n" gives "a" and "b"; "a\nb" gives "a" and a "b" that carries the note. The two last
    // lines are then unequal, so a change of only the final line break shows up as one line
    // removed and one added. An empty text gives no lines.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "\n\\ No newline at end of file");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// One side of a comparison: its bytes and how the header names it.
struct Side {
    std::string name;
    std::string bytes;
};

// Loads the version that `named` stands for. The header shows the number it resolved to, so a
// label or "latest" that means version 7 is printed as PATH@7.
Side VersionSide(CQelFile& file, const std::string& named) {
    CQelHistoryVersion& version = ResolveRevision(file, named);
    const std::string name = Utf8(file.GetNamespacePath()) + "@" + std::to_string(version.GetVersionNumber());
    return Side{name, VersionBytes(file, version, name)};
}

Side WorkingSide(CQelFile& file) {
    const std::string path = Utf8(file.GetNamespacePath());
    const std::string state = Property(file, qelcontract::prop::kWorkingCopyState);
    const std::string local = Utf8(file.GetWorkingPath());
    std::ifstream in(local, std::ios::binary);
    // A recorded state of missing, no state at all and a file that cannot be opened all mean there
    // is nothing to compare, and all end in the same advice.
    if (state == qelcontract::word::kCopyMissing || state.empty() || !in) {
        throw Failure("no working copy of " + path + " to compare: `qel latest " + path + "` makes one, `qel diff " +
                      path + "@A " + path + "@B` compares two versions");
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return Side{path + " (working copy)", bytes.str()};
}

// The version a working copy was made from ("" when the service does not know it: the latest).
std::string BaseOf(CQelFile& file) {
    const std::string base = Property(file, qelcontract::prop::kWorkingCopyVersion);
    // "0" counts as no version, just like an empty property. Both return "", which VersionSide
    // passes on as a revision with no name.
    return base.empty() || base == "0" ? std::string() : base;
}

// Two sides of one file compared.
struct Comparison {
    std::string path;
    Side before, after;
    bool differ = false;
    bool binary = false;
    // Filled only when the sides differ and both are text; otherwise the counts stay 0 and there
    // are no hunks.
    TextDiff text;
};

Comparison Compare(std::string path, Side before, Side after) {
    Comparison c;
    c.path = std::move(path);
    c.before = std::move(before);
    c.after = std::move(after);
    // The bytes decide whether the sides differ, not the diff, so this holds for binary content
    // too. One binary-looking side makes the whole comparison binary, and the costly line diff
    // runs only for differing text.
    c.differ = c.before.bytes != c.after.bytes;
    c.binary = LooksBinary(c.before.bytes) || LooksBinary(c.after.bytes);
    if (c.differ && !c.binary) c.text = UnifiedDiff(c.before.bytes, c.after.bytes);
    return c;
}

// The keys are the same for every comparison. Two equal files and two binary ones both have an
// empty diff; "differ" and "binary" tell them apart.
ordered_json ComparisonJson(const Comparison& c) {
    return ordered_json{{"from", c.before.name}, {"to", c.after.name},    {"differ", c.differ},
                        {"binary", c.binary},    {"added", c.text.added}, {"removed", c.text.removed},
                        {"diff", c.text.hunks}};
}

// The changes of one comparison, as diff(1) prints them (nothing when
// the sides are the same).
void PrintChanges(const Comparison& c) {
    if (!c.differ) return;
    if (c.binary) {
        std::cout << "binary files " << c.before.name << " and " << c.after.name << " differ\n";
    } else {
        std::cout << "--- " << c.before.name << "\n+++ " << c.after.name << "\n" << c.text.hunks;
    }
}

const char* Plural(std::size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// One line per file that differs, then the sum, as `git diff --stat`.
void PrintStat(const std::vector<Comparison>& all) {
    std::size_t files = 0, added = 0, removed = 0;
    for (const Comparison& c : all) {
        if (!c.differ) continue;
        ++files;
        added += c.text.added;
        removed += c.text.removed;
        std::cout << " " << c.path << " | ";
        // A binary file counts as changed in the sum but adds nothing to the line totals.
        if (c.binary) {
            std::cout << "binary files differ\n";
            continue;
        }
        // One sign stands for one line, without scaling: 2 lines added and 1 removed print as "3
        // ++-".
        std::cout << c.text.added + c.text.removed << " " << std::string(c.text.added, '+')
                  << std::string(c.text.removed, '-') << "\n";
    }
    if (files == 0) return;
    std::cout << " " << files << Plural(files, " file changed, ", " files changed, ") << added
              << Plural(added, " insertion(+), ", " insertions(+), ") << removed
              << Plural(removed, " deletion(-)\n", " deletions(-)\n");
}

} // namespace

// Compares line by line with dtl. The script must be composed before the hunks, and the hunks
// before they are printed.
TextDiff UnifiedDiff(const std::string& before, const std::string& after) {
    const std::vector<std::string> a = Lines(before), b = Lines(after);
    dtl::Diff<std::string, std::vector<std::string>> diff(a, b);
    diff.onHuge();
    diff.compose();
    diff.composeUnifiedHunks();
    TextDiff out;
    // Counts from the edit script and not from the printed hunks, where context lines and the note
    // on a missing line break would have to be told apart. A changed line counts twice, once
    // removed and once added.
    for (const auto& [line, info] : diff.getSes().getSequence()) {
        if (info.type == dtl::SES_ADD) ++out.added;
        if (info.type == dtl::SES_DELETE) ++out.removed;
    }
    std::ostringstream hunks;
    diff.printUnifiedFormat(hunks);
    out.hunks = hunks.str();
    return out;
}

// CLI11 keeps references to the members given here, so this object must stay in place until the
// command line is parsed. PATH is required, which is why Run may read m_paths[0] without a test.
DiffVerb::DiffVerb(CLI::App& app) {
    m_command = app.add_subcommand("diff",
                                   "changes of a working copy since the version it was made from: qel diff PATH, "
                                   "PATH@A (the copy against version A), PATH@A PATH@B (two versions) or -r FOLDER "
                                   "(every changed working copy below it); exit 1 when they differ");
    m_command->add_option("PATH", m_paths, "a file (@N, @LABEL, @DATE or @latest for a version), then a second one")
        ->required();
    m_command->add_flag("-r,--recursive", m_recursive, "every changed working copy below folders");
    m_command->add_flag("--stat", m_stat, "the lines added and removed, not the changes");
    m_command->add_flag("-q,--quiet", m_quiet, "no progress bar");
    m_command->add_flag("--json", m_json, "one JSON document");
}

int DiffVerb::Run(Host& host) {
    // Comes before the limit of two paths, since -r takes any number of them.
    if (m_recursive) return RunBelow(host);
    if (m_paths.size() > 2) throw Failure("qel diff compares one file, or two versions of it: give -r for several");
    const Revision first = SplitRevision(m_paths[0]);
    auto* file = dynamic_cast<CQelFile*>(host.Find(first.path));
    if (!file) {
        const std::string path = Host::StandardPath(first.path);
        throw Failure(path + " is a folder: give -r for every changed working copy below it (qel diff -r " + path +
                      ")");
    }
    Side before, after;
    if (m_paths.size() == 2) {
        // "PATH@B", or "@B" for the same file.
        const Revision second = SplitRevision(m_paths[1].starts_with("@") ? first.path + m_paths[1] : m_paths[1]);
        // Compares the standard forms, so two spellings of the same path are accepted as one file.
        if (Host::StandardPath(second.path) != Host::StandardPath(first.path)) {
            throw Failure("qel diff compares versions of one file: " + m_paths[0] + " and " + m_paths[1]);
        }
        // The first argument is the old side whatever the numbers are: PATH@7 PATH@5 shows the way
        // back from 7 to 5.
        before = VersionSide(*file, first.named);
        after = VersionSide(*file, second.named);
    } else {
        // Read first, so that a missing working copy is reported before any version is loaded. The
        // version is the one named or, without a name, the one the copy was made from.
        after = WorkingSide(*file);
        before = VersionSide(*file, first.named.empty() ? BaseOf(*file) : first.named);
    }
    const Comparison c = Compare(Utf8(file->GetNamespacePath()), std::move(before), std::move(after));
    if (m_json) {
        // File content need not be UTF-8, and dump() would throw on invalid bytes by default;
        // `replace` puts U+FFFD in their place. --json wins over --stat when both are given.
        std::cout << ComparisonJson(c).dump(2, ' ', false, ordered_json::error_handler_t::replace) << '\n';
    } else if (m_stat) {
        PrintStat({c});
    } else {
        PrintChanges(c);
    }
    return c.differ ? kDiffer : 0;
}

// Compares every locally changed working copy below the paths with its base version. All paths are
// checked before the status is asked for, so one that names a version stops the run before any
// output.
int DiffVerb::RunBelow(Host& host) {
    ordered_json paths = ordered_json::array();
    for (const std::string& path : m_paths) {
        if (!SplitRevision(path).named.empty()) {
            throw Failure("qel diff -r compares working copies with the versions they were made from: " + path +
                          " names a version (qel diff PATH@A PATH@B compares two)");
        }
        paths.push_back(Host::StandardPath(path));
    }
    std::vector<FileStatus> changed = Status(host, m_paths);
    std::erase_if(changed, [](const FileStatus& status) { return !status.changedLocally; });
    std::vector<Comparison> all;
    {
        // The block ends the Progress object before the results are printed. Step is called for
        // every entry, also one that is not a file, so the count reaches the total given here.
        Progress progress(changed.size(), m_quiet);
        for (const FileStatus& status : changed) {
            if (auto* file = dynamic_cast<CQelFile*>(host.Find(status.path))) {
                Side after = WorkingSide(*file);
                Comparison c = Compare(status.path, VersionSide(*file, BaseOf(*file)), std::move(after));
                // A copy marked as changed can still have the bytes of its base version; it is
                // dropped here. `all` therefore holds only real differences, and its being empty
                // decides both "differ" and the exit status.
                if (c.differ) all.push_back(std::move(c));
            }
            progress.Step();
        }
    }
    if (m_json) {
        std::size_t added = 0, removed = 0;
        ordered_json files = ordered_json::array();
        for (const Comparison& c : all) {
            added += c.text.added;
            removed += c.text.removed;
            files.push_back(ComparisonJson(c));
        }
        std::cout << ordered_json{{"paths", paths},
                                  {"differ", !all.empty()},
                                  {"added", added},
                                  {"removed", removed},
                                  {"files", files}}
                         .dump(2, ' ', false, ordered_json::error_handler_t::replace)
                  << '\n';
    } else if (m_stat) {
        PrintStat(all);
    } else {
        for (const Comparison& c : all) PrintChanges(c);
    }
    return all.empty() ? 0 : kDiffer;
}

} // namespace qelhost
