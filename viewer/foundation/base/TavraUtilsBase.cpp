/*
 * Supplies the arithmetic under the viewer's geometry: box unions on the circle of longitude, hit
 * tests, extended-precision functions, rotations and counted memory blocks, with the way class
 * built on top of them. A way keeps its points in a counted block; its edits first drop what was
 * derived from the old points, and the 3-D array and the extent are computed again when next asked
 * for. The polygon test and the centroid take the way's box first, because it tells whether the
 * ring crosses the antimeridian and western longitudes must be shifted by a full turn.
 */
#include "viewer/foundation/base/TavraUtilsBase.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "platform/Numeric.h"

namespace tavra::viewer {

using platform::RoundEven32;

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647, so an oversized width stays
// a large positive number.
std::int32_t Clamp32(std::int64_t v) noexcept {
  return static_cast<std::int32_t>(std::clamp(v, kInt32Min, kInt32Max));
}

// Truncation toward zero with NaN giving 0 and saturation at the 32-bit limits.
std::int32_t Trunc32(long double v) noexcept {
  // NaN has to go first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<long double>(kInt32Max)) return static_cast<std::int32_t>(kInt32Max);
  if (v <= static_cast<long double>(kInt32Min)) return static_cast<std::int32_t>(kInt32Min);
  return static_cast<std::int32_t>(v);
}

// x where the edge from (x, y) to (px, py) meets the horizontal line at
// `level`, as x + MulDiv(px - x, level - y, py - y). The caller guarantees
// py != y; the differences of valid coordinates fit 32 bits.
std::int64_t EdgeCrossingX(std::int64_t x, std::int32_t y, std::int64_t px, std::int32_t py,
                           std::int32_t level) noexcept {
  const std::int32_t dx = Clamp32(static_cast<std::int64_t>(px) - x);
  const std::int32_t dl = Clamp32(static_cast<std::int64_t>(level) - y);
  const std::int32_t dy = Clamp32(static_cast<std::int64_t>(py) - y);
  return static_cast<std::int64_t>(x) + platform::MulDiv(dx, dl, dy);
}

// The lower end of an edge counts and the upper end does not, so a vertex shared by a rising pair
// of edges is counted once: at level 5 the edge 5..10 straddles and the edge 0..5 does not. A
// horizontal edge fails both halves, which gives EdgeCrossingX its nonzero divisor.
bool StraddlesLevel(std::int32_t y, std::int32_t py, std::int32_t level) noexcept {
  return (y <= level && level < py) || (py <= level && level < y);
}

// A box of CalcBoxWH reaching east of 180 degrees: its ring crosses the antimeridian.
bool BoxCrossesAntimeridian(const TBoxWH& box) noexcept {
  // The sum needs 64 bits: a west edge near 972,000,000 plus a width near a full turn exceeds the
  // 32-bit range.
  return static_cast<std::int64_t>(box.XLo) + box.iLarg > kUnits180Degrees;
}

}  // namespace

// --- Records and boxes --------------------------------------------------------

TCoordLL MakeCoordLL(std::int32_t lon, std::int32_t lat) noexcept {
  return {lon, lat};
}
TCoordLL MakeCoordLLRaw(std::int32_t lon, std::int32_t lat) noexcept {
  return {lon, lat};
}
TPointXY MakePointXY(std::int32_t x, std::int32_t y) noexcept {
  return {x, y};
}
bool PointXYDiffers(const TPointXY& a, const TPointXY& b) noexcept {
  return a.X != b.X || a.Y != b.Y;
}

TBoxWH MakeBoxWH(std::int32_t xlo, std::int32_t yla, std::int32_t larg, std::int32_t haut) noexcept {
  return {xlo, yla, larg, haut};
}

// Both sizes must be 0. A stretch of meridian has width 0 but some height and is not empty, while
// the box of a single point is.
bool BoxWHIsEmpty(const TBoxWH& box) noexcept {
  return box.iLarg == 0 && box.iHaut == 0;
}

// All four edges count as inside, and the 64-bit differences cannot overflow. The longitude is
// compared as given, without wrapping.
bool CoordLLInBoxWH(const TCoordLL& point, const TBoxWH& box) noexcept {
  const std::int64_t dx = static_cast<std::int64_t>(point.XLo) - box.XLo;
  const std::int64_t dy = static_cast<std::int64_t>(point.YLa) - box.YLa;
  return dx >= 0 && dx <= box.iLarg && dy >= 0 && dy <= box.iHaut;
}

