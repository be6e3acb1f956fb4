// `qel diff`: a working copy against the version it was made from (or a
// version named after "@"), or two versions of a file; with -r every
// changed working copy below folders against the version each was made
// from. A unified diff of text, "binary files … differ" otherwise, or a
// summary with --stat. Exit status 1 when any differ, as diff(1) has it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "SingleVerb.h"

namespace qelhost {

class DiffVerb : public SingleVerb {
public:
    explicit DiffVerb(CLI::App& app);

private:
    int Run(Host& host) override;
    // Every changed working copy at or below the paths.
    int RunBelow(Host& host);

    std::vector<std::string> m_paths;
    bool m_stat = false;
    bool m_recursive = false;
    bool m_quiet = false;
    bool m_json = false;
};

// The lines of a unified diff of `before` and `after` (without the two
// header lines) and the counts of lines added and removed.
struct TextDiff {
    std::string hunks;
    std::size_t added = 0;
    std::size_t removed = 0;
};
TextDiff UnifiedDiff(const std::string& before, const std::string& after);

// Whether `bytes` are no text: a NUL byte among the first 8000.
inline bool LooksBinary(const std::string& bytes) {
    constexpr std::size_t kBinaryProbe = 8000;
    return bytes.find('\0') < std::min(bytes.size(), kBinaryProbe);
}

} // namespace qelhost
