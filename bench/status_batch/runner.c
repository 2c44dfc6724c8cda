// Runs native-messaging hosts the way the browser does and measures each run: starts the host
// (fork, execve), writes one request frame to its standard input, reads its whole reply, reaps
// it with wait4.
//
//   runner --rounds N [--warmup W] --request FRAME [--expect REPLY] [--aged LIST]...
//          [--fresh LIST]... [--request@CASE FRAME [--expect@CASE REPLY]]...
//          [--save-replies DIR] --out TSV -- NAME PROGRAM [ARG...] [-- NAME PROGRAM ...]
//
// Each round runs every contender once; the order rotates by one place each round. Warm-up
// rounds are run and checked but not recorded. With --expect every reply must equal REPLY byte
// for byte (and every exit status be 0), else the runner stops with a message. A contender
// named NAME@CASE is given the request of --request@CASE instead and checked against the reply
// of --expect@CASE, so that several sets of jobs are measured in the same rounds.
//
// The ages of status files, set between runs, outside the timed part: each --aged LIST names a
// file listing status files (one a line) whose modification times are set to 60 s ago before
// the first round and again every 300 s, so that they stay between 60 s and about 6 minutes
// old. Each --fresh LIST names one whose files are set to now before every round, as a live
// worker rewrites its status twice a second; in a round slow enough (under strace, say) also
// before a run when half a second has passed since. A run that ends more than 1.5 s after they
// were set stops the runner: its host could have found them past the 2 s grace.
//
// --save-replies keeps each contender's first reply as DIR/NAME.reply.
//
// One TSV row per recorded run: round, name, wall ns (fork to reaped), CPU ns (user + system),
// user ns, system ns, ru_maxrss in KiB, reply bytes.
//
// Why fork and not posix_spawn: execve folds the RSS high-water mark of the memory the process
// had before into its ru_maxrss. A posix_spawn child (CLONE_VM) had the runner's whole memory,
// so every host would be charged at least the runner's RSS; a forked child has only a copy of
// the runner's anonymous pages. The runner is linked statically and touches little memory
// (large requests are streamed from the file), so that floor stays far below any host's. The
// last line on standard output gives the runner's anonymous RSS (kB) to show it.

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum {
  kMaxContenders = 16,
  kMaxCases = 4,
  kMaxLists = 4,
  kChunk = 65536,
  kMaxReply = (1 << 20) + 4
};

// A request with the reply expected to it: the one of --request and --expect, whose name is
// "", or one of --request@NAME and --expect@NAME.
struct Case {
  const char* name;
  const char *requestPath, *expectPath;
  int requestFd;
  size_t requestSize;
  char* requestData;  // the whole request when it is small, else NULL: streamed from the file
  char* expect;
  size_t expectSize;
};

struct Contender {
  const char* name;
  char** argv;
  const struct Case* request;
};

struct Run {
  int64_t wallNs, userNs, systemNs;
  long maxRssKiB;
  int status;
  size_t replySize;
};

static char chunk[kChunk];           // the current piece of a large request
static char replyBuffer[kMaxReply];  // only the pages a reply touches become resident

static void fail(const char* format, const char* a, const char* b) {
  fprintf(stderr, "runner: ");
  fprintf(stderr, format, a, b);
  fputc('\n', stderr);
  exit(2);
}

static int64_t nowNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static int64_t timevalNs(struct timeval t) {
  return (int64_t)t.tv_sec * 1000000000 + (int64_t)t.tv_usec * 1000;
}

static void openRequest(struct Case* c) {
  const char* path = c->requestPath;
  c->requestFd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (c->requestFd < 0 || fstat(c->requestFd, &st) != 0) fail("cannot open %s%s", path, "");
  c->requestSize = (size_t)st.st_size;
  if (c->requestSize <= kChunk) {
    c->requestData = malloc(c->requestSize + 1);
    if (c->requestData == NULL ||
        pread(c->requestFd, c->requestData, c->requestSize, 0) != (ssize_t)c->requestSize)
      fail("cannot read %s%s", path, "");
  }
}

