/*
 * Turns a small path language for XML elements into steps, writes such steps back as text, and
 * finds the elements they select in a libxml2 tree. ParsePattern drives a Reader, a cursor over
 * the text, and passes each bracketed test to ParsePredicate; a nullopt from either ends the whole
 * parse. SelectPattern then walks the steps one tree level at a time, filtering the children of
 * the nodes reached so far. SpellPattern goes the other way, with Quoted doubling the quotes that
 * Literal undoubles. The Reader only views the caller's text, which must stay alive during the
 * parse.
 */
#include "xmlpattern.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace win::detail {

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_at >= m_text.size(); }
    // The zero given at the end is no character of the grammar, so Take and the loops over blanks
    // and digits stop there without a bounds check of their own.
    char Peek() const { return AtEnd() ? '\0' : m_text[m_at]; }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++m_at;
        return true;
    }
    void SkipBlanks() {
        while (Peek() == ' ' || Peek() == '\t') ++m_at;
    }
    // A name: anything up to a character of the grammar (the DOM checks
    // element names when they are made, so a name no element has simply
    // matches nothing).
    std::optional<std::string> Name() {
        // strchr counts the closing zero as part of its list, so a NUL in the text ends a name
        // too; no rule takes it afterwards, and the parse fails.
        const std::size_t from = m_at;
        while (!AtEnd() && !std::strchr("/[]@=\"' \t", m_text[m_at])) ++m_at;
        if (m_at == from) return std::nullopt;
        return std::string(m_text.substr(from, m_at - from));
    }
    // Inside a value the opening quote is written twice to stand for itself: 'it''s' gives it's. A
    // single one ends the value, and a text that runs out first gives nullopt.
    std::optional<std::string> Literal() {
        const char quote = Peek();
        if (quote != '"' && quote != '\'') return std::nullopt;
        ++m_at;
        std::string value;
        while (!AtEnd()) {
            const char c = m_text[m_at++];
            if (c != quote) {
                value += c;
            } else if (Peek() == quote) {
                value += c;
                ++m_at;
            } else {
                return value;
            }
        }
        return std::nullopt;
    }
    std::optional<long> Number() {
        const std::size_t from = m_at;
        while (Peek() >= '0' && Peek() <= '9') ++m_at;
        long value = 0;
        // The loop above admits digits alone, so a sign is refused; a number too large for a long
        // comes back as an error here and is refused as well, not wrapped.
        auto [end, ec] = std::from_chars(m_text.data() + from, m_text.data() + m_at, value);
        if (m_at == from || ec != std::errc() || end != m_text.data() + m_at) return std::nullopt;
        return value;
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

// Expects the opening bracket already taken and takes the closing one itself. Blanks are accepted
// within the brackets, as in [ @id = "x" ] or [ 2 ], but not between steps.
std::optional<PatternStep::Predicate> ParsePredicate(Reader& in) {
    PatternStep::Predicate predicate;
    in.SkipBlanks();
    if (in.Take('@')) {
        auto name = in.Name();
        in.SkipBlanks();
        if (!name || !in.Take('=')) return std::nullopt;
        in.SkipBlanks();
        auto value = in.Literal();
        if (!value) return std::nullopt;
        predicate.attribute = PatternStep::AttributeTest{std::move(*name), std::move(*value)};
    } else {
        auto index = in.Number();
        if (!index) return std::nullopt;
        predicate.index = *index;
    }
    in.SkipBlanks();
    if (!in.Take(']')) return std::nullopt;
    return predicate;
}

bool IsElement(const xmlNode* node) { return node && node->type == XML_ELEMENT_NODE; }

std::string QualifiedName(const xmlNode* node) {
    std::string name;
    if (node->ns && node->ns->prefix) {
        name = reinterpret_cast<const char*>(node->ns->prefix);
        name += ':';
    }
    name += reinterpret_cast<const char*>(node->name);
    return name;
}

bool HasAttribute(xmlNode* node, const PatternStep::AttributeTest& test) {
    for (xmlAttr* a = node->properties; a; a = a->next) {
        if (test.name != reinterpret_cast<const char*>(a->name)) continue;
        // libxml2 allocates this text, so it is freed before returning; null stands for an
        // attribute without content and compares as empty.
        xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
        const bool equal = test.value == (value ? reinterpret_cast<const char*>(value) : "");
        xmlFree(value);
        return equal;
    }
    return false;
}

std::string Quoted(const std::string& text) {
    // The quote the text holds fewer of, doubled inside.
    const auto doubles = std::count(text.begin(), text.end(), '"');
    // A tie keeps the double quote. The text say "hi" holds two double quotes and no single one,
    // so it is wrapped in single quotes and nothing needs doubling.
    const char quote = doubles > std::count(text.begin(), text.end(), '\'') ? '\'' : '"';
    std::string out(1, quote);
    for (char c : text) {
        out += c;
        if (c == quote) out += c;
    }
    out += quote;
    return out;
}

} // namespace

