/*
 * Turns the coastline ways of an OpenStreetMap PBF file into closed land rings, then cuts those
 * rings to single relief tiles. LandFromOsmCoastline drives the first half: the ways and their
 * nodes are read in two passes, open ends are joined along the edge of the data's box, and the
 * result goes as XML through osmcoastline and ogr2ogr and comes back as GeoJSON. LandOfTile does
 * the second half for geographic and polar tiles, filling geographic ones beyond the box from
 * other land. Coordinates pass through nanodegrees (PBF), 1e-7 degree (rings) and 1/5,400,000
 * degree (coast polylines), so each step must know its unit.
 */
#include "tools/make-relief-tiles/CoastFromOsm.h"

#include <clipper.hpp>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string_view>
#include <unordered_set>

#include "UnitCommune/PbfBlobReader.h"
#include "UnitCommune/cProtoBufUtils.h"
#include "UnitCommune/pbPBFMessages.h"
#include "platform/Numeric.h"
#include "platform/OutputFile.h"
#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "platform/ProcessLauncher.h"
#include "viewer/foundation/projection/PolarStereo.h"
#include "tools/make-start-data/relief/ReliefBaseSet.h"
#include "tools/make-start-data/sources/JsonValue.h"

namespace tavra::relieftiles {

namespace {

using startdata::GeoPoint;

constexpr std::string_view kNatural = "natural";
constexpr std::string_view kCoastline = "coastline";
constexpr std::int64_t kNanoPerFixed = 100;       // nanodegrees per 1e-7 degree
constexpr std::int64_t kFarFromEdgeDivisor = 50;  // an open end farther in than 2 % of the box's side

// The view points into the table's own bytes and is valid only while the block record is
// unchanged. An index past the table gives an empty text, which matches neither the key nor the
// value looked for.
std::string_view TextOf(const pbf::TStringTableRecord& table, std::uint32_t index) {
  if (index >= table.S.size()) return {};
  const pbf::TByteArray& s = table.S[index];
  const auto nul = std::find(s.begin(), s.end(), std::uint8_t{0});  // entries may carry a terminator
  return {reinterpret_cast<const char*>(s.data()), static_cast<std::size_t>(nul - s.begin())};
}

// The header's box and the nodes both go through this rounding, so a node lying on the box's edge
// stays on it. Example: 134,567,891 nanodegrees are 1,345,678.91 units and become 1,345,679.
std::int32_t FixedOfNano(std::int64_t nano) {
  return static_cast<std::int32_t>(platform::RoundEven64(static_cast<long double>(nano) / kNanoPerFixed));
}

// Keys and values are parallel lists of string table indices; where their lengths differ, only the
// pairs both lists have are looked at.
bool IsCoastline(const pbf::TWayRecord& way, const pbf::TStringTableRecord& table) {
  const std::size_t tags = std::min(way.Keys.size(), way.Vals.size());
  for (std::size_t t = 0; t < tags; ++t)
    if (TextOf(table, way.Keys[t]) == kNatural && TextOf(table, way.Vals[t]) == kCoastline) return true;
  return false;
}

// Calls `visit` with every decoded data block of the file, in order, and
// returns the header's box when it has one.
template <typename Visit>
bool ForEachBlock(const std::filesystem::path& file, const pbf::TDecodeOptions& options, FixedBox* headerBox,
                  Visit visit) {
  pbf::TPbfBlobReader reader(file, pbf::TFramingRules{.StandardFile = true});
  pbf::TBlobFrame frame;
  pbf::TByteArray blob, block;
  pbf::TPrimitiveBlockRecord primitive;
  // Stays false for a header without a box as well as for one whose box is empty or reversed, so
  // the caller then falls back on the extent of the nodes.
  bool haveBox = false;
  while (reader.NextFrame(frame)) {
    const bool header = frame.Type == pbf::kBlobTypeHeader;
    // Blocks of other types are passed over before their content is read, since the format allows
    // types a reader does not know.
    if (!header && frame.Type != pbf::kBlobTypeData) continue;
    // The second pass gives no headerBox and so skips the header without unpacking it.
    if (header && !headerBox) continue;
    reader.ReadBlob(frame, blob);
    pbf::DecodeBlobContent(blob.data(), blob.size(), block, reader.Where(frame.Offset));
    // Only the decoding stands inside the try: an error raised by the visitor must not be reported
    // as a malformed block.
    try {
      const auto view = pbf::ViewOfBuffer(block.data(), static_cast<std::int64_t>(block.size()));
      if (header) {
        pbf::THeaderBlockRecord h;
        pbf::DecodeHeaderBlock(view, h);
        const pbf::THeaderBBoxRecord& b = h.Bbox;
        if (b.Left < b.Right && b.Bottom < b.Top) {
          *headerBox = {FixedOfNano(b.Left), FixedOfNano(b.Bottom), FixedOfNano(b.Right), FixedOfNano(b.Top)};
          haveBox = true;
        }
        continue;
      }
      // The same record is filled again for each block, which spares allocations; a visitor must
      // therefore copy whatever it keeps.
      pbf::DecodePrimitiveBlockReusing(view, primitive, options);
    } catch (const pbf::EpbError& e) {
      throw pbf::EPbfFramingError(reader.Where(frame.Offset) + ": malformed block (" + e.what() + ")");
    }
    visit(primitive);
  }
  return haveBox;
}

// The id must be in nodeIds, because the lower bound is used without a check. ReadCoastlineInput
// ensures this for every id left in the ways, and it keeps nodeIds sorted and parallel to
// nodePoints.
const GeoPoint& PointOf(const CoastlineInput& input, std::int64_t id) {
  const auto it = std::lower_bound(input.nodeIds.begin(), input.nodeIds.end(), id);
  return input.nodePoints[static_cast<std::size_t>(it - input.nodeIds.begin())];
}

// Written with whole numbers so that all seven decimals are exact: 123,456,789 gives "12.3456789".
// The sign is set apart because the degrees alone would lose it: -5 gives "-0.0000005", though -5
// / 10,000,000 is 0.
std::string FixedText(std::int64_t value) {
  const bool negative = value < 0;
  const std::uint64_t magnitude = negative ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
  char text[32];
  std::snprintf(text, sizeof text, "%s%llu.%07llu", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / 10'000'000),
                static_cast<unsigned long long>(magnitude % 10'000'000));
  return text;
}

// Outer rings and holes go into the same flat list without a mark. That suffices because land is
// what lies inside an odd number of rings: a point in a hole is inside two.
void AppendRing(const startdata::JsonValue& ring, startdata::LandRings& rings) {
  std::vector<GeoPoint> points;
  for (const startdata::JsonValue& point : ring.Array("ring")) {
    const std::vector<startdata::JsonValue>& xy = point.Array("point");
    if (xy.size() < 2) throw CoastError("a land polygon's point has fewer than two coordinates");
    const double lon = xy[0].Number("longitude"), lat = xy[1].Number("latitude");
    // The test is written as a negation so that a value that is not a number fails it too. It also
    // keeps the products below within 32 bits: 180 degrees are 1,800,000,000.
    if (!(lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90))
      throw CoastError("a land polygon's point lies off the globe");
    points.push_back({platform::RoundEven32(lon * 1e7), platform::RoundEven32(lat * 1e7)});
  }
  if (points.size() < 4) return;  // no area
  // Later steps expect closed rings, so a ring left open gets its first point again at the end.
  if (!(points.front() == points.back())) points.push_back(points.front());
  rings.push_back(std::move(points));
}

struct PlanePoint {
  double x, y;
};

// Sutherland-Hodgman on one side of the square; a crossing takes the side's
// coordinate exactly.
std::vector<PlanePoint> ClipPlaneSide(const std::vector<PlanePoint>& ring, bool vertical, double edge, bool keepAbove) {
  // Walks the ring's edges and keeps the points on the wanted side, adding a point wherever an
  // edge crosses it. Points exactly on the side count as inside. A ring wholly outside comes out
  // empty, and an empty one stays empty.
  std::vector<PlanePoint> out;
  const auto inside = [&](const PlanePoint& p) {
    const double v = vertical ? p.x : p.y;
    return keepAbove ? v >= edge : v <= edge;
  };
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const PlanePoint& current = ring[i];
    // The first point is paired with the last, which closes the ring without a repeated point.
    const PlanePoint& previous = ring[(i + ring.size() - 1) % ring.size()];
    const bool in = inside(current), wasIn = inside(previous);
    // The two ends lie on different sides here, so the divisor below cannot be zero. Example: side
    // x = 0, from (-10, 0) to (10, 20): t is 10 / 20 = 0.5 and the crossing (0, 10). It must be
    // added before the current point to keep the ring's order.
    if (in != wasIn) {
      if (vertical) {
        const double t = (edge - previous.x) / (current.x - previous.x);
        out.push_back({edge, previous.y + t * (current.y - previous.y)});
      } else {
        const double t = (edge - previous.y) / (current.y - previous.y);
        out.push_back({previous.x + t * (current.x - previous.x), edge});
      }
    }
    if (in) out.push_back(current);
  }
  return out;
}

