// Segment building (projected polylines cut into clipped integer segments),
// join sides, offset copies and brush stamping along the segment table.
#include <algorithm>
#include <cstdlib>

#include "viewer/foundation/base/ClipPath.h"
#include "viewer/foundation/base/MapViewTypes.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/style/UnitTBits.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/PixelOps.h"
#include "viewer/render/raster/SegmentWalk.h"

namespace tavra::viewer {

namespace {

// Cohen-Sutherland outcodes of the line engine.
constexpr std::int32_t kBelow = 1;
constexpr std::int32_t kAbove = 2;
constexpr std::int32_t kLeftOf = 4;
constexpr std::int32_t kRightOf = 8;
// Weight of DrawCircleDiam (38 %).
constexpr std::int32_t kCircleBlend = 24'903;

// From this disc diameter on, a soft brush stroke is painted a canvas row at a
// time through its blend tables: the stamps over a pixel grow with the
// diameter, the table lookups per pixel do not. Below it the vectorised blends
// of whole disc rows are faster (bench_raster, BM_StrokeSoftRound).
constexpr std::int32_t kSweptSoftDiameter = 48;

// Each edge belongs to the inside, so a point on Left or Bottom gets 0. The codes are single bits
// and add up: a point right of and below the rectangle gets 8 | 1 = 9. ClipSegment relies on this
// to OR and AND the codes of two ends.
std::int32_t OutCode(std::int64_t x, std::int64_t y, const TRect& r) noexcept {
  std::int32_t code = 0;
  if (y > r.Bottom) code |= kBelow;
  if (y < r.Top) code |= kAbove;
  if (x > r.Right) code |= kRightOf;
  if (x < r.Left) code |= kLeftOf;
  return code;
}

// a * b / c rounded to nearest (halves away from zero), in 64 bits.
std::int64_t MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c) noexcept {
  const std::int64_t p = a * b;
  const std::int64_t q = p / c;
  const std::int64_t rem = p % c;
  // The division truncates toward zero, so the quotient moves one step away from zero once the
  // remainder reaches half the divisor. For 7 / 2, q is 3 and 2 * 1 >= 2 gives 4; for -7 / 2, q is
  // -3 and the result is -4. The sign comes from p and c because q itself may be 0. c must not be
  // 0.
  if (2 * std::abs(rem) >= std::abs(c)) return q + (((p < 0) != (c < 0)) ? -1 : 1);
  return q;
}

// The longer of the two axis distances, which is the number of pixel steps along the major axis
// and the unit of the dash length. Widening before the subtraction keeps far-off projected points
// from overflowing.
std::int64_t Chebyshev(TPointXY a, TPointXY b) noexcept {
  return std::max(std::abs(static_cast<std::int64_t>(b.X) - a.X), std::abs(static_cast<std::int64_t>(b.Y) - a.Y));
}

// The copy of a segment moved across its major axis by `offset`.
TSeg OffsetCopy(const TSeg& s, std::int32_t offset) noexcept {
  TSeg c = s;
  if (s.Pente == TPente::Horizontale) {
    // The step sign ties the offset to the direction of travel: a positive offset lies on the
    // traveller's right, as y grows downwards. With offset 3, a segment going right moves 3 rows
    // down and one going left 3 rows up; in the other branch one going down moves 3 columns left.
    const auto d = static_cast<std::int16_t>(offset * s.PasX);
    c.y1 = static_cast<std::int16_t>(c.y1 + d);
    c.y2 = static_cast<std::int16_t>(c.y2 + d);
  } else {
    const auto d = static_cast<std::int16_t>(-offset * s.PasY);
    c.x1 = static_cast<std::int16_t>(c.x1 + d);
    c.x2 = static_cast<std::int16_t>(c.x2 + d);
  }
  // Only the recorded offset is limited to 8 bits; the shift above has used the full value.
  c.EcartX = static_cast<std::int8_t>(std::clamp(offset, -128, 127));
  return c;
}

}  // namespace

