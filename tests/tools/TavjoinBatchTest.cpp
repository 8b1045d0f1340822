// tavjoin-batch run as a user would: on a packed fixture store with a box,
// with a written request, and with bad arguments.
#include <gtest/gtest.h>

#include "support/TestFolders.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <utility>

#include "Tavjoin/tiles/TileBox.h"
#include "UnitCommune/ExtractionRequest.h"
#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/QrstKey.h"
#include "UnitCommune/StoreTileFile.h"

namespace {

namespace fs = std::filesystem;
using namespace tavra;

std::pair<std::string, int> RunTool(const std::string& args) {
  const fs::path tool = fs::path(TAVRA_BUILD_ROOT_DIR) / "PRG" / "tavjoin-batch";
  return tavra::testing::RunShellCommand(tool.string() + " " + args);
}

class TavjoinBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tavra::testing::FreshTestFolder("tavjoin-batch");
    std::vector<pbf::TPackedTileSource> sources;
    for (int c = 132; c <= 134; ++c) {
      for (int r = 92; r <= 94; ++r) {
        const std::string key = pbf::TileToQRST(c, r, 8);
        const tavjoin::TTileBounds b = tavjoin::QRSTToBBox(key);
        sources.push_back(
            {key, {}, pbf::EncodeStoreHeaderBlob(pbf::MakeStoreHeaderBlock(b.West, b.South, b.East, b.North))});
      }
    }
    store_ = root_ / "Z3Z6.osmtile.pbf";
    pbf::WritePackedStoreFile(store_, sources);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string Common() const { return "--root '" + root_.string() + "' "; }
  fs::path root_;
  fs::path store_;
};

TEST_F(TavjoinBatchTest, StoreAndBoxRunTheSelectionSteps) {
  const auto [out, code] = RunTool(Common() + "--store '" + store_.string() + "' --bbox 7.40,43.70,7.44,43.74 '" +
                                   (root_ / "out").string() + "'");
  EXPECT_NE(out.find("FreePolyGonZ5 Base: Z3Z6"), std::string::npos) << out;
  EXPECT_NE(out.find("1 Tiles"), std::string::npos) << out;
  EXPECT_NE(out.find("Nb Tiles: 1"), std::string::npos) << out;
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(fs::exists(root_ / "out.osm.pbf"));
  EXPECT_TRUE(fs::exists(root_ / "TMP/Pbf"));

  // A box meeting no tile of the store: nothing to extract.
  const auto [none, noneCode] =
      RunTool(Common() + "--store '" + store_.string() + "' --bbox -10,-10,-9,-9 '" + (root_ / "out").string() + "'");
  EXPECT_EQ(noneCode, 4) << none;
}

TEST_F(TavjoinBatchTest, WrittenRequestIsReadAndDamagedOnesRefused) {
  pbf::TExtractionRequest request;
  request.ZoomCode = 5;
  request.SelectionLabel = "62422Z5";
  request.Filters = pbf::StandardRelationTreeLeaves(true);
  request.DisplayName = "Monaco";
  request.BoundaryId = 62422;  // not in any boundary index: rebuilt from the tiles, every tile kept
  const pbf::TPackedStoreFile packed(store_);
  for (std::size_t i = 0; i < packed.Index().Count(); ++i) {
    request.Tiles.push_back(
        {packed.Index().Keys[i], store_.string(), packed.Index().Offsets[i], packed.Index().Sizes[i]});
  }
  const fs::path file = root_ / "Data.dat1";
  pbf::WriteExtractionRequest(file.string(), request);
  const auto [out, code] = RunTool(Common() + "--request '" + file.string() + "' '" + (root_ / "out").string() + "'");
  EXPECT_NE(out.find("9 Tiles"), std::string::npos) << out;
  EXPECT_NE(out.find("no boundary index"), std::string::npos) << out;
  EXPECT_NE(out.find("is not in the boundary index"), std::string::npos) << out;
  EXPECT_EQ(code, 1) << out;

  std::vector<std::string> lines = pbf::RequestToLines(request);
  lines[2] = "6";
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  const auto [bad, badCode] =
      RunTool(Common() + "--request '" + file.string() + "' '" + (root_ / "out").string() + "'");
  EXPECT_NE(bad.find("line 2"), std::string::npos) << bad;
  EXPECT_EQ(badCode, 1);
}

TEST_F(TavjoinBatchTest, BadArgumentsAreRefused) {
  for (const std::string& args : std::vector<std::string>{
           "out", "--store x.osmtile.pbf out", "--store s --bbox 1,2,3 out", "--store s --bbox 3,0,1,1 out",
           "--store s --relation -4 out", "--request r --bbox 0,0,1,1 out", "--bogus out"}) {
    const auto [out, code] = RunTool(Common() + args);
    EXPECT_EQ(code, 1) << args;
    EXPECT_NE(out.find("tavjoin-batch:"), std::string::npos) << args << out;
  }
}

}  // namespace
