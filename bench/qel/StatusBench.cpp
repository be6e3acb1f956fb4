// `qel status` and a no-op `qel latest -r` of 10,000 unchanged files (100
// folders of 100), each working copy written and recorded by get-latest
// and looked at once since (as a user's second status finds them), beside
// git doing the same on the same files in the same run.
//
// In the process (Status/Qel/warm and cold): `qel status` through the
// library and the service, the time per file ("per_file") and the service
// calls per folder ("calls_per_folder", from the service's call log).
// Warm: one host session serves every pass. Cold: every pass runs in a
// fresh host session (a new integrator and workspace, so the library has
// no node cached and asks the service for everything again), made outside
// the timing. The baseline (Status/Std) reads and hashes the same files.
//
// Whole processes (Status/QelTool, Latest/QelTool against Status/Git and
// Latest/Git): the qel tool and git as a user runs them, git on a
// repository whose work tree is the same working folder (its own folder
// outside it) and, for the pull, a bare clone with nothing new. Where git
// is not installed those cases are skipped. At the end the medians are
// compared and each ratio printed.
//
// Every case runs nine times and reports mean, median and spread. The
// service's store and the system's page cache stay warm: dropping those
// needs root, which a CI runner may not have.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OwnRoot.h"
#include "QelService.h"
#include "VersionVerbs.h"
#include "model/ContentStore.h"
#include "qelcontract/QelContract.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr double kFiles = kFolders * kFilesPerFolder;
constexpr int kRepetitions = 9;

std::string MakeFixture() {
    std::string text = "project Bench\n";
    for (int f = 0; f < kFolders; ++f) {
        text += "  folder f" + std::to_string(f) + "\n";
        for (int i = 0; i < kFilesPerFolder; ++i) {
            text += "    file a" + std::to_string(i) + ".txt\n";
            text +=
                "      version 1 user=alice time=1700000000 content=\"file " + std::to_string(f * 1000 + i) + "\"\n";
        }
    }
    text += "    file locked.txt\n      version 1 user=bob content=\"x\"\n      checkout bob machine=m2 exclusive=1\n";
    return text;
}

const std::string& Fixture() {
    static const std::string text = MakeFixture();
    return text;
}

std::vector<fs::path> g_working;
fs::path g_folder; // the project's working folder
fs::path g_git;    // git's folder of that work tree ("" without git)

void PerFile(benchmark::State& state) {
    state.counters["per_file"] =
        benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs a program with its output dropped; its exit status, -1 when it
// could not start.
int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<std::string> Git(std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "--git-dir=" + g_git.string(), "--work-tree=" + g_folder.string()});
    return args;
}

// A repository of the working folder and a bare clone it pulls from.
void PrepareGit() {
    const fs::path top = fs::path(std::getenv("QEL_ROOT")) / "git";
    g_git = top / "work.git";
    fs::create_directories(top);
    const std::vector<std::vector<std::string>> steps = {
        Git({"init", "-q", "-b", "bench"}),
        Git({"add", "-A"}),
        Git({"-c", "user.name=bench", "-c", "user.email=bench@localhost", "commit", "-q", "-m", "bench"}),
        {"git", "clone", "-q", "--bare", g_git.string(), (top / "origin.git").string()},
        Git({"remote", "add", "origin", (top / "origin.git").string()}),
        Git({"fetch", "-q", "origin"}),
        Git({"branch", "-q", "--set-upstream-to=origin/bench"}),
    };
    for (const auto& step : steps) {
        if (Run(step) != 0) {
            std::cerr << "git is not there or failed (" << step[step.size() > 3 ? 3 : 1]
                      << "): the git cases are skipped\n";
            g_git.clear();
            return;
        }
    }
}

std::unique_ptr<qelhost::Host> g_host;

// The working copies, written and recorded by get-latest, then looked at
// once more (a status), so that every record vouches for its copy.
void PrepareWorkingCopies() {
    qelsvc::Model& model = qelsvc::Service::Instance().GetModel();
    qelsvc::Node* project = model.Find(std::string_view("\\Workspace\\Bench"));
    if (!project || model.Transaction([&] { return model.GetLatest(*project); }) != win::S_OK) {
        std::cerr << "get-latest of the bench project failed\n";
        std::exit(1);
    }
    g_folder = model.WorkingFile(*project);
    for (const auto& entry : fs::recursive_directory_iterator(g_folder)) {
        if (entry.is_regular_file()) g_working.push_back(entry.path());
    }
    qelhost::Status(*g_host, {"/Workspace/Bench"});
    PrepareGit();
}

// A host session of its own; the first one also loads the bench tree
// (this program's demo workspace) and writes the working copies.
qelhost::Host& FreshHost() {
    const bool first = !g_host;
    g_host.reset();
    g_host = std::make_unique<qelhost::Host>();
    g_host->Open();
    if (first) PrepareWorkingCopies();
    return *g_host;
}

