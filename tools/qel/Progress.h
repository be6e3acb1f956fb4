// How far a verb over many files has come: a bar on standard error when
// it is a terminal and the verb was not told -q, and Ctrl-C (Interrupt)
// taken at the next file boundary. A walk the service makes in one
// command reports through its "Progress" events, and a handler of those
// asks it to stop ("StopCommand"): what it did up to there is kept.
//
// Test control: with QEL_TEST_HOLD_AT_FILE=N in the environment, qel waits
// for Ctrl-C once N files are done (as the bar counts them), so that a
// test interrupts at a known file without any timing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "QelEventManager.h"

namespace qelhost {

class Progress {
public:
    // `total` files (0: not known yet).
    Progress(std::size_t total, bool quiet);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // One more file done.
    void Step() { Show(m_done + 1, m_total); }
    // `done` of `total` files done.
    void Show(std::size_t done, std::size_t total);
    // Takes the bar off the terminal (the next Show draws it again).
    void Clear();
    std::size_t Done() const { return m_done; }
    std::size_t Total() const { return m_total; }

private:
    bool m_quiet;
    bool m_drawn = false;
    std::size_t m_total;
    std::size_t m_done = 0;
};

// While it lives, the service's "Progress" events of the command on `path`
// move `progress`, and the first one after Ctrl-C asks the command to stop.
class ServiceProgress final : public CQelEventTarget {
public:
    ServiceProgress(CQelEventManager* manager, const std::string& path, Progress& progress);
    ~ServiceProgress() override;
    ServiceProgress(const ServiceProgress&) = delete;
    ServiceProgress& operator=(const ServiceProgress&) = delete;

    sQEL_EVENTMAP_ENTRY* GetEventMap() const override;
    bool Dispatch(CQelEventMsg& msg) override;

private:
    std::string m_path;
    Progress& m_progress;
    std::vector<sQEL_EVENTMAP_ENTRY> m_map;
};

// `word` as a shell reads it back: as it is when it holds only letters,
// digits and "_./:@%+=,-", else in single quotes.
std::string ShellWord(const std::string& word);

// The line that says how far an interrupted verb came and how to go on.
std::string StoppedLine(std::size_t done, std::size_t total, const std::string& goOn);

} // namespace qelhost
