// Land from GSHHG, the world's shorelines as Debian ships them binned for
// GMT (packages gmt and gmt-gshhg-high), for the relief tiles beyond the
// input's own coastline. Debian's `gmt coast -M -W` dumps the shorelines of a
// box as segments cut at the box's edge and at GMT's bins, land on their
// left (lakes run clockwise); they are joined end to start, and every chain
// that leaves the box is closed counter-clockwise along its edge to the next
// one that enters. A box that no shoreline crosses is land or sea as `gmt
// grdlandmask` says at its south-west corner. gmt runs with fixed argument
// lists built from numbers and a time limit; its output is read with a clear
// error for anything unexpected.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/make-relief-tiles/CoastFromOsm.h"

namespace tavra::relieftiles {

// The shoreline data that fits a level: GSHHG's resolution letter ('l' low,
// 'i' intermediate, 'h' high, 'f' full; the coarsest whose detail is within
// the level's sample spacing) and the smallest area kept in square kilometres
// (about one sample: smaller islands and lakes would not show).
struct GshhgDetail {
  char resolution = 'h';
  double minAreaKm2 = 0;
};
GshhgDetail GshhgDetailOf(const ReliefLevel& level);

// The segments of `gmt coast -M -W` output: a line starting with '>' begins
// a segment, every other non-empty line is "longitude latitude" in degrees.
// Raises CoastError naming `where` and the line for anything else, or a
// point off the globe.
std::vector<std::vector<startdata::GeoPoint>> ShorelinesOfGmtText(std::string_view text, const std::string& where);

// The land within `box` bounded by shoreline segments clipped to it, each
// with the land on its left: segments joined where one ends and the next
// starts, closed chains kept as rings, open chains closed counter-clockwise
// along the box's edge (an end off the edge is first led to its nearest edge
// point). With no open chain, `cornerIsLand` (asked only then) says whether
// the box's south-west corner, and so everything outside the closed rings,
// is land. Rings closed; land inside an odd number of them.
startdata::LandRings LandOfShorelines(const std::vector<std::vector<startdata::GeoPoint>>& segments,
                                      const FixedBox& box, const std::function<bool()>& cornerIsLand);

struct GshhgTools {
  std::filesystem::path gmt;  // empty: looked up on PATH
  std::chrono::milliseconds timeout{120'000};
};

struct GshhgLand {
  startdata::LandRings rings;
  char resolution = 'h';  // the one taken
  std::string fallback;   // why it is not the one asked for; empty when it is
};

// GSHHG's land within a box (1e-7 degree, inside -180..180 and -90..90) at
// the given detail; the full resolution, when gmt fails with it (not
// installed, or too slow), falls back to the high one and says so. gmt never
// downloads data, and keeps its user folder in the work folder. Raises
// CoastError when gmt is missing, fails, runs too long or writes what cannot
// be read.
GshhgLand GshhgLandOfBox(const FixedBox& box, const GshhgDetail& detail, const GshhgTools& tools = {});

// The box in 1e-7 degree that the level's geographic tiles over `box` cover,
// a hundredth of a tile wider on every side (so that the land's closing
// edges lie beyond every tile), held within the globe.
FixedBox TileCoverOfBox(const ReliefLevel& level, const GeoBox& box);

}  // namespace tavra::relieftiles
