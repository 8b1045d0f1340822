// The three projection models behind TTavraProjection: TProjSpheric, an
// orthographic globe turned by the three view rotations; TProjMerca, a
// Mercator map; TProjCartesian, a plate carree. Each turns positions into
// canvas pixels and back, tests whether a tile shows, projects whole ways into
// the caller's point buffer (with thinning and pen lifts at the back of the
// globe, at cut edges of clipped ways and across the antimeridian gap) and
// paints the background texture.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "viewer/foundation/projection/FlatPixels.h"
#include "viewer/foundation/projection/TavraProjection.h"

namespace tavra::viewer {

class TProjSpheric : public TProjBase {
 public:
  std::string_view ClassName() const noexcept override { return kProjSphericName; }
  void Create(TTavraProjection& parent) override;
  void Assign(const TTavraRoot& source) override;
  bool CoordXY2LL(std::int32_t iX, std::int32_t iY, TCoordLL& ptLL) const override;
  bool CoordLL2XY(const TCoordLL& ptLL, TPointXY& ptXY) const override;
  bool TileLLVisible(const TCoordLL& ptLL0, const TCoordLL& ptLL1, const TCoordLL& ptLL2, const TCoordLL& ptLL3,
                     bool polar) const override;
  std::int32_t PointStoreToGaPointsBaseLine(TStoreWay& points, const TWayProjectKind& kind, std::int32_t deb,
                                            TPointBuffer& buffer) const override;
  std::int32_t PointStoreToGaPointsBasePoly(TStoreWay& points, const TWayProjectKind& kind, std::int32_t deb,
                                            TPointBuffer& buffer) const override;
  TRect ExtentsLL() const override;
  void PaintTavra(TTexturePainter& painter) override;
  void ChangeProperty(TProjectionProperty property) override;

  long double GlobeRadius() const noexcept { return FGlobeRadius; }

 private:
  struct Projected {
    long double sx, sy, depth;
  };
  Projected Project(const TPoint3D& p) const noexcept;
  bool Visible(long double depth) const noexcept;
  std::int32_t ProjectLine(TStoreWay& points, const TWayProjectKind* clipped, std::int32_t deb,
                           TPointBuffer& buffer) const;
  void RebuildMatrices();
  void Subdivide(const TVector3& a, const TVector3& b, const TVector3& c, int depth, bool west,
                 TTexturePainter& painter);

  TMatrix FTransform{};
  TMatrix FInvTransform{};
  long double FGlobeRadius = 0;
  long double FGlobeRadiusSquared = 0;
};

// What the Mercator and the plate carree maps share; they differ in the
// ordinate of a latitude and in a few visibility rules.
class TProjFlat : public TProjBase {
 public:
  void Create(TTavraProjection& parent) override;
  bool CoordXY2LL(std::int32_t iX, std::int32_t iY, TCoordLL& ptLL) const override;
  bool CoordLL2XY(const TCoordLL& ptLL, TPointXY& ptXY) const override;
  bool TileLLVisible(const TCoordLL& ptLL0, const TCoordLL& ptLL1, const TCoordLL& ptLL2, const TCoordLL& ptLL3,
                     bool polar) const override;
  std::int32_t PointStoreToGaPointsBaseLine(TStoreWay& points, const TWayProjectKind& kind, std::int32_t deb,
                                            TPointBuffer& buffer) const override;
  std::int32_t PointStoreToGaPointsBasePoly(TStoreWay& points, const TWayProjectKind& kind, std::int32_t deb,
                                            TPointBuffer& buffer) const override;
  bool ShapeMissesRect(const TStoreWay& points, const TRect& rect) const override;
  bool RowLatitudes(std::int32_t top, std::int32_t bottom, std::int64_t& low, std::int64_t& high) const override;
  void PaintTavra(TTexturePainter& painter) override;
  void ChangeProperty(TProjectionProperty property) override;

 protected:
  // The latitude (global units) of an ordinate in global units.
  virtual long double LatitudeOfOrdinate(long double y) const noexcept = 0;
  virtual bool IsMercator() const noexcept = 0;
  // The pixel row of a latitude kept inside the poles: the origin less the
  // ordinate times the scale, rounded to the nearest, ties to even.
  virtual std::int64_t Row(std::int32_t lat) const noexcept = 0;
  // Whether a position whose pixel was computed shows on the map.
  virtual bool PositionVisible(const TCoordLL& ptLL) const noexcept = 0;
  bool InWorld(const TCoordLL& p) const noexcept;

 private:
  // The pixel of a position (no visibility test), in 64 bits: an origin is
  // set from it.
  TPointXY64 Pixel64(const TCoordLL& ptLL) const noexcept;
  // The same pixel for the canvas: beyond 32 bits it stays at the limit.
  TPointXY Pixel(const TCoordLL& ptLL) const noexcept;
  // The position of a pixel, longitude brought into range once, unchecked.
  void PixelToLL(std::int32_t iX, std::int32_t iY, std::int64_t& lon, std::int64_t& lat) const noexcept;
  // The position of a pixel, kept inside the world (corners beyond the poles
  // of a plate carree come back on the pole).
  TCoordLL PixelToLLClamped(std::int32_t iX, std::int32_t iY) const noexcept;
  void UpdateViewExtents();
  bool InAntimeridianGap(std::int32_t lon) const noexcept;
  std::int32_t ProjectLine(TStoreWay& points, std::int32_t deb, TPointBuffer& buffer) const;
  std::int32_t ProjectLineClipped(TStoreWay& points, const TWayProjectKind& kind, std::int32_t deb,
                                  TPointBuffer& buffer) const;

  long double LastXrotation = 0;
  long double LastYrotation = 0;
  // The central meridian in whole units, for the meridian (degrees) it was
  // taken from: a pixel needs it at every vertex.
  long double FMeridianDegrees = std::numeric_limits<long double>::quiet_NaN();
  std::int64_t FMeridianUnits = 0;
};

class TProjMerca : public TProjFlat {
 public:
  std::string_view ClassName() const noexcept override { return kProjMercaName; }
  void ChangeProperty(TProjectionProperty property) override;

 protected:
  long double LatitudeOfOrdinate(long double y) const noexcept override;
  bool IsMercator() const noexcept override { return true; }
  std::int64_t Row(std::int32_t lat) const noexcept override;
  bool PositionVisible(const TCoordLL& ptLL) const noexcept override;

 private:
  // The rows of the latitudes around the view, rebuilt when the vertical
  // origin or the scale changes; read by the drawing passes in parallel.
  TMercatorRowTable FRows;
};

class TProjCartesian : public TProjFlat {
 public:
  std::string_view ClassName() const noexcept override { return kProjCartesianName; }

 protected:
  long double LatitudeOfOrdinate(long double y) const noexcept override { return y; }
  bool IsMercator() const noexcept override { return false; }
  std::int64_t Row(std::int32_t lat) const noexcept override;
  bool PositionVisible(const TCoordLL& ptLL) const noexcept override { return InWorld(ptLL); }
};

}  // namespace tavra::viewer
