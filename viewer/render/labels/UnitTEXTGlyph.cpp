/*
 * Places map labels and draws those that find room: names along lines, contour labels, text
 * blocks, symbols with names, shields and rotated marks. A placing method sets up the glyph
 * object, fills and measures Name, builds an outline in box_ and passes it to TestAndWrite, so the
 * order of calls decides which label gets a disputed spot. Contour labels and symbols go into
 * queues. Name, box_, Tseg2 and TextPath are shared members that the next label overwrites.
 */
#include "viewer/render/labels/UnitTEXTGlyph.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/Numeric.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/PolygonClip.h"
#include "viewer/render/text/GlyphCoverage.h"
#include "viewer/render/text/TextPath.h"
#include "viewer/render/text/UnitICUShape.h"

namespace tavra::viewer {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint8_t kEmptySizeBecomes = 5;
constexpr std::uint32_t kHaloBlend = 70;
constexpr std::uint32_t kPreviewHaloBlend = 150;
constexpr std::uint32_t kFullBlend = 255;
constexpr std::int32_t kMaxBlockGap = 8;
constexpr std::int32_t kPlaceTestMarginCut = 8;
constexpr std::int32_t kBandInset = 5;
constexpr std::int32_t kContourBoxGrowth = 5;
constexpr std::int32_t kShieldPad = 3;
constexpr std::int32_t kShieldPenDarken = 35;
constexpr std::int32_t kSymbolNameGap = 2;
constexpr std::uint32_t kContourGrey = 0x585858u;
constexpr std::uint32_t kContourHalo = 0xB4FFFFFFu;
constexpr std::uint8_t kContourSize = 6;

std::int32_t Round(double v) noexcept {
  return platform::RoundEven32(v);
}

// Direction from a to b in radians, counted counter-clockwise on the screen; y grows downwards,
// hence the swapped operands in dy. A step straight down gives 3 pi / 2. Equal points have no
// direction and get pi / 2.
double SegmentAngle(TPointXY a, TPointXY b) noexcept {
  const double dx = static_cast<double>(b.X) - a.X, dy = static_cast<double>(a.Y) - b.Y;
  if (dx == 0 && dy == 0) return std::numbers::pi / 2;
  const double angle = std::atan2(dy, dx);
  return angle < 0 ? angle + 2 * std::numbers::pi : angle;
}

double Distance(TPointXY a, TPointXY b) noexcept {
  return std::hypot(static_cast<double>(b.X) - a.X, static_cast<double>(b.Y) - a.Y);
}

double CosineAt(TPointXY a, TPointXY b, TPointXY c) noexcept {
  return CornerCosine({a.X, a.Y}, {b.X, b.Y}, {c.X, c.Y});  // scale-free: whole pixels will do
}

TPointXY Polar(TPointXY p, double k, double a) noexcept {
  return {p.X + Round(k * std::cos(a)), p.Y - Round(k * std::sin(a))};
}

// The product is formed in 64 bits and clamped, so a point far outside the map stops at the end of
// the range instead of wrapping round.
TFixedPoint ToFixed(TPointXY p) noexcept {
  return {static_cast<TFixed>(std::clamp<std::int64_t>(std::int64_t{p.X} * kFixedOne, INT32_MIN, INT32_MAX)),
          static_cast<TFixed>(std::clamp<std::int64_t>(std::int64_t{p.Y} * kFixedOne, INT32_MIN, INT32_MAX))};
}

bool IsSeparator(char16_t c) noexcept {
  return c == u' ' || c == u'/' || c == u'-';
}

}  // namespace

// Drops code units below 33, blanks and control characters, from both ends. The result is a view
// into the caller's text.
std::u16string_view TrimLabel(std::u16string_view text) noexcept {
  while (!text.empty() && text.front() < 33) text.remove_prefix(1);
  while (!text.empty() && text.back() < 33) text.remove_suffix(1);
  return text;
}

