// Pixel columns and rows of the flat maps (Mercator and plate carree).
//
// The reference forms work in 80-bit long double, whose tangent and logarithm
// cost a slow argument reduction at every vertex. The fast forms compute the
// same value in double together with a bound on how far it can lie from the
// long double one; when the value is nearer a half than that bound (where the
// two could round apart) they fall back to the reference form, so both always
// give the same pixel.
#pragma once

#include <cstdint>

namespace tavra::viewer {

// The Mercator ordinate of a latitude, both in global units.
long double MercatorOrdinate(std::int32_t lat) noexcept;

// origin + units * scale rounded to the nearest, ties to even: the pixel
// column of a longitude offset from the central meridian, and (with the
// latitude's sign turned) the row of a plate carree.
std::int64_t FlatPixelExact(std::int64_t units, std::int64_t origin, long double scale) noexcept;
std::int64_t FlatPixel(std::int64_t units, std::int64_t origin, long double scale) noexcept;

// The Mercator pixel row of a latitude kept inside the poles: origin less
// ordinate times scale, rounded alike.
std::int64_t MercatorRowExact(std::int32_t lat, std::int64_t yOrigin, long double scale) noexcept;
std::int64_t MercatorRow(std::int32_t lat, std::int64_t yOrigin, long double scale) noexcept;

}  // namespace tavra::viewer
