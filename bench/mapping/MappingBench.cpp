// Local paths to namespace paths, offline, and the status of many local
// files in one call.
//
// Map: 100,000 local paths (short, medium and long: 2, 6 and 14 levels
// below a working folder, a tenth of them in no project) against the
// records of 100 projects, on one core. /Qel is CQelMapper::MapManagedPath
// (the text of each namespace path built); /Std does the same work on the
// same data with std::u16string: for each path a scan of the 100 working
// folders ignoring case and the two slashes alike, the first match on a
// component boundary, and the namespace path built. Counter "paths_per_s".
//
// Status: CQelSmartIntegrator::GetFileStatuses of the 10,000 files of one
// project (100 folders of 100, every second working copy changed), through
// the library and the reference service. Counters: "per_file" and
// "calls_per_file" (the service's call log over one call). The baseline
// (/Std) reads the same working copies and nothing else.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OwnRoot.h"
#include "QelService.h"
#include "mapping/QelMapper.h"
#include "mapping/QelSmartIntegrator.h"
#include "model/ContentStore.h"
#include "qelplat/com.h"
#include "qelplat/registry.h"
#include "qelplat/root.h"

namespace fs = std::filesystem;

namespace {

constexpr int kProjects = 100;
constexpr int kPaths = 100000;
constexpr const char* kWorkspaceKey = "Software\\Qel\\korvane_client\\Workspace";

void WriteRecord(const std::string& project, const std::string& folder) {
    win::HKEY key = nullptr;
    const std::string name = std::string(kWorkspaceKey) + "\\" + project;
    if (win::RegCreateKeyExA(win::HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, win::KEY_ALL_ACCESS, nullptr, &key,
                             nullptr) != 0) {
        return;
    }
    win::RegSetValueExA(key, "h1_WorkingPath", 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(folder.c_str()),
                        static_cast<win::DWORD>(folder.size() + 1));
    win::RegCloseKey(key);
}

std::string ProjectFolder(int p) { return "C:\\korvaneWork\\Project" + std::to_string(p); }

// The local paths, made once outside the timing.
const std::vector<std::u16string>& LocalPaths() {
    static const std::vector<std::u16string> paths = [] {
        std::vector<std::u16string> out;
        out.reserve(kPaths);
        const int depths[] = {2, 6, 14};
        for (int i = 0; i < kPaths; ++i) {
            const int p = (i * 37) % kProjects;
            std::string path = i % 10 == 9 ? "D:\\elsewhere\\Project" + std::to_string(p) : ProjectFolder(p);
            // Mixed case and slashes, as users type them.
            if (i % 3 == 0) path[0] = 'c';
            for (int level = 1; level < depths[i % 3]; ++level)
                path += (i % 4 ? "\\" : "/") + std::string("dir") + std::to_string(level);
            path += "\\file" + std::to_string(i) + ".txt";
            out.emplace_back(path.begin(), path.end());
        }
        return out;
    }();
    return paths;
}

void WriteRecords() {
    static bool written = false;
    if (written) return;
    written = true;
    for (int p = 0; p < kProjects; ++p) WriteRecord("Project" + std::to_string(p), ProjectFolder(p));
}

void PathsPerSecond(benchmark::State& state) {
    state.counters["paths_per_s"] =
        benchmark::Counter(static_cast<double>(kPaths), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Map_Qel(benchmark::State& state) {
    WriteRecords();
    CQelMapper mapper;
    mapper.InitInstance(nullptr, eInit_ConnectAlways);
    std::vector<CQelString> paths;
    for (const std::u16string& p : LocalPaths()) paths.emplace_back(reinterpret_cast<const unsigned short*>(p.c_str()));
    CQelString namespacePath;
    int mapped = 0;
    for (auto _ : state) {
        mapped = 0;
        for (const CQelString& path : paths) mapped += mapper.MapManagedPath(path, namespacePath);
        benchmark::DoNotOptimize(mapped);
    }
    if (mapped != kPaths - kPaths / 10) state.SkipWithError("wrong number of paths mapped");
    PathsPerSecond(state);
}
BENCHMARK(BM_Map_Qel)->Name("Map/Qel")->Unit(benchmark::kMillisecond);

char16_t Folded(char16_t c) {
    if (c == u'/') return u'\\';
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

void BM_Map_Std(benchmark::State& state) {
    struct Folder {
        std::u16string key; // with a trailing "\"
        std::u16string project;
    };
    std::vector<Folder> folders;
    for (int p = 0; p < kProjects; ++p) {
        const std::string key = ProjectFolder(p) + "\\";
        const std::string name = "Project" + std::to_string(p);
        folders.push_back({std::u16string(key.begin(), key.end()), std::u16string(name.begin(), name.end())});
    }
    const std::vector<std::u16string>& paths = LocalPaths();
    int mapped = 0;
    std::u16string result;
    for (auto _ : state) {
        mapped = 0;
        for (const std::u16string& path : paths) {
            for (const Folder& folder : folders) {
                const std::size_t n = folder.key.size();
                if (path.size() + 1 < n) continue;
                std::size_t i = 0;
                // The path with a trailing slash: the folder itself matches too.
                while (i < n && Folded(i < path.size() ? path[i] : u'\\') == Folded(folder.key[i])) ++i;
                if (i < n) continue;
                result = u"\\Workspace\\";
                result += folder.project;
                if (path.size() >= n) {
                    result += u'\\';
                    for (std::size_t k = n; k < path.size(); ++k) result += path[k] == u'/' ? u'\\' : path[k];
                }
                ++mapped;
                break;
            }
            benchmark::DoNotOptimize(result.data());
        }
        benchmark::DoNotOptimize(mapped);
    }
    if (mapped != kPaths - kPaths / 10) state.SkipWithError("wrong number of paths mapped");
    PathsPerSecond(state);
}
BENCHMARK(BM_Map_Std)->Name("Map/Std")->Unit(benchmark::kMillisecond);

// --- status of many files ----------------------------------------------------------

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr double kFiles = kFolders * kFilesPerFolder;

struct StatusSetup {
    fs::path work;
    CQelArray<CQelString> paths;
    std::vector<fs::path> files;
    CQelSmartIntegrator smart;
    bool ready = false;
};

StatusSetup* g_setup = nullptr;

StatusSetup& Setup() {
    static StatusSetup s;
    g_setup = &s;
    if (s.ready) return s;
    s.ready = true;
    win::CoInitializeEx(nullptr, win::COINIT_APARTMENTTHREADED);
    static_cast<void>(qelsvc::RegisterServer());
    s.work = fs::weakly_canonical(win::QelRoot() / "work" / "Bench");
    std::string fixture = "project Bench LocalPath=" + s.work.string() + "\n";
    for (int f = 0; f < kFolders; ++f) {
        fixture += "  folder f" + std::to_string(f) + "\n";
        for (int i = 0; i < kFilesPerFolder; ++i) {
            fixture += "    file a" + std::to_string(i) +
                       ".txt\n      version 1 user=alice time=1700000000 content=\"file " +
                       std::to_string(f * 1000 + i) + "\"\n";
        }
    }
    static_cast<void>(qelsvc::Service::Instance().Load(fixture));
    WriteRecord("Bench", s.work.string());
    for (int f = 0; f < kFolders; ++f) {
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const fs::path file = s.work / ("f" + std::to_string(f)) / ("a" + std::to_string(i) + ".txt");
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << (i % 2 ? "changed" : "file " + std::to_string(f * 1000 + i));
            s.files.push_back(file);
            s.paths.Add(CQelString(file.string().c_str()));
        }
    }
    s.smart.InitInstance(eInit_ConnectAlways, CQelString(""));
    return s;
}

void PerFile(benchmark::State& state) {
    state.counters["per_file"] =
        benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Status_Qel(benchmark::State& state) {
    StatusSetup& s = Setup();
    int managed = 0;
    for (auto _ : state) {
        CQelArray<sQelFileStatus> statuses;
        managed = s.smart.GetFileStatuses(s.paths, statuses);
        benchmark::DoNotOptimize(statuses.GetSize());
    }
    if (managed != kFiles) state.SkipWithError("status missed files");
    PerFile(state);
    qelsvc::TestControls& controls = qelsvc::Service::Instance().GetControls();
    controls.ClearLog();
    CQelArray<sQelFileStatus> statuses;
    s.smart.GetFileStatuses(s.paths, statuses);
    std::size_t calls = 0;
    for (const qelsvc::Call& call : controls.Calls()) calls += call.op.rfind("Command.", 0) != 0;
    state.counters["calls_per_file"] = static_cast<double>(calls) / kFiles;
}
BENCHMARK(BM_Status_Qel)->Name("Status/Qel")->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_Status_Std(benchmark::State& state) {
    StatusSetup& s = Setup();
    for (auto _ : state) {
        std::size_t read = 0;
        for (const fs::path& file : s.files) read += qelsvc::ReadWholeFile(file).has_value();
        benchmark::DoNotOptimize(read);
    }
    PerFile(state);
}
BENCHMARK(BM_Status_Std)->Name("Status/Std")->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    return RunInOwnRoot(argc, argv, "qel-mapping-bench", [] {
        if (g_setup) g_setup->smart.ExitInstance();
    });
}
