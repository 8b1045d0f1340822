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

ToolRun RunBatch(const fs::path& input, const fs::path& base, const fs::path& work, const fs::path& cwd = {}) {
  using tavra::test::ShellQuoted;
  const std::string enter = cwd.empty() ? std::string() : "cd " + ShellQuoted(cwd) + " && ";
  return tavra::test::RunToolCommand(enter + ShellQuoted(::tavra::test::BuiltProgram("tavsplit-batch")) + " " +
                                     ShellQuoted(input) + " " + ShellQuoted(base) + " " + ShellQuoted(work));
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

TEST(TavsplitBatch, TheDefaultWorkFolderGoesWithTheRunAndTmpWhenTheRunMadeIt) {
  using tavra::test::ShellQuoted;
  // A program root of its own: the tool works in TMP/pbfTile below it.
  const fs::path root = FreshFolder("tavsplit-batch-root");
  fs::create_directories(root / "PRG");
  const fs::path tool = root / "PRG" / "tavsplit-batch";
  const fs::path built = ::tavra::test::BuiltProgram("tavsplit-batch");
  fs::copy_file(built, tool);
  for (const fs::path& rules : fs::directory_iterator(built.parent_path().parent_path()))
    if (rules.extension() == ".txt") fs::copy_file(rules, root / rules.filename());
  FixtureFile contents;
  FixtureBlock nodes;
  nodes.dense = {{1, 437300000, 74200000, {{"amenity", "cafe"}}}};
  contents.blocks = {nodes};
  WriteFixture(root / "small.osm.pbf", EncodeFile(contents));
  WriteFixture(root / "damaged.osm.pbf", std::string(4096, '\x7f'));
  const auto run = [&](const char* input) {
    return tavra::test::RunToolCommand(ShellQuoted(tool) + " " + ShellQuoted(root / input) + " " +
                                       ShellQuoted(root / "out" / "store"));
  };
  for (const char* input : {"small.osm.pbf", "damaged.osm.pbf"}) {
    SCOPED_TRACE(input);
    const ToolRun r = run(input);
    EXPECT_EQ(r.exitCode, input == std::string("small.osm.pbf") ? 0 : 1) << r.out;
    EXPECT_FALSE(fs::exists(root / "TMP")) << "a TMP the viewer would take for the user's";
  }
  // A TMP that was there stays, without the run's folder.
  fs::create_directories(root / "TMP" / "mine");
  const ToolRun failed = run("damaged.osm.pbf");
  EXPECT_EQ(failed.exitCode, 1) << failed.out;
  EXPECT_TRUE(fs::exists(root / "TMP" / "mine"));
  EXPECT_FALSE(fs::exists(root / "TMP" / "pbfTile"));
  fs::remove_all(root);
}