// Breaks a name into lines for TextBlock. A name that fits is returned with its separators; a
// longer one is cut at them and short words are joined again with blanks, so its slashes and
// hyphens are lost. A word too long for a line is not cut.
std::vector<std::u16string> SplitBlockText(std::u16string_view name) {
  const std::u16string_view text = TrimLabel(name);
  if (static_cast<std::int32_t>(text.size()) <= kBlockLineLength) return {std::u16string(text)};
  std::vector<std::u16string> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || IsSeparator(text[i])) {
      if (i > start) words.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<std::u16string> lines;
  for (const std::u16string& word : words) {
    const auto length = static_cast<std::int32_t>(word.size());
    if (length >= kBlockLineLength) {
      lines.push_back(word);
    } else if (!lines.empty() && static_cast<std::int32_t>(lines.back().size()) < kBlockLineLength &&
               static_cast<std::int32_t>(lines.back().size()) + length < kBlockLineLength) {
      // The strict test above leaves room for this blank, so a joined line has at most
      // kBlockLineLength code units.
      lines.back() += u' ';
      lines.back() += word;
    } else {
      lines.push_back(word);
    }
  }
  // Happens for a long text made only of separators; TextBlock calls lines.back() and needs one
  // line.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// A text of n pieces has n + 1 end points, hence the extra element in Tseg2. Without text layers
// DC0 stays empty, and shields and margin outlines are skipped.
TTExtGlyphTavra::TTExtGlyphTavra(TTavraCanvas* canvas) : Tseg2(kMaxTextPieces + 1) {
  box_.reserve(kMaxBoxPoints);
  if (canvas && canvas->HasTextLayers()) {
    DC0 = {reinterpret_cast<std::uint32_t*>(canvas->TextSeulTopRow()), canvas->CanvasWidth(), canvas->CanvasHeight()};
  }
}

// --- set-up and measuring ---------------------------------------------------------

bool TTExtGlyphTavra::StyleSetUp(TLabelStyle& style, std::u16string_view val, bool shape) {
  if (!Tglyph) return false;
  if (style.Size0 == 0) style.Size0 = kEmptySizeBecomes;
  Couleur = SwapRB(style.Color0) | kOpaque;
  Tglyph->SetSize(style.Size0);
  Tglyph->SetSizeHalo(style.SizeHalo0);
  Tglyph->SetColorHalo(SwapRBKeepTop(style.HaloColor0));
  Tglyph->SetStyle(style.StyleGlyph);
  // Spacing and angle are reset because AffichLettre leaves its angle in the shared glyph object.
  Tglyph->SetSpacing(0);
  Tglyph->SetAngle(0);
  Tglyph->BlendHalo = kHaloBlend;
  Tglyph->BlendChar = kFullBlend;
  Name.clear();
  // The added blanks count in textLenPxls, which keeps a name along a line clear of the ends of
  // its run; MeasurePoint strips them for labels at a point.
  if (shape && !val.empty()) {
    std::u16string padded;
    padded.reserve(val.size() + 2);
    padded += u' ';
    padded += val;
    padded += u' ';
    ShapeBidiText(padded, Name);
  } else {
    Name.assign(val);
  }
  // Below the smallest glyph size nothing is placed: no box is reserved for
  // text that would not be drawn.
  return style.Size0 >= kMinCachedSize;
}

// Must follow StyleSetUp and any change to Name, since it measures with the style in force.
// vertOffset is positive here and negative after MeasurePoint, and the box computations depend on
// that sign.
void TTExtGlyphTavra::MeasureLine() {
  textLenChars = static_cast<std::int32_t>(Name.size());
  Tglyph->DimText(Name, WidthText, HeightText);
  textLenPxls = WidthText;
  vertOffset = HeightText;
  Tglyph->HeightText = HeightText;
}

void TTExtGlyphTavra::MeasurePoint() {
  // A new string is built before the assignment because the trimmed view points into Name itself.
  Name = std::u16string(TrimLabel(Name));
  MeasureLine();
  vertOffset = -HeightText;
}

// The sides differ: a box touching Clip on the left, top or bottom is refused, while one touching
// it on the right passes. Within, used with KeepBoxes, includes its borders.
bool TTExtGlyphTavra::InClip(const TRect& box) const noexcept {
  if (KeepBoxes &&
      !(box.Left >= Within.Left && box.Right <= Within.Right && box.Top >= Within.Top && box.Bottom <= Within.Bottom))
    return false;
  return box.Left > Clip.Left && box.Left <= Clip.Right && box.Right > Clip.Left && box.Right <= Clip.Right &&
         box.Top > Clip.Top && box.Top < Clip.Bottom && box.Bottom > Clip.Top && box.Bottom < Clip.Bottom;
}

void TTExtGlyphTavra::SetBoxRect(const TRect& box) {
  box_.assign({{box.Left, box.Top},
               {box.Right, box.Top},
               {box.Right, box.Bottom},
               {box.Left, box.Bottom},
               {box.Left, box.Top}});
}

bool TTExtGlyphTavra::BoxWithin() const noexcept {
  return std::all_of(box_.begin(), box_.end(), [&](const TPointXY& p) {
    return p.X >= Within.Left && p.X <= Within.Right && p.Y >= Within.Top && p.Y <= Within.Bottom;
  });
}

// Decides whether the label in box_ may be drawn and enters it in the collision map. With
// KeepBoxes the outline must lie in Within, is always tested, and is recorded in PlacedBoxes once
// accepted. Otherwise a label marked visible takes the call without collision test, unless
// alwaysTest is set. Without a collider or map nothing is placed.
bool TTExtGlyphTavra::TestAndWrite(bool visible, bool alwaysTest) {
  if (!Collider || !Collision || box_.empty() || box_.size() > kMaxBoxPoints) return false;
  const auto n = static_cast<std::int32_t>(box_.size());
  if (KeepBoxes) {
    if (!BoxWithin() || !Collider->AffichPolygonBmElevGaPoints(*Collision, n, box_.data(), kCollisionValue))
      return false;
    PlacedBoxes.push_back(box_);
    return true;
  }
  if (visible && !alwaysTest) {
    return Collider->AffichPolygonBmElevGaPointsSansCollision(*Collision, n, box_.data(), kCollisionValue);
  }
  return Collider->AffichPolygonBmElevGaPoints(*Collision, n, box_.data(), kCollisionValue);
}

void TTExtGlyphTavra::MarginOutline(std::uint32_t colour) {
  if (!Settings.CollisionMargin || !DC0) return;
  TLabelPainter(DC0).Outline(box_, colour);
}

void TTExtGlyphTavra::DrawText(float x, float y, std::u16string_view text, bool angled) {
  if (Tglyph->Size() <= kMaxCachedSize) {
    if (angled) {
      Tglyph->DrawAndOutlineNewParCaracAngle(x, y, text, Couleur, TAlignH::aLeft, TAlignV::aTop);
    } else {
      Tglyph->DrawAndOutlineNewParCaracINT(x, y, text, Couleur, TAlignH::aLeft, TAlignV::aTop);
    }
    return;
  }
  // Above the cached sizes: every glyph rendered anew, halo first.
  TFixedPoint next;
  for (const auto& glyph : Tglyph->GetEx(x, y, text, next)) {
    Tglyph->DrawGlyphLines(RenderGlyphLines(glyph, Tglyph->LayerClip()), Couleur, Tglyph->SizeHalo() > 0);
  }
}

// --- text along a path ------------------------------------------------------------

bool TTExtGlyphTavra::LayOutOnPath(const TTPath& path, std::int32_t firstStart, std::int32_t& runStart) {
  // Finds the first run of segments, from segment firstStart on, that is straight and long enough
  // for the text, and lays the text out in its middle. Segment i joins points i - 1 and i, so
  // dist[0] is unused and the search starts at 1 or later.
  const auto count = static_cast<std::int32_t>(path.size());
  if (count < 2) return false;
  std::vector<double> dist(static_cast<std::size_t>(count), 0.0);
  for (std::int32_t i = 1; i < count; ++i) dist[static_cast<std::size_t>(i)] = Distance(path[i - 1], path[i]);
  auto at = [&](std::int32_t i) { return path[static_cast<std::size_t>(i)]; };
  for (std::int32_t s = std::max(firstStart, 1); s < count; ++s) {
    double length = dist[static_cast<std::size_t>(s)];
    std::int32_t i = s;
    // The run passes a corner while its cosine stays below Straightness, and ends up covering
    // points s - 1 to i.
    while (i + 1 < count && CosineAt(at(i - 1), at(i), at(i + 1)) < Straightness) {
      length += dist[static_cast<std::size_t>(i + 1)];
      ++i;
    }
    if (length < textLenPxls) continue;
    TSeg0[0] = {at(s - 1),   at(s), {}, Round(dist[static_cast<std::size_t>(s)]), SegmentAngle(at(s - 1), at(s)), Name,
                textLenPxls, s - 1, i};
    runStart = s;
    // Centre the text on the run.
    const double begin = Round((length - textLenPxls) / 2.0);
    const double end = begin + textLenPxls;
    auto pointAt = [&](std::int32_t k, double along) {
      const double seg = dist[static_cast<std::size_t>(k + 1)];
      const double d = seg > 0 ? std::clamp(along / seg, 0.0, 1.0) : 0.0;
      return TPointXY{at(k).X + Round((at(k + 1).X - at(k).X) * d), at(k).Y + Round((at(k + 1).Y - at(k).Y) * d)};
    };
    std::int32_t k = s - 1;
    double before = 0;  // distance along the run to point k
    // Stopping at k + 1 = i keeps k on the run's last segment even when rounding puts a text end
    // slightly past the run.
    while (k + 1 < i && before + dist[static_cast<std::size_t>(k + 1)] < begin) {
      before += dist[static_cast<std::size_t>(k + 1)];
      ++k;
    }
    std::size_t n = 0;
    Tseg2[n].pt = pointAt(k, begin - before);
    Tseg2[n].Angle = SegmentAngle(at(k), at(k + 1));
    Tseg2[n].S.clear();
    while (k + 1 < i && before + dist[static_cast<std::size_t>(k + 1)] < end) {
      before += dist[static_cast<std::size_t>(k + 1)];
      ++k;
      // The closing point still needs an element after this one, so n must stay below
      // kMaxTextPieces here to keep within Tseg2.
      if (++n >= kMaxTextPieces) return false;  // too many pieces: not drawn
      Tseg2[n].pt = at(k);
      Tseg2[n].Angle = SegmentAngle(at(k), at(k + 1));
    }
    ++n;
    Tseg2[n].pt = pointAt(k, end - before);
    Tseg2[n].Angle = Tseg2[n - 1].Angle;
    Tseg2.resize(kMaxTextPieces + 1);
    // Replaces the point index stored above; callers now read Tseg2[0] to Tseg2[NumFin].
    TSeg0[0].NumFin = static_cast<std::int32_t>(n);  // pieces laid out
    // The text path reads from left to right, smoothed.
    TextPath.clear();
    for (std::size_t j = 0; j <= n; ++j) TextPath.push_back(ToFixed(Tseg2[j].pt));
    // Only TextPath is turned round. Tseg2 keeps the order of the line, which is enough for the
    // boxes built from it.
    if (Tseg2[0].pt.X > Tseg2[n].pt.X) std::reverse(TextPath.begin(), TextPath.end());
    SmoothTextPath(TextPath);
    return true;
  }
  return false;
}

// Draws val at most once along each piece. The outline is a band that follows the laid-out text,
// so a name on a bent line blocks little more than it covers.
void TTExtGlyphTavra::AffichNameLine(const TTPaths& pieces, std::u16string_view val) {
  BoxInClip = BoxPlaced = false;
  if (!StyleSetUp(CurrentLabelStyle, val, true) || Name.empty()) return;
  MeasureLine();
  // Signed half width of the band: a text height of 12 and a margin of 4 give 5 - 12 - 4 = -11, so
  // the band is 22 pixels wide with the path in its middle.
  const double k = kBandInset - vertOffset - Settings.Margins.Text;
  for (const TTPath& piece : pieces) {
    std::int32_t runStart = 0;
    if (piece.size() < 2 || !LayOutOnPath(piece, 1, runStart)) continue;
    const std::size_t n = static_cast<std::size_t>(TSeg0[0].NumFin);
    box_.clear();
    for (std::size_t j = 0; j <= n; ++j) box_.push_back(Polar(Tseg2[j].pt, k, Tseg2[j].Angle + std::numbers::pi / 2));
    for (std::size_t j = n + 1; j-- > 0;) box_.push_back(Polar(Tseg2[j].pt, k, Tseg2[j].Angle - std::numbers::pi / 2));
    box_.push_back(box_.front());
    // Has to come before the clipping, which could cut an outline that sticks out until it seemed
    // to fit.
    if (KeepBoxes && !BoxWithin()) continue;
    const std::int32_t kept = ClipPolygonToRect(static_cast<std::int32_t>(box_.size()), box_, LabelClipRect);
    if (kept < 3 || static_cast<std::size_t>(kept) > kMaxBoxPoints) continue;
    box_.resize(static_cast<std::size_t>(kept));
    if (!TestAndWrite(false, true)) continue;
    BoxInClip = BoxPlaced = true;
    ++LabelsDrawn;
    Tglyph->DrawAndOutlineNew(TextPath, Name, Couleur);
    if (Settings.CollisionMargin && DC0) {
      TLabelPainter painter(DC0);
      painter.Outline(box_, kMarginBlue);
      for (std::size_t j = 0; j + 1 < TextPath.size(); ++j) {
        painter.Line({TextPath[j].X >> 16, TextPath[j].Y >> 16}, {TextPath[j + 1].X >> 16, TextPath[j + 1].Y >> 16},
                     kMarginRed);
      }
    }
  }
}

// Queues labels along contour paths for AffichTabNivELev to place and draw later; a path may carry
// several. pts is used up: it is emptied on both ways out.
void TTExtGlyphTavra::AffichNameLineXY(TTPaths& pts, std::u16string_view val) {
  if (ContourLabelQueue.size() + 1 >= kMaxContourLabels || !StyleSetUp(ContourLabelStyle, val, true) || Name.empty()) {
    pts.clear();
    return;
  }
  MeasureLine();
  for (const TTPath& path : pts) {
    if (path.size() <= 2) continue;
    bool first = true;
    TPointXY lastStart;
    std::int32_t s = 1;
    std::int32_t runStart = 0;
    while (ContourLabelQueue.size() < kMaxContourLabels && LayOutOnPath(path, s, runStart)) {
      // The next search starts one segment further on, not behind the text, so it may find an
      // overlapping run; the spacing test drops a start that is near the last one in both x and y.
      s = runStart + 1;
      const TPointXY start = Tseg2[0].pt;
      if (!first && std::abs(start.X - lastStart.X) <= kContourLabelSpacing &&
          std::abs(start.Y - lastStart.Y) <= kContourLabelSpacing) {
        continue;
      }
      first = false;
      // Noted before the test against VisibleRect, so a label dropped there still holds back its
      // neighbours on the path.
      lastStart = start;
      TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
      for (std::size_t j = 0; j <= static_cast<std::size_t>(TSeg0[0].NumFin); ++j) {
        box.Left = std::min(box.Left, Tseg2[j].pt.X);
        box.Top = std::min(box.Top, Tseg2[j].pt.Y);
        box.Right = std::max(box.Right, Tseg2[j].pt.X);
        box.Bottom = std::max(box.Bottom, Tseg2[j].pt.Y);
      }
      box = {box.Left - kContourBoxGrowth, box.Top - kContourBoxGrowth, box.Right + kContourBoxGrowth,
             box.Bottom + kContourBoxGrowth};
      if (box.Left < VisibleRect.Left || box.Right > VisibleRect.Right || box.Top < VisibleRect.Top ||
          box.Bottom > VisibleRect.Bottom) {
        continue;
      }
      ContourLabelQueue.push_back({Name, Tglyph->Style(), box, TextPath});
    }
  }
  pts.clear();
}

// Places the queued contour labels in queue order, so the first of two that overlap has priority.
// The queue is not emptied here, and ContourLabelStyle is overwritten.
void TTExtGlyphTavra::AffichTabNivELev() {
  if (!Tglyph) return;
  Tglyph->BlendingHalo = true;
  ContourLabelStyle = {kContourGrey, kContourSize, 1, kContourHalo, TStyle::GBold};
  StyleSetUp(ContourLabelStyle, u"", false);
  for (const TContourLabel& label : ContourLabelQueue) {
    Tglyph->SetStyle(label.Style);
    SetBoxRect(label.Box);
    if (!TestAndWrite(false, true)) continue;
    Tglyph->DrawAndOutPathLCD(label.Path, label.Name, Couleur);
    MarginOutline(kMarginBlue);
  }
  Tglyph->BlendChar = kFullBlend;
}

// --- text blocks, shields, symbols and marks ---------------------------------------------

void TTExtGlyphTavra::TextBlock(TPointXY p, std::int32_t margin, bool testOnly, bool& placed) {
  placed = false;
  const std::vector<std::u16string> lines = SplitBlockText(Name);
  const std::int32_t h = Tglyph->TextHeight(Name);
  const std::int32_t gap = std::min(h / 2, kMaxBlockGap);
  const auto n = static_cast<std::int32_t>(lines.size());
  // Two lines of height 12 have a gap of 6. Centred on y = 100 they start at 100 - (24 + 6) / 2 =
  // 85, and their pens come to y = 97 and 115.
  const std::int32_t y0 = PtCenter ? p.Y - (h * n + gap * (n - 1)) / 2 : p.Y + margin;
  std::int32_t widest = 0, heights = 0;
  std::vector<TPointXY> pens;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t w = 0, hi = 0;
    Tglyph->DimText(lines[static_cast<std::size_t>(i)], w, hi);
    pens.push_back({p.X - w / 2, y0 + hi + heights + gap * i});
    heights += hi;
    widest = std::max(widest, w);
  }
  TRect box;
  box.Left = p.X - (widest / 2 + margin);
  box.Right = box.Left + widest + 2 * margin;
  box.Top = y0 - margin;
  // The last pen stands at the bottom of the measured height, so the descent is added for letters
  // that hang below it.
  box.Bottom = y0 + heights + gap * (n - 1) + Tglyph->TextDescent(lines.back()) + margin;
  SetBoxRect(box);
  if (testOnly) {
    placed = Collider && Collision &&
             Collider->AffichPolygonBmElevGaPointsTest(*Collision, static_cast<std::int32_t>(box_.size()), box_.data(),
                                                       kCollisionValue);
    return;
  }
  if (!InClip(box)) return;
  BoxInClip = true;
  if (!TestAndWrite(FaitVisible, false)) return;
  BoxPlaced = placed = true;
  ++LabelsDrawn;
  for (std::int32_t i = 0; i < n; ++i) {
    DrawText(static_cast<float>(pens[static_cast<std::size_t>(i)].X),
             static_cast<float>(pens[static_cast<std::size_t>(i)].Y), lines[static_cast<std::size_t>(i)], false);
  }
  MarginOutline(kMarginBlue);
}

