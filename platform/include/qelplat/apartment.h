// The calling thread's apartment queue: what a single-threaded apartment's
// message loop does for calls that other threads make into it. Another
// thread posts a call; the apartment's own thread runs it when it pumps
// (a host's idle loop, a tool waiting for events), one call at a time, in
// the order they were posted.
#pragma once

#include <functional>

#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

constexpr DWORD INFINITE = 0xFFFFFFFFu;

// A number for the calling thread, unique in the process while it runs.
DWORD GetCurrentThreadId();
// Queues `call` for the thread `threadId`; it runs there at its next pump.
void PostApartmentCall(DWORD threadId, std::function<void()> call);
// Runs the calls queued for the calling thread; when there are none, waits
// for the first up to `timeoutMs` milliseconds (0: no wait, INFINITE).
// Answers how many ran. WakeApartment ends a wait early.
DWORD PumpApartment(DWORD timeoutMs);
void WakeApartment(DWORD threadId);

} // namespace win

QEL_PLATFORM_API_END
