// TTExtGlyphTavra turns one label request into pixels: a way's name along its
// projected path, a place or area name as a block of lines, a road reference
// in a rounded shield, a symbol with its name below it, or one rotated
// character. The label's box is tested against the collision bitmap and
// written there before anything is drawn; a box touching an earlier one is
// refused, silently. Callers read the outcomes afterwards.
//
// Everything a request changes lives in the placer, so the map's two placers
// (names and contour heights) can run at once. The margins and the margin
// display mode are the placer's Settings, which its map's label pass copies
// into it before each run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/render/labels/LabelPainter.h"
#include "viewer/render/text/TextGlyph.h"

namespace tavra::viewer {

class TTavraCanvas;
class TTracePoly;
struct Bitmap8;
struct TSymbolPngRawSVG;

// Label margins in pixels (text, place, reference, icon) until a style sets them.
struct TLabelMargins {
  std::int32_t Text = 3;
  std::int32_t Place = 5;
  std::int32_t Ref = 3;
  std::int32_t Icon = 2;
};
inline constexpr std::int32_t kMaxLabelMargin = 20;
struct TLabelSettings {
  TLabelMargins Margins;
  bool CollisionMargin = false;  // outline every placed box on the text layer
  bool RefPerCharacter = true;   // shields' text through the glyph cache (cleared by relief tile choices)
};

// The label style of a rule at a zoom. Colours have red in the low byte.
struct TLabelStyle {
  std::uint32_t Color0 = 0;
  std::uint8_t Size0 = 0;
  std::uint8_t SizeHalo0 = 0;
  std::uint32_t HaloColor0 = 0;
  TStyle StyleGlyph = TStyle::GNormal;
};

struct SegGlyph {
  TPointXY Pt1, Pt2, pt;
  std::int32_t Dist = 0;
  double Angle = 0;  // radians, counter-clockwise with y upward, 0 .. 2 pi
  std::u16string S;
  std::int32_t TextLenPxls = 0;
  std::int32_t Num = 0;
  std::int32_t NumFin = 0;
};

using TTPath = std::vector<TPointXY>;
using TTPaths = std::vector<TTPath>;

struct TPlacedSymbol {
  std::int32_t Left = 0, Right = 0, Top = 0, Bottom = 0;
  const TSymbolPngRawSVG* Symbol = nullptr;
};
struct TContourLabel {
  std::u16string Name;
  TStyle Style = TStyle::GNormal;
  TRect Box;
  TArrayOfFixedPoint Path;
};

inline constexpr std::size_t kMaxBoxPoints = 1020;
inline constexpr std::size_t kMaxTextPieces = 200;
inline constexpr std::size_t kMaxContourLabels = 150;
inline constexpr std::int32_t kContourLabelSpacing = 150;
inline constexpr std::int32_t kBlockLineLength = 12;
inline constexpr double kDefaultStraightness = -0.95;
inline constexpr std::int32_t kSymbolQueueGrowth = 1000;
inline constexpr std::uint8_t kCollisionValue = 255;
inline constexpr std::uint32_t kMarginBlue = 0x000000FFu;
inline constexpr std::uint32_t kMarginRed = 0x00FF0000u;

// Splits a block text into its lines (see the text block layout).
std::vector<std::u16string> SplitBlockText(std::u16string_view name);
// The text without leading and trailing characters below 33.
std::u16string_view TrimLabel(std::u16string_view text) noexcept;

class TTExtGlyphTavra {
 public:
  // With a canvas, shields and outlines go to its text-only layer; without
  // one (style editor previews) they go to SetTextLayer's block, if any.
  explicit TTExtGlyphTavra(TTavraCanvas* canvas);
  TTExtGlyphTavra(const TTExtGlyphTavra&) = delete;
  TTExtGlyphTavra& operator=(const TTExtGlyphTavra&) = delete;

