// CQelString against std::u16string: construction, copying, appending in a
// loop, comparison, searching and the 8-bit view.
#include <benchmark/benchmark.h>

#include <string>

#include "QelString.h"

namespace {

// At 34 units this is longer than the inline buffer of the common std::u16string implementations,
// so the std construction and copy include a heap allocation.
const char16_t kText[] = u"\\Workspace\\Project\\Folder\\File.txt";
const char16_t kPiece[] = u"segment\\";
constexpr int kAppends = 64;

const unsigned short* W(const char16_t* text) { return QelW(text); }

// A haystack of 256 characters with the needle at its end.
std::u16string Haystack() {
    // 250 fillers and the 6 letters of the needle make 256. The filler does not occur in the
    // needle, so a search meets no partial match before index 250.
    std::u16string text(250, u'x');
    return text + u"needle";
}

// The 8-bit form of 16-bit text with the standard library alone: UTF-8.
std::string ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A surrogate pair becomes one code point, and ++i consumes its second half. D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The test of i + 1 keeps the read inside
        // the text when a high surrogate comes last.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 + 6 bits: U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Four bytes carry 3 + 6 + 6 + 6 bits: U+1F600 becomes F0 9F 98 80.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void ConstructQel(benchmark::State& state) {
    for (auto _ : state) {
        CQelString s(W(kText));
        // DoNotOptimize makes the result count as used; otherwise the compiler could drop the
        // construction. The destructor runs inside the iteration and is timed too.
        benchmark::DoNotOptimize(s.GetBSTR());
    }
}
BENCHMARK(ConstructQel)->Name("Construct/Qel");

void ConstructStd(benchmark::State& state) {
    for (auto _ : state) {
        std::u16string s(kText);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(ConstructStd)->Name("Construct/Std");

void CopyQel(benchmark::State& state) {
    const CQelString source(W(kText));
    for (auto _ : state) {
        CQelString copy(source);
        benchmark::DoNotOptimize(copy.GetBSTR());
    }
}
BENCHMARK(CopyQel)->Name("Copy/Qel");

void CopyStd(benchmark::State& state) {
    const std::u16string source(kText);
    for (auto _ : state) {
        std::u16string copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(CopyStd)->Name("Copy/Std");

void AppendQel(benchmark::State& state) {
    for (auto _ : state) {
        // The string starts empty in each iteration, so its growth to 64 * 8 = 512 units is part
        // of the time. The figure is for 64 appends, not for one.
        CQelString s;
        for (int i = 0; i < kAppends; ++i) s.Append(W(kPiece));
        benchmark::DoNotOptimize(s.GetBSTR());
    }
}
BENCHMARK(AppendQel)->Name("Append64/Qel");

void AppendStd(benchmark::State& state) {
    for (auto _ : state) {
        std::u16string s;
        for (int i = 0; i < kAppends; ++i) s.append(kPiece);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(AppendStd)->Name("Append64/Std");

void CompareQel(benchmark::State& state) {
    const std::u16string text = Haystack();
    // Two strings with equal text: no early difference can end the comparison, so it has to cover
    // the 256 characters.
    const CQelString a(W(text.c_str())), b(W(text.c_str()));
    for (auto _ : state) benchmark::DoNotOptimize(a.Compare(b));
}
BENCHMARK(CompareQel)->Name("Compare/Qel");

void CompareStd(benchmark::State& state) {
    const std::u16string a = Haystack(), b = Haystack();
    for (auto _ : state) benchmark::DoNotOptimize(a.compare(b));
}
BENCHMARK(CompareStd)->Name("Compare/Std");

void FindQel(benchmark::State& state) {
    const std::u16string text = Haystack();
    const CQelString s(W(text.c_str()));
    for (auto _ : state) benchmark::DoNotOptimize(s.Find(W(u"needle")));
}
BENCHMARK(FindQel)->Name("Find/Qel");

void FindStd(benchmark::State& state) {
    const std::u16string s = Haystack();
    for (auto _ : state) benchmark::DoNotOptimize(s.find(u"needle"));
}
BENCHMARK(FindStd)->Name("Find/Std");

void View8Qel(benchmark::State& state) {
    const CQelString s(W(kText));
    for (auto _ : state) {
        const char* view = s;
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(View8Qel)->Name("View8/Qel");

void View8Std(benchmark::State& state) {
    const std::u16string s(kText);
    for (auto _ : state) {
        // The text is plain ASCII, so ToUtf8 takes its one-byte branch throughout and the reserved
        // size is exact. The new std::string is also freed within the iteration.
        std::string view = ToUtf8(s);
        benchmark::DoNotOptimize(view.data());
    }
}
BENCHMARK(View8Std)->Name("View8/Std");

} // namespace
