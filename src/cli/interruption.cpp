#include "cli/interruption.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/pipe.h"
#include "platform/system_error.h"

namespace tavolin::cli {

namespace {

constexpr std::array<int, 3> caughtSignals = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t firstSignal = 0;
int wakeRead = -1;
int wakeWrite = -1;

sigset_t signalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : caughtSignals) sigaddset(&set, s);
  return set;
}

// The three signals are blocked while it runs, so that the first is the one kept.
void onSignal(int signal) {
  const int saved = errno;
  if (firstSignal == 0) firstSignal = signal;
  const char byte = 0;
  (void)!::write(wakeWrite, &byte, 1);
  errno = saved;
}

}  // namespace

void deferInterruptions() {
  const sigset_t set = signalSet();
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

Error catchInterruptions() {
  if (wakeRead < 0) {
    auto wake = makeWakePipe();
    if (!wake.ok()) return wake.error();
    wakeRead = wake.value().readEnd.release();
    wakeWrite = wake.value().writeEnd.release();
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_mask = signalSet();
  action.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR and its loop looks again
  for (int s : caughtSignals) {
    if (::sigaction(s, &action, nullptr) != 0) return systemError("sigaction", "", errno);
  }
  const sigset_t set = signalSet();
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  return Error::none();
}

int interruption() {
  return firstSignal;
}

int interruptionDescriptor() {
  return wakeRead;
}

bool interruptionPending() {
  if (wakeRead < 0) return false;
  pollfd p = {wakeRead, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

void acknowledgeInterruption() {
  char buffer[64];
  while (wakeRead >= 0 && ::read(wakeRead, buffer, sizeof buffer) > 0) {
  }
}

bool interruptedBefore(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (interruptionPending()) return true;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return false;
    pollfd p = {wakeRead, POLLIN, 0};
    // Without a descriptor poll only sleeps: a negative one is left out.
    ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
  }
}

void endBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace tavolin::cli
