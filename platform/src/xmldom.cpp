// The XML document object model over libxml2 (qelplat/xmldom.h).
//
// A document's tree lives in a Tree, shared by the document object and by
// every node object handed out of it, so a node keeps its tree alive. Nodes
// are freed only with their tree: a node made but not inserted, or removed,
// waits among the tree's loose nodes.
#include "qelplat/xmldom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "builtinclasses.h"
#include "filename.h"
#include "qelplat/bstr.h"
#include "qelplat/textconvert.h"
#include "xmlpattern.h"

namespace win {

namespace {

class DocumentObject;

// The shared_ptr count decides when the tree dies: the document object, each node object and each
// node list hold a TreeRef, so raw xmlNodePtr values in them stay usable after the document object
// is released.
struct Tree {
    xmlDocPtr doc = nullptr;
    // A subtree is entered here once, by its root, because the destructor frees each entry with
    // all its descendants. A node that gets a parent must leave this list, or it would be freed
    // twice.
    std::vector<xmlNodePtr> loose;   // roots of subtrees outside the document's tree
    // A plain pointer that holds no reference: a counted one would form a cycle, since the
    // document object already holds the tree. It is null once the document object is destroyed or
    // has moved on to another tree.
    DocumentObject* owner = nullptr; // the document object while this is its tree
    ~Tree() {
        // Loose nodes go before the document because libxml2 consults the document's string
        // dictionary, reached through node->doc, to decide which names and contents to free.
        for (xmlNodePtr node : loose) xmlFreeNode(node);
        xmlFreeDoc(doc);
    }
};
using TreeRef = std::shared_ptr<Tree>;

// Shared by NewTree and Parse, so xmlInitParser runs once whichever of them comes first.
std::once_flag g_parserReady;

// Takes ownership of `doc` in every case, freeing it if the Tree cannot be allocated, so a caller
// must not touch it after a null result. Without an argument it builds an empty document with no
// root element.
TreeRef NewTree(xmlDocPtr doc = nullptr) {
    std::call_once(g_parserReady, [] { xmlInitParser(); });
    if (!doc) doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (!doc) return nullptr;
    auto tree = std::shared_ptr<Tree>(new (std::nothrow) Tree);
    if (!tree) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    tree->doc = doc;
    return tree;
}

// --- text ---------------------------------------------------------------------

bool IsXmlUnit(WCHAR c) { return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF); }

// 16-bit text as UTF-8; false for a character XML cannot hold or an
// unpaired surrogate.
bool XmlText(BSTR text, std::string& utf8) {
    // A null BSTR counts as empty text, and empty text succeeds. XmlName has to refuse the empty
    // string itself for that reason.
    utf8.clear();
    const std::u16string_view view = text ? WideView(text, SysStringLen(text)) : std::u16string_view();
    if (view.empty()) return true;
    // This test works on single 16-bit units, so surrogates pass it. For example 0x0B is refused
    // here, while a lone 0xD800 gets through and is refused by the strict conversion below.
    if (!std::all_of(view.begin(), view.end(), [](char16_t c) { return IsXmlUnit(static_cast<WCHAR>(c)); })) {
        return false;
    }
    return ToNarrow(CP_UTF8, view, utf8, WC_ERR_INVALID_CHARS);
}

// On top of XmlText this demands the XML Name syntax, with no surrounding blanks allowed (the 0
// argument). So "a1" and "a:b" pass, while "1a", " a" and a null name fail.
bool XmlName(BSTR name, std::string& utf8) {
    return XmlText(name, utf8) && !utf8.empty() &&
           xmlValidateName(reinterpret_cast<const xmlChar*>(utf8.c_str()), 0) == 0;
}

const xmlChar* Chars(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// The caller owns the returned string. Empty input yields an allocated empty string, not a null
// one, and on E_POINTER or E_FAIL nothing is written to `out`.
HRESULT PutText(BSTR* out, std::string_view utf8) {
    if (!out) return E_POINTER;
    std::u16string wide;
    if (!utf8.empty() && !ToWide(CP_UTF8, utf8, wide)) return E_FAIL;
    *out = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), static_cast<UINT>(wide.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Takes over a string allocated by libxml2 and frees it even when PutText fails. A null `utf8`
// comes out as an empty string, so a caller that must tell absent from empty has to check
// beforehand.
HRESULT PutOwned(BSTR* out, xmlChar* utf8) {
    HRESULT hr = PutText(out, utf8 ? reinterpret_cast<const char*>(utf8) : "");
    xmlFree(utf8);
    return hr;
}

// The text carries no XML declaration; save puts its own in front. An empty result also stands for
// a failed allocation of the buffer or the save context.
std::string Serialised(xmlNodePtr node) {
    std::string text;
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return text;
    if (xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL)) {
        if (node->type == XML_DOCUMENT_NODE) {
            // The top-level nodes are written one by one with nothing between them, so a comment
            // followed by a root element gives "<!--a--><r/>".
            for (xmlNodePtr child = node->children; child; child = child->next) xmlSaveTree(save, child);
        } else {
            xmlSaveTree(save, node);
        }
        // Closing flushes the pending output into the buffer, so it has to come before the buffer
        // is read.
        xmlSaveClose(save);
        text.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    }
    xmlBufferFree(buffer);
    return text;
}

// --- tree changes -------------------------------------------------------------

void Loosen(Tree& tree, xmlNodePtr node) {
    xmlUnlinkNode(node);
    tree.loose.push_back(node);
}

// As xmlAddChild, but never merges text nodes (which frees one of them,
// under a node object that may hold it).
void LinkLast(xmlNodePtr parent, xmlNodePtr child) {
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last) {
        parent->last->next = child;
    } else {
        parent->children = child;
    }
    parent->last = child;
}

// A node counts as containing itself, which lets Append refuse both a node under its own
// descendant and a node under itself with one test.
bool Contains(xmlNodePtr ancestor, xmlNodePtr node) {
    for (; node; node = node->parent) {
        if (node == ancestor) return true;
    }
    return false;
}

xmlNodePtr DocumentElementOf(xmlDocPtr doc) { return doc ? xmlDocGetRootElement(doc) : nullptr; }

// Kinds without a case, such as attributes, come out as NODE_INVALID. Both libxml2 kinds of
// document type map to the same DOM type.
DOMNodeType TypeOf(const xmlNode* node) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
            return NODE_ELEMENT;
        case XML_TEXT_NODE:
            return NODE_TEXT;
        case XML_CDATA_SECTION_NODE:
            return NODE_CDATA_SECTION;
        case XML_ENTITY_REF_NODE:
            return NODE_ENTITY_REFERENCE;
        case XML_PI_NODE:
            return NODE_PROCESSING_INSTRUCTION;
        case XML_COMMENT_NODE:
            return NODE_COMMENT;
        case XML_DOCUMENT_NODE:
            return NODE_DOCUMENT;
        case XML_DOCUMENT_TYPE_NODE:
        case XML_DTD_NODE:
            return NODE_DOCUMENT_TYPE;
        case XML_DOCUMENT_FRAG_NODE:
            return NODE_DOCUMENT_FRAGMENT;
        default:
            return NODE_INVALID;
    }
}

