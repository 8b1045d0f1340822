/*
 * Lays out and draws text from glyph outlines. The setters store state, clamped where it has a
 * range; PrepareGlyphMatrices turns that state into the matrices that RenderGlyph and Advance
 * read, so it must run after the last setter and before them. Drawing takes two routes:
 * DrawCharacters fetches or renders coverage glyph by glyph and copies it into the halo and text
 * layers, while GetEx returns placed outlines that DrawAndOutlineNew scans and blends into the
 * text layer. Both move a pen by Advance, subtracting its Y, and stop at the first glyph that is
 * not loaded.
 */
#include "viewer/render/text/TextGlyph.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/Numeric.h"
#include "viewer/render/text/PixelRuns.h"

namespace tavra::viewer {

namespace {

constexpr float kMinScale = 0.001f;
constexpr float kMaxScale = 200.0f;
constexpr float kMaxSkewX = 2.0f;
constexpr float kMaxSkewY = 20.0f;
constexpr float kMinSpacing = -5.0f;
constexpr float kMaxSpacing = 20.0f;
constexpr std::uint32_t kRgbMask = 0x00FFFFFFu;
constexpr std::uint32_t kFirstDrawnCodePoint = 32;

// Truncates toward zero, so 0.7 becomes 45875 (from 45875.2). The clamp precedes the cast because
// converting an out-of-range double to an integer is undefined.
TFixed ToFixed(double v) noexcept {
  const double scaled = std::trunc(v * kFixedOne);
  return static_cast<TFixed>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}
double FromFixed(TFixed v) noexcept {
  return static_cast<double>(v) / kFixedOne;
}

TFixedMatrix MakeMatrix(double m11, double m12, double m21, double m22) noexcept {
  return {ToFixed(m11), ToFixed(m12), ToFixed(m21), ToFixed(m22)};
}

std::int32_t Round(double v) noexcept {
  return platform::RoundEven32(v);
}

}  // namespace

// Points are row vectors, so m acts first and s second; the order matters once skew, rotation or
// unequal scales are involved.
TFixedMatrix MultiplyMatrix(const TFixedMatrix& m, const TFixedMatrix& s) noexcept {
  const double a11 = FromFixed(m.m11), a12 = FromFixed(m.m12), a21 = FromFixed(m.m21), a22 = FromFixed(m.m22);
  const double b11 = FromFixed(s.m11), b12 = FromFixed(s.m12), b21 = FromFixed(s.m21), b22 = FromFixed(s.m22);
  return MakeMatrix(a11 * b11 + a12 * b21, a11 * b12 + a12 * b22, a21 * b11 + a22 * b21, a21 * b12 + a22 * b22);
}

// Products of two 16.16 values need 64 bits. The shift rounds down, not toward zero: a coordinate
// of -1 unit times one half stays -1.
TFixedPoint ApplyMatrix(const TFixedMatrix& m, TFixedPoint p) noexcept {
  const std::int64_t x = (std::int64_t{p.X} * m.m11 + std::int64_t{p.Y} * m.m21) >> 16;
  const std::int64_t y = (std::int64_t{p.X} * m.m12 + std::int64_t{p.Y} * m.m22) >> 16;
  return {static_cast<TFixed>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX)),
          static_cast<TFixed>(std::clamp<std::int64_t>(y, INT32_MIN, INT32_MAX))};
}

TTextGlyph::TTextGlyph() : fColorBuffer(kInitialRunRoom) {}

void TTextGlyph::SetLayers(std::uint32_t* mapTop, std::uint32_t* haloTop, std::uint32_t* textTop, std::int32_t width,
                           std::int32_t height) noexcept {
  PointerBaseDC = mapTop;
  PointerBaseDCTextHalo = haloTop;
  PointerBaseDCTextSeul = textTop;
  Width1Glyph = std::max(width, 0);
  Height1Glyph = std::max(height, 0);
}

// Setting the current size again does nothing, so a scale changed through SetScaleX or SetScaleY
// survives it. Size 12 gives scale 1.5; size 0 is raised to kMinScale.
void TTextGlyph::SetSize(std::uint8_t value) noexcept {
  if (value == FSize) return;
  FSize = value;
  SetScaleX(static_cast<float>(value) * 0.125f);
  SetScaleY(static_cast<float>(value) * 0.125f);
}

void TTextGlyph::SetStyle(TStyle value) noexcept {
  if (static_cast<int>(value) >= kStyleCount || value == fStyle) return;
  fStyle = value;
  fSkew = {0, 0};
}

