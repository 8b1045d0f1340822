/*
 * Decodes every tile of a store, or one tile file, into a summary and prints either counts or a
 * sorted id list. Packed tiles are summarised in parallel, each into its own slot, and printing
 * starts only after all are done. A tile that fails to decode therefore throws before any output.
 */
#include <tbb/parallel_for.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PbfInfo.h"
#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/QrstKey.h"
#include "UnitCommune/StoreTileFile.h"
#include "UnitCommune/StoreWayIds.h"
#include "platform/PosixFile.h"

namespace tavra::tools {

namespace {

// The counts are filled for every listing, Ids only for the listings that print ids.
struct TTileSummary {
  std::string Key;
  std::int64_t Nodes = 0;
  std::int64_t Ways = 0;
  std::int64_t Relations = 0;
  std::vector<std::int64_t> Ids;  // way, tagged node or relation ids, as asked
};

// A way listed for a tile without any vertex keeps its place as an empty way
// (id 0); it is not an element of the tile.
bool IsPlaceholderWay(const pbf::TWayLoLaRecord& way) {
  return way.Id == 0 && way.LolaBis.empty();
}

// Runs in several tasks at once for a packed store, so it writes to nothing but its own summary.
// `where` names the tile in decoding errors.
void Summarise(const std::vector<std::uint8_t>& bytes, const std::string& where, StoreListing listing,
               TTileSummary& s) {
  const pbf::TStoreTile tile = pbf::ReadStoreTile(bytes.data(), bytes.size(), where);
  for (const auto& block : tile.Blocks) {
    for (const auto& group : block.PrimitivegroupLoLa) {
      s.Nodes += static_cast<std::int64_t>(group.Nodes.size());
      s.Relations += static_cast<std::int64_t>(group.Relations.size());
      for (const auto& way : group.Wayslola) {
        if (IsPlaceholderWay(way)) continue;
        ++s.Ways;
        // This listing gives ids as the store holds them, including those of ways the store made
        // itself; the featured listing below leaves such ways out and converts the rest to their
        // source ids.
        if (listing == StoreListing::WayIds) s.Ids.push_back(way.Id);
        if (listing == StoreListing::FeaturedWayIds && !pbf::IsStoreMadeWayId(way.Id) &&
            (!way.LineFeature.empty() || !way.AreaFeature.empty())) {
          s.Ids.push_back(pbf::SourceWayId(way.Id));  // the OpenStreetMap id, as an extract gives it
        }
      }
      if (listing == StoreListing::RelationIds) {
        for (const auto& relation : group.Relations) s.Ids.push_back(relation.Id);
      }
      if (listing == StoreListing::NodeIds) {
        for (const auto& node : group.Nodes) {
          // Nodes without a tag count towards the total but are not listed.
          if (!node.Keys.empty()) s.Ids.push_back(node.Id);
        }
      }
    }
  }
}

void Print(std::vector<TTileSummary>& tiles, StoreListing listing, std::ostream& out) {
  // The same element can occur in several tiles, so ids are merged over all tiles before
  // duplicates are removed.
  if (listing != StoreListing::Tiles) {
    std::vector<std::int64_t> ids;
    for (auto& t : tiles) ids.insert(ids.end(), t.Ids.begin(), t.Ids.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const std::int64_t id : ids) out << id << '\n';
    return;
  }
  // The totals are sums over tiles: a way present in three tiles adds 3 here, but appears once in
  // an id listing.
  std::int64_t nodes = 0, ways = 0, relations = 0;
  for (const auto& t : tiles) {
    out << t.Key << ' ' << t.Nodes << ' ' << t.Ways << ' ' << t.Relations << '\n';
    nodes += t.Nodes;
    ways += t.Ways;
    relations += t.Relations;
  }
  out << "tiles " << tiles.size() << "\nnodes " << nodes << "\nways " << ways << "\nrelations " << relations << '\n';
}

}  // namespace

// Both the extension and the key must fit. A packed x.osmtile.pbf has the stem x.osmtile, so its
// name is tested with the inner extension still on.
bool IsSingleTileFile(const std::filesystem::path& file) {
  return file.extension() == ".pbf" && pbf::IsValidQrstKey(file.stem().string());
}

void ListStoreFile(const std::filesystem::path& file, StoreListing listing, std::ostream& out) {
  std::vector<TTileSummary> tiles;
  if (IsSingleTileFile(file)) {
    const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(file, "");
    tiles.resize(1);
    tiles[0].Key = file.stem().string();
    Summarise(bytes, file.string(), listing, tiles[0]);
  } else {
    const pbf::TPackedStoreFile store(file);
    const auto& index = store.Index();
    // Sized before the parallel loop, so no task moves the vector while others write to it. Slot i
    // belongs to tile i, which keeps the output in index order whichever task ends first.
    tiles.resize(index.Count());
    tbb::parallel_for(std::size_t{0}, index.Count(), [&](std::size_t i) {
      tiles[i].Key = index.Keys[i];
      Summarise(store.ReadTile(i), file.string() + " tile " + index.Keys[i], listing, tiles[i]);
    });
  }
  Print(tiles, listing, out);
}

}  // namespace tavra::tools
