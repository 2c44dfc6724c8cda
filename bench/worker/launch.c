// Starts one program with standard input from a file and its output on the null device, waits
// for it, and prints "<exit status> <CPU microseconds> <peak resident KiB>" from wait4. Linked
// statically and small, so that the child's peak memory is its own and not its starter's (a
// forked child counts the pages it shares with its parent until it execs).

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: launch INPUT PROGRAM [ARGUMENTS]\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    const int in = open(argv[1], O_RDONLY);
    const int null = open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0) _exit(127);
    dup2(in, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  const long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L +
                   usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  printf("%d %ld %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, cpu, usage.ru_maxrss);
  return 0;
}
