// `qel diff`: a working copy against the version it was made from (or a
// version named after "@"), or two versions of a file; a unified diff of
// text, "binary files … differ" otherwise, or a summary with --stat. Exit
// status 1 when they differ, as diff(1) has it.
#pragma once

#include <string>
#include <vector>

#include "SingleVerb.h"

namespace qelhost {

class DiffVerb : public SingleVerb {
public:
    explicit DiffVerb(CLI::App& app);

private:
    int Run(Host& host) override;

    std::vector<std::string> m_paths;
    bool m_stat = false;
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
bool LooksBinary(const std::string& bytes);

} // namespace qelhost
