// The patterns the XML classes look elements up by, built from the names
// of the command document (contract/) and from values, which go in as
// pattern literals so that no name or value changes the pattern.
#pragma once

#include <initializer_list>

#include "foundation/QelString.h"
#include "xml/QelXmlDocument.h"

namespace qelxml {

// name
inline CQelString Step(const char* element) { return CQelString(element); }
// name[@attribute="value"]
inline CQelString Step(const char* element, const char* attribute, const CQelString& value) {
    CQelString step(element);
    step += "[@";
    step += attribute;
    step += '=';
    step += CQelXmlDocument::PatternLiteral(value);
    step += ']';
    return step;
}
// name[index]
inline CQelString Step(const char* element, long index) {
    CQelString step(element);
    CQelString number;
    number.FromLong(index);
    step += '[';
    step += number;
    step += ']';
    return step;
}
// "./" and the steps joined by "/".
inline CQelString Pattern(std::initializer_list<CQelString> steps) {
    CQelString pattern(".");
    for (const CQelString& step : steps) {
        pattern += '/';
        pattern += step;
    }
    return pattern;
}

} // namespace qelxml