void TTextGlyph::SetStyleIndex(std::int32_t value) noexcept {
  if (value >= 0 && value < kStyleCount) SetStyle(static_cast<TStyle>(value));
}

// The remainder keeps the sign of the value, so one correction is enough: 270 becomes -90 and -270
// becomes 90. Both 180 and -180 stay as they are.
void TTextGlyph::SetAngle(std::int32_t value) noexcept {
  std::int32_t a = value % 360;
  if (a > 180) a -= 360;
  if (a < -180) a += 360;
  fAngle = a;
}

// The lower limit keeps the scale above 0, so it cannot flip a glyph; that is left to fMirrored
// and fInverted.
void TTextGlyph::SetScaleX(float value) noexcept {
  fScale.sx = std::clamp(value, kMinScale, kMaxScale);
}
void TTextGlyph::SetScaleY(float value) noexcept {
  fScale.sy = std::clamp(value, kMinScale, kMaxScale);
}
void TTextGlyph::SetSkewX(float value) noexcept {
  fSkew.sx = std::clamp(value, -kMaxSkewX, kMaxSkewX);
}
void TTextGlyph::SetSkewY(float value) noexcept {
  fSkew.sy = std::clamp(value, -kMaxSkewY, kMaxSkewY);
}
void TTextGlyph::SetSpacing(float value) noexcept {
  fPadding = std::clamp(value, kMinSpacing, kMaxSpacing);
}

// Size, style, spacing and halo stay. The scale becomes 1 whatever FSize is, so for a size other
// than 8 PlainSizeMatrix is then false and the coverage cache is bypassed.
void TTextGlyph::ClearTransformations() noexcept {
  fTranslate = {0, 0};
  fSkew = {0, 0};
  fScale = {1, 1};
  fMirrored = false;
  fInverted = false;
  fAngle = 0;
}

// --- measuring ----------------------------------------------------------------

std::int32_t TTextGlyph::TextLength(std::u16string_view text) const {
  double sum = 0;
  for (const char16_t unit : text) {
    const TGlyphInfo* info = Glyph(unit);
    // A glyph that is not loaded is passed over here, whereas layout and drawing stop at it.
    // Spacing also follows the last glyph: advances 5 and 6 with spacing 1 at scale 1.5 give 13 x
    // 1.5 = 19.5, rounded to 20.
    if (info) sum += info->metrics.gmCellIncX + static_cast<double>(fPadding);
  }
  return Round(static_cast<double>(fScale.sx) * sum);
}

std::int32_t TTextGlyph::TextHeight(std::u16string_view text) const {
  std::uint32_t largest = 0;
  for (const char16_t unit : text) {
    const TGlyphInfo* info = Glyph(unit);
    if (info) largest = std::max(largest, info->metrics.gmBlackBoxY);
  }
  return std::max(0, Round(static_cast<double>(fScale.sy) * largest));
}

std::int32_t TTextGlyph::TextDescent(std::u16string_view text) const {
  std::int32_t largest = 0;
  for (const char16_t unit : text) {
    const TGlyphInfo* info = Glyph(unit);
    if (info) largest = std::max(largest, info->metrics.gmptGlyphOriginY);
  }
  return std::max(0, Round(static_cast<double>(fScale.sy) * largest));
}

void TTextGlyph::DimText(std::u16string_view text, std::int32_t& Long, std::int32_t& Haut) const {
  Long = TextLength(text);
  Haut = TextHeight(text);
}

// --- matrices and layout --------------------------------------------------------