static char* readWhole(const char* path, size_t* size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) fail("cannot open %s%s", path, "");
  char* data = malloc((size_t)st.st_size + 1);
  if (data == NULL || read(fd, data, (size_t)st.st_size) != st.st_size)
    fail("cannot read %s%s", path, "");
  close(fd);
  data[st.st_size] = '\0';
  *size = (size_t)st.st_size;
  return data;
}

// One run of c with its request; the reply lands in replyBuffer.
static struct Run runOnce(const struct Contender* c) {
  const struct Case* request = c->request;
  const size_t requestSize = request->requestSize;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) fail("pipe2 failed%s%s", "", "");
  // Only the runner's ends are non-blocking; the child gets ordinary pipes.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);

  struct Run run = {0};
  const int64_t start = nowNs();
  pid_t pid = fork();
  if (pid == 0) {
    // The pipes' own descriptors are close-on-exec; the copies on 0 and 1 are not.
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0) _exit(126);
    signal(SIGPIPE, SIG_DFL);
    execve(c->argv[0], c->argv, environ);
    _exit(127);
  }
  if (pid < 0) fail("cannot start %s: %s", c->argv[0], strerror(errno));
  close(in[0]);
  close(out[1]);

  size_t written = 0, got = 0;
  int writing = 1, reading = 1;
  while (writing || reading) {
    struct pollfd fds[2];
    int n = 0, writeSlot = -1, readSlot = -1;
    if (writing) {
      writeSlot = n;
      fds[n++] = (struct pollfd){.fd = in[1], .events = POLLOUT};
    }
    if (reading) {
      readSlot = n;
      fds[n++] = (struct pollfd){.fd = out[0], .events = POLLIN};
    }
    if (poll(fds, (nfds_t)n, -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll failed%s%s", "", "");
    }
    if (writeSlot >= 0 && fds[writeSlot].revents) {
      const char* piece = request->requestData + written;
      size_t size = requestSize - written;
      if (request->requestData == NULL) {
        size = size < sizeof chunk ? size : sizeof chunk;
        if (pread(request->requestFd, chunk, size, (off_t)written) != (ssize_t)size)
          fail("cannot read the request%s%s", "", "");
        piece = chunk;
      }
      ssize_t k = write(in[1], piece, size);
      if (k > 0) written += (size_t)k;
      // A host that stops reading (or exits) ends the request there.
      if ((k < 0 && errno != EAGAIN) || written == requestSize) {
        close(in[1]);
        writing = 0;
      }
    }
    if (readSlot >= 0 && fds[readSlot].revents) {
      if (got == sizeof replyBuffer) fail("%s sent a reply over 1 MiB%s", c->name, "");
      ssize_t k = read(out[0], replyBuffer + got, sizeof replyBuffer - got);
      if (k > 0) {
        got += (size_t)k;
      } else if (k == 0 || errno != EAGAIN) {
        close(out[0]);
        reading = 0;
      }
    }
  }
  struct rusage usage;
  int status;
  while (wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) fail("wait4 failed%s%s", "", "");
  run.wallNs = nowNs() - start;
  run.userNs = timevalNs(usage.ru_utime);
  run.systemNs = timevalNs(usage.ru_stime);
  run.maxRssKiB = usage.ru_maxrss;
  run.status = status;
  run.replySize = got;
  return run;
}

// Sets the modification (and access) time of every file listed to ageSeconds ago.
static void touchAll(const char* list, long ageSeconds) {
  struct timespec then[2];
  clock_gettime(CLOCK_REALTIME, &then[0]);
  then[0].tv_sec -= ageSeconds;
  then[1] = then[0];
  for (const char* p = list; *p;) {
    const char* end = strchr(p, '\n');
    if (end == NULL) end = p + strlen(p);
    char path[4096];
    size_t size = (size_t)(end - p);
    if (size > 0 && size < sizeof path) {
      memcpy(path, p, size);
      path[size] = '\0';
      if (utimensat(AT_FDCWD, path, then, 0) != 0) fail("cannot touch %s%s", path, "");
    }
    p = *end ? end + 1 : end;
  }
}

