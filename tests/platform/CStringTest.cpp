// The platform's 8-bit CString.
#include <gtest/gtest.h>

#include <cstring>

#include "WideText.h"
#include "qelplat/cstring.h"

using namespace win;
using qeltest::W;

// Lengths are in bytes: "grüß" takes 1 + 1 + 2 + 2 = 6 in UTF-8, and an explicit length keeps an
// embedded null.
TEST(CString, CountsBytesAndConverts) {
    CString a(W(u"grüß"));
    EXPECT_EQ(a.GetLength(), 6);
    EXPECT_EQ(a, "gr\xC3\xBC\xC3\x9F");
    CString z("a\0b", 3);
    EXPECT_EQ(z.GetLength(), 3);
    CString n(static_cast<const char*>(nullptr));
    EXPECT_TRUE(n.IsEmpty());
    char* buffer = n.GetBuffer(8);
    std::strcpy(buffer, "xyz");
    // Without an argument the length is taken from the terminator strcpy wrote.
    n.ReleaseBuffer();
    EXPECT_EQ(n, "xyz");
    EXPECT_EQ((n + CString("!")).GetLength(), 4);
}