// --- the objects ----------------------------------------------------------------

template <class Interface>
class Object : public Interface {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The decremented value is kept in a local because the object, and its counter, may be
        // gone after the delete.
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return E_NOTIMPL;
    }
    HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, LONG*) override { return E_NOTIMPL; }
    HRESULT Invoke(LONG, REFIID, LCID, WORD, void*, VARIANT*, void*, UINT*) override { return E_NOTIMPL; }

protected:
    virtual ~Object() = default;
    // Answers `riid` with this object when `offered` says so.
    HRESULT Offer(bool offered, void** object) {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!offered) return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

class NodeObject;
HRESULT HandOut(const TreeRef& tree, xmlNodePtr node, IXMLDOMNode** out);
NodeObject* Implementation(IXMLDOMNode* node);

// The node methods, shared by the node objects and the document object
// (whose node is the document itself).
class NodeMethods {
public:
    static HRESULT NodeName(xmlNodePtr node, BSTR* name) {
        switch (node->type) {
            case XML_ELEMENT_NODE: {
                std::string qualified;
                // libxml2 stores the prefix apart from the local name, so the two are joined
                // again: prefix "p" and name "item" give "p:item".
                if (node->ns && node->ns->prefix) {
                    qualified = std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ':';
                }
                qualified += reinterpret_cast<const char*>(node->name);
                return PutText(name, qualified);
            }
            case XML_TEXT_NODE:
                return PutText(name, "#text");
            case XML_COMMENT_NODE:
                return PutText(name, "#comment");
            case XML_CDATA_SECTION_NODE:
                return PutText(name, "#cdata-section");
            case XML_DOCUMENT_NODE:
                return PutText(name, "#document");
            default:
                // For a processing instruction libxml2 keeps the target in the name field, which
                // is what this returns.
                return PutText(name, node->name ? reinterpret_cast<const char*>(node->name) : "");
        }
    }
    static HRESULT Type(xmlNodePtr node, DOMNodeType* type) {
        if (!type) return E_POINTER;
        *type = TypeOf(node);
        return S_OK;
    }
    // The common end of the navigation getters: no neighbour means S_FALSE with a null result, not
    // an error. The parent of a top-level node is the document, which HandOut answers with the
    // document object itself.
    static HRESULT Near(const TreeRef& tree, xmlNodePtr near, IXMLDOMNode** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        return near ? HandOut(tree, near, out) : S_FALSE;
    }
    static HRESULT Owner(const TreeRef& tree, IXMLDOMDocument** document);
    static HRESULT Append(const TreeRef& tree, xmlNodePtr parent, IXMLDOMNode* child, IXMLDOMNode** appended);
    static HRESULT Remove(const TreeRef& tree, xmlNodePtr parent, IXMLDOMNode* child, IXMLDOMNode** removed);
    static HRESULT Text(xmlNodePtr node, BSTR* text) {
        if (!text) return E_POINTER;
        return PutOwned(text, xmlNodeGetContent(node));
    }
    // Text and comment nodes are changed in place, and an element has all its children replaced by
    // at most one text node. Other kinds, CDATA sections among them, give E_FAIL.
    static HRESULT SetText(const TreeRef& tree, xmlNodePtr node, BSTR text) {
        std::string utf8;
        if (!XmlText(text, utf8)) return E_INVALIDARG;
        if (node->type == XML_TEXT_NODE || node->type == XML_COMMENT_NODE) {
            xmlNodeSetContent(node, Chars(utf8)); // no children to free
            return S_OK;
        }
        if (node->type != XML_ELEMENT_NODE) return E_FAIL;
        // The new text node is made before any child is removed, so running out of memory leaves
        // the element as it was. Empty text makes no node and simply leaves the element without
        // children.
        xmlNodePtr fresh = utf8.empty() ? nullptr : xmlNewDocText(tree->doc, Chars(utf8));
        if (!utf8.empty() && !fresh) return E_OUTOFMEMORY;
        while (node->children) Loosen(*tree, node->children);
        if (fresh) LinkLast(node, fresh);
        return S_OK;
    }
    static HRESULT Xml(xmlNodePtr node, BSTR* xml) {
        if (!xml) return E_POINTER;
        return PutText(xml, Serialised(node));
    }
    // Shared by SelectAll and SelectOne. A pattern that cannot be converted or parsed gives
    // E_INVALIDARG, while one that matches nothing succeeds with `found` empty. The pointers in
    // `found` are bare, so the caller must hold the tree while using them.
    static HRESULT Select(const TreeRef& tree, xmlNodePtr node, BSTR pattern, std::size_t most,
                          std::vector<xmlNodePtr>& found) {
        std::string utf8;
        const std::u16string_view view = pattern ? WideView(pattern, SysStringLen(pattern)) : std::u16string_view();
        if (!view.empty() && !ToNarrow(CP_UTF8, view, utf8, WC_ERR_INVALID_CHARS)) return E_INVALIDARG;
        std::optional<detail::Pattern> parsed = detail::ParsePattern(utf8);
        if (!parsed) return E_INVALIDARG;
        (void)tree;
        found = detail::SelectPattern(*parsed, node, most);
        return S_OK;
    }
    static HRESULT SelectAll(const TreeRef& tree, xmlNodePtr node, BSTR pattern, IXMLDOMNodeList** nodes);
    static HRESULT SelectOne(const TreeRef& tree, xmlNodePtr node, BSTR pattern, IXMLDOMNode** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::vector<xmlNodePtr> found;
        // One match is enough here, so the search is limited to 1. No match is S_FALSE with a null
        // node, unlike SelectAll, which returns an empty list.
        if (HRESULT hr = Select(tree, node, pattern, 1, found); FAILED(hr)) return hr;
        return found.empty() ? S_FALSE : HandOut(tree, found.front(), out);
    }
};

