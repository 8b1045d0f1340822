/*
 * Builds small store tiles in memory and turns them into classified tile objects for tests.
 * TileMaker gathers elements into block records, and its Add calls return positions that relations
 * added later use to name their members. Bytes or RawBytes writes the header and then the blocks
 * in index order, DecodeAndClassify takes such bytes through decoding, object building and
 * classification, and RulesScope supplies the style rules that the classification matches.
 */
#include "viewer/foundation/tiles/TileFixtureSupport.h"

#include <algorithm>

#include "UnitCommune/StoreMemberRef.h"
#include "UnitCommune/StoreTileFile.h"
#include "support/UnitCommune/StoreFixtureSupport.h"

namespace tavra::viewer::tile_fixture {

TileMaker::TileMaker(std::int32_t west, std::int32_t south, std::int32_t east, std::int32_t north)
    : west_(west), south_(south), east_(east), north_(north) {}

// Asking for block 2 first also creates blocks 0 and 1, and they are written out even if they stay
// empty. Each block gets one primitive group, which is why the Add methods use group 0. The
// reference points into a vector, so a later call that adds blocks can invalidate it.
pbf::TPrimitiveBlockLoLaRecord& TileMaker::Block(std::uint32_t b) {
  while (blocks_.size() <= b) {
    auto& block = blocks_.emplace_back();
    pbf::InitPrimitiveBlockLoLa(block);
    block.Stringtable.S.emplace_back();  // entry 0 is the empty string
    block.PrimitivegroupLoLa.emplace_back();
    pbf::InitPrimitiveGroupLoLa(block.PrimitivegroupLoLa.back());
  }
  return blocks_[b];
}

// Equal texts share one entry, found by a linear search; a new text is appended, so indices
// already handed out stay valid.
std::uint32_t TileMaker::String(pbf::TPrimitiveBlockLoLaRecord& block, const std::string& text) {
  auto& s = block.Stringtable.S;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::string(s[i].begin(), s[i].end()) == text) return static_cast<std::uint32_t>(i);
  }
  s.emplace_back(text.begin(), text.end());
  return static_cast<std::uint32_t>(s.size() - 1);
}

// Keys and vals grow in step, so entry i of both belongs to tag i. The order of the tags is kept,
// and label tests rely on those positions.
void TileMaker::SetTags(pbf::TPrimitiveBlockLoLaRecord& block, const Tags& tags, pbf::TDynArrayUInt32& keys,
                        pbf::TDynArrayUInt32& vals) {
  for (const auto& [k, v] : tags) {
    keys.push_back(String(block, k));
    vals.push_back(String(block, v));
  }
}

Member TileMaker::AddNode(std::uint32_t b, const NodeDef& def) {
  auto& block = Block(b);
  pbf::TNodeRecord node;
  pbf::InitNode(node);
  node.Id = def.id;
  node.Lon = def.point.first;
  node.Lat = def.point.second;
  node.NodeFeature = def.features;
  SetTags(block, def.tags, node.Keys, node.Vals);
  auto& nodes = block.PrimitivegroupLoLa[0].Nodes;
  nodes.push_back(node);
  return {pbf::TMemberType::membertypeNODE, b, static_cast<std::uint32_t>(nodes.size() - 1)};
}

Member TileMaker::AddWay(std::uint32_t b, const WayDef& def) {
  pbf::TWayLoLaRecord way;
  pbf::InitWayLoLa(way);
  way.Id = def.id;
  // Points are stored as deltas, the first one from the box's south-west corner. With the default
  // box, points (74'100'000, 437'100'000) and (74'100'500, 437'100'100) become (100'000, 100'000)
  // and (500, 100).
  Point previous{west_, south_};
  for (const Point& p : def.points) {
    way.LolaBis.push_back({p.first - previous.first, p.second - previous.second});
    previous = p;
  }
  way.Refs = def.border;
  if (way.Refs.empty()) way.Refs.assign(def.points.size(), 0);
  way.LineFeature = def.lines;
  way.AreaFeature = def.areas;
  way.SpecialFeatures = def.special;
  // The tag indices only mean something in the string table of block b, so the way must go into
  // that same block.
  SetTags(Block(b), def.tags, way.Keys, way.Vals);
  return AddRawWay(b, std::move(way));
}

Member TileMaker::AddRawWay(std::uint32_t b, pbf::TWayLoLaRecord way) {
  auto& ways = Block(b).PrimitivegroupLoLa[0].Wayslola;
  ways.push_back(std::move(way));
  return {pbf::TMemberType::membertypeWAY, b, static_cast<std::uint32_t>(ways.size() - 1)};
}

