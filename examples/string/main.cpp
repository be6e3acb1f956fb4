// Text in and out of CQelString: 8-bit text is in the active code page
// (UTF-8 here), the string itself holds 16-bit units.
#include <cstdio>

#include "foundation/QelString.h"

int main() {
    CQelString name("Café");
    name += static_cast<unsigned short>('!');
    std::printf("%s has %u units\n", static_cast<const char*>(name), static_cast<unsigned>(name.GetLength()));
    if (name.EndsWithNoCase(CQelString("É!"))) {
        std::puts("it ends with \"é!\", ignoring case");
    }
    return 0;
}
