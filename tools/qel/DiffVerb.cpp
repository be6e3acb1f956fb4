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
#include "QelProperty.h"
#include "Revisions.h"
#include "VersionVerbs.h"
#include "qelcontract/QelContract.h"

namespace qelhost {

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kBinaryProbe = 8000;
constexpr int kDiffer = 1;

// A text's lines without their line breaks; a last line without one
// carries the note diff(1) prints after it.
std::vector<std::string> Lines(const std::string& text) {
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

std::string Property(const CQelNode& node, const char* name) {
    CQelProperty property(Q(name), 0L);
    return node.GetProperty(property) ? Utf8(property.GetString()) : std::string();
}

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
    return base.empty() || base == "0" ? std::string() : base;
}

} // namespace

bool LooksBinary(const std::string& bytes) { return bytes.find('\0') < std::min(bytes.size(), kBinaryProbe); }

TextDiff UnifiedDiff(const std::string& before, const std::string& after) {
    const std::vector<std::string> a = Lines(before), b = Lines(after);
    dtl::Diff<std::string, std::vector<std::string>> diff(a, b);
    diff.onHuge();
    diff.compose();
    diff.composeUnifiedHunks();
    TextDiff out;
    for (const auto& [line, info] : diff.getSes().getSequence()) {
        if (info.type == dtl::SES_ADD) ++out.added;
        if (info.type == dtl::SES_DELETE) ++out.removed;
    }
    std::ostringstream hunks;
    diff.printUnifiedFormat(hunks);
    out.hunks = hunks.str();
    return out;
}

DiffVerb::DiffVerb(CLI::App& app) {
    m_command = app.add_subcommand("diff",
                                   "changes of a working copy since the version it was made from: qel diff PATH, "
                                   "PATH@A (the copy against version A) or PATH@A PATH@B (two versions); exit 1 when "
                                   "they differ");
    m_command->add_option("PATH", m_paths, "a file (@N, @LABEL, @DATE or @latest for a version), then a second one")
        ->required()
        ->expected(1, 2);
    m_command->add_flag("--stat", m_stat, "the lines added and removed, not the changes");
    m_command->add_flag("--json", m_json, "one JSON document");
}

int DiffVerb::Run(Host& host) {
    const Revision first = SplitRevision(m_paths[0]);
    auto* file = dynamic_cast<CQelFile*>(host.Find(first.path));
    if (!file) throw Failure(Host::StandardPath(first.path) + " is not a file: qel diff compares one file");
    Side before, after;
    if (m_paths.size() == 2) {
        // "PATH@B", or "@B" for the same file.
        const Revision second = SplitRevision(m_paths[1].starts_with("@") ? first.path + m_paths[1] : m_paths[1]);
        if (Host::StandardPath(second.path) != Host::StandardPath(first.path)) {
            throw Failure("qel diff compares versions of one file: " + m_paths[0] + " and " + m_paths[1]);
        }
        before = VersionSide(*file, first.named);
        after = VersionSide(*file, second.named);
    } else {
        after = WorkingSide(*file);
        before = VersionSide(*file, first.named.empty() ? BaseOf(*file) : first.named);
    }
    const bool differ = before.bytes != after.bytes;
    const bool binary = LooksBinary(before.bytes) || LooksBinary(after.bytes);
    const TextDiff text = differ && !binary ? UnifiedDiff(before.bytes, after.bytes) : TextDiff{};
    if (m_json) {
        std::cout << nlohmann::ordered_json{{"from", before.name}, {"to", after.name},    {"differ", differ},
                                            {"binary", binary},    {"added", text.added}, {"removed", text.removed},
                                            {"diff", text.hunks}}
                         .dump(2)
                  << '\n';
    } else if (!differ) {
        // Nothing, as diff(1).
    } else if (binary) {
        std::cout << "binary files " << before.name << " and " << after.name << " differ\n";
    } else if (m_stat) {
        std::cout << " " << Utf8(file->GetNamespacePath()) << " | " << text.added + text.removed << " "
                  << std::string(text.added, '+') << std::string(text.removed, '-') << "\n 1 file changed, "
                  << text.added << (text.added == 1 ? " insertion(+), " : " insertions(+), ") << text.removed
                  << (text.removed == 1 ? " deletion(-)\n" : " deletions(-)\n");
    } else {
        std::cout << "--- " << before.name << "\n+++ " << after.name << "\n" << text.hunks;
    }
    return differ ? kDiffer : 0;
}

} // namespace qelhost
