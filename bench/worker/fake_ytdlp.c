// A stand-in downloader for the worker benchmark: prints 1,000 progress lines a second, one write
// each, for FAKE_SECONDS seconds, then leaves a 1 MiB "video.mp4" in its working folder and
// records its own CPU time and peak memory in the file FAKE_RUSAGE, so that the benchmark can
// take them off the worker's total.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

int main(void) {
  const char* secondsText = getenv("FAKE_SECONDS");
  const long seconds = secondsText ? atol(secondsText) : 60;
  const long total = seconds * 1000;
  const long long size = 1LL << 20;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  char line[96];
  for (long i = 0; i < total; ++i) {
    int n = snprintf(line, sizeof line, "DB_PROGRESS %lld %lld NA\n", size * i / total, size);
    if (write(1, line, (size_t)n) != n) return 1;
    // Pace to one line a millisecond from the start, so slow writes catch up.
    struct timespec due = start;
    due.tv_nsec += (i + 1) % 1000 * 1000000L;
    due.tv_sec += (i + 1) / 1000 + due.tv_nsec / 1000000000L;
    due.tv_nsec %= 1000000000L;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL);
  }
  int fd = open("video.mp4", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 1;
  static char block[65536];
  memset(block, 'v', sizeof block);
  for (long long written = 0; written < size; written += (long long)sizeof block)
    if (write(fd, block, sizeof block) != (ssize_t)sizeof block) return 1;
  close(fd);
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const char* report = getenv("FAKE_RUSAGE");
  if (report) {
    FILE* f = fopen(report, "w");
    if (f) {
      fprintf(f, "%ld %ld %ld\n", usage.ru_utime.tv_sec * 1000000L + usage.ru_utime.tv_usec,
              usage.ru_stime.tv_sec * 1000000L + usage.ru_stime.tv_usec, usage.ru_maxrss);
      fclose(f);
    }
  }
  return 0;
}
