// The pattern language of the XML document object model (qelplat/xmldom.h
// has the grammar), over libxml2's tree. Internal to the platform; the
// fuzz harness compiles it in.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win::detail {

struct PatternStep {
    std::string name; // UTF-8; "*" any element
    struct AttributeTest {
        std::string name, value;
        bool operator==(const AttributeTest&) const = default;
    };
    // Applied in their order: an index counts among what the tests before it kept.
    struct Predicate {
        std::optional<AttributeTest> attribute;
        long index = 0; // when there is no attribute test
        bool operator==(const Predicate&) const = default;
    };
    std::vector<Predicate> predicates;
    bool operator==(const PatternStep&) const = default;
};

struct Pattern {
    bool absolute = false;
    std::vector<PatternStep> steps;
    bool operator==(const Pattern&) const = default;
};

// The pattern of a UTF-8 text; nullopt when it does not follow the grammar.
std::optional<Pattern> ParsePattern(std::string_view text);
// A text that parses back to `pattern` (quotes doubled where needed).
std::string SpellPattern(const Pattern& pattern);
// The elements `pattern` selects from `context`, in document order; at
// most `most` of them (0: all).
std::vector<xmlNodePtr> SelectPattern(const Pattern& pattern, xmlNodePtr context, std::size_t most = 0);

} // namespace win::detail
