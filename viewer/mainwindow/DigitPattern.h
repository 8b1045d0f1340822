// Whole numbers written with the "####" pattern of the status texts.
#pragma once

#include <cstdint>
#include <string>

namespace tavra::viewer {

// The digits without leading zeros; zero writes no digit at all.
inline std::string OptionalDigits(std::int64_t value) {
  return value == 0 ? std::string() : std::to_string(value);
}

}  // namespace tavra::viewer