Member TileMaker::AddRelation(std::uint32_t b, const RelationDef& def) {
  auto& block = Block(b);
  pbf::TRelationRecord relation;
  pbf::InitRelation(relation);
  relation.Id = def.id;
  for (const Member& m : def.members) {
    // The reference carries the member's own block, so members may sit in other blocks than the
    // relation. Their role texts, however, go into the relation's block.
    relation.Memids.push_back(pbf::MakeMemberRef({m.block, m.index}));
    relation.Types.push_back(m.type);
    relation.RolesSid.push_back(m.role.empty() ? 0 : static_cast<std::int32_t>(String(block, m.role)));
  }
  relation.LineFeature = def.lines;
  relation.AreaFeature = def.areas;
  relation.TypeFeature = def.types;
  SetTags(block, def.tags, relation.Keys, relation.Vals);
  auto& relations = block.PrimitivegroupLoLa[0].Relations;
  relations.push_back(relation);
  return {pbf::TMemberType::membertypeRELATION, b, static_cast<std::uint32_t>(relations.size() - 1)};
}

std::vector<std::uint8_t> TileMaker::Bytes() const {
  std::vector<std::uint8_t> bytes = pbf::EncodeStoreHeaderBlob(pbf::MakeStoreHeaderBlock(west_, south_, east_, north_));
  for (const auto& block : blocks_) {
    const auto blob = pbf::EncodeStoreDataBlob(block);
    bytes.insert(bytes.end(), blob.begin(), blob.end());
  }
  return bytes;
}

std::vector<std::uint8_t> TileMaker::RawBytes() const {
  std::vector<std::uint8_t> bytes = pbf::EncodeStoreHeaderBlob(pbf::MakeStoreHeaderBlock(west_, south_, east_, north_));
  for (const auto& block : blocks_) {
    pbf::TBlobRecord blob;
    pbf::InitBlob(blob);
    // The call without a buffer only measures; the second one fills the buffer, which must already
    // have that size.
    const std::int32_t size = pbf::EncodePrimitiveBlockLoLaData(nullptr, 0, block);
    blob.Raw.resize(static_cast<std::size_t>(size));
    pbf::EncodePrimitiveBlockLoLaData(blob.Raw.data(), size, block);
    blob.RawSize = size;
    const auto framed =
        pbf::store_fixture::FrameRawBlob(std::string(pbf::kBlobTypeData), pbf::EncodeBlobData(nullptr, 0, blob), blob);
    bytes.insert(bytes.end(), framed.begin(), framed.end());
  }
  return bytes;
}

// A failed decode still returns a tile, with PB set and the build and classify steps left out. The
// tile goes on reading `filters` in later passes and its objects can point into `style`, so both
// must outlive it.
std::unique_ptr<MapTileOSM> DecodeAndClassify(const std::vector<std::uint8_t>& bytes, TMapStyle& style,
                                              const TViewFilters& filters) {
  auto tile = std::make_unique<MapTileOSM>();
  tile->UseFilters(filters);
  if (tile->DecodeTileBytes(bytes.data(), bytes.size(), "test tile")) {
    tile->BuildPtStore();
    tile->RemplirNodeWayRelation(style);
  } else {
    tile->PB = true;
  }
  return tile;
}

std::unique_ptr<MapTileOSM> DecodeAndClassify(const std::vector<std::uint8_t>& bytes, const TViewFilters& filters) {
  // With no rules nothing of the tile points into the style.
  TMapStyle none;
  return DecodeAndClassify(bytes, none, filters);
}

std::vector<std::int64_t> ChainIds(const TChainStoreBis& chain) {
  std::vector<std::int64_t> ids;
  for (std::int32_t i = 0; i < chain.Count(); ++i) ids.push_back(chain.At(i)->ID);
  return ids;
}

namespace {

// Features {76, 50} give the sorted table 0, 50, 76 with Ordre 2, 1, 0, so `order` starts with
// rule 76 and ends with rule 0. A boundary number that is missing from `features` has no effect.
void FillRules(TabJosm& table, PtTabJosm& order, const std::vector<std::uint16_t>& features,
               const std::vector<std::uint16_t>& boundaries) {
  table.clear();
  order.clear();
  std::vector<std::uint16_t> all{0};
  all.insert(all.end(), features.begin(), features.end());
  for (const std::uint16_t f : all) {
    TJosm rule;
    rule.Idx = f;
    if (std::find(boundaries.begin(), boundaries.end(), f) != boundaries.end()) {
      rule.TypeKVSpecial.Include(TTypeKVSpecial::typewayboundary);
    }
    table.push_back(rule);
  }
  SortJosmByIdx(table);
  for (std::size_t i = 0; i < table.size(); ++i) table[i].Ordre = static_cast<std::uint16_t>(table.size() - 1 - i);
  order.resize(table.size());
  // These pointers are taken last because sorting or growing the table would leave them on the
  // wrong rules. They also explain why RulesScope cannot be copied: a copy's order would point
  // into the source's tables.
  for (auto& rule : table) order[rule.Ordre] = &rule;
}

}  // namespace

RulesScope::RulesScope(const std::vector<std::uint16_t>& areas, const std::vector<std::uint16_t>& lines,
                       const std::vector<std::uint16_t>& nodes, const std::vector<std::uint16_t>& boundaryLines) {
  FillRules(Style.AreaRules, Style.AreaRuleOrder, areas, {});
  FillRules(Style.LineRules, Style.LineRuleOrder, lines, boundaryLines);
  FillRules(Style.NodeRules, Style.NodeRuleOrder, nodes, {});
}

}  // namespace tavra::viewer::tile_fixture