// Every node of a tree but the document itself; it offers the element
// interface only when it is an element.
class NodeObject final : public Object<IXMLDOMElement> {
public:
    NodeObject(TreeRef tree, xmlNodePtr node) : m_tree(std::move(tree)), m_node(node) {}

    const TreeRef& GetTree() const { return m_tree; }
    xmlNodePtr GetNode() const { return m_node; }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        // The kind is read from the node itself, so a text or comment node refuses
        // IID_IXMLDOMElement although the C++ class implements its methods.
        const bool element = m_node->type == XML_ELEMENT_NODE;
        return Offer(riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode ||
                         (element && riid == IID_IXMLDOMElement),
                     object);
    }
    HRESULT get_nodeName(BSTR* name) override { return NodeMethods::NodeName(m_node, name); }
    HRESULT get_nodeType(DOMNodeType* type) override { return NodeMethods::Type(m_node, type); }
    HRESULT get_parentNode(IXMLDOMNode** parent) override { return NodeMethods::Near(m_tree, m_node->parent, parent); }
    HRESULT get_firstChild(IXMLDOMNode** child) override { return NodeMethods::Near(m_tree, m_node->children, child); }
    HRESULT get_nextSibling(IXMLDOMNode** sibling) override { return NodeMethods::Near(m_tree, m_node->next, sibling); }
    HRESULT get_ownerDocument(IXMLDOMDocument** document) override { return NodeMethods::Owner(m_tree, document); }
    HRESULT appendChild(IXMLDOMNode* child, IXMLDOMNode** appended) override {
        return NodeMethods::Append(m_tree, m_node, child, appended);
    }
    HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** removed) override {
        return NodeMethods::Remove(m_tree, m_node, child, removed);
    }
    HRESULT get_text(BSTR* text) override { return NodeMethods::Text(m_node, text); }
    HRESULT put_text(BSTR text) override { return NodeMethods::SetText(m_tree, m_node, text); }
    HRESULT get_xml(BSTR* xml) override { return NodeMethods::Xml(m_node, xml); }
    HRESULT selectNodes(BSTR pattern, IXMLDOMNodeList** nodes) override {
        return NodeMethods::SelectAll(m_tree, m_node, pattern, nodes);
    }
    HRESULT selectSingleNode(BSTR pattern, IXMLDOMNode** node) override {
        return NodeMethods::SelectOne(m_tree, m_node, pattern, node);
    }

    HRESULT get_tagName(BSTR* name) override { return NodeMethods::NodeName(m_node, name); }
    HRESULT getAttribute(BSTR name, VARIANT* value) override {
        if (!value) return E_POINTER;
        VariantInit(value);
        // The result is VT_NULL until a string has really been stored, so each early return leaves
        // a variant that the caller can clear.
        value->vt = VT_NULL;
        std::string utf8;
        if (!XmlText(name, utf8)) return E_INVALIDARG;
        // Presence is tested separately because PutOwned turns a null string into an empty one.
        // Without this check a missing attribute would look like an attribute with the value "".
        if (!xmlHasProp(m_node, Chars(utf8))) return S_FALSE;
        xmlChar* text = xmlGetProp(m_node, Chars(utf8));
        value->vt = VT_BSTR;
        HRESULT hr = PutOwned(&value->bstrVal, text);
        // With no string stored the type must not stay VT_BSTR, or clearing the variant would
        // treat bstrVal as a string to free.
        if (FAILED(hr)) value->vt = VT_NULL;
        return hr;
    }
    HRESULT setAttribute(BSTR name, VARIANT value) override {
        std::string utf8Name, utf8Value;
        if (!XmlName(name, utf8Name)) return E_INVALIDARG;
        VARIANT text;
        VariantInit(&text);
        // The value is converted into a separate variant, leaving the caller's own unchanged. A
        // VT_I4 of 5, for instance, is stored as "5".
        if (HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR); FAILED(hr)) return hr;
        const bool valid = XmlText(text.bstrVal, utf8Value);
        // Cleared before the validity check is acted on, so that the converted string is freed on
        // both paths.
        VariantClear(&text);
        if (!valid) return E_INVALIDARG;
        return xmlSetProp(m_node, Chars(utf8Name), Chars(utf8Value)) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT removeAttribute(BSTR name) override {
        std::string utf8;
        if (!XmlText(name, utf8)) return E_INVALIDARG;
        // Removing an attribute that is not there is no error: the call still returns S_OK.
        if (xmlAttrPtr attribute = xmlHasProp(m_node, Chars(utf8))) xmlRemoveProp(attribute);
        return S_OK;
    }