// Joins two boxes on the circle of longitude and picks the shorter way round when they lie on
// either side of longitude 0. West edge -900,000,000 with width 100,000,000 and west edge
// 900,000,000 with width 50,000,000 give a gap of 144,000,000, so the result starts at 900,000,000
// and is 244,000,000 wide instead of 1,850,000,000.
TBoxWH UnionBoxWH(const TBoxWH& a, const TBoxWH& b) noexcept {
  if (BoxWHIsEmpty(a)) return b;
  if (BoxWHIsEmpty(b)) return a;
  constexpr std::int64_t kTurn = kUnits360Degrees;
  const TBoxWH& west = (a.XLo < b.XLo) ? a : b;
  const TBoxWH& east = (&west == &a) ? b : a;
  const std::int64_t xL = west.XLo, wL = west.iLarg, xR = east.XLo, wR = east.iLarg;
  std::int64_t x = 0;
  std::int64_t w = 0;
  if (xL >= 0 || xR <= 0) {
    // Both on one side of 0: the plain span, never wider than a full turn
    // unless a box already was.
    x = xL;
    // The outer max keeps the west box's own width when the east box lies wholly inside it.
    w = std::max(std::min(xR + wR - xL, kTurn), wL);
  } else if (xL + wL >= xR + wR) {
    // The west box already reaches past the east one's end, so it covers both.
    x = xL;
    w = wL;
  } else {
    // Distance eastward from the east box's west edge, over the antimeridian, to the west box's
    // west edge.
    const std::int64_t gap = xL + kTurn - xR;
    // Same as gap + wL <= wR: the east box runs over the antimeridian far enough to contain the
    // whole west box.
    if (gap <= wR - wL) {
      x = xR;
      w = wR;
    } else {
      const std::int64_t across = wL + gap;  // eastward from R over the antimeridian
      const std::int64_t plain = xR + wR - xL;
      if (across <= plain) {
        x = xR;
        w = across;
      } else {
        x = xL;
        w = plain;
      }
      w = std::min(w, kTurn);
    }
  }
  TBoxWH r;
  r.XLo = static_cast<std::int32_t>(x);
  r.iLarg = Clamp32(w);
  r.YLa = std::min(a.YLa, b.YLa);
  r.iHaut =
      Clamp32(std::max(static_cast<std::int64_t>(b.YLa) + b.iHaut, static_cast<std::int64_t>(a.YLa) + a.iHaut) - r.YLa);
  return r;
}

// Plain minimum and maximum without wrapping. Empty boxes get no special treatment here, unlike in
// UnionBoxWH: their corner still stretches the result.
TBoxWH UnionBoxWHFlat(const TBoxWH& a, const TBoxWH& b) noexcept {
  TBoxWH r;
  r.XLo = std::min(a.XLo, b.XLo);
  r.YLa = std::min(a.YLa, b.YLa);
  r.iLarg =
      Clamp32(std::max(static_cast<std::int64_t>(a.XLo) + a.iLarg, static_cast<std::int64_t>(b.XLo) + b.iLarg) - r.XLo);
  r.iHaut =
      Clamp32(std::max(static_cast<std::int64_t>(a.YLa) + a.iHaut, static_cast<std::int64_t>(b.YLa) + b.iHaut) - r.YLa);
  return r;
}

