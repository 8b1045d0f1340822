// TTextGlyph: draws text from the glyph outline table without the system's
// text output. Outlines are transformed by 2 x 2 fixed-point matrices (size,
// skew, rotation, mirroring), scan-converted at one eighth of a pixel and
// written into the halo and text layers of the map canvas. Small unrotated
// glyphs come from the coverage cache of the renderer's glyph set.
//
// A layer is a 32-bit ARGB bitmap stored bottom-up: the renderer is given the
// address of each layer's top row; row y starts y x width words below it.
// Text colours are given as ARGB words whose low 24 bits are written as they
// are; the alpha of a written pixel comes from the glyph's coverage.
//
// Text along paths and LCD text are methods of this class too, in a source
// file of their own.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "viewer/render/text/GlyphCoverage.h"
#include "viewer/render/text/GlyphOutlines.h"

namespace tavra::viewer {

enum class TAlignH : std::uint8_t { aLeft, aRight, aCenter, aJustify };
enum class TAlignV : std::uint8_t { aBottom, aMiddle, aTop };

struct TFloatSize {
  float sx = 0;
  float sy = 0;
};

// Maps (x, y) to (x m11 + y m21, x m12 + y m22); entries in 16.16.
struct TFixedMatrix {
  TFixed m11 = kFixedOne;
  TFixed m12 = 0;
  TFixed m21 = 0;
  TFixed m22 = kFixedOne;
  friend bool operator==(const TFixedMatrix&, const TFixedMatrix&) = default;
};
// M followed by S, computed in floating point and truncated to 16.16.
TFixedMatrix MultiplyMatrix(const TFixedMatrix& m, const TFixedMatrix& s) noexcept;
TFixedPoint ApplyMatrix(const TFixedMatrix& m, TFixedPoint p) noexcept;

inline constexpr std::uint8_t kDefaultTextSize = 8;
inline constexpr std::int32_t kInitialRunRoom = 100;

class TTextGlyph {
 public:
  TTextGlyph();
  TTextGlyph(const TTextGlyph&) = delete;
  TTextGlyph& operator=(const TTextGlyph&) = delete;
  virtual ~TTextGlyph() = default;

  // The glyphs drawn: those of `glyphs` (which outlives the renderer) from
  // now on; the window's (GlyphOutlineCache, GlyphCoverageCache) until then.
  void UseGlyphs(TGlyphSet& glyphs) noexcept {
    fOutlines = &glyphs.Outlines;
    fCoverage = &glyphs.Coverage;
  }

  // The three layers (top-row addresses; any may be null) and their size.
  // May be set again whenever the canvas is resized.
  void SetLayers(std::uint32_t* mapTop, std::uint32_t* haloTop, std::uint32_t* textTop, std::int32_t width,
                 std::int32_t height) noexcept;

  // --- properties -----------------------------------------------------------
  std::uint8_t Size() const noexcept { return FSize; }
  void SetSize(std::uint8_t value) noexcept;  // also sets the scale to value / 8
  TStyle Style() const noexcept { return fStyle; }
  void SetStyle(TStyle value) noexcept;             // a change also resets the skew
  void SetStyleIndex(std::int32_t value) noexcept;  // values outside the six styles are ignored
  std::int32_t Angle() const noexcept { return fAngle; }
  void SetAngle(std::int32_t value) noexcept;  // kept in -180..180
  float ScaleX() const noexcept { return fScale.sx; }
  float ScaleY() const noexcept { return fScale.sy; }
  void SetScaleX(float value) noexcept;
  void SetScaleY(float value) noexcept;
  void SetScale(float sx, float sy) noexcept {
    SetScaleX(sx);
    SetScaleY(sy);
  }
  float SkewX() const noexcept { return fSkew.sx; }
  float SkewY() const noexcept { return fSkew.sy; }
  void SetSkewX(float value) noexcept;
  void SetSkewY(float value) noexcept;
  void SetSkew(float sx, float sy) noexcept {
    SetSkewX(sx);
    SetSkewY(sy);
  }
  float Spacing() const noexcept { return fPadding; }
  void SetSpacing(float value) noexcept;
  float TranslateX() const noexcept { return fTranslate.sx; }
  float TranslateY() const noexcept { return fTranslate.sy; }
  void SetTranslateX(float value) noexcept { fTranslate.sx = value; }
  void SetTranslateY(float value) noexcept { fTranslate.sy = value; }
  void SetTranslate(float dx, float dy) noexcept { fTranslate = {dx, dy}; }
  bool Inverted() const noexcept { return fInverted; }
  void SetInverted(bool value) noexcept { fInverted = value; }
  bool Mirrored() const noexcept { return fMirrored; }
  void SetMirrored(bool value) noexcept { fMirrored = value; }
  bool CalcBitmap() const noexcept { return fcalcBitmap; }
  void SetCalcBitmap(bool value) noexcept { fcalcBitmap = value; }
  // The coverage of the glyph drawn last by the character-by-character calls.
  const TBufferCaracterGlyph& LastGlyphCoverage() const noexcept { return fbitmap; }
  TFixedPoint CurrentPos() const noexcept { return fCurrentPos; }
  void SetCurrentPos(TFixedPoint value) noexcept { fCurrentPos = value; }
  std::uint8_t SizeHalo() const noexcept { return FSizeHalo; }
  void SetSizeHalo(std::uint8_t value) noexcept { FSizeHalo = value; }
  std::uint32_t ColorHalo() const noexcept { return FColorHalo; }
  void SetColorHalo(std::uint32_t value) noexcept { FColorHalo = value; }
  std::uint32_t ColorHaloText() const noexcept { return FColorHaloText; }
  void SetColorHaloText(std::uint32_t value) noexcept { FColorHaloText = value; }
  // Offset (0, 0), skew (0, 0), scale (1, 1), not mirrored, not inverted, angle 0.
  void ClearTransformations() noexcept;

