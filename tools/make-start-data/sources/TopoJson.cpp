/*
 * Decodes a TopoJSON topology into shared arcs of integer points and polygons that refer to those
 * arcs. ParseTopology reads the transform first, then the arcs that need it, then the geometries,
 * whose references are checked against the decoded arcs. Polygons keep only references; RingPoints
 * joins them into a point list when one is wanted, and the parser itself uses it to check that
 * rings close. RoundThePole is a separate step on such a closed list, for rings that cross the
 * antimeridian.
 */
#include "tools/make-start-data/sources/TopoJson.h"

#include <cmath>
#include <cstdlib>
#include <cstdint>

#include "platform/Numeric.h"
#include "platform/PosixFile.h"
#include "tools/make-start-data/StartDataError.h"
#include "tools/make-start-data/sources/JsonValue.h"

namespace tavra::startdata {

namespace {

// With 1e-7 degree as the unit, 180 degrees is 1,800,000,000, which still fits a signed 32-bit
// integer.
constexpr double kUnitsPerDegree = 1e7;

// The defaults leave coordinates unchanged. The flag does more than switch on scaling: it also
// means that positions are steps from the previous point.
struct Transform {
  double scale[2] = {1, 1};
  double translate[2] = {0, 0};
  bool quantised = false;
};

// The allowance of 1e-9 degree lets through values that scaling has pushed just past the limit. It
// is a hundredth of a unit, so rounding brings them back onto the limit. NaN needs its own test,
// as it would pass the comparison.
std::int32_t ToUnits(double degrees, double limit, const std::string& what) {
  if (!std::isfinite(degrees) || std::fabs(degrees) > limit + 1e-9)
    throw StartDataError(what + ": coordinate " + std::to_string(degrees) + " lies off the globe");
  return platform::RoundEven32(degrees * kUnitsPerDegree);
}

std::vector<GeoPoint> DecodeArc(const JsonValue& arc, const Transform& t, const std::string& what) {
  std::vector<GeoPoint> points;
  // Running sums in the file's grid steps. With scale 0.01 and offset -180, longitudes 100 and
  // then 5 give -179 and -178.95. Rounding to units happens per point and is not fed back, so its
  // error does not build up along the arc.
  double x = 0, y = 0;
  for (const JsonValue& position : arc.Array(what)) {
    const auto& xy = position.Array(what + " position");
    if (xy.size() < 2) throw StartDataError(what + ": a position with fewer than two numbers");
    double lon = xy[0].Number(what), lat = xy[1].Number(what);
    if (t.quantised) {
      x += lon;
      y += lat;
      lon = x * t.scale[0] + t.translate[0];
      lat = y * t.scale[1] + t.translate[1];
    }
    points.push_back({ToUnits(lon, 180, what), ToUnits(lat, 90, what)});
  }
  if (points.size() < 2) throw StartDataError(what + " has fewer than two points");
  return points;
}

// A negative reference means the arc is walked backwards, counted from -1 so that arc 0 can be
// reversed too: -1 is arc 0 and -3 is arc 2. The index is compared as a double, before the cast
// that could not hold a large one.
ArcRing DecodeRing(const JsonValue& ring, std::size_t arcCount, const std::string& what) {
  ArcRing out;
  for (const JsonValue& n : ring.Array(what)) {
    const double v = n.Number(what);
    if (v != std::floor(v)) throw StartDataError(what + ": arc reference " + std::to_string(v) + " is not an integer");
    const bool reversed = v < 0;
    const double index = reversed ? -v - 1 : v;
    if (index >= static_cast<double>(arcCount))
      throw StartDataError(what + ": arc reference " + std::to_string(static_cast<std::int64_t>(v)) + " beyond the " +
                           std::to_string(arcCount) + " arcs");
    out.push_back({static_cast<std::uint32_t>(index), reversed});
  }
  if (out.empty()) throw StartDataError(what + ": an empty ring");
  return out;
}

}  // namespace

// Joins the arcs in order and leaves out the first point of those after the first, because it
// repeats the last point before it. The references must be in range, which DecodeRing ensures. A
// closed ring keeps its repeated end point.
std::vector<GeoPoint> RingPoints(const Topology& topology, const ArcRing& ring) {
  std::vector<GeoPoint> points;
  for (const ArcRef& ref : ring) {
    const auto& arc = topology.arcs[ref.arc];
    const std::size_t skip = points.empty() ? 0 : 1;
    if (ref.reversed)
      points.insert(points.end(), arc.rbegin() + static_cast<std::ptrdiff_t>(skip), arc.rend());
    else
      points.insert(points.end(), arc.begin() + static_cast<std::ptrdiff_t>(skip), arc.end());
  }
  return points;
}

// An edge whose longitudes differ by more than 180 degrees is taken to cross the antimeridian and
// is replaced by a path along it to the pole and back. The edge from the last point to the first
// is not looked at, so the ring must repeat its first point at the end.
std::vector<GeoPoint> RoundThePole(const std::vector<GeoPoint>& input) {
  constexpr std::int32_t kEast = 1'800'000'000, kPole = 900'000'000;
  // A ring that only touches the antimeridian keeps its points there on its
  // own side: 180 W and 180 E are the same meridian, and an edge between them
  // neither crosses the world nor goes round the pole.
  bool eastOf = false, westOf = false;
  for (const GeoPoint& p : input) {
    eastOf = eastOf || (p.lon > 0 && p.lon < kEast);
    westOf = westOf || (p.lon < 0 && p.lon > -kEast);
  }
  std::vector<GeoPoint> ring = input;
  // Moves points only when the rest of the ring lies on one side. A ring with points on both sides
  // keeps its signs, since there they tell which way it crosses.
  if (eastOf != westOf)
    for (GeoPoint& p : ring)
      if (p.lon == kEast || p.lon == -kEast) p.lon = eastOf ? kEast : -kEast;
  // The sign of the summed latitudes picks the pole for the whole ring; a sum of zero gives the
  // north.
  double latitudes = 0;
  for (const GeoPoint& p : ring) latitudes += p.lat;
  const std::int32_t pole = latitudes < 0 ? -kPole : kPole;
  std::vector<GeoPoint> out;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    out.push_back(ring[i]);
    if (i + 1 == ring.size()) break;
    const GeoPoint& a = ring[i];
    const GeoPoint& b = ring[i + 1];
    // Two longitudes can differ by 3,600,000,000 units, too much for 32 bits.
    if (std::abs(static_cast<std::int64_t>(b.lon) - a.lon) <= kEast) continue;
    // The edge crosses the antimeridian: meet it, go round by the pole, come back on the other side.
    const std::int32_t side = a.lon > 0 ? kEast : -kEast;
    // Shifts b by a full turn so that the edge runs straight on past the antimeridian. From 170 E
    // to 170 W, b becomes 190, t is 10 / 20 = 0.5, and the crossing lies at the mean of the two
    // latitudes.
    const double bLon = b.lon + 2.0 * side;
    // An edge from 180 E to 180 W (or back) meets the antimeridian at its start.
    const double t = bLon == a.lon ? 0.0 : (side - a.lon) / (bLon - a.lon);
    const auto lat = static_cast<std::int32_t>(a.lat + t * (b.lat - a.lat));
    // Down one side and back up the other; b itself follows on the next pass.
    out.insert(out.end(), {{side, lat}, {side, pole}, {-side, pole}, {-side, lat}});
  }
  return out;
}

