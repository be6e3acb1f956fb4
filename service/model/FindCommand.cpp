/*
 * Searches the tree below the command's node and hands back the paths of the nodes that match.
 * RunFind turns the expression text into a SearchExpression, tests the searched nodes against it
 * in tree order, and writes the count and then one path per output slot. The start node itself is
 * not tested, only what lies below it.
 */
#include "model/FindCommand.h"

#include <string>
#include <vector>

#include "model/SearchExpression.h"
#include "qelcontract/QelContract.h"

namespace qelsvc {

namespace {

using Slots = qelcontract::slots::Find;

constexpr std::u16string_view kWorkspacePrefix = u"\\Workspace\\";

bool Searched(NodeKind kind) {
    return kind == NodeKind::Project || kind == NodeKind::Folder || kind == NodeKind::File ||
           kind == NodeKind::DiskFolder || kind == NodeKind::DiskFile || kind == NodeKind::Other;
}

Text Trimmed(const Text& text) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    std::size_t from = 0, to = text.size();
    while (from < to && blank(text[from])) ++from;
    while (to > from && blank(text[to - 1])) --to;
    return text.substr(from, to - from);
}

win::HRESULT RunFind(CommandContext& c) {
    if (!c.node) return kNoSuchPath;
    const Text expressionText = Trimmed(c.Param(Slots::kExpression));
    // Any text but "0", the empty one included, selects the full expression syntax.
    const bool advanced = c.Param(Slots::kAdvanced) != u"0";
    std::optional<SearchExpression> expression;
    if (advanced) {
        std::string error;
        expression = SearchExpression::Parse(expressionText, error);
        if (!expression) return kBadArgument;
    } else {
        expression = SearchExpression::NamePattern(expressionText);
    }
    // Depth first in the tree's order, without recursion; the user
    // administration, histories and versions are no objects of a search.
    std::vector<Text> found;
    std::vector<Node*> pending;
    const auto pushChildren = [&](const Node& parent) {
        std::vector<Node*> children = parent.Children();
        // Pushed in reverse, so that the first child is popped first. A child of a kind that is
        // not searched is left out together with everything below it.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (Searched((*it)->Kind())) pending.push_back(*it);
        }
    };
    pushChildren(*c.node);
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        if (expression->Matches(*node)) found.push_back(DatabasePath(*node));
        pushChildren(*node);
    }
    // Counts all matches, even when a refused slot ends the list of paths early.
    c.SetParam(Slots::kOutCount, DecimalText(static_cast<long long>(found.size())));
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!c.SetParam(Slots::kOutFirstPath + static_cast<win::LONG>(i), found[i])) break;
    }
    return win::S_OK;
}

constexpr Command kFindCommands[] = {
    {contract::op::kFind, &RunFind},
};

} // namespace

Text DatabasePath(const Node& node) {
    Text path = node.Path();
    // Strictly longer, so that "\Workspace\" alone is not cut down to an empty path.
    if (path.size() > kWorkspacePrefix.size() &&
        EqualNoCase(path.substr(0, kWorkspacePrefix.size()), kWorkspacePrefix)) {
        path.erase(0, kWorkspacePrefix.size());
    }
    return path;
}

CommandTable FindCommands() { return kFindCommands; }

} // namespace qelsvc
