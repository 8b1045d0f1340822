// The label pass of the map control: cliff and ridge marks, places ranked by
// importance, names along ways, road references in shields, and the names and
// symbols of areas, relations and nodes, each admitted through the collision
// bitmap and remembered per zoom, so labels stay put while the user pans and
// earlier labels win over new ones. The pass runs as a task beside the OSM
// passes (or on the paint's thread); afterwards the text and halo layers are
// blended onto the map and the queued symbols drawn.
//
// While it runs, the pass writes only its own state: the text and halo
// layers, the collision bitmap (through drawing buffer 9), its placers,
// candidate tables, symbol queue and marks, and the label memory arrays of
// the tiles' objects (plain byte arrays, apart from every flag the drawing
// passes use). It reads the ready-tile list of the tile choice before it,
// and everything else of the map control, through TLabelMapView.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/mapview/labels/LabelMapView.h"
#include "viewer/mapview/labels/LabelSheet.h"
#include "viewer/mapview/labels/LabelStyle.h"
#include "viewer/render/labels/UnitTEXTGlyph.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/text/TextGlyph.h"
#include "viewer/render/text/TypeText.h"

namespace tavra::viewer {

class TTavraCanvas;

// Candidate tables take at most this many entries per sub-pass.
inline constexpr std::size_t kMaxLabelCandidates = 100'000;
inline constexpr std::size_t kInitialSymbolQueue = 5000;
// Feature numbers the pass treats apart.
inline constexpr std::uint16_t kNodePeak = 92;
inline constexpr std::uint16_t kNodeCapital = 152;
inline constexpr std::uint16_t kAreaBuilding = 92;
inline constexpr std::uint16_t kAreaBuildingPart = 91;
inline constexpr std::uint16_t kLineCliffMarks = 14;
inline constexpr std::uint16_t kLineRidgeMarks = 15;
// Order of a candidate whose area has no node rule.
inline constexpr std::int32_t kNoNodeRuleOrder = 65000;
// Rows and columns of the canvas border that never receive text.
inline constexpr std::int32_t kComposeBorder = 30;
// A point lies well inside the view this far from its left and right edges.
inline constexpr std::int32_t kWellInsideMargin = 50;
inline constexpr std::int32_t kVisibleWideGrowth = 20;
inline constexpr std::int32_t kLabelClipGrowX = 99;
inline constexpr std::int32_t kLabelClipGrowY = 59;

// Kinds of a candidate's object (Pointer0).
inline constexpr std::uint8_t kKindNode = 0;
inline constexpr std::uint8_t kKindRelation = 1;
inline constexpr std::uint8_t kKindWay = 2;

// What the main window decides for labels; these are the values until it exists.
struct TLabelOptions {
  bool WriteName = true;
  bool WriteRef = true;
  bool WritePng = true;
  bool OnlyNode = false;
  // Every node rule counts as ticked in the node-rule check table.
  bool AllNodeRulesTicked = true;
  // The letter pass runs as a parallel loop over the ready tiles.
  bool Multitask = true;
  // Contour altitude labels are drawn by the composition.
  bool IsolineLabels = true;
};

// Which sub-pass placed a label (test hook).
enum class TLabelSource : std::uint8_t { Mark, Place, LineName, Area, Node, Ref, Symbol };

// One placed box with its text and object (test hook; kept when RecordPlaced is set).
struct TPlacedLabel {
  TLabelSource Source = TLabelSource::Mark;
  std::uint8_t Kind = kKindNode;  // of the object
  std::int64_t ID = 0;
  std::u16string Text;
  TPointXY Anchor;
  std::vector<TPointXY> Box;  // closed outline, canvas pixels
};

// The label memory of one object: four per-zoom flag arrays.
struct TLabelMemory {
  TZoomFlags* Text = nullptr;     // placed at that zoom
  TZoomFlags* TextTry = nullptr;  // may still be tried at that zoom
  TZoomFlags* Symbol = nullptr;
  TZoomFlags* SymbolTry = nullptr;
};
TLabelMemory MemoryOf(TPointStoreBis& way) noexcept;
TLabelMemory MemoryOf(TPointStoreNode& node) noexcept;
TLabelMemory MemoryOf(TosmRelArea& relation) noexcept;

// R.Left < X <= R.Right and R.Top < Y < R.Bottom.
bool PointInLabelRect(TPointXY p, const TRect& r) noexcept;
// As PointInLabelRect with the rectangle narrowed by 50 pixels left and right.
bool PointWellInside(TPointXY p, const TRect& r) noexcept;

// The text of an "ele" value: the number rounded to even, or none when the
// text is not a whole real number (read without regard to the locale), is not
// finite, or lies outside the 64-bit range once rounded.
bool ParseElevation(std::string_view text, std::int64_t& metres) noexcept;

// A peak's "ele" value: when it reads as a number, the priority takes it and
// the text gets " <value>m"; otherwise the priority is 0 and the text stays.
void AppendElevation(std::u16string& text, std::int64_t& priority, std::string_view value);

// One contour level to label: its altitude, glyph style and text.
struct TContourLevelLabel {
  std::int32_t Level = 0;
  TStyle Style = TStyle::GNormal;
  std::u16string Text;
};
// The 54 labelled levels in drawing order: thousands (bold, "3ooo"), half
// thousands (semibold, "15oo"), then the 200 m steps (normal, "12oo"), each
// from the highest down.
std::vector<TContourLevelLabel> ContourLabelLevels();
// Lays out the contour altitude labels: `pathsOf(level)` gives the contour
// paths of a level in canvas pixels (empty: the level is skipped).
void BuildContourLabels(TTExtGlyphTavra& placer, const std::function<TTPaths(std::int32_t level)>& pathsOf);

class TLabelPass final : public TLabelLayer {
 public:
  // Draws with `glyphs`, the map's own; none: the window's glyphs.
  explicit TLabelPass(std::shared_ptr<TGlyphSet> glyphs = nullptr);
  ~TLabelPass() override;

