// The library's XML document over the platform's DOM.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "NodeTreeFixture.h"
#include "qelplat/com.h"
#include "xml/QelXmlDocument.h"

namespace {

using qeltest::S;
using qeltest::Text;

class XmlDocumentTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(win::SUCCEEDED(win::CoInitializeEx(nullptr, win::COINIT_APARTMENTTHREADED))); }
    void TearDown() override { win::CoUninitialize(); }

    std::u16string TextOf(const char16_t* pattern) {
        win::ComPtr<win::IXMLDOMNode> node;
        if (doc.SelectNode(nullptr, S(pattern), node.ReleaseAndGetAddressOf()) != 0) return u"<none>";
        CQelString text;
        EXPECT_EQ(CQelXmlDocument::GetText(node.Get(), text), 0);
        return Text(text);
    }

    CQelXmlDocument doc;
};

TEST_F(XmlDocumentTest, ANewDocumentAndOneAfterAnEmptyOrMalformedTextIsAnEmptyXmlElement) {
    EXPECT_EQ(Text(doc.GetXml()), u"<XML/>");
    EXPECT_EQ(doc.LoadText(S(u"")), 0);
    EXPECT_EQ(Text(doc.GetXml()), u"<XML/>");
    EXPECT_NE(doc.LoadText(S(u"<XML><a></XML>")), 0);
    EXPECT_EQ(Text(doc.GetXml()), u"<XML/>");
}

TEST_F(XmlDocumentTest, TheRootIsTheDocumentElementWhateverStandsBeforeIt) {
    for (const char16_t* text : {u"<?xml version=\"1.0\"?><!-- c --><?pi x?><XML><a>1</a></XML>",
                                 u"<!-- first --><XML><a>1</a></XML>", u"<XML><a>1</a></XML>"}) {
        ASSERT_EQ(doc.LoadText(S(text)), 0) << static_cast<const char*>(S(text));
        EXPECT_EQ(TextOf(u"./a"), u"1") << static_cast<const char*>(S(text));
    }
}

TEST_F(XmlDocumentTest, AppendAndSetTextLeaveExactlyTheChildrenAsked) {
    win::ComPtr<win::IXMLDOMNode> a, b;
    ASSERT_EQ(doc.AppendElement(nullptr, S(u"a"), S(u""), a.ReleaseAndGetAddressOf()), 0);
    EXPECT_EQ(Text(doc.GetXml()), u"<XML><a/></XML>");
    ASSERT_EQ(doc.AppendElement(a.Get(), S(u"b"), S(u"x < y & \"z\""), b.ReleaseAndGetAddressOf()), 0);
    EXPECT_EQ(TextOf(u"./a/b"), u"x < y & \"z\"");
    EXPECT_EQ(doc.SetText(a.Get(), S(u"")), 0);
    EXPECT_EQ(Text(doc.GetXml()), u"<XML><a/></XML>");
    EXPECT_EQ(doc.SetText(a.Get(), S(u"t")), 0);
    EXPECT_EQ(Text(doc.GetXml()), u"<XML><a>t</a></XML>");
    EXPECT_EQ(doc.SetText(nullptr, S(u"t")), static_cast<win::HRESULT>(0x80004003u));
}

TEST_F(XmlDocumentTest, IndexesCountFromZeroAndPastTheEndFindNothing) {
    ASSERT_EQ(doc.LoadText(S(u"<XML><p n=\"a\">0</p><p n=\"b\">1</p><q/><p n='say \"hi\"'>2</p></XML>")), 0);
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
    } cases[] = {
        {u"./p[0]", u"0"},
        {u"./p[2]", u"2"},
        {u"./p[3]", u"<none>"},
        {u"./p[@n=\"b\"]", u"1"},
        {u"./p[@n=\"B\"]", u"<none>"},
        {u"./*[1]", u"1"},
        {u"./p[@n=\"say \"\"hi\"\"\"]", u"2"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextOf(c.pattern), c.text) << static_cast<const char*>(S(c.pattern));
}

