// The reference service's store at scale. Every figure is also given per
// node ("per_node", seconds). The baseline of the sibling look-ups, in the
// same run, is SQLite itself answering the same look-ups on a table of the
// same rows (one indexed query by name, one for the next sibling): what
// the model adds above its database.
//
// Reading every Version_* property of each version of a history, as a host
// shows a history: the service looks at each object (Version_IsAccessible)
// without reading it. Its baseline, in the same run, reads and hashes each
// object as well, as the service did before.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "QelService.h"
#include "qelcontract/QelContract.h"

namespace {

namespace fs = std::filesystem;
using qelsvc::Model;
using qelsvc::Node;
using qelsvc::Text;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 999; // 1 project + 100 folders + 99,900 files = 100,001 nodes

// Set once in main before the benchmarks run; each model's store lies below it, and main deletes
// the whole directory at the end.
fs::path g_root;

// The name keeps stores apart: "tree" gives the sibling paths tree and tree-servers below g_root,
// so a benchmark that clears its model does not empty another's.
qelsvc::StoreLocation Location(const std::string& name) {
    return qelsvc::StoreLocation{g_root / name, g_root / (name + "-servers"), "bench"};
}

Text Numbered(const char* prefix, int i) { return qelsvc::FromUtf8(prefix + std::to_string(i)); }

// The library multiplies the node count by the iterations, divides by the measured time and
// inverts the result. For example, 100,001 nodes over 2 iterations in 1 s are 200,002 nodes a
// second, shown as about 5 microseconds.
void PerNode(benchmark::State& state, double nodes) {
    state.counters["per_node"] =
        benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The names of the 100,001-node tree, made once outside any timing.
struct TreePlan {
    std::vector<Text> folders;
    std::vector<Text> files;
};

const TreePlan& Plan() {
    static const TreePlan plan = [] {
        TreePlan p;
        for (int f = 0; f < kFolders; ++f) p.folders.push_back(Numbered("folder", f));
        for (int i = 0; i < kFilesPerFolder; ++i) p.files.push_back(Numbered("file", i));
        return p;
    }();
    return plan;
}

// Loads the tree in one transaction.
void BuildTree(Model& model) {
    const TreePlan& plan = Plan();
    model.Transaction([&] {
        Node& project = model.Workspace().AddChild(qelsvc::NodeKind::Project, u"Art");
        for (const Text& folderName : plan.folders) {
            Node& folder = project.AddChild(qelsvc::NodeKind::Folder, folderName);
            for (const Text& name : plan.files) folder.AddChild(qelsvc::NodeKind::File, name);
        }
    });
}

// The paths of the tree's nodes, in the order BuildTree adds them.
std::vector<Text> TreePaths(Model& model) {
    std::vector<Text> paths;
    const Text project = model.Workspace().Path() + u"\\Art";
    paths.push_back(project);
    for (const Text& folder : Plan().folders) {
        paths.push_back(project + u'\\' + folder);
        for (const Text& name : Plan().files) paths.push_back(project + u'\\' + folder + u'\\' + name);
    }
    return paths;
}

Model& TreeModel(std::vector<Text>& paths) {
    static Model* model = nullptr;
    static std::vector<Text> built;
    if (!model) {
        model = new Model(Location("tree"));
        model->Clear();
        BuildTree(*model);
        built = TreePaths(*model);
    }
    paths = built;
    return *model;
}

// Each pass loads into a fresh model on a store of its own; making the
// model and removing its files are outside the timing.
void BM_LoadTree(benchmark::State& state) {
    Plan();
    int pass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string name = "load-" + std::to_string(pass++);
        auto model = std::make_unique<Model>(Location(name));
        state.ResumeTiming();
        BuildTree(*model);
        state.PauseTiming();
        model.reset();
        std::error_code ec;
        fs::remove_all(g_root / name, ec);
        fs::remove_all(g_root / (name + "-servers"), ec);
        state.ResumeTiming();
    }
    PerNode(state, 1 + kFolders + kFolders * kFilesPerFolder);
}
BENCHMARK(BM_LoadTree)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EnumerateTree(benchmark::State& state) {
    std::vector<Text> paths;
    Model& model = TreeModel(paths);
    for (auto _ : state) {
        std::size_t seen = 0;
        // An explicit stack replaces recursion. The workspace only starts the walk and is not
        // counted in seen.
        std::vector<Node*> pending{&model.Workspace()};
        while (!pending.empty()) {
            Node* node = pending.back();
            pending.pop_back();
            for (Node* child = node->FirstChild(); child; child = child->NextSibling()) {
                ++seen;
                // Files are counted but never pushed, so the stack holds only nodes that may have
                // children: the project puts its 100 folders there, and a folder of 999 files adds
                // nothing.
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
    // The count is part of the name, so each size gets its own store, such as siblings-1000.
    Model model(Location("siblings-" + std::to_string(n)));
    model.Clear();
    std::vector<Text> upper;
    // Set inside the transaction and used after it, so the node must keep its address while its
    // children are added.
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
            // The result is used unchecked: FindChild has to match "FILE7" to the stored "file7"
            // whatever the letter case.
            Node* child = folder->FindChild(name);
            benchmark::DoNotOptimize(child->NextSibling());
        }
    }
    PerNode(state, n);
}
// A per_node figure that stays level from 1,000 to 100,000 siblings means that the look-up does
// not slow down as the folder grows.
BENCHMARK(BM_Siblings)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same look-ups straight on SQLite: a table of the same rows with the
// store's indexes, in a file in WAL mode, through prepared statements.
class SiblingTable {
public:
    explicit SiblingTable(int n) {
        const std::string file = (g_root / ("siblings-sqlite-" + std::to_string(n) + ".db")).string();
        sqlite3_open(file.c_str(), &m_db);
        Exec("PRAGMA journal_mode=WAL");
        Exec(
            "CREATE TABLE items(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL,"
            " name_key TEXT NOT NULL)");
        Exec("CREATE UNIQUE INDEX items_by_name ON items(parent, name_key)");
        Exec("CREATE INDEX items_by_parent ON items(parent, id)");
        Exec("BEGIN");
        sqlite3_stmt* insert = Prepare("INSERT INTO items(parent, name, name_key) VALUES(1, ?, ?)");
        for (int i = 0; i < n; ++i) {
            const std::string name = "file" + std::to_string(i);
            sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
        m_byName = Prepare("SELECT id, name FROM items WHERE parent = 1 AND name_key = ?");
        m_next = Prepare("SELECT id, name FROM items WHERE parent = 1 AND id > ? ORDER BY id LIMIT 1");
    }
    SiblingTable(const SiblingTable&) = delete;
    SiblingTable& operator=(const SiblingTable&) = delete;
    ~SiblingTable() {
        sqlite3_finalize(m_byName);
        sqlite3_finalize(m_next);
        sqlite3_close(m_db);
    }

    // The id of the row after the one named `key` (0 for none).
    sqlite3_int64 NextAfter(const std::string& key) {
        sqlite3_int64 id = 0, next = 0;
        sqlite3_bind_text(m_byName, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (sqlite3_step(m_byName) == SQLITE_ROW) id = sqlite3_column_int64(m_byName, 0);
        sqlite3_reset(m_byName);
        sqlite3_bind_int64(m_next, 1, id);
        if (sqlite3_step(m_next) == SQLITE_ROW) next = sqlite3_column_int64(m_next, 0);
        sqlite3_reset(m_next);
        return next;
    }

private:
    void Exec(const char* sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        return statement;
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_byName = nullptr;
    sqlite3_stmt* m_next = nullptr;
};

void BM_SiblingsBaselineSqlite(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    SiblingTable table(n);
    std::vector<Text> upper;
    for (int i = 0; i < n; ++i) upper.push_back(Numbered("FILE", i));
    for (auto _ : state) {
        // The name key is made per look-up, as the model makes it.
        for (const Text& name : upper)
            benchmark::DoNotOptimize(table.NextAfter(qelsvc::ToUtf8(qelsvc::LowerCase(name))));
    }
    PerNode(state, n);
}
BENCHMARK(BM_SiblingsBaselineSqlite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kVersions = 8;
constexpr long long kKiB = 1024;

const char* const kVersionProperties[] = {
    qelcontract::prop::kVersionNum,          qelcontract::prop::kVersionHandle,
    qelcontract::prop::kVersionBucketHandle, qelcontract::prop::kVersionFileSize,
    qelcontract::prop::kVersionCheckSum,     qelcontract::prop::kVersionFileTime,
    qelcontract::prop::kVersionBucketFile,   qelcontract::prop::kVersionIsOnline,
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

BENCHMARK(BM_VersionProperties)->Arg(kKiB)->Arg(kKiB* kKiB)->Arg(20 * kKiB * kKiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VersionPropertiesHashingBaseline)
    ->Arg(kKiB)
    ->Arg(kKiB* kKiB)
    ->Arg(20 * kKiB * kKiB)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::string tmpl = (fs::temp_directory_path() / "qel-service-bench-XXXXXX").string();
    // mkdtemp writes the unique suffix into tmpl itself, so tmpl names the real directory only
    // after this call.
    if (!::mkdtemp(tmpl.data())) return 1;
    g_root = tmpl;
    ::setenv("QEL_ROOT", tmpl.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // With the error_code overload a failed removal does not throw, and the program still returns
    // 0.
    fs::remove_all(g_root, ec);
    return 0;
}
