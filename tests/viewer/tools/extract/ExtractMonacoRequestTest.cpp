// The dialog's request for a box over Monaco in the coarsest band (zoom code
// 5), whose tiles are slices of the band's packed store file: its tile lines
// are those the extractor's own box test keeps (as tavjoin-batch --store
// --bbox lists them), the extractor run on it (tavjoin-batch --request)
// writes a file osmium reads clean with every reference in it, and the file
// holds what tavjoin-batch --store --bbox writes with the same features.
#include <gtest/gtest.h>

#include <fstream>

#include "Tavjoin/tiles/TileBox.h"
#include "UnitCommune/FeatureTable.h"
#include "support/TestFolders.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/style/FeatureCatalogue.h"
#include "viewer/tools/extract/ExtractRequest.h"
#include "viewer/tools/extract/ExtractTrees.h"

using namespace tavra;
using namespace tavra::viewer;

namespace {

namespace fs = std::filesystem;
using tavra::test::ShellQuoted;

// A style tree whose leaves carry the feature numbers of the built-in rules.
StyleTree CatalogueStyleTree() {
  StyleTree style;
  StyleNode& root = style.AddRoot();
  SetStyleCaption(root, "Tags");
  std::size_t line = 0;
  for (std::string_view row : BuiltInCatalogueRows()) {
    std::string problem;
    const auto parsed = pbf::ParseFeatureTableRow(row, "catalogue", ++line, problem);
    if (!parsed || (parsed->N == pbf::kNoFeature && parsed->L == pbf::kNoFeature && parsed->A == pbf::kNoFeature))
      continue;
    StyleNode& leaf = root.AddChild();
    SetStyleCaption(leaf, "row " + std::to_string(line));
    leaf.Data.RuleIdx = {parsed->N, parsed->L, parsed->A};
    leaf.Data.ExtractZoom = {3, 3, 3};
  }
  return style;
}

std::string Opl(const fs::path& file) {
  const tavra::test::ToolRun run =
      tavra::test::RunCommandOutput("osmium cat -f opl,add_metadata=none " + ShellQuoted(file));
  EXPECT_EQ(run.exitCode, 0) << run.out;
  return run.out;
}

TEST(ExtractMonacoRequest, BoxRequestOfTheCoarsestBandExtractsClean) {
  if (!tavra::test::RequireOsmiumOrSkip()) return;
  const fs::path store = tavra::test::MonacoStore();
  const fs::path root = tavra::testing::FreshTestFolder("extract-monaco");
  const fs::path packed = root / "StartData" / "Osm" / "Z3Z6.osmtile.pbf";
  fs::create_directories(packed.parent_path());
  fs::create_symlink(store, packed);

  OSMZoom band;
  band.ZoomBase = "Z3Z6";
  band.FileUNPbf = packed.string();
  LoadZoomBandIndex(band);
  ASSERT_FALSE(band.ListPbf.empty());

  RelationExtractTree relations;
  TagExtractTree tags;
  BuildRelationsExtract(relations);
  BuildTagsExtract(tags, CatalogueStyleTree());
  const TExtractFeatures features = FeaturesExtract(relations, tags);
  ASSERT_EQ(features.Filters.size(), kRelationExtractLeaves);
  ASSERT_FALSE(features.AreaNumbers.empty());

  // The box 7.40,43.70 - 7.44,43.74 drawn with Ctrl and the left button.
  constexpr std::int32_t kW = 39960000, kS = 235980000, kE = 40176000, kN = 236196000;  // global units
  TExtractZone zone;
  zone.Drawn = {{kW, kS}, {kW, kN}, {kE, kN}, {kE, kS}, {kW, kS}};
  const auto geometry = CalcTileOSMSatExtract(zone, band, {});
  ASSERT_TRUE(geometry);
  const pbf::TExtractionRequest request = MakeExtractionRequest(root, 5, features, *geometry);
  const fs::path requestFile = WriteViewerExtractionRequest(root, request);

  // The tiles the extractor's own box test keeps, in index order.
  std::vector<pbf::TRequestTile> expected;
  for (std::size_t i = 0; i < band.ListPbf.size(); ++i) {
    const tavjoin::TTileBounds t = tavjoin::QRSTToBBox(band.ListPbf[i]);
    if (t.West <= 74400000 && 74000000 <= t.East && t.South <= 437400000 && 437000000 <= t.North)
      expected.push_back({band.ListPbf[i], packed.string(), band.Pos[i], band.DataSize[i]});
  }
  ASSERT_FALSE(expected.empty());
  const pbf::TExtractionRequest back = pbf::ReadExtractionRequest(requestFile.string());
  EXPECT_EQ(back.Tiles, expected);
  EXPECT_EQ(back.Polygon.front(), (pbf::TRequestPoint{74000000, 437000000}));
  EXPECT_EQ(back.Polygon[2], (pbf::TRequestPoint{74400000, 437400000}));

  const fs::path tool = fs::path(tavra::test::BuildRootDir()) / "PRG" / "tavjoin-batch";
  const fs::path viaRequest = root / "FilePbf" / "viaRequest";
  const tavra::test::ToolRun run =
      tavra::test::RunToolCommand(ShellQuoted(tool) + " --root " + ShellQuoted(root) + " --request " +
                                  ShellQuoted(requestFile) + " " + ShellQuoted(viaRequest));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const fs::path output = viaRequest.string() + ".osm.pbf";
  const tavra::test::ToolRun info = tavra::test::RunCommandOutput("osmium fileinfo -e -j " + ShellQuoted(output));
  ASSERT_EQ(info.exitCode, 0) << info.out;
  EXPECT_NE(info.out.find("\"objects_ordered\": true"), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find("\"nodes\": 0,"), std::string::npos) << info.out;
  const tavra::test::ToolRun refs = tavra::test::OsmiumCheckRefs(output);
  EXPECT_EQ(refs.exitCode, 0) << refs.out;

  // The same extraction made by the tool's own box request.
  const fs::path featuresFile = root / "features.txt";
  {
    std::ofstream out(featuresFile, std::ios::binary);
    for (const std::string& l : pbf::FeatureLinesOf(request)) out << l << "\r\n";
  }
  const fs::path viaStore = root / "viaStore";
  const tavra::test::ToolRun direct = tavra::test::RunToolCommand(
      ShellQuoted(tool) + " --root " + ShellQuoted(root) + " --store " + ShellQuoted(packed) +
      " --bbox 7.40,43.70,7.44,43.74 --features " + ShellQuoted(featuresFile) + " " + ShellQuoted(viaStore));
  ASSERT_EQ(direct.exitCode, 0) << direct.out;
  const std::string opl = Opl(output);
  EXPECT_GT(opl.size(), 1000u);
  EXPECT_EQ(opl, Opl(viaStore.string() + ".osm.pbf"));
  fs::remove_all(root);
}

}  // namespace
