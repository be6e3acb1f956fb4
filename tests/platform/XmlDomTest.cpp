// The platform's XML document object model: a class of the platform itself,
// nodes that keep their tree, trees XML allows and patterns.
#include <gtest/gtest.h>

#include <string>

#include "WideText.h"
#include "qelplat/bstr.h"
#include "qelplat/comptr.h"
#include "qelplat/xmldom.h"

using namespace win;
using qeltest::U;
using qeltest::W;

namespace {

// A system string for one call.
class Sys {
public:
    // The length comes from the string itself, not from a terminator, so control characters and
    // half surrogate pairs reach the call under test unchanged.
    explicit Sys(const std::u16string& text) : m_text(SysAllocStringLen(W(text), static_cast<UINT>(text.size()))) {}
    // Not copyable: two owners would free the same string twice.
    Sys(const Sys&) = delete;
    Sys& operator=(const Sys&) = delete;
    // As a temporary argument the string lives until the end of the full expression, so it
    // outlasts the call it is passed to and is freed right after it.
    ~Sys() { SysFreeString(m_text); }
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

// Takes over a string that a getter handed out: copies it, then frees it. The BSTR must not be
// used afterwards. A null one is read with length 0.
std::u16string Taken(BSTR text) {
    std::u16string out = U(text, text ? SysStringLen(text) : 0);
    SysFreeString(text);
    return out;
}

std::u16string XmlOf(IXMLDOMNode* node) {
    BSTR xml = nullptr;
    EXPECT_EQ(node->get_xml(&xml), S_OK);
    return Taken(xml);
}

class XmlDomTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SUCCEEDED also lets S_FALSE through, which means COM was already initialized on this
        // thread. That counts as an initialization too and needs its own CoUninitialize.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_EQ(
            CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, doc.OutVoid()),
            S_OK);
    }
    void TearDown() override {
        // The document has to be released while COM is still up. The destructor of the member
        // would run only after TearDown, and so after CoUninitialize.
        doc = nullptr;
        CoUninitialize();
    }

    ComPtr<IXMLDOMElement> Element(const char16_t* name) {
        ComPtr<IXMLDOMElement> element;
        EXPECT_EQ(doc->createElement(Sys(name), element.ReleaseAndGetAddressOf()), S_OK);
        return element;
    }
    // Both the result and the flag have to report success. A failed ASSERT leaves only this
    // helper, so the calling test still runs on with whatever the document holds.
    void Load(const char16_t* text) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(doc->loadXML(Sys(text), &ok), S_OK)
            << std::string(text, text + std::char_traits<char16_t>::length(text));
        ASSERT_EQ(ok, VARIANT_TRUE);
    }
    // The texts of what `pattern` selects from the document element, joined by "|".
    std::u16string Selected(const char16_t* pattern, HRESULT* result = nullptr) {
        ComPtr<IXMLDOMElement> top;
        EXPECT_EQ(doc->get_documentElement(top.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IXMLDOMNodeList> list;
        const HRESULT hr = top->selectNodes(Sys(pattern), list.ReleaseAndGetAddressOf());
        // The result is handed out before the failure return, so callers can also check the code
        // of a refused pattern.
        if (result) *result = hr;
        // A marker of its own, because an empty string already means that the pattern was read and
        // matched nothing.
        if (FAILED(hr)) return u"<refused>";
        std::u16string joined;
        LONG length = 0;
        EXPECT_EQ(list->get_length(&length), S_OK);
        for (LONG i = 0; i < length; ++i) {
            ComPtr<IXMLDOMNode> node;
            EXPECT_EQ(list->get_item(i, node.ReleaseAndGetAddressOf()), S_OK);
            BSTR text = nullptr;
            EXPECT_EQ(node->get_text(&text), S_OK);
            // The separator depends on the index, not on what is joined so far, so a node with
            // empty text still shows as a place between bars.
            if (i) joined += u'|';
            joined += Taken(text);
        }
        return joined;
    }

    ComPtr<IXMLDOMDocument> doc;
};

TEST_F(XmlDomTest, TheClassNeedsNoRegistryEntry) {
    ComPtr<IXMLDOMNode> asNode;
    EXPECT_EQ(doc->QueryInterface(IID_IXMLDOMNode, asNode.OutVoid()), S_OK);
    ComPtr<IXMLDOMElement> notAnElement;
    // The document is a node but not an element, so the second query has to fail.
    EXPECT_EQ(doc->QueryInterface(IID_IXMLDOMElement, notAnElement.OutVoid()), E_NOINTERFACE);
}

TEST_F(XmlDomTest, NodesKeepTheirTreeAfterTheDocumentGoes) {
    Load(u"<XML><a>one</a></XML>");
    ComPtr<IXMLDOMElement> top;
    ASSERT_EQ(doc->get_documentElement(top.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IXMLDOMElement> loose = Element(u"loose");
    // From here on only the two element pointers hold on to anything: one into the loaded tree,
    // one to an element that was never inserted.
    doc = nullptr;
    EXPECT_EQ(XmlOf(top.Get()), u"<XML><a>one</a></XML>");
    EXPECT_EQ(XmlOf(loose.Get()), u"<loose/>");
    ComPtr<IXMLDOMDocument> owner;
    // The elements keep the nodes alive but not the document object, so there is no owner left to
    // return. That is S_FALSE, not an error.
    EXPECT_EQ(top->get_ownerDocument(owner.ReleaseAndGetAddressOf()), S_FALSE);
}

TEST_F(XmlDomTest, TextNodesSideBySideStayTwoNodes) {
    ComPtr<IXMLDOMElement> parent = Element(u"p");
    ComPtr<IXMLDOMNode> first, second;
    ASSERT_EQ(doc->createTextNode(Sys(u"a"), first.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(doc->createTextNode(Sys(u"b"), second.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(parent->appendChild(first.Get(), nullptr), S_OK);
    ASSERT_EQ(parent->appendChild(second.Get(), nullptr), S_OK);
    // Had the second append merged the texts into one node "ab", taking out the first would not
    // leave exactly "b" behind.
    ASSERT_EQ(parent->removeChild(first.Get(), nullptr), S_OK);
    BSTR text = nullptr;
    ASSERT_EQ(first->get_text(&text), S_OK); // still a node of its own
    EXPECT_EQ(Taken(text), u"a");
    EXPECT_EQ(XmlOf(parent.Get()), u"<p>b</p>");
}

TEST_F(XmlDomTest, TreesXmlDoesNotAllowAreRefused) {
    ComPtr<IXMLDOMElement> a = Element(u"a"), b = Element(u"b");
    ASSERT_EQ(a->appendChild(b.Get(), nullptr), S_OK);
    // At this point b is already a child of a, so the append would close a cycle.
    EXPECT_EQ(b->appendChild(a.Get(), nullptr), E_INVALIDARG); // a would contain itself
    EXPECT_EQ(doc->appendChild(a.Get(), nullptr), S_OK);
    ComPtr<IXMLDOMElement> second = Element(u"c");
    // The document already has a as its top element. The refusal is E_FAIL here, while a cycle, a
    // node that is no child and a node of another document give E_INVALIDARG.
    EXPECT_EQ(doc->appendChild(second.Get(), nullptr), E_FAIL); // one document element
    ComPtr<IXMLDOMNode> text;
    ASSERT_EQ(doc->createTextNode(Sys(u"t"), text.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(text->appendChild(second.Get(), nullptr), E_FAIL);
    EXPECT_EQ(b->removeChild(second.Get(), nullptr), E_INVALIDARG);

    ComPtr<IXMLDOMDocument> other;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, other.OutVoid()),
              S_OK);
    ComPtr<IXMLDOMElement> foreign;
    ASSERT_EQ(other->createElement(Sys(u"f"), foreign.ReleaseAndGetAddressOf()), S_OK);
    // The node itself is well formed. It is refused because another document created it.
    EXPECT_EQ(b->appendChild(foreign.Get(), nullptr), E_INVALIDARG);
}

TEST_F(XmlDomTest, TextXmlCannotHoldIsRefusedBeforeItIsStored) {
    ComPtr<IXMLDOMElement> e = Element(u"e");
    ComPtr<IXMLDOMNode> node;
    // XML 1.0 has no place for U+0001, nor for a surrogate without its partner. The second string
    // is built by count and holds the single unit D800.
    const std::u16string control(u"a\u0001b"), lone(1, u'\xD800');
    EXPECT_EQ(doc->createTextNode(Sys(control), node.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(doc->createTextNode(Sys(lone), node.ReleaseAndGetAddressOf()), E_INVALIDARG);
    ComPtr<IXMLDOMElement> bad;
    EXPECT_EQ(doc->createElement(Sys(u"1a"), bad.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(doc->createElement(Sys(u"a b"), bad.ReleaseAndGetAddressOf()), E_INVALIDARG);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(W(u"x\"<&y"));
    EXPECT_EQ(e->setAttribute(Sys(u"v"), value), S_OK);
    // Frees the string held by the variant and empties it, so that the same variant can take a
    // number next.
    VariantClear(&value);
    // The quote, the less-than sign and the ampersand are stored as given and escaped only in the
    // XML text.
    EXPECT_EQ(XmlOf(e.Get()), u"<e v=\"x&quot;&lt;&amp;y\"/>");
    value.vt = VT_I4;
    value.lVal = -3;
    EXPECT_EQ(e->setAttribute(Sys(u"n"), value), S_OK);
    VARIANT read;
    EXPECT_EQ(e->getAttribute(Sys(u"n"), &read), S_OK);
    // Attributes are read back as text whatever type was set: the VT_I4 value -3 returns as the
    // string "-3".
    ASSERT_EQ(read.vt, VT_BSTR);
    EXPECT_EQ(U(read.bstrVal), u"-3");
    VariantClear(&read);
    EXPECT_EQ(e->getAttribute(Sys(u"missing"), &read), S_FALSE);
    // A missing attribute gives VT_NULL with S_FALSE, which keeps it apart from one that is there
    // but empty. A null variant owns nothing, so it needs no clearing.
    EXPECT_EQ(read.vt, VT_NULL);
}

TEST_F(XmlDomTest, PatternsSelectInDocumentOrderAndRefuseWhatTheyDoNotRead) {
    // Indexes count from 0 within each parent: a/b[0] takes the first b of both a elements, giving
    // 1|3. Conditions apply from left to right: [@n='1'] leaves one a, so a following [1] finds
    // nothing. The text of an element joins that of its children, hence 12 for the first a.
    Load(u"<XML><a n=\"1\"><b>1</b><b>2</b></a><a n=\"2\"><b>3</b></a><c>4</c></XML>");
    struct Case {
        const char16_t* pattern;
        const char16_t* selected;
    } cases[] = {
        {u"./a/b", u"1|2|3"},   {u"a/b[0]", u"1|3"}, {u"./a[@n=\"2\"]/b", u"3"},
        {u"./*", u"12|3|4"},    {u"/XML/c", u"4"},   {u"./a[@n='1'][1]", u""},
        {u"./a[1]/b[0]", u"3"}, {u"./x", u""},       {u"./a[@n=\"1\"]/b[5]", u""},
    };
    for (const Case& c : cases) {
        HRESULT hr = S_OK;
        EXPECT_EQ(Selected(c.pattern, &hr), c.selected) << std::string(c.pattern, c.pattern + 20);
        EXPECT_EQ(hr, S_OK);
    }
    // Some of these are cut short or malformed. Others, such as //a, are ordinary XPath that this
    // reader does not take; they must fail, not select nothing.
    for (const char16_t* refused : {u"", u"./", u"./a[", u"./a[@n=\"1]", u"./a[x]", u"//a", u"./a/", u".a"}) {
        HRESULT hr = S_OK;
        Selected(refused, &hr);
        EXPECT_EQ(hr, E_INVALIDARG);
    }
}

TEST_F(XmlDomTest, AnAbsolutePatternFindsNothingFromANodeOutsideTheTree) {
    // The element has the very name the pattern asks for, but it was never appended, so a match by
    // name alone would show up here.
    ComPtr<IXMLDOMElement> loose = Element(u"XML");
    ComPtr<IXMLDOMNode> found;
    EXPECT_EQ(loose->selectSingleNode(Sys(u"/XML"), found.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_EQ(found.Get(), nullptr);
}

TEST_F(XmlDomTest, ADocumentTypeDeclarationDoesNotParse) {
    // Starts as true, so the check below proves that loadXML wrote the flag.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(doc->loadXML(Sys(u"<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    ComPtr<IXMLDOMElement> top;
    EXPECT_EQ(doc->get_documentElement(top.ReleaseAndGetAddressOf()), S_FALSE);
}

} // namespace
