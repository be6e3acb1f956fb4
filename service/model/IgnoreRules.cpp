#include "model/IgnoreRules.h"

namespace qelsvc {

namespace {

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
        if (pattern[i] == ']' && !first) {
            length = i + 1;
            return matched != negated;
        }
        first = false;
        char low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
        char high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = pattern[i + 2];
            i += 2;
        }
        if (c >= low && c <= high) matched = true;
    }
    length = 0;
    return false;
}

bool Glob(std::string_view pattern, std::string_view text, int depth);

// "**" at the start of `pattern`: any run of folders.
bool GlobStars(std::string_view pattern, std::string_view text, int depth) {
    std::string_view rest = pattern.substr(2);
    if (rest.empty()) return true;
    if (rest.front() == '/') {
        rest.remove_prefix(1);
        // "**/" matches no folder, or any run of whole folders.
        if (Glob(rest, text, depth)) return true;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '/' && Glob(rest, text.substr(i + 1), depth)) return true;
        }
        return false;
    }
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (Glob(rest, text.substr(i), depth)) return true;
    }
    return false;
}

// `depth` bounds the backtracking of a pattern full of stars.
bool Glob(std::string_view pattern, std::string_view text, int depth) {
    if (++depth > 64) return false;
    while (!pattern.empty()) {
        const char p = pattern.front();
        if (p == '*') {
            if (pattern.starts_with("**")) return GlobStars(pattern, text, depth);
            pattern.remove_prefix(1);
            for (std::size_t i = 0;; ++i) {
                if (Glob(pattern, text.substr(i), depth)) return true;
                if (i == text.size() || text[i] == '/') return false;
            }
        }
        if (text.empty()) return false;
        if (p == '?') {
            if (text.front() == '/') return false;
        } else if (p == '[') {
            std::size_t length = 0;
            const bool in = ClassMatches(pattern, text.front(), length);
            if (length > 0) {
                if (!in || text.front() == '/') return false;
                pattern.remove_prefix(length);
                text.remove_prefix(1);
                continue;
            }
            if (text.front() != '[') return false;
        } else {
            char literal = p;
            if (p == '\\' && pattern.size() > 1) {
                pattern.remove_prefix(1);
                literal = pattern.front();
            }
            if (text.front() != literal) return false;
        }
        pattern.remove_prefix(1);
        text.remove_prefix(1);
    }
    return text.empty();
}

std::string_view Trimmed(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && line.back() == ' ' && !(line.size() > 1 && line[line.size() - 2] == '\\')) {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

bool GlobMatches(std::string_view pattern, std::string_view text) { return Glob(pattern, text, 0); }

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
        if (!line.empty() && line.back() == '/') {
            rule.foldersOnly = true;
            line.remove_suffix(1);
        }
        if (line.empty()) continue;
        rule.anchored = line.find('/') != std::string_view::npos;
        if (line.front() == '/') line.remove_prefix(1);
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
