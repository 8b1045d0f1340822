// The overlays of the map control, drawn over the finished layers: the
// graticule, the outlines of the ready OSM tiles, the shapefile (its cells
// read from the cell folder on first use, or its point shapes as circles) and
// the distance line. Plugged into the control as its TOverlayLayer; the main
// window owns the shapefile cells and hands them in with the selection that
// marks a shape.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "viewer/layers/shapes/ShpCells.h"
#include "viewer/mapview/MapSelection.h"
#include "viewer/mapview/MapViewLayers.h"

namespace tavra::viewer {

class TTracePoly;
class TMapOverlays;

// The shapefile shape the user selected: by its number, or by a field's
// exact value in the attribute table (any shape holding it is marked).
struct TShapeSelectionKey {
  std::int64_t Id = -1;     // shape number from 0; -1: none
  std::int32_t Field = -1;  // field number from 0; -1: none
  std::string Value;        // UTF-8, as the table holds it without trailing blanks
  bool Any() const noexcept { return Id >= 0 || Field >= 0; }
  friend bool operator==(const TShapeSelectionKey&, const TShapeSelectionKey&) = default;
};

// What the selection record says of the shapefile overlay.
class TShapeSelection {
 public:
  virtual ~TShapeSelection() = default;
  virtual TShapeSelectionKey SelectedShape() const = 0;
};

inline constexpr std::uint32_t kOverlayRed = MakeColour(0xFF, 0, 0);
inline constexpr std::uint32_t kOverlayBlue = MakeColour(0, 0, 0xFF);
inline constexpr std::uint32_t kGraticuleGrey = MakeColour(0x94, 0x94, 0x94);

class TMapOverlays final : public TOverlayLayer {
 public:
  // --- Settings of the owner ---
  bool GraticuleON = false;
  // Degrees between graticule lines (1 to 90); a change rebuilds the lines.
  std::int32_t Steps = 10;
  // The distance line between two positions (global units).
  bool ModeDist = false;
  TCoordLL PtDistDep{};
  TCoordLL PtDistArr{};
  // The shapefile cells of the last import (the owner's), and the selection; none: nothing drawn or marked.
  TShapeCells* Shapes = nullptr;
  const TShapeSelection* Selection = nullptr;
  // Told once about each cell file that is missing or unreadable (the cell
  // is then shown empty until the next import).
  std::function<void(const std::string& text)> OnCellError;

  void Draw(Ttavra& map) override;
  void DrawOverview(Ttavra& map) override;

  // The steps of Draw, each drawing into the map layer.
  void Graticule(Ttavra& map);
  void OsmOutlines(Ttavra& map);
  void AffichSHP(Ttavra& map);
  void DistanceLine(Ttavra& map);
  // One cell set: the cells in view, loaded on first use, in parallel classes
  // of cells whose strokes cannot meet; selected shapes last, over all others.
  void Affich_NEWTabPolySHP(Ttavra& map, TabChainStoreSHP& set);

  // Joins the map control's selection: its shape searches read these cells
  // (whatever Shapes holds when they run) and the shape it selects is marked
  // by its number, drawn in red. The overlay and the selection live as long
  // as each other (both are layers of one map control).
  void JoinSelection(TMapSelection& selection);
  // The selection panel closed: the line shapes of the cell sets lose their
  // red mark, the selection kept, until a shape is chosen again (MarkShapes);
  // point shapes keep theirs.
  void ClearShapeMarks();
  void MarkShapes();

  // What the last shapefile draw did.
  std::int32_t CellsOpened() const noexcept { return cellsOpened_; }
  std::int32_t ShapesShown() const noexcept { return shapesShown_; }
  // The graticule lines (built on first use).
  const TChainStoreBase* GraticuleLines() const noexcept { return graticule_.get(); }

 private:
  // Marks Select on the loaded shapes when the selection changed.
  void ApplySelection(bool force);
  bool Selected(const TStoreWayBase& way) const;
  // Selected, for a line shape of the cell sets.
  bool LineSelected(const TStoreWayBase& way) const { return !lineMarksCleared_ && Selected(way); }

  std::unique_ptr<TShapeSelection> joinedSelection_;
  std::unique_ptr<TChainStoreBase> graticule_;
  std::int32_t graticuleSteps_ = 0;
  std::unique_ptr<TChainStoreBase> outlines_;
  TShapeSelectionKey lastKey_;
  bool lineMarksCleared_ = false;
  bool markAgain_ = false;
  std::vector<std::int64_t> fieldIds_;  // sorted ids holding the selected field value
  std::int32_t cellsOpened_ = 0;
  std::int32_t shapesShown_ = 0;
};

// The cell set the overlay draws at this zoom: the small or middle scale set
// when it holds cells and the zoom is theirs, else the large scale set.
TabChainStoreSHP& ShapeSetOfZoom(TShapeCells& cells, std::int32_t zoom) noexcept;

// The selection's shape searches over the cells the overlay drew last: line
// shapes of the set of the zoom, in the cells in view, among the shapes the
// paint took at that zoom; point shapes among the point shapes.
class TShapeCellsSearch final : public TShapeSearch {
 public:
  explicit TShapeCellsSearch(const TMapOverlays& overlays) : overlays_(overlays) {}
  bool FindShape(const TCoordLL& point, std::int32_t ecart, std::uint8_t zoom, THit& hit) override;
  bool FindPointShape(const TCoordLL& point, std::int32_t ecart, THit& hit) override;

 private:
  const TMapOverlays& overlays_;
};

}  // namespace tavra::viewer
