// The map view on small hostile stores written by our own writer: a paint ends
// and stays bounded whatever a tile's tags and geometry claim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MapViewTestSupport.h"
#include "UnitCommune/ImageSat.h"
#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/QrstKey.h"
#include "UnitCommune/StoreTileFile.h"
#include "viewer/mapview/HeadlessRender.h"
#include "support/UnitCommune/StoreFixtureSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::viewer::test {
namespace {

namespace fs = std::filesystem;
using pbf::store_fixture::MakeBlocks;
using pbf::store_fixture::TileSpec;

constexpr std::uint32_t kBridgeBit = 0x2;

std::uint32_t AddText(pbf::TPrimitiveBlockLoLaRecord& block, const std::string& text) {
  auto& s = block.Stringtable.S;
  s.emplace_back(text.begin(), text.end());
  return static_cast<std::uint32_t>(s.size() - 1);
}

void AddTag(pbf::TPrimitiveBlockLoLaRecord& block, pbf::TWayLoLaRecord& way, const std::string& key,
            const std::string& value) {
  way.Keys.push_back(AddText(block, key));
  way.Vals.push_back(AddText(block, value));
}

// A packed store of one zoom-16 tile at the view's centre holding `blocks`.
fs::path WriteOneTileStore(const fs::path& folder, const std::vector<pbf::TPrimitiveBlockLoLaRecord>& blocks) {
  std::vector<std::uint8_t> bytes = pbf::store_fixture::HeaderBlobBytes();
  for (const auto& block : blocks) {
    const auto blob = pbf::EncodeStoreDataBlob(block);
    bytes.insert(bytes.end(), blob.begin(), blob.end());
  }
  const auto centre = pbf::ImageSat::DegreesToTile(kViewLon, kViewLat, kGridZoom);
  std::vector<pbf::TPackedTileSource> tiles;
  tiles.push_back(pbf::TPackedTileSource{
      pbf::TileToQRST(static_cast<std::int64_t>(centre.Column), static_cast<std::int64_t>(centre.Row), kGridZoom),
      {},
      bytes});
  const fs::path store = folder / "one-tile.osmtile.pbf";
  pbf::WritePackedStoreFile(store, std::move(tiles));
  return store;
}

using HostileTiles = GridStoreTest;

TEST_F(HostileTiles, BridgesOfTheHighestLayersEndTheirPass) {
  // Layer tags at and above the highest layer kept (127) once made the bridge pass count for ever.
  for (const std::string layer : {"126", "127", "500"}) {
    SCOPED_TRACE("layer " + layer);
    auto blocks = MakeBlocks(TileSpec{0, 2, {}});
    auto& ways = blocks[0].PrimitivegroupLoLa[0].Wayslola;
    ways[0].SpecialFeatures |= kBridgeBit;
    AddTag(blocks[0], ways[0], "bridge", "yes");
    ways[1].SpecialFeatures |= kBridgeBit;
    AddTag(blocks[0], ways[1], "bridge", "yes");
    AddTag(blocks[0], ways[1], "layer", layer);
    UseStoreAsBand(WriteOneTileStore(folder.Path(), blocks), 0);
    MapOnFakeHost view(Owner(FileModeOwner()));
    PaintUntilLoaded(*view.map);
    ASSERT_EQ(view.map->IMapTileOSM().CountTileReady, 1);
    const std::string kept = layer == "126" ? layer : "127";
    // Only the layers that hold bridges are drawn, each once.
    EXPECT_EQ(view.Drawer().CountStarting("bridges 12 layer "), 2u);
    EXPECT_EQ(view.Drawer().CountStarting("bridges 12 layer 0"), 1u);
    EXPECT_EQ(view.Drawer().CountStarting("bridges 12 layer " + kept), 1u);
  }
}

TEST_F(HostileTiles, RenderToolNamesADamagedTileAndFails) {
  // One motorway zig-zagging 20,000 times: its tile is refused as damaged when decoded.
  auto blocks = MakeBlocks(TileSpec{0, 1, {}});
  auto& way = blocks[0].PrimitivegroupLoLa[0].Wayslola[0];
  way.LineFeature = {80};
  way.LolaBis = {{10'000, 10'000}};
  for (int i = 1; i < 20'000; ++i) way.LolaBis.push_back({i % 2 == 1 ? 400'000 : -400'000, 10});
  way.Refs.assign(way.LolaBis.size(), 0);
  const fs::path store = WriteOneTileStore(folder.Path(), blocks);
  const fs::path out = folder.Path() / "map.png";
  const auto run = ::tavra::test::RunToolCommand(
      ::tavra::test::ShellQuoted(::tavra::test::BuiltProgram("tavra-render")) + " " +
      ::tavra::test::ShellQuoted(store) + " 7.42 43.73 16 mercator 64 48 " + ::tavra::test::ShellQuoted(out));
  EXPECT_NE(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("failed"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("way 50000"), std::string::npos) << run.out;
}

TEST_F(HostileTiles, HeadlessRenderDrawsTheTileOutlinesOfALargeStore) {
  // 101 tiles in view: overview mode, where only the outlines of the store's tiles are drawn.
  TRenderRequest request;
  request.Source = WriteGridStore(folder.Path(), 101);
  request.Lon = kViewLon, request.Lat = kViewLat, request.Zoom = kViewZoom;
  request.Width = kViewWidth, request.Height = kViewHeight;
  request.Labels = false;
  THeadlessRender render(request);
  ASSERT_TRUE(render.PaintUntilComplete());
  const TRgbImage image = render.Image();
  std::size_t differing = 0;
  for (std::size_t i = 3; i + 2 < image.Pixels.size(); i += 3) {
    if (image.Pixels[i] != image.Pixels[0] || image.Pixels[i + 1] != image.Pixels[1] ||
        image.Pixels[i + 2] != image.Pixels[2])
      ++differing;
  }
  EXPECT_GT(differing, 100u) << "the view is blank";
}

}  // namespace
}  // namespace tavra::viewer::test
