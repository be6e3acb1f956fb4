#include "xml/QelFinder.h"

#include <algorithm>
#include <vector>

#include "namespace/QelCommand.h"
#include "namespace/QelNode.h"
#include "qelcontract/QelContract.h"
#include "qelplat/bstr.h"
#include "qelplat/comptr.h"
#include "xml/QelXmlDocument.h"

namespace xn = qelcontract::xml;

namespace {

constexpr long kFindParams = 20;

// A found node dies with a found node above it, and the start node and
// what lies above it are the host's: neither is deleted here.
bool Below(const CQelNode* node, const CQelNode* ancestor) {
    for (const CQelNode* p = node->GetParent(); p; p = p->GetParent()) {
        if (p == ancestor) return true;
    }
    return false;
}

void DeleteFound(std::vector<CQelNode*> nodes, const CQelNode* start) {
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    std::vector<CQelNode*> doomed;
    for (CQelNode* node : nodes) {
        if (node == start || (start && Below(start, node))) continue;
        const bool takenAlong =
            std::any_of(nodes.begin(), nodes.end(), [&](const CQelNode* other) { return Below(node, other); });
        if (!takenAlong) doomed.push_back(node);
    }
    for (CQelNode* node : doomed) delete node;
}

// XML text: the characters that would end or change the text escaped.
CQelString Escaped(const CQelString& text) {
    CQelString out("");
    for (unsigned int i = 0; i < text.GetLength(); ++i) {
        const unsigned short c = text.GetAt(i);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Every "Property" element below `node`, in document order.
bool CollectProperties(win::IXMLDOMNode* top, std::vector<win::ComPtr<win::IXMLDOMNode>>& found) {
    std::vector<win::ComPtr<win::IXMLDOMNode>> pending{win::ComPtr<win::IXMLDOMNode>(top)};
    const CQelString property(xn::kProperty);
    while (!pending.empty()) {
        win::ComPtr<win::IXMLDOMNode> node = std::move(pending.back());
        pending.pop_back();
        win::DOMNodeType type = win::NODE_INVALID;
        if (win::FAILED(node->get_nodeType(&type))) return false;
        if (type != win::NODE_ELEMENT) continue;
        win::BSTR name = nullptr;
        if (win::FAILED(node->get_nodeName(&name))) return false;
        const bool isProperty = CQelString(name).Compare(property) == 0;
        win::SysFreeString(name);
        if (isProperty) found.push_back(node);
        // Children in reverse onto the stack, so the first is taken next.
        std::vector<win::ComPtr<win::IXMLDOMNode>> children;
        win::ComPtr<win::IXMLDOMNode> child;
        if (win::FAILED(node->get_firstChild(child.ReleaseAndGetAddressOf()))) return false;
        while (child) {
            children.push_back(child);
            win::ComPtr<win::IXMLDOMNode> next;
            if (win::FAILED(child->get_nextSibling(next.ReleaseAndGetAddressOf()))) return false;
            child = std::move(next);
        }
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return true;
}

} // namespace

struct CQelFinder::sFoundNodes {
    std::vector<CQelNode*> nodes;
    const CQelNode* start = nullptr;
    ~sFoundNodes() { DeleteFound(nodes, start); }
};

CQelFinder::CQelFinder() = default;

CQelFinder::CQelFinder(CQelNode* start, const CQelString& expression) : m_pStart(start), m_strExpression(expression) {}

CQelFinder::CQelFinder(const CQelFinder& other) = default;
CQelFinder& CQelFinder::operator=(const CQelFinder& other) = default;
CQelFinder::~CQelFinder() = default;

CQelString CQelFinder::RequestText(const CQelString& expression) {
    static const char* const kHead[] = {
        "<XML>",
        "    <Command Name=\"Find\">",
        "        <InParameters>",
        "            <Parameter Name=\"UserName\"/>",
        "            <Parameter Name=\"bAdvancedSearch\">1</Parameter>",
        "            <Parameter Name=\"AdvancedSearchExpression\">",
    };
    static const char* const kTail[] = {
        "            </Parameter>",
        "            <Parameter Name=\"PropertyDisplayList\">FullDbPath</Parameter>",
        "            <Parameter Name=\"bInheritProperties\">0</Parameter>",
        "            <Parameter Name=\"bResolveMacros\">0</Parameter>",
        "            <Parameter Name=\"bAddShortCuts\">0</Parameter>",
        "            <Parameter Name=\"bSilent\">1</Parameter>",
        "            <Parameter Name=\"bPrintMessages\">0</Parameter>",
        "        </InParameters>",
        "    </Command>",
        "</XML>",
    };
    CQelString text("");
    for (const char* line : kHead) {
        text += line;
        text += "\r\n";
    }
    text += "                ";
    text += Escaped(expression);
    text += "\r\n";
    for (const char* line : kTail) {
        text += line;
        text += "\r\n";
    }
    return text;
}

bool CQelFinder::StartSearch(CQelNode* start, const CQelString& expression) {
    m_pStart = start;
    m_strExpression = expression;
    return StartSearch();
}

bool CQelFinder::StartSearch() {
    SetLastError(0);
    CQelXmlDocument result;
    if (result.EnsureDocument() != 0) {
        SetLastError(QEL_E_XMLPARSERINIT);
        return false;
    }
    if (!m_pStart) {
        SetLastError(QEL_E_NOSEARCHROOT);
        return false;
    }
    CQelCommand command(CQelString(qelcontract::op::kFind), m_pStart->GetNamespacePath(), kFindParams, 0, nullptr);
    command.SetAt(0, RequestText(m_strExpression));
    if (!m_pStart->RunCommand(command)) {
        TakeLastErrorOf(*m_pStart);
        return false;
    }
    std::vector<win::ComPtr<win::IXMLDOMNode>> properties;
    if (result.LoadText(command.GetString(0)) != 0 || !result.GetRoot() ||
        !CollectProperties(result.GetRoot(), properties)) {
        SetLastError(QEL_E_XMLOUTPUT);
        return false;
    }
    auto found = std::make_shared<sFoundNodes>();
    found->start = m_pStart;
    m_pFound.reset(); // the previous results go now, before the new ones are looked up
    m_nCursor = 0;
    m_pFound = found;
    for (const auto& property : properties) {
        CQelString relative;
        if (CQelXmlDocument::GetText(property.Get(), relative) != 0) {
            SetLastError(QEL_E_XMLOUTPUT);
            return false;
        }
        CQelString path("\\Workspace\\");
        path += relative;
        if (CQelNode* node = m_pStart->FindNode(path)) found->nodes.push_back(node);
    }
    SetLastError(0);
    return true;
}

CQelNode* CQelFinder::GetFirstFoundNode() {
    if (!m_pFound || m_pFound->nodes.empty()) return nullptr;
    m_nCursor = 1;
    return m_pFound->nodes.front();
}

CQelNode* CQelFinder::GetNextFoundNode() {
    if (!m_pFound || m_nCursor == 0 || m_nCursor >= m_pFound->nodes.size()) {
        if (m_pFound && m_nCursor > 0) m_nCursor = m_pFound->nodes.size();
        return nullptr;
    }
    return m_pFound->nodes[m_nCursor++];
}
