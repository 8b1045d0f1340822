// Geometry and vector maths of the viewer, the counted coordinate array
// TabCoord and the way TStoreWay built on it.
//
// Record builders and box arithmetic work in global units; the Extended
// functions in long double; the sphere, quaternion and matrix operations drive
// the globe projection and the view rotations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <typeindex>

#include "platform/ClassRegistry.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

// --- Records and boxes --------------------------------------------------------

TCoordLL MakeCoordLL(std::int32_t lon, std::int32_t lat) noexcept;
TCoordLL MakeCoordLLRaw(std::int32_t lon, std::int32_t lat) noexcept;
TPointXY MakePointXY(std::int32_t x, std::int32_t y) noexcept;
bool PointXYDiffers(const TPointXY& a, const TPointXY& b) noexcept;
TBoxWH MakeBoxWH(std::int32_t xlo, std::int32_t yla, std::int32_t larg, std::int32_t haut) noexcept;
bool BoxWHIsEmpty(const TBoxWH& box) noexcept;
// 0 <= lon - XLo <= iLarg and 0 <= lat - YLa <= iHaut; no wrap at the antimeridian.
bool CoordLLInBoxWH(const TCoordLL& point, const TBoxWH& box) noexcept;
// Union of two boxes, taking the shorter way round across the antimeridian.
// Widths are computed in 64 bits and limited to one full turn.
TBoxWH UnionBoxWH(const TBoxWH& a, const TBoxWH& b) noexcept;
// Plain union without regard to the antimeridian (limited to the 32-bit range).
TBoxWH UnionBoxWHFlat(const TBoxWH& a, const TBoxWH& b) noexcept;
// (min x, min y, max x, max y) of the points; (0, 0, 0, 0) for no point.
TRect BoundsOfPointsXY(std::span<const TPointXY> points) noexcept;
// Even-odd test over the closed ring; an empty ring contains nothing.
bool PointInPolygonXY(std::span<const TPointXY> points, std::int32_t x, std::int32_t y) noexcept;
// True when P lies strictly within `tolerance` of segment AB (between its ends).
bool PointNearSegment(long double px, long double py, long double ax, long double ay, long double bx, long double by,
                      long double tolerance) noexcept;
long double UnitsToDegrees(std::int32_t units) noexcept;

// Frees a block from std::malloc and sets the pointer to null (null first).
template <typename T>
void FreeMemNil(T*& p) noexcept {
  T* block = p;
  p = nullptr;
  std::free(block);
}

// --- Extended-precision functions ---------------------------------------------

long double MinExt(long double a, long double b) noexcept;
long double MaxExt(long double a, long double b) noexcept;
std::int32_t MinIntRound(std::int32_t a, std::int32_t b) noexcept;
std::int32_t MaxIntRound(std::int32_t a, std::int32_t b) noexcept;
// One step only: 540 gives 180.
long double NormalizeDegrees(long double x) noexcept;
long double TanExt(long double x) noexcept;
void SinCosExt(long double x, long double& s, long double& c) noexcept;
long double SignExt(long double x) noexcept;  // -1 below 0, else 1
long double HypotExt(long double a, long double b) noexcept;
long double ArcTan2Ext(long double y, long double x) noexcept;
long double ArcSinExt(long double x) noexcept;  // beyond +-1 gives +-pi/2
long double IntPowerExt(long double base, std::int64_t n) noexcept;
long double PowerExt(long double base, long double exponent) noexcept;

// --- Sphere, vectors, quaternions and matrices ------------------------------------
// Axes: X towards longitude 90 E on the equator, Y towards the North Pole,
// Z towards longitude 0 on the equator.

struct TVector3 {
  long double X = 0.0L, Y = 0.0L, Z = 0.0L;
};

struct TPoint3D {
  std::int32_t X = 0, Y = 0, Z = 0;
  friend bool operator==(const TPoint3D&, const TPoint3D&) = default;
};
static_assert(sizeof(TPoint3D) == 12);

// A 3-D point preceded by |dlon| + |dlat| in units from the previous point.
struct TPoint3DDist {
  std::int32_t Dist = 0;
  TPoint3D P;
};
static_assert(sizeof(TPoint3DDist) == 16);

