#include "cli/watch/resize_signal.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "cli/interruption.h"
#include "platform/pipe.h"
#include "platform/system_error.h"

namespace tavolin::cli {

namespace {

int resizeRead = -1;
int resizeWrite = -1;

void onResize(int) {
  const int saved = errno;
  const char byte = 0;
  (void)!::write(resizeWrite, &byte, 1);
  errno = saved;
}

bool resizePending() {
  if (resizeRead < 0) return false;
  pollfd p = {resizeRead, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace

Error catchResizes() {
  if (resizeRead >= 0) return Error::none();
  auto wake = makeWakePipe();
  if (!wake.ok()) return wake.error();
  resizeRead = wake.value().readEnd.release();
  resizeWrite = wake.value().writeEnd.release();
  struct sigaction action {};
  action.sa_handler = onResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGWINCH, &action, nullptr) != 0) return systemError("sigaction", "", errno);
  return Error::none();
}

bool takeResize() {
  bool taken = false;
  char buffer[64];
  while (resizeRead >= 0 && ::read(resizeRead, buffer, sizeof buffer) > 0) taken = true;
  return taken;
}

Wake waitForWake(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (interruptionPending()) return Wake::interruption;
    if (resizePending()) return Wake::resize;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return Wake::deadline;
    // A descriptor that is -1 is left out of the poll.
    std::array<pollfd, 2> wakers = {
        {{interruptionDescriptor(), POLLIN, 0}, {resizeRead, POLLIN, 0}}};
    ::poll(wakers.data(), wakers.size(), static_cast<int>(std::min<long long>(left, 60000)));
  }
}

}  // namespace tavolin::cli
