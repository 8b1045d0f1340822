// tavsplit-batch as a script runs it: exit code 0 only when the store file was
// written beside the output base, 1 with the reason and no store otherwise, 5
// for damaged input; never writing through a link, into its work folder, or
// beside another run in the same work folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/builder/PbfFixtureSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace fs = std::filesystem;
using namespace tavra::builder::test;

namespace {

using tavra::test::ToolRun;

// A cafe on a two-point residential street.
void WriteSmallInput(const fs::path& file) {
  FixtureFile contents;
  FixtureBlock nodes;
  nodes.dense = {{1, 437300000, 74200000, {{"amenity", "cafe"}}}, {2, 437310000, 74210000, {}}};
  FixtureBlock ways;
  ways.ways = {{10, {1, 2}, {{"highway", "residential"}}}};
  contents.blocks = {nodes, ways};
  WriteFixture(file, EncodeFile(contents));
}

std::string Content(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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
  WriteSmallInput(root / "small.osm.pbf");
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

  // Damaged input, in its framing or inside a block, has one exit code.
  std::string cut = Content(root / "small.osm.pbf");
  for (std::size_t i = cut.size() - 8; i < cut.size(); ++i) cut[i] = static_cast<char>(~cut[i]);
  WriteFixture(root / "badblock.osm.pbf", cut);
  for (const char* name : {"damaged", "badblock"}) {
    const ToolRun bad = RunBatch(root / (std::string(name) + ".osm.pbf"), root / "out" / name, root / "work");
    EXPECT_EQ(bad.exitCode, 5) << bad.out;
    EXPECT_NE(bad.out.find("no store file was written"), std::string::npos) << bad.out;
    EXPECT_FALSE(fs::exists(root / "out" / (std::string(name) + ".osmtile.pbf")));
  }
  fs::remove_all(root);
}

TEST(TavsplitBatch, NeverWritesThroughALinkAtTheTemporaryName) {
  const fs::path root = FreshFolder("tavsplit-batch-link");
  WriteSmallInput(root / "small.osm.pbf");
  WriteFixture(root / "victim", "precious");
  fs::create_symlink(root / "victim", root / "out.osmtile.pbf.tmp");
  // The temporary of a killed run (no writer holds its lock) goes with the next run.
  WriteFixture(root / ".out.osmtile.pbf.k1lledrun0ab.tmp", "half a store");
  const ToolRun run = RunBatch(root / "small.osm.pbf", root / "out", root / "work");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_FALSE(fs::exists(root / ".out.osmtile.pbf.k1lledrun0ab.tmp"));
  EXPECT_EQ(Content(root / "victim"), "precious");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "out.osmtile.pbf"))) << run.out;
  fs::remove_all(root);
}

TEST(TavsplitBatch, RefusesAnInputOrOutputInsideTheWorkFolder) {
  // The folder is the user's, or was left marked as the builder's by a
  // killed run: either way the refused run deletes nothing in it.
  for (const bool marked : {false, true}) {
    const fs::path root = FreshFolder("tavsplit-batch-nested");
    const fs::path used = root / "work" / "PBFStandardImport";
    fs::create_directories(used);
    if (marked) WriteFixture(used / ".tavra-owned", "left by a killed run");
    WriteSmallInput(root / "small.osm.pbf");
    WriteSmallInput(used / "inside.osm.pbf");
    WriteFixture(used / "out.osmtile.pbf", "an earlier store");

    const ToolRun output = RunBatch(root / "small.osm.pbf", used / "out", root / "work");
    EXPECT_EQ(output.exitCode, 1) << output.out;
    EXPECT_NE(output.out.find("inside the work folder"), std::string::npos) << output.out;
    EXPECT_NE(output.out.find("no store file was written"), std::string::npos) << output.out;
    EXPECT_EQ(Content(used / "out.osmtile.pbf"), "an earlier store") << "marked " << marked;

    // The same folder spelt through "..": the input is kept, not read.
    const ToolRun input =
        RunBatch(root / "work" / ".." / "work" / "PBFStandardImport" / "inside.osm.pbf", root / "out", root / "work");
    EXPECT_EQ(input.exitCode, 1) << input.out;
    EXPECT_NE(input.out.find("inside the work folder"), std::string::npos) << input.out;
    EXPECT_TRUE(fs::exists(used / "inside.osm.pbf")) << "marked " << marked << ": " << input.out;
    EXPECT_FALSE(fs::exists(root / "out.osmtile.pbf"));
    fs::remove_all(root);
  }
}

