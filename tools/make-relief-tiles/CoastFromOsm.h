// Land from an OpenStreetMap file's own coastline, for the relief tiles'
// coast files. An extract cuts the coastline where it leaves the extract's
// box, so its ends stay open and osmcoastline cannot close them into land:
// each open end is first led along the box's edge, counter-clockwise (land
// on the left, as the coastline runs), to the next open start. osmcoastline
// (Debian's, run with a fixed argument list and a time limit) then
// assembles and repairs the land polygons, and GDAL's ogr2ogr hands them
// over as GeoJSON.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/TavraError.h"
#include "tools/make-relief-tiles/ReliefTileTree.h"
#include "tools/make-start-data/relief/HeightField.h"

namespace tavra::relieftiles {

// Coastline or land that could not be had: the message says why.
class CoastError : public TavraError {
 public:
  using TavraError::TavraError;
};

// A box in 1e-7 degree.
struct FixedBox {
  std::int64_t west = 0, south = 0, east = 0, north = 0;
};

// The coastline ways of an input file with their points.
struct CoastlineInput {
  std::vector<std::vector<std::int64_t>> ways;  // node ids in way order; ways cut to their located nodes
  std::vector<std::int64_t> nodeIds;            // sorted
  std::vector<startdata::GeoPoint> nodePoints;  // beside nodeIds
  FixedBox box;                                 // the header's box, else the extent of every node of the file
  std::int64_t maxNodeId = 0, maxWayId = 0;
};

// Reads the ways tagged natural=coastline and their nodes through our own
// codec. Raises CoastError (or the codec's error) for a file that cannot be
// read, CoastError when it holds no coastline.
CoastlineInput ReadCoastlineInput(const std::filesystem::path& file);

// The ways that close the coastline's open ends along the box: each runs from
// an open end (a way's last node that starts no way) to the box's edge,
// counter-clockwise round the box over its corners, and back in to the next
// open start. Points as (lon, lat) in 1e-7 degree.
std::vector<std::vector<startdata::GeoPoint>> ClosingWays(const CoastlineInput& input);

// The coastline ways and the closing ways as an OSM XML file.
void WriteCoastlineXml(const CoastlineInput& input, const std::vector<std::vector<startdata::GeoPoint>>& closing,
                       const std::filesystem::path& file);

struct CoastLand {
  startdata::LandRings rings;  // outer rings and holes, each closed; land is inside an odd number
  FixedBox box;                // where the input knows the coast
  // Where the land beyond the box comes from: the folder of the base set's
  // geographic coast files (StartData/Relief/LoLa/S432 below a program root);
  // empty: beyond the box is sea.
  std::filesystem::path coarseCoast;
  std::vector<std::string> notes;  // what the user should know about the land (gaps, repairs)
};

// The base set's geographic coast folder below a program root, or empty when
// the root has none.
std::filesystem::path BaseCoastFolder(const std::filesystem::path& root);

// The coarse land of the base set's coast files clipped to a box in global
// units (a missing coast file is open sea).
std::vector<viewer::CoastPolyline> CoarseLandOfBox(const std::filesystem::path& coastFolder, std::int64_t west,
                                                   std::int64_t south, std::int64_t east, std::int64_t north);

struct CoastTools {
  std::filesystem::path osmcoastline;  // empty: looked up on PATH
  std::filesystem::path ogr2ogr;
  std::chrono::milliseconds timeout{120'000};  // per program
};

// The whole way: reading, closing, osmcoastline, ogr2ogr, the GeoJSON.
// Raises CoastError saying what failed (a program missing, failing, running
// too long, an input without coastline).
CoastLand LandFromOsmCoastline(const std::filesystem::path& input, const CoastTools& tools = {});

// The land polygons of a GeoJSON text (Polygon and MultiPolygon features).
startdata::LandRings LandOfGeoJson(const std::string& text, const std::string& where);

// The land of one tile, clipped to it, in global units (polar tiles: clipped
// on the plane, the points then back in longitude and latitude). Geographic
// tiles take the coarse land for their part beyond the input's box.
std::vector<viewer::CoastPolyline> LandOfTile(const CoastLand& land, const ReliefLevel& level, const TileKey& tile);

}  // namespace tavra::relieftiles
