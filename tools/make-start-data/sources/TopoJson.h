// TopoJSON topologies (as the world outline package ships them): the arcs,
// decoded from their quantised deltas into points in 1e-7 degree, and the
// polygons of one geometry collection as rings of arc references. Two
// polygons that share an arc share a border; an arc that one ring alone uses
// lies on the coast (or on the edge of the map).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavra::startdata {

struct GeoPoint {
  std::int32_t lon = 0;  // 1e-7 degree
  std::int32_t lat = 0;
  friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

// An arc reference: index into the arcs, reversed when the TopoJSON number was
// negative (~index).
struct ArcRef {
  std::uint32_t arc = 0;
  bool reversed = false;
};

using ArcRing = std::vector<ArcRef>;
// First ring the outer one, then its holes.
using ArcPolygon = std::vector<ArcRing>;

struct TopoGeometry {
  std::string id;    // the "id" member as text ("" when absent or null)
  std::string name;  // properties.name, "" when absent
  std::vector<ArcPolygon> polygons;
};

struct Topology {
  std::vector<std::vector<GeoPoint>> arcs;
  std::vector<TopoGeometry> geometries;  // of the object that was read
};

// Reads the geometry collection `object` of a TopoJSON text; `source` names it
// in errors. Only Polygon and MultiPolygon geometries are kept (others are
// skipped). Raises StartDataError on anything malformed: a bad arc reference,
// a coordinate off the globe, a ring whose arcs do not join.
Topology ParseTopology(std::string_view text, const std::string& source, std::string_view object);
Topology ReadTopologyFile(const std::string& path, std::string_view object);

// The points of a ring, arcs joined end to start; the last point repeats the first.
std::vector<GeoPoint> RingPoints(const Topology& topology, const ArcRing& ring);

// A ring whose edge jumps across the antimeridian (the outline of a land
// round a pole, Antarctica's, or cut there, Russia's) made plain: the edge
// meets the antimeridian, follows it to the pole, runs along the pole's
// latitude and comes back. A ring that lies on one side and only touches
// the antimeridian gets its points there on that side (180 E for a ring east
// of 0, 180 W west of it), whichever way the source wrote them.
std::vector<GeoPoint> RoundThePole(const std::vector<GeoPoint>& ring);

}  // namespace tavra::startdata
