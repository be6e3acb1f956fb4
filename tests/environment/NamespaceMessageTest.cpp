// The namespace core's texts: last-error messages of objects and the
// connection message boxes of the proxy.
#include <gtest/gtest.h>

#include <string>

#include "QelNamespaceProxy.h"
#include "QelObject.h"
#include "ServiceTesting.h"
#include "WideText.h"
#include "qelplat/ui.h"

using qeltest::Utf8;

namespace {

// The using-declaration puts SetLastError in the public part, so the test can set a code without
// provoking a real failure in the library.
class Object : public CQelObject {
public:
    using CQelObject::SetLastError;
};

TEST(LastErrorMessage, LibraryCodesAndResultCodes) {
    // Codes from 0x10000000 carry a text id in their low part: 0x65 is id 101 and 0xfa1 is id
    // 4001. An unknown library code gives an empty message, while an unknown result code gives a
    // text that contains the code.
    struct {
        unsigned long code;
        const char* message;
    } const cases[] = {
        {0x10000035, "Could not create a child object using class factory methods."},
        {0x10000065, "Could not create a project object. There might be a problem using class factory methods.\n"},
        {0x10000fa1,
         "The internal data storage structure pointer is NULL! It may possible that you ran out of memory "
         "resources."},
        {0x1000000b, ""}, // a library code without a text
        {0, "The operation completed successfully"},
        {0x80004005, "general failure"},
        {0x89990237, "versions are identica"},
        {0x80070002, "The system cannot find the file specified"},
        {0x89990999, "unknown error (0x89990999)"},
    };
    // One object serves all rows, so each new code must replace the previous message. The row with
    // the empty text would reveal one that was left over.
    Object object;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        object.SetLastError(c.code);
        EXPECT_EQ(object.GetLastError(), c.code);
        EXPECT_EQ(Utf8(object.GetLastErrorMessage()), c.message);
    }
}

class ConnectMessages : public qelsvc::test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        m_previous = win::SetUserInterface(&m_ui);
        m_ui.SetFailureHandler([](const std::string& d) { ADD_FAILURE() << d; });
    }
    void TearDown() override {
        // An expected box that never appeared is a failure too, not just an unexpected one.
        EXPECT_EQ(m_ui.PendingExpectations(), 0u);
        // m_ui dies with the fixture, so the earlier interface is put back first; the base class
        // is taken down last, in reverse order of SetUp.
        win::SetUserInterface(m_previous);
        ServiceTest::TearDown();
    }

    win::ScriptedUserInterface m_ui;
    win::IUserInterface* m_previous = nullptr;
};

TEST_F(ConnectMessages, RefusedNamespaceShowsMessage973WithTheErrorText) {
    struct {
        win::HRESULT result;
        const char* text;
    } const cases[] = {
        {win::REGDB_E_CLASSNOTREG,
         "Cannot get access to the namespace.\nError was: Class not registered. Please call Qel technical support."},
        {win::MakeHResult(0x89990122u), "Cannot get access to the namespace.\nError was: cannot connect to server."},
        {win::E_ACCESSDENIED, "Cannot get access to the namespace.\nError was: Access is denied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Clears the box recorded for the previous row; the check for exactly one shown box would
        // otherwise fail from the second row on.
        m_ui.Reset();
        m_ui.Expect(win::IDOK, c.text, "QEL korvane");
        Controls().Inject("Registry.GetNamedObject", c.result, 1, "QelNamespace");
        CQelNamespaceProxy proxy;
        // The box does not use up the error: Connect still returns the injected result unchanged.
        EXPECT_EQ(proxy.Connect(), c.result);
        EXPECT_FALSE(proxy.IsConnected());
        auto shown = m_ui.Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.text);
        EXPECT_EQ(shown[0].caption, "QEL korvane");
        EXPECT_EQ(shown[0].type, win::MB_OK);
    }
}

TEST_F(ConnectMessages, RefusedResponseObjectShowsMessage974) {
    m_ui.Expect(win::IDOK, "Cannot create a response object.\nError was: general failure.", "QEL korvane");
    Controls().Inject("Registry.GetNamedObject", win::E_FAIL, 1, "QelResponseObject");
    IQelResponseObject* object = nullptr;
    // The call reports S_OK even though no object was created, so a caller has to test the pointer
    // and not the result.
    EXPECT_EQ(CreateResponseObject(&object), win::S_OK);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(m_ui.Shown().size(), 1u);
}

// No failure is injected and no box expected, so this is the counterpart to the refusals above.
TEST_F(ConnectMessages, ConnectingShowsNothing) {
    CQelNamespaceProxy proxy;
    EXPECT_EQ(proxy.Connect(), win::S_OK);
    EXPECT_TRUE(proxy.IsConnected());
    EXPECT_TRUE(m_ui.Shown().empty());
}

} // namespace