// Right and Bottom are the largest coordinates themselves, not one past them, so a single point
// gives a rectangle of width and height 0.
TRect BoundsOfPointsXY(std::span<const TPointXY> points) noexcept {
  if (points.empty()) return {};
  TRect r{points[0].X, points[0].Y, points[0].X, points[0].Y};
  for (const TPointXY& p : points.subspan(1)) {
    r.Left = std::min(r.Left, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Right = std::max(r.Right, p.X);
    r.Bottom = std::max(r.Bottom, p.Y);
  }
  return r;
}

// Counts the edges that a ray going right from the point crosses; an odd count means inside. In
// the square 0..10 the point (5, 5) crosses just the edge at x = 10. Starting from the last point
// closes the ring, so the first point need not be repeated.
bool PointInPolygonXY(std::span<const TPointXY> points, std::int32_t x, std::int32_t y) noexcept {
  if (points.empty()) return false;
  bool inside = false;
  TPointXY prev = points.back();
  for (const TPointXY& q : points) {
    // The straddle test must stay on the left of &&, since it rules out the horizontal edges for
    // which the crossing would divide by zero.
    if (StraddlesLevel(q.Y, prev.Y, y) && x < EdgeCrossingX(q.X, q.Y, prev.X, prev.Y, y)) inside = !inside;
    prev = q;
  }
  return inside;
}

bool PointNearSegment(long double px, long double py, long double ax, long double ay, long double bx, long double by,
                      long double tolerance) noexcept {
  const long double dx = bx - ax;
  const long double dy = by - ay;
  const long double l = dx * dx + dy * dy;
  // A segment of length 0 has no direction to project on, and the divisions below would be by
  // zero.
  if (l == 0.0L) return false;
  // Position of the point's foot along the segment, 0 at a and 1 at b. For (0, 0)-(10, 0) and the
  // point (5, 3), t is 0.5 and the distance d is 3.
  const long double t = ((px - ax) * dx + (py - ay) * dy) / l;
  // Points beyond either end are refused even if the end itself is within tolerance. The negated
  // form also refuses NaN.
  if (!(t >= 0.0L && t <= 1.0L)) return false;
  const long double d = std::fabs(dx * (ay - py) - dy * (ax - px)) / std::sqrt(l);
  // The comparison is strict, so a tolerance of 0 matches nothing.
  return d < tolerance;
}

long double UnitsToDegrees(std::int32_t units) noexcept {
  return static_cast<long double>(units) / kUnitsPerDegree;
}

// --- Extended-precision functions ---------------------------------------------

long double MinExt(long double a, long double b) noexcept {
  return a < b ? a : b;
}
long double MaxExt(long double a, long double b) noexcept {
  return a > b ? a : b;
}
std::int32_t MinIntRound(std::int32_t a, std::int32_t b) noexcept {
  return a < b ? a : b;
}
std::int32_t MaxIntRound(std::int32_t a, std::int32_t b) noexcept {
  return a > b ? a : b;
}

// Takes off or adds one turn at most: 190 becomes -170, but 600 becomes 240 and is still out of
// range. Both 180 and -180 stay as they are.
long double NormalizeDegrees(long double x) noexcept {
  if (x > 180.0L) return x - 360.0L;
  if (x < -180.0L) return x + 360.0L;
  return x;
}

long double TanExt(long double x) noexcept {
  return std::tan(x);
}

void SinCosExt(long double x, long double& s, long double& c) noexcept {
  s = std::sin(x);
  c = std::cos(x);
}

// Zero counts as positive, so the result is never 0 and can be used as a factor.
long double SignExt(long double x) noexcept {
  return x < 0.0L ? -1.0L : 1.0L;
}

// Scaling by the larger side keeps the squares from overflowing: for 3 and 4 the ratio is 0.75,
// its root term 1.25 and the result 5.
long double HypotExt(long double a, long double b) noexcept {
  const long double big = std::max(std::fabs(a), std::fabs(b));
  const long double small = std::min(std::fabs(a), std::fabs(b));
  // Also catches two zeros, which would otherwise divide 0 by 0.
  if (small == 0.0L) return big;
  const long double ratio = small / big;
  return big * std::sqrt(ratio * ratio + 1.0L);
}

long double ArcTan2Ext(long double y, long double x) noexcept {
  return std::atan2(y, x);
}

long double ArcSinExt(long double x) noexcept {
  // Values that rounding has pushed to 1 or slightly past it take the line below and give a
  // quarter turn, where the square root would yield NaN.
  if (std::fabs(x) < 1.0L) return ArcTan2Ext(x, std::sqrt(1.0L - x * x));
  return SignExt(x) * kPi / 2.0L;
}

// Squares repeatedly and multiplies in the powers whose bit is set in n: for n = 10, binary 1010,
// these are base^2 and base^8. A negative n inverts the result at the end.
long double IntPowerExt(long double base, std::int64_t n) noexcept {
  // Adding 1 before negating keeps the smallest 64-bit value from overflowing.
  std::uint64_t m = n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  long double result = 1.0L;
  long double square = base;
  while (m != 0) {
    if (m & 1u) result *= square;
    m >>= 1;
    // Skips the square after the last bit, which nobody would use.
    if (m != 0) square *= square;
  }
  return n < 0 ? 1.0L / result : result;
}

long double PowerExt(long double base, long double exponent) noexcept {
  if (exponent == 0.0L) return 1.0L;
  if (base == 0.0L && exponent > 0.0L) return 0.0L;
  // Whole exponents go through multiplication, which also works for a negative base; the logarithm
  // below would give NaN for one.
  if (std::trunc(exponent) == exponent && std::fabs(exponent) <= static_cast<long double>(kInt32Max)) {
    return IntPowerExt(base, static_cast<std::int64_t>(exponent));
  }
  return std::exp(exponent * std::log(base));
}

// --- Sphere, vectors, quaternions and matrices ------------------------------------

TPoint3D CoordLLToPoint3D(const TCoordLL& point, std::int32_t altitude) noexcept {
  // The altitude is in the same units as the sphere's radius.
  const long double r = static_cast<long double>(kSphereRadius) + altitude;
  long double slon, clon, slat, clat;
  SinCosExt(point.XLo * kRadiansPerUnit, slon, clon);
  SinCosExt(point.YLa * kRadiansPerUnit, slat, clat);
  // Y points to the north pole, Z to longitude 0 on the equator and X to 90 degrees east, so the
  // position (0, 0) becomes (0, 0, r).
  return {RoundEven32(r * clat * slon), RoundEven32(r * slat), RoundEven32(r * clat * clon)};
}

TVector3 CoordLLToVector(const TCoordLL& point) noexcept {
  const TPoint3D p = CoordLLToPoint3D(point, 0);
  return MakeVector3(p.X, p.Y, p.Z);
}

// The vector must have length 1, because Y goes straight into the arc sine. Both angles are
// truncated toward zero, not rounded.
void VectorToCoordLL(const TVector3& v, TCoordLL& point) noexcept {
  point.YLa = Trunc32(ArcSinExt(v.Y) * kUnitsPerRadian);
  // On the polar axis every longitude is the same point: keep the caller's.
  if (v.X != 0.0L || v.Z != 0.0L) point.XLo = Trunc32(ArcTan2Ext(v.X, v.Z) * kUnitsPerRadian);
}

TVector3 MakeVector3(long double x, long double y, long double z) noexcept {
  TVector3 v{x, y, z};
  NormalizeVector3(v);
  return v;
}

void NormalizeVector3(TVector3& v) noexcept {
  const long double sq = v.X * v.X + v.Y * v.Y + v.Z * v.Z;
  // Vectors shorter than 1e-20 are left as they are, so a zero vector stays zero instead of
  // turning into NaN. Callers cannot count on length 1 for such input.
  if (!(sq >= 1e-40L)) return;
  const long double len = std::sqrt(sq);
  v.X /= len;
  v.Y /= len;
  v.Z /= len;
}

// The product is normalized again, so a positive factor applied by ScaleMatrix has no effect on
// the direction returned here.
TVector3 MatrixMulVector(const TMatrix& m, const TVector3& v) noexcept {
  return MakeVector3(m[0] * v.X + m[1] * v.Y + m[2] * v.Z, m[3] * v.X + m[4] * v.Y + m[5] * v.Z,
                     m[6] * v.X + m[7] * v.Y + m[8] * v.Z);
}

// The angle is in radians, and the axis must have length 1 for the quaternion to be of unit
// length, as QuaternionToMatrix expects.
TQuaternion QuaternionFromAxisAngle(const TVector3& axis, long double angle) noexcept {
  long double s, c;
  SinCosExt(angle / 2.0L, s, c);
  return {axis.X * s, axis.Y * s, axis.Z * s, c};
}

// The angles are in degrees, and the X rotation enters as 180 - xrot: xrot = 180 with the others 0
// gives the identity (0, 0, 0, 1), while three zeros give a half turn about X.
TQuaternion QuaternionFromEuler(long double xrot, long double yrot, long double zrot) noexcept {
  constexpr long double kRadPerDeg = kPi / 180.0L;
  long double sx, cx, sy, cy, sz, cz;
  SinCosExt((180.0L - xrot) / 2.0L * kRadPerDeg, sx, cx);
  SinCosExt(yrot / 2.0L * kRadPerDeg, sy, cy);
  SinCosExt(zrot / 2.0L * kRadPerDeg, sz, cz);
  return {cy * sx * cz - sy * cx * sz, cy * sx * sz + sy * cx * cz, cy * cx * sz - sy * sx * cz,
          cy * cx * cz + sy * sx * sz};
}

// Needs a unit quaternion. The signs of the w terms are such that MatrixMulVector turns against
// the right-hand sense: a quarter turn about Z, with z = w = sqrt(1/2), takes (1, 0, 0) to (0, -1,
// 0).
TMatrix QuaternionToMatrix(const TQuaternion& q) noexcept {
  const long double x = q.X, y = q.Y, z = q.Z, w = q.W;
  return {1.0L - 2.0L * (y * y + z * z), 2.0L * (x * y + w * z),        2.0L * (x * z - w * y),
          2.0L * (x * y - w * z),        1.0L - 2.0L * (x * x + z * z), 2.0L * (y * z + w * x),
          2.0L * (x * z + w * y),        2.0L * (y * z - w * x),        1.0L - 2.0L * (x * x + y * y)};
}

void ScaleMatrix(TMatrix& m, long double factor) noexcept {
  for (long double& e : m) e *= factor;
}

void TransposeMatrix(const TMatrix& m, TMatrix& t) noexcept {
  const TMatrix src = m;  // m and t may be the same matrix
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t[r * 3 + c] = src[c * 3 + r];
}

// --- Model class registration -------------------------------------------------------

ModelClassRegistry& ModelClasses() {
  // Built on the first call, so classes can be registered during static initialization without
  // depending on the order of the source files.
  static ModelClassRegistry registry;
  return registry;
}

void RegisterModelClass(const TModelClass& modelClass) {
  ModelClasses().Register(modelClass.Name, modelClass.Type, modelClass.Create);
}

void RegisterModelClasses(std::span<const TModelClass> classes) {
  for (const TModelClass& c : classes) RegisterModelClass(c);
}

// --- TabCoord -------------------------------------------------------------------------

namespace {

// Size of header plus items, computed in 64 bits so that the product of two 32-bit numbers cannot
// wrap. The name in `where` only serves the error message.
std::size_t BlockBytes(std::int32_t itemSize, std::int32_t count, const char* where) {
  if (itemSize < 0 || count < 0) {
    throw ETavraException(std::string(where) + ": negative item size " + std::to_string(itemSize) + " or count " +
                          std::to_string(count));
  }
  const std::uint64_t bytes = sizeof(TTabCoordRecord) + static_cast<std::uint64_t>(itemSize) * count;
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
    throw ETavraException(std::string(where) + ": block of " + std::to_string(count) + " items too large");
  }
  return static_cast<std::size_t>(bytes);
}

}  // namespace

