// tavsplit-batch as a script runs it: exit code 0 only when the store file was
// written beside the output base, 1 with the reason and no store otherwise.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/builder/PbfFixtureSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace fs = std::filesystem;
using namespace tavra::builder::test;

namespace {

using tavra::test::ToolRun;

ToolRun RunBatch(const fs::path& input, const fs::path& base, const fs::path& work, const fs::path& cwd = {},
                 const std::string& options = {}) {
  using tavra::test::ShellQuoted;
  const std::string enter = cwd.empty() ? std::string() : "cd " + ShellQuoted(cwd) + " && ";
  return tavra::test::RunToolCommand(enter + ShellQuoted(::tavra::test::BuiltProgram("tavsplit-batch")) + " " +
                                     options + ShellQuoted(input) + " " + ShellQuoted(base) + " " + ShellQuoted(work));
}

}  // namespace

TEST(TavsplitBatch, ExitCodeZeroOnlyWhenTheStoreWasWritten) {
  const fs::path root = FreshFolder("tavsplit-batch");
  FixtureFile contents;
  FixtureBlock nodes;
  nodes.dense = {{1, 437300000, 74200000, {{"amenity", "cafe"}}}, {2, 437310000, 74210000, {}}};
  FixtureBlock ways;
  ways.ways = {{10, {1, 2}, {{"highway", "residential"}}}};
  contents.blocks = {nodes, ways};
  WriteFixture(root / "small.osm.pbf", EncodeFile(contents));
  WriteFixture(root / "damaged.osm.pbf", std::string(4096, '\x7f'));

  // The base keeps what is not ".osm.pbf" or ".pbf": "small.v2" stays whole.
  const ToolRun good = RunBatch(root / "small.osm.pbf", root / "out" / "small.v2", root / "work");
  EXPECT_EQ(good.exitCode, 0) << good.out;
  EXPECT_TRUE(fs::exists(root / "out" / "small.v2.osmtile.pbf")) << good.out;
  EXPECT_FALSE(fs::exists(root / "work" / "PBFStandardImport")) << "the work folder is deleted";

  // A bare name lands in the current folder, never beside the input (which
  // may be read-only).
  fs::create_directories(root / "here");
  const ToolRun bare = RunBatch(root / "small.osm.pbf", "bare", root / "work", root / "here");
  EXPECT_EQ(bare.exitCode, 0) << bare.out;
  EXPECT_TRUE(fs::exists(root / "here" / "bare.osmtile.pbf")) << bare.out;
  EXPECT_FALSE(fs::exists(root / "bare.osmtile.pbf")) << bare.out;

  const ToolRun bad = RunBatch(root / "damaged.osm.pbf", root / "out" / "damaged.osm.pbf", root / "work");
  EXPECT_EQ(bad.exitCode, 1) << bad.out;
  EXPECT_NE(bad.out.find("no store file was written"), std::string::npos) << bad.out;
  EXPECT_FALSE(fs::exists(root / "out" / "damaged.osmtile.pbf"));
  EXPECT_FALSE(fs::exists(root / "out" / "damaged.osmtile.pbf.tmp"));
  fs::remove_all(root);
}

// The tile-size limit of the window's "Choose size tile pbf" on the command
// line: documented, checked, and a base that names the store file is kept.
TEST(TavsplitBatch, TileSizeOptionAndAStoreNamedBase) {
  const fs::path root = FreshFolder("tavsplit-batch-size");
  FixtureFile contents;
  FixtureBlock nodes;
  nodes.dense = {{1, 437300000, 74200000, {{"amenity", "cafe"}}}, {2, 437310000, 74210000, {}}};
  FixtureBlock ways;
  ways.ways = {{10, {1, 2}, {{"highway", "residential"}}}};
  contents.blocks = {nodes, ways};
  WriteFixture(root / "small.osm.pbf", EncodeFile(contents));

  const ToolRun help =
      tavra::test::RunToolCommand(tavra::test::ShellQuoted(::tavra::test::BuiltProgram("tavsplit-batch")) + " --help");
  EXPECT_EQ(help.exitCode, 0) << help.out;
  EXPECT_NE(help.out.find("--tile-size KIB"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Choose size tile pbf"), std::string::npos) << help.out;

  for (const char* bad : {"0", "-5", "12x", "10001", ""}) {
    const ToolRun run = RunBatch(root / "small.osm.pbf", root / "bad", root / "work", {},
                                 "--tile-size " + tavra::test::ShellQuoted(bad) + " ");
    EXPECT_EQ(run.exitCode, 2) << bad << "\n" << run.out;
    EXPECT_NE(run.out.find("--tile-size"), std::string::npos) << run.out;
  }
  EXPECT_FALSE(fs::exists(root / "bad.osmtile.pbf"));

  const ToolRun named =
      RunBatch(root / "small.osm.pbf", root / "out" / "small.osmtile.pbf", root / "work", {}, "--tile-size 40 ");
  EXPECT_EQ(named.exitCode, 0) << named.out;
  EXPECT_TRUE(fs::exists(root / "out" / "small.osmtile.pbf")) << named.out;
  EXPECT_FALSE(fs::exists(root / "out" / "small.osmtile.osmtile.pbf")) << named.out;
  fs::remove_all(root);
}
