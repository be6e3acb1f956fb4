/*
 * Turns a search text into a tree of clauses by recursive descent and tests nodes against that
 * tree. Parse runs Parser::Whole, which descends through Either, Both and Single; a null clause
 * carries a failure back up, with its reason in the shared error text. Matches walks the tree with
 * ClauseMatches down to TestMatches, which reads the node through FieldOf. NamePattern skips the
 * parser and builds its single test directly. Finished clauses are const, so copies of an
 * expression can share one tree.
 */
#include "model/SearchExpression.h"

#include <cstdlib>
#include <vector>

#include "qelcontract/QelContract.h"

namespace qelsvc {

// Which members count depends on `kind`: And and Or use `parts`, where the parser puts at least
// two, Not uses exactly one part, and Test uses only the three texts.
struct SearchExpression::Clause {
    enum class Kind { And, Or, Not, Test } kind = Kind::Test;
    std::vector<std::shared_ptr<const Clause>> parts;
    // a test
    Text field, op, value;
};

namespace {

using ClauseRef = std::shared_ptr<const SearchExpression::Clause>;
using Clause = SearchExpression::Clause;

// Deep nesting is refused rather than recursed into without end.
constexpr int kMostNesting = 64;

class Parser {
public:
    // Keeps a view and a reference, so both arguments must outlive the parser.
    Parser(std::u16string_view text, std::string& error) : m_text(text), m_error(error) {}

    ClauseRef Whole() {
        ClauseRef clause = Either(0);
        // Catches a missing keyword: "a=1 b=2" stops after the first test and fails at character
        // 5.
        if (clause && !AtEnd()) return Fail("unexpected text after the expression");
        return clause;
    }

private:
    bool AtEnd() {
        SkipBlanks();
        return m_at >= m_text.size();
    }
    void SkipBlanks() {
        while (m_at < m_text.size() &&
               (m_text[m_at] == u' ' || m_text[m_at] == u'\t' || m_text[m_at] == u'\r' || m_text[m_at] == u'\n')) {
            ++m_at;
        }
    }
    ClauseRef Fail(const char* what) {
        // Only the first reason is kept, and positions count from 1.
        if (m_error.empty()) m_error = std::string(what) + " at character " + std::to_string(m_at + 1);
        return nullptr;
    }
    static bool IsWordUnit(char16_t c) {
        // Blanks, control characters, brackets, quotes and operator characters end a word, so
        // "a!=b" splits without blanks. "*" and "?" stay in the word, so wildcards need no quotes.
        return c > u' ' && c != u'(' && c != u')' && c != u'=' && c != u'!' && c != u'<' && c != u'>' && c != u'~' &&
               c != u'"' && c != u'\'';
    }
    // A keyword stands alone: "and" but not "andrew".
    bool Keyword(std::u16string_view word) {
        SkipBlanks();
        if (m_text.size() - m_at < word.size() || !EqualNoCase(m_text.substr(m_at, word.size()), word)) return false;
        const std::size_t end = m_at + word.size();
        // A bracket or operator after the word still leaves it a keyword: "not(" works, but a
        // property called not must be quoted to serve as a field.
        if (end < m_text.size() && IsWordUnit(m_text[end])) return false;
        m_at = end;
        return true;
    }
    // Nullopt means no value or an unclosed quote, while "" in quotes is a valid empty text. A
    // doubled quote stands for one: 'it''s' gives it's.
    std::optional<Text> Value() {
        SkipBlanks();
        if (m_at >= m_text.size()) return std::nullopt;
        const char16_t quote = m_text[m_at];
        if (quote == u'"' || quote == u'\'') {
            Text value;
            for (++m_at; m_at < m_text.size(); ++m_at) {
                if (m_text[m_at] != quote) {
                    value += m_text[m_at];
                } else if (m_at + 1 < m_text.size() && m_text[m_at + 1] == quote) {
                    value += quote;
                    ++m_at;
                } else {
                    ++m_at;
                    return value;
                }
            }
            return std::nullopt;
        }
        const std::size_t from = m_at;
        while (m_at < m_text.size() && IsWordUnit(m_text[m_at])) ++m_at;
        if (m_at == from) return std::nullopt;
        return Text(m_text.substr(from, m_at - from));
    }
    std::optional<Text> Operator() {
        SkipBlanks();
        // Two-character operators come first; otherwise "<=" would be taken as "<" and the value
        // would fail at "=".
        for (std::u16string_view op : {u"!=", u"<=", u">=", u"=", u"~", u"<", u">"}) {
            if (m_text.substr(m_at, op.size()) == op) {
                m_at += op.size();
                return Text(op);
            }
        }
        return std::nullopt;
    }