void TTExtGlyphTavra::AffichNodePlace(TPointXY pt, std::u16string_view val) {
  BoxInClip = BoxPlaced = false;
  if (!StyleSetUp(CurrentLabelStyle, val, true)) return;
  MeasurePoint();
  if (Name.empty()) return;
  PtCenter = true;
  bool placed = false;
  TextBlock(pt, Settings.Margins.Place, false, placed);
}

// Asks whether a place name would find room, without drawing it. The box is kPlaceTestMarginCut
// pixels smaller on each side than in AffichNodePlace and Clip is not tested, so a yes does not
// guarantee placement.
bool TTExtGlyphTavra::AffichNodePlaceTest(TPointXY pt, std::u16string_view val) {
  BoxInClip = BoxPlaced = false;
  if (!StyleSetUp(CurrentLabelStyle, val, true)) return false;
  MeasurePoint();
  if (Name.empty()) return false;
  PtCenter = true;
  bool free = false;
  TextBlock(pt, Settings.Margins.Place - kPlaceTestMarginCut, true, free);
  return free;
}

// Handles symbol and name separately: a symbol without room leaves the name centred on pt, and a
// name that is refused or too small leaves the symbol queued. The caller's pt is moved below a
// placed symbol.
void TTExtGlyphTavra::AffichNodeSymbol(TPointXY& pt, std::u16string_view val, const TSymbolPngRawSVG* png) {
  BoxInClip = BoxPlaced = false;
  SymbolInClip = SymbolPlaced = false;
  if (!Tglyph) return;
  const bool sized = StyleSetUp(CurrentLabelStyle, val, true);
  if (png) {
    const std::int32_t m = Settings.Margins.Icon, w = png->pngWidth, h = png->pngHeight;
    const std::int32_t x = pt.X - w / 2, y = pt.Y - h / 2;
    const TRect box{x - m, y - m, x + w + m, y + h + m};
    SetBoxRect(box);
    if (InClip(box) && TestAndWrite(FaitVisiblePng, false)) {
      SymbolInClip = SymbolPlaced = true;
      SymbolQueue.push_back({x, x + w, y, y + h, png});
      if (SymbolQueue.capacity() - SymbolQueue.size() <= 1)
        SymbolQueue.reserve(SymbolQueue.size() + kSymbolQueueGrowth);
      MarginOutline(kMarginBlue);
    }
  }
  if (SymbolPlaced) {
    // The name's box starts at the new pt.Y, so the gap keeps it off the symbol's own box. With
    // pt.Y = 100, a height of 16 and a margin of 2, the symbol's box ends at 110 and the name's
    // starts at 112.
    pt.Y = pt.Y + png->pngHeight / 2 + Settings.Margins.Icon + kSymbolNameGap;
    PtCenter = false;
  } else {
    PtCenter = true;
  }
  if (!sized) return;
  MeasurePoint();
  if (Name.empty()) return;
  bool placed = false;
  TextBlock(pt, Settings.Margins.Text, false, placed);
}