// Builds a segment without clipping, so both points must already fit 16 bits. DrawOffsetSegments
// and its trimmed form use it for the joins between offset copies.
TSeg MakeSegment(TPointXY a, TPointXY b, std::int8_t ecart) noexcept {
  TSeg s;
  s.x1 = static_cast<std::int16_t>(a.X);
  s.y1 = static_cast<std::int16_t>(a.Y);
  s.x2 = static_cast<std::int16_t>(b.X);
  s.y2 = static_cast<std::int16_t>(b.Y);
  s.dx = static_cast<std::int16_t>(b.X - a.X);
  s.dy = static_cast<std::int16_t>(b.Y - a.Y);
  s.PasX = s.dx < 0 ? -1 : 1;
  s.PasY = s.dy < 0 ? -1 : 1;
  // A tie counts as vertical: dx = 4, dy = -4 gives Verticale. ClipSegment follows the same rule,
  // and OffsetCopy picks the axis to shift from it.
  s.Pente = std::abs(s.dy) >= std::abs(s.dx) ? TPente::Verticale : TPente::Horizontale;
  s.CanDraw = s.dx != 0 || s.dy != 0;
  s.EcartX = ecart;
  return s;
}

// Cuts one leg of a polyline to the block's clip rectangle by moving an outside end onto an edge
// until both ends are inside. When nothing remains, seg comes back without CanDraw being set,
// which AddLineSegments takes as a gap.
void TTracePoly::ClipSegment(bool newRun, TPointXY from, TPointXY to, TSeg& seg) const {
  seg = TSeg{};
  const TRect r = BlockClip(FSettings->ClpRect);
  std::int64_t x0 = from.X, y0 = from.Y, x1 = to.X, y1 = to.Y;
  std::int32_t c0 = OutCode(x0, y0, r), c1 = OutCode(x1, y1, r);
  while ((c0 | c1) != 0) {
    // Two ends beyond the same edge cannot cross the rectangle. The test for an empty rectangle is
    // needed too: every point has a non-zero code there, so the loop could not end by itself.
    if ((c0 & c1) != 0 || r.Left > r.Right || r.Top > r.Bottom) return;
    const bool first = c0 != 0;
    // One end moves to one edge per pass, so an end beyond a corner may take two. The other end is
    // not beyond the edge being handled, hence the divisor below is never 0. Example: (0,0) to
    // (10,20) with Bottom = 15 gives y = 15 and x = 10 * 15 / 20 = 7.5, rounded to 8.
    const std::int32_t c = first ? c0 : c1;
    std::int64_t x = 0, y = 0;
    if (c & kBelow) {
      y = r.Bottom;
      x = x0 + MulDiv64(x1 - x0, y - y0, y1 - y0);
    } else if (c & kAbove) {
      y = r.Top;
      x = x0 + MulDiv64(x1 - x0, y - y0, y1 - y0);
    } else if (c & kRightOf) {
      x = r.Right;
      y = y0 + MulDiv64(y1 - y0, x - x0, x1 - x0);
    } else {
      x = r.Left;
      y = y0 + MulDiv64(y1 - y0, x - x0, x1 - x0);
    }
    if (first) {
      x0 = x;
      y0 = y;
      c0 = OutCode(x0, y0, r);
      seg.ClipFirst = true;
    } else {
      x1 = x;
      y1 = y;
      c1 = OutCode(x1, y1, r);
      seg.ClipEnd = true;
    }
  }
  // A leg that shrinks to one pixel, or had no length to begin with, is not drawable.
  if (x0 == x1 && y0 == y1) return;
  // Both ends now lie inside r, so narrowing them keeps their values as long as the bounds of r
  // fit 16 bits.
  seg.x1 = static_cast<std::int16_t>(x0);
  seg.y1 = static_cast<std::int16_t>(y0);
  seg.x2 = static_cast<std::int16_t>(x1);
  seg.y2 = static_cast<std::int16_t>(y1);
  seg.dx = static_cast<std::int16_t>(x1 - x0);
  seg.dy = static_cast<std::int16_t>(y1 - y0);
  seg.PasX = seg.dx < 0 ? -1 : 1;
  seg.PasY = seg.dy < 0 ? -1 : 1;
  seg.Pente = std::abs(seg.dy) >= std::abs(seg.dx) ? TPente::Verticale : TPente::Horizontale;
  seg.NewSeg = newRun;
  seg.CanDraw = true;
}

