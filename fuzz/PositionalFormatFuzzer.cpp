// The checked positional parameters of localised texts: any text with any
// list of arguments either formats or gives the empty text, and never
// converts an argument as something it is not.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "FuzzCheck.h"
#include "QelLanguage.h"

// Draws up to five arguments of integer, floating, wide, narrow or pointer kind from the input,
// then formats the bytes left over as the text with them. The returned flag and the output must
// agree: a zero-terminated buffer on success, an empty one on failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const unsigned short wideArg[] = {'w', 0x00E9, 'd', 0};
    std::vector<std::string> narrowArgs;
    std::vector<QelFormatArg> args;
    const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 5);
    // At most `count` strings are pushed, so the vector never reallocates and the c_str() pointers
    // taken below stay valid, even for short strings held inside their objects.
    narrowArgs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        switch (input.ConsumeIntegralInRange<int>(0, 4)) {
            case 0:
                args.emplace_back(input.ConsumeIntegral<std::int64_t>());
                break;
            case 1:
                args.emplace_back(input.ConsumeFloatingPoint<double>());
                break;
            case 2:
                args.emplace_back(wideArg);
                break;
            case 3:
                narrowArgs.push_back(input.ConsumeRandomLengthString(16));
                args.emplace_back(narrowArgs.back().c_str());
                break;
            default:
                args.emplace_back(static_cast<const void*>(&count));
                break;
        }
    }
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const std::vector<unsigned short> text =
        qelfuzz::Text(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());

    std::vector<unsigned short> out;
    const bool ok = QelFormatPositional(text.data(), args.data(), args.size(), out);
    if (ok) {
        // The terminator is an element too: a successful empty result has size 1, a failure size
        // 0.
        QEL_FUZZ_CHECK(!out.empty() && out.back() == 0);
    } else {
        QEL_FUZZ_CHECK(out.empty());
    }
    return 0;
}
