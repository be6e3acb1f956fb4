// CQelPath: parsing a path into its components and comparing two paths,
// against the same work done with std::u16string searches.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "QelPath.h"

namespace {

// Paths of the four kinds, of everyday lengths.
std::vector<std::u16string> SamplePaths() {
    const char16_t* shapes[] = {
        u"c:\\work\\Art\\maps\\texture%.tga",
        u"\\Workspace\\Art\\maps\\level%\\file.txt",
        u"\\\\server\\share\\dir%\\file.ext",
        u"http://server/dir/sub%/index.html",
    };
    std::vector<std::u16string> paths;
    for (int i = 0; i < 256; ++i) {
        std::u16string path = shapes[i % 4];
        // Each shape must hold a '%': without one, find returns npos and replace throws
        // std::out_of_range. The one mark becomes two units, so paths of the same shape have the
        // same length.
        path.replace(path.find(u'%'), 1,
                     std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                         std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
        paths.push_back(path);
    }
    return paths;
}

// Borrows the string's own buffer, so the pointer holds only while the string lives and is not
// changed.
const unsigned short* W(const std::u16string& text) { return reinterpret_cast<const unsigned short*>(text.c_str()); }

// Parse: the file name and extension of every path.
void PathParse_Qel(benchmark::State& state) {
    std::vector<std::u16string> texts = SamplePaths();
    std::vector<CQelString> paths;
    for (const auto& text : texts) paths.emplace_back(W(text));
    for (auto _ : state) {
        for (const CQelString& text : paths) {
            // The path object is built inside the timed loop, so each pass pays for construction
            // as well as for the two queries.
            CQelPath path(text);
            benchmark::DoNotOptimize(path.HasA(CQelPath::FILENAME));
            benchmark::DoNotOptimize(path.Get(CQelPath::EXTENSION));
        }
    }
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(paths.size()));
}

void PathParse_Std(benchmark::State& state) {
    std::vector<std::u16string> paths = SamplePaths();
    for (auto _ : state) {
        for (const std::u16string& text : paths) {
            // The copy stands against the CQelPath built from each text in PathParse_Qel.
            std::u16string path(text);
            std::size_t slash = path.find_last_of(u"\\/");
            std::size_t dot = path.rfind(u'.');
            benchmark::DoNotOptimize(slash);
            // A dot counts only after the last slash, so a dot in a folder name gives no
            // extension. The result keeps its dot, as in ".tga", and is empty where there is no
            // extension.
            std::u16string extension = (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
                                           ? path.substr(dot)
                                           : std::u16string();
            benchmark::DoNotOptimize(extension);
        }
    }
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(paths.size()));
}

// Folds ASCII letters only, so 'A' (65) becomes 'a' (97); every other unit comes back as it is.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Compare: each path against a spelling that differs in case and slashes.
void PathCompare_Qel(benchmark::State& state) {
    std::vector<std::u16string> texts = SamplePaths();
    std::vector<CQelPath> paths;
    std::vector<CQelPath> others;
    for (const auto& text : texts) {
        paths.emplace_back(W(text));
        std::u16string other = text;
        // "c:\work" becomes "C:/WORK": the length stays the same and forward slashes are left
        // alone, so only case and slash direction differ.
        for (char16_t& c : other) c = c == u'\\' ? u'/' : static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - 32 : c);
        others.emplace_back(W(other));
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            benchmark::DoNotOptimize(paths[i].IsSame(others[i], 0, true, true));
            // The neighbour has the next shape, and the modulo pairs the last path with the first.
            // The shapes are 30, 36, 29 and 34 units long, so the two paths of this call always
            // differ in length.
            benchmark::DoNotOptimize(paths[i].IsLess(others[(i + 1) % others.size()]));
        }
    }
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(paths.size()));
}

void PathCompare_Std(benchmark::State& state) {
    std::vector<std::u16string> paths = SamplePaths();
    std::vector<std::u16string> others;
    for (const auto& text : paths) {
        std::u16string other = text;
        for (char16_t& c : other) c = c == u'\\' ? u'/' : static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - 32 : c);
        others.push_back(other);
    }
    // The pairs given to it are equal under its rules, so it walks every unit down to the first
    // before it returns true.
    auto same = [](const std::u16string& a, const std::u16string& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = a.size(); i > 0; --i) {
            char16_t x = Lower(a[i - 1]), y = Lower(b[i - 1]);
            if (x != y && !((x == u'/' || x == u'\\') && (y == u'/' || y == u'\\'))) return false;
        }
        return true;
    };
    // IsLess's order: shorter first, then by the first difference from the
    // end, in any letter case, either slash the same.
    auto less = [](const std::u16string& a, const std::u16string& b) {
        // With the neighbours used below this line settles every call: 30 against 36 units gives
        // true, 36 against 29 gives false.
        if (a.size() != b.size()) return a.size() < b.size();
        for (std::size_t i = a.size(); i > 0; --i) {
            char16_t x = Lower(a[i - 1]), y = Lower(b[i - 1]);
            // For equal lengths, "a0.tga" against "B0.TGA" matches back to the first unit, where
            // 'a' < 'b' gives true.
            if (x != y && !((x == u'/' || x == u'\\') && (y == u'/' || y == u'\\'))) return x < y;
        }
        return false;
    };
    for (auto _ : state) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            benchmark::DoNotOptimize(same(paths[i], others[i]));
            benchmark::DoNotOptimize(less(paths[i], others[(i + 1) % others.size()]));
        }
    }
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(paths.size()));
}

} // namespace

BENCHMARK(PathParse_Qel)->Name("PathParse/Qel");
BENCHMARK(PathParse_Std)->Name("PathParse/Std");
BENCHMARK(PathCompare_Qel)->Name("PathCompare/Qel");
BENCHMARK(PathCompare_Std)->Name("PathCompare/Std");
