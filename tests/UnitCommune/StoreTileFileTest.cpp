#include "UnitCommune/StoreTileFile.h"
#include "support/paths/BuildTreePaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <atomic>

#include "support/UnitCommune/StoreFixtureSupport.h"
#include "UnitCommune/StoreError.h"
#include "UnitCommune/StoreMemberRef.h"

using namespace tavra::pbf;
using namespace tavra::pbf::store_fixture;

namespace {

TStoreTile Read(const std::vector<std::uint8_t>& bytes) {
  return ReadStoreTile(bytes.data(), bytes.size(), "tile");
}

const TPrimitiveGroupLoLaRecord& Group(const TStoreTile& t, std::size_t block) {
  return t.Blocks.at(block).PrimitivegroupLoLa.at(0);
}

std::string ErrorOf(const std::vector<std::uint8_t>& bytes) {
  try {
    Read(bytes);
  } catch (const EStoreError& e) {
    return e.what();
  }
  return "(no error)";
}

void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

TEST(StoreMemberPosition, BlocksFillAcrossKinds) {
  struct Case {
    std::uint64_t start, p;
    TMemberRef ref;
  };
  const Case cases[] = {
      {0, 5, {0, 5}},                                 // node 5 of block 0
      {3999, 0, {0, 0}},                              // first way after 3999 nodes shares block 0
      {3999, 1, {1, 0}},                              // the second way opens block 1
      {4000, 0, {1, 0}},                              // 4000 nodes: the way is element 0 of block 1
      {4000, 4000, {2, 0}}, {4001, 3998, {1, 3998}},  // still the kind's first block
      {4001, 3999, {2, 0}}, {10, 8000, {2, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(StoreMemberPosition(c.start, c.p), c.ref) << c.start << "+" << c.p;
  EXPECT_EQ(MakeMemberRef({0, 5}), 21474836480);
  EXPECT_EQ(SplitMemberRef(21474836480), (TMemberRef{0, 5}));
  EXPECT_EQ(SplitMemberRef(MakeMemberRef({0xFFFFFFFFu, 0xFFFFFFFFu})), (TMemberRef{0xFFFFFFFFu, 0xFFFFFFFFu}));
}

TEST(StoreTile, ElementsFillBlocksOfFourThousandAndMembersResolve) {
  // 3999 nodes and 2 ways: block 0 holds the nodes and the first way, the
  // second way is element 0 of block 1, where the relation naming it lies.
  TileSpec spec;
  spec.nodes = 3999;
  spec.ways = 2;
  spec.relations = {{{TMemberType::membertypeWAY, 1}, {TMemberType::membertypeNODE, 5}}};
  const TStoreTile t = Read(MakeTileBytes(spec));
  EXPECT_EQ(t.Bbox.Left, kWest);
  EXPECT_EQ(t.Bbox.Bottom, kSouth);
  EXPECT_EQ(t.Bbox.Right, kEast);
  EXPECT_EQ(t.Bbox.Top, kNorth);
  ASSERT_EQ(t.Blocks.size(), 2u);
  EXPECT_EQ(Group(t, 0).Nodes.size(), 3999u);
  EXPECT_EQ(Group(t, 0).Wayslola.size(), 1u);
  ASSERT_EQ(Group(t, 1).Wayslola.size(), 1u);
  ASSERT_EQ(Group(t, 1).Relations.size(), 1u);
  const auto& rel = Group(t, 1).Relations[0];
  EXPECT_EQ(rel.Memids[0], MakeMemberRef({1, 0}));
  EXPECT_EQ(rel.Types[0], TMemberType::membertypeWAY);
  const TMemberRef way = CheckedMemberRef(t.Blocks, rel, 0, "tile");
  EXPECT_EQ(Group(t, way.Block).Wayslola[way.Index].Id, 50001);
  const TMemberRef node = CheckedMemberRef(t.Blocks, rel, 1, "tile");
  EXPECT_EQ(Group(t, node.Block).Nodes[node.Index].Id, 1005);
  // Strings index the block's own table, entry 0 empty.
  const auto& s = t.Blocks[1].Stringtable.S;
  ASSERT_FALSE(s.empty());
  EXPECT_TRUE(s[0].empty());
  EXPECT_EQ(std::string(s[rel.Vals[0]].begin(), s[rel.Vals[0]].end()), "multipolygon");
}

TEST(StoreTile, SmallestTilesAndBlockCounts) {
  struct Case {
    std::uint32_t nodes, ways;
    std::size_t blocks;
  };
  const Case cases[] = {{1, 0, 1}, {4000, 0, 1}, {4000, 1, 2}, {4000, 4000, 2}, {8001, 0, 3}};
  for (const auto& c : cases) {
    TileSpec spec;
    spec.nodes = c.nodes;
    spec.ways = c.ways;
    EXPECT_EQ(Read(MakeTileBytes(spec)).Blocks.size(), c.blocks) << c.nodes << "+" << c.ways;
  }
  // A tile of the header blob alone holds no block.
  const auto header = HeaderBlobBytes();
  EXPECT_TRUE(Read(header).Blocks.empty());
}

TEST(StoreTile, HeaderBlockCarriesTheStoreFields) {
  THeaderBlockRecord seen;
  const auto bytes = HeaderBlobBytes();
  ForEachStoreBlob(
      bytes.data(), bytes.size(), "tile", [&](const THeaderBlockRecord& h) { seen = h; }, nullptr);
  EXPECT_EQ(seen.RequiredFeatures, (TDynArrayString{"OsmSchema-V0.6", "DenseNodes"}));
  EXPECT_TRUE(seen.OptionalFeatures.empty());
  EXPECT_EQ(seen.OsmosisReplicationTimestamp, kStoreReplicationTimestamp);
  EXPECT_EQ(seen.Writingprogram, kStoreWritingProgram);
}

TEST(StoreTile, EveryTruncationFailsCleanlyUnlessItEndsOnABlobBoundary) {
  TileSpec spec;
  spec.nodes = 3;
  spec.ways = 2;
  spec.relations = {{{TMemberType::membertypeWAY, 0}}};
  const auto bytes = MakeTileBytes(spec);
  const std::size_t headerEnd = HeaderBlobBytes().size();
  for (std::size_t n = 1; n < bytes.size(); ++n) {
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    if (n == headerEnd) {
      EXPECT_NO_THROW(Read(cut));
    } else {
      EXPECT_THROW(Read(cut), EStoreError) << "cut at " << n;
    }
  }
}

TEST(StoreTile, CorruptFramingTable) {
  const std::vector<std::uint8_t> block = {0x0A, 0x02, 0x0A, 0x00};  // string table with one empty entry
  const auto header = HeaderBlobBytes();
  const auto good = DeflatedBlob(block, 4);
  auto withData = [&](const std::vector<std::uint8_t>& blob) {
    auto bytes = header;
    Append(bytes, blob);
    return bytes;
  };
  auto datasizeOf = [](const TBlobRecord& b) { return EncodeBlobData(nullptr, 0, b); };
  TBlobRecord lzma = good;
  lzma.LzmaData = {1, 2, 3};
  TBlobRecord garbage = good;
  garbage.ZlibData = {0x78, 0x9C, 0xFF, 0xFF, 0xFF};
  const TBlobRecord shortRaw = DeflatedBlob(block, 3), longRaw = DeflatedBlob(block, 5);
  const TBlobRecord hugeRaw = DeflatedBlob(block, kMaxBlobSize + 1), negativeRaw = DeflatedBlob(block, -1);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"empty tile", {}, "empty tile"},
      {"header length 0", {0, 0, 0, 0}, "outside 1..65536"},
      {"header length 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF}, "outside 1..65536"},
      {"header length past end", {0, 0, 0, 9, 0x0A}, "runs past the tile's end"},
      {"data blob first", FrameRawBlob("OSMData", datasizeOf(good), good), "expected \"OSMHeader\""},
      {"second header", withData(header), "expected \"OSMData\""},
      {"datasize 0", withData(FrameRawBlob("OSMData", 0, good)), "holds no data"},
      {"datasize above 32 MiB", withData(FrameRawBlob("OSMData", kMaxBlobSize + 1, good)),
       "blob size 33554433 is outside"},
      {"datasize past end", withData(FrameRawBlob("OSMData", datasizeOf(good) + 1, good)), "runs past the tile's end"},
      {"raw_size short", withData(FrameRawBlob("OSMData", datasizeOf(shortRaw), shortRaw)), "more than raw_size 3"},
      {"raw_size long", withData(FrameRawBlob("OSMData", datasizeOf(longRaw), longRaw)), "raw_size says 5"},
      {"raw_size above 32 MiB", withData(FrameRawBlob("OSMData", datasizeOf(hugeRaw), hugeRaw)), "raw_size 33554433"},
      {"raw_size negative", withData(FrameRawBlob("OSMData", datasizeOf(negativeRaw), negativeRaw)), "raw_size -1"},
      {"lzma data", withData(FrameRawBlob("OSMData", datasizeOf(lzma), lzma)), "lzma"},
      {"corrupt zlib", withData(FrameRawBlob("OSMData", datasizeOf(garbage), garbage)), "corrupt or cut short"},
  };
  for (const auto& c : cases) {
    const std::string error = ErrorOf(c.bytes);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(error.rfind("tile", 0), 0u) << c.name << ": " << error;
  }
  EXPECT_NO_THROW(Read(withData(FrameRawBlob("OSMData", datasizeOf(good), good))));
}

namespace {

// A block of the given raw bytes as a whole tile.
std::vector<std::uint8_t> TileOfBlock(const std::vector<std::uint8_t>& block) {
  const TBlobRecord blob = DeflatedBlob(block, static_cast<std::int32_t>(block.size()));
  auto bytes = HeaderBlobBytes();
  Append(bytes, FrameRawBlob("OSMData", EncodeBlobData(nullptr, 0, blob), blob));
  return bytes;
}

}  // namespace

TEST(StoreTile, BlocksOfMoreThanOneGroupOrFourThousandElementsAreRefused) {
  // Each empty element field is 2 bytes of input but a whole record once
  // decoded: a few kilobytes of deflated tile could claim gigabytes.
  const std::vector<std::uint8_t> emptyWay{0x1A, 0x00}, emptyNode{0x0A, 0x00};
  EXPECT_NO_THROW(Read(TileOfBlock(LengthDelimitedField(2, emptyWay, kStoreBlockElements))));
  std::vector<std::uint8_t> nodesAndWay;  // one group of 4000 nodes and a way
  for (std::uint32_t i = 0; i < kStoreBlockElements; ++i) Append(nodesAndWay, emptyNode);
  Append(nodesAndWay, emptyWay);
  std::vector<std::uint8_t> twoGroups = LengthDelimitedField(2, emptyNode, 1);
  Append(twoGroups, LengthDelimitedField(2, emptyNode, 1));

  struct Case {
    const char* name;
    std::vector<std::uint8_t> block;
    const char* message;
  };
  const Case cases[] = {
      {"4001 ways", LengthDelimitedField(2, emptyWay, kStoreBlockElements + 1), "more than 4000 elements"},
      {"4000 nodes and a way", LengthDelimitedField(2, nodesAndWay, 1), "more than 4000 elements"},
      // (A million would inflate past the tile's own bound first.)
      {"a hundred thousand ways", LengthDelimitedField(2, emptyWay, 100000), "more than 4000 elements"},
      {"two groups", twoGroups, "more than one group"},
  };
  for (const auto& c : cases) {
    const std::string error = ErrorOf(TileOfBlock(c.block));
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find("data block 0"), std::string::npos) << c.name << ": " << error;
  }
}

// Every reader of store tiles holds a tile to the bounds of its size: what
// its blocks inflate to, and the nodes, ways and relations they hold. Each
// case is read by each reader; the bomb of 2,000 blocks of empty ways (some
// 120 KB) decoded whole took gigabytes.
TEST(StoreTile, EveryReaderRefusesATileBeyondTheBoundsOfItsSize) {
  TileSpec large;  // a tile our writer makes, near the element floor
  large.nodes = 8000;
  large.ways = 8000;
  std::vector<std::uint8_t> bigString;  // one block: a node named by 4 MiB of one letter
  {
    TPrimitiveBlockLoLaRecord block;
    InitPrimitiveBlockLoLa(block);
    block.Stringtable.S = {{}, std::vector<std::uint8_t>(std::size_t{4} << 20, 'a')};
    block.PrimitivegroupLoLa.emplace_back();
    block.PrimitivegroupLoLa.back().Nodes.resize(1);
    block.PrimitivegroupLoLa.back().Nodes[0].Keys = {1};
    block.PrimitivegroupLoLa.back().Nodes[0].Vals = {1};
    bigString = HeaderBlobBytes();
    Append(bigString, EncodeStoreDataBlob(block));
  }
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* decoded;   // what the decoding readers say; "" when they read it
    const char* inflated;  // what ForEachStoreBlob (no decoding) says
  };
  const Case cases[] = {
      {"our writer's tile of 16000 elements", MakeTileBytes(large), "", ""},
      {"a 4 MiB name", bigString, "inflate to more than 1048576", "inflate to more than 1048576"},
      {"50 blocks of 3999 empty ways", MakeEmptyWayBombBytes(50, 3999), "hold more than 16000 nodes, ways", ""},
      {"2000 blocks of 3999 empty ways", MakeEmptyWayBombBytes(2000, 3999), "bytes hold more than", "inflate to"},
  };
  using Reader = std::function<void(const std::vector<std::uint8_t>&)>;
  const auto parallel = [](std::size_t count, const std::function<void(std::size_t)>& body) {
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (std::size_t i = t; i < count; i += 4) try {
            body(i);
          } catch (...) {  // the first block to fail is enough
          }
      });
    for (auto& thread : threads) thread.join();
  };
  struct Named {
    const char* name;
    Reader read;
    bool decodes;
  };
  const Named readers[] = {
      {"ReadStoreTile", [](const auto& b) { ReadStoreTile(b.data(), b.size(), "tile"); }, true},
      {"DecodeStoreTile",
       [](const auto& b) {
         std::vector<std::unique_ptr<TPrimitiveBlockLoLaRecord>> blocks;
         DecodeStoreTile(b.data(), b.size(), "tile", blocks);
       },
       true},
      {"DecodeStoreTileInto",
       [](const auto& b) {
         TStoreTileRecords records;
         DecodeStoreTileInto(b.data(), b.size(), "tile", records);
       },
       true},
      {"ForEachStoreBlob", [](const auto& b) { ForEachStoreBlob(b.data(), b.size(), "tile", {}, {}); }, false},
  };
  for (const Case& c : cases) {
    for (const Named& r : readers) {
      SCOPED_TRACE(std::string(c.name) + ", " + r.name + ", " + std::to_string(c.bytes.size()) + " bytes");
      const std::string expected = r.decodes ? c.decoded : c.inflated;
      std::string error;
      try {
        r.read(c.bytes);
      } catch (const EStoreError& e) {
        error = e.what();
      }
      if (expected.empty()) {
        EXPECT_EQ(error, "");
      } else {
        EXPECT_NE(error.find(expected), std::string::npos) << error;
        EXPECT_EQ(error.rfind("tile at byte ", 0), 0u) << error;
      }
    }
  }
  // Blocks decoded on several threads at once stop at the bound all the same.
  const std::vector<std::uint8_t> bomb = MakeEmptyWayBombBytes(2000, 3999);
  TStoreTileDecoding how;
  how.Loop = parallel;
  std::atomic<std::size_t> decoded = 0;
  how.OnBlock = [&](std::size_t, TPrimitiveBlockLoLaRecord&, const std::string&, std::size_t) { ++decoded; };
  std::vector<std::unique_ptr<TPrimitiveBlockLoLaRecord>> blocks;
  DecodeStoreTile(bomb.data(), bomb.size(), "tile", blocks, how);
  EXPECT_LE(decoded.load(), StoreTileElementBound(bomb.size()) / 3999);
}

