/*
 * Holds the break request a signal handler sets, the window layer's pump and a count of breaks
 * taken; UserBreakRequested runs the pump, takes any pending request and counts each stop.
 */
#include "core/user_break.h"

#include <csignal>

namespace tessaly {
namespace {

volatile std::sig_atomic_t g_request = 0;
BreakPump g_pump = nullptr;
uint32_t g_taken = 0;

}  // namespace

void SetBreakPump(BreakPump pump) { g_pump = pump; }

void RequestUserBreak() { g_request = 1; }

bool UserBreakPending() { return g_request != 0; }

void ClearUserBreak() { g_request = 0; }

bool UserBreakRequested() {
  // The pump runs on every ask, even when a request is already pending, so window messages keep
  // being processed.
  bool stop = g_pump != nullptr && g_pump();
  if (g_request != 0) {
    g_request = 0;
    stop = true;
  }
  if (stop) ++g_taken;
  return stop;
}

bool UserBreakTaken() { return g_taken != 0; }

void ForgetUserBreakTaken() { g_taken = 0; }

uint32_t UserBreaksTaken() { return g_taken; }

}  // namespace tessaly