private:
    TreeRef m_tree;
    xmlNodePtr m_node;
};

// Gives null for a null pointer, for the document object and for any foreign implementation of the
// interface. Append and Remove rely on this to refuse all three with E_INVALIDARG.
NodeObject* Implementation(IXMLDOMNode* node) { return node ? dynamic_cast<NodeObject*>(node) : nullptr; }

HRESULT HandOut(const TreeRef& tree, xmlNodePtr node, IXMLDOMNode** out);

// A snapshot of the matches taken at selection time: later changes to the tree neither add nor
// drop entries. Holding the TreeRef keeps the node pointers alive even if the document object goes
// away.
class NodeList final : public Object<IXMLDOMNodeList> {
public:
    NodeList(TreeRef tree, std::vector<xmlNodePtr> nodes) : m_tree(std::move(tree)), m_nodes(std::move(nodes)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        return Offer(riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNodeList, object);
    }
    HRESULT get_item(LONG index, IXMLDOMNode** node) override {
        if (!node) return E_POINTER;
        *node = nullptr;
        if (index < 0 || static_cast<std::size_t>(index) >= m_nodes.size()) return S_FALSE;
        return HandOut(m_tree, m_nodes[static_cast<std::size_t>(index)], node);
    }
    HRESULT get_length(LONG* length) override {
        if (!length) return E_POINTER;
        *length = static_cast<LONG>(m_nodes.size());
        return S_OK;
    }
    HRESULT nextNode(IXMLDOMNode** node) override {
        HRESULT hr = get_item(static_cast<LONG>(m_next), node);
        // The position moves only when a node was delivered. With two matches, the calls return
        // items 0 and 1, then S_FALSE at index 2, and stay there until reset.
        if (hr == S_OK) ++m_next;
        return hr;
    }
    HRESULT reset() override {
        m_next = 0;
        return S_OK;
    }

private:
    TreeRef m_tree;
    std::vector<xmlNodePtr> m_nodes;
    std::size_t m_next = 0;
};