TEST(StoreTile, MembersOutsideTheTileAreRefused) {
  TileSpec spec;
  spec.nodes = 2;
  spec.ways = 1;
  spec.relations = {{{TMemberType::membertypeNODE, 1}}};
  struct Case {
    const char* name;
    std::int64_t memid;
    TMemberType type;
    bool extraType;
    const char* message;
  };
  const Case cases[] = {
      {"block beyond the tile", MakeMemberRef({1, 0}), TMemberType::membertypeNODE, false, "block 1 outside"},
      {"node index beyond the block", MakeMemberRef({0, 2}), TMemberType::membertypeNODE, false, "index 2 outside"},
      {"way index beyond the block", MakeMemberRef({0, 1}), TMemberType::membertypeWAY, false, "index 1 outside"},
      {"relation naming a missing relation", MakeMemberRef({0, 1}), TMemberType::membertypeRELATION, false, "index 1"},
      {"negative position", -1, TMemberType::membertypeNODE, false, "outside"},
      {"types and positions differ", MakeMemberRef({0, 0}), TMemberType::membertypeNODE, true, "member types"},
  };
  for (const auto& c : cases) {
    auto blocks = MakeBlocks(spec);
    auto& rel = blocks[0].PrimitivegroupLoLa[0].Relations[0];
    rel.Memids = {c.memid};
    rel.Types = {c.type};
    if (c.extraType) rel.Types.push_back(c.type);
    auto bytes = HeaderBlobBytes();
    Append(bytes, EncodeStoreDataBlob(blocks[0]));
    const std::string error = ErrorOf(bytes);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find("relation 90000"), std::string::npos) << c.name << ": " << error;
  }
}

