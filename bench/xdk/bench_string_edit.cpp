// CQelString editing and formatting against the nearest standard-library
// way: formatting a typical message, splitting a list of 1000 parts and
// replacing a text throughout 1 MB of text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchHeap.h"
#include "QelString.h"

namespace {

const unsigned short* W(const char16_t* text) { return QelW(text); }

// --- formatting --------------------------------------------------------------

const char16_t kFormat[] = u"Checked out '%s' (version %d of %d) for %S at %.1f%% of the quota";
const char16_t kFile[] = u"\\Workspace\\Project\\Folder\\File.txt";
// Differs from kFormat in one place: kUser is 8-bit text in both benchmarks, so it takes %S in the
// 16-bit format and %s here. Keep the two formats in step, or the benchmarks no longer produce the
// same message.
const char kFormat8[] = "Checked out '%s' (version %d of %d) for %s at %.1f%% of the quota";
const char kFile8[] = "\\Workspace\\Project\\Folder\\File.txt";
const char kUser[] = "somebody";

void FormatQel(benchmark::State& state) {
    CQelString s;
    for (auto _ : state) {
        // The arguments must match kFormat in order and type: 16-bit text, two ints, 8-bit text, a
        // double. The string lives across iterations, as in FormatStd.
        s.Format(W(kFormat), W(kFile), 12, 40, kUser, 87.5);
        benchmark::DoNotOptimize(s.GetBSTR());
    }
}
BENCHMARK(FormatQel)->Name("Format/Qel");

// snprintf into 8-bit text, widened into a std::u16string.
void FormatStd(benchmark::State& state) {
    std::u16string s;
    for (auto _ : state) {
        char buffer[512];
        int n = std::snprintf(buffer, sizeof buffer, kFormat8, kFile8, 12, 40, kUser, 87.5);
        // snprintf returns the length of the full message, so the buffer must be large enough for
        // it: here it is 102 characters of 512. A negative result, which means an error, gives an
        // empty string.
        s.assign(buffer, buffer + (n > 0 ? n : 0));
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(FormatStd)->Name("Format/Std");

// --- splitting ---------------------------------------------------------------

// 1000 namespace paths joined with '|', as lists of paths are passed.
std::u16string PartList() {
    std::u16string list;
    for (int i = 0; i < 1000; ++i) {
        // The bar goes before every part but the first, so the list has 999 bars and no empty part
        // at either end.
        if (i) list += u'|';
        list += u"\\Workspace\\Project\\Folder\\File";
        for (char c : std::to_string(i)) list += static_cast<char16_t>(c);
        list += u".txt";
    }
    return list;
}

void SplitQel(benchmark::State& state) {
    const std::u16string list = PartList();
    const CQelString s(reinterpret_cast<const unsigned short*>(list.c_str()));
    std::vector<CQelString> parts;
    for (auto _ : state) {
        // Each iteration starts from an empty vector. Clearing destroys the old strings but keeps
        // the vector's storage, so later iterations need not grow it again.
        parts.clear();
        benchmark::DoNotOptimize(s.Split(parts, u'|'));
    }
}
BENCHMARK(SplitQel)->Name("Split/Qel");

void SplitStd(benchmark::State& state) {
    const std::u16string list = PartList();
    std::vector<std::u16string> parts;
    for (auto _ : state) {
        parts.clear();
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(u'|', start);
            // The last part has no bar after it and ends with the list. For "a|b" the parts are
            // [0,1) and [2,3); start then becomes 4, past the size of 3, and the loop ends.
            if (end == std::u16string::npos) end = list.size();
            // Leaves out empty parts, so "a||b" would give two parts, not three.
            if (end > start) parts.emplace_back(list, start, end - start);
            start = end + 1;
        }
        benchmark::DoNotOptimize(parts.data());
    }
}
BENCHMARK(SplitStd)->Name("Split/Std");

// --- replacing ---------------------------------------------------------------

// 1 MB of 16-bit text in short lines, each with one "old".
std::u16string LargeText() {
    // A line is 61 units, or 122 bytes, so 8595 lines are needed to reach 1 MB. The search text
    // matches twice in each, inside "holds" and as the word itself, so replacing makes a line four
    // units longer.
    const std::u16string line = u"some text of a line that holds the old word once, and more.\r\n";
    std::u16string text;
    while (text.size() * sizeof(char16_t) < (1u << 20)) text += line;
    return text;
}

void ReplaceQel(benchmark::State& state) {
    const std::u16string text = LargeText();
    const CQelString source(reinterpret_cast<const unsigned short*>(text.c_str()));
    CQelString s;
    qelbench::TimedPasses(state, [&] {
        // Replace changes s itself, so the source is copied in again first; otherwise later passes
        // would find nothing left to replace. ReplaceStd pays for the same copy with assign.
        s.Copy(source);
        benchmark::DoNotOptimize(s.Replace(W(u"old"), W(u"newer")));
    });
}
BENCHMARK(ReplaceQel)->Name("Replace/Qel")->Unit(benchmark::kMicrosecond);

void ReplaceStd(benchmark::State& state) {
    const std::u16string text = LargeText();
    const std::u16string from = u"old", to = u"newer";
    // Both strings live outside the passes and trade buffers in the swap, so their storage is used
    // again.
    std::u16string s, out;
    qelbench::TimedPasses(state, [&] {
        s.assign(text);
        out.clear();
        out.reserve(s.size() + s.size() / 16);
        std::size_t start = 0;
        // The search resumes after the matched text. In the first line the hits are at 26 and 35:
        // units 0 to 25 are copied, then "newer", then units 29 to 34, then "newer" again.
        for (std::size_t hit; (hit = s.find(from, start)) != std::u16string::npos; start = hit + from.size()) {
            out.append(s, start, hit - start);
            out += to;
        }
        // Copies what follows the last hit, or the whole text when there was none.
        out.append(s, start, std::u16string::npos);
        s.swap(out);
        benchmark::DoNotOptimize(s.data());
    });
}
BENCHMARK(ReplaceStd)->Name("Replace/Std")->Unit(benchmark::kMicrosecond);

} // namespace
