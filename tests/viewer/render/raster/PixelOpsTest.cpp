#include <gtest/gtest.h>

#include <cstdint>

#include "viewer/render/raster/PixelOps.h"

namespace tavra::viewer {
namespace {

// The blends of the brushes work on each byte alone: every pair of byte
// values, in every byte position, beside other bytes that must not leak in.
TEST(PixelOps, BlendsTakeEachByteFromItsOwnFormula) {
  struct Blend {
    const char* name;
    std::uint32_t (*op)(std::uint32_t, std::uint32_t);
    std::uint32_t (*byte)(std::uint32_t, std::uint32_t);
  };
  const Blend blends[] = {
      {"Average", pixel::Average, [](std::uint32_t c, std::uint32_t o) { return (c + o) / 2; }},
      {"Quarter", pixel::Quarter, [](std::uint32_t c, std::uint32_t o) { return (c + 3 * o) / 4; }},
      {"ThreeEighths", pixel::ThreeEighths, [](std::uint32_t c, std::uint32_t o) { return (3 * c + 5 * o) / 8; }},
  };
  constexpr std::uint32_t kOthersC = 0xFF00FF01u, kOthersO = 0x01FFFF00u;
  for (const Blend& blend : blends) {
    for (std::uint32_t i = 0; i < 4; ++i) {
      const std::uint32_t shift = 8 * i, keep = ~(0xFFu << shift);
      for (std::uint32_t c = 0; c < 256; ++c) {
        for (std::uint32_t o = 0; o < 256; ++o) {
          const std::uint32_t got = blend.op((kOthersC & keep) | c << shift, (kOthersO & keep) | o << shift);
          ASSERT_EQ(got >> shift & 0xFFu, blend.byte(c, o))
              << blend.name << ", byte " << i << ", c " << c << ", old " << o;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavra::viewer