TEST(StoreTileWriter, WritesUnderATemporaryNameAndRenames) {
  const auto dir = std::filesystem::path(::tavra::test::BuildDir()) / "test-out" / "store-tile-writer";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  TileSpec spec;
  spec.nodes = 4000;
  spec.ways = 1;
  const auto path = dir / "tqrs.pbf";
  {
    TStoreTileWriter w(path);
    w.WriteHeader(MakeStoreHeaderBlock(kWest, kSouth, kEast, kNorth));
    for (const auto& b : MakeBlocks(spec)) w.WriteBlock(b);
    EXPECT_FALSE(std::filesystem::exists(path));
    w.Commit();
  }
  const TStoreTile t = ReadStoreTileFile(path);
  ASSERT_EQ(t.Blocks.size(), 2u);
  EXPECT_EQ(Group(t, 1).Wayslola.at(0).Id, 50000);
  EXPECT_EQ(Group(t, 1).Wayslola.at(0).LolaBis, (TDynArrayLoLaRecord{{0, 0}, {-1, 1}}));

  const auto abandoned = dir / "tqrt.pbf";
  {
    TStoreTileWriter w(abandoned);
    w.WriteHeader(MakeStoreHeaderBlock(kWest, kSouth, kEast, kNorth));
    EXPECT_THROW(w.WriteHeader(MakeStoreHeaderBlock(kWest, kSouth, kEast, kNorth)), EStoreError);
  }
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  EXPECT_FALSE(std::filesystem::exists(dir / "tqrt.pbf.tmp"));
  EXPECT_THROW(ReadStoreTileFile(dir / "missing.pbf"), EStoreError);
}

