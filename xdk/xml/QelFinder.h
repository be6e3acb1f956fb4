// CQelFinder: searches the database below a start node with an advanced
// search expression. It runs the namespace command "Find" on the start
// node with a request document, reads the database paths of the result
// (every "Property" element, in document order) and hands out the nodes
// of the tree they lead to. Paths that lead to no node below the start
// node are passed over.
//
// The found nodes belong to the tree; the finder deletes them when it
// starts a new search and when the last finder (copies share the list)
// that lists them goes: each once, the start node never, and none that a
// found folder's deletion takes with it.
#pragma once

#include <memory>
#include <vector>

#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"

class CQelNode;

// The finder's own codes.
constexpr std::uint32_t QEL_E_XMLPARSERINIT = 0x10000384u;
constexpr std::uint32_t QEL_E_NOSEARCHROOT = 0x10000385u;
constexpr std::uint32_t QEL_E_XMLOUTPUT = 0x10000386u;

class QEL_XDK_API CQelFinder : public CQelObject {
public:
    CQelFinder();
    CQelFinder(CQelNode* start, const CQelString& expression);
    CQelFinder(const CQelFinder& other);
    CQelFinder& operator=(const CQelFinder& other);
    ~CQelFinder() override;

    // Runs the search; a failure keeps the previous results. Nothing found
    // is no failure.
    bool StartSearch();
    bool StartSearch(CQelNode* start, const CQelString& expression);

    // Null when nothing was found.
    CQelNode* GetFirstFoundNode();
    // Null after the last node and before GetFirstFoundNode.
    CQelNode* GetNextFoundNode();

    // The request document for `expression` (the expression escaped as
    // XML text on a line of its own).
    static CQelString RequestText(const CQelString& expression);

private:
    struct sFoundNodes;

    CQelNode* m_pStart = nullptr;
    CQelString m_strExpression;
    std::shared_ptr<sFoundNodes> m_pFound;
    std::size_t m_nCursor = 0; // one past the node last handed out; 0 before the first
};
