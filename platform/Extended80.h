// The 10-byte x87 extended float as stored in files: 64-bit mantissa with an
// explicit integer bit (bytes 0..7, little-endian), then sign and a 15-bit
// exponent biased by 16383 (bytes 8..9). Converted bit by bit, so it reads and
// writes the same on any CPU, whatever its own long double is.
#pragma once

#include <array>
#include <cstdint>

namespace tavra::platform {

inline constexpr std::size_t kExtendedSize = 10;
using ExtendedBytes = std::array<std::uint8_t, kExtendedSize>;

long double ExtendedFromBytes(const std::uint8_t* bytes) noexcept;
ExtendedBytes ExtendedToBytes(long double value) noexcept;

}  // namespace tavra::platform
