/*
 * Reads the steady clock in milliseconds and prints millisecond spans as seconds with up to four
 * decimals, without trailing zeros.
 */
#include "builder/BuildHost.h"

#include <chrono>

#include "builder/BuildEstimates.h"

namespace tavra::builder {

std::int64_t ClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string LogSeconds(std::int64_t milliseconds) {
  return FormatHashPattern(static_cast<long double>(milliseconds) / 1000.0L, "####.####");
}

}  // namespace tavra::builder
