// The writer on hand-made work files, checked by osmium as an independent
// reader: counts, header box, id order, references and the objects as OPL.
#include "Tavjoin/writer/StandardPbfWriter.h"
#include "support/paths/BuildTreePaths.h"

#include <gtest/gtest.h>

#include "support/TestFolders.h"
#include "support/common/RealDataSupport.h"
#include "support/common/ToolRunSupport.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <sys/wait.h>
#include <tuple>
#include <memory>
#include <set>
#include <string>

#include "Tavjoin/ExtractError.h"
#include "Tavjoin/records/WorkRecords.h"
#include "UnitCommune/PbfBlobReader.h"
#include "UnitCommune/pbPBFMessages.h"

namespace tavra::tavjoin {
namespace {

using tavra::test::ShellQuoted;

// Strings of the one tile of the fixture, by index.
const std::vector<std::string> kTileStrings = {
    "",        "highway",       "residential", "name", "Rue Grimaldi", "type", "multipolygon",
    "landuse", "global_forest", "restriction", "from", "via",          "To",   "amenity",
    "cafe",    "no_left_turn"};
enum S : std::uint32_t {
  kHighway = 1,
  kResidential,
  kName,
  kRue,
  kType,
  kMultipolygon,
  kLanduse,
  kGlobalForest,
  kRestriction,
  kFrom,
  kVia,
  kTo,
  kAmenity,
  kCafe,
  kNoLeftTurn
};

class StandardPbfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::FreshTestFolder("tavjoin-writer");
    inputs_.nodesKV = dir_ / "NodesKV.bin";
    inputs_.nodesStd = dir_ / "NodesStd1.bin";
    inputs_.ways = dir_ / "Ways2.bin";
    inputs_.relations = dir_ / "Rels1.bin";
    inputs_.west = 74000000;
    inputs_.south = 437000000;
    inputs_.east = 74300000;
    inputs_.north = 437400000;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteNodesKV(const std::vector<TNewTmpNodeAll>& nodes) {
    WorkFileWriter out(inputs_.nodesKV, 0);
    for (const auto& n : nodes) WriteTmpNodeAll(out, n);
    out.Close();
    inputs_.nodesKVCount = nodes.size();
  }
  void WriteNodesStd(const std::vector<TNodeStdNum>& nodes) {
    WorkFileWriter out(inputs_.nodesStd, 0);
    for (const auto& n : nodes) WriteNodeStdNum(out, n);
    out.Close();
    inputs_.nodesStdCount = nodes.size();
  }
  void WriteWays(const std::vector<TWayFinal>& ways) {
    WorkFileWriter out(inputs_.ways, 0);
    for (const auto& w : ways) WriteWayFinal(out, w);
    out.Close();
    inputs_.wayCount = ways.size();
  }
  void WriteRelations(const std::vector<TNewTmpRelation>& relations) {
    WorkFileWriter out(inputs_.relations, 0);
    for (const auto& r : relations) WriteTmpRelation(out, r);
    out.Close();
    inputs_.relationCount = relations.size();
  }