// Appends the legs from point `first` on to the segment table and marks where runs start.
// NextPoint equal to the point count means the way is finished; a smaller value with Full set is
// the point to resume from.
TLineAddResult TTracePoly::AddLineSegments(std::span<const TPointXY> points, std::int32_t first) {
  TLineAddResult result;
  const auto n = static_cast<std::int32_t>(points.size());
  first = std::clamp(first, 0, n);
  result.NextPoint = n;
  if (TabSegment == nullptr) return result;
  // Only X tells a break marker from a real point.
  auto broken = [](const TPointXY& p) { return p.X == BreakMarker.X; };
  // The running length of the way before `first` (a resumed way keeps its dash phase).
  std::int64_t length = 0;
  // Sums the legs that end at or before `first`: for first = 3 these are 0-1, 1-2 and 2-3. Legs
  // touching a break add nothing, as in the main loop, so both count the same length.
  for (std::int32_t i = 0; i + 1 <= first && i + 1 < n; ++i) {
    if (!broken(points[static_cast<std::size_t>(i)]) && !broken(points[static_cast<std::size_t>(i + 1)])) {
      length += Chebyshev(points[static_cast<std::size_t>(i)], points[static_cast<std::size_t>(i + 1)]);
    }
  }
  bool runBreak = true;
  bool wayStart = first == 0;
  for (std::int32_t i = first; i + 1 < n; ++i) {
    const TPointXY a = points[static_cast<std::size_t>(i)];
    const TPointXY b = points[static_cast<std::size_t>(i + 1)];
    // A marker spoils two legs, once as their end and once as their start. After it the way can no
    // longer be joined to the one stored before.
    if (broken(a) || broken(b)) {
      runBreak = true;
      wayStart = false;
      continue;
    }
    if (ComptSeg >= FSegCapacity) {
      // Full: the caller strokes what the table holds, resets it and resumes here.
      result.Full = true;
      result.NextPoint = i;
      ++FOverflowCount;
      return result;
    }
    TSeg seg;
    ClipSegment(runBreak, a, b, seg);
    const std::int64_t step = Chebyshev(a, b);
    if (seg.CanDraw) {
      bool startsRun = runBreak;
      // With JoinWays, a way whose first leg starts on the very pixel where the last stored
      // segment ends carries on that run, so it gets a join there. This is tried for the first leg
      // of the way only.
      if (startsRun && wayStart && FSettings->JoinWays && ComptSeg > 0) {
        const TSeg& prev = TabSegment[ComptSeg - 1];
        if (prev.x2 == seg.x1 && prev.y2 == seg.y1) startsRun = false;
      }
      seg.NewSeg = startsRun;
      // The dash phase is stored where drawing cannot simply carry on from the segment before: at
      // a run start or after a clipped start. With length = 100, a start 7 steps into the leg and
      // LengthPattern = 16, the phase is 107 % 16 = 11. The cast needs a phase below 256.
      if (NeedComptDot && (startsRun || seg.ClipFirst) && LengthPattern > 0) {
        const std::int64_t into = Chebyshev(a, {seg.x1, seg.y1});
        seg.DotCompt = static_cast<std::uint8_t>((length + into) % LengthPattern);
      }
      StoreSegment(seg);
      result.Stored = true;
      runBreak = false;
    } else {
      // A leg that is clipped away ends the run, so the next visible one is not joined across the
      // gap.
      runBreak = true;
    }
    wayStart = false;
    // The whole unclipped leg counts, even if it was not drawn, so the dash phase does not depend
    // on the clip rectangle.
    length += step;
  }
  if (result.Stored) TabSegment[ComptSeg - 1].LastSeg = true;
  return result;
}