// The part of a closed ring (last point not repeated) inside the square.
std::vector<PlanePoint> ClipToSquare(std::vector<PlanePoint> ring, double x0, double y0, double x1, double y1) {
  // Each side works on what the one before left, so the corners of the square appear by themselves
  // where the ring encloses them.
  ring = ClipPlaneSide(ring, true, x0, true);
  ring = ClipPlaneSide(ring, true, x1, false);
  ring = ClipPlaneSide(ring, false, y0, true);
  return ClipPlaneSide(ring, false, y1, false);
}

// One degree is 10,000,000 units on the one side and 5,400,000 on the other, hence the factor
// 0.54.
std::int64_t GlobalOfFixed(std::int64_t fixed) {
  return platform::RoundEven64(static_cast<long double>(fixed) * 0.54L);  // 1e-7 degree to 1/5,400,000
}

// The 1e-7 degree is the finer unit, so nothing is lost on the way: rounding is off by at most
// 0.5, which is 0.27 of the coarser unit, and GlobalOfFixed finds the same number again.
std::int32_t FixedOfGlobal(std::int32_t global) {
  return platform::RoundEven32(static_cast<long double>(global) / 0.54L);
}

// C++ division cuts towards zero, which would put places just west of Greenwich or south of the
// equator into tile 0. With b = 100, -1 gives -1, -100 gives -1 and -101 gives -2.
std::int64_t FloorDivide(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Gives the last 600 bytes for an error message, marked with "..." when something was cut. A log
// that cannot be opened gives an empty text, so the caller's own error still gets out.
std::string LogTail(const std::filesystem::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr std::size_t kTail = 600;
  if (text.size() > kTail) text = "..." + text.substr(text.size() - kTail);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::filesystem::path FindProgram(const std::filesystem::path& given, const char* name) {
  if (!given.empty()) {
    // A given path is taken or refused as it is, without a search on PATH. It must be absolute, so
    // that its meaning does not hang on the current folder.
    if (!given.is_absolute() || !std::filesystem::is_regular_file(given) || ::access(given.c_str(), X_OK) != 0)
      throw CoastError(std::string(name) + " \"" + given.string() + "\" is no executable file");
    return given;
  }
  const char* path = std::getenv("PATH");
  // The two system folders stand in only when PATH is not set at all; a PATH set to nothing finds
  // no program.
  std::string_view folders = path ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    const std::filesystem::path folder(folders.substr(0, colon));
    folders = colon == std::string_view::npos ? std::string_view{} : folders.substr(colon + 1);
    // Relative and empty entries are skipped, so a program of this name in the current folder is
    // not picked up by way of them.
    if (!folder.is_absolute()) continue;
    const std::filesystem::path candidate = folder / name;
    // With the error code, a folder that cannot be looked into counts as one without the program,
    // and the search goes on instead of raising.
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw CoastError(std::string(name) + " is not installed (not found on PATH)");
}

// Runs the program in the work folder with its output in the log there, and turns a failed start,
// a timeout or a bad exit code into a CoastError. The accepted exit code is returned because some
// programs report warnings with it: osmcoastline is run with worstAccepted 2, ogr2ogr with 0.
int RunChecked(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& work, const std::string& logName, std::chrono::milliseconds timeout,
               int worstAccepted, const std::vector<std::string>& environment) {
  const std::filesystem::path log = work / logName;
  const platform::BoundedRun run = platform::RunProgramBounded(program, arguments, work, log, timeout, environment);
  const std::string name = program.filename().string();
  // Whether the program started is asked first, since a timeout or an exit code says something
  // only about one that ran.
  if (!run.Started) throw CoastError("cannot start " + program.string() + ": " + run.Error);
  if (run.TimedOut)
    throw CoastError(name + " ran longer than " + std::to_string(timeout.count() / 1000) + " s and was stopped");
  if (run.ExitCode < 0 || run.ExitCode > worstAccepted)
    throw CoastError(name + " failed (exit code " + std::to_string(run.ExitCode) + "): " + LogTail(log));
  return run.ExitCode;
}

// Reads the file twice: which nodes matter is known only once all coastline ways have been seen.
// On return nodeIds is ascending without duplicates, nodePoints runs parallel to it, each way has
// at least two nodes, all of them located, and the box is not empty.
CoastlineInput ReadCoastlineInput(const std::filesystem::path& file) {
  CoastlineInput input;
  // First pass: the coastline ways.
  std::vector<std::int64_t> wanted;
  FixedBox headerBox;
  // Nodes are left undecoded in this pass, as only the ways and the header's box are wanted.
  const bool haveBox = ForEachBlock(file,
                                    pbf::TDecodeOptions{.SkipNodes = true,
                                                        .SkipDenseNodes = true,
                                                        .SkipRelations = true,
                                                        .SkipChangeSets = true,
                                                        .SkipDenseInfo = true},
                                    &headerBox, [&](const pbf::TPrimitiveBlockRecord& block) {
                                      for (const pbf::TPrimitiveGroupRecord& group : block.Primitivegroup)
                                        for (std::int32_t w = 0; w < group.ComptWays; ++w) {
                                          const pbf::TWayRecord& way = group.Ways[static_cast<std::size_t>(w)];
                                          input.maxWayId = std::max(input.maxWayId, way.Id);
                                          if (!IsCoastline(way, block.Stringtable)) continue;
                                          std::vector<std::int64_t> refs;
                                          std::int64_t id = 0;
                                          // References are stored as differences from the one
                                          // before: 100, 5, -2 stand for the nodes 100, 105 and
                                          // 103. The sum starts anew with each way.
                                          for (const std::int64_t delta : way.Refs) refs.push_back(id += delta);
                                          wanted.insert(wanted.end(), refs.begin(), refs.end());
                                          input.ways.push_back(std::move(refs));
                                        }
                                    });
  if (input.ways.empty()) throw CoastError(file.string() + " holds no natural=coastline way");
  // Sorted and without duplicates, the list serves the binary search that the second pass makes
  // for every node of the file.
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

  // Second pass: their nodes, and the extent of every node.
  std::vector<std::pair<std::int64_t, GeoPoint>> found;
  // Starts reversed, so the first node sets all four sides. Without any node it would stay
  // reversed and count as empty.
  FixedBox extent{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  // Every node widens the extent and raises maxNodeId, not just the coastline's, because
  // WriteCoastlineXml numbers its new nodes from that maximum on. Only the wanted ones are kept
  // with their place.
  const auto take = [&](std::int64_t id, std::int64_t latNano, std::int64_t lonNano) {
    const GeoPoint p{FixedOfNano(lonNano), FixedOfNano(latNano)};
    extent = {std::min<std::int64_t>(extent.west, p.lon), std::min<std::int64_t>(extent.south, p.lat),
              std::max<std::int64_t>(extent.east, p.lon), std::max<std::int64_t>(extent.north, p.lat)};
    input.maxNodeId = std::max(input.maxNodeId, id);
    if (std::binary_search(wanted.begin(), wanted.end(), id)) found.emplace_back(id, p);
  };
  ForEachBlock(
      file, pbf::TDecodeOptions{.SkipWays = true, .SkipRelations = true, .SkipChangeSets = true, .SkipDenseInfo = true},
      nullptr, [&](const pbf::TPrimitiveBlockRecord& block) {
        // Places are stored as an offset plus a multiple of the block's granularity, in
        // nanodegrees. With offset 0 and granularity 100, a stored 515,000,000 is 51.5 degrees.
        const std::int64_t g = block.Granularity;
        for (const pbf::TPrimitiveGroupRecord& group : block.Primitivegroup) {
          for (std::int32_t n = 0; n < group.ComptNodes; ++n) {
            const pbf::TNodeRecord& node = group.Nodes[static_cast<std::size_t>(n)];
            take(node.Id, block.LatOffset + g * node.Lat, block.LonOffset + g * node.Lon);
          }
          const pbf::TDenseNodesRecord& dense = group.Dense;
          // The three lists describe the same nodes; the shortest bounds the loop, so no index
          // passes the end of another.
          const std::size_t count = std::min({dense.Id.size(), dense.Lat.size(), dense.Lon.size()});
          std::int64_t id = 0, lat = 0, lon = 0;
          for (std::size_t i = 0; i < count; ++i) {
            // Identifiers and places are differences here too, each summed from zero within its
            // group. Every entry has to be added, wanted or not, or all later ones would be off.
            id += dense.Id[i], lat += dense.Lat[i], lon += dense.Lon[i];
            take(id, block.LatOffset + g * lat, block.LonOffset + g * lon);
          }
        }
      });
  // Sorting brings equal identifiers together, so the loop below can drop repeats by looking at
  // the last one kept.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [id, p] : found) {
    if (!input.nodeIds.empty() && input.nodeIds.back() == id) continue;
    input.nodeIds.push_back(id);
    input.nodePoints.push_back(p);
  }
  // Ways keep the nodes the file locates.
  std::vector<std::vector<std::int64_t>> located;
  for (std::vector<std::int64_t>& way : input.ways) {
    // A node missing from the file is taken out of its way and its neighbours are joined directly.
    // A way left with fewer than two nodes has no course and goes.
    std::erase_if(way,
                  [&](std::int64_t id) { return !std::binary_search(input.nodeIds.begin(), input.nodeIds.end(), id); });
    if (way.size() >= 2) located.push_back(std::move(way));
  }
  input.ways = std::move(located);
  if (input.ways.empty()) throw CoastError(file.string() + " holds no coastline way whose nodes it locates");
  // The header's box comes first; the nodes' extent serves only when the header has none. The open
  // ends are later closed along this box, so it decides where the land stops.
  input.box = haveBox ? headerBox : extent;
  if (input.box.west >= input.box.east || input.box.south >= input.box.north)
    throw CoastError(file.string() + ": the data's box is empty");
  return input;
}

// Coastlines have land on their left, so the land at an open end is bounded by the box's edge
// counter-clockwise up to the next open start. Each way made here begins at the end's own point
// and finishes at the start's own point; WriteCoastlineXml relies on both to find their nodes.
std::vector<std::vector<GeoPoint>> ClosingWays(const CoastlineInput& input) {
  // Open ends: nodes that end more ways than they start, and the reverse.
  std::map<std::int64_t, int> balance;
  // Ways that join cancel out at the shared node. With ways 1 to 2 and 2 to 3, node 2 balances to
  // 0, node 3 gets +1 and is an open end, node 1 gets -1 and is an open start.
  for (const auto& way : input.ways) {
    if (way.front() == way.back()) continue;
    ++balance[way.back()];
    --balance[way.front()];
  }
  std::vector<std::int64_t> ends, starts;
  for (const auto& [id, b] : balance) {
    // A node where several ways end unmatched is listed once for each, so that each gets its own
    // closing way.
    for (int k = 0; k < b; ++k) ends.push_back(id);
    for (int k = 0; k < -b; ++k) starts.push_back(id);
  }
  const BoxPerimeter round{input.box};
  const double length = round.Length();
  std::vector<bool> used(starts.size(), false);
  std::vector<std::vector<GeoPoint>> closing;
  for (const std::int64_t end : ends) {
    const GeoPoint from = PointOf(input, end), exit = round.Project(from);
    const double exitAt = round.Along(exit);
    std::size_t best = starts.size();
    double bestAhead = 0;
    for (std::size_t s = 0; s < starts.size(); ++s) {
      if (used[s]) continue;
      // Distance from the exit forward along the edge. Adding the length before fmod carries it
      // past the point where the count begins again: with length 100, exit at 90 and entry at 10
      // it is 20, not -80.
      const double ahead = std::fmod(round.Along(round.Project(PointOf(input, starts[s]))) - exitAt + length, length);
      if (best == starts.size() || ahead < bestAhead) best = s, bestAhead = ahead;
    }
    if (best == starts.size()) break;  // more ends than starts: osmcoastline reports the rest
    // Each start closes only one end, so a start already taken is passed over even when it is the
    // nearest.
    used[best] = true;
    const GeoPoint to = PointOf(input, starts[best]), entry = round.Project(to);
    // An end off the edge is first led to its nearest edge point, then round the corners passed on
    // the way, and from the edge in to the start.
    std::vector<GeoPoint> way{from, exit};
    for (const GeoPoint& corner : round.CornersBetween(exitAt, round.Along(entry))) way.push_back(corner);
    way.push_back(entry);
    way.push_back(to);
    // An end already on the edge equals its projection, and a corner may equal an exit or entry;
    // such repeats in a row are dropped to leave no segments of zero length.
    std::vector<GeoPoint> distinct;
    for (const GeoPoint& p : way)
      if (distinct.empty() || !(distinct.back() == p)) distinct.push_back(p);
    closing.push_back(std::move(distinct));
  }
  return closing;
}

// Writes all nodes before the first way. The ways are numbered afresh from 1, as their numbers in
// the input no longer matter, while the coastline's nodes keep theirs so that the references hold.
void WriteCoastlineXml(const CoastlineInput& input, const std::vector<std::vector<GeoPoint>>& closing,
                       const std::filesystem::path& file) {
  std::string xml = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"make-relief-tiles\">\n";
  const auto node = [&xml](std::int64_t id, const GeoPoint& p) {
    xml += "  <node id=\"" + std::to_string(id) + "\" version=\"1\" lat=\"" + FixedText(p.lat) + "\" lon=\"" +
           FixedText(p.lon) + "\"/>\n";
  };
  for (std::size_t i = 0; i < input.nodeIds.size(); ++i) node(input.nodeIds[i], input.nodePoints[i]);
  // The closing ways' own nodes, except their first and last: the coastline's.
  std::int64_t nextNode = input.maxNodeId;
  // Gets one entry for each closing way, even an empty one, so that the index w below fits both
  // lists.
  std::vector<std::vector<std::int64_t>> closingRefs;
  for (const auto& way : closing) {
    std::vector<std::int64_t> refs;
    for (std::size_t k = 0; k < way.size(); ++k) {
      if (k == 0 || k + 1 == way.size()) continue;
      // Counting on from the highest node number in the input keeps new nodes from taking the
      // number of an existing one.
      node(++nextNode, way[k]);
      refs.push_back(nextNode);
    }
    closingRefs.push_back(std::move(refs));
  }
  std::int64_t wayId = 0;
  const auto wayXml = [&xml](std::int64_t id, const std::vector<std::int64_t>& refs) {
    xml += "  <way id=\"" + std::to_string(id) + "\" version=\"1\">\n";
    for (const std::int64_t ref : refs) xml += "    <nd ref=\"" + std::to_string(ref) + "\"/>\n";
    xml += "    <tag k=\"natural\" v=\"coastline\"/>\n  </way>\n";
  };
  for (const auto& way : input.ways) wayXml(++wayId, way);
  // Closing ways between the coastline's open end and start nodes.
  std::map<std::pair<std::int32_t, std::int32_t>, std::int64_t> idOfPoint;
  for (std::size_t i = 0; i < input.nodeIds.size(); ++i)
    idOfPoint.emplace(std::pair{input.nodePoints[i].lon, input.nodePoints[i].lat}, input.nodeIds[i]);
  for (std::size_t w = 0; w < closing.size(); ++w) {
    // The closing way must refer to the coastline's own node, as a new node at the same place
    // would leave the ends unjoined. ClosingWays copies these points unchanged from nodePoints, so
    // the lookup by exact place finds them.
    std::vector<std::int64_t> refs{idOfPoint.at({closing[w].front().lon, closing[w].front().lat})};
    refs.insert(refs.end(), closingRefs[w].begin(), closingRefs[w].end());
    refs.push_back(idOfPoint.at({closing[w].back().lon, closing[w].back().lat}));
    wayXml(++wayId, refs);
  }
  xml += "</osm>\n";
  platform::WriteFileReplacing(file, xml.data(), xml.size(), "coastline file");
}

// Collects the rings of polygons and multipolygons; features without geometry and geometries of
// other types add nothing. An empty result is not refused here but by the caller.
startdata::LandRings LandOfGeoJson(const std::string& text, const std::string& where) {
  startdata::LandRings rings;
  try {
    const startdata::JsonValue root = startdata::ParseJson(text, where);
    for (const startdata::JsonValue& feature : root.At("features", "feature list").Array("feature list")) {
      const startdata::JsonValue* geometry = feature.Find("geometry");
      if (!geometry || geometry->IsNull()) continue;
      const std::string& type = geometry->At("type", "geometry type").String("geometry type");
      const startdata::JsonValue& coordinates = geometry->At("coordinates", "coordinates");
      if (type == "Polygon") {
        for (const startdata::JsonValue& ring : coordinates.Array("polygon")) AppendRing(ring, rings);
      } else if (type == "MultiPolygon") {
        for (const startdata::JsonValue& polygon : coordinates.Array("multipolygon"))
          for (const startdata::JsonValue& ring : polygon.Array("polygon")) AppendRing(ring, rings);
      }
    }
  } catch (const std::runtime_error& e) {
    // A CoastError goes on as it is; other errors get the name of the text put before them.
    if (dynamic_cast<const CoastError*>(&e)) throw;
    throw CoastError(where + ": " + e.what());
  }
  return rings;
}

// The steps hand their results on as files in one work folder, and the notes gather what the user
// should know about doubtful land. The coarse and the beyond land are not set here and remain the
// caller's to fill in.
CoastLand LandFromOsmCoastline(const std::filesystem::path& input, const CoastTools& tools) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(input, error)) throw CoastError(input.string() + " is not a file");
  // Both programs are looked up before the input is read, so a missing one is reported without
  // waiting for two passes over the file.
  const std::filesystem::path osmcoastline = FindProgram(tools.osmcoastline, "osmcoastline");
  const std::filesystem::path ogr2ogr = FindProgram(tools.ogr2ogr, "ogr2ogr");
  CoastlineInput coast;
  try {
    coast = ReadCoastlineInput(std::filesystem::absolute(input));
  } catch (const CoastError&) {
    // Caught ahead of the wider type, so that the messages of ReadCoastlineInput are passed on
    // without a second prefix.
    throw;
  } catch (const TavraError& e) {
    throw CoastError(std::string("cannot read the coastline: ") + e.what());
  }
  const platform::TemporaryFolder work(std::filesystem::temp_directory_path() / "make-relief-tiles", "coast work");
  const std::filesystem::path xml = work.Path() / "coastline.osm", db = work.Path() / "land.db",
                              json = work.Path() / "land.geojson";
  const std::vector<std::vector<GeoPoint>> closing = ClosingWays(coast);
  WriteCoastlineXml(coast, closing, xml);
  // Open ends well inside the box are gaps in the coastline, not cuts of the
  // extract: closing them along the box's edge guesses the land.
  const std::int64_t tolerance =
      std::min(coast.box.east - coast.box.west, coast.box.north - coast.box.south) / kFarFromEdgeDivisor;
  // Counts the ends whose nearest side is farther away than the tolerance. For a box of 2 by 1
  // degrees that is 0.02 degree. An end outside the box has a negative distance and is not
  // counted.
  int far = 0;
  for (const auto& way : closing)
    for (const GeoPoint& p : {way.front(), way.back()})
      far += std::min({p.lon - coast.box.west, coast.box.east - p.lon, p.lat - coast.box.south,
                       coast.box.north - p.lat}) > tolerance;
  std::vector<std::string> notes;
  if (far > 0)
    notes.push_back(std::to_string(far) +
                    " open end(s) of the coastline lie well inside the input's box; the land "
                    "there is closed along the box's edge and may be wrong");
  // Exit codes 1 and 2 are warnings and repaired errors in the data: the
  // polygons are written all the same. The rings are closed here already (no
  // closing of its own, whose straight chord cuts through the land), and big
  // polygons stay whole: the pieces it splits them into overlap, which the
  // coast files' odd-count rule would read as holes.
  const int found = RunChecked(osmcoastline,
                               {"--output-database=" + db.string(), "--output-polygons=land", "--overwrite",
                                "--no-index", "--max-points=0", "--close-distance=0", xml.string()},
                               work.Path(), "osmcoastline.log", tools.timeout, 2);
  // An accepted exit code alone does not show that the database was written, and ogr2ogr needs it.
  if (!std::filesystem::is_regular_file(db, error)) throw CoastError("osmcoastline wrote no land polygons");
  RunChecked(ogr2ogr, {"-f", "GeoJSON", json.string(), db.string(), "land_polygons"}, work.Path(), "ogr2ogr.log",
             tools.timeout, 0);
  // The GeoJSON is read into memory here because the work folder lasts only as long as this
  // function.
  const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(json, "land polygons");
  if (found > 0)
    notes.push_back("osmcoastline found " + std::string(found == 1 ? "warnings" : "errors") +
                    " in the coastline (exit code " + std::to_string(found) + "); what it could not repair is missing");
  CoastLand land;
  land.notes = std::move(notes);
  land.rings = LandOfGeoJson(std::string(bytes.begin(), bytes.end()), "land polygons of " + input.string());
  land.box = coast.box;
  if (land.rings.empty()) throw CoastError("osmcoastline made no land polygon of " + input.string() + "'s coastline");
  return land;
}

