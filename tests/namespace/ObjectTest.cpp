// CQelObject: the last error and its message.
#include <gtest/gtest.h>

#include <memory>

#include "QelMessages.h"
#include "QelObject.h"
#include "StringFixture.h"

namespace {

// Makes the protected setter reachable.
class ErrorHolder : public CQelObject {
public:
    using CQelObject::SetLastError;
};

using qeltest::Utf8;

// The object comes from _Create rather than a constructor call; unique_ptr takes ownership, so it
// is deleted also when ASSERT_NE leaves the test early.
TEST(QelObject, StartsWithoutError) {
    std::unique_ptr<CQelObject> object(CQelObject::_Create());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetLastError(), 0u);
    EXPECT_TRUE(object->GetLastErrorMessage().IsEmpty());
}

TEST(QelObject, SetLastErrorStoresTheCodeAndItsMessage) {
    struct ErrorCase {
        unsigned long code;
        std::string message;
    };
    const ErrorCase cases[] = {
        {0x10000035u, "Could not create a child object using class factory methods."},
        {0x10000fa2u, "One of the specified parameters is invalid. Check them for validity."},
        {0x1000000bu, ""}, // an id without a text
        {0x100003e8u, ""},
        {0u, Utf8(QelErrorText(0))},
        {0x80004005u, Utf8(QelErrorText(static_cast<win::HRESULT>(0x80004005u)))},
        {1u, Utf8(QelErrorText(1))}, // the end of an enumeration
        {0u, Utf8(QelErrorText(0))},
        {0x10000035u, "Could not create a child object using class factory methods."},
    };
    ErrorHolder holder;
    for (const ErrorCase& c : cases) {
        holder.SetLastError(c.code);
        EXPECT_EQ(holder.GetLastError(), c.code);
        EXPECT_EQ(Utf8(holder.GetLastErrorMessage()), c.message) << std::hex << c.code;
    }
    EXPECT_FALSE(QelErrorText(0).IsEmpty());
}

TEST(QelObject, SetLastErrorOnAConstObjectAndCopiesCarryBothFields) {
    ErrorHolder holder;
    const ErrorHolder& view = holder;
    view.SetLastError(0x10000006u);
    ErrorHolder copy(holder);
    EXPECT_EQ(copy.GetLastError(), 0x10000006u);
    EXPECT_EQ(Utf8(copy.GetLastErrorMessage()), "No workspace has been opened or created.");
    ErrorHolder assigned;
    assigned = holder;
    EXPECT_EQ(assigned.GetLastError(), 0x10000006u);
    EXPECT_EQ(Utf8(assigned.GetLastErrorMessage()), Utf8(holder.GetLastErrorMessage()));
    view.SetLastError(1u);
    const ErrorHolder ended(holder);
    EXPECT_EQ(Utf8(ended.GetLastErrorMessage()), Utf8(QelErrorText(1)));
    assigned = ended;
    EXPECT_EQ(Utf8(assigned.GetLastErrorMessage()), Utf8(QelErrorText(1)));
}

} // namespace