  std::uint32_t BlendHalo = 255;  // opacities 0..255 of the blending paths
  std::uint32_t BlendChar = 255;
  std::int32_t HeightText = 0;  // kept for callers
  bool BlendingHalo = false;    // kept for callers

  // --- measuring (current style) --------------------------------------------
  std::int32_t TextLength(std::u16string_view text) const;
  std::int32_t TextHeight(std::u16string_view text) const;
  std::int32_t TextDescent(std::u16string_view text) const;
  void DimText(std::u16string_view text, std::int32_t& Long, std::int32_t& Haut) const;

  // --- layout and drawing ---------------------------------------------------
  void PrepareGlyphMatrices() noexcept;
  // Outlines of the text laid out from (X, Y); `NextInsertionPt` is the pen
  // after the last glyph minus the offset. A code point whose style is not
  // loaded ends the layout.
  TArrayOfArrayOfArrayOfFixedPoint GetEx(float X, float Y, std::u16string_view text, TFixedPoint& NextInsertionPt);
  // Blends each glyph straight into the text layer with opacity BlendChar.
  void DrawAndOutlineNew(float X, float Y, std::u16string_view text, std::uint32_t fillColor);
  // Character by character at whole-pixel positions, through the coverage
  // cache, halo first when SizeHalo > 0. Draws nothing above size 20 or below 4.
  void DrawAndOutlineNewParCaracINT(float X, float Y, std::u16string_view text, std::uint32_t fillColor,
                                    TAlignH alignH = TAlignH::aLeft, TAlignV alignV = TAlignV::aBottom);
  // As the INT variant with the pen kept fractional and rounded per glyph.
  void DrawAndOutlineNewParCarac(float X, float Y, std::u16string_view text, std::uint32_t fillColor,
                                 TAlignH alignH = TAlignH::aLeft, TAlignV alignV = TAlignV::aBottom);
  // For rotated text: every glyph rendered anew with the current matrices,
  // never stored in the cache.
  void DrawAndOutlineNewParCaracAngle(float X, float Y, std::u16string_view text, std::uint32_t fillColor,
                                      TAlignH alignH = TAlignH::aLeft, TAlignV alignV = TAlignV::aBottom);

  // --- pieces for label placers (any size, any transform) --------------------
  // The coverage of one glyph of the current style with the current glyph
  // matrix, relative to its origin; false when the style is not loaded.
  bool RenderGlyph(std::uint32_t codePoint, TBufferCaracterGlyph& coverage) const;
  // Draws a coverage with its origin at (x, y): halo first when SizeHalo > 0,
  // then the text; writes outside the layers are dropped.
  void DrawGlyphCoverage(const TBufferCaracterGlyph& coverage, std::int32_t x, std::int32_t y, std::uint32_t fillColor);
  // Draws plane-coordinate coverage lines: halo (when SizeHalo > 0) then text.
  void DrawGlyphLines(const TBufferCaracterGlyphNew& lines, std::uint32_t fillColor, bool withHalo);
  // --- text along paths and LCD text (TextGlyphPath.cpp) -----------------------
  // The glyphs of `text` laid along `path` (16.16 canvas pixels, y downward),
  // starting at its first point and centred vertically on it. The alignment
  // and offset arguments are accepted for callers and change nothing. An empty
  // text or a path of fewer than 2 points gives no glyphs.
  TArrayOfArrayOfArrayOfFixedPoint GetEx(const TArrayOfFixedPoint& path, std::u16string_view text, TAlignH alignH,
                                         TAlignV alignV, bool rotateTextToPath, float offsetFromLine);
  // Lays the text along the path and draws it glyph by glyph into the text
  // layer, halo first into the halo layer when SizeHalo > 0.
  void DrawAndOutlineNew(const TArrayOfFixedPoint& path, std::u16string_view text, std::uint32_t fillColor);
  // LCD-filtered text straight into the map layer, from a point or along a path.
  void DrawAndOutlineLCD(float X, float Y, std::u16string_view text, std::uint32_t fillColor);
  void DrawAndOutPathLCD(const TArrayOfFixedPoint& path, std::u16string_view text, std::uint32_t fillColor);
  // Draws laid-out glyphs into the map layer with three samples per pixel and a
  // five-tap filter (halo first when SizeHalo > 0); writes outside the layer are dropped.
  void RenderLcdText(const TArrayOfArrayOfArrayOfFixedPoint& glyphs, std::uint32_t fillColor);

