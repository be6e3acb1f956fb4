// Escapes of CQelString: escaping any text and resolving the escapes gives
// the text back; resolving arbitrary text never reads or writes out of
// bounds.
#include "FuzzCheck.h"
#include "QelString.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 14) return 0;
    const std::vector<unsigned short> text = qelfuzz::Text(data, size);
    const CQelString original(text.data());

    CQelString resolved;
    original.ResolveStdCodeEscapes(resolved);

    CQelString escaped;
    QEL_FUZZ_CHECK(original.EscapeStdCodes(escaped) >= 0);
    CQelString back;
    QEL_FUZZ_CHECK(escaped.ResolveStdCodeEscapes(back) >= 0);
    QEL_FUZZ_CHECK(CQelString::IsEqual(back, original));
    return 0;
}