// An empty path means that the root has no such folder, and LandOfTile takes an empty coarseCoast
// as no coarse land.
std::filesystem::path BaseCoastFolder(const std::filesystem::path& root) {
  const std::filesystem::path folder = platform::ResolveNoCase(root, startdata::kLoLaBaseCoastFolder);
  std::error_code error;
  return std::filesystem::is_directory(folder, error) ? folder : std::filesystem::path();
}

// The box and the result are in 1/5,400,000 degree. The base tiles touching the box are read one
// by one, and each adds only the land in its own part of the box.
std::vector<viewer::CoastPolyline> CoarseLandOfBox(const std::filesystem::path& coastFolder, std::int64_t west,
                                                   std::int64_t south, std::int64_t east, std::int64_t north) {
  // The side of a base tile: samples, times arc seconds per sample, times units per arc second.
  // The first factor is widened so that the product is formed in 64 bits.
  const std::int64_t tile =
      std::int64_t{startdata::kReliefTileSamples} * startdata::kLoLaBaseArcSeconds * kUnitsPerArcSecond;
  const auto tileOf = [tile](std::int64_t v) { return static_cast<std::int32_t>(FloorDivide(v, tile)); };
  std::vector<viewer::CoastPolyline> out;
  // Box edges on a tile border belong to the tile they bound.
  for (std::int32_t row = tileOf(south); row <= tileOf(north - 1); ++row)
    for (std::int32_t column = tileOf(west); column <= tileOf(east - 1); ++column) {
      const std::filesystem::path file = coastFolder / viewer::CoastFileRelative(column, row);
      std::error_code error;
      if (!std::filesystem::is_regular_file(file, error)) continue;  // open sea
      startdata::LandRings rings;
      for (const viewer::CoastPolyline& line : viewer::ReadCoastFile(file)) {
        std::vector<GeoPoint> ring;
        // ClipLandToBox takes rings in 1e-7 degree though its box is in the coarser unit, so the
        // points are converted back first.
        for (const viewer::CoastPoint& p : line) ring.push_back({FixedOfGlobal(p.lon), FixedOfGlobal(p.lat)});
        if (ring.size() >= 4) rings.push_back(std::move(ring));
      }
      // Clipped to the part of the box in this base tile, so that neighbouring tiles' land does not overlap.
      for (viewer::CoastPolyline& ring :
           startdata::ClipLandToBox(rings, std::max(west, column * tile), std::max(south, row * tile),
                                    std::min(east, (column + 1) * tile), std::min(north, (row + 1) * tile)))
        out.push_back(std::move(ring));
    }
  return out;
}

