// Ctrl-C during a verb over many files: while an Interrupt lives, SIGINT
// only asks the verb to stop at the next file boundary, so that the file
// in hand is finished and the verb can say how far it got.
#pragma once

namespace qelhost {

class Interrupt {
public:
    Interrupt();
    ~Interrupt();
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;
    // Whether Ctrl-C came since it was made.
    static bool Requested();
};

// The exit status of a verb stopped by Ctrl-C, as shells give it.
constexpr int kExitInterrupted = 130;

} // namespace qelhost