std::optional<Pattern> ParsePattern(std::string_view text) {
    Pattern pattern;
    Reader in(text);
    if (in.Take('/')) {
        pattern.absolute = true;
    } else if (in.Take('.')) {
        // A leading dot is only good before a slash: ./a and a give the same relative pattern,
        // while .a is refused.
        if (!in.Take('/')) return std::nullopt;
    }
    do {
        PatternStep step;
        if (in.Take('*')) {
            step.name = "*";
        } else if (auto name = in.Name()) {
            step.name = std::move(*name);
        } else {
            return std::nullopt;
        }
        while (in.Take('[')) {
            auto predicate = ParsePredicate(in);
            if (!predicate) return std::nullopt;
            step.predicates.push_back(std::move(*predicate));
        }
        pattern.steps.push_back(std::move(step));
    } while (in.Take('/'));
    // Leftovers such as the second character of *a end up here; a trailing slash fails earlier,
    // because the loop then wants another step.
    if (!in.AtEnd()) return std::nullopt;
    return pattern;
}

std::string SpellPattern(const Pattern& pattern) {
    std::string out = pattern.absolute ? "/" : "./";
    for (std::size_t i = 0; i < pattern.steps.size(); ++i) {
        if (i) out += '/';
        const PatternStep& step = pattern.steps[i];
        out += step.name;
        for (const PatternStep::Predicate& p : step.predicates) {
            out += '[';
            if (p.attribute) {
                out += '@' + p.attribute->name + '=' + Quoted(p.attribute->value);
            } else {
                out += std::to_string(p.index);
            }
            out += ']';
        }
    }
    return out;
}

std::vector<xmlNodePtr> SelectPattern(const Pattern& pattern, xmlNodePtr context, std::size_t most) {
    if (!context || pattern.steps.empty()) return {};
    xmlNodePtr start = context;
    if (pattern.absolute) {
        // The top of the tree: a document, or nothing for a node that
        // stands outside its document's tree.
        while (start->parent) start = start->parent;
        if (start->type != XML_DOCUMENT_NODE) return {};
    }
    // Each level's nodes lie at one depth, so their subtrees are apart and
    // the children, parent by parent, stay in document order.
    std::vector<xmlNodePtr> level{start};
    for (std::size_t s = 0; s < pattern.steps.size() && !level.empty(); ++s) {
        const PatternStep& step = pattern.steps[s];
        const bool last = s + 1 == pattern.steps.size();
        std::vector<xmlNodePtr> next;
        for (xmlNodePtr parent : level) {
            std::vector<xmlNodePtr> matches;
            for (xmlNodePtr child = parent->children; child; child = child->next) {
                if (IsElement(child) && (step.name == "*" || step.name == QualifiedName(child))) {
                    matches.push_back(child);
                }
            }
            // Indexes count from zero and separately under each parent: b[1] keeps the second b of
            // every parent. Order matters: b[@k="1"][0] is the first b with that value,
            // b[0][@k="1"] is the first b only if it has it.
            for (const PatternStep::Predicate& p : step.predicates) {
                if (p.attribute) {
                    std::erase_if(matches, [&](xmlNodePtr n) { return !HasAttribute(n, *p.attribute); });
                } else if (p.index >= 0 && static_cast<std::size_t>(p.index) < matches.size()) {
                    matches = {matches[static_cast<std::size_t>(p.index)]};
                } else {
                    matches.clear();
                }
            }
            next.insert(next.end(), matches.begin(), matches.end());
            // The limit applies to the last step alone, since a node of an earlier level may lead
            // to no match and cutting there could lose results.
            if (last && most && next.size() >= most) {
                next.resize(most);
                return next;
            }
        }
        level = std::move(next);
    }
    return level;
}

} // namespace win::detail