static void saveReply(const char* dir, const char* name, size_t size) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s.reply", dir, name);
  FILE* f = fopen(path, "wb");
  if (f == NULL || fwrite(replyBuffer, 1, size, f) != size || fclose(f) != 0)
    fail("cannot write %s%s", path, "");
}

// The case called name (what follows the '@' of an option or contender name), made when new.
static struct Case cases[kMaxCases];
static int caseCount;
static struct Case* caseNamed(const char* name) {
  for (int k = 0; k < caseCount; ++k)
    if (strcmp(cases[k].name, name) == 0) return &cases[k];
  if (caseCount == kMaxCases) fail("too many cases%s%s", "", "");
  cases[caseCount].name = name;
  return &cases[caseCount++];
}

// The case named after the '@' in name, or the unnamed one.
static const char* caseName(const char* name) {
  const char* at = strchr(name, '@');
  return at ? at + 1 : "";
}

// The files of the --aged or --fresh lists, each list read whole.
struct Lists {
  const char* paths[kMaxLists];
  char* text[kMaxLists];
  int count;
};

static void addList(struct Lists* lists, const char* path) {
  if (lists->count == kMaxLists) fail("too many lists like %s%s", path, "");
  lists->paths[lists->count++] = path;
}

static void readLists(struct Lists* lists) {
  for (int k = 0; k < lists->count; ++k) {
    size_t size;
    lists->text[k] = readWhole(lists->paths[k], &size);
  }
}

static void touchLists(const struct Lists* lists, long ageSeconds) {
  for (int k = 0; k < lists->count; ++k) touchAll(lists->text[k], ageSeconds);
}

