// The file-work floor of a statusBatch answer: reads the request frame, then does only the
// opens, reads and metadata checks the answer needs for each job ID in it, and writes the
// expected reply, which it carries as a constant (reply.h, made by fixture.py).
//
// Per well-formed ID (a quoted run of 32 lowercase hex digits in the request):
//   open ID.status (O_RDONLY|O_NONBLOCK|O_CLOEXEC), fstat, one read of size+1 bytes, close;
//   stop there when it is missing;
//   "running": within 2 s of the fstat's mtime the worker lives, and its lock is not looked
//              at (a live worker rewrites its status twice a second). Older: look at the lock:
//              open ID.lock (O_RDWR|O_NOFOLLOW|O_NONBLOCK|O_CLOEXEC, never created),
//              flock(LOCK_EX|LOCK_NB), close. Held: the worker lives. Free: it is gone. No
//              lock file: the fstat's mtime decides stale (over 600 s). A dead worker stops
//              there, as the host does; otherwise stat ID.cancel;
//   "done" with files: stat (following links) the first file;
// The destination file (ID.directory) is not read: no reply carries it.
// Which checks apply comes from a minimal scan of the status file just read: the top-level
// members "state" and "files" (names compared ignoring ASCII case, as older workers wrote
// "State" and "Files"), and the first file name with its escapes decoded.

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "reply.h"

static int readFull(int fd, char* buffer, size_t size) {
  while (size > 0) {
    ssize_t n = read(fd, buffer, size);
    if (n <= 0) return -1;
    buffer += n;
    size -= (size_t)n;
  }
  return 0;
}

static int writeFull(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return -1;
    data += n;
    size -= (size_t)n;
  }
  return 0;
}

static const char* skipSpace(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  return p;
}

// p is at an opening quote; returns the position after the closing one.
static const char* skipString(const char* p) {
  for (++p; *p && *p != '"'; ++p)
    if (*p == '\\' && p[1]) ++p;
  return *p ? p + 1 : p;
}

static const char* skipValue(const char* p) {
  if (*p == '"') return skipString(p);
  if (*p != '{' && *p != '[') {
    while (*p && *p != ',' && *p != '}' && *p != ']') ++p;
    return p;
  }
  int depth = 0;
  while (*p) {
    if (*p == '"') {
      p = skipString(p);
      continue;
    }
    if (*p == '{' || *p == '[') ++depth;
    if ((*p == '}' || *p == ']') && --depth == 0) return p + 1;
    ++p;
  }
  return p;
}