  // The full fixture: two tagged nodes, five new ones, two ways, four relations.
  void WriteAll() {
    WriteNodesKV({{1, 10, 74100000, 437100000, 0, 0, {{kAmenity, kCafe}}},
                  {2, 20, 74200000, 437200000, 1, 0, {{kName, kRue}, {kHighway, kResidential}}}});
    std::vector<TNodeStdNum> std;
    for (std::uint64_t i = 0; i < 5; ++i) {
      std.push_back({PackLoLa(74000000 + static_cast<std::int32_t>(i) * 10000, 437300000), 0, 21 + i});
    }
    WriteNodesStd(std);
    WriteWays({{0, 0, 100, 0, {10, 21, 22}, {{kHighway, kResidential}}},
               {0, 0, 101, 0, {22, 23, 20, 24, 22}, {{kLanduse, kGlobalForest}}},
               {0, 0, 102, 0, {}, {}}});  // no nodes: left out
    const auto way = [](std::uint64_t id, TRoleIO io, std::int32_t role) {
      return TrefRelation1{id, 0, TWorkMemberType::membertypeWAY, 0, role, io};
    };
    const auto node = [](std::uint64_t id, std::int32_t role) {
      return TrefRelation1{id, 0, TWorkMemberType::membertypeNODE, 0, role, TRoleIO::NotIO};
    };
    TNewTmpRelation area{
        500, 0, 0, 0, {way(101, TRoleIO::Outer, 0)}, {{kType, kMultipolygon}, {kLanduse, kGlobalForest}}, {}};
    TNewTmpRelation turn{501,
                         0,
                         1,
                         0,
                         {way(100, TRoleIO::NotIO, kFrom), node(22, kVia), way(101, TRoleIO::NotIO, kTo)},
                         {{kType, kRestriction}, {kRestriction, kNoLeftTurn}},
                         {}};
    TNewTmpRelation noVia{
        502, 0, 1, 0, {way(100, TRoleIO::NotIO, kFrom), way(101, TRoleIO::NotIO, kTo)}, {{kType, kRestriction}}, {}};
    TNewTmpRelation plain{503, 0, 59, 0, {way(100, TRoleIO::nothing, 0), node(10, kHighway)}, {}, {}};
    WriteRelations({area, turn, noVia, plain});
  }