int main(int argc, char** argv) {
  long rounds = -1, warmup = 0;
  const char *saveDir = NULL, *outPath = NULL;
  struct Lists aged = {0}, fresh = {0};
  caseNamed("");
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; i += 2) {
    if (i + 1 >= argc) fail("%s needs a value%s", argv[i], "");
    const char* value = argv[i + 1];
    const char* option = argv[i];
    if (strcmp(option, "--rounds") == 0)
      rounds = atol(value);
    else if (strcmp(option, "--warmup") == 0)
      warmup = atol(value);
    else if (strncmp(option, "--request", 9) == 0 && (option[9] == '\0' || option[9] == '@'))
      caseNamed(caseName(option))->requestPath = value;
    else if (strncmp(option, "--expect", 8) == 0 && (option[8] == '\0' || option[8] == '@'))
      caseNamed(caseName(option))->expectPath = value;
    else if (strcmp(option, "--aged") == 0)
      addList(&aged, value);
    else if (strcmp(option, "--fresh") == 0)
      addList(&fresh, value);
    else if (strcmp(option, "--save-replies") == 0)
      saveDir = value;
    else if (strcmp(option, "--out") == 0)
      outPath = value;
    else
      fail("unknown option %s%s", option, "");
  }
  if (rounds < 1 || warmup < 0 || cases[0].requestPath == NULL || outPath == NULL || i >= argc)
    fail("usage: runner --rounds N --request FRAME --out TSV [options] -- NAME PROGRAM ...%s%s", "",
         "");

  // Contenders: "--" NAME PROGRAM ARGS..., split in place at each further "--".
  struct Contender contenders[kMaxContenders];
  int count = 0;
  while (i < argc) {
    argv[i++] = NULL;  // ends the previous contender's argv
    if (i + 1 >= argc || count == kMaxContenders) fail("bad contender list%s%s", "", "");
    contenders[count].name = argv[i];
    contenders[count].argv = &argv[i + 1];
    contenders[count].request = caseNamed(caseName(argv[i]));
    if (contenders[count].request->requestPath == NULL)
      fail("%s has no --request@%s", argv[i], caseName(argv[i]));
    ++count;
    while (i < argc && strcmp(argv[i], "--") != 0) ++i;
  }

  signal(SIGPIPE, SIG_IGN);
  for (int k = 0; k < caseCount; ++k) {
    struct Case* c = &cases[k];
    if (c->requestPath == NULL) fail("--expect@%s without --request@%s", c->name, c->name);
    openRequest(c);
    if (c->expectPath != NULL) c->expect = readWhole(c->expectPath, &c->expectSize);
  }
  readLists(&aged);
  readLists(&fresh);
  FILE* out = fopen(outPath, "we");
  if (out == NULL) fail("cannot write %s%s", outPath, "");
  int saved[kMaxContenders] = {0};

  const int64_t second = 1000000000;
  int64_t agedAt = 0, freshAt = 0;  // when the lists were last touched
  for (long round = -warmup; round < rounds; ++round) {
    if (aged.count > 0 && (agedAt == 0 || nowNs() - agedAt > 300 * second)) {
      agedAt = nowNs();
      touchLists(&aged, 60);
    }
    if (fresh.count > 0) {
      freshAt = nowNs();
      touchLists(&fresh, 0);
    }
    long turn = round + warmup;
    for (int k = 0; k < count; ++k) {
      int index = (int)((turn + k) % count);
      const struct Contender* c = &contenders[index];
      if (fresh.count > 0 && nowNs() - freshAt > second / 2) {
        freshAt = nowNs();
        touchLists(&fresh, 0);
      }
      struct Run run = runOnce(c);
      if (fresh.count > 0 && nowNs() - freshAt > second * 3 / 2)
        fail(
            "%s ended more than 1.5 s after the files of --fresh were set to now: its host "
            "could have found them past the 2 s grace%s",
            c->name, "");
      if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
        char detail[64];
        if (WIFEXITED(run.status))
          snprintf(detail, sizeof detail, "exit status %d", WEXITSTATUS(run.status));
        else
          snprintf(detail, sizeof detail, "killed by signal %d", WTERMSIG(run.status));
        fail("%s failed: %s", c->name, detail);
      }
      const char* expect = c->request->expect;
      const size_t expectSize = c->request->expectSize;
      if (expect != NULL &&
          (run.replySize != expectSize || memcmp(replyBuffer, expect, expectSize) != 0)) {
        size_t at = 0;
        while (at < run.replySize && at < expectSize && replyBuffer[at] == expect[at]) ++at;
        char path[4096], detail[4400], when[48];
        if (round < 0)
          snprintf(when, sizeof when, "warm-up round %ld", round + warmup + 1);
        else
          snprintf(when, sizeof when, "round %ld", round + 1);
        snprintf(path, sizeof path, "%s.%s.reply", outPath, c->name);
        FILE* f = fopen(path, "wb");
        if (f != NULL) {
          fwrite(replyBuffer, 1, run.replySize, f);
          fclose(f);
        }
        snprintf(detail, sizeof detail,
                 "its reply (%zu bytes) differs from the expected one (%zu bytes) from byte %zu "
                 "on, in %s; it is saved in %s",
                 run.replySize, expectSize, at, when, path);
        fail("%s: %s", c->name, detail);
      }
      if (saveDir != NULL && !saved[index]) {
        saveReply(saveDir, c->name, run.replySize);
        saved[index] = 1;
      }
      if (round >= 0)
        fprintf(out, "%ld\t%s\t%lld\t%lld\t%lld\t%lld\t%ld\t%zu\n", round, c->name,
                (long long)run.wallNs, (long long)(run.userNs + run.systemNs),
                (long long)run.userNs, (long long)run.systemNs, run.maxRssKiB, run.replySize);
    }
  }
  if (fclose(out) != 0) fail("cannot write %s%s", outPath, "");
  // What a forked child starts with: the runner's anonymous pages.
  FILE* status = fopen("/proc/self/status", "re");
  char line[256];
  while (status != NULL && fgets(line, sizeof line, status) != NULL)
    if (strncmp(line, "RssAnon:", 8) == 0) printf("runner_rss_anon_kib\t%ld\n", atol(line + 8));
  if (status != NULL) fclose(status);
  return 0;
}
