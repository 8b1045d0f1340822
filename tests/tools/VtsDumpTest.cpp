// vtsdump as a user runs it: the nodes of a style tree written by our own
// writer, and a damaged file's error with exit code 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestFolders.h"
#include "support/common/ToolRunSupport.h"
#include "viewer/foundation/style/VtsFile.h"
#include "support/paths/BuildTreePaths.h"

namespace fs = std::filesystem;
using namespace tavra::viewer;

namespace {

tavra::test::ToolRun RunVtsDump(const fs::path& file) {
  return tavra::test::RunToolCommand((fs::path(::tavra::test::BuildDir()) / "tools" / "vtsdump").string() + " " +
                                     file.string());
}

TEST(VtsDump, ListsNodesWithTheirRulesOrTheTreeError) {
  const fs::path dir = tavra::testing::FreshTestFolder("vtsdump");
  StyleTree tree;
  StyleNode& group = tree.AddRoot();
  SetStyleCaption(group, "Water");
  StyleNode& lake = group.AddChild();
  SetStyleCaption(lake, "Lake");
  lake.Data.ImageIndex = 7;
  lake.Data.FeatureIndex = 42;
  // The tree is given only a pointer to entry, which in turn points to area, so both locals have
  // to stay alive until WriteVtsFile has run.
  Type_RuleAreaNew area;
  area.Ordre = 0;
  TJosm entry;
  entry.RuleArea = &area;
  // Index 2 is the area slot. The slots before it are left untouched, which is why the node and
  // line columns are expected as dashes.
  lake.Data.RuleIdx[2] = 25;
  lake.Data.ExtractZoom[2] = 0;
  lake.Data.KindVisible[2] = 1;
  lake.Data.KindRule[2] = &entry;
  const fs::path good = dir / "VTS";
  WriteVtsFile(tree, good);

  const auto run = RunVtsDump(good);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  // The whole text is compared, so column order, tabs and the heading count too. The child's depth
  // is 1, and 25 and visible come from its RuleIdx and KindVisible.
  EXPECT_EQ(run.out,
            "depth\tcaption\timage\tfeature\tnode\tline\tarea\n"
            "0\tWater\t0\t0\t-\t-\t-\n"
            "1\tLake\t7\t42\t-\t-\t25/0/visible\n");

  const fs::path bad = dir / "bad";
  // Three bytes are too few for a tree. The unnamed stream closes at the end of this statement, so
  // the bytes are on disk before vtsdump opens the file.
  std::ofstream(bad, std::ios::binary) << "EVT";
  const auto refused = RunVtsDump(bad);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.out.find("Unable to load tree structure, not enough data available."), std::string::npos)
      << refused.out;
  fs::remove_all(dir);
}

}  // namespace
