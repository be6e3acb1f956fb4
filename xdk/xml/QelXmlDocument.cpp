/*
 * Wraps the platform's DOM behind calls that take and give the library's own strings and report
 * through result codes. One document and one root element are the shared state; EnsureDocument
 * fills in whichever is missing, and the operations that need them call it first. The loads drop
 * the root before anything else and set it again only through TakeRoot, so after a failed load the
 * next operation starts from a fresh root. Reading and writing text or attributes works on the
 * given node alone and never touches that state. System strings are freed here on both success and
 * failure paths.
 */
#include "xml/QelXmlDocument.h"

#include "qelplat/bstr.h"
#include "qelplat/file.h"
#include "qelplat/lasterror.h"

namespace {

// A system string for a DOM call; freed at the end of the statement's scope.
class Text {
public:
    // A null pointer after this means the allocation failed, because an empty string still gets an
    // allocated system string; that is what Made tests. Copying is deleted since two owners would
    // free the same string twice.
    explicit Text(const CQelString& text) : m_text(win::SysAllocStringLen(text, text.GetLength())) {}
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { win::SysFreeString(m_text); }
    win::BSTR Get() const { return m_text; }
    bool Made() const { return m_text != nullptr; }

private:
    win::BSTR m_text;
};

// Takes over a string that a DOM call allocated: copies it, then frees it, so the caller must not
// use `text` again. Null reads as an empty string, and freeing null does nothing.
CQelString Taken(win::BSTR text) {
    CQelString out(text ? text : reinterpret_cast<const unsigned short*>(u""));
    win::SysFreeString(text);
    return out;
}

} // namespace

CQelXmlDocument::~CQelXmlDocument() {
    m_root = nullptr;
    m_document = nullptr;
}

// Creates only what is absent, so repeated calls cost little and keep the present root. COM must
// already be initialised on the calling thread, or the creation fails and its code is returned.
win::HRESULT CQelXmlDocument::EnsureDocument() {
    if (!m_document) {
        win::HRESULT hr = win::CoCreateInstance(win::CLSID_DOMDocument, nullptr, win::CLSCTX_INPROC_SERVER,
                                                win::IID_IXMLDOMDocument, m_document.OutVoid());
        if (win::FAILED(hr)) return hr;
    }
    if (!m_root) {
        Text name(CQelString("XML"));
        if (!name.Made()) return win::E_OUTOFMEMORY;
        win::ComPtr<win::IXMLDOMElement> root;
        win::HRESULT hr = m_document->createElement(name.Get(), root.ReleaseAndGetAddressOf());
        if (win::FAILED(hr)) return hr;
        if (!root) return win::E_FAIL;
        m_root = root;
    }
    return 0;
}

// A failure also gives an empty string. After loading an empty text the result is not empty,
// because a fresh XML element is made first.
CQelString CQelXmlDocument::GetXml() {
    if (EnsureDocument() != 0) return CQelString("");
    win::BSTR xml = nullptr;
    if (win::FAILED(m_root->get_xml(&xml))) return CQelString("");
    return Taken(xml);
}

// A failure to create the new document is not reported here; the next operation tries again and
// returns the code. Nodes handed out earlier still belong to the old document.
void CQelXmlDocument::Reset() {
    m_root = nullptr;
    m_document = nullptr;
    (void)EnsureDocument();
}

win::HRESULT CQelXmlDocument::LoadFile(const CQelString& path) {
    if (win::HRESULT hr = EnsureDocument(); hr != 0) return hr;
    m_root = nullptr;
    if (path.IsEmpty()) return QEL_XML_E_NOFILENAME;
    // The system error number is returned as it is, for example 2 for a file that is not there.
    // Such a number is positive and FAILED does not catch it, so callers must compare the result
    // with 0.
    if (win::GetFileAttributesA(static_cast<const char*>(path)) == win::INVALID_FILE_ATTRIBUTES) {
        return static_cast<win::HRESULT>(win::GetLastError());
    }
    win::VARIANT source;
    win::VariantInit(&source);
    source.vt = win::VT_BSTR;
    // The variant owns this copy, and VariantClear frees it after the load.
    source.bstrVal = path.GetCopy();
    if (!source.bstrVal) return win::E_OUTOFMEMORY;
    win::VARIANT_BOOL loaded = win::VARIANT_FALSE;
    win::HRESULT hr = m_document->load(source, &loaded);
    win::VariantClear(&source);
    return TakeRoot(hr, loaded);
}

win::HRESULT CQelXmlDocument::LoadText(const CQelString& text) {
    if (win::HRESULT hr = EnsureDocument(); hr != 0) return hr;
    m_root = nullptr;
    // Empty text is a success, not a parse failure. The root is already gone, so GetRoot gives
    // null until some operation runs EnsureDocument.
    if (text.IsEmpty()) return 0;
    Text xml(text);
    if (!xml.Made()) return win::E_OUTOFMEMORY;
    win::VARIANT_BOOL loaded = win::VARIANT_FALSE;
    const win::HRESULT hr = m_document->loadXML(xml.Get(), &loaded);
    return TakeRoot(hr, loaded);
}