// Places only the text. PtCenter is not set here, so the block is centred on pt or hung below it
// as the preceding call left it.
void TTExtGlyphTavra::AffichNodeSymbol1(TPointXY& pt, std::u16string_view val, const TSymbolPngRawSVG*) {
  BoxInClip = BoxPlaced = false;
  if (!StyleSetUp(CurrentLabelStyle, val, true)) return;
  MeasurePoint();
  if (Name.empty()) return;
  bool placed = false;
  TextBlock(pt, Settings.Margins.Text, false, placed);
}

void TTExtGlyphTavra::AffichRefLineNew(TPointXY pt, std::u16string_view val, std::uint32_t brushRef) {
  BoxInClip = BoxPlaced = false;
  if (!StyleSetUp(CurrentLabelStyle, val, true)) return;
  std::replace(Name.begin(), Name.end(), u';', u':');
  MeasurePoint();
  if (Name.empty()) return;
  // MeasurePoint leaves vertOffset at minus the text height, which centres the shield on pt. A
  // text of 40 by 12 at (100, 100) gives x0 = 80 and y0 = 94, and the shield spans x from 77 to
  // 123.
  const std::int32_t x0 = pt.X - textLenPxls / 2, y0 = pt.Y + vertOffset / 2;
  const std::int32_t m = Settings.Margins.Ref;
  const TRect box{x0 - m - kShieldPad, y0 - kShieldPad - m, x0 + textLenPxls + kShieldPad + m,
                  y0 + HeightText + kShieldPad + m};
  SetBoxRect(box);
  if (!InClip(box)) return;
  BoxInClip = true;
  if (!TestAndWrite(FaitVisible, false)) return;
  BoxPlaced = true;
  ++LabelsDrawn;
  if (DC0) {
    TLabelPainter(DC0).RoundRect(x0 - kShieldPad, y0 - kShieldPad, x0 + textLenPxls + kShieldPad,
                                 y0 + HeightText + kShieldPad, (textLenPxls + 2 * kShieldPad) / 3,
                                 (HeightText + 2 * kShieldPad) / 3, brushRef, DarkenColor(brushRef, kShieldPenDarken));
  }
  if (Settings.RefPerCharacter || Tglyph->Size() > kMaxCachedSize) {
    DrawText(static_cast<float>(x0), static_cast<float>(y0 + HeightText), Name, false);
  } else {
    Tglyph->DrawAndOutlineNew(static_cast<float>(x0), static_cast<float>(y0 + HeightText), Name, Couleur);
  }
  MarginOutline(kMarginBlue);
}

