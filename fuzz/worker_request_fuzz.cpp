// The worker's request: the first JSON value on its standard input. Besides never crashing:
// the end of the value is found the same whether the bytes come whole or in pieces; a text that
// is one well-formed value is taken up to its end and no further; and readWorkerRequest, reading
// a real file, decodes exactly that extent.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "download/worker_request.h"
#include "wire/message.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

// A file of the fuzzer's own, already unlinked, rewritten for every input.
int inputFile() {
  static const int fd = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/worker-request-fuzz.XXXXXX";
    const int file = mkstemp(pattern.data());
    if (file < 0) std::abort();
    ::unlink(pattern.c_str());
    return file;
  }();
  return fd;
}

void refill(int fd, std::string_view bytes) {
  if (::ftruncate(fd, 0) != 0) std::abort();
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
}

// Where the value ends when fed piece by piece: npos when it does not end within bytes.
std::size_t extentInPieces(std::string_view bytes, std::size_t piece) {
  tavolin::FirstJsonValue value;
  for (std::size_t start = 0; start < bytes.size(); start += piece) {
    const std::size_t used = value.feed(bytes.substr(start, piece));
    if (used != npos) {
      if (!value.complete()) std::abort();
      return start + used;
    }
  }
  return npos;
}

bool onlySpace(std::string_view text) {
  return text.find_first_not_of(" \t\n\r") == npos;
}

std::string encoded(const tavolin::message& request) {
  auto text = tavolin::encodeJson(tavolin::toJson(request));
  if (!text.ok()) std::abort();  // decoded numbers are always finite
  return text.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  tavolin::FirstJsonValue whole;
  const std::size_t used = whole.feed(bytes);
  if (used != npos && (used == 0 || used > size || !whole.complete())) std::abort();
  const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 16;
  if (extentInPieces(bytes, piece) != used) std::abort();

  // One well-formed value with white space around it: taken up to its end, the rest is space.
  if (!tavolin::validateJson(bytes)) {
    if (used == npos ? !whole.completeAtEnd() : !onlySpace(bytes.substr(used))) std::abort();
  }

  const std::string_view extent = bytes.substr(0, used == npos ? size : used);
  const int fd = inputFile();
  refill(fd, bytes);
  const auto request = tavolin::readWorkerRequest(fd);
  if (onlySpace(extent)) {
    if (request.ok() || request.error().message() != "The request is empty.") std::abort();
    return 0;
  }
  tavolin::message expected;
  const tavolin::Error e = tavolin::decodeJson(extent, expected);
  if (e.message() != request.error().message()) std::abort();
  if (!e && encoded(expected) != encoded(request.value())) std::abort();
  return 0;
}