  // --- set by the caller --------------------------------------------------------
  TTextGlyph* Tglyph = nullptr;    // the glyph renderer (owned by the creator)
  TLabelSettings Settings;         // margins and modes of this placer's map
  TTracePoly* Collider = nullptr;  // drawing object on buffer set 9
  Bitmap8* Collision = nullptr;    // the collision bitmap in use
  bool FaitVisible = false;
  bool FaitVisiblePng = false;
  TRect Clip;
  TRect LabelClipRect;
  TRect VisibleRect;
  bool PtCenter = false;
  TLabelStyle CurrentLabelStyle;
  TLabelStyle ContourLabelStyle;
  void SetTextLayer(TLayerTarget layer) noexcept { DC0 = layer; }
  // While tiles are exported (KeepBoxes set): a box is placed only when it
  // lies wholly within Within, so that no placed label is cut by the canvas;
  // every box is tested against the collision bitmap, labels placed before
  // included, and each placed box is kept in PlacedBoxes.
  bool KeepBoxes = false;
  TRect Within;
  std::vector<std::vector<TPointXY>> PlacedBoxes;

  // --- outcomes of the last request ---------------------------------------------
  bool BoxInClip = false;
  bool BoxPlaced = false;
  bool SymbolInClip = false;
  bool SymbolPlaced = false;
  std::int32_t LabelsDrawn = 0;
  std::vector<TPlacedSymbol> SymbolQueue;
  std::vector<TContourLabel> ContourLabelQueue;
  // Per placer: the contour side sets its own threshold.
  double Straightness = kDefaultStraightness;

  // --- entry points ---------------------------------------------------------------
  // The name along the visible pieces of a way's projected path (canvas pixels,
  // already clipped to LabelClipRect).
  void AffichNameLine(const TTPaths& pieces, std::u16string_view val);
  // Contour heights: queues labels along the paths; the paths are released.
  void AffichNameLineXY(TTPaths& pts, std::u16string_view val);
  // Draws the queued contour labels with LCD text.
  void AffichTabNivELev();
  void AffichNodePlace(TPointXY pt, std::u16string_view val);
  bool AffichNodePlaceTest(TPointXY pt, std::u16string_view val);
  void AffichNodeSymbol(TPointXY& pt, std::u16string_view val, const TSymbolPngRawSVG* png);
  void AffichNodeSymbol1(TPointXY& pt, std::u16string_view val, const TSymbolPngRawSVG* png);
  // BrushRef: blue in the low byte (an RGBQUAD).
  void AffichRefLineNew(TPointXY pt, std::u16string_view val, std::uint32_t brushRef);
  void AffichLettre(TPointXY pt, std::u16string_view val, std::int32_t angl, std::int32_t siz, std::int32_t coul);
  // Style editor previews: no box and no collision bitmap.
  void TraiterNameTextHSV(std::u16string_view val, TPointXY pt, std::uint32_t couleur);

  // --- state of the current request (read by tests and callers) --------------------
  std::u16string Name;
  std::uint32_t Couleur = 0xFF000000u;
  std::int32_t WidthText = 0, HeightText = 0;
  std::int32_t textLenChars = 0, textLenPxls = 0, vertOffset = 0;
  std::vector<SegGlyph> Tseg2;
  std::array<SegGlyph, 3> TSeg0;
  TArrayOfFixedPoint TextPath;  // the path the last line name was drawn along
  const std::vector<TPointXY>& Box() const noexcept { return box_; }

 private:
  bool StyleSetUp(TLabelStyle& style, std::u16string_view val, bool shape);
  void MeasureLine();
  void MeasurePoint();
  bool InClip(const TRect& box) const noexcept;
  bool BoxWithin() const noexcept;
  void SetBoxRect(const TRect& box);
  bool TestAndWrite(bool visible, bool alwaysTest);
  void MarginOutline(std::uint32_t colour);
  void DrawText(float x, float y, std::u16string_view text, bool angled);
  // Finds a straight run and lays the text out over it; false when none.
  bool LayOutOnPath(const TTPath& path, std::int32_t firstStart, std::int32_t& runStart);
  void TextBlock(TPointXY p, std::int32_t margin, bool testOnly, bool& placed);

  TLayerTarget DC0;
  std::vector<TPointXY> box_;
};

}  // namespace tavra::viewer
