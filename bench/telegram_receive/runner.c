// Starts one program and waits for it, then prints
// "<exit status> <wall microseconds> <CPU microseconds> <peak resident KiB>", the last two from
// wait4. Linked statically and small, so that the child's peak memory is its own and not its
// starter's.
//
//   runner frames FRAMES PROGRAM [ARGUMENTS]
//     writes the frames of the file FRAMES to the program's standard input as the browser does:
//     one frame, then its answer read whole from the program's standard output, then the next.
//     Fails when an answer is missing or is an error reply.
//   runner plain INPUT OUTPUT PROGRAM [ARGUMENTS]
//     runs the program from INPUT into OUTPUT, then flushes OUTPUT with fsync; the flush counts.

#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int readFull(int fd, char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buffer + got, size - got);
    if (n <= 0) return -1;
    got += (size_t)n;
  }
  return 0;
}

static int writeFull(int fd, const char* buffer, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, buffer, size);
    if (n <= 0) return -1;
    buffer += n;
    size -= (size_t)n;
  }
  return 0;
}

static long micros(const struct timespec* a, const struct timespec* b) {
  return (b->tv_sec - a->tv_sec) * 1000000L + (b->tv_nsec - a->tv_nsec) / 1000;
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const int framed = argc >= 4 && strcmp(argv[1], "frames") == 0;
  const int plain = argc >= 5 && strcmp(argv[1], "plain") == 0;
  if (!framed && !plain) {
    fprintf(stderr, "usage: runner frames FRAMES PROGRAM... | runner plain IN OUT PROGRAM...\n");
    return 2;
  }
  char** program = argv + (framed ? 3 : 4);
  int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
  int frames = -1, output = -1;
  if (framed) {
    frames = open(argv[2], O_RDONLY);
    if (frames < 0 || pipe(toChild) != 0 || pipe(fromChild) != 0) return 1;
  } else {
    output = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (output < 0) return 1;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    if (framed) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
    } else {
      const int in = open(argv[2], O_RDONLY);
      if (in < 0) _exit(127);
      dup2(in, 0);
      dup2(output, 1);
    }
    execv(program[0], program);
    _exit(127);
  }
  int failed = 0;
  if (framed) {
    close(toChild[0]);
    close(fromChild[1]);
    char* frame = malloc(4 + 1048576);
    char answer[4096];
    for (;;) {
      uint32_t length = 0;
      if (readFull(frames, frame, 4) != 0) break;  // all frames sent
      memcpy(&length, frame, 4);
      if (length > 1048576 || readFull(frames, frame + 4, length) != 0) {
        failed = 1;
        break;
      }
      uint32_t answerLength = 0;
      if (writeFull(toChild[1], frame, 4 + (size_t)length) != 0 ||
          readFull(fromChild[0], (char*)&answerLength, 4) != 0 || answerLength >= sizeof answer ||
          readFull(fromChild[0], answer, answerLength) != 0) {
        failed = 1;
        break;
      }
      answer[answerLength] = '\0';
      if (strstr(answer, "\"error\"") != NULL) {
        fprintf(stderr, "runner: %s\n", answer);
        failed = 1;
        break;
      }
    }
    close(toChild[1]);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  if (plain && fsync(output) != 0) failed = 1;
  clock_gettime(CLOCK_MONOTONIC, &end);
  const long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L +
                   usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  printf("%d %ld %ld %ld\n", failed ? 99 : exitStatus, micros(&start, &end), cpu,
         usage.ru_maxrss);
  return 0;
}
