#pragma once

// What the fuzz targets share.

#include <string_view>

namespace tavolin::fuzz {

// Whether rest begins with a frame whose length is in bounds but far beyond the end of rest.
// Reading one costs a zero-filled body of up to 1 MiB before the input is found short, and
// teaches nothing that a few bytes too many do not: the targets leave such frames unread, so
// the fuzzer spends its time on the decoders.
bool claimsFarMore(std::string_view rest);

}  // namespace tavolin::fuzz