namespace {

// A tile of the fixture's elements. `rich` fills every list of every way
// (more tags, vertices, border flags, both features, the coast flag), adds
// strings and sets the blocks' scalars; a plain tile leaves some lists out,
// so that whatever a decode over the rich tile's records left behind would
// show in a plain tile decoded after it.
std::vector<std::uint8_t> TileBytes(const TileSpec& spec, bool rich) {
  std::vector<std::uint8_t> bytes = HeaderBlobBytes();
  for (TPrimitiveBlockLoLaRecord& block : MakeBlocks(spec)) {
    if (rich) {
      block.Granularity = 1000;
      block.LatOffset = 7;
      block.LonOffset = -3;
      for (int s = 0; s < 40; ++s) block.Stringtable.S.emplace_back(12, static_cast<std::uint8_t>('a' + s % 26));
      for (TWayLoLaRecord& way : block.PrimitivegroupLoLa[0].Wayslola) {
        way.Keys = {1, 2, 3, 4, 5};
        way.Vals = {5, 4, 3, 2, 1};
        way.LolaBis.assign(30, TLoLaRecord{3, -2});
        way.Refs.assign(30, 1);
        way.AreaFeature = {40, 41};
        way.LineFeature = {12, 13, 14};
        way.SpecialFeatures = 512;
      }
      for (TNodeRecord& node : block.PrimitivegroupLoLa[0].Nodes) node.NodeFeature = {1, 2, 3};
    } else {
      // Fields a plain tile's ways do not carry at all, where the rich
      // tile's records held them.
      for (TWayLoLaRecord& way : block.PrimitivegroupLoLa[0].Wayslola) {
        way.Refs.clear();
        way.LineFeature.clear();
      }
      for (TNodeRecord& node : block.PrimitivegroupLoLa[0].Nodes) node.Keys = node.Vals = {};
    }
    const auto blob = EncodeStoreDataBlob(block);
    bytes.insert(bytes.end(), blob.begin(), blob.end());
  }
  return bytes;
}

std::vector<TPrimitiveBlockLoLaRecord> FreshDecode(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::unique_ptr<TPrimitiveBlockLoLaRecord>> blocks;
  DecodeStoreTile(bytes.data(), bytes.size(), "tile", blocks);
  std::vector<TPrimitiveBlockLoLaRecord> out;
  for (auto& block : blocks) out.push_back(std::move(*block));
  return out;
}

}  // namespace

