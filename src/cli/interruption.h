#pragma once

// Ctrl-C and its kin (SIGINT, SIGTERM, SIGHUP), caught so that a command can leave its work in
// order before it ends. Once one has been caught, every wait of a host session
// (cli/session/host_session.h) returns at once, and the command winds down; main then ends the
// process by the same signal, so that a shell sees 128 plus its number (130 for Ctrl-C).

#include <chrono>

#include "base/error.h"

namespace tavolin::cli {

// Holds SIGINT, SIGTERM and SIGHUP back until catchInterruptions, for a step that must not be cut
// short (a request whose answer names what it started).
void deferInterruptions();

// Catches SIGINT, SIGTERM and SIGHUP from now on (one held back by deferInterruptions is caught
// here). Call once.
Error catchInterruptions();

// The first signal caught, or 0.
int interruption();

// A descriptor that is readable from the moment a signal is caught until
// acknowledgeInterruption; -1 while signals are not caught. Waits include it in their poll.
int interruptionDescriptor();

// Whether a signal has been caught and not yet acknowledged.
bool interruptionPending();

// Takes note of the signals caught so far: waits go on again until the next one, which a command
// winding down takes as "do not wait any longer".
void acknowledgeInterruption();

// Waits until deadline unless a signal is pending or caught first; true when one was.
bool interruptedBefore(std::chrono::steady_clock::time_point deadline);

// Ends the process by signal: its default action restored, the signal raised again.
[[noreturn]] void endBySignal(int signal);

}  // namespace tavolin::cli
