/*
 * Turns the lines of pattern files into rules and asks those rules about paths. Add strips the
 * marks of a line ("!", the "/" at either end) into flags, so that a rule's pattern holds nothing
 * but the glob. Ignores walks the rules in the order they were added, picks the part of the path
 * each one looks at and hands it to GlobMatches, which runs a fresh Matcher. A later match
 * overrides an earlier one, so the file of an outer folder must be added before that of an inner
 * one.
 */
#include "model/IgnoreRules.h"

#include <cstdint>

namespace qelsvc {

namespace {

// The two limits bound the table a Matcher allocates: at most 1025 * 4097 one-byte cells, about
// 4.2 MB for one match.
constexpr std::size_t kMaxPattern = 1024;
constexpr std::size_t kMaxText = 4096;

// One "[...]" class at the start of `pattern` against `c`; `length` is the
// class's length in the pattern, 0 when it is not closed (then "[" is a
// character of its own).
bool ClassMatches(std::string_view pattern, char c, std::size_t& length) {
    std::size_t i = 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool matched = false;
    bool first = true;
    for (; i < pattern.size(); ++i) {
        // A "]" straight after "[" or "[!" is a member, not the end: "[]a]" matches "]" or "a".
        if (pattern[i] == ']' && !first) {
            length = i + 1;
            return matched != negated;
        }
        first = false;
        char low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
        char high = low;
        // A "-" makes a range only between two characters: "[a-]" holds "a" and "-", because the
        // "]" after the "-" closes the class.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = pattern[i + 2];
            i += 2;
        }
        if (c >= low && c <= high) matched = true;
    }
    length = 0;
    return false;
}

// Matches by positions, each pair (pattern, text) decided once, so that a
// pattern full of stars costs its length times the text's, not more.
class Matcher {
public:
    Matcher(std::string_view pattern, std::string_view text)
        : m_pattern(pattern), m_text(text), m_known((pattern.size() + 1) * (text.size() + 1), kUnknown) {}
    bool From(std::size_t p, std::size_t t) {
        // The reference outlives the recursion inside Decide because m_known gets its full size in
        // the constructor and does not grow after it.
        std::int8_t& known = m_known[p * (m_text.size() + 1) + t];
        if (known == kUnknown) known = Decide(p, t) ? 1 : 0;
        return known == 1;
    }

private:
    static constexpr std::int8_t kUnknown = -1;

    bool Decide(std::size_t p, std::size_t t) {
        if (p == m_pattern.size()) return t == m_text.size();
        const char c = m_pattern[p];
        if (c == '*') {
            if (m_pattern.substr(p).starts_with("**")) {
                std::size_t rest = p + 2;
                if (rest < m_pattern.size() && m_pattern[rest] == '/') {
                    // "**/": no folder, or any run of whole folders.
                    ++rest;
                    if (From(rest, t)) return true;
                    for (std::size_t i = t; i < m_text.size(); ++i) {
                        if (m_text[i] == '/' && From(rest, i + 1)) return true;
                    }
                    return false;
                }
                for (std::size_t i = t; i <= m_text.size(); ++i) {
                    if (From(rest, i)) return true;
                }
                return false;
            }
            // A single star is tried with nothing first and grows up to the next "/", never over
            // it: "*.txt" fails on "a/b.txt" once it stands at position 1.
            for (std::size_t i = t;; ++i) {
                if (From(p + 1, i)) return true;
                if (i == m_text.size() || m_text[i] == '/') return false;
            }
        }
        if (t == m_text.size()) return false;
        const char here = m_text[t];
        if (c == '?') return here != '/' && From(p + 1, t + 1);
        if (c == '[') {
            std::size_t length = 0;
            const bool in = ClassMatches(m_pattern.substr(p), here, length);
            if (length > 0) return in && here != '/' && From(p + length, t + 1);
            return here == '[' && From(p + 1, t + 1);
        }
        if (c == '\\' && p + 1 < m_pattern.size()) return here == m_pattern[p + 1] && From(p + 2, t + 1);
        return here == c && From(p + 1, t + 1);
    }

    std::string_view m_pattern;
    std::string_view m_text;
    std::vector<std::int8_t> m_known;
};

std::string_view Trimmed(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A blank after a backslash stays, since the pair is how a pattern names a blank at its end.
    while (!line.empty() && line.back() == ' ' && !(line.size() > 1 && line[line.size() - 2] == '\\')) {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

bool GlobMatches(std::string_view pattern, std::string_view text) {
    // Longer ones are no pattern a person writes; they never match.
    if (pattern.size() > kMaxPattern || text.size() > kMaxText) return false;
    return Matcher(pattern, text).From(0, 0);
}

void IgnoreRules::Add(std::string_view fileText, std::string_view base) {
    while (!fileText.empty()) {
        std::size_t end = fileText.find('\n');
        std::string_view line = Trimmed(fileText.substr(0, end));
        fileText.remove_prefix(end == std::string_view::npos ? fileText.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        Rule rule;
        rule.base = std::string(base);
        if (line.front() == '!') {
            rule.negated = true;
            line.remove_prefix(1);
        } else if (line.starts_with("\\#") || line.starts_with("\\!")) {
            line.remove_prefix(1);
        }
        // This "/" must go before the look for an inner one: "build/" stays a name matched at any
        // depth, while "/build/" is anchored.
        if (!line.empty() && line.back() == '/') {
            rule.foldersOnly = true;
            line.remove_suffix(1);
        }
        if (line.empty()) continue;
        rule.anchored = line.find('/') != std::string_view::npos;
        if (line.front() == '/') line.remove_prefix(1);
        // Empty again for a line such as "//", which loses one "/" at its end and one at its
        // front.
        if (line.empty()) continue;
        rule.pattern = std::string(line);
        m_rules.push_back(std::move(rule));
    }
}

bool IgnoreRules::Ignores(std::string_view path, bool isFolder) const {
    bool ignored = false;
    for (const Rule& rule : m_rules) {
        if (rule.foldersOnly && !isFolder) continue;
        std::string_view below = path;
        if (!rule.base.empty()) {
            // The "/" after the base is checked too, else a rule of "src" would reach into
            // "src2/a".
            if (!path.starts_with(rule.base) || path.size() <= rule.base.size() || path[rule.base.size()] != '/') {
                continue;
            }
            below = path.substr(rule.base.size() + 1);
        }
        std::string_view subject = below;
        if (!rule.anchored) {
            const std::size_t slash = below.rfind('/');
            if (slash != std::string_view::npos) subject = below.substr(slash + 1);
        }
        if (GlobMatches(rule.pattern, subject)) ignored = !rule.negated;
    }
    return ignored;
}

} // namespace qelsvc