namespace {

// The union of two lands (each: land inside an odd number of its rings) as
// closed rings of the same rule: where the input's land meets the coarse land
// along the input's box, the two become one and the box's edge is no coast.
std::vector<viewer::CoastPolyline> UnionOfLands(const std::vector<viewer::CoastPolyline>& a,
                                                const std::vector<viewer::CoastPolyline>& b) {
  // Clipper closes paths itself, so the repeated last point is left out. Writing the test as i + 1
  // < size also keeps an empty ring from wrapping below zero.
  const auto paths = [](const std::vector<viewer::CoastPolyline>& rings) {
    ClipperLib::Paths out;
    for (const viewer::CoastPolyline& ring : rings) {
      ClipperLib::Path path;
      for (std::size_t i = 0; i + 1 < ring.size(); ++i) path.emplace_back(ring[i].lon, ring[i].lat);
      if (path.size() >= 3) out.push_back(std::move(path));
    }
    return out;
  };
  ClipperLib::Clipper clipper;
  clipper.AddPaths(paths(a), ClipperLib::ptSubject, true);
  clipper.AddPaths(paths(b), ClipperLib::ptClip, true);
  ClipperLib::Paths merged;
  // Even-odd for both inputs is the odd-count rule in Clipper's terms. Holes in the result come
  // out as paths of their own, which fits the same rule.
  clipper.Execute(ClipperLib::ctUnion, merged, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  std::vector<viewer::CoastPolyline> out;
  for (const ClipperLib::Path& path : merged) {
    if (path.size() < 3) continue;
    viewer::CoastPolyline ring;
    for (const ClipperLib::IntPoint& p : path)
      ring.push_back({static_cast<std::int32_t>(p.X), static_cast<std::int32_t>(p.Y)});
    // Puts back the closing point that was left out on the way in.
    ring.push_back(ring.front());
    out.push_back(std::move(ring));
  }
  return out;
}

}  // namespace

// Geographic tiles are cut in longitude and latitude and filled up beyond the input's box; polar
// tiles are cut in the plane of the projection from land.rings alone. Either way the rings come
// back closed.
std::vector<viewer::CoastPolyline> LandOfTile(const CoastLand& land, const ReliefLevel& level, const TileKey& tile) {
  // Geographic spacing is in arc seconds and is turned into coast units; polar spacing is used as
  // it is, in the plane's unit.
  const std::int64_t size = std::int64_t{kTileSamples} * SpacingOf(level, tile.family) *
                            (tile.family == Family::LoLa ? kUnitsPerArcSecond : 1);
  const std::int64_t x0 = tile.column * size, x1 = (tile.column + 1) * size;
  const std::int64_t y0 = tile.row * size, y1 = (tile.row + 1) * size;
  if (tile.family == Family::LoLa) {
    std::vector<viewer::CoastPolyline> out = startdata::ClipLandToBox(land.rings, x0, y0, x1, y1);
    // With no source for land beyond the box, the clipped input is all there is.
    if (land.coarseCoast.empty() && !land.beyond) return out;
    // The tile's part beyond the input's box, as up to four boxes: west and
    // east strips of the tile's height, south and north strips between them.
    const std::int64_t bw = GlobalOfFixed(land.box.west), be = GlobalOfFixed(land.box.east);
    const std::int64_t bs = GlobalOfFixed(land.box.south), bn = GlobalOfFixed(land.box.north);
    // Clamping the box to the tile makes strips that do not apply empty. For a tile from 0 to 100
    // and a box from 30 to 400, mw is 30 and me is 100: the west strip is 0 to 30, the east one
    // empty. A box wholly east of the tile gives 100 for both, and the west strip covers the tile.
    const std::int64_t mw = std::clamp(bw, x0, x1), me = std::clamp(be, x0, x1);
    const std::int64_t ms = std::clamp(bs, y0, y1), mn = std::clamp(bn, y0, y1);
    const std::int64_t strips[4][4] = {{x0, y0, mw, y1}, {me, y0, x1, y1}, {mw, y0, me, ms}, {mw, mn, me, y1}};
    std::vector<viewer::CoastPolyline> coarse;
    for (const auto& b : strips) {
      if (b[0] >= b[2] || b[1] >= b[3]) continue;
      // When both sources are given, the land in beyond is taken and the coarse files are not
      // read.
      for (viewer::CoastPolyline& ring : land.beyond ? startdata::ClipLandToBox(*land.beyond, b[0], b[1], b[2], b[3])
                                                     : CoarseLandOfBox(land.coarseCoast, b[0], b[1], b[2], b[3]))
        coarse.push_back(std::move(ring));
    }
    if (coarse.empty()) return out;
    // Joined even without the input's land: the strips' land meets along the
    // box's meridians north and south of it, and an edge between two strips
    // is no coast.
    return UnionOfLands(out, coarse);
  }
  const bool south = tile.family == Family::PolarS;
  std::vector<viewer::CoastPolyline> out;
  // Projected first and clipped after, because a polar tile is a square in the plane and its sides
  // follow no meridians or parallels.
  for (const std::vector<viewer::TPolarXY>& ring : startdata::ProjectPolarLand(land.rings, south)) {
    std::vector<PlanePoint> points;
    points.reserve(ring.size());
    for (const viewer::TPolarXY& xy : ring) points.push_back({xy.X, xy.Y});
    points = ClipToSquare(std::move(points), static_cast<double>(x0), static_cast<double>(y0), static_cast<double>(x1),
                          static_cast<double>(y1));
    if (points.size() < 3) continue;
    viewer::CoastPolyline line;
    for (const PlanePoint& p : points) {
      const viewer::TCoordLL ll = viewer::PolarStereoInverseLL(false, true, south, p.x, p.y);
      // Neighbouring plane points can fall on the same place once turned back into longitude and
      // latitude; repeats are dropped, which is why the count is tested again below.
      if (line.empty() || line.back().lon != ll.XLo || line.back().lat != ll.YLa) line.push_back({ll.XLo, ll.YLa});
    }
    if (line.size() < 3) continue;
    line.push_back(line.front());
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace tavra::relieftiles
