// GUIDs and their text form.
#include <gtest/gtest.h>

#include "qelplat/guid.h"

using namespace win;

// Parses GUIDs from 8-bit and 16-bit text, prints them back and checks that both directions agree
// and that malformed text is refused.
TEST(Guid, TextFormRoundTrips) {
    const char* text = "{761235D1-1C91-11D2-82C6-00C06C005AC0}";
    _GUID g{};
    ASSERT_TRUE(GuidFromString(text, &g));
    EXPECT_EQ(g.Data1, 0x761235D1u);
    EXPECT_EQ(g.Data2, 0x1C91);
    EXPECT_EQ(g.Data4[7], 0xC0);
    EXPECT_EQ(GuidToString(g), text);
    WCHAR wide[39];
    // The text has 38 characters, so 39 units just hold it with its terminator, and the returned
    // count includes that terminator.
    EXPECT_EQ(StringFromGUID2(g, wide, 39), 39);
    _GUID back{};
    ASSERT_TRUE(GuidFromString(wide, &back));
    EXPECT_EQ(back, g);
    // One unit short, the call reports 0 instead of a cut text.
    EXPECT_EQ(StringFromGUID2(g, wide, 38), 0);
    ASSERT_TRUE(GuidFromString("{761235d1-1c91-11d2-82c6-00c06c005ac0}", &back));
    EXPECT_EQ(back, g);
}

TEST(Guid, MalformedTextIsRefused) {
    const char* bad[] = {"",
                         "761235D1-1C91-11D2-82C6-00C06C005AC0",
                         "{761235D1-1C91-11D2-82C6-00C06C005AC}",
                         "{761235D1-1C91-11D2-82C6-00C06C005AC0}x",
                         "{761235D1+1C91-11D2-82C6-00C06C005AC0}",
                         "{G61235D1-1C91-11D2-82C6-00C06C005AC0}"};
    for (const char* t : bad) {
        _GUID g{};
        EXPECT_FALSE(GuidFromString(t, &g)) << t;
    }
    EXPECT_FALSE(GuidFromString(static_cast<const char*>(nullptr), nullptr));
}
