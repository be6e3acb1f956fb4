// The reference service's store at scale. Every figure is also given per
// node ("per_node", seconds). The baseline, in the same run, is a
// std::unordered_map from lower-case name to node: what a look-up costs
// with no store at all.
//
// Reading every Version_* property of each version of a history, as a host
// shows a history: the service looks at each object (Version_IsAccessible)
// without reading it. Its baseline, in the same run, reads and hashes each
// object as well, as the service did before.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "QelService.h"
#include "qelcontract/QelContract.h"

namespace {

namespace fs = std::filesystem;
using qelsvc::Model;
using qelsvc::Node;
using qelsvc::Text;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 999;  // 1 project + 100 folders + 99,900 files = 100,001 nodes

fs::path g_root;

qelsvc::StoreLocation Location(const std::string& name) {
    return qelsvc::StoreLocation{g_root / name, g_root / (name + "-servers"), "bench"};
}

Text Numbered(const char* prefix, int i) { return qelsvc::FromUtf8(prefix + std::to_string(i)); }

void PerNode(benchmark::State& state, double nodes) {
    state.counters["per_node"] =
        benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Builds the 100,001-node tree in one transaction; gives the paths of its nodes.
std::vector<Text> BuildTree(Model& model) {
    std::vector<Text> paths;
    model.Transaction([&] {
        Node& project = model.Workspace().AddChild(qelsvc::NodeKind::Project, u"Art");
        paths.push_back(project.Path());
        for (int f = 0; f < kFolders; ++f) {
            Node& folder = project.AddChild(qelsvc::NodeKind::Folder, Numbered("folder", f));
            paths.push_back(folder.Path());
            for (int i = 0; i < kFilesPerFolder; ++i) {
                Text name = Numbered("file", i);
                folder.AddChild(qelsvc::NodeKind::File, name);
                paths.push_back(paths.back().substr(0, paths.back().rfind(u'\\') + 1) + u"folder" +
                                qelsvc::DecimalText(f) + u"\\" + name);
            }
        }
    });
    return paths;
}

Model& TreeModel(std::vector<Text>& paths) {
    static Model* model = nullptr;
    static std::vector<Text> built;
    if (!model) {
        model = new Model(Location("tree"));
        model->Clear();
        built = BuildTree(*model);
    }
    paths = built;
    return *model;
}

void BM_LoadTree(benchmark::State& state) {
    Model model(Location("load"));
    for (auto _ : state) {
        state.PauseTiming();
        model.Clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(BuildTree(model).size());
    }
    PerNode(state, 1 + kFolders + kFolders * kFilesPerFolder);
}
BENCHMARK(BM_LoadTree)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EnumerateTree(benchmark::State& state) {
    std::vector<Text> paths;
    Model& model = TreeModel(paths);
    for (auto _ : state) {
        std::size_t seen = 0;
        std::vector<Node*> pending{&model.Workspace()};
        while (!pending.empty()) {
            Node* node = pending.back();
            pending.pop_back();
            for (Node* child = node->FirstChild(); child; child = child->NextSibling()) {
                ++seen;
                if (child->Kind() != qelsvc::NodeKind::File) pending.push_back(child);
            }
        }
        benchmark::DoNotOptimize(seen);
    }
    PerNode(state, static_cast<double>(paths.size()));
}
BENCHMARK(BM_EnumerateTree)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LookUpTreeByPath(benchmark::State& state) {
    std::vector<Text> paths;
    Model& model = TreeModel(paths);
    for (auto _ : state) {
        for (const Text& path : paths) benchmark::DoNotOptimize(model.Find(path));
    }
    PerNode(state, static_cast<double>(paths.size()));
}
BENCHMARK(BM_LookUpTreeByPath)->Unit(benchmark::kMillisecond)->Iterations(3);

// One folder with n siblings: look each up by name (in other letter case)
// and walk them as GetNextChild does (find the current one, step on).
void BM_Siblings(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Model model(Location("siblings-" + std::to_string(n)));
    model.Clear();
    std::vector<Text> upper;
    Node* folder = nullptr;
    model.Transaction([&] {
        folder = &model.Workspace().AddChild(qelsvc::NodeKind::Project, u"P").AddChild(qelsvc::NodeKind::Folder, u"F");
        for (int i = 0; i < n; ++i) {
            folder->AddChild(qelsvc::NodeKind::File, Numbered("file", i));
            upper.push_back(Numbered("FILE", i));
        }
    });
    for (auto _ : state) {
        for (const Text& name : upper) {
            Node* child = folder->FindChild(name);
            benchmark::DoNotOptimize(child->NextSibling());
        }
    }
    PerNode(state, n);
}
BENCHMARK(BM_Siblings)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SiblingsBaselineMap(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::unordered_map<Text, int> byName;
    std::vector<Text> upper;
    for (int i = 0; i < n; ++i) {
        byName.emplace(Numbered("file", i), i);
        upper.push_back(Numbered("FILE", i));
    }
    for (auto _ : state) {
        for (const Text& name : upper) benchmark::DoNotOptimize(byName.find(qelsvc::LowerCase(name)));
    }
    PerNode(state, n);
}
BENCHMARK(BM_SiblingsBaselineMap)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

constexpr int kVersions = 8;
constexpr long long kKiB = 1024;

const char* const kVersionProperties[] = {
    qelcontract::prop::kVersionNum,        qelcontract::prop::kVersionHandle,
    qelcontract::prop::kVersionBucketHandle, qelcontract::prop::kVersionFileSize,
    qelcontract::prop::kVersionCheckSum,   qelcontract::prop::kVersionFileTime,
    qelcontract::prop::kVersionBucketFile, qelcontract::prop::kVersionIsOnline,
    qelcontract::prop::kVersionIsAccessible, qelcontract::prop::kVersionIsCompressed,
};

// A store per object size, with one file of kVersions versions of that size.
Model& HistoryModel(long long size) {
    static std::map<long long, Model*> models;
    Model*& model = models[size];
    if (model) return *model;
    const std::string name = "history-" + std::to_string(size);
    model = new Model(qelsvc::StoreLocation{g_root / name, g_root / (name + "-servers"), "bench"});
    model->Clear();
    model->Transaction([&] {
        Node& project = model->Workspace().AddChild(qelsvc::NodeKind::Project, u"Art");
        Node& file = project.AddChild(qelsvc::NodeKind::File, u"big.bin");
        for (int number = 1; number <= kVersions; ++number) {
            std::string bytes(static_cast<std::size_t>(size), static_cast<char>('a' + number));
            const std::string object = model->Contents().Put(bytes);
            model->TheStore().AddVersion(qelsvc::VersionRow{0, file.Handle(), number, 0, u"bench", u"", size, object});
        }
    });
    return *model;
}

std::vector<Node*> VersionNodes(Model& model) {
    std::vector<Node*> versions;
    Node* history = model.Find(std::string_view("\\Workspace\\Art\\big.bin\\History"));
    for (Node* child : history->Children()) versions.push_back(child);
    return versions;
}

void ReadHistory(benchmark::State& state, bool hashEachObject) {
    const long long size = state.range(0);
    Model& model = HistoryModel(size);
    const std::vector<Node*> versions = VersionNodes(model);
    for (auto _ : state) {
        for (Node* version : versions) {
            for (const char* name : kVersionProperties) benchmark::DoNotOptimize(version->Get(name));
            if (hashEachObject) {
                const auto row = model.TheStore().Version(version->Handle() - qelsvc::kVersionHandleBase);
                benchmark::DoNotOptimize(model.Contents().Get(row->checksum).has_value());
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(versions.size()) * size);
}

void BM_VersionProperties(benchmark::State& state) { ReadHistory(state, false); }
void BM_VersionPropertiesHashingBaseline(benchmark::State& state) { ReadHistory(state, true); }

BENCHMARK(BM_VersionProperties)->Arg(kKiB)->Arg(kKiB * kKiB)->Arg(20 * kKiB * kKiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VersionPropertiesHashingBaseline)
    ->Arg(kKiB)
    ->Arg(kKiB * kKiB)
    ->Arg(20 * kKiB * kKiB)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::string tmpl = (fs::temp_directory_path() / "qel-service-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    g_root = tmpl;
    ::setenv("QEL_ROOT", tmpl.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}
