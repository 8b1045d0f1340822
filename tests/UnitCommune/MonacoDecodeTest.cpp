// Real data: every block of monaco.osm.pbf decoded into the message model,
// re-encoded, decoded again and compared; counts and id ranges checked
// against osmium, the independent reader, when it is on PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "UnitCommune/PbfBlobReader.h"
#include "UnitCommune/Pbf_LoLa.h"
#include "UnitCommune/pbPBFMessages.h"
#include "support/UnitCommune/CodecTestSupport.h"
#include "support/common/RealDataSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

using namespace tavra::pbf;

namespace {

const std::filesystem::path kMonaco = std::filesystem::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";

// Known figures of monaco.osm.pbf, as `osmium fileinfo -e` reports them.
constexpr std::int64_t kNodes = 180118, kWays = 27377, kRelations = 212;

using codec_test::Bytes;
using codec_test::Encode;
using tavra::test::CommandOutput;

// Decodes into a fresh record, so a field lost in encoding shows up as a difference from the first
// decode instead of being covered by an old value. The decoder is a plain function pointer, which
// lets one helper serve every message type.
template <typename Record>
Record DecodeAgain(void (*decoder)(const TFieldView&, Record&), const Bytes& bytes) {
  Record record;
  decoder(ViewOfBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())), record);
  return record;
}

// Output of a command, "" when it cannot run.

std::int64_t OsmiumFigure(const std::string& key, std::int64_t fallback) {
  // Without osmium, or when it prints nothing, the known figure is returned and the comparison
  // still runs, though against a constant instead of a second reader. Each call starts osmium anew
  // for a single key.
  if (!tavra::test::HaveOsmium()) return fallback;
  const std::string out = CommandOutput("osmium fileinfo -e -g " + key + " '" + kMonaco.string() + "'");
  return out.empty() ? fallback : std::stoll(out);
}

// The limits start crossed over, Min at the largest value and Max at the smallest, so the first id
// added sets both and ids may come in any order. After 7, 3 and 9 the range holds Min 3, Max 9 and
// Count 3.
struct TIdRange {
  std::int64_t Min = std::numeric_limits<std::int64_t>::max();
  std::int64_t Max = std::numeric_limits<std::int64_t>::min();
  std::int64_t Count = 0;
  void Add(std::int64_t id) {
    Min = std::min(Min, id);
    Max = std::max(Max, id);
    ++Count;
  }
};

}  // namespace

class MonacoDecode : public testing::Test {
 protected:
  void SetUp() override {
    // gtest does not run a test body once SetUp has recorded a skip or a fatal failure, so the
    // tests below open kMonaco without asking again.
    if (!tavra::test::RequireInputOrSkip(kMonaco)) return;
  }
};