TEST_F(XmlDocumentTest, AValueWithQuotesMakesALiteralThatFindsExactlyIt) {
    ASSERT_EQ(doc.LoadText(S(u"<XML><p n='a\"]/x'>1</p><p n=\"a\">2</p></XML>")), 0);
    CQelString pattern("./p[@n=");
    pattern += CQelXmlDocument::PatternLiteral(S(u"a\"]/x"));
    pattern += "]";
    win::ComPtr<win::IXMLDOMNode> node;
    ASSERT_EQ(doc.SelectNode(nullptr, pattern, node.ReleaseAndGetAddressOf()), 0);
    CQelString text;
    ASSERT_EQ(CQelXmlDocument::GetText(node.Get(), text), 0);
    EXPECT_EQ(Text(text), u"1");
}

TEST_F(XmlDocumentTest, AttributesReadEmptyWhenAbsentAndNeedAnElement) {
    ASSERT_EQ(doc.LoadText(S(u"<XML a=\"1\">t</XML>")), 0);
    CQelString value("stale");
    EXPECT_EQ(CQelXmlDocument::GetAttribute(doc.GetRoot(), S(u"missing"), value), 0);
    EXPECT_EQ(Text(value), u"");
    EXPECT_EQ(CQelXmlDocument::GetAttribute(doc.GetRoot(), S(u"a"), value), 0);
    EXPECT_EQ(Text(value), u"1");
    win::ComPtr<win::IXMLDOMNode> text;
    ASSERT_EQ(doc.GetRoot()->get_firstChild(text.ReleaseAndGetAddressOf()), win::S_OK);
    EXPECT_EQ(CQelXmlDocument::GetAttribute(text.Get(), S(u"a"), value), win::E_FAIL);
    EXPECT_EQ(CQelXmlDocument::GetAttribute(nullptr, S(u"a"), value), win::E_POINTER);
}

TEST_F(XmlDocumentTest, ANodeOutlivesItsDocument) {
    win::ComPtr<win::IXMLDOMNode> kept;
    {
        CQelXmlDocument short_lived;
        ASSERT_EQ(short_lived.LoadText(S(u"<XML><a>kept</a></XML>")), 0);
        ASSERT_EQ(short_lived.SelectNode(nullptr, S(u"./a"), kept.ReleaseAndGetAddressOf()), 0);
        ASSERT_EQ(short_lived.LoadText(S(u"<XML/>")), 0); // another tree, the old one stays for the node
    }
    CQelString text;
    ASSERT_EQ(CQelXmlDocument::GetText(kept.Get(), text), 0);
    EXPECT_EQ(Text(text), u"kept");
}

TEST_F(XmlDocumentTest, LoadFileTellsAMissingFileFromABadOne) {
    EXPECT_EQ(doc.LoadFile(S(u"")), QEL_XML_E_NOFILENAME);
    EXPECT_EQ(doc.LoadFile(S(u"/no/such/file.xml")), 2);
    const std::string path = ::testing::TempDir() + "skin.xml";
    std::ofstream(path) << "<!-- skin --><XML><CurrentSkin><SkinName>Silver</SkinName></CurrentSkin></XML>";
    ASSERT_EQ(doc.LoadFile(CQelString(path.c_str())), 0);
    EXPECT_EQ(TextOf(u"/XML/CurrentSkin/SkinName"), u"Silver");
    std::ofstream(path) << "<XML>";
    EXPECT_EQ(doc.LoadFile(CQelString(path.c_str())), QEL_XML_NOTFOUND);
    std::remove(path.c_str());
}

TEST_F(XmlDocumentTest, ADocumentTypeDeclarationIsRefused) {
    EXPECT_NE(doc.LoadText(S(u"<!DOCTYPE XML [<!ENTITY e \"boom\">]><XML>&e;</XML>")), 0);
    EXPECT_EQ(Text(doc.GetXml()), u"<XML/>");
}

} // namespace
