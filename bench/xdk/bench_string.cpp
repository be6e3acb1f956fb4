// CQelString against std::u16string: construction, copying, comparison and
// searching of short, medium and long texts (8, 100 and 10,000 units),
// appending 64, 1,024 and 16,384 pieces of 8 units (the heap kept as for
// the replacing, see BenchHeap.h), and the 8-bit view.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchHeap.h"
#include "QelString.h"

namespace {

// The input of the two 8-bit view benchmarks: 34 units, all ASCII, so ToUtf8 makes one byte of
// each.
const char16_t kText[] = u"\\Workspace\\Project\\Folder\\File.txt";
const char16_t kPiece[] = u"segment\\"; // 8 units

// The argument reaches Text through state.range(0). It must be at least 6, the length of "needle",
// because Text subtracts that from an unsigned length.
void TextLengths(benchmark::internal::Benchmark* b) { b->Arg(8)->Arg(100)->Arg(10000); }
// The largest count builds 16384 * 8 = 131072 units, which is 256 KiB of text.
void PieceCounts(benchmark::internal::Benchmark* b) { b->Arg(64)->Arg(1024)->Arg(16384); }

const unsigned short* W(const char16_t* text) { return QelW(text); }

// Text of `length` units: path-like characters, ending in "needle" (the
// needle the searches look for, found only there).
std::u16string Text(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    std::u16string text;
    while (text.size() < length) text += u"\\Folder";
    // The filler is cut to leave room for the needle. For 8 units, two rounds of "\Folder" give
    // 14, which are cut to "\F", and the result is "\Fneedle".
    text.resize(length - 6);
    return text + u"needle";
}

// The rate is pieces times iterations divided by time, and kInvert turns it over into seconds per
// append. A pass of 1024 pieces that takes 1.024 ms therefore shows 1 microsecond, which lets the
// three piece counts be compared directly.
void PerAppend(benchmark::State& state) {
    state.counters["per_append"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The 8-bit form of 16-bit text with the standard library alone: UTF-8.
std::string ToUtf8(const std::u16string& text) {
    std::string out;
    // One byte per unit is exact for ASCII text; other text needs more, and the string then grows
    // as it is filled.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Joins a surrogate pair into one code point and steps i past its second half. D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes: U+00E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes: U+20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Four bytes, reached only through a joined pair: U+1F600 becomes F0 9F 98 80.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void ConstructQel(benchmark::State& state) {
    const std::u16string text = Text(state);
    for (auto _ : state) {
        // The string is created and destroyed in every iteration, so the time covers both. The
        // length is passed along with the pointer, as in ConstructStd.
        CQelString s(W(text.c_str()), static_cast<unsigned int>(text.size()));
        benchmark::DoNotOptimize(s.GetBSTR());
    }
}
BENCHMARK(ConstructQel)->Name("Construct/Qel")->Apply(TextLengths);

void ConstructStd(benchmark::State& state) {
    const std::u16string text = Text(state);
    for (auto _ : state) {
        std::u16string s(text.c_str(), text.size());
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(ConstructStd)->Name("Construct/Std")->Apply(TextLengths);

void CopyQel(benchmark::State& state) {
    const std::u16string text = Text(state);
    // The source is built once, before the loop, and outlives every copy, so only the copy's own
    // life is timed.
    const CQelString source(W(text.c_str()));
    for (auto _ : state) {
        CQelString copy(source);
        benchmark::DoNotOptimize(copy.GetBSTR());
    }
}
BENCHMARK(CopyQel)->Name("Copy/Qel")->Apply(TextLengths);

void CopyStd(benchmark::State& state) {
    const std::u16string source = Text(state);
    for (auto _ : state) {
        std::u16string copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(CopyStd)->Name("Copy/Std")->Apply(TextLengths);

// A fresh string each pass, grown piece by piece to its full length.
void AppendQel(benchmark::State& state) {
    const auto pieces = state.range(0);
    qelbench::TimedPasses(state, [pieces] {
        CQelString s;
        // The count of 8 leaves out the terminating null that the kPiece array also holds.
        for (long i = 0; i < pieces; ++i) s.Append(W(kPiece), 8u);
        benchmark::DoNotOptimize(s.GetBSTR());
    });
    PerAppend(state);
}
BENCHMARK(AppendQel)->Name("Append/Qel")->Apply(PieceCounts);

void AppendStd(benchmark::State& state) {
    const auto pieces = state.range(0);
    // The string is local to the pass, as in AppendQel, so no capacity carries over from one pass
    // to the next.
    qelbench::TimedPasses(state, [pieces] {
        std::u16string s;
        for (long i = 0; i < pieces; ++i) s.append(kPiece, 8u);
        benchmark::DoNotOptimize(s.data());
    });
    PerAppend(state);
}
BENCHMARK(AppendStd)->Name("Append/Std")->Apply(PieceCounts);

// Equal texts in two allocations: every unit is compared.
void CompareQel(benchmark::State& state) {
    const std::u16string text = Text(state);
    const CQelString a(W(text.c_str())), b(W(text.c_str()));
    for (auto _ : state) benchmark::DoNotOptimize(a.Compare(b));
}
BENCHMARK(CompareQel)->Name("Compare/Qel")->Apply(TextLengths);

void CompareStd(benchmark::State& state) {
    // Text is called twice to get two separate buffers with equal content, so the comparison has
    // to run to the end.
    const std::u16string a = Text(state), b = Text(state);
    for (auto _ : state) benchmark::DoNotOptimize(a.compare(b));
}
BENCHMARK(CompareStd)->Name("Compare/Std")->Apply(TextLengths);

void FindQel(benchmark::State& state) {
    const std::u16string text = Text(state);
    const CQelString s(W(text.c_str()));
    // The match starts at length - 6, that is at 2, 94 or 9994, so a search from the front passes
    // over all the filler first.
    for (auto _ : state) benchmark::DoNotOptimize(s.Find(W(u"needle")));
}
BENCHMARK(FindQel)->Name("Find/Qel")->Apply(TextLengths);

void FindStd(benchmark::State& state) {
    const std::u16string s = Text(state);
    for (auto _ : state) benchmark::DoNotOptimize(s.find(u"needle"));
}
BENCHMARK(FindStd)->Name("Find/Std")->Apply(TextLengths);

void View8Qel(benchmark::State& state) {
    const CQelString s(W(kText));
    for (auto _ : state) {
        // The assignment calls the string's conversion to const char*. The same object is
        // converted in every iteration, whereas View8Std builds a new std::string each time.
        const char* view = s;
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(View8Qel)->Name("View8/Qel");

void View8Std(benchmark::State& state) {
    const std::u16string s(kText);
    for (auto _ : state) {
        std::string view = ToUtf8(s);
        benchmark::DoNotOptimize(view.data());
    }
}
BENCHMARK(View8Std)->Name("View8/Std");

} // namespace