TEST_F(MonacoDecode, EveryBlockSurvivesReEncoding) {
  TPbfBlobReader reader(kMonaco);
  std::string type;
  Bytes block;
  // The header block has to be taken off first: the loop further down accepts data blocks only.
  // These are ASSERTs because nothing after them makes sense if the first block is missing or of
  // another type.
  ASSERT_TRUE(reader.ReadNextBlock(type, block));
  ASSERT_EQ(type, kBlobTypeHeader);
  THeaderBlockRecord header;
  DecodeHeaderBlock(ViewOfBuffer(block.data(), static_cast<std::int64_t>(block.size())), header);
  EXPECT_NE(std::find(header.RequiredFeatures.begin(), header.RequiredFeatures.end(), "DenseNodes"),
            header.RequiredFeatures.end());
  EXPECT_EQ(DecodeAgain<THeaderBlockRecord>(DecodeHeaderBlock, Encode(EncodeHeaderBlockData, header)), header);

  TIdRange nodes, ways, relations;
  // Counts data blocks only, so "block 1" in a failure trace is the second block of the file.
  int blocks = 0;
  while (reader.ReadNextBlock(type, block)) {
    ASSERT_EQ(type, kBlobTypeData);
    ++blocks;
    TPrimitiveBlockRecord primitive;
    DecodePrimitiveBlock(ViewOfBuffer(block.data(), static_cast<std::int64_t>(block.size())), primitive);
    SCOPED_TRACE("block " + std::to_string(blocks));

    EXPECT_EQ(
        (DecodeAgain<TStringTableRecord>(DecodeStringTable, Encode(EncodeStringTableData, primitive.Stringtable))),
        primitive.Stringtable);
    for (const TPrimitiveGroupRecord& group : primitive.Primitivegroup) {
      if (group.XNodesDense) {
        const TDenseNodesRecord again =
            DecodeAgain<TDenseNodesRecord>(DecodeDenseNodes, Encode(EncodeDenseNodesData, group.Dense));
        EXPECT_EQ(again, group.Dense);
        // Dense ids are stored as differences from the id before, and the sum starts again at 0 in
        // each group. Deltas 100, 1 and 3 give the ids 100, 101 and 104; adding the raw deltas to
        // the range would spoil Min and Max.
        std::int64_t id = 0;
        for (std::int64_t delta : group.Dense.Id) nodes.Add(id += delta);
        // Dense nodes are kept as parallel lists, where entry i of each belongs to node i, so a
        // list of another length would shift values to the wrong node.
        EXPECT_EQ(group.Dense.Lat.size(), group.Dense.Id.size());
        EXPECT_EQ(group.Dense.Denseinfo.Version.size(), group.Dense.Id.size());
      }
      for (std::int32_t i = 0; i < group.ComptNodes; ++i) {
        const TNodeRecord& node = group.Nodes[static_cast<std::size_t>(i)];
        EXPECT_EQ((DecodeAgain<TNodeRecord>(DecodeNode, Encode(EncodeNodeData, node))), node);
        nodes.Add(node.Id);
      }
      for (std::int32_t i = 0; i < group.ComptWays; ++i) {
        // No standard way encoder: carry the fields through the store's way message.
        const TWayRecord& way = group.Ways[static_cast<std::size_t>(i)];
        ASSERT_EQ(way.Keys.size(), way.Vals.size());
        ASSERT_FALSE(way.Refs.empty());
        TWayLoLaRecord carried;
        // Info is not carried over, so the result is compared field by field, and the version is
        // checked on the way as first decoded.
        carried.Id = way.Id;
        carried.Keys = way.Keys;
        carried.Vals = way.Vals;
        carried.Refs = way.Refs;
        const TWayLoLaRecord again = DecodeAgain<TWayLoLaRecord>(DecodeWayLoLa, Encode(EncodeWayLoLaData, carried));
        EXPECT_EQ(again.Id, way.Id);
        EXPECT_EQ(again.Keys, way.Keys);
        EXPECT_EQ(again.Vals, way.Vals);
        EXPECT_EQ(again.Refs, way.Refs);
        EXPECT_GT(way.Info.Version, 0);
        ways.Add(way.Id);
      }
      for (std::int32_t i = 0; i < group.ComptRelations; ++i) {
        const TRelationRecord& relation = group.Relations[static_cast<std::size_t>(i)];
        // A member is spread over three lists: its type, id and role share one index.
        EXPECT_EQ(relation.Types.size(), relation.Memids.size());
        EXPECT_EQ(relation.RolesSid.size(), relation.Memids.size());
        EXPECT_EQ((DecodeAgain<TRelationRecord>(DecodeRelation, Encode(EncodeRelationData, relation))), relation);
        relations.Add(relation.Id);
      }
    }
  }
  EXPECT_GT(blocks, 0);
  // Totals are compared after the loop because a block holds just a part of the file's objects. A
  // block skipped or read twice would pass every round trip above and be noticed only here.
  EXPECT_EQ(nodes.Count, OsmiumFigure("data.count.nodes", kNodes));
  EXPECT_EQ(ways.Count, OsmiumFigure("data.count.ways", kWays));
  EXPECT_EQ(relations.Count, OsmiumFigure("data.count.relations", kRelations));
  EXPECT_EQ(nodes.Min, OsmiumFigure("data.minid.nodes", 21911863));
  EXPECT_EQ(nodes.Max, OsmiumFigure("data.maxid.nodes", 4035273179));
  EXPECT_EQ(ways.Min, OsmiumFigure("data.minid.ways", 4097656));
  EXPECT_EQ(ways.Max, OsmiumFigure("data.maxid.ways", 401050512));
  EXPECT_EQ(relations.Min, OsmiumFigure("data.minid.relations", 7385));
  EXPECT_EQ(relations.Max, OsmiumFigure("data.maxid.relations", 5997347));
}

TEST_F(MonacoDecode, PbfinfoPrintsOsmiumsCounts) {
  const std::filesystem::path tool = std::filesystem::path(::tavra::test::BuildDir()) / "tools" / "pbfinfo";
  // The return is needed here, unlike in SetUp: a skip raised inside a helper leaves only the
  // helper, and the body would go on to run the tool.
  if (!tavra::test::RequireInputOrSkip(tool)) return;
  const std::string expected = "nodes " + std::to_string(OsmiumFigure("data.count.nodes", kNodes)) + "\nways " +
                               std::to_string(OsmiumFigure("data.count.ways", kWays)) + "\nrelations " +
                               std::to_string(OsmiumFigure("data.count.relations", kRelations)) + "\n";
  // Compares the figures used as expectation with the literal ones first. If osmium counts
  // something else in the input, this line fails, which tells a changed data file from a fault in
  // pbfinfo.
  EXPECT_EQ(expected, "nodes 180118\nways 27377\nrelations 212\n");
  EXPECT_EQ(CommandOutput(tavra::test::ShellQuoted(tool) + " " + tavra::test::ShellQuoted(kMonaco)), expected);
}