class DocumentObject final : public Object<IXMLDOMDocument> {
public:
    explicit DocumentObject(TreeRef tree) : m_tree(std::move(tree)) { m_tree->owner = this; }
    // Node objects may keep the tree alive after this, so the back pointer is cleared. From then
    // on get_ownerDocument on those nodes answers S_FALSE.
    ~DocumentObject() override { m_tree->owner = nullptr; }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        return Offer(
            riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode || riid == IID_IXMLDOMDocument,
            object);
    }
    HRESULT get_nodeName(BSTR* name) override { return NodeMethods::NodeName(Node(), name); }
    HRESULT get_nodeType(DOMNodeType* type) override { return NodeMethods::Type(Node(), type); }
    // A document has neither parent nor siblings, so null goes to Near, which checks the out
    // pointer and answers S_FALSE.
    HRESULT get_parentNode(IXMLDOMNode** parent) override { return NodeMethods::Near(m_tree, nullptr, parent); }
    HRESULT get_firstChild(IXMLDOMNode** child) override { return NodeMethods::Near(m_tree, Node()->children, child); }
    HRESULT get_nextSibling(IXMLDOMNode** sibling) override { return NodeMethods::Near(m_tree, nullptr, sibling); }
    HRESULT get_ownerDocument(IXMLDOMDocument** document) override {
        if (!document) return E_POINTER;
        *document = nullptr;
        return S_FALSE;
    }
    HRESULT appendChild(IXMLDOMNode* child, IXMLDOMNode** appended) override {
        return NodeMethods::Append(m_tree, Node(), child, appended);
    }
    HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** removed) override {
        return NodeMethods::Remove(m_tree, Node(), child, removed);
    }
    HRESULT get_text(BSTR* text) override { return NodeMethods::Text(Node(), text); }
    HRESULT put_text(BSTR) override { return E_FAIL; }
    HRESULT get_xml(BSTR* xml) override { return NodeMethods::Xml(Node(), xml); }
    HRESULT selectNodes(BSTR pattern, IXMLDOMNodeList** nodes) override {
        return NodeMethods::SelectAll(m_tree, Node(), pattern, nodes);
    }
    HRESULT selectSingleNode(BSTR pattern, IXMLDOMNode** node) override {
        return NodeMethods::SelectOne(m_tree, Node(), pattern, node);
    }

    HRESULT get_documentElement(IXMLDOMElement** element) override {
        if (!element) return E_POINTER;
        *element = nullptr;
        xmlNodePtr top = DocumentElementOf(m_tree->doc);
        if (!top) return S_FALSE;
        // The root found by libxml2 is an element, so HandOut makes a NodeObject, whose class
        // implements IXMLDOMElement; the cast relies on that.
        return HandOut(m_tree, top, reinterpret_cast<IXMLDOMNode**>(element));
    }
    HRESULT createElement(BSTR name, IXMLDOMElement** element) override {
        if (!element) return E_POINTER;
        *element = nullptr;
        std::string utf8;
        if (!XmlName(name, utf8)) return E_INVALIDARG;
        xmlNodePtr node = xmlNewDocNode(m_tree->doc, nullptr, Chars(utf8), nullptr);
        return Made(node, reinterpret_cast<IXMLDOMNode**>(element));
    }
    HRESULT createTextNode(BSTR text, IXMLDOMNode** node) override {
        if (!node) return E_POINTER;
        *node = nullptr;
        std::string utf8;
        if (!XmlText(text, utf8)) return E_INVALIDARG;
        return Made(xmlNewDocText(m_tree->doc, Chars(utf8)), node);
    }
    HRESULT createNode(VARIANT type, BSTR name, BSTR namespaceUri, IXMLDOMNode** node) override {
        if (!node) return E_POINTER;
        *node = nullptr;
        // Only nodes without a namespace can be made: a non-empty URI is refused, while a null or
        // empty one is accepted.
        if (namespaceUri && SysStringLen(namespaceUri) > 0) return E_INVALIDARG;
        LONG kind = NODE_INVALID;
        // The type may be a number or a word, and the word must match exactly: "element" works,
        // "Element" does not. A variant of another type leaves NODE_INVALID and ends in
        // E_INVALIDARG.
        if (type.vt == VT_I4) {
            kind = type.lVal;
        } else if (type.vt == VT_BSTR) {
            const std::u16string_view word = type.bstrVal ? WideView(type.bstrVal) : std::u16string_view();
            kind = word == u"element" ? NODE_ELEMENT : word == u"text" ? NODE_TEXT : NODE_INVALID;
        }
        if (kind == NODE_ELEMENT) {
            IXMLDOMElement* element = nullptr;
            HRESULT hr = createElement(name, &element);
            *node = element;
            return hr;
        }
        // The name is ignored for a text node, which starts out empty and can be filled through
        // put_text.
        if (kind == NODE_TEXT) return createTextNode(nullptr, node);
        return E_INVALIDARG;
    }
    // A file that cannot be found or opened returns an error before Parse is reached, so the
    // current tree stays. A file that opens but does not parse leaves the document empty and
    // returns S_FALSE.
    HRESULT load(VARIANT source, VARIANT_BOOL* success) override {
        if (success) *success = VARIANT_FALSE;
        if (source.vt != VT_BSTR || !source.bstrVal) return E_INVALIDARG;
        std::string file;
        if (!detail::FileNameFromWide(source.bstrVal, SysStringLen(source.bstrVal), file)) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        return Parse(bytes, success);
    }
    HRESULT loadXML(BSTR xml, VARIANT_BOOL* success) override {
        if (success) *success = VARIANT_FALSE;
        std::string utf8;
        const std::u16string_view view = xml ? WideView(xml, SysStringLen(xml)) : std::u16string_view();
        // Text with an unpaired surrogate is treated as a failed parse: the document is emptied
        // and the result is S_FALSE with `success` false.
        if (!view.empty() && !ToNarrow(CP_UTF8, view, utf8, WC_ERR_INVALID_CHARS)) return Replace(NewTree(), S_FALSE);
        // The text is 16-bit: whatever encoding a declaration names, it is
        // read as the UTF-8 it was turned into.
        return Parse(utf8, success, "UTF-8");
    }
    HRESULT save(VARIANT destination) override {
        if (destination.vt != VT_BSTR || !destination.bstrVal) return E_INVALIDARG;
        std::string file;
        if (!detail::FileNameFromWide(destination.bstrVal, SysStringLen(destination.bstrVal), file)) {
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        }
        // The text is built before the file is opened, as opening truncates whatever was there.
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + Serialised(Node());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        out << text;
        // Closing flushes the stream, so a write that fails only at that point still shows in the
        // test below.
        out.close();
        return out ? S_OK : STG_E_WRITEFAULT;
    }