// The items are left uninitialized, so the caller has to fill them before reading. RefCount 0
// makes the caller the single holder.
TabCoord TabCoordNew(std::int32_t itemSize, std::int32_t count) {
  void* block = std::malloc(BlockBytes(itemSize, count, "TabCoordNew"));
  if (block == nullptr) throw std::bad_alloc();
  return new (block) TTabCoordRecord{count, itemSize, 0, 0};
}

// The copy starts with one holder, however many the source has. Items are copied byte by byte, so
// pointers among them still lead to the same objects.
TabCoord TabCoordCopy(const TTabCoordRecord* array) {
  if (array == nullptr) return nullptr;
  TabCoord copy = TabCoordNew(array->Itemsize, array->Count);
  std::memcpy(TabCoordItems(copy), TabCoordItems(array), static_cast<std::size_t>(array->Itemsize) * array->Count);
  return copy;
}

TTavraRoot* TabCoordObject(const TTabCoordRecord* array, std::int32_t i) noexcept {
  TTavraRoot* object = nullptr;
  std::memcpy(&object, TabCoordItem(array, i), sizeof object);
  return object;
}

// Deletes nothing: the replaced pointer goes back to the caller, who must decide what becomes of
// its object.
TTavraRoot* TabCoordExchange(TabCoord array, std::int32_t i, TTavraRoot* object) noexcept {
  TTavraRoot* previous = TabCoordObject(array, i);
  std::memcpy(TabCoordItem(array, i), &object, sizeof object);
  return previous;
}