void TTextGlyph::PrepareGlyphMatrices() noexcept {
  // Flips come first, then scale, skew and rotation. fCurrentPosMatrix moves the pen along the
  // baseline, so it leaves out the vertical scale and the horizontal slant.
  fGlyphMatrix = TFixedMatrix{};
  if (fMirrored) fGlyphMatrix.m11 = -kFixedOne;
  if (fInverted) fGlyphMatrix.m22 = -kFixedOne;
  fCurrentPosMatrix = fGlyphMatrix;
  if (fScale.sx != 1.0f || fScale.sy != 1.0f) {
    fGlyphMatrix = MultiplyMatrix(fGlyphMatrix, MakeMatrix(fScale.sx, 0, 0, fScale.sy));
  }
  if (fScale.sx != 1.0f) fCurrentPosMatrix = MultiplyMatrix(fCurrentPosMatrix, MakeMatrix(fScale.sx, 0, 0, 1));
  fUnrotatedMatrix = fGlyphMatrix;
  if (fSkew.sx != 0.0f || fSkew.sy != 0.0f) {
    fGlyphMatrix = MultiplyMatrix(fGlyphMatrix, MakeMatrix(1, fSkew.sy, fSkew.sx, 1));
    fUnrotatedMatrix = MultiplyMatrix(fUnrotatedMatrix, MakeMatrix(1, 0, fSkew.sx, 1));
    // Glyph points add their Y to the pen while the pen subtracts the advance's Y, so the vertical
    // skew changes sign here and the angle does below. At 90 degrees the point (10, 0) goes to
    // about (0, -10) and the advance (10, 0) to about (0, 10), which the pen subtracts: both move
    // the same way.
    fCurrentPosMatrix = MultiplyMatrix(fCurrentPosMatrix, MakeMatrix(1, -static_cast<double>(fSkew.sy), 0, 1));
  }
  if (fAngle != 0) {
    const double a = fAngle * std::numbers::pi / 180.0;
    fGlyphMatrix = MultiplyMatrix(fGlyphMatrix, MakeMatrix(std::cos(a), -std::sin(a), std::sin(a), std::cos(a)));
    fCurrentPosMatrix =
        MultiplyMatrix(fCurrentPosMatrix, MakeMatrix(std::cos(-a), -std::sin(-a), std::sin(-a), std::cos(-a)));
  }
}

// Spacing is added before the matrix, so it is scaled and rotated with the text.
TFixedPoint TTextGlyph::Advance(const TGlyphMetrics& metrics) const noexcept {
  const TFixedPoint advance{ToFixed(metrics.gmCellIncX + static_cast<double>(fPadding)), ToFixed(metrics.gmCellIncY)};
  return ApplyMatrix(fCurrentPosMatrix, advance);
}

TArrayOfArrayOfArrayOfFixedPoint TTextGlyph::GetEx(float X, float Y, std::u16string_view text,
                                                   TFixedPoint& NextInsertionPt) {
  PrepareGlyphMatrices();
  const std::int32_t startX = Round(static_cast<double>(X) + fTranslate.sx);
  const std::int32_t startY = Round(static_cast<double>(Y) + fTranslate.sy);
  // The pen is 64 bits wide so that long text can run past the 16.16 range; values are clamped
  // only when stored.
  std::int64_t penX = std::int64_t{startX} * kFixedOne;
  std::int64_t penY = std::int64_t{startY} * kFixedOne;
  TArrayOfArrayOfArrayOfFixedPoint glyphs;
  for (const char16_t unit : text) {
    const TGlyphInfo* info = Glyph(unit);
    if (!info) break;
    // A copy, because the outlines in the table must stay untransformed for the next use.
    TArrayOfArrayOfFixedPoint glyph = info->pts;
    for (auto& polygon : glyph) {
      for (TFixedPoint& p : polygon) {
        const TFixedPoint t = ApplyMatrix(fGlyphMatrix, p);
        p = {static_cast<TFixed>(std::clamp<std::int64_t>(t.X + penX, INT32_MIN, INT32_MAX)),
             static_cast<TFixed>(std::clamp<std::int64_t>(t.Y + penY, INT32_MIN, INT32_MAX))};
      }
    }
    glyphs.push_back(std::move(glyph));
    const TFixedPoint v = Advance(info->metrics);
    penX += v.X;
    penY -= v.Y;
    // Unrotated text returns to whole pixels after each glyph: three advances of 6.4 from 0 end at
    // 18, not 19.2. Rotated text keeps the fraction so that glyphs stay on the slanted baseline.
    if (fAngle == 0) {
      penX = std::int64_t{Round(static_cast<double>(penX) / kFixedOne)} * kFixedOne;
      penY = std::int64_t{Round(static_cast<double>(penY) / kFixedOne)} * kFixedOne;
    }
  }
  // The offset was added to the start, so it is taken off again: X 10 with offset 3 and one
  // advance of 6 puts the pen at 19 and returns 16.
  NextInsertionPt = {
      static_cast<TFixed>(std::clamp<std::int64_t>(penX - ToFixed(fTranslate.sx), INT32_MIN, INT32_MAX)),
      static_cast<TFixed>(std::clamp<std::int64_t>(penY - ToFixed(fTranslate.sy), INT32_MIN, INT32_MAX))};
  return glyphs;
}

// --- drawing --------------------------------------------------------------------

