/*
 * Turns the delta-coded vertices of a way into absolute positions and adds vertices along long
 * segments. RebuildTileWayVertices first sums the deltas from the corner of the tile box and marks
 * edges that lie on zoom-20 grid lines, then runs the insertion passes that suit the way's kind,
 * and last writes positions and marks back into LolaBis and Refs. Each pass builds a new list from
 * the one before, so later passes split what earlier ones left. Added vertices are charged to an
 * optional budget, which is atomic so that several ways can draw on it at once.
 */
#include "viewer/foundation/tiles/TileWayVertices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "UnitCommune/StoreError.h"
#include "viewer/foundation/style/FeatureCatalogue.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "platform/Numeric.h"

namespace tavra::viewer {

namespace {

// Measured in zoom-20 tiles. A column is 3,600,000,000 / 1,048,576, or about 3433 coordinate units
// wide, so a longitude within about 34 units of a line counts as on it.
constexpr long double kGridTolerance = 0.01L;
constexpr long double kZoom20Columns = 1048576.0L;  // 2^20
constexpr long double kZoom20HalfRows = 524288.0L;  // 2^19
constexpr long double kCoordScale = 1e7L;

// The positions are 64-bit so that a sum can leave the 32-bit range and still be checked. Mark is
// read from Refs and written back there as 0 or 1.
struct Vertex {
  std::int64_t Lon = 0;
  std::int64_t Lat = 0;
  std::uint8_t Mark = 0;
};
using Vertices = std::vector<Vertex>;

bool OnGridLine(long double c) noexcept {
  return std::fabs(c - std::nearbyint(c)) < kGridTolerance;
}

// Counts the extra vertices of a way against the block's budget before they are made.
class ExtraCounter {
 public:
  ExtraCounter(TAddedVertexBudget* budget, std::string_view where, std::int64_t id)
      : budget_(budget), where_(where), id_(id) {}
  void Take(std::int64_t n) const {
    // Without a budget there is no limit.
    if (budget_ == nullptr || n <= 0) return;
    std::int64_t left = budget_->Remaining.load(std::memory_order_relaxed);
    do {
      if (n > left) {
        throw pbf::EStoreError(std::string(where_) + ": way " + std::to_string(id_) +
                               " adds more extra vertices than the tile's budget (" +
                               std::to_string(kAddedVerticesPerByte) + " per decoded byte)");
      }
    } while (!budget_->Remaining.compare_exchange_weak(left, left - n, std::memory_order_relaxed));
  }

