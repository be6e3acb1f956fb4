// The latency of a check-in's event in another process: this program
// checks a file out and in through the library (as a host does); a second
// process of the same client root, started from this program with
// --listen, subscribes to "Post_CheckIn" through its own library and
// answers each event on a pipe. Timed per check-in: from the start of the
// check-in call to the answer arriving here ("Heard"), and, as the
// baseline, the same check-in with nobody listening ("Alone"). Each case
// reports the median and the 90th percentile over its iterations; the
// working copy is changed outside the timing.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "OwnRoot.h"
#include "QelEventManager.h"
#include "QelHost.h"
#include "QelIntegrator.h"
#include "qelplat/apartment.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kFile = "/Workspace/Bench/a.txt";

const std::string& Fixture() {
    static const std::string text =
        "user alice admin=1\nproject Bench\n  file a.txt\n    version 1 user=alice time=1700000000 content=one\n";
    return text;
}

// The listening process: answers every Post_CheckIn with one byte on `fd`.
class Answerer final : public CQelEventTarget {
public:
    Answerer(CQelEventManager* manager, int fd) : CQelEventTarget(manager), m_fd(fd) {}
    ~Answerer() override { Unregister(); }
    sQEL_EVENTMAP_ENTRY* GetEventMap() const override { return const_cast<sQEL_EVENTMAP_ENTRY*>(m_map); }
    bool Dispatch(CQelEventMsg&) override {
        const char byte = 1;
        return ::write(m_fd, &byte, 1) == 1;
    }

private:
    int m_fd;
    sQEL_EVENTMAP_ENTRY m_map[2] = {{"Post_CheckIn", -1, {}}, {nullptr, kQelEventMapEnd, {}}};
};

volatile std::sig_atomic_t g_stop = 0;
extern "C" void Stop(int) { g_stop = 1; }

int Listen(int fd) {
    std::signal(SIGTERM, &Stop);
    qelhost::Host host;
    host.Open();
    Answerer answerer(host.Integrator().GetEventManager(), fd);
    if (!answerer.Register()) return 1;
    const char ready = 0;
    if (::write(fd, &ready, 1) != 1) return 1;
    while (!g_stop) win::PumpApartment(50);
    return 0;
}

std::unique_ptr<qelhost::Host> g_host;
std::string g_self;
fs::path g_working;
int g_count = 0;

qelhost::Host& TheHost() {
    if (!g_host) {
        g_host = std::make_unique<qelhost::Host>();
        g_host->Open();
        g_working = fs::path(std::getenv("QEL_ROOT")) / "workspace" / "files" / "Bench" / "a.txt";
    }
    return *g_host;
}

// Checks the file out and changes its working copy (not timed).
void Prepare(qelhost::Host& host) {
    host.Run(kFile, "CheckOut", {});
    std::ofstream(g_working, std::ios::binary | std::ios::trunc) << "change " << ++g_count;
}

void Report(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
}

void BM_CheckIn_Alone(benchmark::State& state) {
    qelhost::Host& host = TheHost();
    std::vector<double> ms;
    for (auto _ : state) {
        Prepare(host);
        const auto start = Clock::now();
        host.Run(kFile, "CheckIn", {"bench"});
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1e3);
    }
    Report(state, ms);
}
BENCHMARK(BM_CheckIn_Alone)->Name("CheckIn/Alone")->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_CheckIn_Heard(benchmark::State& state) {
    qelhost::Host& host = TheHost();
    int pipes[2];
    if (::pipe(pipes) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipes[0]);
        const std::string fd = std::to_string(pipes[1]);
        ::execl(g_self.c_str(), g_self.c_str(), "--listen", fd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipes[1]);
    char byte = 0;
    if (::read(pipes[0], &byte, 1) != 1) {
        state.SkipWithError("the listener did not start");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        Prepare(host);
        const auto start = Clock::now();
        host.Run(kFile, "CheckIn", {"bench"});
        pollfd answer{pipes[0], POLLIN, 0};
        if (::poll(&answer, 1, 5000) != 1 || ::read(pipes[0], &byte, 1) != 1) {
            state.SkipWithError("no event within 5 s");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1e3);
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    ::close(pipes[0]);
    Report(state, ms);
}
BENCHMARK(BM_CheckIn_Heard)->Name("CheckIn/Heard")->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

const char* const qelhost::kDemoFixture = Fixture().c_str();

int main(int argc, char** argv) {
    g_self = fs::canonical("/proc/self/exe").string();
    if (argc == 3 && std::string(argv[1]) == "--listen") return Listen(std::atoi(argv[2]));
    return RunInOwnRoot(argc, argv, "qel-event-bench", [] { g_host.reset(); });
}
