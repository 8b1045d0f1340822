/*
 * Converts between the 10-byte format and the host's long double by arithmetic on sign, exponent
 * and mantissa, so the host's own layout never matters. Each direction treats infinity, NaN, zero
 * and denormals apart from normal numbers.
 */
#include "platform/Extended80.h"

#include <cmath>
#include <limits>

#include "platform/LittleEndian.h"

namespace tavra::platform {

namespace {
constexpr int kExponentBias = 16383;
constexpr int kExponentMax = 0x7FFF;
constexpr int kMantissaBits = 64;
}  // namespace

long double ExtendedFromBytes(const std::uint8_t* bytes) noexcept {
  const std::uint64_t mantissa = GetLE<std::uint64_t>(bytes);
  const unsigned signExp = GetLE<std::uint16_t>(bytes + 8);
  const bool negative = (signExp & 0x8000u) != 0;
  const int exponent = static_cast<int>(signExp & 0x7FFFu);

  long double value;
  if (exponent == kExponentMax) {
    // The shift drops the explicit integer bit, leaving the fraction to tell infinity from NaN.
    const bool fractionZero = (mantissa << 1) == 0;
    value = fractionZero ? std::numeric_limits<long double>::infinity() : std::numeric_limits<long double>::quiet_NaN();
  } else if (exponent == 0) {
    // zero or denormal: no implicit exponent adjustment beyond the minimum
    value = std::ldexp(static_cast<long double>(mantissa), 1 - kExponentBias - (kMantissaBits - 1));
  } else {
    // The mantissa is an integer with 63 fraction bits: 1.0 is stored as 2^63 with exponent 16383,
    // giving 2^63 x 2^-63.
    value = std::ldexp(static_cast<long double>(mantissa), exponent - kExponentBias - (kMantissaBits - 1));
  }
  return negative ? -value : value;
}

ExtendedBytes ExtendedToBytes(long double value) noexcept {
  ExtendedBytes out{};
  // signbit also sees the sign of -0.0, which a comparison with zero would miss.
  unsigned signExp = std::signbit(value) ? 0x8000u : 0u;
  std::uint64_t mantissa = 0;
  if (std::isnan(value)) {
    signExp |= kExponentMax;
    mantissa = 0xC000000000000000ull;
  } else if (std::isinf(value)) {
    signExp |= kExponentMax;
    mantissa = 0x8000000000000000ull;
  } else if (value != 0) {
    int e = 0;
    const long double m = std::frexp(std::fabs(value), &e);  // m in [0.5, 1)
    // For 1.0, frexp gives m = 0.5 and e = 1, so biased is 16383 and the mantissa 0.5 x 2^64 =
    // 2^63.
    int biased = e - 1 + kExponentBias;
    int shift = kMantissaBits;
    if (biased <= 0) {  // denormal in the 80-bit format
      // Exponent field 0 has the scale of field 1, so biased 0 shifts by 63 and biased -1 by 62;
      // at shift 0 or below the mantissa stays zero.
      shift += biased - 1;
      biased = 0;
    }
    if (biased >= kExponentMax) {
      biased = kExponentMax;
      mantissa = 0x8000000000000000ull;
    } else if (shift > 0) {
      mantissa = static_cast<std::uint64_t>(std::ldexp(m, shift));
    }
    signExp |= static_cast<unsigned>(biased);
  }
  PutLE<std::uint64_t>(out.data(), mantissa);
  PutLE<std::uint16_t>(out.data() + 8, static_cast<std::uint16_t>(signExp));
  return out;
}

}  // namespace tavra::platform