struct TQuaternion {
  long double X = 0.0L, Y = 0.0L, Z = 0.0L, W = 1.0L;
};

// The point on the sphere of radius kSphereRadius + altitude, each axis rounded.
TPoint3D CoordLLToPoint3D(const TCoordLL& point, std::int32_t altitude) noexcept;
TVector3 CoordLLToVector(const TCoordLL& point) noexcept;
// Latitude from v.Y; longitude from v.X and v.Z, both truncated toward zero.
// The longitude of `point` is kept only when X = Z = 0 (on the polar axis).
void VectorToCoordLL(const TVector3& v, TCoordLL& point) noexcept;
TVector3 MakeVector3(long double x, long double y, long double z) noexcept;
// Divides by the length; a vector shorter than 1e-20 is left as it is.
void NormalizeVector3(TVector3& v) noexcept;
TVector3 MatrixMulVector(const TMatrix& m, const TVector3& v) noexcept;  // normalised
// The axis is expected to have length 1; the angle is in radians.
TQuaternion QuaternionFromAxisAngle(const TVector3& axis, long double angle) noexcept;
// The view quaternion of the rotations xrot, yrot, zrot in degrees.
TQuaternion QuaternionFromEuler(long double xrot, long double yrot, long double zrot) noexcept;
TMatrix QuaternionToMatrix(const TQuaternion& q) noexcept;
void ScaleMatrix(TMatrix& m, long double factor) noexcept;
void TransposeMatrix(const TMatrix& m, TMatrix& t) noexcept;

// --- Model class registration -------------------------------------------------------

using ModelClassRegistry = platform::ClassRegistry<TTavraRoot>;

// A class as the registry knows it: its name, identity and factory.
struct TModelClass {
  std::string Name;
  std::type_index Type;
  ModelClassRegistry::Factory Create;
};

template <typename T>
TModelClass MakeModelClass(std::string name) {
  return {std::move(name), std::type_index(typeid(T)),
          [] { return std::unique_ptr<TTavraRoot>(std::make_unique<T>()); }};
}

// The program's registry of model classes (created on first use).
ModelClassRegistry& ModelClasses();
void RegisterModelClass(const TModelClass& modelClass);
void RegisterModelClasses(std::span<const TModelClass> classes);

// --- TabCoord -------------------------------------------------------------------------
// One heap block: a TTabCoordRecord header followed by Count packed items
// (and room for more where the block grew). Reference counted by holders: RefCount 0 means one holder. Item
// addresses are not bounds checked; callers keep indexes in 0 .. Count - 1.

using TabCoord = TTabCoordRecord*;

inline constexpr std::int32_t kCoordLLItemSize = sizeof(TCoordLL);
inline constexpr std::int32_t kPoint3DItemSize = sizeof(TPoint3D);
inline constexpr std::int32_t kPoint3DDistItemSize = sizeof(TPoint3DDist);
inline constexpr std::int32_t kObjectItemSize = sizeof(TTavraRoot*);

// A block for `count` items (not cleared). A negative count or size, or a block
// beyond the address range, raises ETavraException; no memory raises std::bad_alloc.
TabCoord TabCoordNew(std::int32_t itemSize, std::int32_t count);
TabCoord TabCoordCopy(const TTabCoordRecord* array);  // null gives null
// The items start right after the header. Inline: the projections read
// every point of every way through these at each paint.
inline std::byte* TabCoordItems(TabCoord array) noexcept {
  return reinterpret_cast<std::byte*>(array + 1);
}
inline const std::byte* TabCoordItems(const TTabCoordRecord* array) noexcept {
  return reinterpret_cast<const std::byte*>(array + 1);
}
inline void* TabCoordItem(TabCoord array, std::int32_t i) noexcept {
  return TabCoordItems(array) + static_cast<std::ptrdiff_t>(i) * array->Itemsize;
}
inline const void* TabCoordItem(const TTabCoordRecord* array, std::int32_t i) noexcept {
  return TabCoordItems(array) + static_cast<std::ptrdiff_t>(i) * array->Itemsize;
}
TTavraRoot* TabCoordObject(const TTabCoordRecord* array, std::int32_t i) noexcept;
TTavraRoot* TabCoordExchange(TabCoord array, std::int32_t i, TTavraRoot* object) noexcept;
void TabCoordAddRef(TabCoord array) noexcept;
void TabCoordRelease(TabCoord array) noexcept;
// Lets go of the caller's hold: frees the block when it had one holder, else
// decreases RefCount; the variable becomes null either way.
void TabCoordFree(TabCoord& array) noexcept;
// Resizes to `count` items, new items zero-filled; growing is amortised
// (the block may move). A null variable raises.
void TabCoordSetCount(TabCoord& array, std::int32_t count);
// Grows by one; items i .. old end move up by one (item i keeps its contents).
void TabCoordInsert(TabCoord& array, std::int32_t i);
// Removes item i (nothing when i is outside 0 .. Count - 1); the block keeps its size.
void TabCoordDelete(TabCoord& array, std::int32_t i) noexcept;

