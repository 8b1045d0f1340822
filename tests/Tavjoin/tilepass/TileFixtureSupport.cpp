/*
 * Builds the input of the tile pass tests: plain tile descriptions become encoded store bytes, and
 * rectangles become clipper rings and tile parts. Each block gets its own string table, filled
 * while nodes, ways and relations are copied in that order, and is encoded once its single group
 * is complete. The header bytes come first and the blobs follow in block order.
 */
#include "TileFixtureSupport.h"

#include <map>

#include "UnitCommune/StoreMemberRef.h"
#include "UnitCommune/StoreTileFile.h"

namespace tavra::tavjoin::fixture {

namespace {

// Gives each distinct text of one block a single index. index_ mirrors table_.S, so texts must be
// added through Index alone, and the table is held by reference and must outlive this object.
class Strings {
 public:
  explicit Strings(pbf::TStringTableRecord& table) : table_(table) { Index(""); }
  std::uint32_t Index(const std::string& text) {
    // The table's size before the append is the new text's index. A repeated text appends nothing
    // and gets its first index back.
    const auto [it, added] = index_.try_emplace(text, static_cast<std::uint32_t>(table_.S.size()));
    if (added) table_.S.emplace_back(text.begin(), text.end());
    return it->second;
  }
  void Put(const Tags& tags, pbf::TDynArrayUInt32& keys, pbf::TDynArrayUInt32& vals) {
    for (const auto& [k, v] : tags) {
      keys.push_back(Index(k));
      vals.push_back(Index(v));
    }
  }

 private:
  pbf::TStringTableRecord& table_;
  std::map<std::string, std::uint32_t> index_;
};

}  // namespace

std::vector<std::uint8_t> TileBytes(const Tile& tile) {
  std::vector<std::uint8_t> bytes =
      pbf::EncodeStoreHeaderBlob(pbf::MakeStoreHeaderBlock(tile.west, tile.south, tile.east, tile.north));
  for (const Block& b : tile.blocks) {
    pbf::TPrimitiveBlockLoLaRecord block;
    pbf::InitPrimitiveBlockLoLa(block);
    Strings strings(block.Stringtable);
    pbf::TPrimitiveGroupLoLaRecord group;
    pbf::InitPrimitiveGroupLoLa(group);
    for (const Node& n : b.nodes) {
      pbf::TNodeRecord node;
      node.Id = n.id;
      node.Lon = n.lon;
      node.Lat = n.lat;
      node.NodeFeature = n.features;
      strings.Put(n.tags, node.Keys, node.Vals);
      group.Nodes.push_back(std::move(node));
    }
    for (const Way& w : b.ways) {
      pbf::TWayLoLaRecord way;
      way.Id = w.id;
      // The first point is stored relative to the tile's south-west corner, each later one
      // relative to the point before it. With west 1000 and south 0, (1000, 200) and (2000, 250)
      // become (0, 200) and (1000, 50). Every way starts again from the corner.
      std::int64_t lon = tile.west;
      std::int64_t lat = tile.south;
      for (const auto& [x, y] : w.points) {
        way.LolaBis.push_back({static_cast<std::int32_t>(x - lon), static_cast<std::int32_t>(y - lat)});
        lon = x;
        lat = y;
      }
      // Refs carries one value per point; given borderFlags are copied as they are, so the caller
      // supplies as many as there are points.
      way.Refs = w.borderFlags.empty() ? pbf::TDynArraySInt64(w.points.size(), 0) : w.borderFlags;
      way.LineFeature = w.line;
      way.AreaFeature = w.area;
      way.SpecialFeatures = w.special;
      strings.Put(w.tags, way.Keys, way.Vals);
      group.Wayslola.push_back(std::move(way));
    }
    for (const Relation& r : b.relations) {
      pbf::TRelationRecord rel;
      rel.Id = r.id;
      rel.TypeFeature = r.types;
      rel.LineFeature = r.line;
      rel.AreaFeature = r.area;
      // Types, Memids and RolesSid run in parallel, with entry i of each describing member i.
      for (const Member& m : r.members) {
        rel.Types.push_back(m.type);
        rel.Memids.push_back(pbf::MakeMemberRef({m.block, m.index}));
        rel.RolesSid.push_back(static_cast<std::int32_t>(strings.Index(m.role)));
      }
      strings.Put(r.tags, rel.Keys, rel.Vals);
      group.Relations.push_back(std::move(rel));
    }
    // Flags and counts are read from the filled lists, so they must be set before group is moved
    // into the block.
    group.XNodes = !group.Nodes.empty();
    group.XWays = !group.Wayslola.empty();
    group.XRelations = !group.Relations.empty();
    group.ComptNodes = static_cast<std::int32_t>(group.Nodes.size());
    group.ComptWays = static_cast<std::int32_t>(group.Wayslola.size());
    group.ComptRelations = static_cast<std::int32_t>(group.Relations.size());
    block.PrimitivegroupLoLa.push_back(std::move(group));
    const std::vector<std::uint8_t> blob = pbf::EncodeStoreDataBlob(block);
    bytes.insert(bytes.end(), blob.begin(), blob.end());
  }
  return bytes;
}

ClipperLib::Path Ring(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  using ClipperLib::IntPoint;
  return {IntPoint(x0, y0), IntPoint(x1, y0), IntPoint(x1, y1), IntPoint(x0, y1), IntPoint(x0, y0)};
}

// Even-odd filling makes a ring nested in another a hole, whatever its direction. A tile from x =
// 2000 to 3000 against a selection ending at 2500 keeps 2000 to 2500; a rectangle wholly outside
// gives an empty result.
ClipperLib::Paths PartOf(const ClipperLib::Path& rectangle, const ClipperLib::Paths& selection) {
  ClipperLib::Clipper c;
  c.AddPath(rectangle, ClipperLib::ptSubject, true);
  c.AddPaths(selection, ClipperLib::ptClip, true);
  ClipperLib::Paths part;
  c.Execute(ClipperLib::ctIntersection, part, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  return part;
}

}  // namespace tavra::tavjoin::fixture