  fs::path dir_;
  PbfWriterInputs inputs_;
  RunStringTable strings_{{kTileStrings}};
};

TEST_F(StandardPbfWriterTest, OsmiumReadsTheFileAsWritten) {
  if (!::tavra::test::RequireOsmiumOrSkip()) return;
  WriteAll();
  const fs::path output = dir_ / "out.osm.pbf";
  const PbfWriterReport report = WriteStandardPbf(output, inputs_, strings_);
  EXPECT_EQ(report.nodesKV, 2u);
  EXPECT_EQ(report.nodesStd, 5u);
  EXPECT_EQ(report.ways, 2u);
  EXPECT_EQ(report.relations, 3u);
  EXPECT_EQ(report.droppedRelations, 1u);
  EXPECT_FALSE(report.PbOrdreNode);
  EXPECT_FALSE(report.PbOrdreWay);
  EXPECT_FALSE(fs::exists(output.string() + ".tmp"));

  const auto [info, infoStatus] = testing::RunShellCommand("osmium fileinfo -e -j " + ShellQuoted(output));
  ASSERT_EQ(infoStatus, 0) << info;
  for (const char* expected :
       {"\"nodes\": 7", "\"ways\": 2", "\"relations\": 3", "\"objects_ordered\": true", "\"multiple_versions\": false",
        "\"generator\": \"Tavjoin\"", "7.4,", "43.7,", "7.43,", "43.74"}) {
    EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
  }
  const auto [refs, refsStatus] = testing::RunShellCommand("osmium check-refs -r " + ShellQuoted(output));
  EXPECT_EQ(refsStatus, 0) << refs;

  const auto [opl, oplStatus] = testing::RunShellCommand("osmium cat -f opl,add_metadata=none " + ShellQuoted(output));
  ASSERT_EQ(oplStatus, 0) << opl;
  const std::string expected =
      "n10 Tamenity=cafe x7.41 y43.71\n"
      "n20 Tname=Rue%20%Grimaldi,highway=residential x7.42 y43.72\n"
      "n21 T x7.4 y43.73\n"
      "n22 T x7.401 y43.73\n"
      "n23 T x7.402 y43.73\n"
      "n24 T x7.403 y43.73\n"
      "n25 T x7.404 y43.73\n"
      "w100 Thighway=residential,OSMID=100 Nn10,n21,n22\n"
      "w101 Tlanduse=global_forest,OSMID=101 Nn22,n23,n20,n24,n22\n"
      "r500 Ttype=multipolygon,landuse=wood,OSMID=500 Mw101@outer\n"
      "r501 Ttype=restriction,restriction=no_left_turn,OSMID=501 Mw100@from,n22@via,w101@to\n"
      "r503 TOSMID=503 Mw100@,n10@highway\n";
  EXPECT_EQ(opl, expected);
}

TEST_F(StandardPbfWriterTest, RunsWithOnlyOneKindReadOnlyTheFilesTheyMade) {
  if (!::tavra::test::RequireOsmiumOrSkip()) return;
  struct Case {
    const char* name;
    std::function<void()> write;
    const char* expected;  // in osmium's OPL output
  };
  const std::vector<Case> cases = {
      {"nodes",
       [&] {
         WriteNodesStd({{PackLoLa(1, 2), 0, 5}, {PackLoLa(3, 4), 0, 6}});
       },
       "n5 T x0.0000001 y0.0000002\nn6 T x0.0000003 y0.0000004\n"},
      {"ways",
       [&] {
         WriteWays({{0, 0, 7, 0, {1, 2}, {}}});
       },
       "w7 TOSMID=7 Nn1,n2\n"},
      {"relations",
       [&] {
         WriteRelations({{9, 0, 59, 0, {{1, 0, TWorkMemberType::membertypeNODE, 0, 0, TRoleIO::NotIO}}, {}, {}}});
       },
       "r9 TOSMID=9 Mn1@\n"},
  };
  for (const Case& c : cases) {
    inputs_.nodesKVCount = inputs_.nodesStdCount = inputs_.wayCount = inputs_.relationCount = 0;
    for (const fs::path& p : {inputs_.nodesKV, inputs_.nodesStd, inputs_.ways, inputs_.relations}) fs::remove(p);
    c.write();
    const fs::path output = dir_ / (std::string(c.name) + ".osm.pbf");
    WriteStandardPbf(output, inputs_, strings_);
    const auto [opl, status] = testing::RunShellCommand("osmium cat -f opl,add_metadata=none " + ShellQuoted(output));
    ASSERT_EQ(status, 0) << c.name << opl;
    EXPECT_EQ(opl, c.expected) << c.name;
  }
}

TEST_F(StandardPbfWriterTest, BlocksCloseAtTheEntityLimitAndEarlyWhenLarge) {
  if (!::tavra::test::RequireOsmiumOrSkip()) return;
  std::vector<TNewTmpNodeAll> tagged;
  for (std::uint64_t id = 1; id <= 8000; ++id) {
    tagged.push_back({id, id, static_cast<std::int32_t>(id), 1, 0, 0, {{kAmenity, kCafe}}});
  }
  WriteNodesKV(tagged);
  WriteNodesStd({{PackLoLa(5, 5), 0, 8001}, {PackLoLa(6, 6), 0, 8002}, {PackLoLa(7, 7), 0, 8003}});
  const fs::path output = dir_ / "blocks.osm.pbf";
  PbfWriterReport report = WriteStandardPbf(output, inputs_, strings_);
  EXPECT_EQ(report.blocks, 2u);  // 8000 tagged nodes, then the 3 new ones
  auto [info, status] = testing::RunShellCommand("osmium fileinfo -e -j " + ShellQuoted(output));
  ASSERT_EQ(status, 0) << info;
  EXPECT_NE(info.find("\"nodes\": 8003"), std::string::npos) << info;
  EXPECT_NE(info.find("\"objects_ordered\": true"), std::string::npos) << info;

  // Exactly the limit: one full block and the empty final one.
  inputs_.nodesStdCount = 0;
  report = WriteStandardPbf(output, inputs_, strings_);
  EXPECT_EQ(report.blocks, 2u);
  std::tie(info, status) = testing::RunShellCommand("osmium fileinfo -e -j " + ShellQuoted(output));
  ASSERT_EQ(status, 0) << info;
  EXPECT_NE(info.find("\"nodes\": 8000"), std::string::npos) << info;

  // Long ways close their block by size before the entity limit.
  std::vector<TWayFinal> ways;
  for (std::uint64_t id = 1; id <= 20; ++id) ways.push_back({0, 0, id, 0, std::vector<std::uint64_t>(1500, 1), {}});
  WriteWays(ways);
  inputs_.nodesKVCount = 0;
  WriteNodesStd({{PackLoLa(1, 1), 0, 1}});
  PbfWriterLimits small;
  small.blockBytes = 40000;
  small.batchBlocks = 3;
  report = WriteStandardPbf(output, inputs_, strings_, small);
  EXPECT_GE(report.blocks, 7u);
  std::tie(info, status) = testing::RunShellCommand("osmium fileinfo -e -j " + ShellQuoted(output));
  ASSERT_EQ(status, 0) << info;
  EXPECT_NE(info.find("\"ways\": 20"), std::string::npos) << info;
}

// Every data block of a written file: its string table and its groups.
std::vector<pbf::TPrimitiveBlockRecord> ReadBlocks(const fs::path& file) {
  pbf::TPbfBlobReader reader(file);
  std::vector<pbf::TPrimitiveBlockRecord> blocks;
  std::string type;
  pbf::TByteArray bytes;
  while (reader.ReadNextBlock(type, bytes)) {
    if (type != pbf::kBlobTypeData) continue;
    pbf::TPrimitiveBlockRecord block;
    pbf::DecodePrimitiveBlock(pbf::ViewOfBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())), block);
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// Where a block ends is decided on one thread and the block filled on
// another: both must count the strings the block places alike. Ways whose
// tag value is long and placed once per block, so that whether a way passes
// the byte limit depends on whether its value is already in the block's
// table: each block holds the ways the size rule gives it, and its table
// lists exactly the strings its ways use, in order of first use.
TEST_F(StandardPbfWriterTest, BlocksEndWhereTheirPlacedStringsFillThem) {
  const std::string longA(3000, 'a');
  const std::string longB(3000, 'b');
  const RunStringTable strings({{"", "note", longA, longB}});
  // value per way: a, a, b, a, b, b, a, ...
  const std::vector<std::uint32_t> values = {2, 2, 3, 2, 3, 3, 2, 2, 3, 3, 3, 2, 2, 2, 3};
  std::vector<TWayFinal> ways;
  for (std::size_t i = 0; i < values.size(); ++i) {
    ways.push_back({0, 0, 100 + i, 0, {1, 2}, {{1, values[i]}}});
  }
  WriteWays(ways);
  WriteNodesStd({{PackLoLa(1, 1), 0, 1}, {PackLoLa(2, 2), 0, 2}});

  // The rule, spelled out: 31 bytes a node; a way of 2 references and 2
  // keys and values 64 bytes, its id ("1xx") 6; a string placed in the block
  // its length + 3. A block ends once it reaches the limit.
  PbfWriterLimits limits;
  limits.blockBytes = 6100;  // two long values and a little: the third way's place decides
  limits.batchBlocks = 2;
  std::vector<std::vector<std::string>> expected;  // the ways' values of each block
  std::vector<std::string> block;
  std::set<std::string> placed;
  std::size_t bytes = 2 * 31;
  for (std::uint32_t v : values) {
    const std::string& value = v == 2 ? longA : longB;
    bytes += 64 + 6;
    if (placed.insert("note").second) bytes += 4 + 3;
    if (placed.insert(value).second) bytes += value.size() + 3;
    block.push_back(value);
    if (bytes >= limits.blockBytes) {
      expected.push_back(block);
      block.clear();
      placed.clear();
      bytes = 0;
    }
  }
  expected.push_back(block);  // the last, maybe empty
  ASSERT_GE(expected.size(), 5u);

  for (const std::size_t inFlight : {std::size_t{1}, std::size_t{16}}) {
    SCOPED_TRACE("blocks in flight " + std::to_string(inFlight));
    limits.batchBlocks = inFlight;
    const fs::path output = dir_ / "strings.osm.pbf";
    const PbfWriterReport report = WriteStandardPbf(output, inputs_, strings, limits);
    EXPECT_EQ(report.blocks, expected.size());
    const std::vector<pbf::TPrimitiveBlockRecord> blocks = ReadBlocks(output);
    ASSERT_EQ(blocks.size(), expected.size());
    std::uint64_t nextId = 100;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      SCOPED_TRACE("block " + std::to_string(b));
      std::vector<std::string> table;
      for (const auto& text : blocks[b].Stringtable.S) table.emplace_back(text.begin(), text.end());
      // "", "", the id tag's key, then each string at its first use (an id is always new)
      std::vector<std::string> want = {"", "", std::string(kIdTagKey)};
      const auto use = [&want](const std::string& text) {
        if (std::find(want.begin(), want.end(), text) == want.end()) want.push_back(text);
      };
      std::vector<std::string> wayValues;
      for (const pbf::TPrimitiveGroupRecord& group : blocks[b].Primitivegroup) {
        for (std::int32_t w = 0; w < group.ComptWays; ++w) {
          const pbf::TWayRecord& way = group.Ways[static_cast<std::size_t>(w)];
          ASSERT_EQ(way.Keys.size(), 2u);
          ASSERT_EQ(way.Vals.size(), 2u);
          EXPECT_EQ(way.Id, static_cast<std::int64_t>(nextId));
          EXPECT_EQ(table.at(way.Keys[0]), "note");
          EXPECT_EQ(table.at(way.Keys[1]), kIdTagKey);
          EXPECT_EQ(table.at(way.Vals[1]), std::to_string(nextId));
          wayValues.push_back(table.at(way.Vals[0]));
          use("note");
          use(wayValues.back());
          use(std::to_string(nextId));
          ++nextId;
        }
      }
      EXPECT_EQ(wayValues, expected[b]);
      EXPECT_EQ(table, want);
    }
    EXPECT_EQ(nextId, 100 + values.size());
  }
}