void TabCoordAddRef(TabCoord array) noexcept {
  ++array->RefCount;
}
// Lowers the count without ever freeing the block, so it is meant for when another holder remains;
// TabCoordFree is the call that can end a block.
void TabCoordRelease(TabCoord array) noexcept {
  --array->RefCount;
}

// Gives up one hold and frees the block with the last one: with RefCount 1 the first call lowers
// it to 0 and the second holder's call frees. The caller's pointer is cleared in each case, so
// repeating the call on it does nothing.
void TabCoordFree(TabCoord& array) noexcept {
  TabCoord block = array;
  array = nullptr;
  if (block == nullptr) return;
  if (block->RefCount > 0) {
    --block->RefCount;
    return;
  }
  std::free(block);
}

// The block may move, so item pointers taken earlier are invalid afterwards. Other holders would
// keep the old address, hence resize only an array with a single holder.
void TabCoordSetCount(TabCoord& array, std::int32_t count) {
  if (array == nullptr) throw ETavraException("TabCoordSetCount: no array to resize");
  const std::int32_t old = array->Count;
  if (count == old) return;
  const std::size_t bytes = BlockBytes(array->Itemsize, count, "TabCoordSetCount");
  // A growing block keeps its place while it has room and otherwise moves to
  // one half again as large: chains are built item by item, and a realloc to
  // the exact size copies the whole block at every step wherever the
  // allocator cannot grow it in place.
  const std::size_t room = ::malloc_usable_size(array);
  if (count < old || bytes > room) {
    // Shrinking asks for the exact size. Growing past a room of 1,000 bytes to 1,008 asks for
    // 1,500, so the next items fit without a move.
    const std::size_t target = count < old ? bytes : std::max(bytes, room + room / 2);
    void* block = std::realloc(array, target);
    // A failed realloc leaves the old block alive, and `array` still points to it with its old
    // count.
    if (block == nullptr) throw std::bad_alloc();
    array = static_cast<TabCoord>(block);
  }
  // Neither realloc nor the spare room is cleared, and the room may still hold bytes of items
  // deleted before.
  if (count > old) {
    std::memset(TabCoordItems(array) + static_cast<std::ptrdiff_t>(old) * array->Itemsize, 0,
                static_cast<std::size_t>(count - old) * array->Itemsize);
  }
  array->Count = count;
}