  // TLabelLayer: Place runs the pass (as the label task or directly) and keeps
  // what it raised for Compose, which reports it once and blends nothing.
  void Place(TLabelMapView& map) override;
  void Compose(TLabelMapView& map) override;
  void DrawSymbols(TLabelMapView& map) override;
  void ClearQueues() override;
  void ZoomChanged() override {}

  // The whole pass; the number of labels placed.
  std::int32_t Affich_Node(TLabelMapView& map);

  // Blends the halo, then the text layer onto the map's rows 31 .. H - 32,
  // leaving a border of 30 pixels on every side.
  void ComposeLayers(TLabelMapView& map);

  TLabelOptions Options;
  // While tiles are exported: the labels of the export's zoom, drawn again
  // before the sub-passes and kept by KeepOnSheet (none: the view's own pass).
  TLabelSheet* Sheet = nullptr;
  // After the last paint of an export block and after its tiles were marked
  // written: keeps on the sheet the labels and symbols of that paint which
  // reach a tile still to be written.
  void KeepOnSheet();
  // Test hook: runs after the pass is wired, before its sub-passes.
  std::function<void()> BeforeSubPasses;
  // Test hook: every placed box of the last pass.
  bool RecordPlaced = false;
  const std::vector<TPlacedLabel>& Placed() const noexcept { return placed_; }
  void ForgetPlaced() noexcept { placed_.clear(); }
  std::int32_t LabelsDrawn() const noexcept { return labelsDrawn_; }
  const std::vector<TPlacedSymbol>& SymbolQueue() const noexcept { return main_.SymbolQueue; }
  // Set by the contour side; drawn by Compose when the map tests isolines.
  std::vector<TContourLabel>& ContourLabelQueue() noexcept { return contour_.ContourLabelQueue; }
  // The contour task wires it (Wire) and fills it with BuildContourLabels;
  // the label task touches only the main placer.
  TTExtGlyphTavra& ContourLabelPlacer() noexcept { return contour_; }
  // Ties a placer of this pass to the map's canvas, layers and collision bitmap.
  void Wire(TLabelMapView& map, TTExtGlyphTavra& placer);

  // --- Stages of the pass (public for tests) ---
  // The rectangles and zoom of one pass.
  struct TRun {
    std::int32_t Zoom = 0;
    std::size_t Z = 0;  // index of the zoom in the memory arrays
    TRect VisibleRect;
    TRect VisibleRectWide;
    TRect LabelClipRect;
    bool Complete = false;
  };
  // Wires the placers and gives the rectangles and zoom of a pass of the map's view.
  TRun BeginRun(TLabelMapView& map);
  std::vector<TPopnodePlace>& Candidates() noexcept { return candidates_; }
  std::vector<std::int64_t>& PlaceIds() noexcept { return placeIds_; }
  TTExtGlyphTavra& MainLabelPlacer() noexcept { return main_; }
  // Orders the gathered places and draws them with the label memory.
  void DrawPlaceCandidates(const TRun& run);
  // Orders the gathered areas, relations and nodes and draws their symbols and texts.
  void DrawPointCandidates(const TRun& run);
  // Orders the gathered road references and draws their shields.
  void DrawRefCandidates(const TRun& run);
  // The collected cliff and ridge marks (tests may set them) through the main placer.
  void DrawCliffRidgeMarks();
  std::vector<TCliffRidgeMark>& MarksToDraw() noexcept { return marks_; }

 private:
  void LetterPass(TLabelMapView& map, const TRun& run);
  // Draws the sheet's labels and symbols that reach the canvas and takes the
  // written tiles as occupied; new boxes are kept from then on.
  void StampSheet(TLabelMapView& map);
  void PlacePass(TLabelMapView& map, const TRun& run);
  void PlaceDraws(const TRun& run);
  void PlaceDrawsLowZoom(const TRun& run);
  void RelationAreas(TLabelMapView& map, const TRun& run);
  void AreaWays(TLabelMapView& map, const TRun& run);
  void Nodes(TLabelMapView& map, const TRun& run);
  void LineNames(TLabelMapView& map, const TRun& run);
  void RoadRefs(TLabelMapView& map, const TRun& run);
  void DrawShield(const TPopnodePlace& c, std::int32_t zoom);
  // The memory rule after a new label was tried.
  void Remember(TZoomFlags& text, TZoomFlags& textTry, std::size_t z, bool complete) const;
  void Record(TLabelSource source, const TPopnodePlace* c, TPointXY anchor, std::u16string_view text);
  bool AddCandidate(TPopnodePlace c);

  TTavraCanvas* canvas_ = nullptr;
  std::shared_ptr<TGlyphSet> glyphs_;
  TTextGlyph glyphMain_, glyphContour_;
  TTExtGlyphTavra main_{nullptr};
  TTExtGlyphTavra contour_{nullptr};
  std::vector<TPopnodePlace> candidates_;
  std::vector<std::int64_t> placeIds_;
  std::vector<std::int64_t> capitals_;
  std::vector<TCliffRidgeMark> marks_;
  std::vector<TPlacedLabel> placed_;
  std::int32_t labelsDrawn_ = 0;
  bool ranThisPaint_ = false;
  // The sheet of the last pass, the global pixel of its canvas's (0, 0) and
  // the symbols it drew again.
  TLabelSheet* stamped_ = nullptr;
  TGlobalPixel origin_;
  std::size_t stampedSymbols_ = 0;
  bool symbolsPending_ = false;
  std::exception_ptr failure_;
  bool failureReported_ = false;
};

}  // namespace tavra::viewer