TEST(TavsplitBatch, ASecondRunOnABusyWorkFolderStopsAtOnce) {
  const fs::path root = FreshFolder("tavsplit-batch-busy");
  WriteSmallInput(root / "small.osm.pbf");
  fs::create_directories(root / "work");
  // Another run holds the work folder's lock.
  const int held = ::open((root / "work" / "PBFStandardImport.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  fs::create_directories(root / "work" / "PBFStandardImport");
  WriteFixture(root / "work" / "PBFStandardImport" / "theirs", "in use");
  const ToolRun second = RunBatch(root / "small.osm.pbf", root / "out", root / "work");
  EXPECT_EQ(second.exitCode, 1) << second.out;
  EXPECT_NE(second.out.find("is busy"), std::string::npos) << second.out;
  EXPECT_TRUE(fs::exists(root / "work" / "PBFStandardImport" / "theirs")) << "the other run's files stay";
  ::close(held);
  fs::remove(root / "work" / "PBFStandardImport" / "theirs");
  const ToolRun after = RunBatch(root / "small.osm.pbf", root / "out", root / "work");
  EXPECT_EQ(after.exitCode, 0) << after.out;
  fs::remove_all(root);
}

TEST(TavsplitBatch, ARunThatCannotFitFailsBeforeTheFirstStage) {
  const fs::path root = FreshFolder("tavsplit-batch-room");
  // A sparse input of 1 TiB: its work files would never fit.
  WriteSmallInput(root / "huge.osm.pbf");
  fs::resize_file(root / "huge.osm.pbf", std::uintmax_t{1} << 40);
  const ToolRun full = RunBatch(root / "huge.osm.pbf", root / "out", root / "work");
  EXPECT_EQ(full.exitCode, 1) << full.out;
  EXPECT_NE(full.out.find("not enough free space"), std::string::npos) << full.out;
  EXPECT_EQ(full.out.find("BuildBin"), std::string::npos) << "no stage may start: " << full.out;

  // A folder at the store file's name.
  WriteSmallInput(root / "small.osm.pbf");
  fs::create_directories(root / "taken.osmtile.pbf");
  const ToolRun taken = RunBatch(root / "small.osm.pbf", root / "taken", root / "work");
  EXPECT_EQ(taken.exitCode, 1) << taken.out;
  EXPECT_NE(taken.out.find("a folder stands at its name"), std::string::npos) << taken.out;
  fs::remove_all(root);
}

TEST(TavsplitBatch, HelpNamesTheExitCodes) {
  const ToolRun help =
      tavra::test::RunToolCommand(tavra::test::ShellQuoted(::tavra::test::BuiltProgram("tavsplit-batch")) + " --help");
  EXPECT_EQ(help.exitCode, 0) << help.out;
  EXPECT_NE(help.out.find("5 damaged input"), std::string::npos) << help.out;
}

// After "--" every argument is a name, even one that starts with a dash.
TEST(TavsplitBatch, ArgumentsAfterTwoDashesAreNames) {
  const fs::path root = FreshFolder("tavsplit-batch-dashes");
  WriteSmallInput(root / "-small.osm.pbf");
  const ToolRun run = tavra::test::RunToolCommand(
      "cd " + tavra::test::ShellQuoted(root) + " && " +
      tavra::test::ShellQuoted(::tavra::test::BuiltProgram("tavsplit-batch")) + " -- -small.osm.pbf -out work");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(fs::exists(root / "-out.osmtile.pbf")) << run.out;
  fs::remove_all(root);
}

// Sixty blocks of two million nodes each with the same node ids: the second
// is out of order. The blocks read at once are bounded by the memory budget
// (a run decoding them all at once needs 1.5 GB), and the run stops at the
// second block without decoding the others.
TEST(TavsplitBatch, BlocksInFlightAreBoundedByTheMemoryBudget) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit does not suit the sanitizers' shadow memory";
#endif
  const fs::path root = FreshFolder("tavsplit-batch-bomb");
  std::string bytes;
  {
    FixtureFile header;
    bytes = EncodeFile(header);
    FixtureFile data;
    data.withHeader = false;
    data.blocks.resize(1);
    constexpr std::int64_t kNodes = 2'000'000;
    data.blocks[0].dense.reserve(kNodes);
    for (std::int64_t id = 1; id <= kNodes; ++id) data.blocks[0].dense.push_back({id, 0, 0, {}});
    const std::string block = EncodeFile(data);
    for (int i = 0; i < 60; ++i) bytes += block;
  }
  WriteFixture(root / "bomb.osm.pbf", bytes);
  const ToolRun run = tavra::test::RunToolCommand(
      "ulimit -v 1000000 && TAVSPLIT_MEMORY_MB=300 " +
      tavra::test::ShellQuoted(::tavra::test::BuiltProgram("tavsplit-batch")) + " " +
      tavra::test::ShellQuoted(root / "bomb.osm.pbf") + " " + tavra::test::ShellQuoted(root / "out") + " " +
      tavra::test::ShellQuoted(root / "work"));
  EXPECT_EQ(run.exitCode, 5) << run.out;
  EXPECT_NE(run.out.find("is not sorted by type then id"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("bad_alloc"), std::string::npos) << run.out;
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
    EXPECT_EQ(r.exitCode, input == std::string("small.osm.pbf") ? 0 : 5) << r.out;  // 5: damaged input
    EXPECT_FALSE(fs::exists(root / "TMP")) << "a TMP the viewer would take for the user's";
  }
  // A TMP that was there stays, without the run's folder.
  fs::create_directories(root / "TMP" / "mine");
  const ToolRun failed = run("damaged.osm.pbf");
  EXPECT_EQ(failed.exitCode, 5) << failed.out;
  EXPECT_TRUE(fs::exists(root / "TMP" / "mine"));
  EXPECT_FALSE(fs::exists(root / "TMP" / "pbfTile"));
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
