// The labels of one zoom of a tile export, kept across the export's paints so
// that a label is whole in every tile that shows it and drawn once. Each paint
// places the view over a block of tiles; its label pass first draws again,
// pixel for pixel, the labels earlier paints kept that reach this canvas, and
// takes the squares of tiles already written as occupied, so no new label
// enters a written tile; a new label is placed only where the canvas draws
// it whole. After the block's tiles are written, the labels of the paint that
// reach a tile still to be written are kept.
//
// Positions are global pixels of the zoom's Web-Mercator grid: tile (c, r)
// covers columns 256 c .. 256 c + 255 and rows 256 r .. 256 r + 255.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

struct TSymbolPngRawSVG;

struct TGlobalPixel {
  std::int64_t X = 0;
  std::int64_t Y = 0;
};

// The tiles Column .. Column + Columns - 1 by Row .. Row + Rows - 1.
struct TSheetArea {
  std::int64_t Column = 0;
  std::int64_t Row = 0;
  std::int64_t Columns = 0;
  std::int64_t Rows = 0;
};

// A kept label: its box and the pixels of the halo and text layers inside it
// (Width x Height from Corner, row by row; kEmptyTextPixel outside the box).
struct TSheetLabel {
  std::vector<TGlobalPixel> Box;
  TGlobalPixel Corner;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<std::uint32_t> Halo;
  std::vector<std::uint32_t> Text;
};

// A kept symbol: where it is drawn and which.
struct TSheetSymbol {
  TGlobalPixel Corner;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  const TSymbolPngRawSVG* Symbol = nullptr;
};

inline constexpr std::int32_t kSheetTilePixels = 256;

class TLabelSheet {
 public:
  // A new zoom: nothing kept, nothing written; the tiles of `areas` are the
  // ones the export writes at that zoom.
  void Start(std::int32_t zoom, std::vector<TSheetArea> areas);
  // Before a paint: the geographic point of a tile corner with its global
  // pixel (the canvas pixel the map's projection gives that point fixes the
  // canvas's place in the grid), and the part of the canvas that is drawn
  // whole, where new labels may lie.
  void Place(const TCoordLL& corner, TGlobalPixel cornerPixel, const TRect& within);
  // The tile was written.
  void Written(std::int64_t column, std::int64_t row);
  // Kept labels and symbols that reach no tile still to be written are dropped.
  void Prune();

  std::int32_t Zoom() const noexcept { return zoom_; }
  bool IsWritten(std::int64_t column, std::int64_t row) const;
  // The rectangle (inclusive) touches a tile of the areas not yet written.
  bool TouchesPending(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) const;

  const TCoordLL& Corner() const noexcept { return corner_; }
  TGlobalPixel CornerPixel() const noexcept { return cornerPixel_; }
  const TRect& Within() const noexcept { return within_; }
  std::vector<TSheetLabel> Labels;
  std::vector<TSheetSymbol> Symbols;

 private:
  static std::int64_t Key(std::int64_t column, std::int64_t row) noexcept;
  bool InAreas(std::int64_t column, std::int64_t row) const noexcept;

  std::int32_t zoom_ = -1;
  std::vector<TSheetArea> areas_;
  std::unordered_set<std::int64_t> written_;
  TCoordLL corner_{};
  TGlobalPixel cornerPixel_;
  TRect within_{};
};

// The tile holding a global pixel coordinate (rounding toward minus infinity).
std::int64_t SheetTileOf(std::int64_t pixel) noexcept;

}  // namespace tavra::viewer
