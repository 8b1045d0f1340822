// Stores that our own builder makes of the shared inputs: monaco as a user
// gets it (one tile), monaco with a small tile-size limit that cuts it into
// many tiles (ways and relations cut at tile borders), and the multipolygon
// cases. Every tile is loaded from the packed store file into one reused slot,
// as the tile manager and its load tasks do, decoded and classified under
// style rules made from the built-in feature catalogue; then:
//  - the slot holds what a fresh tile holds, and the counts match the codec's
//    plain decode of the same bytes;
//  - every per-rule and relation entry is bound to the catalogue rule of its
//    own feature number, and every node and way that has something to draw
//    sits in some rule's chain;
//  - every object lies in the tile's box, and every stored way vertex comes
//    through in order; pieces cut at the border keep clip flags;
//  - relation areas hold closed rings, their boxes and label points lie in
//    the tile, and every multipolygon or boundary whose member ways close up
//    in the tile has all of them in its rings;
//  - routes become relation lines with their ways.
#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/StoreTileFile.h"
#include "builder/BuildHost.h"
#include "builder/BuildPipeline.h"
#include "support/common/RealDataSupport.h"
#include "viewer/foundation/style/FeatureCatalogue.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/TileFixtureSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kOutlineIds[] = {999'999'999, 999'999'997, 999'999'996};
constexpr std::uint32_t kOtherWayFeature = 108;
constexpr std::int32_t kDefaultTileKiB = 2000, kSmallTileKiB = 40;

// A store our builder makes of one shared input at one tile size limit.
struct StoreCase {
  const char* name;
  const char* input;  // below the shared data folder
  std::int32_t tileKiB;
  bool monaco;  // the figures of monaco are checked too
};
const StoreCase kStoreCases[] = {
    {"MonacoWhole", "monaco.osm.pbf", kDefaultTileKiB, true},
    {"MonacoCut", "monaco.osm.pbf", kSmallTileKiB, true},
    {"MultipolygonCases", "multipolygon-cases.osm.pbf", kDefaultTileKiB, false},
};

void PrintTo(const StoreCase& c, std::ostream* out) {
  *out << c.name;
}

struct BuiltStore {
  fs::path file;
  builder::BuildResult result;
};

// The feature numbers of the catalogue by element kind.
struct CatalogueNumbers {
  std::set<std::uint16_t> nodes, lines, areas;
};

CatalogueNumbers NumbersOfCatalogue() {
  TabTFeatureBase1 rows;
  BuildFeatureBase1(rows);
  CatalogueNumbers n;
  for (const auto& row : rows) {
    if (row.N != kNoFeatureNumber) n.nodes.insert(row.N);
    if (row.L != kNoFeatureNumber) n.lines.insert(row.L);
    if (row.A != kNoFeatureNumber) n.areas.insert(row.A);
  }
  return n;
}

// What the stores hold, summed over their tiles.
struct Totals {
  std::size_t tiles = 0, nodes = 0, ways = 0, relations = 0;
  std::size_t areaEntries = 0, lineEntries = 0, nodeEntries = 0;
  std::size_t ringAreas = 0, areasWithInnerRings = 0, boundaries = 0, routeLines = 0, routeWays = 0;
  std::size_t closedRelations = 0, clippedWays = 0;
};