// Takes the first n points of the shared projection buffer; the clamp keeps a wrong count from
// reading past it.
TLineAddResult TTracePoly::AddLineSegments(std::int32_t n) {
  if (PtrgaPoints1 == nullptr) return {};
  n = std::clamp(n, 0, static_cast<std::int32_t>(PtrgaPoints1->size()));
  return AddLineSegments(std::span<const TPointXY>(PtrgaPoints1->data(), static_cast<std::size_t>(n)));
}

// Projects the object into PtrgaPoints1, replacing what was there, and cuts it into segments. An
// object with kMaxLoaderPoints points or more is left out whole, not shortened.
TLineAddResult TTracePoly::AddStoreObjectLine(TStoreWay& object, const TWayProjectKind& kind) {
  if (FGlobeCanvas == nullptr || PtrgaPoints1 == nullptr || object.Count() >= kMaxLoaderPoints) return {};
  const std::int32_t n =
      FGlobeCanvas->Projection().ProjectionModel().PointStoreToGaPointsBaseLine(object, kind, 0, *PtrgaPoints1);
  if (n <= 1) return {};
  return AddLineSegments(n);
}

// Without a canvas the answer is false, meaning the object is not ruled out.
bool TTracePoly::MissesClip(const TStoreWay& object) const {
  return FGlobeCanvas != nullptr && (MissesBand(object) || FGlobeCanvas->Projection().ProjectionModel().ShapeMissesRect(
                                                               object, FSettings->ClpRect));
}

void TTracePoly::MarkJoinSides() {
  for (std::int32_t i = 1; i < ComptSeg; ++i) {
    TSeg& s = TabSegment[i];
    if (s.NewSeg) continue;
    const TSeg& p = TabSegment[i - 1];
    // The cross product of the previous segment's direction and the way to this segment's end;
    // negative means a left turn, with y growing downwards. Going (0,0) to (10,0) and then to
    // (10,-5) gives 10 * -5 = -50, so the flag is set. Straight on gives 0 and leaves it false.
    const std::int64_t z =
        static_cast<std::int64_t>(p.y1 - p.y2) * (s.x2 - p.x1) + static_cast<std::int64_t>(p.x2 - p.x1) * (s.y2 - p.y1);
    s.ConvexWithPrec = z < 0;
  }
}

// Draws one copy of the whole table at the given offset and fills the gaps at bends. The flags of
// MarkJoinSides must be up to date for this.
void TTracePoly::DrawOffsetSegments(std::int32_t offset, bool skipFlatJoins) {
  ComptDot = 0;
  TSeg prevCopy;
  for (std::int32_t i = 0; i < ComptSeg; ++i) {
    const TSeg& s = TabSegment[i];
    TSeg copy = OffsetCopy(s, offset);
    // Copies part only on the outer side of a bend. For (0,0) to (10,0) to (10,-5), a left turn,
    // offset 3 ends one copy at (10,3) and starts the next at (13,0), which needs a join. Offset
    // -3 gives (10,-3) and (7,0), where the copies cross and need none.
    if (offset != 0 && i > 0 && !s.NewSeg && (s.ConvexWithPrec != (offset < 0))) {
      const TPointXY a{prevCopy.x2, prevCopy.y2}, b{copy.x1, copy.y1};
      // Ends at most one pixel apart on both axes already touch.
      if (std::abs(a.X - b.X) > 1 || std::abs(a.Y - b.Y) > 1) {
        // A flat join runs exactly along a row or column, as where a run doubles back along the
        // same major axis. It is counted instead of drawn.
        if (skipFlatJoins && (a.X == b.X || a.Y == b.Y)) {
          ++ComptSave;
        } else {
          TSeg join = MakeSegment(a, b, copy.EcartX);
          DrawSeg(join);
        }
      }
    }
    DrawSeg(copy);
    prevCopy = copy;
  }
}

