// Land from an OpenStreetMap file's own coastline, for the relief tiles'
// coast files. An extract cuts the coastline where it leaves the extract's
// box, so its ends stay open and osmcoastline cannot close them into land:
// each open end is first led along the box's edge, counter-clockwise (land
// on the left, as the coastline runs), to the next open start. osmcoastline
// (Debian's, run with a fixed argument list and a time limit) then
// assembles and repairs the land polygons, and GDAL's ogr2ogr hands them
// over as GeoJSON.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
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

// Where a point of the box's edge lies on the way round it, counter-clockwise
// from the south-west corner.
struct BoxPerimeter {
  FixedBox box;
  double Width() const noexcept { return static_cast<double>(box.east - box.west); }
  double Height() const noexcept { return static_cast<double>(box.north - box.south); }
  double Length() const noexcept { return 2 * (Width() + Height()); }

  // The point of the edge nearest to p.
  startdata::GeoPoint Project(const startdata::GeoPoint& p) const noexcept {
    const std::int64_t x = std::clamp<std::int64_t>(p.lon, box.west, box.east);
    const std::int64_t y = std::clamp<std::int64_t>(p.lat, box.south, box.north);
    const std::int64_t toWest = x - box.west, toEast = box.east - x, toSouth = y - box.south, toNorth = box.north - y;
    const std::int64_t nearest = std::min({toWest, toEast, toSouth, toNorth});
    if (nearest == toSouth) return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(box.south)};
    if (nearest == toEast) return {static_cast<std::int32_t>(box.east), static_cast<std::int32_t>(y)};
    if (nearest == toNorth) return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(box.north)};
    return {static_cast<std::int32_t>(box.west), static_cast<std::int32_t>(y)};
  }
  // The position along the way round of a point on the edge.
  double Along(const startdata::GeoPoint& p) const noexcept {
    if (p.lat == box.south && p.lon != box.west) return static_cast<double>(p.lon - box.west);
    if (p.lon == box.east) return Width() + static_cast<double>(p.lat - box.south);
    if (p.lat == box.north) return Width() + Height() + static_cast<double>(box.east - p.lon);
    return 2 * Width() + Height() + static_cast<double>(box.north - p.lat);
  }
  // The corners passed going counter-clockwise from position a to position b.
  std::vector<startdata::GeoPoint> CornersBetween(double a, double b) const {
    const double length = Length();
    const double span = std::fmod(b - a + length, length);
    const std::pair<double, startdata::GeoPoint> corners[] = {
        {0, {static_cast<std::int32_t>(box.west), static_cast<std::int32_t>(box.south)}},
        {Width(), {static_cast<std::int32_t>(box.east), static_cast<std::int32_t>(box.south)}},
        {Width() + Height(), {static_cast<std::int32_t>(box.east), static_cast<std::int32_t>(box.north)}},
        {2 * Width() + Height(), {static_cast<std::int32_t>(box.west), static_cast<std::int32_t>(box.north)}},
    };
    std::vector<std::pair<double, startdata::GeoPoint>> passed;
    for (const auto& [at, corner] : corners) {
      const double ahead = std::fmod(at - a + length, length);
      if (ahead > 0 && ahead < span) passed.emplace_back(ahead, corner);
    }
    std::sort(passed.begin(), passed.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    std::vector<startdata::GeoPoint> out;
    for (const auto& p : passed) out.push_back(p.second);
    return out;
  }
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
  // Or, when set, the land beyond the box itself (GSHHG's, over the tiles of
  // the level being written), taken instead of the coarse coast files.
  std::optional<startdata::LandRings> beyond;
  std::vector<std::string> notes;  // what the user should know about the land (gaps, repairs)
};

// The base set's geographic coast folder below a program root, or empty when
// the root has none.
std::filesystem::path BaseCoastFolder(const std::filesystem::path& root);

// The coarse land of the base set's coast files clipped to a box in global
// units (a missing coast file is open sea).
std::vector<viewer::CoastPolyline> CoarseLandOfBox(const std::filesystem::path& coastFolder, std::int64_t west,
                                                   std::int64_t south, std::int64_t east, std::int64_t north);

// A program of the system: `given` when set (an absolute path to an
// executable file), else found in the absolute folders of PATH. Raises
// CoastError when there is none.
std::filesystem::path FindProgram(const std::filesystem::path& given, const char* name);

// Runs a program with a fixed argument list in `work`, its output and errors
// into `work`/`logName`, to its end within the time limit; raises CoastError
// unless it ends with an exit code up to `worstAccepted`, which it returns.
// `environment` ("NAME=value") sets variables for the program.
int RunChecked(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& work, const std::string& logName, std::chrono::milliseconds timeout,
               int worstAccepted, const std::vector<std::string>& environment = {});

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
