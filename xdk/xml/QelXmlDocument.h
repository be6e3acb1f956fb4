// CQelXmlDocument: one document of the platform's XML DOM and one root
// element in it, with the few operations the command documents, command
// events and the environment's skin files need. Every operation answers a
// 32-bit result code (0 success, 1 nothing found or a text that did not
// parse, 0x80004003 a missing node or output, 0x80004005 a node that is
// no element, 0x89990030 an empty file name, else the DOM's code or the
// system's error number); nothing throws.
//
// A fresh root is an element "XML" that stands outside the document, so
// that the document stays empty and the root's serialisation is the whole
// command text. After a parse the root is the parsed document element.
// Nodes handed out are counted references (the receiver releases them)
// and keep their document alive.
#pragma once

#include "foundation/QelExport.h"
#include "foundation/QelString.h"
#include "qelplat/comptr.h"
#include "qelplat/xmldom.h"

// A file name was empty.
constexpr win::HRESULT QEL_XML_E_NOFILENAME = static_cast<win::HRESULT>(0x89990030u);
// A pattern found nothing, or a text did not parse.
constexpr win::HRESULT QEL_XML_NOTFOUND = 1;

class QEL_XDK_API CQelXmlDocument {
public:
    CQelXmlDocument() = default;
    CQelXmlDocument(const CQelXmlDocument&) = delete;
    CQelXmlDocument& operator=(const CQelXmlDocument&) = delete;
    ~CQelXmlDocument();

    // Creates the document and a fresh root where they are missing.
    [[nodiscard]] win::HRESULT EnsureDocument();
    // The root serialised, without declaration; "" when there is none.
    CQelString GetXml();
    // A new empty document with a fresh root.
    void Reset();
    // The root after EnsureDocument (not referenced for the caller).
    win::IXMLDOMNode* GetRoot() const { return m_root.Get(); }

    [[nodiscard]] win::HRESULT LoadFile(const CQelString& path);
    // An empty text leaves no root (the next operation makes a fresh one).
    [[nodiscard]] win::HRESULT LoadText(const CQelString& text);

    // A new element `name` with `text` (none when empty) as the last child
    // of `parent` (null: the root), handed out through `element` when given.
    [[nodiscard]] win::HRESULT AppendElement(win::IXMLDOMNode* parent, const CQelString& name, const CQelString& text,
                                             win::IXMLDOMNode** element);
    // Replaces every child of `element` by one text node (none when empty).
    [[nodiscard]] win::HRESULT SetText(win::IXMLDOMNode* element, const CQelString& text);
    [[nodiscard]] static win::HRESULT GetText(win::IXMLDOMNode* node, CQelString& text);
    [[nodiscard]] static win::HRESULT GetNodeXml(win::IXMLDOMNode* node, CQelString& xml);
    [[nodiscard]] static win::HRESULT SetAttribute(win::IXMLDOMNode* node, const CQelString& name,
                                                   const CQelString& value);
    // An absent attribute gives 0 and an empty value.
    [[nodiscard]] static win::HRESULT GetAttribute(win::IXMLDOMNode* node, const CQelString& name, CQelString& value);

    // The first node `pattern` selects from `context` (null: the root);
    // 1 and no node when nothing matches.
    [[nodiscard]] win::HRESULT SelectNode(win::IXMLDOMNode* context, const CQelString& pattern,
                                          win::IXMLDOMNode** node);
    [[nodiscard]] win::HRESULT SelectNodes(win::IXMLDOMNode* context, const CQelString& pattern,
                                           win::IXMLDOMNodeList** nodes);

    // `value` as a literal of a pattern: between double quotes, each double
    // quote inside doubled, so that no value changes the pattern.
    static CQelString PatternLiteral(const CQelString& value);

private:
    // After a load that gave `hr` and `loaded`: its document element becomes
    // the root (QEL_XML_NOTFOUND when it did not load or has none).
    [[nodiscard]] win::HRESULT TakeRoot(win::HRESULT hr, win::VARIANT_BOOL loaded);

    win::ComPtr<win::IXMLDOMDocument> m_document;
    win::ComPtr<win::IXMLDOMNode> m_root;
};