TEST_F(StandardPbfWriterTest, OutOfOrderIdsAreFlaggedAndBadTagIndexesRefused) {
  WriteNodesStd({{PackLoLa(1, 1), 0, 9}, {PackLoLa(2, 2), 0, 9}});
  WriteWays({{0, 0, 8, 0, {9}, {}}, {0, 0, 7, 0, {9}, {}}});
  const fs::path output = dir_ / "order.osm.pbf";
  const PbfWriterReport report = WriteStandardPbf(output, inputs_, strings_);
  EXPECT_TRUE(report.PbOrdreNode);
  EXPECT_TRUE(report.PbOrdreWay);

  WriteWays({{0, 0, 8, 3, {9}, {}}, {0, 0, 9, 0, {9}, {{kHighway, 999}}}});
  EXPECT_THROW(WriteStandardPbf(output, inputs_, strings_), EExtractError);
  EXPECT_FALSE(fs::exists(output.string() + ".tmp"));
}

TEST_F(StandardPbfWriterTest, AFailureWhileABatchIsWrittenLeavesNoFile) {
  // One entity per block and per batch: earlier batches are being deflated
  // and written while the bad way is read.
  std::vector<TWayFinal> ways;
  for (std::uint64_t id = 1; id <= 200; ++id) ways.push_back({0, 0, id, 0, {9, 10}, {{kHighway, kResidential}}});
  ways.push_back({0, 0, 201, 0, {9}, {{kHighway, 999}}});
  WriteWays(ways);
  PbfWriterLimits tiny;
  tiny.entitiesPerBlock = 1;
  tiny.batchBlocks = 1;
  const fs::path output = dir_ / "failed.osm.pbf";
  EXPECT_THROW(WriteStandardPbf(output, inputs_, strings_, tiny), EExtractError);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(fs::exists(output.string() + ".tmp"));

  // The same ways without the bad one: every block arrives, in order.
  ways.pop_back();
  WriteWays(ways);
  const PbfWriterReport report = WriteStandardPbf(output, inputs_, strings_, tiny);
  EXPECT_EQ(report.blocks, 201u);  // one per way and the empty final block
  if (!::tavra::test::RequireOsmiumOrSkip()) return;
  const auto [opl, status] = testing::RunShellCommand("osmium cat -f opl,add_metadata=none " + ShellQuoted(output));
  ASSERT_EQ(status, 0) << opl;
  std::string expected;
  for (std::uint64_t id = 1; id <= 200; ++id) {
    const std::string n = std::to_string(id);
    expected.append("w").append(n).append(" Thighway=residential,OSMID=").append(n).append(" Nn9,n10\n");
  }
  EXPECT_EQ(opl, expected);
}

