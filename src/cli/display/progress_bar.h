#pragma once

#include <cstddef>
#include <string>

namespace tavolin::cli {

// A bar of width columns, brackets included, filled in proportion to percent (clamped to 0 to
// 100; not a number counts as 0): "[=======>      ]". At least 3 columns.
std::string progressBar(double percent, std::size_t width);

}  // namespace tavolin::cli