qelhost::Host& TheHost() { return g_host ? *g_host : FreshHost(); }

void RunStatus(benchmark::State& state, bool cold) {
    TheHost();
    const std::vector<std::string> paths{"/Workspace/Bench"};
    std::size_t lines = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            FreshHost();
            state.ResumeTiming();
        }
        std::vector<qelhost::FileStatus> status = qelhost::Status(*g_host, paths);
        lines = status.size();
        benchmark::DoNotOptimize(status.data());
    }
    if (lines != kFiles + 1) state.SkipWithError("status missed files");
    PerFile(state);
    // The calls of one folder's status, from the service's call log.
    qelsvc::TestControls& controls = qelsvc::Service::Instance().GetControls();
    controls.ClearLog();
    qelhost::Status(*g_host, {"/Workspace/Bench/f7"});
    std::size_t calls = 0;
    for (const qelsvc::Call& call : controls.Calls()) calls += call.op.rfind("Command.", 0) != 0;
    state.counters["calls_per_folder"] = static_cast<double>(calls);
}

void BM_Status_Qel_Warm(benchmark::State& state) { RunStatus(state, false); }
BENCHMARK(BM_Status_Qel_Warm)
    ->Name("Status/Qel/warm")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_Status_Qel_Cold(benchmark::State& state) { RunStatus(state, true); }
BENCHMARK(BM_Status_Qel_Cold)
    ->Name("Status/Qel/cold")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_Status_Std(benchmark::State& state) {
    TheHost();
    for (auto _ : state) {
        std::size_t hashed = 0;
        for (const fs::path& file : g_working) {
            auto bytes = qelsvc::ReadWholeFile(file);
            hashed += bytes && qelsvc::ContentStore::Hash(*bytes).size() > 0;
        }
        benchmark::DoNotOptimize(hashed);
    }
    PerFile(state);
}
BENCHMARK(BM_Status_Std)
    ->Name("Status/Std")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// One whole process per pass.
void RunProcess(benchmark::State& state, bool git, const std::vector<std::string>& args) {
    TheHost();
    if (git && g_git.empty()) {
        state.SkipWithError("git is not installed");
        return;
    }
    const std::vector<std::string> command = git ? Git(args) : args;
    for (auto _ : state) {
        if (const int status = Run(command); status != 0) {
            static std::string why;
            why = command[git ? 3 : 1] + " ended with " + std::to_string(status);
            state.SkipWithError(why.c_str());
            return;
        }
    }
    PerFile(state);
}

#define QEL_PROCESS_BENCH(name, label, git, ...)                                  \
    void name(benchmark::State& state) { RunProcess(state, git, {__VA_ARGS__}); } \
    BENCHMARK(name)                                                               \
        ->Name(label)                                                             \
        ->Unit(benchmark::kMillisecond)                                           \
        ->UseRealTime()                                                           \
        ->Repetitions(kRepetitions)                                               \
        ->ReportAggregatesOnly(true);
QEL_PROCESS_BENCH(BM_Status_QelTool, "Status/QelTool", false, QEL_TOOL, "status", "/Workspace/Bench")
QEL_PROCESS_BENCH(BM_Status_Git, "Status/Git", true, "status", "--porcelain")
QEL_PROCESS_BENCH(BM_Latest_QelTool, "Latest/QelTool/noop", false, QEL_TOOL, "latest", "-r", "/Workspace/Bench")
QEL_PROCESS_BENCH(BM_Latest_Git, "Latest/Git/noop", true, "pull", "-q")
#undef QEL_PROCESS_BENCH

// The console's report, keeping each case's median for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred) {
                m_medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const std::pair<const char*, const char*> pairs[] = {{"Status/QelTool", "Status/Git"},
                                                             {"Latest/QelTool/noop", "Latest/Git/noop"},
                                                             {"Status/Qel/warm", "Status/Std"},
                                                             {"Status/Qel/cold", "Status/Std"}};
        for (const auto& [ours, theirs] : pairs) {
            auto a = m_medians.find(ours), b = m_medians.find(theirs);
            if (a == m_medians.end() || b == m_medians.end() || b->second <= 0) continue;
            std::cout << ours << " / " << theirs << " (medians): " << a->second / b->second << "x\n";
        }
    }

private:
    std::map<std::string, double> m_medians;
};

} // namespace

const char* const qelhost::kDemoFixture = Fixture().c_str();

int main(int argc, char** argv) {
    RatioReporter reporter;
    return RunInOwnRoot(
        argc, argv, "qel-status-bench", [] { g_host.reset(); }, &reporter);
}