win::HRESULT CQelXmlDocument::TakeRoot(win::HRESULT hr, win::VARIANT_BOOL loaded) {
    if (win::FAILED(hr)) return hr;
    // Text that is not well-formed comes back with a success-class code and only this flag
    // cleared, so the FAILED test alone would miss it.
    if (loaded != win::VARIANT_TRUE) return QEL_XML_NOTFOUND;
    // The document element, not the first child: a comment or processing
    // instruction may stand before it.
    win::ComPtr<win::IXMLDOMElement> top;
    hr = m_document->get_documentElement(top.ReleaseAndGetAddressOf());
    // A missing document element is reported as S_FALSE, which FAILED lets through; hence the
    // comparison with S_OK.
    if (hr != win::S_OK || !top) return QEL_XML_NOTFOUND;
    m_root = top;
    return 0;
}

win::HRESULT CQelXmlDocument::AppendElement(win::IXMLDOMNode* parent, const CQelString& name, const CQelString& text,
                                            win::IXMLDOMNode** element) {
    if (element) *element = nullptr;
    if (win::HRESULT hr = EnsureDocument(); hr != 0) return hr;
    Text elementName(name);
    if (!elementName.Made()) return win::E_OUTOFMEMORY;
    win::VARIANT type;
    win::VariantInit(&type);
    type.vt = win::VT_I4;
    type.lVal = win::NODE_ELEMENT;
    win::ComPtr<win::IXMLDOMNode> node;
    win::HRESULT hr = m_document->createNode(type, elementName.Get(), nullptr, node.ReleaseAndGetAddressOf());
    if (win::FAILED(hr)) return hr;
    win::ComPtr<win::IXMLDOMElement> asElement;
    if (!node || win::FAILED(node->QueryInterface(win::IID_IXMLDOMElement, asElement.OutVoid()))) {
        return win::E_NOINTERFACE;
    }
    if (element) {
        // The caller's own reference. It is handed out before the text and the parent are dealt
        // with, so the caller has to release it even when a later step fails.
        node->AddRef();
        *element = node.Get();
    }
    if (!text.IsEmpty()) {
        Text value(text);
        if (!value.Made()) return win::E_OUTOFMEMORY;
        win::ComPtr<win::IXMLDOMNode> textNode;
        hr = m_document->createTextNode(value.Get(), textNode.ReleaseAndGetAddressOf());
        if (win::FAILED(hr)) return hr;
        if (!textNode) return win::E_FAIL;
        hr = node->appendChild(textNode.Get(), nullptr);
        if (win::FAILED(hr)) return hr;
    }
    // Attaching comes last, so an earlier failure leaves the parent's children as they were.
    hr = (parent ? parent : m_root.Get())->appendChild(node.Get(), nullptr);
    return win::FAILED(hr) ? hr : 0;
}

win::HRESULT CQelXmlDocument::SetText(win::IXMLDOMNode* element, const CQelString& text) {
    if (!element) return win::E_POINTER;
    win::ComPtr<win::IXMLDOMNode> child;
    (void)element->get_firstChild(child.ReleaseAndGetAddressOf());
    while (child) {
        // The next sibling is fetched before the removal, because a removed child no longer has
        // one and the loop would stop after the first.
        win::ComPtr<win::IXMLDOMNode> next;
        (void)child->get_nextSibling(next.ReleaseAndGetAddressOf());
        (void)element->removeChild(child.Get(), nullptr);
        child = std::move(next);
    }
    // The old children are gone by now, so an empty text simply clears the element, and a failure
    // further down leaves it empty. Attributes are not children and stay.
    if (text.IsEmpty()) return 0;
    Text value(text);
    if (!value.Made()) return win::E_OUTOFMEMORY;
    // The text node comes from the element's own document.
    win::ComPtr<win::IXMLDOMDocument> owner;
    (void)element->get_ownerDocument(owner.ReleaseAndGetAddressOf());
    if (!owner) return element->put_text(value.Get());
    win::ComPtr<win::IXMLDOMNode> textNode;
    win::HRESULT hr = owner->createTextNode(value.Get(), textNode.ReleaseAndGetAddressOf());
    if (win::FAILED(hr)) return hr;
    if (!textNode) return win::E_FAIL;
    hr = element->appendChild(textNode.Get(), nullptr);
    return win::FAILED(hr) ? hr : 0;
}

// The DOM's text of a node includes that of its descendants. On failure `text` keeps its former
// value.
win::HRESULT CQelXmlDocument::GetText(win::IXMLDOMNode* node, CQelString& text) {
    if (!node) return win::E_POINTER;
    win::BSTR value = nullptr;
    win::HRESULT hr = node->get_text(&value);
    if (win::FAILED(hr)) return hr;
    text = Taken(value);
    return 0;
}