private:
    // libxml2 gives xmlDoc and xmlNode the same leading fields (type, children, last, parent and
    // siblings), which lets the shared node methods and LinkLast treat the document as a node.
    xmlNodePtr Node() const { return reinterpret_cast<xmlNodePtr>(m_tree->doc); }

    HRESULT Made(xmlNodePtr node, IXMLDOMNode** out) {
        if (!node) return E_OUTOFMEMORY;
        // The node joins the loose list before it is handed out, so if HandOut fails the tree
        // still owns it and frees it in the end.
        m_tree->loose.push_back(node);
        return HandOut(m_tree, node, out);
    }

    // Parses into a new tree and swaps it in, never altering the old one. Malformed input, empty
    // input included, leaves an empty document and returns S_FALSE; `success` becomes true only
    // after the new tree is in place.
    HRESULT Parse(const std::string& bytes, VARIANT_BOOL* success, const char* encoding = nullptr) {
        std::call_once(g_parserReady, [] { xmlInitParser(); });
        // No network access while parsing, and no messages printed by libxml2; failure shows only
        // as a null document.
        constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
        // xmlReadMemory takes its length as an int, so larger input is handled as a failed parse
        // and not cut short by the cast.
        xmlDocPtr doc = bytes.size() > INT_MAX
                            ? nullptr
                            : xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, kOptions);
        // A document type declaration could define entities; none is taken.
        if (doc && (doc->intSubset || doc->extSubset)) {
            xmlFreeDoc(doc);
            doc = nullptr;
        }
        if (!doc) return Replace(NewTree(), S_FALSE);
        HRESULT hr = Replace(NewTree(doc), S_OK);
        if (success && hr == S_OK) *success = VARIANT_TRUE;
        return hr;
    }

    // The document's tree becomes `tree`; nodes of the old one keep it.
    HRESULT Replace(TreeRef tree, HRESULT result) {
        // Tested before anything changes, so when memory runs out the document keeps its old tree.
        if (!tree) return E_OUTOFMEMORY;
        // The old tree may live on through its nodes, so it must stop naming this object as owner.
        // Those nodes can no longer be appended here, because Append compares trees.
        m_tree->owner = nullptr;
        m_tree = std::move(tree);
        m_tree->owner = this;
        return result;
    }

    TreeRef m_tree;
};

