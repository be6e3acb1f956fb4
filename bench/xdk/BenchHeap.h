// The heap in the same state for both sides of a pair: large blocks stay
// in the C heap between passes (no mapping per block, no trim back to the
// system), one pass runs before the timing, and "faults_per_pass" shows
// the page faults that are left in the timed loop.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

namespace qelbench {

inline void KeepHeapPages() {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

inline long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

template <class Pass>
void TimedPasses(benchmark::State& state, Pass pass) {
    KeepHeapPages();
    pass(); // warms the heap outside the timing
    const long before = MinorFaults();
    for (auto _ : state) pass();
    state.counters["faults_per_pass"] =
        static_cast<double>(MinorFaults() - before) / static_cast<double>(state.iterations());
}

} // namespace qelbench
