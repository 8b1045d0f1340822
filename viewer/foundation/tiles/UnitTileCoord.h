// The tiles that cover the view: Web-Mercator tiles for imagery and the OSM
// zoom bands, geographic and polar relief tiles. A flood fill over the tile
// grid from the tile under the view centre keeps every tile the projection
// reports visible; for an OSM band the found tiles are then looked up in the
// band's key index and replaced by the stored tiles that cover them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/projection/ProjectionHost.h"
#include "viewer/foundation/tiles/ZoomBands.h"

namespace tavra::viewer {

enum class TTypeProj : std::uint8_t { LoLa, PolarS, PolarN };

// Tile identity: column, row, band (or base) number and zoom in one 64-bit
// value. Columns and rows have 24 bits each so that tiles of zoom 24 (the
// deepest the builder cuts) never share an identity; negative relief columns
// and rows keep their low 24 bits.
inline constexpr int kIdxColumnBits = 24;
inline constexpr int kIdxRowBits = 24;
inline constexpr int kIdxBandBits = 11;
inline constexpr int kIdxZoomBits = 5;
static_assert(kIdxColumnBits + kIdxRowBits + kIdxBandBits + kIdxZoomBits == 64);
inline constexpr std::uint32_t kIdxMaxBand = (1u << kIdxBandBits) - 1;

std::uint64_t MakeTileIdx(std::int64_t column, std::int64_t row, std::uint32_t band, std::uint32_t zoom) noexcept;
std::uint32_t TileIdxColumn(std::uint64_t idx) noexcept;  // the low 24 bits of the column
std::uint32_t TileIdxRow(std::uint64_t idx) noexcept;
std::uint32_t TileIdxBand(std::uint64_t idx) noexcept;
std::uint32_t TileIdxZoom(std::uint64_t idx) noexcept;

// An OSM band search takes at most this many stored tiles.
inline constexpr std::int32_t kMaxBandTilesPerView = 500;
// IndexpbfCoast of a band tile.
inline constexpr std::uint32_t kBandTileNoCoast = 2147483647;
// The polar relief latitude limit at start, in degrees.
inline constexpr long double kDefaultPolarLimitDegrees = 60.0L;

struct PaveCoord {
  bool Ready = false;
  std::uint64_t Idx = 0;
  std::int32_t ii = 0;  // column
  std::int32_t jj = 0;  // row
  TTypeProj TProj = TTypeProj::LoLa;
  std::uint16_t SizeTile = 0;  // samples per tile side of a relief base
  std::int32_t Scale = 0;      // zoom of a Web-Mercator tile; sample spacing of a relief tile
  bool TileMer = false;
  std::uint32_t IndexPbf = 0;  // position of the tile's key in the band's ListPbf
  std::uint32_t IndexpbfCoast = 0;
  std::string Rep;  // folder code of a relief base (6 characters)
};
using TPave = std::vector<PaveCoord>;

// What the tile search needs of one relief base.
struct TReliefBaseGrid {
  long double Spacing = 0;  // between samples: arc-seconds (geographic) or metres (polar)
  std::int32_t NbCol = 0;   // tile columns and rows of the grid
  std::int32_t NbRow = 0;
  std::uint16_t SizeTile = 0;  // samples per tile side
  std::string Rep;             // folder code
};

// The zoom a band's tiles are searched from: its shallowest key zoom, and
// zoom 3 for the opened store (band 0) whatever its index says.
inline std::uint8_t BandStartZoom(const OSMZoom& band, std::size_t Idxj) noexcept {
  return Idxj == 0 ? kOpenedStoreStartZoom : band.ZoomDEpart;
}

class TTileCoord {
 public:
  TTileCoord(std::int32_t NbPave, TProjectionHost& ParentGlobe);
  virtual ~TTileCoord();
  TTileCoord(const TTileCoord&) = delete;
  TTileCoord& operator=(const TTileCoord&) = delete;

  // The position lands on the visible side inside ClipRect (left and top inclusive).
  virtual bool PointInView(const TCoordLL& point) const;
  // Brings a column and row back into the grid (the relief bases' version).
  virtual void WrapTile(std::int32_t& col, std::int32_t& row) const;
  // The corner of tile (column, row) in global units.
  virtual TCoordLL TileCorner(std::int32_t col, std::int32_t row) const = 0;
  // The flood fill from (CentreX, CentreY); false when it stopped at the capacity.
  virtual bool CherchePave();