HRESULT HandOut(const TreeRef& tree, xmlNodePtr node, IXMLDOMNode** out) {
    *out = nullptr;
    if (node->type == XML_DOCUMENT_NODE) {
        // The tree can outlive its document object, or have been replaced in it, and then there is
        // no object to return for the document node.
        if (!tree->owner) return S_FALSE;
        tree->owner->AddRef();
        *out = tree->owner;
        return S_OK;
    }
    auto* object = new (std::nothrow) NodeObject(tree, node);
    if (!object) return E_OUTOFMEMORY;
    *out = object;
    return S_OK;
}

HRESULT NodeMethods::Owner(const TreeRef& tree, IXMLDOMDocument** document) {
    if (!document) return E_POINTER;
    *document = nullptr;
    if (!tree->owner) return S_FALSE;
    tree->owner->AddRef();
    *document = tree->owner;
    return S_OK;
}

HRESULT NodeMethods::Append(const TreeRef& tree, xmlNodePtr parent, IXMLDOMNode* child, IXMLDOMNode** appended) {
    if (appended) *appended = nullptr;
    NodeObject* object = Implementation(child);
    // Nodes from another document, or from this one before a load, are refused: their memory
    // belongs to another tree, which would free them under this one.
    if (!object || object->GetTree() != tree) return E_INVALIDARG;
    xmlNodePtr node = object->GetNode();
    if (Contains(node, parent)) return E_INVALIDARG;
    if (parent->type == XML_DOCUMENT_NODE) {
        const bool allowed =
            node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE ||
            (node->type == XML_ELEMENT_NODE && (!DocumentElementOf(tree->doc) || DocumentElementOf(tree->doc) == node));
        if (!allowed) return E_FAIL;
    } else if (parent->type != XML_ELEMENT_NODE) {
        return E_FAIL;
    }
    // A node with a parent is unlinked from its old place, and one without is a loose root that
    // must leave the list. All checks come earlier, so a refused append changes nothing.
    if (node->parent) {
        xmlUnlinkNode(node);
    } else {
        std::erase(tree->loose, node);
    }
    LinkLast(parent, node);
    if (appended) {
        child->AddRef();
        *appended = child;
    }
    return S_OK;
}