    // Or joins whole And groups, so "and" binds tighter: "a=1 or b=2 and c=3" becomes Or(a, And(b,
    // c)). The depth is passed on unchanged, so long chains do not count as nesting.
    ClauseRef Join(Clause::Kind kind, int depth) {
        ClauseRef first = kind == Clause::Kind::Or ? Both(depth) : Single(depth);
        if (!first) return nullptr;
        auto joined = std::make_shared<Clause>();
        joined->kind = kind;
        joined->parts.push_back(first);
        while (Keyword(kind == Clause::Kind::Or ? u"or" : u"and")) {
            ClauseRef next = kind == Clause::Kind::Or ? Both(depth) : Single(depth);
            if (!next) return nullptr;
            joined->parts.push_back(next);
        }
        // A lone operand is returned as it is, without a wrapping clause.
        return joined->parts.size() == 1 ? first : joined;
    }
    ClauseRef Either(int depth) { return Join(Clause::Kind::Or, depth); }
    ClauseRef Both(int depth) { return Join(Clause::Kind::And, depth); }
    ClauseRef Single(int depth) {
        // Each "not" and each bracket adds one level; depth 64 still passes and 65 fails.
        if (depth > kMostNesting) return Fail("the expression is nested too deeply");
        if (Keyword(u"not")) {
            // Takes just the next factor, so "not a=1 and b=2" negates only the first test.
            ClauseRef inner = Single(depth + 1);
            if (!inner) return nullptr;
            auto negated = std::make_shared<Clause>();
            negated->kind = Clause::Kind::Not;
            negated->parts.push_back(inner);
            return negated;
        }
        SkipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == u'(') {
            ++m_at;
            ClauseRef inner = Either(depth + 1);
            if (!inner) return nullptr;
            SkipBlanks();
            if (m_at >= m_text.size() || m_text[m_at] != u')') return Fail("a \")\" is missing");
            ++m_at;
            return inner;
        }
        auto test = std::make_shared<Clause>();
        auto field = Value();
        if (!field) return Fail("a field (name, type, path or a property) is expected");
        auto op = Operator();
        if (!op) return Fail("an operator (= != ~ < <= > >=) is expected");
        auto value = Value();
        if (!value) return Fail("a value is expected");
        test->field = std::move(*field);
        test->op = std::move(*op);
        test->value = std::move(*value);
        return test;
    }

