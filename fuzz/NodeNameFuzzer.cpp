// The name rule on arbitrary 16-bit text: a name it takes is in NFC (as
// utf8proc composes it), holds no separator or control character, fits a
// file system's name, and the rule takes it again unchanged.
#include <cstdlib>
#include <memory>

#include <utf8proc.h>

#include "FuzzCheck.h"
#include "model/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048) return 0;
    std::vector<unsigned short> units = qelfuzz::Units(data, size);
    units.pop_back(); // the terminating zero; zeros inside stay
    const std::u16string name(units.begin(), units.end());
    const std::optional<std::u16string> stored = qelsvc::NodeName(name);
    if (!stored) return 0;
    const std::string utf8 = qelsvc::ToUtf8(*stored);
    QEL_FUZZ_CHECK(!utf8.empty() && utf8.size() <= qelsvc::kMaxNameBytes && utf8 != "." && utf8 != "..");
    for (char16_t c : *stored) {
        QEL_FUZZ_CHECK(c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && c != u'/' && c != u'\\');
    }
    utf8proc_uint8_t* nfc = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(utf8.c_str()));
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(nfc, &std::free);
    QEL_FUZZ_CHECK(nfc && utf8 == reinterpret_cast<const char*>(nfc));
    QEL_FUZZ_CHECK(qelsvc::NodeName(*stored) == stored);
    return 0;
}
