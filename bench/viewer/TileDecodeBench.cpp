// Every tile of a store decoded into drawable objects and classified per rule
// (as a tile load task does), on one thread and on all cores, beside the
// codec's plain decode of the same tiles (the floor).
//
// Input: the packed store file named by TAVRA_BENCH_STORE, else monaco's
// store in the shared data folder when the builder has made one, else store
// tiles made here from monaco.osm.pbf: zoom-14 tiles, each way in the tile of
// its first node with its real coordinates, roads as tertiary lines, buildings
// and land cover as areas, tagged nodes as nodes and places (no relations).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/PbfBlobReader.h"
#include "UnitCommune/StoreMemberRef.h"
#include "UnitCommune/StoreTileFile.h"
#include "viewer/foundation/MapTileOSM.h"

using namespace tavra;

namespace {

namespace fs = std::filesystem;
using Tile = std::vector<std::uint8_t>;

constexpr int kTileZoom = 14;
constexpr double kPi = std::numbers::pi;
constexpr std::uint32_t kRoadLine = 76, kBuildingArea = 92, kLandArea = 40, kTaggedNode = 300, kPlaceNode = 146;

fs::path SharedData(const char* name) {
  return fs::path(TAVRA_SHARED_DIR) / "data" / name;
}

std::vector<Tile> TilesOfStore(const fs::path& store) {
  pbf::TPackedStoreFile file(store);
  std::vector<Tile> tiles;
  for (std::size_t i = 0; i < file.Index().Keys.size(); ++i) tiles.push_back(file.ReadTile(i));
  return tiles;
}

std::string Text(const pbf::TStringTableRecord& st, std::uint32_t i) {
  return i < st.S.size() ? std::string(st.S[i].begin(), st.S[i].end()) : std::string();
}

struct TileBox {
  std::int64_t west, south, east, north;
};

TileBox BoxOfTile(int x, int y) {
  const double n = std::pow(2.0, kTileZoom);
  auto lat = [&](int row) { return std::atan(std::sinh(kPi * (1 - 2 * row / n))) * 180.0 / kPi; };
  return {std::llround((x / n * 360.0 - 180.0) * 1e7), std::llround(lat(y + 1) * 1e7),
          std::llround(((x + 1) / n * 360.0 - 180.0) * 1e7), std::llround(lat(y) * 1e7)};
}

std::pair<int, int> TileOf(std::int64_t lon, std::int64_t lat) {
  const double n = std::pow(2.0, kTileZoom);
  const double phi = lat / 1e7 * kPi / 180.0;
  return {static_cast<int>((lon / 1e7 + 180.0) / 360.0 * n),
          static_cast<int>((1.0 - std::asinh(std::tan(phi)) / kPi) / 2.0 * n)};
}

// Store tiles made from a standard PBF file (see the file comment).
std::vector<Tile> TilesOfPbf(const fs::path& input) {
  struct Node {
    std::int64_t lon, lat;
  };
  std::unordered_map<std::int64_t, Node> nodes;
  struct Builder {
    std::vector<pbf::TPrimitiveBlockLoLaRecord> blocks;
    std::size_t inBlock = 0;
    pbf::TPrimitiveBlockLoLaRecord& Next() {
      if (blocks.empty() || inBlock == pbf::kStoreBlockElements) {
        auto& b = blocks.emplace_back();
        pbf::InitPrimitiveBlockLoLa(b);
        b.Stringtable.S.emplace_back();
        b.PrimitivegroupLoLa.emplace_back();
        inBlock = 0;
      }
      ++inBlock;
      return blocks.back();
    }
  };
  std::map<std::pair<int, int>, Builder> tiles;
  auto addString = [](pbf::TPrimitiveBlockLoLaRecord& b, const std::string& s) {
    b.Stringtable.S.emplace_back(s.begin(), s.end());
    return static_cast<std::uint32_t>(b.Stringtable.S.size() - 1);
  };
  pbf::TPbfBlobReader reader(input);
  std::string type;
  pbf::TByteArray bytes;
  while (reader.ReadNextBlock(type, bytes)) {
    if (type != pbf::kBlobTypeData) continue;
    pbf::TPrimitiveBlockRecord block;
    pbf::DecodePrimitiveBlock(pbf::ViewOfBuffer(bytes.data(), std::ssize(bytes)), block);
    const auto& st = block.Stringtable;
    for (const auto& group : block.Primitivegroup) {
      const auto& d = group.Dense;
      std::int64_t id = 0, lat = 0, lon = 0;
      std::size_t kv = 0;
      for (std::size_t i = 0; i < d.Id.size() && i < d.Lat.size() && i < d.Lon.size(); ++i) {
        id += d.Id[i], lat += d.Lat[i], lon += d.Lon[i];
        const Node n{(block.LonOffset + block.Granularity * lon) / 100,
                     (block.LatOffset + block.Granularity * lat) / 100};
        nodes[id] = n;
        std::vector<std::pair<std::string, std::string>> tags;
        while (kv < d.KeysVals.size() && d.KeysVals[kv] != 0) {
          if (kv + 1 < d.KeysVals.size())
            tags.emplace_back(Text(st, static_cast<std::uint32_t>(d.KeysVals[kv])),
                              Text(st, static_cast<std::uint32_t>(d.KeysVals[kv + 1])));
          kv += 2;
        }
        ++kv;
        if (tags.empty()) continue;
        auto& b = tiles[TileOf(n.lon, n.lat)].Next();
        pbf::TNodeRecord node;
        pbf::InitNode(node);
        node.Id = id, node.Lon = n.lon, node.Lat = n.lat;
        bool place = false;
        for (const auto& [k, v] : tags) {
          node.Keys.push_back(addString(b, k));
          node.Vals.push_back(addString(b, v));
          place = place || k == "place";
        }
        node.NodeFeature = {place ? kPlaceNode : kTaggedNode};
        b.PrimitivegroupLoLa[0].Nodes.push_back(std::move(node));
      }
      for (const auto& w : group.Ways) {
        std::vector<Node> points;
        std::int64_t ref = 0;
        for (const std::int64_t delta : w.Refs) {
          ref += delta;
          if (const auto it = nodes.find(ref); it != nodes.end()) points.push_back(it->second);
        }
        std::uint32_t line = 0, area = 0;
        for (std::size_t t = 0; t < w.Keys.size() && t < w.Vals.size(); ++t) {
          const std::string key = Text(st, w.Keys[t]);
          if (key == "highway") line = kRoadLine;
          if (key == "building") area = kBuildingArea;
          if (key == "landuse" || key == "natural") area = kLandArea;
        }
        if (points.size() < 2 || (line == 0 && area == 0)) continue;
        const auto tileXY = TileOf(points[0].lon, points[0].lat);
        const TileBox box = BoxOfTile(tileXY.first, tileXY.second);
        auto& b = tiles[tileXY].Next();
        pbf::TWayLoLaRecord way;
        pbf::InitWayLoLa(way);
        way.Id = w.Id;
        Node previous{box.west, box.south};
        for (const Node& p : points) {
          way.LolaBis.push_back(
              {static_cast<std::int32_t>(p.lon - previous.lon), static_cast<std::int32_t>(p.lat - previous.lat)});
          way.Refs.push_back(0);
          previous = p;
        }
        if (line != 0) way.LineFeature = {line};
        if (area != 0) way.AreaFeature = {area};
        for (std::size_t t = 0; t < w.Keys.size() && t < w.Vals.size(); ++t) {
          way.Keys.push_back(addString(b, Text(st, w.Keys[t])));
          way.Vals.push_back(addString(b, Text(st, w.Vals[t])));
        }
        b.PrimitivegroupLoLa[0].Wayslola.push_back(std::move(way));
      }
    }
  }
  std::vector<Tile> out;
  for (const auto& [xy, builder] : tiles) {
    const TileBox box = BoxOfTile(xy.first, xy.second);
    Tile bytesOfTile = pbf::EncodeStoreHeaderBlob(pbf::MakeStoreHeaderBlock(box.west, box.south, box.east, box.north));
    for (const auto& block : builder.blocks) {
      const auto blob = pbf::EncodeStoreDataBlob(block);
      bytesOfTile.insert(bytesOfTile.end(), blob.begin(), blob.end());
    }
    out.push_back(std::move(bytesOfTile));
  }
  return out;
}

const std::vector<Tile>& Tiles() {
  static const std::vector<Tile> tiles = [] {
    if (const char* store = std::getenv("TAVRA_BENCH_STORE")) return TilesOfStore(store);
    if (fs::exists(SharedData("monaco.osmtile.pbf"))) return TilesOfStore(SharedData("monaco.osmtile.pbf"));
    if (fs::exists(SharedData("monaco.osm.pbf"))) return TilesOfPbf(SharedData("monaco.osm.pbf"));
    return std::vector<Tile>{};
  }();
  return tiles;
}

bool Ready(benchmark::State& state) {
  if (!Tiles().empty()) return true;
  state.SkipWithError("no store and no monaco.osm.pbf in the shared data folder");
  return false;
}

// Objects of one tile, decoded and classified.
std::int64_t DecodeAndClassify(const Tile& bytes) {
  viewer::MapTileOSM tile;
  if (!tile.DecodeTileBytes(bytes.data(), bytes.size(), "bench tile")) return 0;
  tile.BuildPtStore();
  tile.RemplirNodeWayRelation();
  return tile.NbNode + tile.NbWay;
}

// Elements of one tile, plainly decoded by the codec.
std::int64_t CodecDecode(const Tile& bytes) {
  const pbf::TStoreTile tile = pbf::ReadStoreTile(bytes.data(), bytes.size(), "bench tile");
  std::int64_t elements = 0;
  for (const auto& block : tile.Blocks) {
    for (const auto& g : block.PrimitivegroupLoLa) elements += std::ssize(g.Nodes) + std::ssize(g.Wayslola);
  }
  return elements;
}

template <std::int64_t (*Work)(const Tile&)>
void OneThread(benchmark::State& state) {
  if (!Ready(state)) return;
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  std::int64_t elements = 0;
  for (auto _ : state) {
    elements = 0;
    for (const Tile& t : Tiles()) elements += Work(t);
    benchmark::DoNotOptimize(elements);
  }
  state.counters["tiles"] = static_cast<double>(Tiles().size());
  state.counters["elements"] = static_cast<double>(elements);
}

template <std::int64_t (*Work)(const Tile&)>
void AllCores(benchmark::State& state) {
  if (!Ready(state)) return;
  std::int64_t total = 0;
  for (auto _ : state) {
    std::atomic<std::int64_t> elements{0};
    tbb::parallel_for(std::size_t{0}, Tiles().size(), [&](std::size_t i) { elements += Work(Tiles()[i]); });
    total = elements;
    benchmark::DoNotOptimize(total);
  }
  state.counters["tiles"] = static_cast<double>(Tiles().size());
  state.counters["elements"] = static_cast<double>(total);
}

}  // namespace

BENCHMARK(OneThread<CodecDecode>)->Name("CodecDecode/OneThread")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneThread<DecodeAndClassify>)
    ->Name("TileDecodeClassify/OneThread")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(AllCores<CodecDecode>)->Name("CodecDecode/AllCores")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AllCores<DecodeAndClassify>)
    ->Name("TileDecodeClassify/AllCores")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