// Picks the same joins as DrawOffsetSegments, but also sets x11, y11, x22 and y22 before each
// DrawSeg to the span that is to be anti-aliased.
void TTracePoly::DrawOffsetSegmentsTrimmed(std::int32_t offset, bool skipFlatJoins) {
  ComptDot = 0;
  // The join drawn before segment i, if any; `flatSkipped` tells a join left out as flat.
  auto joinBefore = [&](std::int32_t i, TSeg& join, bool& flatSkipped) {
    flatSkipped = false;
    if (offset == 0 || i <= 0 || i >= ComptSeg) return false;
    const TSeg& s = TabSegment[i];
    if (s.NewSeg || s.ConvexWithPrec == (offset < 0)) return false;
    // Both copies are rebuilt from the table, so the answer for a segment is the same whether
    // asked for itself or ahead of time by its predecessor.
    const TSeg prev = OffsetCopy(TabSegment[i - 1], offset);
    const TSeg copy = OffsetCopy(s, offset);
    const TPointXY a{prev.x2, prev.y2}, b{copy.x1, copy.y1};
    if (std::abs(a.X - b.X) <= 1 && std::abs(a.Y - b.Y) <= 1) return false;
    if (skipFlatJoins && (a.X == b.X || a.Y == b.Y)) {
      flatSkipped = true;
      return false;
    }
    join = MakeSegment(a, b, copy.EcartX);
    return true;
  };
  for (std::int32_t i = 0; i < ComptSeg; ++i) {
    const TSeg& s = TabSegment[i];
    TSeg copy = OffsetCopy(s, offset);
    TSeg join;
    bool flatSkipped = false;
    const bool joined = joinBefore(i, join, flatSkipped);
    // Counted here only; the look-ahead for the next segment ignores its flat flag, otherwise each
    // skipped join would count twice.
    if (flatSkipped) ++ComptSave;
    if (joined) {
      x11 = join.x1;
      y11 = join.y1;
      x22 = join.x2;
      y22 = join.y2;
      DrawSeg(join);
    }
    // Each copy is anti-aliased between its own ends, or between the points
    // where it crosses its neighbours on the sides where no join is drawn.
    x11 = copy.x1;
    y11 = copy.y1;
    x22 = copy.x2;
    y22 = copy.y2;
    std::int32_t ix = 0, iy = 0;
    // On the inner side of a bend the copies overlap, so the span starts at their crossing. At
    // offset -3 the copies (0,-3)-(10,-3) and (7,0)-(7,-5) cross at (7,-3). If no crossing is
    // found, the copy's own end stands.
    if (!joined && i > 0 && !s.NewSeg) {
      const TSeg prev = OffsetCopy(TabSegment[i - 1], offset);
      if (IntersectSegFixed({prev.x1, prev.y1}, {prev.x2, prev.y2}, {copy.x1, copy.y1}, {copy.x2, copy.y2}, ix, iy)) {
        x11 = static_cast<std::int16_t>(ix);
        y11 = static_cast<std::int16_t>(iy);
      }
    }
    TSeg nextJoin;
    bool nextFlat = false;
    // The far end is treated in the same way, so both neighbours stop at their common crossing.
    if (i + 1 < ComptSeg && !TabSegment[i + 1].NewSeg && !joinBefore(i + 1, nextJoin, nextFlat)) {
      const TSeg next = OffsetCopy(TabSegment[i + 1], offset);
      if (IntersectSegFixed({copy.x1, copy.y1}, {copy.x2, copy.y2}, {next.x1, next.y1}, {next.x2, next.y2}, ix, iy)) {
        x22 = static_cast<std::int16_t>(ix);
        y22 = static_cast<std::int16_t>(iy);
      }
    }
    DrawSeg(copy);
  }
}