    std::u16string_view m_text;
    std::size_t m_at = 0;
    std::string& m_error;
};

const char16_t* KindWord(NodeKind kind) {
    switch (kind) {
        case NodeKind::Project:
            return u"project";
        case NodeKind::Folder:
            return u"folder";
        case NodeKind::File:
            return u"file";
        default:
            return u"other";
    }
}

Text FieldOf(const Node& node, const Text& field) {
    // The three built-in names win over properties of the same name.
    if (EqualNoCase(field, u"name")) return node.Name();
    if (EqualNoCase(field, u"path")) return node.Path();
    if (EqualNoCase(field, u"type")) return KindWord(node.Kind());
    Text value;
    win::LONG flags = 0;
    if (!node.GetProperty(field, value, flags)) value.clear();
    return value;
}

std::optional<double> Number(const Text& text) {
    if (text.empty() || text.size() > 64) return std::nullopt;
    std::string narrow = ToUtf8(text);
    char* end = nullptr;
    const double value = std::strtod(narrow.c_str(), &end);
    // The whole text must be consumed, so "12abc" is no number and is compared as text.
    if (end != narrow.c_str() + narrow.size()) return std::nullopt;
    return value;
}

bool TestMatches(const Node& node, const Clause& test) {
    const Text actual = FieldOf(node, test.field);
    if (test.op == u"=" || test.op == u"!=") {
        // The wildcards come from the expression; the node's text is the one being matched.
        bool equal = WildcardMatch(test.value, actual);
        // A type is its kind's word or its type path.
        if (!equal && EqualNoCase(test.field, u"type")) equal = WildcardMatch(test.value, node.TypePath());
        // For "!=" the result is turned round, so a type differs only when neither its word nor
        // its type path matches.
        return (test.op == u"=") == equal;
    }
    // Here "*" and "?" are ordinary characters, and an empty value is contained in every text.
    if (test.op == u"~") return LowerCase(actual).find(LowerCase(test.value)) != Text::npos;
    int order = 0;
    auto a = Number(actual), b = Number(test.value);
    // Both sides must be numbers: 10 is above 9, but "10" sorts before "9a" as text. A missing
    // property reads as empty, so it compares as text and is below 5.
    if (a && b) {
        order = *a < *b ? -1 : *a > *b ? 1 : 0;
    } else {
        const Text x = LowerCase(actual), y = LowerCase(test.value);
        order = x < y ? -1 : x > y ? 1 : 0;
    }
    if (test.op == u"<") return order < 0;
    if (test.op == u"<=") return order <= 0;
    if (test.op == u">") return order > 0;
    // The parser yields no other operator, so ">=" is what remains.
    return order >= 0;
}

bool ClauseMatches(const Node& node, const Clause& clause) {
    switch (clause.kind) {
        case Clause::Kind::And:
            for (const ClauseRef& part : clause.parts) {
                if (!ClauseMatches(node, *part)) return false;
            }
            return true;
        case Clause::Kind::Or:
            for (const ClauseRef& part : clause.parts) {
                if (ClauseMatches(node, *part)) return true;
            }
            return false;
        case Clause::Kind::Not:
            return !ClauseMatches(node, *clause.parts.front());
        case Clause::Kind::Test:
            return TestMatches(node, clause);
    }
    return false;
}

} // namespace

bool WildcardMatch(std::u16string_view pattern, std::u16string_view text) {
    const Text p = LowerCase(pattern), t = LowerCase(text);
    // Greedy with one back-track point per "*": linear in practice, never exponential.
    std::size_t i = 0, j = 0, star = Text::npos, mark = 0;
    while (j < t.size()) {
        if (i < p.size() && (p[i] == u'?' || p[i] == t[j])) {
            ++i;
            ++j;
        } else if (i < p.size() && p[i] == u'*') {
            // The star first stands for an empty run; `mark` remembers where in the text that run
            // ends.
            star = i++;
            mark = j;
        } else if (star != Text::npos) {
            // On a mismatch the last star takes one more character and matching restarts behind
            // it. For "a*c" and "abcc" the star grows to "b" and then to "bc", which lets the
            // final c match.
            i = star + 1;
            j = ++mark;
        } else {
            return false;
        }
    }
    while (i < p.size() && p[i] == u'*') ++i;
    // Only stars may be left over: "a*" matches "a", but "a?" does not.
    return i == p.size();
}

std::optional<SearchExpression> SearchExpression::Parse(std::u16string_view text, std::string& error) {
    // Fail writes only into an empty text, so an old message would hide the new one.
    error.clear();
    Parser parser(text, error);
    ClauseRef root = parser.Whole();
    if (!root) return std::nullopt;
    SearchExpression expression;
    expression.m_root = std::move(root);
    return expression;
}

SearchExpression SearchExpression::NamePattern(std::u16string_view pattern) {
    auto test = std::make_shared<Clause>();
    test->field = u"name";
    test->op = u"=";
    // The pattern is not parsed, so blanks, quotes and words such as "and" are plain characters.
    // It must cover the whole name unless it has wildcards.
    test->value.assign(pattern.data(), pattern.size());
    SearchExpression expression;
    expression.m_root = std::move(test);
    return expression;
}

// An expression without a root, as a default-constructed one is, matches no node.
bool SearchExpression::Matches(const Node& node) const { return m_root && ClauseMatches(node, *m_root); }

} // namespace qelsvc
