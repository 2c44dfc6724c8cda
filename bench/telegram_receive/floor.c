// The bare loop the host is measured against: reads each frame of a streamed Telegram receive
// into one buffer, finds the base64 text of its "Chunk" member, decodes it into a second buffer
// with a plain table decoder and appends it to the file OUTPUT; answers each frame with a
// constant so the runner paces it as it paces the host; flushes with fsync on the closing frame.
// No JSON validation, no checks of sizes: what no receive can do without.
//
//   floor OUTPUT

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned char table[256];

static int readFull(char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(0, buffer + got, size - got);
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

static int answer(const char* body) {
  uint32_t length = (uint32_t)strlen(body);
  char frame[64];
  memcpy(frame, &length, 4);
  memcpy(frame + 4, body, length);
  return writeFull(1, frame, 4 + length);
}

// Decodes standard base64 with padding; returns the number of bytes.
static size_t decode(const char* in, size_t size, unsigned char* out) {
  size_t written = 0, i = 0;
  while (size > 0 && in[size - 1] == '=') --size;
  for (; i + 4 <= size; i += 4) {
    uint32_t v = (uint32_t)table[(unsigned char)in[i]] << 18 |
                 (uint32_t)table[(unsigned char)in[i + 1]] << 12 |
                 (uint32_t)table[(unsigned char)in[i + 2]] << 6 | table[(unsigned char)in[i + 3]];
    out[written++] = (unsigned char)(v >> 16);
    out[written++] = (unsigned char)(v >> 8);
    out[written++] = (unsigned char)v;
  }
  if (size - i >= 2) {
    uint32_t v = (uint32_t)table[(unsigned char)in[i]] << 18 |
                 (uint32_t)table[(unsigned char)in[i + 1]] << 12;
    if (size - i == 3) v |= (uint32_t)table[(unsigned char)in[i + 2]] << 6;
    out[written++] = (unsigned char)(v >> 16);
    if (size - i == 3) out[written++] = (unsigned char)(v >> 8);
  }
  return written;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int k = 0; k < 64; ++k) table[(unsigned char)alphabet[k]] = (unsigned char)k;
  int file = open(argv[1], O_WRONLY | O_CREAT | O_EXCL, 0600);
  char* frame = malloc(1048576 + 1);
  unsigned char* bytes = malloc(1048576);
  if (file < 0 || frame == NULL || bytes == NULL) return 1;
  uint32_t length = 0;
  if (readFull((char*)&length, 4) != 0 || length > 1048576 || readFull(frame, length) != 0 ||
      answer("{\"ready\":true}") != 0)
    return 1;
  for (;;) {
    if (readFull((char*)&length, 4) != 0 || length > 1048576 || readFull(frame, length) != 0)
      return 1;
    frame[length] = '\0';
    const char* chunk = strstr(frame, "\"Chunk\":\"");
    if (chunk == NULL) break;  // the closing frame
    chunk += 9;
    const char* close = memchr(chunk, '"', (size_t)(frame + length - chunk));
    if (close == NULL) return 1;
    const size_t size = decode(chunk, (size_t)(close - chunk), bytes);
    if (writeFull(file, (const char*)bytes, size) != 0 || answer("{\"ok\":true}") != 0) return 1;
  }
  if (fsync(file) != 0 || close(file) != 0) return 1;
  return answer("{\"id\":\"00000000000000000000000000000000\"}") == 0 ? 0 : 1;
}