TEST(StoreTile, DecodingIntoKeptRecordsReadsAsAFreshDecode) {
  // Each tile is decoded into the records the one before left, in this order:
  // plain ways over rich ones, rich over plain, ways where nodes were, a
  // smaller tile (fewer blocks, elements, strings and lists), the larger one
  // again, then one tile on a loop that runs its blocks out of order.
  TileSpec large;
  large.nodes = 5000;
  large.ways = 4500;
  large.relations = {{{TMemberType::membertypeWAY, 3}, {TMemberType::membertypeNODE, 4999}}};
  TileSpec small;
  small.nodes = 3;
  small.ways = 2;
  TileSpec waysOnly;
  waysOnly.ways = 4100;
  const struct {
    const char* name;
    TileSpec spec;
    bool rich;
  } tiles[] = {
      {"large", large, true},         {"large, plain", large, false}, {"large again", large, true},
      {"ways only", waysOnly, false}, {"small", small, false},        {"large, last", large, true},
  };
  TStoreTileRecords records;
  for (const auto& tile : tiles) {
    const auto bytes = TileBytes(tile.spec, tile.rich);
    const TStoreTileFrames frames = DecodeStoreTileInto(bytes.data(), bytes.size(), "tile", records);
    EXPECT_EQ(frames.Header.Bbox.Left, kWest) << tile.name;
    EXPECT_TRUE(records.Blocks == FreshDecode(bytes)) << tile.name;
    EXPECT_EQ(records.Blocks.size(), frames.Blocks.size()) << tile.name;
  }

  const auto bytes = TileBytes(large, true);
  TStoreTileDecoding how;
  how.Loop = [](std::size_t count, const std::function<void(std::size_t)>& body) {
    for (std::size_t i = count; i-- > 0;) body(i);  // any order
  };
  DecodeStoreTileInto(bytes.data(), bytes.size(), "tile", records, how);
  EXPECT_TRUE(records.Blocks == FreshDecode(bytes));
}

TEST(StoreTile, DecodingIntoKeptRecordsAfterADamagedTile) {
  // A damaged tile fails as a fresh decode fails, and the records it left
  // half decoded read the next tile right.
  TileSpec spec;
  spec.nodes = 4500;
  spec.ways = 300;
  const auto good = TileBytes(spec, true);
  // The last block's deflated bytes changed: the first block decodes, the
  // second does not inflate.
  auto damaged = good;
  damaged[damaged.size() - 20] ^= 0xFF;
  TStoreTileRecords records;
  DecodeStoreTileInto(good.data(), good.size(), "tile", records);
  std::string fresh, kept;
  try {
    FreshDecode(damaged);
  } catch (const EStoreError& e) {
    fresh = e.what();
  }
  try {
    DecodeStoreTileInto(damaged.data(), damaged.size(), "tile", records);
  } catch (const EStoreError& e) {
    kept = e.what();
  }
  EXPECT_FALSE(fresh.empty());
  EXPECT_EQ(kept, fresh);
  const auto next = TileBytes(spec, false);  // the same elements, plain
  DecodeStoreTileInto(next.data(), next.size(), "tile", records);
  EXPECT_TRUE(records.Blocks == FreshDecode(next));
}
