// The 1-pixel painters of the line engine and the brush stamps. Every
// painter walks one segment from (x1, y1) along its major axis with an
// integer error term of doubled differences; the anti-aliasing weight of a
// step is error x 65,536 / (major doubled difference), taken before the
// error update. Every pixel write is tested against the block.
#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "viewer/foundation/style/UnitTBits.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/PixelOps.h"
#include "viewer/render/raster/SegmentWalk.h"

namespace tavra::viewer {

namespace {

constexpr std::int32_t kQuarter = kFixedOne / 4;
constexpr std::int32_t kHalf = kFixedOne / 2;

bool Shallow(const TSeg& s) noexcept {
  return std::abs(s.dx) > std::abs(s.dy);
}
bool Diagonal(const TSeg& s) noexcept {
  return std::abs(s.dx) == std::abs(s.dy);
}

}  // namespace

void TTracePoly::Put(std::int32_t x, std::int32_t y, std::uint32_t c) noexcept {
  if (InBlock(x, y)) *PixelAt(x, y) = c;
}

void TTracePoly::BlendTowards(std::int32_t x, std::int32_t y, std::uint32_t c, std::int32_t w) noexcept {
  if (!InBlock(x, y)) return;
  std::uint32_t* p = PixelAt(x, y);
  *p = pixel::Towards(*p, c, w, ColourTag(c));
}

void TTracePoly::TintedFill(std::int32_t x, std::int32_t y, std::uint32_t c, std::int32_t w) noexcept {
  if (!InBlock(x, y)) return;
  *PixelAt(x, y) = pixel::Towards(CoulBaseSolid, c, w, ColourTag(CoulBaseSolid));
}

bool TTracePoly::PatternOn() const noexcept {
  return CurPatternBits != nullptr && CurPatternBits->PatternGetBit(ComptDot);
}

std::int32_t TTracePoly::DotStart(const TSeg& seg) noexcept {
  if (seg.ClipFirst || seg.NewSeg) ComptDot = seg.DotCompt;
  return static_cast<std::int32_t>(ComptDot);
}

// The border pair of one step: the border pixel P and the next pixel N in the
// minor step direction, weighted by the error e. N is the outer pixel when the
// copy's offset lies on its side; then P shades from the line colour into C,
// N is blended towards C and the pixel inside P takes the line colour.
// Otherwise P is blended towards C and N shades from the line colour.
void TTracePoly::BorderPair(const TSeg& s, std::int32_t x, std::int32_t y, std::int32_t e, bool protect) {
  if (protect && !WriteONreserved_1 && InBlock(x, y) && ColourTag(*PixelAt(x, y)) == kTagFootprint) return;
  const bool shallow = Shallow(s);
  const std::int32_t sideSign = s.EcartX * s.PasX * s.PasY;
  const bool nOuter = shallow ? sideSign > 0 : sideSign < 0;
  const std::int32_t nx = shallow ? x : x + s.PasX;
  const std::int32_t ny = shallow ? y + s.PasY : y;
  const std::uint32_t c = CoulActive;
  if (nOuter) {
    TintedFill(x, y, c, kFixedOne - e);
    BlendTowards(nx, ny, c, e);
    Put(shallow ? x : x - s.PasX, shallow ? y - s.PasY : y, CoulBaseSolid);
  } else {
    BlendTowards(x, y, c, kFixedOne - e);
    TintedFill(nx, ny, c, e);
  }
}

void TTracePoly::WalkPlain(const TSeg& s, bool includeEnd) {
  const std::uint32_t c = CoulActive;
  WalkSteps(s, includeEnd, [&](std::int32_t x, std::int32_t y, std::int32_t) {
    if (!InBlock(x, y)) return;
    std::uint32_t* p = PixelAt(x, y);
    if (ColourTag(*p) == kTagFootprint && !WriteONreserved_1) return;
    *p = c;
  });
}

// The anti-aliased pair of PaintAA at one step; dotted: only where tag bit 4 is clear.
void TTracePoly::WalkAA(const TSeg& s, TAAWalk walk) {
  // Each walk compiled on its own: the plain one (most thin lines) without the dash tests.
  const auto each = [&](auto given) {
    constexpr TAAWalk mode = decltype(given)::value;
    const std::uint32_t c = CoulActive;
    const bool shallow = Shallow(s);
    const bool diagonal = Diagonal(s);
    if (mode != TAAWalk::EveryStep) DotStart(s);
    auto blendIfFree = [&](std::int32_t x, std::int32_t y, std::int32_t w) {
      if (!InBlock(x, y)) return;
      std::uint32_t* p = PixelAt(x, y);
      if (mode == TAAWalk::ThinDots) {
        if ((ColourTag(*p) & kTagBitDotted) == 0) *p = pixel::Towards(*p, c, w, ColourTag(c));
        *p |= kTagBitDotted << 24;
      } else {
        *p = pixel::Towards(*p, c, w, ColourTag(c));
      }
    };
    auto tagOnly = [&](std::int32_t x, std::int32_t y) {
      if (InBlock(x, y)) *PixelAt(x, y) |= kTagBitDotted << 24;
    };
    WalkSteps(s, false, [&](std::int32_t x, std::int32_t y, std::int32_t e) {
      const bool on = mode == TAAWalk::EveryStep || PatternOn();
      if (mode != TAAWalk::EveryStep) ++ComptDot;
      const std::int32_t nx = shallow ? x : x + s.PasX;
      const std::int32_t ny = shallow ? y + s.PasY : y;
      if (mode == TAAWalk::ThinDots) {
        for (std::int32_t k = -FSettings->EcartCover; k <= FSettings->EcartCover; ++k) {
          tagOnly(shallow ? x : x + k, shallow ? y + k : y);
        }
      }
      if (!on) {
        if (mode == TAAWalk::ThinDots) {
          tagOnly(x, y);
          tagOnly(nx, ny);
        }
        return;
      }
      if (diagonal) {
        blendIfFree(x, y, kFixedOne);
        blendIfFree(x - 1, y, kQuarter);
        blendIfFree(x + 1, y, kQuarter);
      } else {
        blendIfFree(x, y, kFixedOne - e);
        blendIfFree(nx, ny, e);
      }
    });
  };
  switch (walk) {
    case TAAWalk::EveryStep:
      each(std::integral_constant<TAAWalk, TAAWalk::EveryStep>{});
      break;
    case TAAWalk::PatternSteps:
      each(std::integral_constant<TAAWalk, TAAWalk::PatternSteps>{});
      break;
    case TAAWalk::ThinDots:
      each(std::integral_constant<TAAWalk, TAAWalk::ThinDots>{});
      break;
  }
}

void TTracePoly::WalkBorder(const TSeg& s, TBorderWalk mode) {
  if (mode == TBorderWalk::Casing && Diagonal(s)) {
    WalkCasing45(s);
    return;
  }
  const bool shallow = Shallow(s);
  const std::int32_t dir = shallow ? s.PasX : s.PasY;
  const std::int32_t start = shallow ? s.x1 : s.y1;
  const std::int32_t end = shallow ? s.x2 : s.y2;
  std::int32_t from = shallow ? x11 : y11;
  std::int32_t to = shallow ? x22 : y22;
  if ((from - start) * dir < 0) from = start;
  if ((to - end) * dir > 0) to = end;
  const std::int32_t sideSign = s.EcartX * s.PasX * s.PasY;
  const bool nOuter = shallow ? sideSign > 0 : sideSign < 0;
  WalkSteps(s, false, [&](std::int32_t x, std::int32_t y, std::int32_t e) {
    if (mode == TBorderWalk::Casing) {
      const std::int32_t m = shallow ? x : y;
      if ((m - from) * dir < 0 || (m - to) * dir >= 0) {
        // Border tails running into the line's body take the line colour.
        Put(x, y, CoulBaseSolid);
        Put(shallow ? x : x + s.PasX, shallow ? y + s.PasY : y, CoulBaseSolid);
        if (nOuter) Put(shallow ? x : x - s.PasX, shallow ? y - s.PasY : y, CoulBaseSolid);
        return;
      }
    }
    BorderPair(s, x, y, e, mode == TBorderWalk::Protect);
  });
  if (s.LastSeg) BorderPair(s, s.x2, s.y2, 0, mode == TBorderWalk::Protect);
  if (mode == TBorderWalk::Casing && nOuter)
    Put(shallow ? s.x2 : s.x2 - s.PasX, shallow ? s.y2 - s.PasY : s.y2, CoulBaseSolid);
}

void TTracePoly::WalkCasing45(const TSeg& s) {
  const std::int32_t dir = s.PasY;
  std::int32_t from = y11, to = y22;
  if ((from - s.y1) * dir < 0) from = s.y1;
  if ((to - s.y2) * dir > 0) to = s.y2;
  const std::int32_t outerDx = s.EcartX * s.PasX * s.PasY < 0 ? s.PasX : -s.PasX;
  const std::uint32_t c = CoulActive;
  bool stopped = false;
  WalkSteps(s, true, [&](std::int32_t x, std::int32_t y, std::int32_t) {
    if (stopped || (y - from) * dir < 0) return;
    const std::int32_t g = y == from ? kHalf : kFixedOne;
    if (y == to) {
      TintedFill(x, y, c, g);
      BlendTowards(x + outerDx, y, c, kQuarter);
      TintedFill(x - outerDx, y, c, kQuarter);
      stopped = true;
      return;
    }
    TintedFill(x, y, c, g);
    BlendTowards(x + outerDx, y, c, g / 3);
    TintedFill(x - outerDx, y, c, g / 3);
  });
}

void TTracePoly::WalkDotWide(const TSeg& s, bool trans) {
  const bool shallow = Shallow(s);
  const std::int32_t lo = LargLine / 2 - LargLine + 1;
  const std::int32_t hi = LargLine / 2;
  const std::uint32_t c = WithTag(CoulActive, kTagBitDotted);
  const std::int32_t minorStep = shallow ? s.PasY : s.PasX;
  DotStart(s);
  auto at = [&](std::int32_t x, std::int32_t y, std::int32_t o, std::int32_t& px, std::int32_t& py) {
    px = shallow ? x : x + o * minorStep;
    py = shallow ? y + o * minorStep : y;
  };
  auto tag4 = [&](std::int32_t px, std::int32_t py) {
    if (InBlock(px, py)) *PixelAt(px, py) |= kTagBitDotted << 24;
  };
  auto paint = [&](std::int32_t px, std::int32_t py, std::int32_t w) {
    if (!InBlock(px, py)) return;
    std::uint32_t* p = PixelAt(px, py);
    if (ColourTag(*p) & kTagBitDotted) return;
    if (trans) {
      *p = pixel::Towards(*p, c, static_cast<std::int32_t>(std::int64_t{BlendWeight()} * w / kFixedOne), kTagBitDotted);
    } else if (w >= kFixedOne) {
      *p = c;
    } else {
      *p = pixel::Towards(*p, c, w, kTagBitDotted);
    }
  };
  WalkSteps(s, false, [&](std::int32_t x, std::int32_t y, std::int32_t e) {
    const bool on = PatternOn();
    ++ComptDot;
    std::int32_t px = 0, py = 0;
    if (on) {
      for (std::int32_t o = lo; o <= hi; ++o) {
        at(x, y, o, px, py);
        if (o == lo) {
          paint(px, py, kFixedOne - e);
        } else {
          paint(px, py, kFixedOne);
        }
      }
      at(x, y, hi + 1, px, py);
      paint(px, py, e);
    } else {
      for (std::int32_t o = lo; o <= hi; ++o) {
        at(x, y, o, px, py);
        tag4(px, py);
      }
    }
    for (std::int32_t k = 0; k <= FSettings->EcartCover; ++k) {
      at(x, y, lo - k, px, py);
      tag4(px, py);
      at(x, y, hi + 1 + k, px, py);
      tag4(px, py);
    }
  });
}

void TTracePoly::DrawSeg(TSeg& seg) {
  if (seg.dx == 0 && seg.dy == 0) return;
  // The painters without a dash phase touch the rows of the segment's steps
  // and the row on either side only: beyond the object's rows (another row
  // band's, say) such a segment leaves every pixel as it is.
  if (SegmentMissesRows(seg, 1, 1)) {
    switch (ProcDrawSeg) {
      case TSegPainter::PaintPlain:
      case TSegPainter::PaintAA:
      case TSegPainter::PaintAAFree:
      case TSegPainter::PaintAAProtect:
      case TSegPainter::PaintCasingBorder:
      case TSegPainter::PaintTrans:
      case TSegPainter::PaintTransPlain:
      case TSegPainter::PaintMask:
        return;
      default:
        break;
    }
  }
  const std::uint32_t c = CoulActive;
  switch (ProcDrawSeg) {
    case TSegPainter::PaintPlain:
      WalkPlain(seg, true);
      break;
    case TSegPainter::PaintAA:
      WalkAA(seg, TAAWalk::EveryStep);
      break;
    case TSegPainter::PaintAAFree:
      WalkBorder(seg, TBorderWalk::Free);
      break;
    case TSegPainter::PaintAAProtect:
      WalkBorder(seg, TBorderWalk::Protect);
      break;
    case TSegPainter::PaintCasingBorder:
      WalkBorder(seg, TBorderWalk::Casing);
      break;
    case TSegPainter::PaintTrans:
      WalkSteps(seg, true, [&](std::int32_t x, std::int32_t y, std::int32_t) {
        if (!InBlock(x, y)) return;
        std::uint32_t* p = PixelAt(x, y);
        const std::uint32_t tag = ColourTag(*p);
        if (tag & kTagBitThinTrans) return;
        *p = pixel::Towards(*p, c, BlendWeight(), tag | kTagBitThinTrans);
      });
      break;
    case TSegPainter::PaintTransPlain:
      WalkSteps(seg, true, [&](std::int32_t x, std::int32_t y, std::int32_t) {
        if (InBlock(x, y)) *PixelAt(x, y) = pixel::Towards(*PixelAt(x, y), c, BlendWeight(), 0);
      });
      break;
    case TSegPainter::PaintDash:
    case TSegPainter::PaintDashTrans:
      DotStart(seg);
      WalkSteps(seg, false, [&](std::int32_t x, std::int32_t y, std::int32_t) {
        const bool on = PatternOn();
        ++ComptDot;
        if (!on || !InBlock(x, y)) return;
        std::uint32_t* p = PixelAt(x, y);
        *p = ProcDrawSeg == TSegPainter::PaintDash ? c : pixel::Towards(*p, c, BlendWeight(), 0);
      });
      break;
    case TSegPainter::PaintDashAA:
      WalkAA(seg, TAAWalk::PatternSteps);
      break;
    case TSegPainter::PaintDotThinAA:
      WalkAA(seg, TAAWalk::ThinDots);
      break;
    case TSegPainter::PaintMask:
      WalkSteps(seg, true, [&](std::int32_t x, std::int32_t y, std::int32_t) {
        if (InBlock(x, y)) *PixelAt(x, y) |= kTagMaskLine << 24;
      });
      break;
    case TSegPainter::PaintDotWide:
      WalkDotWide(seg, false);
      break;
    case TSegPainter::PaintDotWideTrans:
      WalkDotWide(seg, true);
      break;
  }
}

// --- Brushes ---------------------------------------------------------------------------------

namespace {

// Calls f(op) with the per-pixel operation of a brush: op maps a pixel to its
// value after one stamp.
template <typename F>
void WithBrushOp(TBrushOp which, std::uint32_t c, bool guard, std::int32_t a, F&& f) {
  const auto writable = [guard](std::uint32_t p) { return !guard || ColourTag(p) != kTagFootprint; };
  switch (which) {
    case TBrushOp::BrushSoft50:
      f([=](std::uint32_t p) { return writable(p) ? pixel::Average(c, p) : p; });
      break;
    case TBrushOp::BrushSoft25:
      f([=](std::uint32_t p) { return writable(p) ? pixel::Quarter(c, p) : p; });
      break;
    case TBrushOp::BrushCasing25:
      f([=](std::uint32_t p) { return ColourTag(p) != kTagOpaqueCore ? pixel::Quarter(c, p) : p; });
      break;
    case TBrushOp::BrushOpaque:
      f([=](std::uint32_t p) { return writable(p) ? c : p; });
      break;
    case TBrushOp::BrushMark:
      f([](std::uint32_t p) { return WithTag(p, kTagFootprint); });
      break;
    case TBrushOp::BrushTrans25M:
      f([=](std::uint32_t p) { return ColourTag(p) == kTagFootprint ? WithTag(pixel::Quarter(c, p), 0) : p; });
      break;
    case TBrushOp::BrushTrans38M:
      f([=](std::uint32_t p) { return ColourTag(p) == kTagFootprint ? WithTag(pixel::ThreeEighths(c, p), 0) : p; });
      break;
    case TBrushOp::BrushTrans50M:
      f([=](std::uint32_t p) { return ColourTag(p) == kTagFootprint ? WithTag(pixel::Average(c, p), 0) : p; });
      break;
    case TBrushOp::BrushTransCustomM:
      f([=](std::uint32_t p) { return ColourTag(p) == kTagFootprint ? pixel::Towards(p, c, a, 0) : p; });
      break;
  }
}

}  // namespace

namespace {

// A soft brush's blend of n pixels from p towards c, leaving those whose tag
// is stop: the pixels four at a time, and of a run's last few the four that
// end the run, of which only the lanes not yet blended are written (a lane
// is blended once, as one by one).
template <TBrushRepeat::TBlend Blend>
void SoftRun(std::uint32_t* p, std::int32_t n, std::uint32_t c, std::uint32_t stop) noexcept {
  const pixel::TPixels4 colour{c, c, c, c};
  const auto blend4 = [colour, stop](pixel::TPixels4 v) {
    const pixel::TPixels4 blended =
        Blend == TBrushRepeat::TBlend::Half ? pixel::Average4(colour, v) : pixel::Quarter4(colour, v);
    const auto keep = static_cast<pixel::TPixels4>((v >> 24) == stop);
    return (v & keep) | (blended & ~keep);
  };
  if (n < 4) {
    for (std::int32_t i = 0; i < n; ++i) {
      const std::uint32_t v = p[i];
      const std::uint32_t blended = Blend == TBrushRepeat::TBlend::Half ? pixel::Average(c, v) : pixel::Quarter(c, v);
      p[i] = ColourTag(v) == stop ? v : blended;
    }
    return;
  }
  std::int32_t i = 0;
  for (; i + 4 <= n; i += 4) pixel::Store4(p + i, blend4(pixel::Load4(p + i)));
  if (i == n) return;
  // Lanes below 4 - (n - i) of the last four are blended already.
  const std::int32_t done = 4 - (n - i);
  const pixel::TPixels4 lanes{0, 1, 2, 3};
  const auto fresh = static_cast<pixel::TPixels4>(lanes >= static_cast<std::uint32_t>(done));
  const pixel::TPixels4 v = pixel::Load4(p + n - 4);
  pixel::Store4(p + n - 4, (blend4(v) & fresh) | (v & ~fresh));
}

}  // namespace

// Flattened: left to the inliner, its blends were sometimes calls of their
// own, depending on what else the file held.
[[gnu::flatten]] void TTracePoly::StampMask(const TBrushMask& mask, std::int32_t x, std::int32_t y, std::int32_t d,
                                            const TDiscRuns* outside) {
  // The stamp covers rows y - d / 2 .. y + d - 1 - d / 2.
  if (y + d - 1 - d / 2 < FRowLo || y - d / 2 >= FRowHi) return;
  // Calls run(py, xa, xb) on each of the stamp's runs of pixels in the block's rows.
  const auto eachRun = [&](auto&& run) {
    if (!mask.FirstUp().empty() && mask.Size() == d) {
      // A disc: its rows from the top canvas row down, those in the block's rows only.
      const std::int32_t top = y - d / 2;
      const std::int32_t kFrom = std::max(0, FRowLo - top), kTo = std::min(d - 1, FRowHi - 1 - top);
      const std::int32_t* firstUp = mask.FirstUp().data();
      const std::int32_t* lastUp = mask.LastUp().data();
      for (std::int32_t k = kFrom; k <= kTo; ++k) {
        const std::int32_t xa = std::max(x - d / 2 + firstUp[k], 0);
        const std::int32_t xb = std::min(x - d / 2 + lastUp[k], FWidth - 1);
        if (xa <= xb) run(top + k, xa, xb);
      }
      return;
    }
    for (const TMaskRun& r : mask.Runs()) {
      const std::int32_t py = y + d - 1 - d / 2 - r.Row;
      if (py < FRowLo || py >= FRowHi) continue;
      const std::int32_t xa = std::max(x - d / 2 + r.First, 0);
      const std::int32_t xb = std::min(x - d / 2 + r.First + r.Length - 1, FWidth - 1);
      if (xa <= xb) run(py, xa, xb);
    }
  };
  if (!IdempotentBrush(ProcDrawBrush)) {
    const TSoftBrush brush = SoftBrush(ProcDrawBrush);
    // A tag is a byte: a stop tag past it stops no pixel.
    const std::uint32_t stop =
        brush.StopTag == TBrushRepeat::kNoStopTag ? 0x100u : static_cast<std::uint32_t>(brush.StopTag);
    const auto soft = [&](auto blend) {
      const auto part = [&](std::int32_t py, std::int32_t xa, std::int32_t xb) {
        if (xa <= xb) SoftRun<decltype(blend)::value>(PixelAt(xa, py), xb - xa + 1, CoulActive, stop);
      };
      if (outside == nullptr) {
        eachRun(part);
        return;
      }
      eachRun([&](std::int32_t py, std::int32_t xa, std::int32_t xb) {
        const std::int32_t k = py - outside->Row0;
        if (k < 0 || k >= outside->Rows || outside->Lo[k] > outside->Hi[k]) {
          part(py, xa, xb);
          return;
        }
        part(py, xa, std::min(xb, outside->Lo[k] - 1));
        part(py, std::max(xa, outside->Hi[k] + 1), xb);
      });
    };
    if (brush.Blend == TBrushRepeat::TBlend::Half) {
      soft(std::integral_constant<TBrushRepeat::TBlend, TBrushRepeat::TBlend::Half>{});
    } else {
      soft(std::integral_constant<TBrushRepeat::TBlend, TBrushRepeat::TBlend::Quarter>{});
    }
    return;
  }
  WithBrushOp(ProcDrawBrush, CoulActive, !WriteONreserved_1, BlendWeight(), [&](auto&& op) {
    eachRun([&](std::int32_t py, std::int32_t xa, std::int32_t xb) {
      for (std::uint32_t *p = PixelAt(xa, py), *end = p + (xb - xa + 1); p != end; ++p) *p = op(*p);
    });
  });
}

// The same pixels as stamping the mask at every step of the segment, row by
// row: the stamps covering a pixel are counted first (a difference row: +1
// where a run starts, -1 past its end), then the brush is applied once, or,
// for the soft brushes, that many times through their tables. The result of a
// brush on a pixel depends on that pixel alone, so the order of the stamps
// does not matter.
void TTracePoly::StampSegmentSwept(const TSeg& s, const TBrushMask& mask, const TDiscRuns* given) {
  const std::int32_t d = mask.Size();
  if (d <= 0 || FWidth <= 0) return;
  // The stamps' centres lie on the segment's rows (a row of margin kept): none reaches the object's rows.
  if (SegmentMissesRows(s, d / 2 + 1, d - d / 2)) return;
  if (IdempotentBrush(ProcDrawBrush)) {
    // A second stamp changes nothing: the brush goes once over each row's covered run.
    TDiscRuns rows;
    if (given != nullptr) {
      rows = *given;
    } else {
      FSweptLo.clear();
      FSweptHi.clear();
      rows = AddDiscRuns(s, mask, FSweptLo, FSweptHi);
      rows.Lo = FSweptLo.data();
      rows.Hi = FSweptHi.data();
    }
    WithBrushOp(ProcDrawBrush, CoulActive, !WriteONreserved_1, BlendWeight(), [&](auto&& op) {
      for (std::int32_t k = 0; k < rows.Rows; ++k) {
        const std::int32_t xa = std::max(rows.Lo[k], 0);
        const std::int32_t xb = std::min(rows.Hi[k], FWidth - 1);
        if (xa > xb) continue;
        for (std::uint32_t *p = PixelAt(xa, rows.Row0 + k), *end = p + (xb - xa + 1); p != end; ++p) *p = op(*p);
      }
    });
    return;
  }
  FStampCentres.clear();
  WalkSteps(s, false, [&](std::int32_t x, std::int32_t y, std::int32_t) { FStampCentres.push_back({x, y}); });
  if (FStampCentres.empty()) return;
  // The runs of mask row r are FStampRowRuns[r] .. FStampRowRuns[r + 1] - 1.
  const std::vector<TMaskRun>& runs = mask.Runs();
  FStampRowRuns.assign(static_cast<std::size_t>(d) + 1, 0);
  for (const TMaskRun& run : runs) ++FStampRowRuns[static_cast<std::size_t>(run.Row) + 1];
  for (std::size_t r = 1; r < FStampRowRuns.size(); ++r) FStampRowRuns[r] += FStampRowRuns[r - 1];
  // Stamps of one centre row are consecutive: FStampGroups[g] is the first stamp of the g-th centre row.
  FStampGroups.clear();
  for (std::size_t k = 0; k < FStampCentres.size(); ++k) {
    if (k == 0 || FStampCentres[k].Y != FStampCentres[k - 1].Y) FStampGroups.push_back(static_cast<std::int32_t>(k));
  }
  FStampGroups.push_back(static_cast<std::int32_t>(FStampCentres.size()));
  const std::int32_t y0 = FStampCentres.front().Y;
  const std::int32_t yStep = FStampCentres.back().Y >= y0 ? 1 : -1;
  const std::int32_t groups = static_cast<std::int32_t>(FStampGroups.size()) - 1;
  const std::int32_t yLow = std::min(y0, FStampCentres.back().Y), yHigh = std::max(y0, FStampCentres.back().Y);
  // A stamp centred on row y covers canvas row py with its mask row y + above - py.
  const std::int32_t above = d - 1 - d / 2, left = d / 2;
  if (FStampCounts.size() < static_cast<std::size_t>(FWidth) + 1)
    FStampCounts.assign(static_cast<std::size_t>(FWidth) + 1, 0);
  std::int32_t* counts = FStampCounts.data();
  const std::int32_t rowFirst = std::max(yLow + above - (d - 1), FRowLo);
  const std::int32_t rowLast = std::min(yHigh + above, FRowHi - 1);
  // Counts the stamps over each pixel of every covered row and hands the row to
  // paint(row, minX, maxX), which reads the counts as a difference row and
  // leaves them zero.
  const auto sweep = [&](auto&& paint) {
    for (std::int32_t py = rowFirst; py <= rowLast; ++py) {
      std::int32_t minX = FWidth, maxX = -1;
      const std::int32_t yFrom = std::max(py - above, yLow), yTo = std::min(py - above + d - 1, yHigh);
      for (std::int32_t y = yFrom; y <= yTo; ++y) {
        const std::int32_t g = (y - y0) * yStep;
        if (g < 0 || g >= groups) continue;
        const std::int32_t r = y + above - py;
        const std::int32_t runFirst = FStampRowRuns[static_cast<std::size_t>(r)];
        const std::int32_t runEnd = FStampRowRuns[static_cast<std::size_t>(r) + 1];
        for (std::int32_t k = FStampGroups[static_cast<std::size_t>(g)];
             k < FStampGroups[static_cast<std::size_t>(g) + 1]; ++k) {
          const std::int32_t cx = FStampCentres[static_cast<std::size_t>(k)].X - left;
          for (std::int32_t i = runFirst; i < runEnd; ++i) {
            const TMaskRun& run = runs[static_cast<std::size_t>(i)];
            const std::int32_t xa = std::max(cx + run.First, 0);
            const std::int32_t xb = std::min(cx + run.First + run.Length - 1, FWidth - 1);
            if (xa > xb) continue;
            ++counts[xa];
            --counts[xb + 1];
            minX = std::min(minX, xa);
            maxX = std::max(maxX, xb);
          }
        }
      }
      if (maxX < minX) continue;
      paint(PixelAt(0, py), minX, maxX);
      counts[maxX + 1] = 0;
    }
  };
  const TBrushOp which = ProcDrawBrush;
  const TBrushRepeat& repeat = SoftBrushRepeat(which);
  sweep([&](std::uint32_t* row, std::int32_t minX, std::int32_t maxX) {
    std::int32_t n = 0;
    for (std::int32_t x = minX; x <= maxX; ++x) {
      n += counts[x];
      counts[x] = 0;
      row[x] = repeat.Apply(row[x], n);
    }
  });
}

TSoftBrush TTracePoly::SoftBrush(TBrushOp which) const noexcept {
  // Soft brushes leave footprint pixels alone unless reserved pixels are writable; the casing brush
  // leaves the opaque core of a line alone.
  const std::int32_t stopTag = which == TBrushOp::BrushCasing25 ? static_cast<std::int32_t>(kTagOpaqueCore)
                               : WriteONreserved_1              ? TBrushRepeat::kNoStopTag
                                                                : static_cast<std::int32_t>(kTagFootprint);
  const auto blend = which == TBrushOp::BrushSoft50 ? TBrushRepeat::TBlend::Half : TBrushRepeat::TBlend::Quarter;
  return {blend, stopTag};
}

const TBrushRepeat& TTracePoly::SoftBrushRepeat(TBrushOp which) {
  const TSoftBrush brush = SoftBrush(which);
  return FBrushRepeats.Get(brush.Blend, CoulActive, brush.StopTag);
}

void TTracePoly::DrawBrush(std::int32_t x, std::int32_t y, std::int32_t d) {
  const TBrushMask* mask = DiscMask(std::min(d, kMaxDiscDiameter));
  if (mask != nullptr) StampMask(*mask, x, y, mask->Size());
}

}  // namespace tavra::viewer
