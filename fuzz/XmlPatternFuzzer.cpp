// The pattern evaluator of the XML DOM on arbitrary pattern text, over a
// fixed command document: a pattern parses or is refused, never more; a
// parsed one spelled out again parses to the same pattern and selects the
// same elements, in document order, each once.
#include <libxml/parser.h>

#include <algorithm>
#include <set>
#include <string>

#include "FuzzCheck.h"
#include "xmlpattern.h"

namespace {

const char kDocument[] =
    "<XML><Command Name=\"Find\"><InParameters><Parameter Name=\"a\">1</Parameter>"
    "<Parameter Name='say \"hi\"'>2</Parameter></InParameters><Events><Event Severity=\"Error\"/>"
    "<Event Severity=\"Warning\"/></Events></Command><Command Name=\"x\"/></XML>";

xmlDocPtr Document() {
    static xmlDocPtr doc = xmlReadMemory(kDocument, sizeof kDocument - 1, nullptr, "UTF-8", XML_PARSE_NONET);
    return doc;
}

// Position of each node in document order.
void Number(xmlNodePtr node, std::size_t& next, std::vector<std::pair<xmlNodePtr, std::size_t>>& order) {
    for (; node; node = node->next) {
        order.emplace_back(node, next++);
        Number(node->children, next, order);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto pattern = win::detail::ParsePattern(text);
    if (!pattern) return 0;
    const std::string spelled = win::detail::SpellPattern(*pattern);
    auto again = win::detail::ParsePattern(spelled);
    QEL_FUZZ_CHECK(again && *again == *pattern);

    xmlDocPtr doc = Document();
    QEL_FUZZ_CHECK(doc != nullptr);
    std::vector<std::pair<xmlNodePtr, std::size_t>> order;
    std::size_t next = 0;
    Number(doc->children, next, order);
    const auto positionOf = [&](xmlNodePtr node) {
        for (const auto& [n, at] : order)
            if (n == node) return at;
        return static_cast<std::size_t>(-1);
    };
    for (xmlNodePtr context : {reinterpret_cast<xmlNodePtr>(doc), xmlDocGetRootElement(doc)}) {
        const auto found = win::detail::SelectPattern(*pattern, context);
        QEL_FUZZ_CHECK(found == win::detail::SelectPattern(*again, context));
        std::size_t last = 0;
        for (std::size_t i = 0; i < found.size(); ++i) {
            QEL_FUZZ_CHECK(found[i]->type == XML_ELEMENT_NODE);
            const std::size_t at = positionOf(found[i]);
            QEL_FUZZ_CHECK(at != static_cast<std::size_t>(-1));
            QEL_FUZZ_CHECK(i == 0 || at > last);
            last = at;
        }
        const auto first = win::detail::SelectPattern(*pattern, context, 1);
        QEL_FUZZ_CHECK(first.size() == std::min<std::size_t>(1, found.size()));
        QEL_FUZZ_CHECK(first.empty() || first.front() == found.front());
    }
    return 0;
}