Topology ParseTopology(std::string_view text, const std::string& source, std::string_view object) {
  const JsonValue doc = ParseJson(text, source);
  if (doc.At("type", source).String(source + " type") != "Topology")
    throw StartDataError(source + " is not a TopoJSON topology");
  Transform t;
  // Without a transform the positions are taken as plain degrees, not as steps.
  if (const JsonValue* tr = doc.Find("transform"); tr != nullptr && !tr->IsNull()) {
    const auto& scale = tr->At("scale", source + " transform").Array(source + " scale");
    const auto& translate = tr->At("translate", source + " transform").Array(source + " translate");
    if (scale.size() != 2 || translate.size() != 2)
      throw StartDataError(source + ": transform needs two scales and two offsets");
    for (int i = 0; i < 2; ++i) {
      t.scale[i] = scale[static_cast<std::size_t>(i)].Number(source + " scale");
      t.translate[i] = translate[static_cast<std::size_t>(i)].Number(source + " translate");
      if (!std::isfinite(t.scale[i]) || t.scale[i] <= 0)
        throw StartDataError(source + ": transform scale must be positive");
    }
    t.quantised = true;
  }
  Topology topology;
  const auto& arcs = doc.At("arcs", source).Array(source + " arcs");
  topology.arcs.reserve(arcs.size());
  for (std::size_t i = 0; i < arcs.size(); ++i)
    topology.arcs.push_back(DecodeArc(arcs[i], t, source + " arc " + std::to_string(i)));

  const std::string objectName(object);
  const JsonValue& collection = doc.At("objects", source).At(object, source + " objects");
  for (const JsonValue& g : collection.At("geometries", source + " " + objectName).Array(source + " geometries")) {
    const std::string& type = g.At("type", source + " geometry").String(source + " geometry type");
    // Other geometry types are passed over without an error.
    if (type != "Polygon" && type != "MultiPolygon") continue;
    TopoGeometry geometry;
    if (const JsonValue* id = g.Find("id"); id != nullptr && id->kind() == JsonValue::Kind::String)
      geometry.id = id->String("id");
    if (const JsonValue* props = g.Find("properties"); props != nullptr)
      if (const JsonValue* name = props->Find("name"); name != nullptr && name->kind() == JsonValue::Kind::String)
        geometry.name = name->String("name");
    const std::string what = source + " geometry " + (geometry.name.empty() ? geometry.id : geometry.name);
    const JsonValue& arcsOf = g.At("arcs", what);
    // A Polygon holds one list of rings and a MultiPolygon a list of such lists. Collecting
    // pointers into the document lets one loop serve both.
    std::vector<const JsonValue*> polygons;
    if (type == "Polygon") {
      polygons.push_back(&arcsOf);
    } else {
      for (const JsonValue& p : arcsOf.Array(what)) polygons.push_back(&p);
    }
    for (const JsonValue* p : polygons) {
      ArcPolygon polygon;
      for (const JsonValue& ring : p->Array(what)) {
        polygon.push_back(DecodeRing(ring, topology.arcs.size(), what));
        // Built only for the closing test below. It has at least two points, since DecodeRing
        // refuses empty rings and DecodeArc refuses shorter arcs.
        const auto points = RingPoints(topology, polygon.back());
        // Compares the end of one arc with the start of the next, each in its walking direction,
        // so a reversed arc ends at its front. RingPoints drops the joining point unseen, and a
        // gap would otherwise go unnoticed.
        for (std::size_t k = 1; k < polygon.back().size(); ++k) {
          const ArcRef& a = polygon.back()[k - 1];
          const ArcRef& b = polygon.back()[k];
          const auto& arcA = topology.arcs[a.arc];
          const auto& arcB = topology.arcs[b.arc];
          if ((a.reversed ? arcA.front() : arcA.back()) != (b.reversed ? arcB.back() : arcB.front()))
            throw StartDataError(what + ": arcs of a ring do not join");
        }
        if (points.front() != points.back()) throw StartDataError(what + ": a ring that does not close");
      }
      if (polygon.empty()) throw StartDataError(what + ": a polygon without rings");
      geometry.polygons.push_back(std::move(polygon));
    }
    topology.geometries.push_back(std::move(geometry));
  }
  return topology;
}

Topology ReadTopologyFile(const std::string& path, std::string_view object) {
  const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(path, "TopoJSON source");
  return ParseTopology(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path, object);
}

}  // namespace tavra::startdata
