// `qel tree` of a project of 1,000, 100,000 and (with QEL_BENCH_MILLION=1)
// 1,000,000 files, in folders of 1,000: per stored node ("per_node",
// seconds; the project, folders and files), the growth of the process's
// resident memory over the first pass ("rss_mb": 0 where an earlier
// benchmark of the process left the pages; run one benchmark alone with
// --benchmark_filter for it) and what the first pass leaves allocated on
// the heap ("heap_mb", the walk's nodes and whatever the service keeps,
// whichever benchmark ran before).
//
//   Tree/Qel      what the verb does through the library and the reference
//                 service, without printing (types, flags, check-outs);
//   Walk/Library  the library walking the same tree through the proxy
//                 (GetFirstChild/GetNextChild, nothing else read);
//   Walk/Sqlite   the baseline: SQLite enumerating the same rows of the
//                 server's database by parent (prepared statements, one
//                 read transaction), as the service's store lays them out;
//   FindNode/*    FindNode of every file ("per_file"), against point
//                 SELECTs of the same rows by parent and name.
//
// Each pass starts from a cold library cache (the project's nodes flushed
// outside the timing), as a fresh `qel tree` process does.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "OwnRoot.h"
#include "QelHost.h"
#include "QelNode.h"
#include "QelService.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFilesPerFolder = 1000;
constexpr long kSizes[] = {1000, 100000, 1000000};

// `prefix` and the number (appended, not `prefix + std::to_string(n)`,
// which GCC 12 warns of falsely at -O3).
std::string Numbered(const char* prefix, long n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}
std::string FolderName(long f) { return Numbered("f", f); }
std::string FileName(long i) { return Numbered("file", i) + ".tga"; }

std::string ProjectName(long files) { return Numbered("Tree", files); }
std::string ProjectPath(long files) { return "\\Workspace\\" + ProjectName(files); }

qelhost::Host& TheHost() {
    static qelhost::Host* host = [] {
        auto* h = new qelhost::Host;
        h->Open();
        return h;
    }();
    return *host;
}

// Builds the project of `files` files once, in one transaction of the
// service's model (the names made outside it).
void EnsureTree(long files) {
    static std::map<long, bool> built;
    if (built[files]) return;
    TheHost();
    qelsvc::Model& model = qelsvc::Service::Instance().GetModel();
    std::vector<qelsvc::Text> names;
    for (int i = 0; i < kFilesPerFolder; ++i) names.push_back(qelsvc::FromUtf8(FileName(i)));
    model.Transaction([&] {
        qelsvc::Node& project =
            model.Workspace().AddChild(qelsvc::NodeKind::Project, qelsvc::FromUtf8(ProjectName(files)));
        for (long f = 0; f * kFilesPerFolder < files; ++f) {
            qelsvc::Node& folder = project.AddChild(qelsvc::NodeKind::Folder, qelsvc::FromUtf8(FolderName(f)));
            for (long i = 0; i < kFilesPerFolder && f * kFilesPerFolder + i < files; ++i) {
                folder.AddChild(qelsvc::NodeKind::File, names[static_cast<std::size_t>(i)]);
            }
        }
    });
    built[files] = true;
}

double ResidentMb() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// Bytes allocated and not freed: what the heap holds for the program.
double HeapMb() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

bool Skipped(benchmark::State& state, long files) {
    if (files < 1000000) return false;
    const char* million = std::getenv("QEL_BENCH_MILLION");
    if (million && std::string(million) == "1") return false;
    state.SkipWithError("1,000,000 nodes only with QEL_BENCH_MILLION=1");
    return true;
}

void Flush(long files) {
    if (CQelNode* project = TheHost().Find(ProjectPath(files))) project->Flush(true, false);
}

// Per stored row (the project, its folders and files), the same count on
// every side; "nodes" counts what the walk visited ("History" nodes too).
long long Rows(long files) { return 1 + (files + kFilesPerFolder - 1) / kFilesPerFolder + files; }

void PerNode(benchmark::State& state, long files, long long nodes, double grownMb, double heldMb = 0) {
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(Rows(files)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["rss_mb"] = grownMb;
    state.counters["heap_mb"] = heldMb;
}

long long CountNodes(const qelhost::TreeNode& node) {
    long long count = 1;
    for (const qelhost::TreeNode& child : node.children) count += CountNodes(child);
    return count;
}

// Passes of `walk` (which gives the nodes it visited) over the project of
// `files` files, each from a cold library cache; what a pass leaves (the
// tree of a listing) is dropped outside the timing.
template <class Walk>
void ColdPasses(benchmark::State& state, Walk&& walk) {
    const long files = state.range(0);
    if (Skipped(state, files)) return;
    EnsureTree(files);
    long long nodes = 0;
    double grown = -1;
    double held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Flush(files);
        CQelNode* project = TheHost().Find(ProjectPath(files));
        const double before = ResidentMb();
        const double heapBefore = HeapMb();
        state.ResumeTiming();
        nodes = walk(*project, files);
        state.PauseTiming();
        if (grown < 0) {
            grown = ResidentMb() - before;
            held = HeapMb() - heapBefore;
        }
        state.ResumeTiming();
    }
    Flush(files);
    PerNode(state, files, nodes, grown, held);
}

void BM_Tree_Qel(benchmark::State& state) {
    qelhost::TreeNode tree;
    ColdPasses(state, [&](CQelNode&, long files) {
        state.PauseTiming();
        tree = {};
        state.ResumeTiming();
        tree = TheHost().Tree(ProjectPath(files));
        return CountNodes(tree);
    });
}

