// The style editor's preview strip: the rule being edited drawn at every zoom
// level from 3 to 20, one row of 80 pixels per zoom, by the map's rasteriser
// and label renderer into a private 32-bit block of 167 x 1464 pixels whose
// first row in memory is the bottom row of the picture. The block never
// touches the map's canvas or its drawing-buffer pool; a window shows it
// flipped. It is the one preview painter: the legend tool and the preview
// goldens draw through it too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/foundation/style/JosmRuleRecords.h"
#include "viewer/render/labels/UnitTEXTGlyph.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/text/TextGlyph.h"

namespace tavra::viewer::styleeditor {

// Geometry of the strip.
inline constexpr std::int32_t kPreviewWidth = 167;
inline constexpr std::int32_t kPreviewRowStep = 80;                                                     // R
inline constexpr std::int32_t kPreviewTopMargin = (kPreviewRowStep - 26) / 2;                           // M = 27
inline constexpr std::int32_t kPreviewHalfOffset = 28 / 2;                                              // H = 14
inline constexpr std::int32_t kPreviewHeight = 17 * kPreviewRowStep + 2 * kPreviewTopMargin + 28 + 22;  // 1464
// Red 241, green 238, blue 232 (blue in the low byte).
inline constexpr std::uint32_t kPreviewBackground = 0x00F1EEE8u;
inline constexpr std::int32_t kZoomButtonHeight = 26;

// The centre line of row z, where lines are drawn and labels centred.
constexpr std::int32_t PreviewCentreLine(std::int32_t z) noexcept {
  return kPreviewHalfOffset + kPreviewTopMargin + kPreviewRowStep * (z - kRuleMinZoom) + 13;
}
// The top of zoom button z beside its row.
constexpr std::int32_t ZoomButtonTop(std::int32_t z) noexcept {
  return kPreviewHalfOffset + kPreviewTopMargin + kPreviewRowStep * (z - kRuleMinZoom);
}
// The scroll position that shows zoom z's row near the top of the view.
constexpr std::int32_t PreviewScrollPosition(std::int32_t z) noexcept {
  return kPreviewHalfOffset + kPreviewRowStep * (z - kRuleMinZoom) - 3 * kPreviewTopMargin;
}
// The map scale a zoom button sets: pixels per angle unit of a world 256 x 2^n pixels wide.
double ZoomButtonScale(std::int32_t n) noexcept;

// The tab of the editor that is visible; it chooses what the strip shows.
enum class TPreviewTab : std::uint8_t {
  FeatureArea,
  LabelArea,
  FeatureLine,
  ReferenceLine,
  NameLine,
  Tunnel,
  Bridge,
  SymbolNode,
  LabelNode,
  PlaceNode,
  Infos,
};

// What the strip draws: exactly one record (a place record through Place,
// never also through Node), the visible tab, the entry's value (the sample
// label) and the reference text colour the editor shows.
struct TPreviewRule {
  const Type_RuleAreaNew* Area = nullptr;
  const Type_RuleLineNew* Line = nullptr;
  const Type_RuleNodeNew* Node = nullptr;
  const Type_RuleNodePlaceNew* Place = nullptr;
  TPreviewTab Tab = TPreviewTab::FeatureArea;
  std::string StrVal;
  TRgbQuad FontRef;
};

// The first zoom whose row shows the rule's sample: the area's fill zoom, the
// line's zoom, the node's label zoom on the label and place tabs and its
// symbol zoom elsewhere; past the last zoom when the tab shows no sample of
// the rule. Rows below it say "Zoom z < Min Zoom".
std::int32_t PreviewMinZoom(const TPreviewRule& rule) noexcept;

// The glyph style of a font style item ("Normal" ... "SemiBoldItalic"); any
// other item is "Normal".
TStyle PreviewGlyphStyle(std::int32_t styleItem) noexcept;

class TPreviewPainter {
 public:
  // The block, its drawing object with the small preview buffers and its own
  // label engine (no map canvas, no halo layer).
  TPreviewPainter();
  TPreviewPainter(const TPreviewPainter&) = delete;
  TPreviewPainter& operator=(const TPreviewPainter&) = delete;

  // Draws the whole strip for the rule.
  void PaintPreview(const TPreviewRule& rule);

  // One text: nothing for a size of 0 or less or a style item below 0.
  // Horizontal mode 1 centres on x, 2 ends at x; vertical mode 0 moves the
  // text down by its height, 1 by half of it, 2 not at all. The colour has
  // red in the low byte.
  void DrawSampleText(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t vertical,
                      std::int32_t horizontal, std::uint32_t colour, std::int32_t styleItem, std::int32_t size);
  // One reference shield centred on x: fill has blue in the low byte, the text
  // colour is `fontRef`.
  void DrawSampleRef(std::int32_t x, std::uint32_t fill, std::int32_t styleItem, std::int32_t size, std::int32_t y,
                     const TRgbQuad& fontRef);

  // Pixel (x, y), y from the top.
  std::uint32_t At(std::int32_t x, std::int32_t y) const noexcept;
  // The block, bottom row first.
  const std::vector<std::uint32_t>& Block() const noexcept { return block_; }

 private:
  std::uint32_t* TopRow() noexcept;
  void Fill(std::uint32_t colour) noexcept;

  std::vector<std::uint32_t> block_;
  // The strip's own clip rectangle (the whole block) and modes.
  TRasterSettings settings_;
  TTracePoly trace_;
  TTextGlyph glyph_;
  TTExtGlyphTavra labels_{nullptr};
};

}  // namespace tavra::viewer::styleeditor
