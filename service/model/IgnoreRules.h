// What an import leaves out: the patterns of ".qelignore" files, written
// as those of ".gitignore". A file holds one pattern a line; blank lines
// and lines starting with "#" say nothing ("\#" and "\!" start a pattern
// with those characters); trailing blanks are dropped. "!" before a
// pattern takes back what an earlier one left out; a trailing "/" matches
// folders only. A pattern with a "/" elsewhere is matched against the path
// below the folder of its file (a leading "/" anchors it there), one
// without against the name at any depth. "*" and "?" match within a name,
// "[a-z]" (and "[!a-z]") one character of a class, "**" any number of
// folders ("**/build", "logs/**", "a/**/b"). The last matching pattern
// decides. Patterns of a folder's file apply below that folder, after
// those of the folders above. A folder left out is not looked into.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qelsvc {

// The name of the file that holds the patterns of a folder.
inline constexpr std::string_view kIgnoreFileName = ".qelignore";

// Whether `text` (a name or a path with "/") matches the glob `pattern`;
// never for a pattern over 1024 bytes or a text over 4096.
bool GlobMatches(std::string_view pattern, std::string_view text);

class IgnoreRules {
public:
    // Adds the patterns of a file read in the folder `base` (a path with
    // "/" below the import's top, "" for the top itself).
    void Add(std::string_view fileText, std::string_view base);
    // Whether the item at `path` (below the top, "/" between names) is
    // left out.
    bool Ignores(std::string_view path, bool isFolder) const;
    bool Empty() const { return m_rules.empty(); }

private:
    struct Rule {
        std::string base; // the folder of the file, "" for the top
        std::string pattern;
        bool negated = false;
        bool foldersOnly = false;
        bool anchored = false; // matched against the path below `base`
    };
    std::vector<Rule> m_rules;
};

} // namespace qelsvc