  bool TileVisible(std::int32_t col, std::int32_t row) const;
  // Visibility of a Web-Mercator tile of any zoom.
  bool TileVisibleZoomNew(std::int64_t col, std::int64_t row, int zoom) const;
  // Index lookup in `band` (number Idxj of its map's bands) at its deepest
  // zoom, after a grid search at that zoom: each grid tile becomes its stored
  // tile or a stored ancestor found just before it in the index. Always true.
  bool CherchePaveOSMNew(const OSMZoom& band, std::size_t Idxj);
  // Index descent from the band's shallowest zoom (BandStartZoom), after a grid search at
  // that zoom. False when it stopped at kMaxBandTilesPerView tiles or at the capacity.
  bool CherchePaveOSMNewNew(const OSMZoom& band, std::size_t Idxj);

  TProjectionHost& Globe() const noexcept { return *FGlobe; }

  std::int32_t CentreX = 0;
  std::int32_t CentreY = 0;
  TTypeProj ProjTile = TTypeProj::LoLa;
  bool TileEastMoins = false;
  bool TileNorthMoins = false;
  std::int32_t MaxNbCol = 0;
  std::int32_t MaxNbRow = 0;
  std::int32_t ColDIV2 = 0;
  std::int32_t RowDIV2 = 0;
  TRect ClipRect{};
  std::int32_t MaxNbPave = 0;
  std::int32_t ComptPave = 0;
  TPave Pave;
  // Polar relief tiles whose four corners all lie nearer the equator than this are not visible.
  long double PolarLimitDegrees = kDefaultPolarLimitDegrees;

 protected:
  // The view's rectangle for tile tests: its visible part (the whole canvas when none is set).
  TRect ViewTileRect() const;
  // A polar relief tile on a flat map, by its four corners: its box in
  // longitude and latitude, split at the map's edge, against ClipRect.
  bool FlatPolarTileVisible(const TCoordLL& c0, const TCoordLL& c1, const TCoordLL& c2, const TCoordLL& c3) const;
  // Appends a stored tile of band Idxj found at ListPbf position `position`.
  void AppendBandTile(std::size_t Idxj, const std::string& key, std::size_t position);

 private:
  TProjectionHost* FGlobe;
};

class TTileCoordSat : public TTileCoord {
 public:
  using TTileCoord::TTileCoord;

  void Init(std::int32_t ZoomActif);
  // The tiles of `band`, number Idxj of its map's bands: grid search at the
  // band's shallowest zoom (zoom 3 for the opened store, band 0, whatever its
  // index says), then the index descent. True with the grid tiles left in
  // Pave when the grid search reached the capacity; else the descent's result.
  // A band without tiles finds none.
  bool PaveQRST(const OSMZoom& band, std::size_t Idxj);

  void WrapTile(std::int32_t& col, std::int32_t& row) const override;
  TCoordLL TileCorner(std::int32_t col, std::int32_t row) const override;

  std::int64_t MaxNbColPave = 0;
  std::int32_t Zoom = 0;
};

class TTileCoordLoLa : public TTileCoord {
 public:
  using TTileCoord::TTileCoord;

  // Set-up for geographic relief base IndBase; `margin` is the relief margin
  // of the current zoom step in pixels (3 more are added).
  // A base whose spacing or tile size is not above 0 raises ETavraException.
  void InitNew(std::uint32_t IndBase, const TReliefBaseGrid& base, std::int32_t margin);
  // Keeps, in order, the tiles that reach between 60 degrees south and north.
  void LimitLoLa60();

  TCoordLL TileCorner(std::int32_t col, std::int32_t row) const override;

  long double TaillePave = 0;  // tile size in arc-seconds
};

class TTileCoordReliefPolar : public TTileCoord {
 public:
  using TTileCoord::TTileCoord;

  // Set-up for polar relief base IndBase of family Proj1 (PolarS or PolarN);
  // the centre in degrees. Every entry's Idx carries IndBase, as in the
  // geographic search, so that tiles of two polar bases never share a key in
  // the relief cache. A base whose spacing or tile size is not above 0 raises
  // ETavraException.
  void InitNew(std::uint32_t IndBase, const TReliefBaseGrid& base, TTypeProj Proj1, long double CenterLa,
               long double CenterLo);

  // The corner on the polar plane converted back in whole seconds of arc
  // (multiples of 1500 units); the pole itself at longitude 0.
  TCoordLL TileCorner(std::int32_t col, std::int32_t row) const override;

  long double TaillePave = 0;  // tile size in metres
};

}  // namespace tavra::viewer