void TTracePoly::DrawOffsetPair(std::int32_t a, std::int32_t b) {
  for (std::int32_t i = 0; i < ComptSeg; ++i) {
    const TSeg& s = TabSegment[i];
    // The copy on the minor step side first, so the other border's inner pixel lands last.
    const bool aFirst = a * s.PasX * s.PasY >= 0;
    // With a = -2 and b = 2, a segment going right and down draws 2 first and then -2; one going
    // right and up draws -2 first.
    for (const std::int32_t offset : {aFirst ? a : b, aFirst ? b : a}) {
      TSeg copy = OffsetCopy(s, offset);
      x11 = copy.x1;
      y11 = copy.y1;
      x22 = copy.x2;
      y22 = copy.y2;
      DrawSeg(copy);
    }
  }
}

// Strokes the table with a disc, either by sweeping a whole segment at once or by stamping at
// every step. Both ways must advance ComptDot by the same amount.
void TTracePoly::StampSegments(std::int32_t d) {
  if (d <= 0) return;
  // Larger diameters are capped, so the code below goes by mask->Size() and not by d.
  const TBrushMask* mask = DiscMask(std::min(d, kMaxDiscDiameter));
  if (mask == nullptr) return;
  const TBrushMask* core = FCoreAfter > 0 && !IdempotentBrush(ProcDrawBrush) && mask->Size() < kSweptSoftDiameter
                               ? DiscMask(std::min(FCoreAfter, kMaxDiscDiameter))
                               : nullptr;
  // The casing and the rim share the core's runs, built once per stroke.
  if (core != nullptr && FCoreRuns.size() != static_cast<std::size_t>(ComptSeg)) BuildCoreRuns(*core);
  // The core itself is drawn from its runs.
  const bool coreRuns = IdempotentBrush(ProcDrawBrush) && FCoreRuns.size() == static_cast<std::size_t>(ComptSeg) &&
                        FCoreRunsDiameter == mask->Size();
  for (std::int32_t i = 0; i < ComptSeg; ++i) {
    const TSeg& s = TabSegment[i];
    if (IdempotentBrush(ProcDrawBrush) || mask->Size() >= kSweptSoftDiameter) {
      StampSegmentSwept(s, *mask, coreRuns ? &FCoreRuns[static_cast<std::size_t>(i)] : nullptr);
      // A swept segment has no single stamps to count, so its major-axis length is added: dx = 12,
      // dy = -5 adds 12.
      ComptDot += std::max(std::abs(s.dx), std::abs(s.dy));
    } else {
      // No stamp of a segment beyond the object's rows reaches them (the
      // rows of StampSegmentSwept's test): only the count of its stamps runs on.
      const std::int32_t m = mask->Size();
      // The reach of the disc plus one spare row on each side: a mask of size 8 covers 4 rows
      // above its centre and 3 below, giving 5 and 4.
      if (SegmentMissesRows(s, m / 2 + 1, m - m / 2)) {
        ComptDot += std::max(std::abs(s.dx), std::abs(s.dy));
        continue;
      }
      const TDiscRuns* outside = core != nullptr ? &FCoreRuns[static_cast<std::size_t>(i)] : nullptr;
      WalkSteps(s, false, [&](std::int32_t x, std::int32_t y, std::int32_t) {
        StampMask(*mask, x, y, mask->Size(), outside);
        ++ComptDot;
      });
    }
  }
}

// Finds, for each segment, the columns the core disc covers in each row. The diameter is kept so
// that StampSegments can tell whether the runs fit the mask it draws with.
void TTracePoly::BuildCoreRuns(const TBrushMask& core) {
  FCoreRuns.clear();
  FCoreLo.clear();
  FCoreHi.clear();
  FCoreRunsDiameter = core.Size();
  // The lists may move in memory while they grow, so until this loop ends a segment's rows are
  // known by Offset alone.
  for (std::int32_t i = 0; i < ComptSeg; ++i) AddCoreRuns(TabSegment[i], core);
  // The runs' rows point into the finished lists.
  for (TDiscRuns& runs : FCoreRuns) {
    runs.Lo = FCoreLo.data() + runs.Offset;
    runs.Hi = FCoreHi.data() + runs.Offset;
  }
}