static int hex4(const char* p) {
  int v = 0;
  for (int k = 0; k < 4; ++k) {
    char c = p[k];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

static char* putRune(char* out, uint32_t r) {
  if (r < 0x80) {
    *out++ = (char)r;
  } else if (r < 0x800) {
    *out++ = (char)(0xC0 | r >> 6);
    *out++ = (char)(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    *out++ = (char)(0xE0 | r >> 12);
    *out++ = (char)(0x80 | (r >> 6 & 0x3F));
    *out++ = (char)(0x80 | (r & 0x3F));
  } else {
    *out++ = (char)(0xF0 | r >> 18);
    *out++ = (char)(0x80 | (r >> 12 & 0x3F));
    *out++ = (char)(0x80 | (r >> 6 & 0x3F));
    *out++ = (char)(0x80 | (r & 0x3F));
  }
  return out;
}

// Decodes the string at p (an opening quote) into out, which holds at least as many bytes as
// the encoded string; a \u0000 ends the path there, as it would for stat.
static void decodeString(const char* p, char* out) {
  for (++p; *p && *p != '"'; ++p) {
    if (*p != '\\') {
      *out++ = *p;
      continue;
    }
    char e = *++p;
    switch (e) {
      case 'b':
        *out++ = '\b';
        break;
      case 'f':
        *out++ = '\f';
        break;
      case 'n':
        *out++ = '\n';
        break;
      case 'r':
        *out++ = '\r';
        break;
      case 't':
        *out++ = '\t';
        break;
      case 'u': {
        int unit = hex4(p + 1);
        if (unit < 0) break;
        p += 4;
        uint32_t rune = (uint32_t)unit;
        if (unit >= 0xD800 && unit < 0xDC00 && p[1] == '\\' && p[2] == 'u') {
          int low = hex4(p + 3);
          if (low >= 0xDC00 && low < 0xE000) {
            rune = 0x10000 + ((uint32_t)(unit - 0xD800) << 10) + (uint32_t)(low - 0xDC00);
            p += 6;
          }
        }
        if (rune >= 0xD800 && rune < 0xE000) rune = 0xFFFD;
        out = putRune(out, rune);
        break;
      }
      default:
        *out++ = e;
        break;  // '"', '\\', '/'
    }
  }
  *out = '\0';
}

enum State { kOther, kRunning, kDone };

// Looks at the top-level members of the status object in text (NUL-terminated): the state
// and, when there is one, the first file (decoded into file, which is at least as long as
// text). The last of repeated members counts.
static enum State scanStatus(const char* text, char* file, int* hasFile) {
  enum State state = kOther;
  const char* files = NULL;
  const char* p = skipSpace(text);
  if (*p++ != '{') return kOther;
  for (;;) {
    p = skipSpace(p);
    if (*p == ',') p = skipSpace(p + 1);
    if (*p != '"') break;
    const char* name = p + 1;
    p = skipString(p);
    size_t nameLength = (size_t)(p - 1 - name);
    p = skipSpace(p);
    if (*p++ != ':') break;
    p = skipSpace(p);
    if (nameLength == 5 && strncasecmp(name, "state", 5) == 0) {
      state = strncmp(p, "\"running\"", 9) == 0 ? kRunning
              : strncmp(p, "\"done\"", 6) == 0  ? kDone
                                                : kOther;
    } else if (nameLength == 5 && strncasecmp(name, "files", 5) == 0) {
      files = p;
    }
    p = skipValue(p);
  }
  *hasFile = 0;
  if (state == kDone && files != NULL && *files == '[') {
    const char* first = skipSpace(files + 1);
    if (*first == '"') {
      decodeString(first, file);
      *hasFile = 1;
    } else if (strncmp(first, "null", 4) == 0) {
      file[0] = '\0';  // a null entry reads as an empty name
      *hasFile = 1;
    }
  }
  return state;
}

// Opens path, checks its size, reads it whole with one read of size+1 bytes into a buffer of
// its own (small ones share a static one). Returns the buffer, NUL-terminated, or NULL.
static char smallBuffer[16384];
static char* readFile(const char* path, struct stat* st, char** owned) {
  *owned = NULL;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return NULL;
  if (fstat(fd, st) != 0) {
    close(fd);
    return NULL;
  }
  size_t want = (size_t)st->st_size + 1;
  char* buffer = smallBuffer;
  if (want + 1 > sizeof smallBuffer) buffer = *owned = malloc(want + 1);
  ssize_t n = buffer ? read(fd, buffer, want) : -1;
  close(fd);
  if (n < 0) {
    free(*owned);
    *owned = NULL;
    return NULL;
  }
  buffer[n] = '\0';
  return buffer;
}

enum Lock { kHeld, kFree, kNone };

// Tries the lock at path as a worker takes it, without creating the file or waiting.
static enum Lock lookAtLock(const char* path) {
  int fd = open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kNone;
  int taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
  int held = !taken && errno == EWOULDBLOCK;
  close(fd);  // lets go of a lock that was free
  return held ? kHeld : taken ? kFree : kNone;
}

static int isJobID(const char* p) {
  for (int i = 0; i < 32; ++i)
    if (!((p[i] >= '0' && p[i] <= '9') || (p[i] >= 'a' && p[i] <= 'f'))) return 0;
  return 1;
}

int main(void) {
  char header[4];
  if (readFull(0, header, 4) != 0) return 1;
  uint32_t length;
  memcpy(&length, header, 4);
  if (length < 2 || length > 1048576) return 1;
  char* body = malloc(length);
  if (body == NULL || readFull(0, body, length) != 0) return 1;

  const char* home = getenv("HOME");
  if (home == NULL) return 1;
  static const char kFolder[] = "/Library/Application Support/TavolinVideoDownloader/";
  static char path[4096];
  size_t homeLength = strlen(home);
  if (homeLength + sizeof kFolder + 64 > sizeof path) return 1;
  memcpy(path, home, homeLength);
  memcpy(path + homeLength, kFolder, sizeof kFolder);
  char* name = path + homeLength + sizeof kFolder - 1;  // where "<ID>.<kind>" goes

  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);

  for (uint32_t i = 0; i + 34 <= length; ++i) {
    if (body[i] != '"' || body[i + 33] != '"' || !isJobID(body + i + 1)) continue;
    memcpy(name, body + i + 1, 32);
    i += 33;

    struct stat st;
    char* owned;
    strcpy(name + 32, ".status");
    char* text = readFile(path, &st, &owned);
    if (text == NULL) continue;
    size_t textLength = strlen(text);
    char stackFile[4096];
    char* file = textLength < sizeof stackFile ? stackFile : malloc(textLength + 1);
    int hasFile = 0;
    enum State state = scanStatus(text, file, &hasFile);
    time_t mtime = st.st_mtim.tv_sec;
    long mtimeNs = st.st_mtim.tv_nsec;
    free(owned);

    if (state == kRunning) {
      long long ageNs = (long long)(now.tv_sec - mtime) * 1000000000LL + (now.tv_nsec - mtimeNs);
      int alive = ageNs <= 2LL * 1000000000LL;  // written within the grace: no look at the lock
      if (!alive) {
        strcpy(name + 32, ".lock");
        enum Lock lock = lookAtLock(path);
        alive = lock == kHeld || (lock == kNone && ageNs <= 600LL * 1000000000LL);
      }
      if (alive) {
        strcpy(name + 32, ".cancel");
        stat(path, &st);
      }
    } else if (state == kDone && hasFile) {
      stat(file, &st);
    }
    if (file != stackFile) free(file);
  }
  free(body);
  return writeFull(1, kReply, sizeof kReply) == 0 ? 0 : 1;
}