// Opens a place at i by moving the later items up; an index outside the old items leaves the new
// zeroed item at the end. After a move the place still holds the old item's bytes until the caller
// writes it.
void TabCoordInsert(TabCoord& array, std::int32_t i) {
  if (array == nullptr) throw ETavraException("TabCoordInsert: no array to grow");
  const std::int32_t old = array->Count;
  if (old == std::numeric_limits<std::int32_t>::max()) throw ETavraException("TabCoordInsert: array is full");
  TabCoordSetCount(array, old + 1);
  if (i >= 0 && i < old) {
    std::memmove(TabCoordItem(array, i + 1), TabCoordItem(array, i),
                 static_cast<std::size_t>(old - i) * array->Itemsize);
  }
}

// Lowers the count but keeps the block's size, so nothing can fail and a later insert can reuse
// the room. With 5 items and i = 1, three items move down.
void TabCoordDelete(TabCoord& array, std::int32_t i) noexcept {
  if (array == nullptr || i < 0 || i >= array->Count) return;
  std::memmove(TabCoordItem(array, i), TabCoordItem(array, i + 1),
               static_cast<std::size_t>(array->Count - i - 1) * array->Itemsize);
  --array->Count;
}

// --- TStoreWay ------------------------------------------------------------------------

TStoreWay::~TStoreWay() {
  // Each call gives up this way's hold; a 3-D array that a caller still holds lives on.
  TabCoordFree(FCoords);
  TabCoordFree(FCoords3D);
}

void TStoreWay::SetCount(std::int32_t count) {
  PointsChanged();
  if (FCoords == nullptr) {
    FCoords = TabCoordNew(kCoordLLItemSize, count);
    // TabCoordNew does not clear its items, whereas TabCoordSetCount zeroes those it adds; this
    // makes both branches agree.
    std::memset(TabCoordItems(FCoords), 0, static_cast<std::size_t>(count) * kCoordLLItemSize);
  } else {
    TabCoordSetCount(FCoords, count);
  }
}

void TStoreWay::PutCoordLL(std::int32_t i, const TCoordLL& point) noexcept {
  PointsChanged();
  *PointArray(i) = point;
}

std::int32_t TStoreWay::Add(const TCoordLL& point) {
  PointsChanged();
  if (FCoords == nullptr) {
    FCoords = TabCoordNew(kCoordLLItemSize, 1);
  } else {
    // Inserting at the count itself appends without moving any item.
    TabCoordInsert(FCoords, FCoords->Count);
  }
  const std::int32_t last = FCoords->Count - 1;
  *PointArray(last) = point;
  return last;
}

void TStoreWay::Delete(std::int32_t i) noexcept {
  PointsChanged();
  TabCoordDelete(FCoords, i);
}

void TStoreWay::Refresh() noexcept {
  TabCoordFree(FCoords3D);
}

// Has to run in every method that changes points, or the 3-D array and the extent would go on
// describing the old ones. The relaxed store orders nothing, so edits must not overlap with
// readers on other threads.
void TStoreWay::PointsChanged() noexcept {
  Refresh();
  std::atomic_ref<std::int32_t>(FExtentKept).store(0, std::memory_order_relaxed);
}

// Smallest and largest coordinates, kept after the first call. It pays no heed to the
// antimeridian, unlike CalcBoxWH, and leaves both outputs untouched when there are no points.
bool TStoreWay::PointExtent(TCoordLL& low, TCoordLL& high) const noexcept {
  const std::int32_t n = Count();
  if (n <= 0) return false;
  std::atomic_ref<std::int32_t> kept(FExtentKept);
  std::int32_t e[4];
  // Acquire pairs with the release store below: a thread that sees 1 also sees all four values.
  if (kept.load(std::memory_order_acquire) == 1) {
    for (int k = 0; k < 4; ++k) e[k] = std::atomic_ref<std::int32_t>(FExtent[k]).load(std::memory_order_relaxed);
  } else {
    const TCoordLL* pts = PointArray(0);
    e[0] = e[2] = pts[0].XLo;
    e[1] = e[3] = pts[0].YLa;
    for (std::int32_t i = 1; i < n; ++i) {
      e[0] = std::min(e[0], pts[i].XLo), e[2] = std::max(e[2], pts[i].XLo);
      e[1] = std::min(e[1], pts[i].YLa), e[3] = std::max(e[3], pts[i].YLa);
    }
    // Objects drawing at once store the same values.
    for (int k = 0; k < 4; ++k) std::atomic_ref<std::int32_t>(FExtent[k]).store(e[k], std::memory_order_relaxed);
    kept.store(1, std::memory_order_release);
  }
  low = TCoordLL{e[0], e[1]};
  high = TCoordLL{e[2], e[3]};
  return true;
}

TabCoord TStoreWay::Point3DArray(bool cacheArray) {
  return Build3D(false, cacheArray);
}

TabCoord TStoreWay::Point3DistArray(bool cacheArray) {
  return Build3D(true, cacheArray);
}