void TTextGlyph::CopyRunClipped(std::uint32_t* layerTop, std::int32_t x, std::int32_t y, const std::uint32_t* run,
                                std::int32_t n) const noexcept {
  if (!layerTop || y < 0 || y >= Height1Glyph || n <= 0) return;
  std::int32_t first = 0;
  // With x = -3 and n = 10 the first three pixels are dropped and seven land from column 0. A run
  // wholly outside ends with first >= last.
  if (x < 0) first = -x;
  const std::int32_t last = std::min(n, Width1Glyph - x);  // exclusive
  if (first >= last) return;
  CopyCoveredRun(run + first, LayerRow(layerTop, y) + x + first, last - first);
}

void TTextGlyph::DrawCoverageRun(const std::vector<std::int8_t>& coverage, std::int32_t column, std::int32_t row,
                                 std::uint32_t fillColor, std::int32_t halo) {
  const auto n = static_cast<std::int32_t>(coverage.size());
  if (n == 0) return;
  if (fColorBuffer.size() < coverage.size()) fColorBuffer.resize(coverage.size());
  if (halo > 0 && PointerBaseDCTextHalo) {
    // The halo: a square dilation of every covered pixel.
    for (std::int32_t k = 0; k < n; ++k) {
      // Uncovered pixels get alpha 0, which CopyCoveredRun skips. The halo colour itself needs
      // alpha 1 or more, or no halo appears.
      fColorBuffer[static_cast<std::size_t>(k)] =
          coverage[static_cast<std::size_t>(k)] >= 1 ? FColorHalo : (FColorHalo & kRgbMask);
    }
    for (std::int32_t dy = -halo; dy <= halo; ++dy) {
      for (std::int32_t dx = -halo; dx <= halo; ++dx) {
        CopyRunClipped(PointerBaseDCTextHalo, column + dx, row + dy, fColorBuffer.data(), n);
      }
    }
  }
  for (std::int32_t k = 0; k < n; ++k) {
    fColorBuffer[static_cast<std::size_t>(k)] =
        (CoverageAlpha(coverage[static_cast<std::size_t>(k)]) << 24) | (fillColor & kRgbMask);
  }
  // The buffer is refilled only after the halo copies are done. Pixels are copied, not blended, so
  // where glyphs overlap the later one replaces the earlier.
  CopyRunClipped(PointerBaseDCTextSeul, column, row, fColorBuffer.data(), n);
}

void TTextGlyph::DrawGlyphCoverage(const TBufferCaracterGlyph& coverage, std::int32_t x, std::int32_t y,
                                   std::uint32_t fillColor) {
  for (std::size_t i = 0; i < coverage.Car.size(); ++i) {
    const TBufferLineGlyph& line = coverage.Car[i];
    DrawCoverageRun(line.Buffer, x + line.MinX, y + coverage.MinY + static_cast<std::int32_t>(i), fillColor, FSizeHalo);
  }
}

void TTextGlyph::DrawGlyphLines(const TBufferCaracterGlyphNew& lines, std::uint32_t fillColor, bool withHalo) {
  for (const TBufferLineGlyphNew& line : lines.Car) {
    DrawCoverageRun(line.Buffer, line.X, line.Y, fillColor, withHalo ? FSizeHalo : 0);
  }
}

// Uses the matrix as last prepared, so call PrepareGlyphMatrices after changing a property. No pen
// position is added, which lets one coverage be drawn at any origin. On false the output is
// untouched.
bool TTextGlyph::RenderGlyph(std::uint32_t codePoint, TBufferCaracterGlyph& coverage) const {
  const TGlyphInfo* info = Glyph(codePoint);
  if (!info) return false;
  TArrayOfArrayOfFixedPoint polygons = info->pts;
  for (auto& polygon : polygons) {
    for (TFixedPoint& p : polygon) p = ApplyMatrix(fGlyphMatrix, p);
  }
  coverage = RenderGlyphRecord(polygons);
  return true;
}

// Exact float comparison works because SetSize computes the same product and eighths are
// represented exactly. Spacing and offset are not tested, as they move only the pen.
bool TTextGlyph::PlainSizeMatrix() const noexcept {
  const float plain = static_cast<float>(FSize) * 0.125f;
  return fAngle == 0 && !fMirrored && !fInverted && fSkew.sx == 0.0f && fSkew.sy == 0.0f && fScale.sx == plain &&
         fScale.sy == plain;
}