HRESULT NodeMethods::Remove(const TreeRef& tree, xmlNodePtr parent, IXMLDOMNode* child, IXMLDOMNode** removed) {
    if (removed) *removed = nullptr;
    NodeObject* object = Implementation(child);
    // Only a direct child can be removed. Since `parent` is not null, this also rules out a node
    // that is already loose and would otherwise be listed twice.
    if (!object || object->GetTree() != tree || object->GetNode()->parent != parent) return E_INVALIDARG;
    Loosen(*tree, object->GetNode());
    if (removed) {
        child->AddRef();
        *removed = child;
    }
    return S_OK;
}

HRESULT NodeMethods::SelectAll(const TreeRef& tree, xmlNodePtr node, BSTR pattern, IXMLDOMNodeList** nodes) {
    if (!nodes) return E_POINTER;
    *nodes = nullptr;
    std::vector<xmlNodePtr> found;
    if (HRESULT hr = Select(tree, node, pattern, 0, found); FAILED(hr)) return hr;
    auto* list = new (std::nothrow) NodeList(tree, std::move(found));
    if (!list) return E_OUTOFMEMORY;
    *nodes = list;
    return S_OK;
}

// A single static object, so its reference counts are fixed numbers and QueryInterface has nothing
// to count.
class DocumentFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *object = this;
        return S_OK;
    }
    // The factory lives as long as the platform.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        TreeRef tree = NewTree();
        if (!tree) return E_OUTOFMEMORY;
        auto* document = new (std::nothrow) DocumentObject(std::move(tree));
        if (!document) return E_OUTOFMEMORY;
        HRESULT hr = document->QueryInterface(riid, object);
        // Drops the reference from construction: the count goes 1, 2 after a successful
        // QueryInterface, then back to 1 for the caller. If the interface was refused, it goes
        // from 1 to 0 and the document is destroyed.
        document->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

DocumentFactory g_documentFactory;

} // namespace

namespace detail {

// The return value only says whether the class id is known here. With a known class and a refused
// interface it is still true, and `result` carries E_NOINTERFACE; for an unknown class `result` is
// left untouched.
bool BuiltinClassObject(REFCLSID clsid, REFIID riid, void** object, HRESULT& result) {
    if (clsid != CLSID_DOMDocument) return false;
    result = g_documentFactory.QueryInterface(riid, object);
    return true;
}

} // namespace detail

} // namespace win