std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The run hands the new nodes over in chunks while the numbering runs: the
// file must not depend on where the chunks end. Chunkings that end a chunk
// at a block's end, one node before and after it, hand over empty chunks,
// and give the whole list at once, over blocks that mix tagged and new
// nodes and new nodes and ways; each gives the file WriteStandardPbf makes.
TEST_F(StandardPbfWriterTest, NewNodesHandedOverInChunksGiveTheSameFile) {
  std::vector<TNewTmpNodeAll> tagged;
  for (std::uint64_t id = 1; id <= 300; ++id) {
    tagged.push_back({id, id, static_cast<std::int32_t>(id), 1, 0, 0, {{kAmenity, kCafe}}});
  }
  WriteNodesKV(tagged);
  std::vector<TNodeStdNum> fresh;
  for (std::uint64_t id = 301; id <= 2500; ++id) {
    fresh.push_back({PackLoLa(static_cast<std::int32_t>(id), 7), 0, id});
  }
  WriteNodesStd(fresh);
  std::vector<TWayFinal> ways;
  for (std::uint64_t id = 1; id <= 40; ++id) ways.push_back({0, 0, id, 0, {id, id + 400, 2500}, {{kHighway, kRue}}});
  WriteWays(ways);
  PbfWriterLimits limits;
  limits.entitiesPerBlock = 1000;  // blocks of 300 tagged and 700 new nodes, 1000 new, 500 new and the ways
  limits.batchBlocks = 2;
  const fs::path fromFiles = dir_ / "files.osm.pbf";
  const PbfWriterReport expected = WriteStandardPbf(fromFiles, inputs_, strings_, limits);
  EXPECT_EQ(expected.blocks, 3u);
  const std::string bytes = FileBytes(fromFiles);

  // Chunk sizes in turn (0: an empty chunk), the last one repeated to the end.
  const std::vector<std::vector<std::size_t>> chunkings = {{fresh.size()}, {700, 1000}, {699, 0, 1, 1000},
                                                           {701, 998},     {1},         {0, 64, 0}};
  for (const std::vector<std::size_t>& sizes : chunkings) {
    SCOPED_TRACE("first chunk " + std::to_string(sizes.front()) + " of " + std::to_string(sizes.size()));
    const fs::path streamed = dir_ / "streamed.osm.pbf";
    fs::remove(streamed);
    StandardPbfStream stream(streamed, inputs_, strings_, limits);
    stream.AddTaggedNodes(inputs_.nodesKV, inputs_.nodesKVCount);
    std::size_t next = 0;
    for (std::size_t k = 0; next < fresh.size(); ++k) {
      const std::size_t n = std::min(sizes[std::min(k, sizes.size() - 1)], fresh.size() - next);
      if (n == 0 && k >= sizes.size()) break;  // a repeated empty chunk would never end
      stream.AddNewNodes(std::span(fresh).subspan(next, n));
      next += n;
    }
    if (next < fresh.size()) stream.AddNewNodes(std::span(fresh).subspan(next));
    stream.AddWays(inputs_.ways, inputs_.wayCount);
    stream.AddRelations(inputs_.relations, inputs_.relationCount);
    EXPECT_FALSE(fs::exists(streamed));  // made on Commit only
    const PbfWriterReport report = stream.Commit();
    EXPECT_EQ(report.blocks, expected.blocks);
    EXPECT_EQ(report.nodesStd, fresh.size());
    EXPECT_EQ(report.nodesKV, tagged.size());
    EXPECT_EQ(report.ways, ways.size());
    EXPECT_TRUE(FileBytes(streamed) == bytes);
  }
}

