// pbfinfo on store files: later checks parse this output, so its format is
// tested line by line on a store written by our own packer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "UnitCommune/PackedStoreFile.h"
#include "support/UnitCommune/StoreFixtureSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace fs = std::filesystem;
using namespace tavra::pbf;

namespace {

using tavra::test::ToolRun;

// `prefix` goes in front of the tool (a `timeout` for a run that could hang).
ToolRun RunPbfInfo(const std::string& args, const std::string& prefix = "") {
  // The tool is taken from the build tree, so the tests run the program just built. `prefix` and
  // `args` go into the command line unchanged: a prefix has to end in its own space, as "timeout
  // 20 " does, and several arguments are separated by the caller.
  const fs::path tool = fs::path(::tavra::test::BuildDir()) / "tools" / "pbfinfo";
  return tavra::test::RunToolCommand(prefix + tool.string() + " " + args);
}

// Gives each test its own folder with a two-tile store and a single-tile file. Expected counts and
// ids in the tests below follow from the two tile specs in SetUp, so a change there changes them
// too.
class PbfInfoStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder. A
    // folder left under the same id by an earlier run is removed first, so each test starts from
    // known contents.
    dir_ = fs::temp_directory_path() / ("pbfinfo-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    store_fixture::TileSpec a;
    a.nodes = 3;
    a.ways = 2;
    a.relations = {{{TMemberType::membertypeWAY, 0}, {TMemberType::membertypeNODE, 1}}};
    store_fixture::TileSpec b;
    b.nodes = 1;
    b.ways = 4001;  // two data blocks
    // The tiles are handed over with "tqr" before "tq", the reverse of key order. The listing test
    // expects "tq" first, so it would notice output that merely followed the order given here.
    std::vector<TPackedTileSource> tiles(2);
    tiles[0].Key = "tqr";
    tiles[0].Bytes = store_fixture::MakeTileBytes(b);
    tiles[1].Key = "tq";
    tiles[1].Bytes = store_fixture::MakeTileBytes(a);
    WritePackedStoreFile(dir_ / "sample.osmtile.pbf", std::move(tiles));
    // The same tile as "tq" in the store, but as a plain file. Each MakeTileBytes call builds a
    // temporary that lives until the end of the whole statement, so the pointer from data() is
    // still valid while write runs.
    std::ofstream(dir_ / "tq.pbf", std::ios::binary)
        .write(reinterpret_cast<const char*>(store_fixture::MakeTileBytes(a).data()),
               static_cast<std::streamsize>(store_fixture::MakeTileBytes(a).size()));
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

}  // namespace

TEST_F(PbfInfoStore, ListsTilesInKeyOrderThenTotals) {
  const ToolRun run = RunPbfInfo((dir_ / "sample.osmtile.pbf").string());
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // A tile's line is its key, then nodes, ways and relations. The totals add up the tiles' counts
  // without merging shared ids: 2 + 4001 gives 4003 ways, although only 4001 different way ids
  // exist.
  EXPECT_EQ(run.out,
            "tq 3 2 1\n"
            "tqr 1 4001 0\n"
            "tiles 2\nnodes 4\nways 4003\nrelations 1\n");
}

TEST_F(PbfInfoStore, SingleTileFileIsNamedByItsKey) {
  const ToolRun run = RunPbfInfo((dir_ / "tq.pbf").string());
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // No store index supplies a key here, so the "tq" in the output has to match the file name
  // without ".pbf". The totals repeat the counts of the one tile.
  EXPECT_EQ(run.out, "tq 3 2 1\ntiles 1\nnodes 3\nways 2\nrelations 1\n");
}

TEST_F(PbfInfoStore, IdListsAreDistinctAndAscending) {
  const ToolRun ways = RunPbfInfo("--way-ids " + (dir_ / "sample.osmtile.pbf").string());
  ASSERT_EQ(ways.exitCode, 0) << ways.out;
  // Both tiles hold ways 50000.. from the fixture: the union, each id once.
  std::istringstream lines(ways.out);
  std::string line;
  // Starting at -1 lets the first id pass the comparison below. Because that comparison is strict,
  // a repeated id fails it just as one out of order does.
  long long previous = -1, count = 0;
  while (std::getline(lines, line)) {
    const long long id = std::stoll(line);
    EXPECT_GT(id, previous);
    previous = id;
    ++count;
  }
  // Tile "tq" has 2 ways and "tqr" 4001, and the smaller set lies within the larger, so the union
  // is 4001 and not 4003.
  EXPECT_EQ(count, 4001);
  const ToolRun nodes = RunPbfInfo("--node-ids " + (dir_ / "sample.osmtile.pbf").string());
  ASSERT_EQ(nodes.exitCode, 0) << nodes.out;
  // "tq" brings 1000 to 1002 and "tqr" only 1000, which must appear once.
  EXPECT_EQ(nodes.out, "1000\n1001\n1002\n");
  // The one relation of the store, in tile "tq".
  const ToolRun relations = RunPbfInfo("--relation-ids " + (dir_ / "sample.osmtile.pbf").string());
  ASSERT_EQ(relations.exitCode, 0) << relations.out;
  EXPECT_EQ(relations.out, "90000\n");
}

TEST_F(PbfInfoStore, DamagedStoreFailsWithAMessage) {
  const fs::path bad = dir_ / "bad.osmtile.pbf";
  fs::copy_file(dir_ / "sample.osmtile.pbf", bad);
  // Cutting 10 bytes off the end leaves the start of the store intact, so the damage is a
  // truncated tail and not an unknown kind of file.
  fs::resize_file(bad, fs::file_size(bad) - 10);
  const ToolRun run = RunPbfInfo(bad.string());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("pbfinfo: "), std::string::npos) << run.out;
}