  // The scan clip of the layers.
  TScanClip LayerClip() const noexcept { return {0, 0, Width1Glyph - 1, Height1Glyph - 1}; }

  const TFixedMatrix& GlyphMatrix() const noexcept { return fGlyphMatrix; }
  const TFixedMatrix& CurrentPosMatrix() const noexcept { return fCurrentPosMatrix; }
  const TFixedMatrix& UnrotatedMatrix() const noexcept { return fUnrotatedMatrix; }

 protected:
  std::uint32_t* LayerRow(std::uint32_t* top, std::int32_t y) const noexcept {
    return top - static_cast<std::ptrdiff_t>(y) * Width1Glyph;
  }
  // Copies `n` pixels of run into row y of a layer from column x, clipped.
  void CopyRunClipped(std::uint32_t* layerTop, std::int32_t x, std::int32_t y, const std::uint32_t* run,
                      std::int32_t n) const noexcept;
  // One row of coverage at (column, row) of the layers: halo of radius `halo`, then text.
  void DrawCoverageRun(const std::vector<std::int8_t>& coverage, std::int32_t column, std::int32_t row,
                       std::uint32_t fillColor, std::int32_t halo);
  // The advance of one glyph for the pen (x increases, y decreases).
  TFixedPoint Advance(const TGlyphMetrics& metrics) const noexcept;
  // Whether the glyph matrix is the plain scale of the size (what the coverage cache holds).
  bool PlainSizeMatrix() const noexcept;
  // Stamps coverage lines of the halo colour into the map layer at every
  // offset of the halo square, each pixel blended once.
  void LcdHaloStamp(const TBufferCaracterGlyphNew& lines);
  // Blends one filtered row of pixels (0xFF000000 = nothing) onto map row y from column x.
  void LcdBlendRow(const std::uint32_t* filtered, std::int32_t n, std::int32_t x, std::int32_t y,
                   std::uint32_t fillColor) noexcept;
  void DrawCharacters(float X, float Y, std::u16string_view text, std::uint32_t fillColor, bool wholePixels,
                      bool useCache);
  // The loaded glyph of the current style, or null.
  const TGlyphInfo* Glyph(std::uint32_t codePoint) const noexcept {
    return GetGlyphOutline(*fOutlines, fStyle, codePoint);
  }

  const TGlyphOutlineTables* fOutlines = &GlyphOutlineCache;
  TGlyphCoverageCache* fCoverage = &GlyphCoverageCache;

  TStyle fStyle = TStyle::GNormal;
  std::int32_t fAngle = 0;
  TFloatSize fSkew{0, 0};
  TFloatSize fScale{1, 1};
  TFloatSize fTranslate{0, 0};
  float fPadding = 0;
  bool fInverted = false;
  bool fMirrored = false;
  TFixedPoint fCurrentPos;
  TFixedMatrix fGlyphMatrix;
  TFixedMatrix fCurrentPosMatrix;
  TFixedMatrix fUnrotatedMatrix;
  std::vector<std::uint32_t> fColorBuffer;
  TBufferCaracterGlyph fbitmap;        // coverage of the glyph rendered last in caching mode
  TBufferCaracterGlyphNew fbitmapNew;  // coverage lines of the glyph rendered last
  bool fcalcBitmap = false;
  TFixedPoint fDepCar;  // pixel origin of the glyph being drawn (whole pixels)
  std::uint8_t FSize = kDefaultTextSize;
  std::uint8_t FSizeHalo = 0;
  std::uint32_t FColorHalo = 0;
  std::uint32_t FColorHaloText = 0;
  std::uint32_t* PointerBaseDC = nullptr;
  std::uint32_t* PointerBaseDCTextHalo = nullptr;
  std::uint32_t* PointerBaseDCTextSeul = nullptr;
  std::int32_t Width1Glyph = 0;
  std::int32_t Height1Glyph = 0;
};

}  // namespace tavra::viewer