// In both modes the caller gets a hold of its own and ends it with TabCoordFree. With caching the
// way keeps a second one: the new block starts at RefCount 0, goes to 1 for the caller and returns
// to 0 when the caller frees it.
TabCoord TStoreWay::Build3D(bool withDist, bool cacheArray) {
  const std::int32_t itemSize = withDist ? kPoint3DDistItemSize : kPoint3DItemSize;
  // The two kinds of array share one cache field and are told apart by item size, so asking for
  // the other kind drops the kept one. An uncached request drops it as well.
  if (!cacheArray || (FCoords3D != nullptr && FCoords3D->Itemsize != itemSize)) Refresh();
  TabCoord result = FCoords3D;
  if (result == nullptr) {
    const std::int32_t n = Count();
    result = TabCoordNew(itemSize, n);
    for (std::int32_t i = 0; i < n; ++i) {
      const TCoordLL& p = *PointArray(i);
      const TPoint3D p3 = CoordLLToPoint3D(p, 0);
      if (withDist) {
        TPoint3DDist item;
        item.P = p3;
        if (i > 0) {
          const TCoordLL& q = *PointArray(i - 1);
          // Longitude step plus latitude step from the previous point, not the straight distance:
          // 300 east and 400 north give 700.
          item.Dist = Clamp32(std::abs(static_cast<std::int64_t>(p.XLo) - q.XLo) +
                              std::abs(static_cast<std::int64_t>(p.YLa) - q.YLa));
        }
        std::memcpy(TabCoordItem(result, i), &item, sizeof item);
      } else {
        std::memcpy(TabCoordItem(result, i), &p3, sizeof p3);
      }
    }
    if (cacheArray) FCoords3D = result;
  }
  if (cacheArray) TabCoordAddRef(result);
  return result;
}

std::unique_ptr<TStoreWay> TStoreWay::NewOfSameClass() const {
  return std::make_unique<TStoreWay>();
}

// Copies the points alone; the clone builds its own 3-D array when asked.
std::unique_ptr<TStoreWay> TStoreWay::Clone() const {
  std::unique_ptr<TStoreWay> copy = NewOfSameClass();
  copy->FCoords = TabCoordCopy(FCoords);
  return copy;
}

TBoxWH TStoreWay::CalcBoxWH() const noexcept {
  const std::int32_t n = Count();
  if (n == 0) return {};
  const TCoordLL* pts = PointArray(0);
  // Quadrant numbers -2 .. 2; a step from a negative to a positive one (or
  // back) crosses the antimeridian.
  auto quadrant = [](std::int32_t lon) { return lon / kUnits90Degrees; };
  // Starting from the last point counts the closing edge as well. Division truncates toward zero,
  // so longitudes within 90 degrees of 0 fall in quadrant 0 and a step between them is no
  // crossing.
  std::int32_t prevQ = quadrant(pts[n - 1].XLo);
  std::int32_t crossings = 0;
  // These starting values cannot reach the box: they are read only after a crossing, which needs
  // both a positive and a negative longitude.
  std::int32_t minNonNeg = std::numeric_limits<std::int32_t>::max();
  std::int32_t maxNeg = std::numeric_limits<std::int32_t>::min();
  std::int32_t minLon = pts[0].XLo, maxLon = pts[0].XLo, minLat = pts[0].YLa, maxLat = pts[0].YLa;
  for (std::int32_t i = 0; i < n; ++i) {
    const TCoordLL p = pts[i];
    const std::int32_t q = quadrant(p.XLo);
    if ((q < 0 && prevQ > 0) || (q > 0 && prevQ < 0)) ++crossings;
    prevQ = q;
    if (p.XLo >= 0)
      minNonNeg = std::min(minNonNeg, p.XLo);
    else
      maxNeg = std::max(maxNeg, p.XLo);
    minLon = std::min(minLon, p.XLo);
    maxLon = std::max(maxLon, p.XLo);
    minLat = std::min(minLat, p.YLa);
    maxLat = std::max(maxLat, p.YLa);
  }
  TBoxWH box;
  box.YLa = minLat;
  box.iHaut = Clamp32(static_cast<std::int64_t>(maxLat) - minLat);
  if (crossings % 2 == 1) {
    // The way encircles a pole.
    box.XLo = -971'999'999;
    // Ends at 971,999,999, just short of 180 degrees, so BoxCrossesAntimeridian answers false and
    // no longitudes are shifted for such a ring.
    box.iLarg = 1'943'999'998;
  } else if (crossings > 0) {
    // Runs east from the smallest non-negative longitude to the largest negative one. For
    // 918,000,000 and -918,000,000 (170 E and 170 W) the width is 108,000,000, or 20 degrees.
    box.XLo = minNonNeg;
    box.iLarg = Clamp32(static_cast<std::int64_t>(kUnits360Degrees) + maxNeg - minNonNeg);
  } else {
    box.XLo = minLon;
    box.iLarg = Clamp32(static_cast<std::int64_t>(maxLon) - minLon);
  }
  return box;
}

