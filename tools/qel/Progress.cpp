/*
 * Draws a bar on standard error and carries a stop request to the service. Progress holds the
 * counts and redraws one terminal line; ServiceProgress registers for progress events, passes
 * their numbers to Progress::Show and marks the event with the stop property once Interrupt has
 * seen Ctrl-C. Two text helpers serve the message of a stopped run.
 */
#include "Progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "Interrupt.h"
#include "QelHost.h"
#include "qelcontract/QelContract.h"
#include "qelplat/apartment.h"

namespace qelhost {

namespace {

// Fewer files than this show no bar: it would only flicker.
constexpr std::size_t kProgressFrom = 50;
constexpr std::size_t kBarWidth = 30;

// The number of files after which the test control holds qel (0: none).
std::size_t HoldAt() {
    const char* text = std::getenv("QEL_TEST_HOLD_AT_FILE");
    return text ? std::strtoul(text, nullptr, 10) : 0;
}

void HoldForCtrlC() {
    while (!Interrupt::Requested()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool SamePath(const std::string& a, const std::string& b) {
    return Q(Host::StandardPath(a)).CompareNoCase(Q(Host::StandardPath(b))) == 0;
}

} // namespace

Progress::Progress(std::size_t total, bool quiet) : m_quiet(quiet || ::isatty(STDERR_FILENO) != 1), m_total(total) {}

Progress::~Progress() { Clear(); }

void Progress::Clear() {
    if (m_drawn) std::cerr << "\r\033[K" << std::flush;
    m_drawn = false;
}

void Progress::Show(std::size_t done, std::size_t total) {
    const std::size_t before = m_done;
    m_done = done;
    m_total = total;
    if (!m_quiet && m_total >= kProgressFrom && m_done <= m_total) {
        // 20 of 60 files fill 20 * 30 / 60 = 10 cells. The test above rules out division by zero
        // and keeps `filled` within the width, so the subtraction cannot wrap.
        const std::size_t filled = m_done * kBarWidth / m_total;
        std::cerr << "\r[" << std::string(filled, '#') << std::string(kBarWidth - filled, ' ') << "] " << m_done << "/"
                  << m_total << std::flush;
        m_drawn = true;
    }
    // Tests for crossing, as events may skip numbers: going from 3 to 8 still holds at 5. Zero is
    // never above `before`, so it never holds.
    if (const std::size_t hold = HoldAt(); hold > before && hold <= done) HoldForCtrlC();
}

ServiceProgress::ServiceProgress(CQelEventManager* manager, const std::string& path, Progress& progress)
    : CQelEventTarget(manager), m_path(path), m_progress(progress) {
    // The table, closed by its end entry, must be complete before Register, since GetEventMap
    // points into this vector.
    m_map.push_back(sQEL_EVENTMAP_ENTRY{qelcontract::event::kProgress, -1, {}});
    m_map.push_back(sQEL_EVENTMAP_ENTRY{nullptr, kQelEventMapEnd, {}});
    // Without events there is no bar and no stop, and the command still runs.
    (void)Register();
    // An event of the thread reaches its handler at once only while none
    // waits before it (docs/service.md): earlier ones are taken now.
    (void)win::PumpApartment(0);
}

ServiceProgress::~ServiceProgress() { Unregister(); }

sQEL_EVENTMAP_ENTRY* ServiceProgress::GetEventMap() const { return const_cast<sQEL_EVENTMAP_ENTRY*>(m_map.data()); }

bool ServiceProgress::Dispatch(CQelEventMsg& msg) {
    namespace ev = qelcontract::event;
    if (!SamePath(Utf8(msg.GetProperty(Q(ev::kNamespacePath))), m_path)) return true;
    const auto number = [&](const char* name) {
        return std::strtoull(Utf8(msg.GetProperty(Q(name))).c_str(), nullptr, 10);
    };
    // Show comes first: when it holds for Ctrl-C, this same event then carries the stop.
    m_progress.Show(number(ev::kProgressDone), number(ev::kProgressTotal));
    if (Interrupt::Requested()) msg.SetProperty(Q(ev::kStopCommand), 1L);
    return true;
}

std::string ShellWord(const std::string& word) {
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789_./:@%+=,-") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    // A single quote closes the quoting, is escaped and reopens it: it's becomes 'it'\''s'. An
    // empty word becomes ''.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string StoppedLine(std::size_t done, std::size_t total, const std::string& goOn) {
    return "stopped by Ctrl-C after " + std::to_string(done) + " of " + std::to_string(total) + " files; " + goOn +
           " (what is done is passed over)";
}

} // namespace qelhost
