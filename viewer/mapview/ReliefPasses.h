// The relief layer of the map control: per paint it chooses the relief tiles
// of the view (geographic tiles between 60 degrees south and north, polar
// tiles around either pole), resamples the ready tiles into the control's
// three elevation rasters with the cubic B-spline, marks land in the mask
// bitmap, and shades rows of the canvas in one of four variants; tiles still
// loading are filled with the waiting colour. It owns the relief
// parameters, the coefficient tables and the relief tile cache.
#pragma once

#include <memory>
#include <vector>

#include "viewer/foundation/tiles/UnitTileCoord.h"
#include "viewer/layers/relief/CoeffReliefFiles.h"
#include "viewer/layers/relief/TMapTileReliefTerre.h"
#include "viewer/layers/relief/TParamRelief.h"
#include "viewer/mapview/ElevationRamps.h"
#include "viewer/mapview/MapViewLayers.h"
#include "viewer/mapview/ReliefShading.h"

namespace tavra::viewer {

inline constexpr std::uint32_t kReliefWaitColour = 0xF1EEE8;  // 0xRRGGBB
inline constexpr std::int32_t kPolarSpanStep = 300;
// On a flat map a screen row is a circle round the pole on the polar plane:
// a polar span is converted this often, so that the straight runs between
// stay within a fraction of a sample of the circle (300 pixels at zoom 3
// cut across it by tens of kilometres and shifted the heights against the
// coasts in bands).
inline constexpr std::int32_t kFlatPolarSpanStep = 16;
// Pixels between two conversions of a geographic span on the globe.
inline constexpr std::int32_t kGlobeSpanStep = 16;
inline constexpr std::int32_t kReliefSearchCapacity = 300;

struct TReliefLayerSettings {
  TReliefCacheSettings Cache;
  // The coefficient tables; none: the start data's formula (MakeDefaultCoeffRelief).
  std::unique_ptr<TCoeffReliefSet> Coefficients;
  // Parallel tile passes and shading rows (else plain loops on the paint's thread).
  bool Parallel = true;
};

// The outline of a relief tile as the outline pass and the hit search read
// it after the paint: the tile's identity by value, and its pieces in global units.
struct TReliefTileOutline {
  TTypeProj Family = TTypeProj::LoLa;
  std::int32_t Scale = 0;
  std::int32_t Column = 0;
  std::int32_t Row = 0;
  bool Sea = false;
  std::vector<std::vector<TCoordLL>> Pieces;
};

class TReliefPasses final : public TReliefLayer {
 public:
  explicit TReliefPasses(TReliefLayerSettings settings = {});
  ~TReliefPasses() override;

  // Parallel tile passes and shading rows, or plain loops (between paints).
  void SetParallel(bool on) noexcept { settings_.Parallel = on; }
  bool Parallel() const noexcept { return settings_.Parallel; }

  void InitRelief(Ttavra& map) override;
  void CalcInitRelief(Ttavra& map) override;
  bool ChooseTiles(Ttavra& map) override;
  void LandMask(Ttavra& map) override;
  void Resample(Ttavra& map) override;
  void TestLandSea(Ttavra& map, bool& land, bool& sea) override;
  void Shade(Ttavra& map, TRelief kind) override;
  void CoastPass(Ttavra& map) override;
  // Blue: each ready tile's outline pieces, cut to its family's band of
  // latitudes (geographic tiles from 60 S to the seam, north polar tiles from
  // the seam, south polar tiles to 60 S); red over them: the extent of each
  // ready tile that is not a sea tile, cut the same way.
  void DrawOutlines(Ttavra& map) override;
  std::int32_t DownloadsInFlight() const override { return static_cast<std::int32_t>(cache_->TotalLoadHTTP); }
  std::vector<std::string> FailedTilesInView() const override { return cache_->FailedTilesInView(); }

  // After a projection change the cache forgets its finer tiles (the tile
  // choice notices the change itself; the coefficient table follows the
  // projection at every view update).
  void ProjectionChanged();

  TParamRelief& ParamRelief() noexcept { return param_; }
  TMapTileReliefTerre& Cache() noexcept { return *cache_; }
  const TElevationRamps& Ramps() const noexcept { return ramps_; }
  TCoeffReliefSet& Coefficients() noexcept { return *coeffs_; }
  // The ready tiles' outlines of the last tile choice.
  std::vector<TReliefTileOutline> TileOutlines() const;

 private:
  void AddTiles(Ttavra& map, EnumBases level, bool seaLoLa, bool seaPolar);
  void AppendSearch(const TTileCoord& search, bool sea);
  void ResampleTile(Ttavra& map, const MapTileReliefTerre& tile);
  void GeoSpan(Ttavra& map, const MapTileReliefTerre& tile, std::int32_t x1, std::int32_t x2, std::int32_t y);
  void PolarSpan(Ttavra& map, const MapTileReliefTerre& tile, std::int32_t x1, std::int32_t x2, std::int32_t y);
  void WriteSpan(Ttavra& map, const MapTileReliefTerre& tile, std::int32_t x1, std::int32_t y, std::int64_t X,
                 std::int64_t Y, std::int64_t stepX, std::int64_t stepY, std::int32_t count);

  TReliefLayerSettings settings_;
  std::unique_ptr<TCoeffReliefSet> coeffs_;
  TParamRelief param_;
  TElevationRamps ramps_;
  std::unique_ptr<TMapTileReliefTerre> cache_;
  std::unique_ptr<TTileCoordLoLa> paveLoLa_;
  std::unique_ptr<TTileCoordReliefPolar> pavePolar_;
  Ttavra* searchHost_ = nullptr;
  bool projectionKnown_ = false;
  TTypeProjection projection_ = TTypeProjection::TypeSpherical;
  EnumBases level_ = EnumBases::B432_6400;
  bool sharpen_ = false;              // 3S: shade from the smoothed grids
  bool averaging_ = false;            // 1S: shade from the sharpened grids
  long double seamLatitude_ = 60.0L;  // degrees, of the last tile choice
};

}  // namespace tavra::viewer