void TTracePoly::AddCoreRuns(const TSeg& s, const TBrushMask& core) {
  // An entry is added even when the segment has no rows in range, which keeps the index equal to
  // that in TabSegment.
  FCoreRuns.push_back(AddDiscRuns(s, core, FCoreLo, FCoreHi));
}

// Appends to lo and hi the leftmost and rightmost column covered in each canvas row as the disc
// moves along s. The caller sets the Lo and Hi pointers afterwards.
TDiscRuns TTracePoly::AddDiscRuns(const TSeg& s, const TBrushMask& disc, std::vector<std::int32_t>& lo,
                                  std::vector<std::int32_t>& hi) const {
  const std::int32_t d = disc.Size();
  // An even disc has no middle cell and reaches one further up and left: d = 8 covers -4 to +3
  // around its centre, d = 7 covers -3 to +3.
  const std::int32_t above = d - 1 - d / 2, left = d / 2;
  // One spare row is kept on each side, then the range is cut to the rows being drawn; FRowHi
  // itself is excluded.
  const std::int32_t first = std::max(std::min(s.y1, s.y2) - d / 2 - 1, FRowLo);
  const std::int32_t last = std::min(std::max(s.y1, s.y2) + above + 1, FRowHi - 1);
  const std::size_t offset = lo.size();
  const TDiscRuns runs{first, std::max(last - first + 1, 0), offset};
  if (first > last) return runs;
  // The start values make an untouched row an empty run, with lo above hi, and let the first min
  // and max replace them.
  lo.resize(offset + static_cast<std::size_t>(last - first + 1), INT32_MAX);
  hi.resize(offset + static_cast<std::size_t>(last - first + 1), INT32_MIN);
  // The stamps of one centre row lie on neighbouring columns a to b, and each
  // run of a disc holds its centre's column: together they cover one run
  // stretched from a to b, and the runs of neighbouring centre rows meet.
  std::int32_t a = 0, b = 0, row = 0, stamps = 0;
  const std::vector<std::int32_t>& firstUp = disc.FirstUp();
  const std::vector<std::int32_t>& lastUp = disc.LastUp();
  const auto flush = [&] {
    stamps = 0;
    if (!firstUp.empty()) {
      // Entry k of the disc's rows lands on canvas row top + k: the rows from
      // first to last take one straight pass.
      const std::int32_t top = row - d / 2;
      // Cuts the disc's rows to the range: with d = 7, centre row 10 and first = 8, top is 7 and
      // kFrom is 1.
      const std::int32_t kFrom = std::max(0, first - top), kTo = std::min(d - 1, last - top);
      if (kFrom > kTo) return;
      const auto at = offset + static_cast<std::size_t>(top + kFrom - first);
      std::int32_t* rowLo = lo.data() + at;
      std::int32_t* rowHi = hi.data() + at;
      const std::int32_t* runFirst = firstUp.data() + kFrom;
      const std::int32_t* runLast = lastUp.data() + kFrom;
      const std::int32_t from = a - left, to = b - left;
      for (std::int32_t k = 0; k <= kTo - kFrom; ++k) {
        rowLo[k] = std::min(rowLo[k], from + runFirst[k]);
        rowHi[k] = std::max(rowHi[k], to + runLast[k]);
      }
      return;
    }
    for (const TMaskRun& run : disc.Runs()) {
      // Mask rows count from the bottom upwards: with d = 7 and centre row 10, row 0 lands on 13
      // and row 6 on 7.
      const std::int32_t py = row + above - run.Row;
      if (py < first || py > last) continue;
      const auto i = offset + static_cast<std::size_t>(py - first);
      lo[i] = std::min(lo[i], a - left + run.First);
      hi[i] = std::max(hi[i], b - left + run.First + run.Length - 1);
    }
  };
  WalkSteps(s, false, [&](std::int32_t x, std::int32_t y, std::int32_t) {
    // Centres are gathered as long as they stay on one row; a flat segment thus needs few flushes,
    // a steep one about one per step.
    if (stamps > 0 && y != row) flush();
    a = stamps == 0 ? x : std::min(a, x);
    b = stamps == 0 ? x : std::max(b, x);
    row = y;
    ++stamps;
  });
  // The last row has no row change after it to trigger its flush.
  if (stamps > 0) flush();
  return runs;
}

