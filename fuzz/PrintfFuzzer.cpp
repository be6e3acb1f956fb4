// The printf grammar and the formatters built on it. Arbitrary text goes
// through the one scanner of conversions; then a format composed from the
// input, with an argument list of exactly the types its conversions read,
// goes through the 16-bit printf and through CQelString::Format: the
// estimate Format sizes its buffer with is never smaller than what the
// printf writes, and both give the same text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "FuzzCheck.h"
#include "QelString.h"
#include "qelplat/printfgrammar.h"
#include "qelplat/wprintf.h"

namespace {

using WCHAR = unsigned short;

const WCHAR kWideText[] = {'w', 0x00E9, 0x263A, 'z', 0};
const char kNarrowText[] = "narrow caf\xC3\xA9";

// One argument as the printf reads it.
using Arg = std::variant<int, long long, long, double, long double, const WCHAR*, const char*, void*>;

constexpr std::size_t kMaxArgs = 3;

struct Composed {
    std::u16string format;    // as the printf reads it
    std::u16string formatFor; // as given to Format (with the prefixes it skips)
    std::vector<Arg> args;
    bool formatAccepts = true; // only sizes Format knows
};

const char* const kFormatSizes[] = {"", "h", "l", "I64", "F", "N", "L"};
const char* const kPrintfOnlySizes[] = {"hh", "ll", "I32", "I", "z", "t", "j", "w"};
const char kTypes[] = "diuoxXcCsSeEfgGaAp%";

// The argument a conversion of `type` with size `size` reads.
Arg ArgumentFor(char type, const std::string& size, FuzzedDataProvider& in) {
    const bool isInt = std::strchr("diuoxX", type) != nullptr;
    if (isInt) {
        const long long v = in.ConsumeIntegral<long long>();
        if (size == "ll" || size == "I64" || size == "L") return v;
        if (size == "I" || size == "z" || size == "t" || size == "j") return static_cast<long>(v);
        return static_cast<int>(v);
    }
    switch (type) {
        case 'c':
        case 'C':
            return static_cast<int>(in.ConsumeIntegral<unsigned short>());
        case 'p':
            return reinterpret_cast<void*>(in.ConsumeIntegral<std::uintptr_t>());
        case 's':
        case 'S': {
            bool wide = type == 's';
            if (size == "h") wide = false;
            if (size == "l" || size == "w" || size == "ll" || size == "I64") wide = true;
            if (in.ConsumeBool()) {
                if (wide) return static_cast<const WCHAR*>(nullptr);
                return static_cast<const char*>(nullptr);
            }
            if (wide) return kWideText;
            return kNarrowText;
        }
        default:
            break;
    }
    const double d = in.ConsumeFloatingPoint<double>();
    if (size == "L") return static_cast<long double>(d);
    return d;
}

Composed Compose(FuzzedDataProvider& in) {
    Composed c;
    while (in.remaining_bytes() > 0) {
        if (in.ConsumeBool()) { // literal text
            const std::string text = in.ConsumeRandomLengthString(8);
            for (unsigned char ch : text)
                if (ch != '%' && ch != 0)
                    c.format += static_cast<char16_t>(ch), c.formatFor += static_cast<char16_t>(ch);
            continue;
        }
        // The conversion's type first, so that its '*' counts and its value
        // never take more arguments than the call can pass.
        const char type = kTypes[in.ConsumeIntegralInRange<std::size_t>(0, std::strlen(kTypes) - 1)];
        std::size_t room = kMaxArgs - c.args.size() - (type != '%' ? 1 : 0);
        if (type != '%' && c.args.size() >= kMaxArgs) break;
        // The conversion up to its size prefix: "%", flags, width, precision.
        std::string conversionHead = "%";
        for (char flag : {'-', '+', ' ', '#', '0'})
            if (in.ConsumeBool()) conversionHead += flag;
        int widthKind = in.ConsumeIntegralInRange(0, 2);
        if (widthKind == 2 && room == 0) widthKind = 1;
        if (widthKind == 1) conversionHead += std::to_string(in.ConsumeIntegralInRange(0, 600));
        if (widthKind == 2) {
            conversionHead += '*';
            c.args.emplace_back(in.ConsumeIntegralInRange(-600, 600));
            --room;
        }
        int precisionKind = in.ConsumeIntegralInRange(0, 3);
        if (precisionKind == 3 && room == 0) precisionKind = 2;
        if (precisionKind == 1) conversionHead += ".";
        if (precisionKind == 2) conversionHead += "." + std::to_string(in.ConsumeIntegralInRange(0, 400));
        if (precisionKind == 3) {
            conversionHead += ".*";
            c.args.emplace_back(in.ConsumeIntegralInRange(-400, 400));
        }
        std::string size;
        if (in.ConsumeBool()) {
            size = kFormatSizes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kFormatSizes) - 1)];
        } else {
            size = kPrintfOnlySizes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPrintfOnlySizes) - 1)];
            c.formatAccepts = false;
        }
        // Format skips F, N and L; the printf then reads the plain size.
        const bool skipped = size == "F" || size == "N" || size == "L";
        const std::string readSize = skipped ? "" : size;
        if (type != '%') c.args.push_back(ArgumentFor(type, readSize, in));
        for (char ch : conversionHead + readSize + type) c.format += static_cast<char16_t>(ch);
        for (char ch : conversionHead + size + type) c.formatFor += static_cast<char16_t>(ch);
    }
    return c;
}