// A run that stops while the numbering hands nodes over leaves no file and
// no temporary; a part given after a later one is refused.
TEST_F(StandardPbfWriterTest, AStreamLeftBeforeItsEndLeavesNoFile) {
  const fs::path output = dir_ / "left.osm.pbf";
  std::vector<TNodeStdNum> fresh;
  for (std::uint64_t id = 1; id <= 50; ++id) fresh.push_back({PackLoLa(static_cast<std::int32_t>(id), 3), 0, id});
  PbfWriterLimits tiny;
  tiny.entitiesPerBlock = 4;
  tiny.batchBlocks = 2;
  {
    StandardPbfStream stream(output, inputs_, strings_, tiny);
    stream.AddNewNodes(fresh);  // blocks in flight as the stream goes
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();

  StandardPbfStream stream(output, inputs_, strings_, tiny);
  stream.AddNewNodes(fresh);
  EXPECT_THROW(stream.AddTaggedNodes(inputs_.nodesKV, 0), EExtractError);
  stream.AddWays(inputs_.ways, 0);
  EXPECT_THROW(stream.AddNewNodes({}), EExtractError);
  EXPECT_EQ(stream.Commit().nodesStd, fresh.size());
  EXPECT_TRUE(fs::exists(output));
}

TEST(RunStringTable, SortsBytewiseAndMapsEveryTile) {
  const RunStringTable table({{"b", "a", "\xC3\xA9"}, {"a", "ab"}});
  ASSERT_EQ(table.size(), 5u);  // a, ab, b, wood, é
  EXPECT_EQ(table[0], "a");
  EXPECT_EQ(table[1], "ab");
  EXPECT_EQ(table[3], "wood");
  EXPECT_EQ(table[4], "\xC3\xA9");
  EXPECT_EQ(table.EntryOf(0, 1), table.EntryOf(1, 0));
  EXPECT_EQ(table.EntryOf(1, 2), RunStringTable::kNotFound);
  EXPECT_EQ(table.EntryOf(2, 0), RunStringTable::kNotFound);
  EXPECT_EQ(table.Find("wood"), 3);
  EXPECT_EQ(table.Find("c"), RunStringTable::kNotFound);
}

TEST(RunStringTable, TileStringFileRoundTripsAndRefusesOverlongCounts) {
  const fs::path dir = fs::path(::tavra::test::BuildDir()) / "test-out" / "tavjoin-tile-strings";
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    WorkFileWriter out(dir / "TabStringTable.bin", 0);
    WriteTileStrings(out, {"", "highway"});
    WriteTileStrings(out, {"name"});
    out.Close();
  }
  fs::copy_file(dir / "TabStringTable.bin", dir / "copy.bin");
  const auto tiles = ReadTileStrings(dir / "TabStringTable.bin", {2, 1});
  EXPECT_EQ(tiles, (std::vector<std::vector<std::string>>{{"", "highway"}, {"name"}}));
  EXPECT_FALSE(fs::exists(dir / "TabStringTable.bin"));
  EXPECT_THROW(ReadTileStrings(dir / "copy.bin", {2, 100}), EExtractError);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavra::tavjoin
