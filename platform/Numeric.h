// Numeric helpers shared by every program: rounding as the map engine expects
// it (to nearest, ties to even) and the GUI platform's MulDiv.
#pragma once

#include <cstdint>

namespace tavra::platform {

// Nearest integer, ties to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// NaN gives 0; values beyond the result type saturate at its limits.
std::int64_t RoundEven64(long double value) noexcept;
std::int32_t RoundEven32(long double value) noexcept;

// a * b / c with a 64-bit product, the quotient rounded to nearest with halves
// away from zero; -1 when c is 0 or the result does not fit 32 bits.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) noexcept;

}  // namespace tavra::platform
