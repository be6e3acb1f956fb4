/*
 * Turns the command line into one run of Record, or into a usage, help or version text, and passes
 * SIGINT and SIGTERM on to Record as a flag.
 */
#include "Recorder.h"

#include <csignal>
#include <iostream>

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) { g_interrupted.store(true); }

} // namespace

int main(int argc, char** argv) {
    using namespace soundtap::record;
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        std::cerr << "soundtap-record: " << error << "\n" << Usage();
        return kExitUsage;
    }
    if (options.help || options.version) {
        std::cout << (options.help ? Usage() : Version()) << std::flush;
        return std::cout ? kExitDone : kExitFailed;
    }
    // An atomic built on a lock could leave the handler waiting for the very thread it
    // interrupted.
    static_assert(std::atomic<bool>::is_always_lock_free);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return Record(options, std::cout, std::cerr, g_interrupted);
}