TEST_F(PbfInfoStore, RefusesAFolderAndANamedPipeAtOnce) {
  // A named pipe no one writes to: opened without blocking, refused at once
  // (the timeout's status 124 would show a wait).
  const fs::path pipe = dir_ / "pipe.osm.pbf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The four inputs pair a folder or a pipe with the name endings the tool is given elsewhere:
  // ".osm.pbf", ".osmtile.pbf" and a bare tile key with ".pbf". The refusal must be the same for
  // each.
  const fs::path folder = dir_ / "folder.osm.pbf";
  const fs::path storeFolder = dir_ / "folder.osmtile.pbf";
  const fs::path tilePipe = dir_ / "tqq.pbf";
  fs::create_directories(folder);
  fs::create_directories(storeFolder);
  ASSERT_EQ(::mkfifo(tilePipe.c_str(), 0600), 0);
  for (const fs::path& input : {pipe, folder, storeFolder, tilePipe}) {
    SCOPED_TRACE(input.string());
    const ToolRun run = RunPbfInfo(input.string(), "timeout 20 ");
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("pbfinfo: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(input.string() + " is not a regular file"), std::string::npos) << run.out;
  }
}

TEST_F(PbfInfoStore, RefusesABlockOfMoreElementsThanAWriterPutsInOneNamingTheBlob) {
  // 100000 empty ways: 200 kB of block, deflated to a few hundred bytes, that
  // would be decoded into 100000 records.
  const std::vector<std::uint8_t> block = store_fixture::LengthDelimitedField(2, {0x1A, 0x00}, 100000);
  // In the repeated pair, 0x1A is the tag of field 3 with a length and 0x00 is that length, so
  // each way costs two bytes. All of them sit in one group, hence "1 groups, 100000 elements" in
  // the expected message.
  const TBlobRecord blob = store_fixture::DeflatedBlob(block, static_cast<std::int32_t>(block.size()));
  std::vector<std::uint8_t> bytes = store_fixture::HeaderBlobBytes();
  // Taken before the data blob is appended, so the size of the header blob is the offset at which
  // the data blob starts. The error message has to name this same byte.
  const std::size_t dataBlobAt = bytes.size();
  const std::vector<std::uint8_t> data = store_fixture::FrameRawBlob("OSMData", EncodeBlobData(nullptr, 0, blob), blob);
  bytes.insert(bytes.end(), data.begin(), data.end());
  const fs::path file = dir_ / "bomb.osm.pbf";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const ToolRun run = RunPbfInfo(file.string());
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find(file.string() + " at byte " + std::to_string(dataBlobAt) +
                         ": malformed data block (the block's 1 groups, 100000 elements"),
            std::string::npos)
      << run.out;
}