long long Walk(CQelNode& node) {
    long long count = 1;
    CQelNodeIterator it;
    for (CQelNode* child = node.GetFirstChild(&it); child; child = node.GetNextChild(&it)) count += Walk(*child);
    return count;
}

void BM_Walk_Library(benchmark::State& state) {
    ColdPasses(state, [](CQelNode& project, long) { return Walk(project); });
}

// The server's database of the benchmark's project, read only, with `sql`
// prepared in `statement` and the project's handle; null (the benchmark
// skipped) when there is none.
sqlite3* OpenServerDatabase(benchmark::State& state, const char* sql, sqlite3_stmt*& statement, long long& project) {
    const long files = state.range(0);
    if (Skipped(state, files)) return nullptr;
    EnsureTree(files);
    qelsvc::Model& model = qelsvc::Service::Instance().GetModel();
    const qelsvc::Node* node = model.Find(std::string_view(ProjectPath(files)));
    const fs::path file = model.TheStore().ObjectFolder().parent_path() / "server.db";
    sqlite3* db = nullptr;
    if (!node || sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        state.SkipWithError("no server database");
        return nullptr;
    }
    project = node->Handle();
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    return db;
}

// The same rows straight from the server's database: every live child of a
// parent by id, with its name and type, depth first.
void BM_Walk_Sqlite(benchmark::State& state) {
    long long project = 0;
    sqlite3_stmt* children = nullptr;
    sqlite3* db = OpenServerDatabase(
        state, "SELECT id, name, type_path, kind FROM items WHERE parent = ? AND deleted = 0 ORDER BY id", children,
        project);
    if (!db) return;
    long long nodes = 0;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        nodes = 0;
        long long bytes = 0;
        std::vector<long long> pending{project};
        while (!pending.empty()) {
            const long long parent = pending.back();
            pending.pop_back();
            ++nodes;
            sqlite3_bind_int64(children, 1, parent);
            while (sqlite3_step(children) == SQLITE_ROW) {
                bytes += sqlite3_column_bytes(children, 1) + sqlite3_column_bytes(children, 2);
                pending.push_back(sqlite3_column_int64(children, 0));
            }
            sqlite3_reset(children);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(children);
    sqlite3_close(db);
    PerNode(state, state.range(0), nodes, 0);
}

// FindNode of every file, each pass from a cold cache (a folder's node is
// made by the look-up of its first file).
void BM_FindNode_Library(benchmark::State& state) {
    const long files = state.range(0);
    if (Skipped(state, files)) return;
    EnsureTree(files);
    std::vector<CQelString> paths;
    for (long f = 0; f * kFilesPerFolder < files; ++f) {
        for (long i = 0; i < kFilesPerFolder && f * kFilesPerFolder + i < files; ++i) {
            paths.emplace_back((ProjectPath(files) + "\\" + FolderName(f) + "\\" + FileName(i)).c_str());
        }
    }
    CQelNode* root = CQelNode::m_pRoot;
    long long found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Flush(files);
        found = 0;
        state.ResumeTiming();
        for (const CQelString& path : paths) found += root->FindNode(path) != nullptr;
    }
    if (found != files) state.SkipWithError("a look-up missed");
    Flush(files);
    state.counters["per_file"] = benchmark::Counter(
        static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same look-ups as point SELECTs by (parent, name) on the server's
// database, one per part below the project (folder, file), in one read
// transaction.
void BM_FindNode_Sqlite(benchmark::State& state) {
    long long project = 0;
    sqlite3_stmt* child = nullptr;
    sqlite3* db = OpenServerDatabase(state, "SELECT id FROM items WHERE parent = ? AND name_key = ? AND deleted = 0",
                                     child, project);
    if (!db) return;
    const long files = state.range(0);
    std::vector<std::pair<std::string, std::string>> parts;
    for (long f = 0; f * kFilesPerFolder < files; ++f) {
        for (long i = 0; i < kFilesPerFolder && f * kFilesPerFolder + i < files; ++i) {
            parts.emplace_back(FolderName(f), FileName(i));
        }
    }
    auto lookUp = [&](long long parent, const std::string& name) {
        sqlite3_bind_int64(child, 1, parent);
        sqlite3_bind_text(child, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        const long long id = sqlite3_step(child) == SQLITE_ROW ? sqlite3_column_int64(child, 0) : 0;
        sqlite3_reset(child);
        return id;
    };
    long long found = 0;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        found = 0;
        for (const auto& [folder, name] : parts) found += lookUp(lookUp(project, folder), name) != 0;
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (found != files) state.SkipWithError("a look-up missed");
    sqlite3_finalize(child);
    sqlite3_close(db);
    state.counters["per_file"] = benchmark::Counter(
        static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Sizes(benchmark::internal::Benchmark* bench) {
    for (long size : kSizes) bench->Arg(size);
    bench->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(BM_Tree_Qel)->Name("Tree/Qel")->Apply(Sizes);
BENCHMARK(BM_Walk_Library)->Name("Walk/Library")->Apply(Sizes);
BENCHMARK(BM_Walk_Sqlite)->Name("Walk/Sqlite")->Apply(Sizes);
BENCHMARK(BM_FindNode_Library)->Name("FindNode/Library")->Apply(Sizes);
BENCHMARK(BM_FindNode_Sqlite)->Name("FindNode/Sqlite")->Apply(Sizes);

} // namespace

const char* const qelhost::kDemoFixture = "project Demo\n  file a.txt\n";

int main(int argc, char** argv) { return RunInOwnRoot(argc, argv, "qel-tree-bench"); }
