// The platform's XML document object model: an in-process class of the
// platform itself (no registry entry needed), created with
//   CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, ...)
// Documents, elements, attributes and text; search by pattern; load and
// save. Texts are 16-bit; the document holds them as UTF-8.
//
// Lifetime: every node handed out holds its document, so a node stays
// valid after the document object and every other node are released, and
// after the document loads another text (the node then belongs to the old
// tree, which lives as long as nodes of it do). Nodes are never freed while
// the document lives: a removed child only leaves the tree.
//
// Patterns (selectNodes, selectSingleNode), relative to the node asked:
//   pattern  := ["./" | "/"] step ("/" step)*     "/" starts at the top of the document
//   step     := (name | "*") predicate*
//   predicate:= "[" "@" name "=" literal "]"      the attribute equals the text exactly
//             | "[" digits "]"                    the n-th match under one parent, from 0
//   literal  := '"' text '"' | "'" text "'"      a doubled quote stands for one
// Steps name child elements; results come in document order. A pattern
// outside this grammar gives E_INVALIDARG.
//
// Results: S_OK; S_FALSE where nothing is there (selectSingleNode without
// a match, getAttribute of an absent attribute, a load that did not parse);
// E_POINTER for a missing output; E_INVALIDARG for text that XML cannot
// hold (a character XML forbids, a bad element name, an unpaired
// surrogate), for a node of another document, or a child that would
// contain its parent; E_FAIL for a tree XML does not allow (a second
// document element, text at the top, children of a text node).
// Documents with a document type declaration are refused (a load that
// does not parse), so no entity is ever expanded.
#pragma once

#include "com.h"
#include "guid.h"
#include "types.h"
#include "variant.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

constexpr CLSID CLSID_DOMDocument = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
constexpr IID IID_IXMLDOMNode = {0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
constexpr IID IID_IXMLDOMDocument = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
constexpr IID IID_IXMLDOMNodeList = {0x2933BF82, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
constexpr IID IID_IXMLDOMElement = {0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

enum DOMNodeType : LONG {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12,
};

class IXMLDOMDocument;
class IXMLDOMNodeList;

class IXMLDOMNode : public IDispatch {
public:
    // "#document", "#text", "#comment", or the element's name.
    virtual HRESULT get_nodeName(BSTR* name) = 0;
    virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
    // Null (S_FALSE) where there is none.
    virtual HRESULT get_parentNode(IXMLDOMNode** parent) = 0;
    virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
    virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
    virtual HRESULT get_ownerDocument(IXMLDOMDocument** document) = 0;
    // Makes `child` the last child (taking it from where it was);
    // `appended` (may be null) receives it.
    virtual HRESULT appendChild(IXMLDOMNode* child, IXMLDOMNode** appended) = 0;
    // E_INVALIDARG when `child` is not a child of this node.
    virtual HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** removed) = 0;
    // All text inside the node, concatenated.
    virtual HRESULT get_text(BSTR* text) = 0;
    // Replaces every child by one text node (none for empty text).
    virtual HRESULT put_text(BSTR text) = 0;
    // The node serialised, without declaration (of a document: its children).
    virtual HRESULT get_xml(BSTR* xml) = 0;
    virtual HRESULT selectNodes(BSTR pattern, IXMLDOMNodeList** nodes) = 0;
    virtual HRESULT selectSingleNode(BSTR pattern, IXMLDOMNode** node) = 0;

protected:
    ~IXMLDOMNode() = default;
};

class IXMLDOMElement : public IXMLDOMNode {
public:
    virtual HRESULT get_tagName(BSTR* name) = 0;
    // VT_BSTR; absent: VT_NULL and S_FALSE.
    virtual HRESULT getAttribute(BSTR name, VARIANT* value) = 0;
    // The value as text (VT_BSTR, VT_I4, VT_BOOL ...).
    virtual HRESULT setAttribute(BSTR name, VARIANT value) = 0;
    virtual HRESULT removeAttribute(BSTR name) = 0;

protected:
    ~IXMLDOMElement() = default;
};

class IXMLDOMNodeList : public IDispatch {
public:
    // Null (S_FALSE) past the end.
    virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0;
    virtual HRESULT get_length(LONG* length) = 0;
    virtual HRESULT nextNode(IXMLDOMNode** node) = 0;
    virtual HRESULT reset() = 0;

protected:
    ~IXMLDOMNodeList() = default;
};

class IXMLDOMDocument : public IXMLDOMNode {
public:
    // Null (S_FALSE) in a document without one.
    virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;
    // New nodes belong to the document but stand outside its tree.
    virtual HRESULT createElement(BSTR name, IXMLDOMElement** element) = 0;
    virtual HRESULT createTextNode(BSTR text, IXMLDOMNode** node) = 0;
    // `type` NODE_ELEMENT or NODE_TEXT (VT_I4), or "element" / "text"
    // (VT_BSTR); `namespaceUri` must be empty.
    virtual HRESULT createNode(VARIANT type, BSTR name, BSTR namespaceUri, IXMLDOMNode** node) = 0;
    // From a file named by `source` (VT_BSTR). `success` VARIANT_TRUE when
    // it parsed (S_OK), else VARIANT_FALSE (S_FALSE) and the document is
    // empty; a file that cannot be read gives its system error.
    virtual HRESULT load(VARIANT source, VARIANT_BOOL* success) = 0;
    virtual HRESULT loadXML(BSTR xml, VARIANT_BOOL* success) = 0;
    // To a file named by `destination` (VT_BSTR), UTF-8 with declaration.
    virtual HRESULT save(VARIANT destination) = 0;

protected:
    ~IXMLDOMDocument() = default;
};

} // namespace win

QEL_PLATFORM_API_END
