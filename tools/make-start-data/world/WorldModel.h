// The world band's OpenStreetMap model, made from the country outlines and
// the major cities: every arc of the outlines becomes one or more ways (at
// most kMaxWayNodes nodes each). An arc that two countries share is a
// national border (boundary=administrative, admin_level=2) and belongs to both
// countries' boundary relations; an arc that one country alone uses lies on
// its coast and is a natural=coastline way drawn with the land on its left,
// so that each country's ring closes through its borders and its coast. Each
// country has a place=country node inside its largest polygon; capitals and
// cities over a million are place=city nodes with their population.
//
// Countries take their node and relation ids from the viewer's country table
// (by ISO code) where the table has them; every other id is dense from 1,
// never one of the table's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "UnitCommune/PbfFileEncoder.h"
#include "tools/make-start-data/sources/PlaceSources.h"
#include "tools/make-start-data/sources/TopoJson.h"
#include "viewer/foundation/tiles/StartDataTables.h"

namespace tavra::startdata {

inline constexpr std::size_t kMaxWayNodes = 2000;
inline constexpr std::size_t kEntitiesPerBlock = 8000;

struct WorldCounts {
  std::uint64_t coastlineWays = 0;
  std::uint64_t borderWays = 0;
  std::uint64_t countryNodes = 0;
  std::uint64_t cityNodes = 0;
  std::uint64_t countries = 0;  // boundary relations
};

struct WorldModel {
  std::vector<pbf::PbfNode> nodes;          // ascending ids; coordinates in 1e-7 degree
  std::vector<pbf::PbfWay> ways;            // ascending ids
  std::vector<pbf::PbfRelation> relations;  // ascending ids
  viewer::TTabBoxID boxes;                  // of the boundary relations, ascending ids
  viewer::TabTrelNodePop populations;       // of the cities, ascending node ids
  WorldCounts counts;
};

// `frenchNames` (alpha-2 code to name) adds name:fr to the countries, the
// viewer's first label language.
WorldModel BuildWorldModel(const Topology& countries, const IsoNumericCodes& iso, const std::vector<CitySource>& cities,
                           const std::map<std::string, std::string>& frenchNames = {});

// The model as a standard .osm.pbf file (dense nodes, blocks of at most
// kEntitiesPerBlock entities), in memory.
std::string EncodeWorldModel(const WorldModel& model);

// Twice the signed area of a closed ring in square units (positive when the
// ring turns anticlockwise with north up).
double RingArea2(const std::vector<GeoPoint>& ring);
// A point strictly inside the polygon (outer ring first, then holes), found
// on the widest span of a few horizontal lines through it.
GeoPoint PointInside(const std::vector<std::vector<GeoPoint>>& polygon);

}  // namespace tavra::startdata
