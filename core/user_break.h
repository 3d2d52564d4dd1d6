// The user's break: Ctrl+C in a batch run, the break key in a window.
//
// Owns the request a signal handler may set at any moment and the pump that
// the window layer installs to process pending window messages and answer
// whether the break key was pressed. Every long loop of the runtime (the
// procedure runner, scans over records, accumulations) asks here now and
// then, so a user can stop any work without the work being capped.
#pragma once

#include <cstdint>

namespace tessaly {

// Processes pending window messages and answers whether the user asked to
// break. Null restores the headless pump, which processes nothing.
using BreakPump = bool (*)();
void SetBreakPump(BreakPump pump);
// Asks the running work to stop with 122. Safe to call from a signal
// handler.
void RequestUserBreak();
// Whether a break was asked for and not yet taken. Signal safe.
bool UserBreakPending();
// Forgets a pending request.
void ClearUserBreak();
// Runs the pump and takes a pending request: true when the work must stop.
bool UserBreakRequested();
// Whether a user break has stopped work since the program started (a batch
// run then ends with exit code 122, not 0).
bool UserBreakTaken();
void ForgetUserBreakTaken();
// How many breaks were taken so far: work that runs others (a procedure
// line running an accumulation) tells by the count whether one of them
// stopped for a break, whatever status it passed on.
uint32_t UserBreaksTaken();

// For a loop that runs many short steps: asks every 64th step only, since
// the pump processes window messages.
class BreakCheck {
 public:
  bool Stop() { return (++steps_ & 63u) == 0 && UserBreakRequested(); }

 private:
  uint32_t steps_ = 0;
};

}  // namespace tessaly