void TTextGlyph::DrawCharacters(float X, float Y, std::u16string_view text, std::uint32_t fillColor, bool wholePixels,
                                bool useCache) {
  if (FSize > kMaxCachedSize || FSize < kMinCachedSize) return;
  PrepareGlyphMatrices();
  double penX = static_cast<double>(X) + fTranslate.sx;
  double penY = static_cast<double>(Y) + fTranslate.sy;
  if (wholePixels) {
    penX = Round(penX);
    penY = Round(penY);
  }
  const bool cacheable = useCache && PlainSizeMatrix();
  for (const char16_t unit : text) {
    // Control characters are looked up as code point 32, so a tab does not end the text unless
    // that glyph is missing.
    const std::uint32_t codePoint = std::max<std::uint32_t>(unit, kFirstDrawnCodePoint);
    const TGlyphInfo* info = Glyph(codePoint);
    if (!info) break;
    fDepCar = {Round(penX), Round(penY)};
    // The cache key holds only style, size and code point. A skewed, rotated or rescaled glyph
    // must therefore neither be fetched nor stored, or it would be confused with the plain one.
    const TBufferCaracterGlyph* coverage = cacheable ? fCoverage->Find(fStyle, FSize, codePoint) : nullptr;
    if (!coverage) {
      RenderGlyph(codePoint, fbitmap);
      if (cacheable && TGlyphCoverageCache::Cacheable(FSize, codePoint)) {
        coverage = &fCoverage->Store(fStyle, FSize, codePoint, fbitmap);
      } else {
        coverage = &fbitmap;
      }
    }
    // A cache hit does not touch fbitmap, hence the copy in this mode. The pen still advances as
    // if the glyph were drawn.
    if (fcalcBitmap) {
      if (coverage != &fbitmap) fbitmap = *coverage;  // kept for the caller, nothing drawn
    } else {
      DrawGlyphCoverage(*coverage, fDepCar.X, fDepCar.Y, fillColor);
    }
    const TFixedPoint v = Advance(info->metrics);
    if (wholePixels) {
      // With an advance of 6.4 from 0, whole-pixel origins run 0, 6, 12, 18; the fractional pen
      // below gives 0, 6, 13, 19.
      penX += Round(FromFixed(v.X));
      penY -= Round(FromFixed(v.Y));
    } else {
      penX += FromFixed(v.X);
      penY -= FromFixed(v.Y);
    }
  }
}

void TTextGlyph::DrawAndOutlineNewParCaracINT(float X, float Y, std::u16string_view text, std::uint32_t fillColor,
                                              TAlignH, TAlignV) {
  DrawCharacters(X, Y, text, fillColor, true, true);
}

void TTextGlyph::DrawAndOutlineNewParCarac(float X, float Y, std::u16string_view text, std::uint32_t fillColor, TAlignH,
                                           TAlignV) {
  DrawCharacters(X, Y, text, fillColor, false, true);
}

void TTextGlyph::DrawAndOutlineNewParCaracAngle(float X, float Y, std::u16string_view text, std::uint32_t fillColor,
                                                TAlignH, TAlignV) {
  // Bypasses the cache even when the angle is 0.
  DrawCharacters(X, Y, text, fillColor, true, false);
}

void TTextGlyph::DrawAndOutlineNew(float X, float Y, std::u16string_view text, std::uint32_t fillColor) {
  TFixedPoint next;
  const TArrayOfArrayOfArrayOfFixedPoint glyphs = GetEx(X, Y, text, next);
  if (!PointerBaseDCTextSeul) return;
  for (const auto& glyph : glyphs) {
    fbitmapNew = RenderGlyphLines(glyph, LayerClip());
    for (const TBufferLineGlyphNew& line : fbitmapNew.Car) {
      // LayerClip starts at column 0, so only the right edge and the row are checked again here.
      const std::int32_t n = std::min(static_cast<std::int32_t>(line.Buffer.size()), Width1Glyph - line.X);
      if (n <= 0 || line.Y < 0 || line.Y >= Height1Glyph) continue;
      if (fColorBuffer.size() < static_cast<std::size_t>(n)) fColorBuffer.resize(static_cast<std::size_t>(n));
      for (std::int32_t k = 0; k < n; ++k) {
        fColorBuffer[static_cast<std::size_t>(k)] =
            (CoverageAlpha(line.Buffer[static_cast<std::size_t>(k)]) << 24) | (fillColor & kRgbMask);
      }
      // Partly covered pixels mix with what the text layer already holds and come out opaque.
      // BlendChar 128 with alpha 255 gives the factor 128 x 256 >> 8 = 128, about half.
      BlendRunOpacity(fColorBuffer.data(), LayerRow(PointerBaseDCTextSeul, line.Y) + line.X, n, BlendChar);
    }
  }
}

}  // namespace tavra::viewer
