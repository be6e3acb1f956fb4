// GUID texts: whatever parses prints back as the same identifier, and the
// 8-bit and 16-bit parsers agree.
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "qelplat/guid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string narrow(reinterpret_cast<const char*>(data), size);
    narrow = narrow.c_str(); // up to the first zero, as a caller's text ends
    std::vector<unsigned short> wide(narrow.begin(), narrow.end());
    for (auto& u : wide) u = static_cast<unsigned char>(u);
    wide.push_back(0);

    win::GUID fromNarrow{}, fromWide{};
    const bool narrowOk = win::GuidFromString(narrow.c_str(), &fromNarrow);
    const bool wideOk = win::GuidFromString(wide.data(), &fromWide);
    QEL_FUZZ_CHECK(narrowOk == wideOk);
    if (!narrowOk) return 0;
    QEL_FUZZ_CHECK(fromNarrow == fromWide);

    unsigned short printed[39];
    QEL_FUZZ_CHECK(win::StringFromGUID2(fromNarrow, printed, 39) == 39);
    win::GUID again{};
    QEL_FUZZ_CHECK(win::GuidFromString(printed, &again) && again == fromNarrow);
    QEL_FUZZ_CHECK(win::GuidToString(fromNarrow).size() == 38);
    return 0;
}
