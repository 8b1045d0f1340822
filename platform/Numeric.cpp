#include "platform/Numeric.h"

#include <cmath>
#include <limits>

namespace tavra::platform {

namespace {

template <typename Int>
Int RoundEvenTo(long double value) noexcept {
  constexpr Int kMin = std::numeric_limits<Int>::min();
  constexpr Int kMax = std::numeric_limits<Int>::max();
  if (std::isnan(value)) return 0;
  if (value <= static_cast<long double>(kMin)) return kMin;
  if (value >= static_cast<long double>(kMax)) return kMax;
  // llrint rounds in the current mode, to nearest-even unless someone changed
  // it, in one instruction; nearbyint would save and restore the floating-point
  // environment around every call, which the drawing passes pay per vertex.
  const long long r = std::llrintl(value);
  if (r <= kMin) return kMin;
  if (r >= kMax) return kMax;
  return static_cast<Int>(r);
}

}  // namespace

std::int64_t RoundEven64(long double value) noexcept {
  return RoundEvenTo<std::int64_t>(value);
}

std::int32_t RoundEven32(long double value) noexcept {
  return RoundEvenTo<std::int32_t>(value);
}

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) noexcept {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  std::int64_t quotient = product / c;
  const std::int64_t remainder = product % c;
  // |remainder| * 2 >= |c|: the exact quotient is at or past a half.
  const std::int64_t absRem = remainder < 0 ? -remainder : remainder;
  const std::int64_t absDiv = c < 0 ? -static_cast<std::int64_t>(c) : c;
  if (absRem * 2 >= absDiv && remainder != 0) {
    quotient += ((product < 0) != (c < 0)) ? -1 : 1;
  }
  if (quotient < std::numeric_limits<std::int32_t>::min() || quotient > std::numeric_limits<std::int32_t>::max()) {
    return -1;
  }
  return static_cast<std::int32_t>(quotient);
}

}  // namespace tavra::platform