 private:
  TAddedVertexBudget* budget_;
  std::string_view where_;
  std::int64_t id_;
};

// Count of steps of `step` that fit in `length`, bounded.
std::int64_t StepCount(std::int64_t length, std::int64_t step) noexcept {
  // The last step may fall on the end of the segment: length 100 with step 25 gives 4, the fourth
  // on the end vertex itself. The final loop of RebuildTileWayVertices drops that repeat.
  return std::min(length / step, kMaxExtraPerSegment);
}

// Copies the vertices, inserting after each vertex what `extra` gives for the
// segment to the next one.
template <typename Extra>
Vertices InsertBetween(const Vertices& in, Extra extra) {
  Vertices out;
  out.reserve(in.size() * 3);
  for (std::size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    // The references point into in, so they stay valid while out grows. The last vertex has no
    // segment after it; a ring is not closed here.
    if (i + 1 < in.size()) extra(in[i], in[i + 1], out);
  }
  return out;
}

// Vertices every `step` along longitude from a towards b at latitude a.Lat.
void StepAlongLon(const Vertex& a, const Vertex& b, std::int64_t step, std::uint8_t mark, const ExtraCounter& count,
                  Vertices& out) {
  const std::int64_t d = b.Lon - a.Lon;
  const std::int64_t n = StepCount(std::llabs(d), step);
  count.Take(n);
  // The step takes the sign of the direction: from 100 to 0 with step 30 there are three vertices,
  // at 70, 40 and 10.
  const std::int64_t s = d < 0 ? -step : step;
  for (std::int64_t k = 1; k <= n; ++k) out.push_back({a.Lon + k * s, a.Lat, mark});
}

void StepAlongLat(const Vertex& a, const Vertex& b, std::int64_t step, std::uint8_t mark, const ExtraCounter& count,
                  Vertices& out) {
  const std::int64_t d = b.Lat - a.Lat;
  const std::int64_t n = StepCount(std::llabs(d), step);
  count.Take(n);
  const std::int64_t s = d < 0 ? -step : step;
  for (std::int64_t k = 1; k <= n; ++k) out.push_back({a.Lon, a.Lat + k * s, mark});
}

// Vertices at fractions k x step / length of a segment longer than `step`.
void StepAlongSegment(const Vertex& a, const Vertex& b, std::int64_t step, const ExtraCounter& count, Vertices& out) {
  const long double dx = static_cast<long double>(b.Lon - a.Lon);
  const long double dy = static_cast<long double>(b.Lat - a.Lat);
  const long double length = std::sqrt(dx * dx + dy * dy);
  if (length <= static_cast<long double>(step)) return;
  long double stepUsed = static_cast<long double>(step);
  // Unlike StepCount, this never counts the end vertex: length 100 with step 25 gives 3 vertices,
  // at 25, 50 and 75, and length 110 gives 4.
  std::int64_t n = static_cast<std::int64_t>(std::ceil(length / stepUsed)) - 1;
  if (n > kMaxExtraPerSegment) {
    n = kMaxExtraPerSegment;
    // With the count capped, the step is stretched so that the vertices still divide the whole
    // segment into n + 1 equal parts.
    stepUsed = length / static_cast<long double>(n + 1);
  }
  count.Take(n);
  for (std::int64_t k = 1; k <= n; ++k) {
    const long double t = static_cast<long double>(k) * stepUsed / length;
    const std::int64_t lon = a.Lon == b.Lon ? a.Lon : platform::RoundEven64(static_cast<long double>(a.Lon) + t * dx);
    const std::int64_t lat = a.Lat == b.Lat ? a.Lat : platform::RoundEven64(static_cast<long double>(a.Lat) + t * dy);
    out.push_back({lon, lat, 0});
  }
}

bool IsOutlineWay(std::int64_t id) noexcept {
  return pbf::IsStoreMadeWayId(id);
}

}  // namespace

std::int32_t StoreCoordToUnits(std::int32_t value) noexcept {
  // |x| < 2^31 x 0.54, so the product and its fraction are exact in extended precision.
  const long double x = static_cast<long double>(value) * kStoreCoordToUnits;
  auto t = static_cast<std::int64_t>(x);  // toward zero
  const long double frac = x - static_cast<long double>(t);
  // Rounds to nearest with halves going to the even number: 2.5 gives 2, 3.5 gives 4, -2.5 gives
  // -2 and -3.5 gives -4.
  if (frac > 0.5L || (frac == 0.5L && (t & 1) != 0)) {
    ++t;
  } else if (frac < -0.5L || (frac == -0.5L && (t & 1) != 0)) {
    --t;
  }
  return static_cast<std::int32_t>(t);
}

namespace {

std::int64_t AddedVertexAllowance(std::size_t decodedBytes) noexcept {
  // The size is limited before the multiplication, which bounds the product.
  const auto bytes = static_cast<std::int64_t>(std::min<std::size_t>(decodedBytes, std::size_t{1} << 40));
  return bytes * kAddedVerticesPerByte;
}

}  // namespace

TAddedVertexBudget AddedVertexBudget(std::size_t decodedBytes) noexcept {
  // The floor leaves a small block room to add vertices. GrantAddedVertices adds the bare
  // allowance, so the floor counts once per budget, not once per grant.
  return TAddedVertexBudget(std::max(kAddedVerticesFloor, AddedVertexAllowance(decodedBytes)));
}

void GrantAddedVertices(TAddedVertexBudget& budget, std::size_t decodedBytes) noexcept {
  budget.Remaining.fetch_add(AddedVertexAllowance(decodedBytes), std::memory_order_relaxed);
}

bool IsDensifiedRoadFeature(std::uint32_t line) noexcept {
  return line == 66 || line == 69 || line == 70 || (line >= 76 && line <= 80);
}

bool OnZoom20ColumnLine(std::int32_t lon) noexcept {
  // Longitude 0 gives 524288 and lies on a line; 1000 units further east gives about 524288.29 and
  // does not.
  return OnGridLine((static_cast<long double>(lon) / kCoordScale / 360.0L + 0.5L) * kZoom20Columns);
}

bool OnZoom20RowLine(std::int32_t lat) noexcept {
  const long double phi = static_cast<long double>(lat) / kCoordScale * std::numbers::pi_v<long double> / 180.0L;
  const long double s = std::sin(phi);
  // The logarithm below has no finite value at the poles.
  if (s >= 1.0L || s <= -1.0L) return false;
  const long double r =
      (1.0L - std::log((1.0L + s) / (1.0L - s)) / (2.0L * std::numbers::pi_v<long double>)) * kZoom20HalfRows;
  return OnGridLine(r);
}

// Call it once per way: it reads LolaBis as deltas and leaves absolute positions there, which a
// second call would sum again. The work is done on a separate list, so a way that throws keeps its
// vertices and Refs as they were, though budget it has already taken is not given back.
void RebuildTileWayVertices(pbf::TWayLoLaRecord& way, const TTileBox& box, std::string_view where,
                            TAddedVertexBudget* budget) {
  const std::size_t n = way.LolaBis.size();
  if (n == 0) {
    way.Refs.clear();
    return;
  }
  const ExtraCounter count(budget, where, way.Id);
  const bool gridMarks = !way.AreaFeature.empty() && IsBuiltInAreaFeature(way.AreaFeature.front());
  Vertices v(n);
  bool longEdge = false;
  auto checkRange = [&](std::int64_t value, std::size_t i) {
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
      throw pbf::EStoreError(std::string(where) + ": way " + std::to_string(way.Id) + " vertex " + std::to_string(i) +
                             " lies outside the coordinate range");
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    v[i].Mark = (i < way.Refs.size() && way.Refs[i] != 0) ? 1 : 0;
    // The first delta counts from the box corner and each later one from the vertex before: with
    // DepX 1000, the deltas 5, 3, -2 give 1005, 1008, 1006.
    const std::int64_t baseLon = i == 0 ? box.DepX : v[i - 1].Lon;
    const std::int64_t baseLat = i == 0 ? box.DepY : v[i - 1].Lat;
    v[i].Lon = baseLon + way.LolaBis[i].Lon;
    // Checked at each vertex, before the value is narrowed for the grid test and before the next
    // delta is added to it.
    checkRange(v[i].Lon, i);
    if (gridMarks && i > 0 && v[i].Lon == v[i - 1].Lon && OnZoom20ColumnLine(static_cast<std::int32_t>(v[i].Lon))) {
      v[i].Mark = v[i - 1].Mark = 1;
    }
    v[i].Lat = baseLat + way.LolaBis[i].Lat;
    checkRange(v[i].Lat, i);
    if (gridMarks && i > 0 && v[i].Lat == v[i - 1].Lat) {
      if (std::llabs(v[i].Lon - v[i - 1].Lon) > kGridEdgeStep) longEdge = true;
      if (OnZoom20RowLine(static_cast<std::int32_t>(v[i].Lat))) v[i].Mark = v[i - 1].Mark = 1;
    }
  }

  // Must wait until the loop above is done, because a vertex may get its mark only when the edge
  // after it is read.
  if (longEdge) {
    v = InsertBetween(v, [&count](const Vertex& a, const Vertex& b, Vertices& out) {
      if (a.Mark == 1 && b.Mark == 1 && a.Lat == b.Lat && std::llabs(b.Lon - a.Lon) > kGridEdgeStep) {
        StepAlongLon(a, b, kGridEdgeStep, 1, count, out);
      }
    });
  }
  if (IsOutlineWay(way.Id) && v.back().Lat == v.front().Lat && way.SpecialFeatures != kCoastLineSpecial) {
    v = InsertBetween(v, [&count](const Vertex& a, const Vertex& b, Vertices& out) {
      if (std::llabs(b.Lon - a.Lon) > kOutlineStep1e7) StepAlongLon(a, b, kOutlineStep1e7, 1, count, out);
    });
    // Vertices that came in unmarked are marked too, not just the added ones.
    for (auto& p : v) p.Mark = 1;
  }
  if (way.SpecialFeatures == kCoastLineSpecial) {
    v = InsertBetween(v, [&box, &count](const Vertex& a, const Vertex& b, Vertices& out) {
      // Only edges that run along the top or bottom of the box are split, and in the next pass
      // those along its sides; the rest of the coastline keeps its vertices.
      const bool onEdge = a.Lat == b.Lat && (a.Lat == box.DepY || a.Lat == box.FinY);
      if (onEdge && std::llabs(b.Lon - a.Lon) > kOutlineStep1e7) StepAlongLon(a, b, kOutlineStep1e7, 1, count, out);
    });
    v = InsertBetween(v, [&box, &count](const Vertex& a, const Vertex& b, Vertices& out) {
      const bool onEdge = a.Lon == b.Lon && (a.Lon == box.DepX || a.Lon == box.FinX);
      if (onEdge && std::llabs(b.Lat - a.Lat) > kOutlineStep1e7) StepAlongLat(a, b, kOutlineStep1e7, 1, count, out);
    });
  }
  // Only the first line feature decides. These vertices get mark 0, unlike those of the passes
  // above.
  const std::uint32_t firstLine = way.LineFeature.empty() ? kNoFeatureNumber : way.LineFeature.front();
  if (firstLine == kFerryLineFeature) {
    v = InsertBetween(v, [&count](const Vertex& a, const Vertex& b, Vertices& out) {
      StepAlongSegment(a, b, kFerryStep, count, out);
    });
  } else if (IsDensifiedRoadFeature(firstLine)) {
    v = InsertBetween(v, [&count](const Vertex& a, const Vertex& b, Vertices& out) {
      StepAlongSegment(a, b, kRoadStep, count, out);
    });
  }

  way.LolaBis.clear();
  way.Refs.clear();
  way.LolaBis.reserve(v.size());
  way.Refs.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Of a run of equal positions the first stays, with its mark. When an added vertex fell on the
    // end of its segment, it replaces the original vertex there.
    if (i > 0 && v[i].Lon == v[i - 1].Lon && v[i].Lat == v[i - 1].Lat) continue;
    // Added vertices lie between two checked ones, so the casts lose nothing.
    way.LolaBis.push_back({static_cast<std::int32_t>(v[i].Lon), static_cast<std::int32_t>(v[i].Lat)});
    way.Refs.push_back(v[i].Mark);
  }
  way.LolaBis.shrink_to_fit();
  way.Refs.shrink_to_fit();
}

}  // namespace tavra::viewer
