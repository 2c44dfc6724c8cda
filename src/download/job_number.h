#pragma once

// The job number: the local date and the last ten digits of the clock in nanoseconds. It ends
// the name of a downloaded file; it is a label, not a key, and nothing checks it for uniqueness.

#include <cstdint>
#include <ctime>
#include <string>

#include "base/error.h"

namespace tavolin {

// "YYYYMMDD-NNNNNNNNNN": the local date of seconds, in the time zone the C library reads from
// TZ, then "-" and nanoseconds modulo 10^10, padded with leading zeros to ten digits. Fails only
// when seconds has no local date the system can represent.
Result<std::string> jobNumber(std::time_t seconds, std::uint64_t nanoseconds);

// jobNumber for now: the date from one reading of the clock, the nanoseconds since the epoch from
// a second reading right after it.
Result<std::string> currentJobNumber();

}  // namespace tavolin
