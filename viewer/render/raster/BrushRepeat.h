// The soft round brushes blend a pixel again at every stamp that covers it.
// Their blends work byte by byte and their guard reads the tag byte alone, so
// n stamps on a pixel come down to two lookups: how many blends the guard lets
// through for the pixel's tag, then each byte after that many blends. Every
// byte reaches a fixed point after a few blends (at most 9 for the half blend,
// 18 for the quarter blend), which keeps the tables short.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace tavra::viewer {

class TBrushRepeat {
 public:
  enum class TBlend : std::uint8_t {
    Half,     // each byte (c + old) div 2
    Quarter,  // each byte (c + 3 old) div 4
  };
  // The guard of a brush that blends every pixel.
  static constexpr std::int32_t kNoStopTag = -1;

  // The tables of `blend` towards `colour`; a pixel whose tag is `stopTag`
  // is left as it is (and so stops blending once its tag reaches it).
  TBrushRepeat(TBlend blend, std::uint32_t colour, std::int32_t stopTag);

  bool Matches(TBlend blend, std::uint32_t colour, std::int32_t stopTag) const noexcept {
    return blend_ == blend && colour_ == colour && stopTag_ == stopTag;
  }
  // The number of blends after which no byte changes any more.
  std::int32_t Steps() const noexcept { return steps_; }

  // The pixel p after n stamps of the brush (n >= 0).
  std::uint32_t Apply(std::uint32_t p, std::int32_t n) const noexcept {
    const std::uint32_t tag = p >> 24;
    const std::int32_t m = std::min(n, static_cast<std::int32_t>(stop_[tag]));
    const std::uint8_t* t = bytes_.data() + static_cast<std::size_t>(m) * kStepBytes;
    return std::uint32_t{t[p & 0xFFu]} | std::uint32_t{t[256 + ((p >> 8) & 0xFFu)]} << 8 |
           std::uint32_t{t[512 + ((p >> 16) & 0xFFu)]} << 16 | std::uint32_t{t[768 + tag]} << 24;
  }

 private:
  static constexpr std::size_t kStepBytes = 4 * 256;

  TBlend blend_;
  std::uint32_t colour_;
  std::int32_t stopTag_;
  std::int32_t steps_ = 0;
  // Per start tag: the blends the guard lets through, at most steps_.
  std::array<std::uint8_t, 256> stop_{};
  // Byte i of value v after m blends at [m * kStepBytes + i * 256 + v], m = 0 .. steps_.
  std::vector<std::uint8_t> bytes_;
};

// A soft brush's blend and the tag of the pixels it leaves as they are
// (TBrushRepeat::kNoStopTag: none).
struct TSoftBrush {
  TBrushRepeat::TBlend Blend = TBrushRepeat::TBlend::Half;
  std::int32_t StopTag = TBrushRepeat::kNoStopTag;
};

// A few brush tables kept across strokes and paints: the same rules draw with
// the same colours paint after paint.
class TBrushRepeatCache {
 public:
  const TBrushRepeat& Get(TBrushRepeat::TBlend blend, std::uint32_t colour, std::int32_t stopTag);

 private:
  static constexpr std::size_t kMaxTables = 24;
  std::vector<TBrushRepeat> tables_;
  std::size_t next_ = 0;  // the table replaced when the cache is full
};

}  // namespace tavra::viewer
