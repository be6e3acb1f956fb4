// The advanced search expression of the "Find" command: tests of a node's
// name, kind, path and properties joined with and, or, not and
// parentheses (docs/service.md, "Find").
//
//   expr  := term ("or" term)*          term := factor ("and" factor)*
//   factor:= "not" factor | "(" expr ")" | field op value
//   field := name | type | path | a property's name (a word or a quoted text)
//   op    := "=" "!=" (wildcards * and ?)  "~" (contains)  "<" "<=" ">" ">=" (numbers, else text)
//   value := a word, or a quoted text ("..." or '...', a doubled quote for one)
// Texts compare ignoring case; a property the node lacks reads as "".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/NamespaceModel.h"

namespace qelsvc {

class SearchExpression {
public:
    struct Clause;
    // The expression of `text`, or the reason it is none in `error`.
    static std::optional<SearchExpression> Parse(std::u16string_view text, std::string& error);
    // Matches the node's name against a wildcard pattern (the simple search).
    static SearchExpression NamePattern(std::u16string_view pattern);

    bool Matches(const Node& node) const;

private:
    std::shared_ptr<const Clause> m_root;
};

// Wildcard match ignoring case: "*" any run, "?" one character.
bool WildcardMatch(std::u16string_view pattern, std::u16string_view text);

} // namespace qelsvc
