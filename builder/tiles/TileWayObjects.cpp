/*
 * Cuts the tagged nodes, line ways and area ways of a parent tile down to one tile. Nodes are a
 * plain point-in-rectangle filter, while ways go through a pass object that selects records, reads
 * their points from the parent, clips them and appends the pieces to the tile's shared point
 * store. Points are appended before the record that refers to them, because the append returns the
 * index the record must hold. A pass is used in the order construct, cut, Finish, and the kind
 * given at construction picks the output file, the selection rules and the clipping routine.
 */
#include "builder/tiles/TileWayObjects.h"

#include "UnitCommune/StoreWayIds.h"
#include "builder/clip/E1ClipPolyLine.h"

namespace tavra::builder {

namespace {

// Buffers: 10,000 way records, 10,000 node records.
constexpr std::size_t kWayObjectBuffer = 10000 * RecordFormat<TWay_Idx_Box_Rules_NbRelWord>::kSize;
// At 96 bytes a way and 56 bytes a node, the two buffers come to 960,000 and 560,000 bytes.
constexpr std::size_t kNodeBuffer = 10000 * RecordFormat<TNodeKV_RulesWord>::kSize;

// Both ends of each range count as inside, so a node lying exactly on an edge shared by two tiles
// is kept by both.
bool InRect(std::int32_t lon, std::int32_t lat, const ClipBox& clip) noexcept {
  return clip.xmin <= lon && lon <= clip.xmax && clip.ymin <= lat && lat <= clip.ymax;
}

// A coarse test on boxes only: a diagonal way can pass it without entering the tile, and clipping
// then decides.
bool WayBoxOverlapsTile(const TBox& box, const ClipBox& clip) noexcept {
  return BoxOverlap(clip.xmin, clip.ymin, clip.xmax, clip.ymax, box.MinLo, box.MinLa, box.MaxLo, box.MaxLa);
}

// Longitude becomes X and latitude Y, the same axes as the clip box; the points keep their order
// and number.
Path MakePath(const std::vector<TCarLoLa>& points) {
  Path path(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    path[i].X = points[i].lon;
    path[i].Y = points[i].lat;
  }
  return path;
}

}  // namespace

// ---- Tagged nodes ---------------------------------------------------------

TileNodeKV::TileNodeKV(const TTilePbf& tile) : tile_(tile), clip_(TileClipBox(tile)) {}

std::uint64_t TileNodeKV::Cut() {
  const fs::path input = ParentFilesOf(tile_).nodes;
  TileRecordOutput output(TileWorkFile(tile_, kTileNodeExt), kNodeBuffer);
  if (!fs::exists(input)) return 0;
  const std::uint64_t count = RecordCount<TNodeKV_RulesWord>(input);
  if (count == 0) return 0;
  WorkFileReader reader(input, kNodeBuffer);
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto node = reader.ReadRecord<TNodeKV_RulesWord>();
    if (InRect(node.node.lon, node.node.lat, clip_)) output.Append(node);
  }
  output.Finish();
  return output.Count();
}

std::uint64_t DecoupeNodeKV(const TTilePbf& tile) {
  return TileNodeKV(tile).Cut();
}

// ---- Ways -----------------------------------------------------------------

TileWayPass::TileWayPass(const TTilePbf& tile, TilePoints& points, Kind kind, const CarriedWays* carried)
    : tile_(tile),
      points_(points),
      kind_(kind),
      carried_(carried),
      clip_(TileClipBox(tile)),
      output_(TileWorkFile(tile, kind == Kind::Line ? kTileLineWayExt : kTileAreaWayExt), kWayObjectBuffer) {}

// The parent's points are opened by the first way that needs reading and then reused, so a pass
// that selects nothing does not open them.
ParentPoints& TileWayPass::Parent() {
  if (!parent_) parent_.emplace(tile_.FicDataDepartLoLa);
  return *parent_;
}

// Only slot 0 of each feature list is tested, so it decides whether the way counts as having an
// area or line feature. A way with both IdxArea[0] and IdxLine[0] set is refused by the line pass
// and taken by the area pass, which keeps it from being written twice.
bool TileWayPass::Selected(const TWay_Idx_Box_Rules_NbRelWord& way, bool firstLevelFilter) const {
  if (firstLevelFilter) {
    // Ways of relations that the relation pass carried are its own at the first level.
    if (way.ComptNodeId < 2 || (way.In_Rel && carried_ && carried_->contains(way.id))) return false;
    if (kind_ == Kind::Line && (way.IdxArea[0] != kNoFeature || way.IdxLine[0] == kNoFeature)) return false;
    if (kind_ == Kind::Area && way.IdxArea[0] == kNoFeature) return false;
  }
  return WayBoxOverlapsTile(way.box, clip_);
}

