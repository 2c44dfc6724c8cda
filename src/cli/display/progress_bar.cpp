#include "cli/display/progress_bar.h"

#include <algorithm>
#include <cmath>

namespace tavolin::cli {

std::string progressBar(double percent, std::size_t width) {
  const std::size_t inside = std::max<std::size_t>(width, 3) - 2;
  const double share = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) / 100 : 0;
  const auto filled = static_cast<std::size_t>(std::floor(share * static_cast<double>(inside)));
  std::string bar(1, '[');
  bar.append(filled, '=');
  // The head shows where a bar that is not full has got to.
  if (filled < inside) {
    bar += filled > 0 ? '>' : ' ';
    bar.append(inside - filled - 1, ' ');
  }
  bar += ']';
  return bar;
}

}  // namespace tavolin::cli