class BuiltStoreTiles : public ::testing::TestWithParam<StoreCase> {
 protected:
  static void TearDownTestSuite() {
    if (!root_.empty()) fs::remove_all(root_);
  }
  // Each store is built once per run, when a test first asks for it.
  void SetUp() override {
    const StoreCase& c = GetParam();
    const fs::path input = fs::path(::tavra::test::SharedDir()) / "data" / c.input;
    if (!::tavra::test::RequireInputOrSkip(input)) return;
    if (!stores_.contains(c.name)) {
      if (root_.empty()) {
        root_ = fs::temp_directory_path() / ("tavra-viewer-stores-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "PRG");
        fs::copy_file(fs::path(::tavra::test::SourceDir()) / "data/NewTreeViewZoomFinal.txt",
                      root_ / "NewTreeViewZoomFinal.txt");
      }
      builder::BuildRequest request;
      request.paths = builder::MakeBuildPaths(root_, input);
      request.outputBase = root_ / c.name;
      request.TailleMaxTileKo = c.tileKiB;
      builder::SilentHost host;
      BuiltStore built{{}, builder::RunBuild(request, host)};
      built.file = built.result.storeFile;
      stores_[c.name] = std::move(built);
    }
    ASSERT_TRUE(stores_[c.name].result.storeWritten);
  }

  static inline fs::path root_;
  static inline std::map<std::string, BuiltStore> stores_;
};

bool Inside(const TCoordLL& p, const MapTileOSM& tile) {
  return p.XLo >= tile.DepX && p.XLo <= tile.FinX && p.YLa >= tile.DepY && p.YLa <= tile.FinY;
}

// The rings of a relation area as the drawing walks them: runs of its chain
// joined while TabSI says the next way continues, each way reversed as TabSI
// says. Every ring must end where it starts.
std::size_t CheckRings(const TosmRelArea& r, const std::string& what) {
  const TChainStoreBis& chain = *r.Ways->ChainFeature;
  EXPECT_EQ(r.TabSI.size(), static_cast<std::size_t>(chain.Count())) << what;
  EXPECT_EQ(r.TailleTabSi, chain.Count()) << what;
  std::size_t rings = 0;
  std::vector<TCoordLL> ring;
  for (std::int32_t i = 0; i < chain.Count() && static_cast<std::size_t>(i) < r.TabSI.size(); ++i) {
    const TPointStoreBis& way = *chain.At(i);
    const TSIPair si = r.TabSI[static_cast<std::size_t>(i)];
    for (std::int32_t k = 0; k < way.Count(); ++k)
      ring.push_back(way.GetCoordLL(si.Reversed ? way.Count() - 1 - k : k));
    if (si.Continues) continue;
    ++rings;
    EXPECT_GE(ring.size(), 3u) << what << ", ring " << rings;
    if (!ring.empty()) {
      EXPECT_EQ(ring.front(), ring.back()) << what << ", ring " << rings << " is open";
    }
    ring.clear();
  }
  EXPECT_TRUE(ring.empty()) << what << ": the last way of the chain says another follows";
  return rings;
}

// Whether the way members of `relation` that have a line close up: every end
// point met an even number of times (global units, as the ring assembly
// compares them). Sets `ways` to their number.
bool MemberWaysClose(const MapTileOSM& tile, const pbf::TRelationRecord& relation, std::int32_t& ways) {
  std::map<std::pair<std::int32_t, std::int32_t>, int> ends;
  ways = 0;
  for (std::size_t k = 0; k < relation.Memids.size(); ++k) {
    const TPointStoreBis* object = tile.MemberWayObject(relation, k);
    if (object == nullptr || object->Count() < 2) continue;
    ++ways;
    const TCoordLL a = object->GetCoordLL(0), b = object->GetCoordLL(object->Count() - 1);
    ++ends[{a.XLo, a.YLa}];
    ++ends[{b.XLo, b.YLa}];
  }
  return ways > 0 && std::all_of(ends.begin(), ends.end(), [](const auto& e) { return e.second % 2 == 0; });
}

// What a tile's classification made, to compare a reused slot with a fresh tile.
struct Made {
  std::uint32_t nodes, ways, relations, wayPoints;
  std::int8_t maxBridgeLayer;
  std::size_t areas, lines, bridges, tunnels, nodeRules, places, relationAreas, boundaries, relationLines;
  friend bool operator==(const Made&, const Made&) = default;
};

Made MadeOf(const MapTileOSM& t) {
  return {t.NbNode,
          t.NbWay,
          t.NbRel,
          t.NbNodeWay,
          t.MaxBridgeLayer,
          t.ComptJOsmArea(),
          t.ComptJOsmLine(),
          t.ComptJOsmBridge(),
          t.ComptJOsmTunnel(),
          t.ComptJOsmNode(),
          t.ComptJOsmNodePlace(),
          t.TailleOsmRelArea(),
          t.TailleOsmRelBoundary(),
          t.TailleOsmRelLine()};
}

// Tile `index` loaded into `tile`, a slot reused from tile to tile as the tile
// manager does (cleaned first), and checked.
void CheckTile(const pbf::TPackedStoreFile& store, const OSMZoom& band, std::size_t index,
               const CatalogueNumbers& catalogue, TMapStyle& style, MapTileOSM& tile, Totals& totals) {
  const std::string& key = store.Index().Keys[index];
  SCOPED_TRACE("tile " + key);
  const std::vector<std::uint8_t> bytes = store.ReadTile(index);
  // The codec's own decode of the same bytes, with the feature lists that
  // classification releases.
  const pbf::TStoreTile plain = pbf::ReadStoreTile(bytes.data(), bytes.size(), key);

  tile.Clean();
  tile.ModeTile = false;
  tile.PointerBase = &band;
  tile.Stretch = BandTileStretch(band, index);
  tile.NomQRST = key;
  ASSERT_NO_THROW(tile.CarreOSMPBFNew(style));
  ASSERT_FALSE(tile.PB);
  MapTileOSM fresh;
  ASSERT_TRUE(fresh.DecodeTileBytes(bytes.data(), bytes.size(), key));
  fresh.BuildPtStore();
  fresh.RemplirNodeWayRelation(style);
  EXPECT_TRUE(MadeOf(tile) == MadeOf(fresh)) << "the reused slot differs from a fresh tile";

  std::size_t nodes = 0, ways = 0, relations = 0;
  for (const auto& block : plain.Blocks) {
    for (const auto& group : block.PrimitivegroupLoLa) {
      nodes += group.Nodes.size(), ways += group.Wayslola.size(), relations += group.Relations.size();
    }
  }
  EXPECT_EQ(tile.NbPrimitiveBlock, plain.Blocks.size());
  EXPECT_EQ(tile.NbNode, nodes);
  EXPECT_EQ(tile.NbWay, ways);
  EXPECT_EQ(tile.NbRel, relations);
  EXPECT_EQ(tile.PbfSize, bytes.size());
  EXPECT_EQ(tile.DepX, StoreCoordToUnits(static_cast<std::int32_t>(plain.Bbox.Left)));
  EXPECT_EQ(tile.FinY, StoreCoordToUnits(static_cast<std::int32_t>(plain.Bbox.Top)));
  ++totals.tiles;
  totals.nodes += nodes, totals.ways += ways, totals.relations += relations;

  // Every entry under the catalogue rule of its own number; the objects of all chains.
  std::set<const void*> chained;
  auto bound = [&](PTJosm tag, std::uint32_t number, const std::set<std::uint16_t>& known, const char* kind) {
    EXPECT_TRUE(known.contains(static_cast<std::uint16_t>(number))) << kind << " feature " << number;
    ASSERT_NE(tag, nullptr) << kind << " feature " << number;
    EXPECT_EQ(tag->Idx, number) << kind << " feature " << number << " is under another rule";
  };
  auto collect = [&](const auto& chain) {
    for (std::int32_t i = 0; i < chain.Count(); ++i) chained.insert(chain.At(i));
  };
  for (const auto& e : tile.JOsmArea) bound(e->Tag, e->IdxArea, catalogue.areas, "area"), collect(*e->ChainFeature);
  for (const auto& table : {&tile.JOsmLine, &tile.JOsmLineBridge, &tile.JOsmLineTunnel}) {
    for (const auto& e : *table) bound(e->Tag, e->Idxline, catalogue.lines, "line"), collect(*e->ChainFeature);
  }
  for (const auto& e : tile.JOsmNode) bound(e->Tag, e->IdxNode, catalogue.nodes, "node"), collect(*e->ChainFeature);
  for (const auto& e : tile.JOsmNodePlace) {
    bound(e->Tag, e->IdxNode, catalogue.nodes, "place"), collect(*e->ChainFeature);
  }
  for (const auto& r : tile.OsmRelArea1) {
    bound(r->Ways->Tag, static_cast<std::uint32_t>(r->IdxFeature), catalogue.areas, "relation area");
    collect(*r->Ways->ChainFeature);
  }
  for (const auto& r : tile.OsmRelBoundary1) {
    bound(r->Ways->Tag, static_cast<std::uint32_t>(r->IdxFeature), catalogue.lines, "boundary");
    collect(*r->Ways->ChainFeature);
  }
  for (const auto& r : tile.OsmRelLine1) {
    bound(r->Ways->Tag, static_cast<std::uint32_t>(r->IdxFeature), catalogue.lines, "relation line");
    collect(*r->Ways->ChainFeature);
  }
  totals.areaEntries += tile.JOsmArea.size(), totals.lineEntries += tile.JOsmLine.size();
  totals.nodeEntries += tile.JOsmNode.size() + tile.JOsmNodePlace.size();

  // Every node and way with something to draw is in a chain, inside the box.
  for (std::size_t b = 0; b < plain.Blocks.size(); ++b) {
    if (plain.Blocks[b].PrimitivegroupLoLa.empty()) continue;
    const auto& source = plain.Blocks[b].PrimitivegroupLoLa.front();
    for (std::size_t i = 0; i < source.Nodes.size(); ++i) {
      const TPointStoreNode* object = tile.NodeObject(b, i);
      ASSERT_NE(object, nullptr);
      EXPECT_TRUE(Inside(object->GetCoordLL(0), tile)) << "node " << object->ID;
      if (!source.Nodes[i].NodeFeature.empty()) {
        EXPECT_TRUE(chained.contains(object)) << "node " << object->ID << " is under no rule";
      }
    }
    for (std::size_t i = 0; i < source.Wayslola.size(); ++i) {
      const pbf::TWayLoLaRecord& way = source.Wayslola[i];
      const TPointStoreBis* object = tile.WayObject(b, i);
      ASSERT_NE(object, nullptr);
      for (std::int32_t k = 0; k < object->Count(); ++k) {
        EXPECT_TRUE(Inside(object->GetCoordLL(k), tile)) << "way " << way.Id << " point " << k;
      }
      // The stored vertices, made absolute from the tile's corner, come
      // through in order; vertices added between them lie in the box above.
      std::vector<TCoordLL> stored;
      std::int64_t lon = plain.Bbox.Left, lat = plain.Bbox.Bottom;
      for (const pbf::TLoLaRecord& d : way.LolaBis) {
        lon += d.Lon, lat += d.Lat;
        const TCoordLL p{StoreCoordToUnits(static_cast<std::int32_t>(lon)),
                         StoreCoordToUnits(static_cast<std::int32_t>(lat))};
        if (stored.empty() || !(stored.back() == p)) stored.push_back(p);
      }
      std::size_t found = 0;
      for (std::int32_t k = 0; k < object->Count() && found < stored.size(); ++k) {
        if (object->GetCoordLL(k) == stored[found]) ++found;
      }
      EXPECT_EQ(found, stored.size()) << "way " << way.Id << " lost stored vertex " << found;
      if (object->Count() > 0 && !stored.empty()) {
        EXPECT_EQ(object->GetCoordLL(0), stored.front()) << "way " << way.Id;
        EXPECT_EQ(object->GetCoordLL(object->Count() - 1), stored.back()) << "way " << way.Id;
      }
      // A piece cut at the tile's border keeps its cut marks as clip flags.
      if (std::any_of(way.Refs.begin(), way.Refs.end(), [](std::int64_t f) { return f == 1; })) {
        ++totals.clippedWays;
        EXPECT_NE(object->Clip, nullptr) << "way " << way.Id << " lost its cut marks";
      }
      const bool outline = std::find(std::begin(kOutlineIds), std::end(kOutlineIds), way.Id) != std::end(kOutlineIds);
      const bool line = !way.LineFeature.empty() && way.LineFeature.front() != kOtherWayFeature && !outline &&
                        !std::all_of(way.LineFeature.begin(), way.LineFeature.end(), IsBoundaryLineFeature);
      const bool area = object->Closed() && std::any_of(way.AreaFeature.begin(), way.AreaFeature.end(),
                                                        [](std::uint32_t a) { return a != kNoFeatureNumber; });
      if (line || area) {
        EXPECT_TRUE(chained.contains(object)) << "way " << way.Id << " is under no rule";
      }
    }
  }

  // Relation areas and boundaries: closed rings inside the tile; a relation
  // whose member ways close up has all of them in its rings.
  auto checkRelationArea = [&](const TosmRelArea& r, const char* kind) {
    const std::string what =
        std::string(kind) + " " + std::to_string(r.PtRel->Id) + " (" + std::to_string(r.IdxFeature) + ")";
    const std::size_t rings = CheckRings(r, what);
    if (r.Ways->ChainFeature->Count() == 0) return;
    EXPECT_GE(r.AreaMax, 0.0L) << what;
    const TBoxWH& box = r.BoxWH;
    EXPECT_TRUE(Inside({box.XLo, box.YLa}, tile) && Inside({box.XLo + box.iLarg, box.YLa + box.iHaut}, tile))
        << what << ": box " << box.XLo << " " << box.YLa << " " << box.iLarg << " " << box.iHaut;
    // The label point is the centroid of the largest ring: inside the box.
    EXPECT_TRUE(r.Center.XLo >= box.XLo && r.Center.XLo <= box.XLo + box.iLarg && r.Center.YLa >= box.YLa &&
                r.Center.YLa <= box.YLa + box.iHaut)
        << what << ": label point " << r.Center.XLo << " " << r.Center.YLa;
    std::int32_t memberWays = 0;
    if (MemberWaysClose(tile, *r.PtRel, memberWays)) {
      ++totals.closedRelations;
      EXPECT_EQ(r.Ways->ChainFeature->Count(), memberWays) << what << ": member ways left out of its rings";
    }
    if (r.TypeRelation == pbf::TTypeRelation::Tboundary) {
      ++totals.boundaries;
    } else if (rings > 0) {
      ++totals.ringAreas;
      if (rings > 1) ++totals.areasWithInnerRings;
    }
  };
  for (const auto& r : tile.OsmRelArea1) checkRelationArea(*r, "relation area");
  for (const auto& r : tile.OsmRelBoundary1) checkRelationArea(*r, "boundary");

  for (const auto& r : tile.OsmRelLine1) {
    if (r->TypeRelation != pbf::TTypeRelation::Troute) continue;
    ++totals.routeLines;
    totals.routeWays += static_cast<std::size_t>(r->Ways->ChainFeature->Count());
  }
}

TEST_P(BuiltStoreTiles, EveryTileDecodesAndClassifiesUnderCatalogueRules) {
  const BuiltStore& built = stores_[GetParam().name];
  const CatalogueNumbers catalogue = NumbersOfCatalogue();
  std::vector<std::uint16_t> nodes(catalogue.nodes.begin(), catalogue.nodes.end());
  std::vector<std::uint16_t> lines(catalogue.lines.begin(), catalogue.lines.end());
  std::vector<std::uint16_t> areas(catalogue.areas.begin(), catalogue.areas.end());
  std::vector<std::uint16_t> boundaries;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(boundaries), IsBoundaryLineFeature);
  tile_fixture::RulesScope rules(areas, lines, nodes, boundaries);

