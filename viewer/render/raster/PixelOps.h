// Per-pixel arithmetic shared by the painters, brushes and fills. Every
// function treats one 32-bit pixel value (blue, green, red, tag).
#pragma once

#include <cstdint>
#include <cstring>

namespace tavra::viewer::pixel {

// The four bytes spread into four 16-bit lanes of a 64-bit word and back.
constexpr std::uint64_t Spread(std::uint32_t v) noexcept {
  const std::uint64_t w = v;
  return (w & 0xFFu) | ((w & 0xFF00u) << 8) | ((w & 0xFF0000u) << 16) | ((w & 0xFF000000u) << 24);
}
constexpr std::uint32_t Pack(std::uint64_t w) noexcept {
  return static_cast<std::uint32_t>((w & 0xFFu) | ((w >> 8) & 0xFF00u) | ((w >> 16) & 0xFF0000u) |
                                    ((w >> 24) & 0xFF000000u));
}
inline constexpr std::uint64_t kLaneBytes = 0x00FF00FF00FF00FFull;

// Each of the four bytes (c + old) div 2.
constexpr std::uint32_t Average(std::uint32_t c, std::uint32_t old) noexcept {
  return ((c ^ old) >> 1 & 0x7F7F7F7Fu) + (c & old);
}
// Each of the four bytes (c + 3 old) div 4, as two halvings: when c + old is
// odd, so is c + 3 old, and dropping the half of the first halving drops
// nothing from the second. Plain 32-bit operations, which vectorise.
constexpr std::uint32_t Quarter(std::uint32_t c, std::uint32_t old) noexcept {
  return Average(Average(c, old), old);
}
// Each of the four bytes (3 c + 5 old) div 8.
constexpr std::uint32_t ThreeEighths(std::uint32_t c, std::uint32_t old) noexcept {
  return Pack(((3 * Spread(c) + 5 * Spread(old)) >> 3) & kLaneBytes);
}

constexpr std::int32_t Byte(std::uint32_t v, int i) noexcept {
  return static_cast<std::int32_t>((v >> (8 * i)) & 0xFFu);
}

// Each colour byte old + FixedToInt(w x (c - old)), w a 16.16 weight from 0
// to 65,536 (the result lies between old and c); the tag given.
constexpr std::uint32_t Towards(std::uint32_t old, std::uint32_t c, std::int32_t w, std::uint32_t tag) noexcept {
  const auto channel = [&](int i) {
    const std::int32_t o = Byte(old, i);
    return static_cast<std::uint32_t>(o + ((w * (Byte(c, i) - o)) >> 16)) << (8 * i);
  };
  return (tag << 24) | channel(0) | channel(1) | channel(2);
}

// Each colour byte (c x a + old x (255 - a) + 127) div 256; tag 0.
constexpr std::uint32_t AlphaOver(std::uint32_t old, std::uint32_t c, std::uint32_t a) noexcept {
  std::uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t v =
        (static_cast<std::uint32_t>(Byte(c, i)) * a + static_cast<std::uint32_t>(Byte(old, i)) * (255 - a) + 127) >> 8;
    out |= v << (8 * i);
  }
  return out;
}

// Four pixels at once, in the vector extensions of GCC and Clang (plain SSE2
// on x86-64); a lane's comparison gives all ones or all zeros.
using TPixels4 = std::uint32_t __attribute__((vector_size(16)));

inline TPixels4 Load4(const std::uint32_t* p) noexcept {
  TPixels4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store4(std::uint32_t* p, TPixels4 v) noexcept {
  std::memcpy(p, &v, sizeof v);
}
// Average and Quarter of each pixel.
inline TPixels4 Average4(TPixels4 c, TPixels4 old) noexcept {
  return ((c ^ old) >> 1 & 0x7F7F7F7Fu) + (c & old);
}
inline TPixels4 Quarter4(TPixels4 c, TPixels4 old) noexcept {
  return Average4(Average4(c, old), old);
}

}  // namespace tavra::viewer::pixel
