/*
 * Turns SIGINT into a flag that a loop can poll: the constructor clears it and installs the
 * handler, and the destructor puts the earlier handler back.
 */
#include "Interrupt.h"

#include <csignal>

namespace qelhost {

namespace {

volatile std::sig_atomic_t g_requested = 0;

void StopAtNextFile(int /*signal*/) { g_requested = 1; }

using Handler = void (*)(int);
Handler g_previous = SIG_DFL;

} // namespace

Interrupt::Interrupt() {
    g_requested = 0;
    g_previous = std::signal(SIGINT, &StopAtNextFile);
}

Interrupt::~Interrupt() { std::signal(SIGINT, g_previous == SIG_ERR ? SIG_DFL : g_previous); }

bool Interrupt::Requested() { return g_requested != 0; }

} // namespace qelhost