const WCHAR* Units(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

// Calls `f(args...)` with the composed arguments as real variadic arguments.
template <class F, class... Done>
void Expand(F&& f, const std::vector<Arg>& args, std::size_t next, Done... done) {
    if constexpr (sizeof...(Done) < kMaxArgs) {
        if (next < args.size()) {
            std::visit([&](auto value) { Expand(f, args, next + 1, done..., value); }, args[next]);
            return;
        }
    }
    f(done...);
}

long FormatInto(CQelString& target, const WCHAR* format, ...) {
    std::va_list args;
    va_start(args, format);
    const long hr = target.FormatV(format, args);
    va_end(args);
    return hr;
}

void CheckScanner(const std::string& bytes) {
    std::vector<WCHAR> text(bytes.begin(), bytes.end());
    text.push_back(0);
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') continue;
        win::PrintfConversion conversion;
        const std::size_t available = text.size() - 1 - i;
        for (bool farNear : {false, true}) {
            win::PrintfScanOptions options;
            options.farNearPrefixes = farNear;
            if (win::ScanPrintfConversion(&text[i], available, conversion, options)) {
                QEL_FUZZ_CHECK(conversion.length >= 2 && conversion.length <= available);
                QEL_FUZZ_CHECK(text[i + conversion.length - 1] == conversion.type);
                QEL_FUZZ_CHECK(conversion.sizeOffset + conversion.sizeLength < conversion.length);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    CheckScanner(in.ConsumeRandomLengthString(64));
    const Composed c = Compose(in);
    if (c.format.empty()) return 0;

    Expand(
        [&](auto... args) {
            static std::vector<WCHAR> buffer(1 << 20);
            const int written = win::_snwprintf(buffer.data(), buffer.size(), Units(c.format), args...);
            if (!c.formatAccepts || written < 0) return;
            CQelString formatted(kWideText);
            const long hr = FormatInto(formatted, Units(c.formatFor), args...);
            if (hr == win::E_INVALIDARG) return; // a format Format refuses
            if (hr != win::S_OK) {
                std::fprintf(stderr, "Format gave 0x%08lX for \"", static_cast<unsigned long>(hr) & 0xFFFFFFFFul);
                for (char16_t ch : c.formatFor) std::fprintf(stderr, ch >= 32 && ch < 127 ? "%c" : "\\x%02X", ch);
                std::fprintf(stderr, "\" (printf wrote %d)\n", written);
            }
            QEL_FUZZ_CHECK(hr == win::S_OK); // E_FAIL: the estimate was too small
            const WCHAR* text = formatted;
            const std::size_t length = formatted.GetLength(); // zeros from %c count
            QEL_FUZZ_CHECK(formatted.IsNull() == (written == 0));
            QEL_FUZZ_CHECK(length == static_cast<std::size_t>(written));
            QEL_FUZZ_CHECK(std::memcmp(text ? text : buffer.data(), buffer.data(), length * sizeof(WCHAR)) == 0);
        },
        c.args, 0);
    return 0;
}