// Paints a filled disc at the start of every run and at the end of segments marked LastSeg. Radius
// 0 gives one pixel, radius 2 gives 13, and a negative radius draws nothing.
void TTracePoly::DrawRoundCaps(std::int32_t r) {
  if (r < 0) return;
  const std::uint32_t c = CoulActive;
  auto disc = [&](std::int32_t cx, std::int32_t cy) {
    for (std::int32_t j = -r; j <= r; ++j) {
      for (std::int32_t i = -r; i <= r; ++i) {
        if (i * i + j * j <= r * r) Put(cx + i, cy + j, c);
      }
    }
  };
  for (std::int32_t i = 0; i < ComptSeg; ++i) {
    const TSeg& s = TabSegment[i];
    if (s.NewSeg) disc(s.x1, s.y1);
    if (s.LastSeg) disc(s.x2, s.y2);
  }
}

void TTracePoly::DrawCircleDiamXY(TPointXY centre, std::int32_t diam, std::uint32_t coul) {
  const TRect& r = FSettings->ClpRect;
  // The centre decides whether the circle is drawn at all. A centre on the Left, Top or Bottom
  // edge is refused, one on Right is accepted.
  if (!(r.Left < centre.X && centre.X <= r.Right && r.Top < centre.Y && centre.Y < r.Bottom)) return;
  const TBrushMask* mask = DiscMask(std::min(diam, kMaxDiscDiameter));
  if (mask == nullptr) return;
  const std::int32_t d = mask->Size();
  // Only discs 5 to 13 pixels wide get the accent ring.
  const bool accent = d >= 5 && d <= 13;
  for (std::int32_t row = 0; row < d; ++row) {
    for (std::int32_t col = 0; col < d; ++col) {
      if (!mask->Cell(col, row)) continue;
      // The same placement as in AddDiscRuns: d = 7 around (100,50) covers columns 97 to 103, with
      // mask row 0 on canvas row 53.
      const std::int32_t x = centre.X - d / 2 + col, y = centre.Y + d - 1 - d / 2 - row;
      // The disc may hang over the block even when its centre is inside, so each cell is tested
      // before its pixel is fetched.
      if (!InBlock(x, y)) continue;
      std::uint32_t* p = PixelAt(x, y);
      *p = pixel::Towards(*p, coul, kCircleBlend, ColourTag(coul));
      // The accent ring: mask cells with a 4-neighbour outside the disc.
      const bool rim = col == 0 || row == 0 || col == d - 1 || row == d - 1 || !mask->Cell(col - 1, row) ||
                       !mask->Cell(col + 1, row) || !mask->Cell(col, row - 1) || !mask->Cell(col, row + 1);
      // The accent is averaged with the pixel blended just above, so the ring keeps part of the
      // circle colour and of the background.
      if (accent && rim) *p = WithTag(pixel::Average(*p, FSettings->CircleAccentColor), ColourTag(coul));
    }
  }
}

void TTracePoly::DrawCircleDiam(const TCoordLL& ptLL, std::int32_t diam, std::uint32_t coul) {
  if (FGlobeCanvas == nullptr) return;
  TPointXY xy;
  // A position that cannot be projected draws nothing.
  if (!FGlobeCanvas->Projection().CoordLL2XY(ptLL, xy)) return;
  DrawCircleDiamXY(xy, diam, coul);
}

}  // namespace tavra::viewer