void TileWayPass::CutFile(const fs::path& input, bool firstLevelFilter) {
  if (!fs::exists(input)) return;
  const std::uint64_t count = RecordCount<TWay_Idx_Box_Rules_NbRelWord>(input);
  if (count == 0) return;
  WorkFileReader reader(input, kWayObjectBuffer);
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto way = reader.ReadRecord<TWay_Idx_Box_Rules_NbRelWord>();
    if (Selected(way, firstLevelFilter)) CutWay(way);
  }
}

std::uint64_t TileWayPass::Finish() {
  output_.Finish();
  return output_.Count();
}

// The record comes by value, so each piece can set its own point count and start index without
// disturbing the caller's copy.
void TileWayPass::WritePiece(TWay_Idx_Box_Rules_NbRelWord record, const Path& piece) {
  record.ComptNodeId = static_cast<std::uint32_t>(piece.size());
  record.IdxNode = points_.Append(piece);
  output_.Append(record);
}

// ComptNodeId stays as it came, since the points written are the run that was read with that very
// count.
void TileWayPass::WriteWhole(TWay_Idx_Box_Rules_NbRelWord record, const std::vector<TCarLoLa>& points) {
  record.IdxNode = points_.Append(points);
  output_.Append(record);
}

std::uint32_t TileWayPass::CutWay(const TWay_Idx_Box_Rules_NbRelWord& way) {
  // An open way cannot be cut as an area and is dropped before its points are read.
  if (kind_ == Kind::Area && !way.Closed) return 0;
  Parent().Read(way.IdxNode, way.ComptNodeId, wayPoints_);
  // A line needs two points and a ring three; shorter ways write nothing.
  const std::size_t fewest = kind_ == Kind::Line ? 2 : 3;
  if (wayPoints_.size() < fewest) return 0;
  if (BoxInsideRect(way.box, clip_)) {
    TWay_Idx_Box_Rules_NbRelWord record = way;
    // The input's own ways: one with an id the store gives its own ways is stored under another.
    if (tile_.PremZoomDecoupe) record.id = pbf::StoredWayId(way.id);
    WriteWhole(record, wayPoints_);
    return 1;
  }
  const Path path = MakePath(wayPoints_);
  Paths pieces;
  if (kind_ == Kind::Line) {
    ClipPolyLineToBox(path, pieces, clip_);
    RemoveRepeatedPoints(pieces);
  } else {
    ClipRingToBox(way.box, path, pieces, clip_);
  }
  TWay_Idx_Box_Rules_NbRelWord record = way;
  // The box is worked out once from the whole way and the tile, so the pieces share it and it can
  // be larger than a single piece.
  record.box = BoxInsideTile(way.box, clip_);
  if (tile_.PremZoomDecoupe) record.id = pbf::StoredWayId(way.id);
  for (const Path& piece : pieces) WritePiece(record, piece);
  return static_cast<std::uint32_t>(pieces.size());
}

std::uint64_t DecoupeWayLine(const TTilePbf& tile, TilePoints& points, const CarriedWays& carried) {
  TileWayPass pass(tile, points, TileWayPass::Kind::Line, &carried);
  pass.CutFile(ParentFilesOf(tile).lineWays, tile.PremZoomDecoupe);
  return pass.Finish();
}

std::uint64_t DecoupeWayPoly(const TTilePbf& tile, TilePoints& points, const CarriedWays& carried) {
  TileWayPass pass(tile, points, TileWayPass::Kind::Area, &carried);
  if (tile.PremZoomDecoupe) {
    // Inner ways of multipolygons that the relation pass left to be cut as
    // areas of their own: taken without selection.
    const fs::path toDo = TileWorkFile(tile, kTileAreaToDoExt);
    // Calling CutWay directly skips Selected, so the feature, relation and box tests do not apply
    // to these ways.
    if (fs::exists(toDo))
      for (const auto& way : ReadRecordFile<TWay_Idx_Box_Rules_NbRelWord>(toDo)) pass.CutWay(way);
  }
  pass.CutFile(ParentFilesOf(tile).areaWays, tile.PremZoomDecoupe);
  return pass.Finish();
}

}  // namespace tavra::builder