// Centre of the ring by the shoelace sums, with longitude and latitude taken as plane coordinates.
// The area stays 0 for fewer than three points, where the point itself or the midpoint is
// returned.
TCoordLL TStoreWay::Centroid(double& area) const noexcept {
  area = 0.0;
  const std::int32_t n = Count();
  if (n == 0) return {};
  const TCoordLL* pts = PointArray(0);
  if (n == 1) return pts[0];
  if (n == 2) {
    return {static_cast<std::int32_t>((static_cast<std::int64_t>(pts[0].XLo) + pts[1].XLo) / 2),
            static_cast<std::int32_t>((static_cast<std::int64_t>(pts[0].YLa) + pts[1].YLa) / 2)};
  }
  const bool crossesAntimeridian = BoxCrossesAntimeridian(CalcBoxWH());
  auto xOf = [&](std::int32_t i) {
    long double x = pts[i].XLo * kRadiansPerUnit;
    // Moves the western part of a crossing ring east by a full turn, so that its edges stay short.
    if (crossesAntimeridian && pts[i].XLo <= -kUnits90Degrees) x += 2.0L * kPi;
    return x;
  };
  long double s = 0.0L, sx = 0.0L, sy = 0.0L;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t j = (i + 1 == n) ? 0 : i + 1;
    const long double xi = xOf(i), yi = pts[i].YLa * kRadiansPerUnit;
    const long double xj = xOf(j), yj = pts[j].YLa * kRadiansPerUnit;
    const long double c = xi * yj - xj * yi;
    s += c;
    sx += (xi + xj) * c;
    sy += (yi + yj) * c;
  }
  // Square radians to square minutes of arc, scaled for comparing areas.
  const long double minutesPerRadian = 10800.0L / kPi;
  // The sum is positive or negative by the ring's direction; fabs makes the area independent of
  // it.
  area = static_cast<double>(std::fabs((s / 2.0L) * minutesPerRadian * minutesPerRadian / 3.429904L) * 1'000'000.0L);
  long double cx = sx, cy = sy;
  if (s != 0.0L) {
    // s is twice the signed area, so dividing by 3s is the usual division by six times the area,
    // and the sign cancels out.
    cx = sx / (3.0L * s);
    // Undoes the shift of xOf when the centre lies past 180 degrees.
    if (cx >= kPi) cx -= 2.0L * kPi;
    cy = sy / (3.0L * s);
  }
  return {RoundEven32(cx * kUnitsPerRadian), RoundEven32(cy * kUnitsPerRadian)};
}

bool TStoreWay::PointInPolygon(std::int32_t lon, std::int32_t lat, std::int32_t /*zone*/) const noexcept {
  const std::int32_t n = Count();
  if (n == 0) return false;
  const TCoordLL* pts = PointArray(0);
  // One even-odd test over every vertex. A ring whose box crosses the
  // antimeridian is taken east of it: its western longitudes (and the
  // point's) gain 360 degrees, so its edges never jump across the map.
  const bool crossesAntimeridian = BoxCrossesAntimeridian(CalcBoxWH());
  const auto x = [crossesAntimeridian](std::int32_t l) {
    return crossesAntimeridian && l < 0 ? static_cast<std::int64_t>(l) + kUnits360Degrees : std::int64_t{l};
  };
  // The point is shifted by the same rule as the ring: between 918,000,000 and -918,000,000, which
  // becomes 1,026,000,000, a point at -945,000,000 becomes 999,000,000 and falls inside.
  const std::int64_t px = x(lon);
  bool inside = false;
  TCoordLL prev = pts[n - 1];
  for (std::int32_t i = 0; i < n; ++i) {
    const TCoordLL p = pts[i];
    if (StraddlesLevel(p.YLa, prev.YLa, lat) && EdgeCrossingX(x(p.XLo), p.YLa, x(prev.XLo), prev.YLa, lat) > px) {
      inside = !inside;
    }
    prev = p;
  }
  return inside;
}

// The tolerance is in global units, on longitude and latitude taken as a plane. The line is open:
// no segment joins the last point to the first, and a single point never matches.
bool TStoreWay::PointOnPolyline(std::int32_t lon, std::int32_t lat, std::int32_t tolerance) const noexcept {
  const std::int32_t n = Count();
  if (n < 2) return false;
  const TCoordLL* pts = PointArray(0);
  for (std::int32_t i = 1; i < n; ++i) {
    if (PointNearSegment(lon, lat, pts[i - 1].XLo, pts[i - 1].YLa, pts[i].XLo, pts[i].YLa, tolerance)) return true;
  }
  return false;
}

}  // namespace tavra::viewer
