#pragma once

// Sizes, speeds and durations for people: "1.5 MiB", "820 KiB/s", "1:02:03".

#include <cstdint>
#include <string>

namespace tavolin::cli {

// Bytes below 1024 as "N B", above in KiB, MiB, GiB or TiB with one decimal; negative counts
// (never sent by a healthy host) as "0 B".
std::string formatBytes(std::int64_t bytes);

// A speed in bytes a second as formatBytes + "/s"; "-" when it is unknown (negative or not
// finite).
std::string formatSpeed(double bytesPerSecond);

// Whole seconds as "M:SS", from an hour on as "H:MM:SS"; negative as "0:00".
std::string formatElapsed(std::int64_t seconds);

// A percentage with one decimal, "42.0%"; values outside 0 to 100 (or not finite) are clamped.
std::string formatPercent(double percent);

}  // namespace tavolin::cli