win::HRESULT CQelXmlDocument::GetNodeXml(win::IXMLDOMNode* node, CQelString& xml) {
    if (!node) return win::E_POINTER;
    win::BSTR value = nullptr;
    win::HRESULT hr = node->get_xml(&value);
    if (win::FAILED(hr)) return hr;
    xml = Taken(value);
    return 0;
}

win::HRESULT CQelXmlDocument::SetAttribute(win::IXMLDOMNode* node, const CQelString& name, const CQelString& value) {
    if (!node) return win::E_POINTER;
    win::ComPtr<win::IXMLDOMElement> element;
    if (win::FAILED(node->QueryInterface(win::IID_IXMLDOMElement, element.OutVoid())) || !element) return win::E_FAIL;
    Text attribute(name);
    win::VARIANT text;
    win::VariantInit(&text);
    text.vt = win::VT_BSTR;
    // A null value becomes an allocated empty string, so that a null pointer in the check below
    // can only mean lack of memory.
    text.bstrVal = value.IsNull() ? win::SysAllocStringLen(nullptr, 0) : value.GetCopy();
    if (!attribute.Made() || !text.bstrVal) {
        win::VariantClear(&text);
        return win::E_OUTOFMEMORY;
    }
    win::HRESULT hr = element->setAttribute(attribute.Get(), text);
    win::VariantClear(&text);
    return hr;
}

win::HRESULT CQelXmlDocument::GetAttribute(win::IXMLDOMNode* node, const CQelString& name, CQelString& value) {
    if (!node) return win::E_POINTER;
    win::ComPtr<win::IXMLDOMElement> element;
    if (win::FAILED(node->QueryInterface(win::IID_IXMLDOMElement, element.OutVoid())) || !element) return win::E_FAIL;
    // Cleared before the lookup, so a failing lookup does not leave an old value behind.
    value = CQelString("");
    Text attribute(name);
    if (!attribute.Made()) return win::E_OUTOFMEMORY;
    win::VARIANT text;
    win::VariantInit(&text);
    win::HRESULT hr = element->getAttribute(attribute.Get(), &text);
    if (win::FAILED(hr)) return hr;
    // An absent attribute comes back as a null variant with S_FALSE, passes the FAILED test and
    // fails this one, leaving the value empty. Callers therefore cannot tell it from an attribute
    // set to "".
    if (text.vt == win::VT_BSTR && text.bstrVal) value = CQelString(text.bstrVal, win::SysStringLen(text.bstrVal));
    win::VariantClear(&text);
    return 0;
}

namespace {

// One of the DOM's selections (`select`) from `context`, or from the root;
// QEL_XML_NOTFOUND when it selects nothing.
template <class Found>
win::HRESULT Selected(win::IXMLDOMNode* context, win::IXMLDOMNode* root, const CQelString& pattern, Found** found,
                      win::HRESULT (win::IXMLDOMNode::*select)(win::BSTR, Found**)) {
    if (!found) return win::E_POINTER;
    *found = nullptr;
    Text text(pattern);
    if (!text.Made()) return win::E_OUTOFMEMORY;
    // The root is not null here, since both callers run EnsureDocument first.
    win::HRESULT hr = ((context ? context : root)->*select)(text.Get(), found);
    if (win::FAILED(hr)) return hr;
    // Only the pointer is tested. A node list that exists but holds no nodes counts as success, so
    // callers of SelectNodes must look at its length.
    return *found ? 0 : QEL_XML_NOTFOUND;
}

} // namespace

win::HRESULT CQelXmlDocument::SelectNode(win::IXMLDOMNode* context, const CQelString& pattern,
                                         win::IXMLDOMNode** node) {
    // The output pointer is cleared in Selected, so it stays unwritten when this step fails.
    if (win::HRESULT hr = EnsureDocument(); hr != 0) return hr;
    // Patterns start at the root element itself: "./Command" finds a Command directly below XML,
    // and XML is not named in it.
    return Selected(context, m_root.Get(), pattern, node, &win::IXMLDOMNode::selectSingleNode);
}

win::HRESULT CQelXmlDocument::SelectNodes(win::IXMLDOMNode* context, const CQelString& pattern,
                                          win::IXMLDOMNodeList** nodes) {
    if (win::HRESULT hr = EnsureDocument(); hr != 0) return hr;
    return Selected(context, m_root.Get(), pattern, nodes, &win::IXMLDOMNode::selectNodes);
}

CQelString CQelXmlDocument::PatternLiteral(const CQelString& value) {
    CQelString out("\"");
    // For example, the three characters a"b become the six characters "a""b", and an empty value
    // becomes two quotes.
    for (unsigned int i = 0; i < value.GetLength(); ++i) {
        const unsigned short c = value.GetAt(i);
        out += c;
        if (c == '"') out += c;
    }
    out += '"';
    return out;
}