// Draws a mark that starts at pt and runs at angl degrees. It sets up the glyph object itself,
// without halo or shaping. Sizes above 255 are refused because the size is passed on in 8 bits.
void TTExtGlyphTavra::AffichLettre(TPointXY pt, std::u16string_view val, std::int32_t angl, std::int32_t siz,
                                   std::int32_t coul) {
  BoxInClip = BoxPlaced = false;
  if (!Tglyph || siz < kMinCachedSize || siz > 255) return;
  Couleur = SwapRB(static_cast<std::uint32_t>(coul)) | kOpaque;
  Tglyph->SetSize(static_cast<std::uint8_t>(siz));
  Tglyph->SetSizeHalo(0);
  Tglyph->SetColorHalo(0);
  Tglyph->SetStyle(TStyle::GNormal);
  Tglyph->SetSpacing(0);
  Tglyph->SetAngle(angl);
  Tglyph->BlendHalo = kHaloBlend;
  Tglyph->BlendChar = kFullBlend;
  PtCenter = true;
  Name.assign(val);  // marks are written as given, never reordered
  const double a = Tglyph->Angle() * std::numbers::pi / 180.0;
  const double length = Tglyph->TextLength(Name) + 2;
  const double above = Tglyph->TextHeight(Name) + Tglyph->TextDescent(Name) + 2;
  const double below = 2.0 * Tglyph->TextDescent(Name) + 4;
  // At 90 degrees the text runs up the screen with (dx, dy) = (0, -1), and (rx, ry) = (1, 0)
  // points to its right.
  const double dx = std::cos(a), dy = -std::sin(a);  // direction on the screen
  const double rx = -dy, ry = dx;                    // to the right of it (below for a = 0)
  auto corner = [&](double along, double side) {
    return TPointXY{pt.X + Round(along * dx + side * rx), pt.Y + Round(along * dy + side * ry)};
  };
  const TPointXY c0 = corner(0, -above), c1 = corner(length, -above), c2 = corner(length, below), c3 = corner(0, below);
  auto insideX = [&](std::int32_t x) { return x >= LabelClipRect.Left && x <= LabelClipRect.Right; };
  auto insideY = [&](std::int32_t y) { return y >= LabelClipRect.Top && y <= LabelClipRect.Bottom; };
  if (!insideX(c0.X) || !insideX(c1.X) || !insideY(c0.Y) || !insideY(c2.Y)) return;
  box_.assign({c0, c1, c2, c3, c0});
  BoxInClip = true;
  if (!TestAndWrite(false, true)) return;
  BoxPlaced = true;
  ++LabelsDrawn;
  DrawText(static_cast<float>(pt.X), static_cast<float>(pt.Y), Name, true);
  MarginOutline(angl % 360 != 0 ? kMarginBlue : kMarginRed);
}

// Draws val directly, with no shaping or collision test. Glyph size and style are not set here and
// stay as they were. DC0 remains cleared, so this object paints no shields or margin outlines
// afterwards.
void TTExtGlyphTavra::TraiterNameTextHSV(std::u16string_view val, TPointXY pt, std::uint32_t couleur) {
  if (val.empty() || !Tglyph) return;
  DC0 = {};
  Name.assign(TrimLabel(val));
  MeasureLine();
  Tglyph->SetAngle(0);
  Tglyph->BlendHalo = kPreviewHaloBlend;
  Tglyph->BlendChar = kFullBlend;
  Tglyph->SetSizeHalo(0);
  Tglyph->DrawAndOutlineNew(static_cast<float>(pt.X), static_cast<float>(pt.Y), val, SwapRB(couleur) | kOpaque);
}

}  // namespace tavra::viewer