  const auto opened = std::make_shared<const pbf::TPackedStoreFile>(built.file);
  const pbf::TPackedStoreFile& store = *opened;
  ASSERT_EQ(store.Index().Count(), built.result.tiles);
  OSMZoom band;
  band.Store = opened;
  band.ListPbf = store.Index().Keys;
  band.Pos = store.Index().Offsets;
  band.DataSize = store.Index().Sizes;
  Totals totals;
  MapTileOSM slot;
  for (std::size_t i = 0; i < store.Index().Count(); ++i)
    CheckTile(store, band, i, catalogue, rules.Style, slot, totals);

  for (const auto& [name, value] : {std::pair{"tiles", totals.tiles},
                                    {"nodes", totals.nodes},
                                    {"ways", totals.ways},
                                    {"relations", totals.relations},
                                    {"ringAreas", totals.ringAreas},
                                    {"areasWithInnerRings", totals.areasWithInnerRings},
                                    {"boundaries", totals.boundaries},
                                    {"closedRelations", totals.closedRelations},
                                    {"routeLines", totals.routeLines},
                                    {"routeWays", totals.routeWays},
                                    {"clippedWays", totals.clippedWays}}) {
    RecordProperty(name, static_cast<int>(value));
  }
  // The builder's own figures bound what the tiles hold: no tile holds more
  // elements than were read, and cutting only ever adds pieces.
  const auto& read = built.result.totals;
  EXPECT_LE(static_cast<std::int64_t>(totals.nodes), read.taggedNodes * static_cast<std::int64_t>(totals.tiles));
  EXPECT_GT(totals.ringAreas, 0u);
  EXPECT_GT(totals.closedRelations, 0u);
  if (totals.tiles == 1) {
    EXPECT_LE(static_cast<std::int64_t>(totals.nodes), read.taggedNodes);
    EXPECT_LE(static_cast<std::int64_t>(totals.relations), read.relations);
  }
  if (!GetParam().monaco) return;
  EXPECT_GT(totals.nodes, 1000u);
  EXPECT_GT(totals.ways, 10000u);
  EXPECT_GT(totals.relations, 100u);
  if (totals.tiles > 1) {
    EXPECT_GT(totals.clippedWays, 100u);
  }
  // Monaco's multipolygons (some with holes), its boundaries and its bus and
  // train routes all come through.
  EXPECT_GT(totals.ringAreas, 20u);
  EXPECT_GT(totals.areasWithInnerRings, 2u);
  EXPECT_GT(totals.boundaries, 0u);
  EXPECT_GT(totals.routeLines, 10u);
  EXPECT_GT(totals.routeWays, 100u);
  EXPECT_GT(totals.closedRelations, 20u);
}

INSTANTIATE_TEST_SUITE_P(SharedInputs, BuiltStoreTiles, ::testing::ValuesIn(kStoreCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace tavra::viewer