// --- TStoreWay ------------------------------------------------------------------------

// A way: a TabCoord of TCoordLL points plus a lazily built cache of the points
// as 3-D points on the sphere. Every change to the points drops the cache.
// The cache is built without a lock: one way is projected by one thread at a time.
class TStoreWay : public TTavraRoot {
 public:
  TStoreWay() = default;
  ~TStoreWay() override;

  std::int32_t Count() const noexcept { return FCoords ? FCoords->Count : 0; }
  void SetCount(std::int32_t count);

  // {0, 0} on a way without points.
  TCoordLL GetCoordLL(std::int32_t i) const noexcept { return FCoords != nullptr ? *PointArray(i) : TCoordLL{}; }
  void PutCoordLL(std::int32_t i, const TCoordLL& point) noexcept;
  std::int32_t Add(const TCoordLL& point);  // index of the new last point
  void Delete(std::int32_t i) noexcept;
  TCoordLL* PointArray(std::int32_t i) noexcept { return static_cast<TCoordLL*>(TabCoordItem(FCoords, i)); }
  const TCoordLL* PointArray(std::int32_t i) const noexcept {
    return static_cast<const TCoordLL*>(TabCoordItem(static_cast<const TTabCoordRecord*>(FCoords), i));
  }
  void Refresh() noexcept;  // drops the 3-D cache

  // The points as TPoint3D (12-byte items). With cacheArray the array is kept
  // as the cache and returned with one more hold; without it the cache is
  // dropped and a fresh array is returned. The caller always lets go of the
  // result with TabCoordFree.
  TabCoord Point3DArray(bool cacheArray);
  // As Point3DArray with TPoint3DDist items (16 bytes). Shares the cache slot:
  // a cached array of the other item size is rebuilt.
  TabCoord Point3DistArray(bool cacheArray);

  // A new way of the same class holding a copy of the points (nothing else).
  std::unique_ptr<TStoreWay> Clone() const;

  TBoxWH CalcBoxWH() const noexcept;
  // The smallest and largest longitude and latitude of the points (no
  // wrapping at 180 degrees); false on a way without points. Kept until the
  // points change: the drawing objects of a tile's row bands ask at once, so
  // the kept values are written and read atomically.
  bool PointExtent(TCoordLL& low, TCoordLL& high) const noexcept;
  TCoordLL Centroid(double& area) const noexcept;
  // Even-odd test over all points of the closed ring; for a ring whose box
  // crosses the antimeridian, western longitudes count as 360 degrees further
  // east. `zone` is ignored; callers pass 0.
  bool PointInPolygon(std::int32_t lon, std::int32_t lat, std::int32_t zone) const noexcept;
  bool PointOnPolyline(std::int32_t lon, std::int32_t lat, std::int32_t tolerance) const noexcept;

 protected:
  // Derived stores return a new empty object of their own class.
  virtual std::unique_ptr<TStoreWay> NewOfSameClass() const;

 private:
  TabCoord Build3D(bool withDist, bool cacheArray);
  // Every change to the points: drops the 3-D cache and the kept extent.
  void PointsChanged() noexcept;

  TabCoord FCoords = nullptr;
  TabCoord FCoords3D = nullptr;
  // PointExtent's values (west, south, east, north), valid when FExtentKept is 1.
  mutable std::int32_t FExtent[4] = {0, 0, 0, 0};
  mutable std::int32_t FExtentKept = 0;
};

}  // namespace tavra::viewer
