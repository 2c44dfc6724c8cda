// The floor for the worker benchmark: starts the stand-in downloader with its output on a pipe,
// reads that output to the end the way the worker paces itself (all that is there, then a pause
// of 50 ms) and throws it away, and waits for it. The least any worker does.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int ends[2];
  if (pipe(ends) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  pid_t pid;
  if (posix_spawn(&pid, argv[1], &actions, NULL, argv + 1, environ) != 0) return 1;
  close(ends[1]);
  char buffer[16384];
  for (;;) {
    ssize_t n = read(ends[0], buffer, sizeof buffer);
    if (n <= 0) break;
    // What else is there already, then the pause.
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) {
    }
    fcntl(ends[0], F_SETFL, 0);
    if (n == 0) break;
    poll(NULL, 0, 50);
  }
  int status;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
