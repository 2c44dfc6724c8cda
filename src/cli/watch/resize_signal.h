#pragma once

// SIGWINCH, the terminal's size changed, caught for a board that is redrawn in place: it is
// drawn again for the new width at once, not only at the next poll.

#include <chrono>

#include "base/error.h"

namespace tavolin::cli {

// Catches SIGWINCH from now on; a blocking call it interrupts goes on (SA_RESTART). Once is
// enough; a second call changes nothing.
Error catchResizes();

// Whether the size changed since the last call (or since catchResizes); takes note that it did.
bool takeResize();

enum class Wake { deadline, resize, interruption };

// Waits until deadline, a change of size or a signal of cli/interruption.h, whichever comes
// first; a signal that is pending already wakes at once, before a change of size.
Wake waitForWake(std::chrono::steady_clock::time_point deadline);

}  // namespace tavolin::cli
