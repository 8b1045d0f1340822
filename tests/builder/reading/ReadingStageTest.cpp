// The reading stage on small fixtures: the first-stage files' exact contents,
// the sizes injected to reach the bucket boundaries, and refused inputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

#include "support/builder/JoinRunSupport.h"
#include "support/builder/PbfFixtureSupport.h"
#include "builder/BuilderError.h"
#include "builder/reading/ReadingStage.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder {
namespace {

using test::Compression;
using test::FixtureBlock;
using test::FixtureFile;
using test::Tags;

struct ReadRun {
  fs::path folder;
  FirstStageFolders folders;
  ReadingTotals totals;
};

ReadRun Read(const FixtureFile& file, const std::string& name, ReaderOptions options = {}) {
  ReadRun run;
  run.folder = test::FreshFolder(name);
  const fs::path input = run.folder / "in.osm.pbf";
  test::WriteFixture(input, test::EncodeFile(file));
  run.folders = {run.folder / "work", run.folder / "work/FICNODES", run.folder / "work/FICWAYS"};
  for (const auto& f : {run.folders.work, run.folders.nodeBuckets, run.folders.wayBuckets}) fs::create_directories(f);
  TBasePbf reader(options);
  reader.AfileName = input.string();
  reader.ReadPbf();
  reader.ReadAndBuild_AllPrimitiveBlock(run.folders);
  run.totals = reader.totals;
  return run;
}

// Nodes 1..3 (two tagged), ways 10 and 11, relations 20 (node, way, relation members) and 21.
FixtureFile SmallFile() {
  FixtureBlock nodes;
  nodes.dense = {{1, 437000000, 74000000, {{"name", "x"}}},
                 {2, 437000100, 74000100, {}},
                 {3, -100, -200, {{"a", "b"}, {"cc", ""}}}};
  FixtureBlock ways;
  ways.ways = {{10, {1, 2, 3}, {{"highway", "path"}}}, {11, {3, 1}, {}}, {12, {}, {{"x", "y"}}}};
  FixtureBlock rels;
  rels.relations = {{20, {{0, 1, "stop"}, {1, 10, ""}, {2, 21, "sub"}}, {{"type", "multipolygon"}}},
                    {21, {{1, 11, "outer"}}, {{"Type", "multipolygon"}, {"type", "route"}}},
                    {22, {}, {{"type", "boundary"}}}};
  return FixtureFile{.blocks = {nodes, ways, rels}};
}

TEST(ReadingStage, WritesTheFirstStageFilesOfASmallFile) {
  const ReadRun run = Read(SmallFile(), "small");
  EXPECT_EQ(run.totals.nodes, 3);
  EXPECT_EQ(run.totals.taggedNodes, 2);
  EXPECT_EQ(run.totals.ways, 2);       // way 12 has no nodes
  EXPECT_EQ(run.totals.relations, 2);  // relation 22 has no members

  const auto nodes = ReadRecordFile<TNode>(run.folders.nodeBuckets / "0.bin");
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0], (TNode{1, 74000000, 437000000}));
  EXPECT_EQ(nodes[2], (TNode{3, -200, -100}));

  const auto kv = ReadRecordFile<TNodeKV>(run.folders.work / kNodesKVFile);
  ASSERT_EQ(kv.size(), 2u);
  EXPECT_EQ(kv[0], (TNodeKV{1, 74000000, 437000000, 0, 7, 1}));  // "name\0x\0"
  EXPECT_EQ(kv[1], (TNodeKV{3, -200, -100, 7, 8, 2}));           // "a\0b\0cc\0\0"
  EXPECT_EQ(ReadWholeFile(run.folders.work / kKeyValNodeFile), std::string("name\0x\0a\0b\0cc\0\0", 15));

  const auto ways = ReadRecordFile<TWay_Idx>(run.folders.work / kWaysFile);
  ASSERT_EQ(ways.size(), 2u);
  EXPECT_EQ(ways[0], (TWay_Idx{10, 3, 13, 1, 0, 0}));
  EXPECT_EQ(ways[1], (TWay_Idx{11, 2, 0, 0, 3, 13}));  // its first ordinal = the first way's count
  const auto refs = ReadRecordFile<TRefTri>(run.folders.wayBuckets / "0.bin");
  ASSERT_EQ(refs.size(), 5u);
  EXPECT_EQ(refs[3], (TRefTri{3, 3}));
  EXPECT_EQ(refs[4], (TRefTri{4, 1}));

  const auto rels = ReadRecordFile<TRel>(run.folders.work / kRelationsFile);
  ASSERT_EQ(rels.size(), 2u);
  EXPECT_EQ(rels[0].ComptRef, 3u);
  EXPECT_EQ(rels[0].LengthRole, 10u);  // "stop\0" "\0" "sub\0"
  EXPECT_TRUE(rels[0].TypeMultiPoly);
  EXPECT_FALSE(rels[0].TypeBoundary || rels[0].TypeWaterWay || rels[0].TypeRoute);
  EXPECT_FALSE(rels[1].TypeMultiPoly);  // "Type" is not "type"
  EXPECT_TRUE(rels[1].TypeRoute);
  EXPECT_EQ(rels[1].IdxRole, 10u);
  EXPECT_EQ(rels[1].IdxKeyVal, rels[0].LengthKV);

  const auto members = ReadRecordFile<TRelRef>(run.folders.work / kMembersFile);
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0], (TRelRef{0, 1, kMemberNode}));
  EXPECT_EQ(members[1], (TRelRef{1, 10, kMemberWay}));
  EXPECT_EQ(members[2], (TRelRef{2, 21, kMemberRelation}));
  EXPECT_EQ(members[3], (TRelRef{3, 11, kMemberWay}));
  EXPECT_EQ(ReadWholeFile(run.folders.work / kRoleFile), std::string("stop\0\0sub\0outer\0", 16));
  EXPECT_EQ(ReadRecordFile<RecordId>(run.folders.work / kNodeMembersFile), std::vector<RecordId>{RecordId{1}});
  // No partial files stay behind.
  for (const auto& e : fs::recursive_directory_iterator(run.folder))
    EXPECT_NE(e.path().extension(), ".part") << e.path();
}

TEST(ReadingStage, BatchSizeDoesNotChangeTheFiles) {
  FixtureFile file = SmallFile();
  FixtureBlock extra;
  extra.dense = {{5, 1, 1, {{"k", "v"}}}};
  file.blocks.insert(file.blocks.begin() + 1, extra);
  ReaderOptions one;
  one.blobsPerBatch = 1;
  const ReadRun a = Read(file, "batch1", one);
  const ReadRun b = Read(file, "batch20");
  for (const char* name : {kNodesKVFile, kKeyValNodeFile, kWaysFile, kRelationsFile, kMembersFile, kRoleFile})
    EXPECT_EQ(ReadWholeFile(a.folders.work / name), ReadWholeFile(b.folders.work / name)) << name;
}

TEST(ReadingStage, BucketsSplitAtTheBucketWidth) {
  // Width 10 stands for 8,000,000: id 9 goes to "0.bin", 10 to "1.bin", 29 to "2.bin", the last of 3 buckets.
  FixtureBlock nodes;
  nodes.dense = {{9, 0, 0, {}}, {10, 0, 0, {}}, {29, 0, 0, {}}};
  FixtureBlock ways;
  ways.ways = {{1, {29, 9, 10}, {}}};
  ReaderOptions options;
  options.bucketWidth = 10;
  options.bucketCount = 3;
  const ReadRun run = Read(FixtureFile{.blocks = {nodes, ways}}, "buckets", options);
  EXPECT_EQ(ReadRecordFile<TNode>(run.folders.nodeBuckets / "0.bin"), (std::vector<TNode>{{9, 0, 0}}));
  EXPECT_EQ(ReadRecordFile<TNode>(run.folders.nodeBuckets / "1.bin"), (std::vector<TNode>{{10, 0, 0}}));
  EXPECT_EQ(ReadRecordFile<TNode>(run.folders.nodeBuckets / "2.bin"), (std::vector<TNode>{{29, 0, 0}}));
  EXPECT_EQ(ReadRecordFile<TRefTri>(run.folders.wayBuckets / "2.bin"), (std::vector<TRefTri>{{0, 29}}));
  EXPECT_EQ(ReadRecordFile<TRefTri>(run.folders.wayBuckets / "0.bin"), (std::vector<TRefTri>{{1, 9}}));

  // With the table fixed, a node of one id more than it holds is refused; a
  // way's reference to such an id names a node the input does not hold, and
  // goes to the bucket past the table's, "3.bin", for the join to report.
  options.widenToLargestNode = false;
  FixtureBlock beyond;
  beyond.dense = {{30, 0, 0, {}}};
  EXPECT_THROW(Read(FixtureFile{.blocks = {beyond}}, "beyond", options), BuilderError);
  FixtureBlock refBeyond;
  refBeyond.ways = {{1, {9, 30}, {}}};
  const ReadRun dangling = Read(FixtureFile{.blocks = {refBeyond}}, "refbeyond", options);
  EXPECT_EQ(ReadRecordFile<TRefTri>(dangling.folders.wayBuckets / "3.bin"), (std::vector<TRefTri>{{1, 30}}));

  // References that leave a bucket and come back to it, stay past the table
  // and meet both edges of a bucket each go to their own bucket, in order.
  FixtureBlock wandering;
  wandering.ways = {{1, {9, 30, 31, 9, 0, 10, 19, 20, 29}, {}}};
  const ReadRun back = Read(FixtureFile{.blocks = {wandering}}, "refsback", options);
  EXPECT_EQ(ReadRecordFile<TRefTri>(back.folders.wayBuckets / "0.bin"), (std::vector<TRefTri>{{0, 9}, {3, 9}, {4, 0}}));
  EXPECT_EQ(ReadRecordFile<TRefTri>(back.folders.wayBuckets / "1.bin"), (std::vector<TRefTri>{{5, 10}, {6, 19}}));
  EXPECT_EQ(ReadRecordFile<TRefTri>(back.folders.wayBuckets / "2.bin"), (std::vector<TRefTri>{{7, 20}, {8, 29}}));
  EXPECT_EQ(ReadRecordFile<TRefTri>(back.folders.wayBuckets / "3.bin"), (std::vector<TRefTri>{{1, 30}, {2, 31}}));
}

TEST(ReadingStage, RefusesOptionsItCannotHold) {
  // No batch, no bucket, and more buckets than a way reference's 32-bit
  // bucket number can tell apart (the one past the table included).
  const auto with = [](auto set) {
    ReaderOptions options;
    set(options);
    return options;
  };
  const std::vector<ReaderOptions> refused = {
      with([](ReaderOptions& o) { o.blobsPerBatch = 0; }),
      with([](ReaderOptions& o) { o.bucketWidth = 0; }),
      with([](ReaderOptions& o) { o.bucketCount = 0; }),
      with([](ReaderOptions& o) { o.bucketCount = std::int64_t{std::numeric_limits<std::uint32_t>::max()}; }),
      with([](ReaderOptions& o) { o.sliceBytes = 0; }),
      with([](ReaderOptions& o) { o.slicedBelowBlocks = -1; }),
  };
  for (std::size_t i = 0; i < refused.size(); ++i) EXPECT_THROW(TBasePbf{refused[i]}, BuilderError) << i;
  EXPECT_NO_THROW(TBasePbf{
      with([](ReaderOptions& o) { o.bucketCount = std::int64_t{std::numeric_limits<std::uint32_t>::max()} - 1; })});
}

TEST(ReadingStage, WidthForLargestNodeGrowsInStepsOfTheWidth) {
  struct Case {
    std::int64_t largest;
    std::int64_t width;  // expected, for a table of 3 buckets of 10 ids
  };
  for (const Case c : {Case{-1, 10}, Case{0, 10}, Case{29, 10}, Case{30, 20}, Case{59, 20}, Case{60, 30},
                       Case{299, 100}, Case{std::numeric_limits<std::int64_t>::max() / 3 - 10, 1024819115206086200}})
    EXPECT_EQ(WidthForLargestNode(10, 3, c.largest), c.width) << c.largest;
  // A table that would pass the largest 64-bit id is refused.
  EXPECT_THROW(WidthForLargestNode(10, 3, std::numeric_limits<std::int64_t>::max() - 1), BuilderError);
  // The program's table: 2000 buckets of 8e6 ids hold ids below 16e9, a 4 x 4 replicated copy needs 40e6.
  EXPECT_EQ(WidthForLargestNode(8'000'000, 2000, 15'999'999'999), 8'000'000);
  EXPECT_EQ(WidthForLargestNode(8'000'000, 2000, 64'564'370'879), 40'000'000);
}

TEST(ReadingStage, NodeBucketsWidenToTheLargestNodeIdOfTheInput) {
  // Nodes spread over several blocks, the largest id in the last node block
  // far beyond the table of 3 buckets of 10 ids, then ways that refer to it:
  // the width becomes 340 (the least multiple of 10 with 3 * width > 1000),
  // every node and reference lands in bucket id / 340, and the join finds
  // every node.
  ReaderOptions options;
  options.bucketWidth = 10;
  options.bucketCount = 3;
  FixtureFile file;
  const std::vector<std::vector<std::int64_t>> nodeBlocks = {{1, 2}, {399, 400}, {401, 650}, {799, 1000}};
  for (const auto& ids : nodeBlocks) {
    FixtureBlock block;
    for (const std::int64_t id : ids) block.dense.push_back({id, id, -id, {}});
    file.blocks.push_back(block);
  }
  for (const std::vector<std::int64_t>& refs : {std::vector<std::int64_t>{1, 1000}, {650, 400, 2}}) {
    FixtureBlock block;
    block.ways = {{static_cast<std::int64_t>(file.blocks.size()), refs, {{"highway", "path"}}}};
    file.blocks.push_back(block);
  }
  FixtureBlock rels;
  rels.relations = {{1, {{1, 4, "outer"}}, {{"type", "multipolygon"}}}};
  file.blocks.push_back(rels);

  // Batches of 2 leave the last node block to be searched for; batches of 20
  // decode it with the first batch.
  for (const std::size_t batch : {std::size_t{2}, std::size_t{20}}) {
    SCOPED_TRACE(batch);
    options.blobsPerBatch = batch;
    const test::JoinRun run = test::ReadAndJoin(file, "widened" + std::to_string(batch), options);
    EXPECT_EQ(run.totals.bucketWidth, 340);
    EXPECT_EQ(ReadRecordFile<TNode>(run.folders.nodeBuckets / "0.bin"), (std::vector<TNode>{{1, -1, 1}, {2, -2, 2}}));
    EXPECT_EQ(ReadRecordFile<TNode>(run.folders.nodeBuckets / "1.bin").size(), 4u);
    EXPECT_EQ(ReadRecordFile<TNode>(run.folders.nodeBuckets / "2.bin"),
              (std::vector<TNode>{{799, -799, 799}, {1000, -1000, 1000}}));
    EXPECT_EQ(ReadRecordFile<TRefTri>(run.folders.wayBuckets / "2.bin"), (std::vector<TRefTri>{{1, 1000}}));
    EXPECT_EQ(run.counts.missingWayNodes, 0);
    EXPECT_EQ(ReadRecordFile<TCarLoLa>(run.folders.work / kWayPointsFile),
              (std::vector<TCarLoLa>{{-1, 1}, {-1000, 1000}, {-650, 650}, {-400, 400}, {-2, 2}}));
  }

  // Kept fixed, the same table refuses the nodes beyond it.
  options.widenToLargestNode = false;
  EXPECT_THROW(Read(file, "not_widened", options), BuilderError);
}

TEST(ReadingStage, TheLargestNodeIdIsFoundWhereverTheNodesEnd) {
  // Files of 1 to 40 node blocks followed by 3 blocks of ways, the largest
  // node id (10 times the block's number) in the last node block: the search
  // for it looks at a few blocks per round, as many as blocks may be in flight
  // (whole files of few blocks at once), and must land on that block wherever
  // it stands. A look inflates a block's start, beyond its string table when
  // that is long (a tag value of 6,000 bytes in every block). A table of 3
  // buckets of 10 ids widens to the least multiple of 10 that holds it; every
  // node then stands in its bucket.
  struct Case {
    std::int64_t nodeBlocks;
    std::size_t inFlight;
    bool longStrings = false;
  };
  for (const Case c :
       {Case{1, 20}, Case{2, 20}, Case{5, 2}, Case{9, 20}, Case{17, 3}, Case{30, 20}, Case{40, 4}, Case{23, 3, true}}) {
    SCOPED_TRACE(std::to_string(c.nodeBlocks) + " node blocks, " + std::to_string(c.inFlight) + " in flight" +
                 (c.longStrings ? ", long strings" : ""));
    FixtureFile file;
    for (std::int64_t b = 1; b <= c.nodeBlocks; ++b) {
      FixtureBlock block;
      block.dense = {{10 * b - 1, 0, 0, {}}, {10 * b, 0, 0, {}}};
      if (c.longStrings) block.dense[0].tags = {{"note", std::string(6000, static_cast<char>('a' + b % 26))}};
      file.blocks.push_back(block);
    }
    const std::int64_t largest = 10 * c.nodeBlocks;
    for (std::int64_t w = 1; w <= 3; ++w) {
      FixtureBlock block;
      block.ways = {{w, {9, largest}, {}}};
      if (c.longStrings) block.ways[0].tags = {{"note", std::string(6000, 'w')}};
      file.blocks.push_back(block);
    }
    ReaderOptions options;
    options.bucketWidth = 10;
    options.bucketCount = 3;
    options.blobsPerBatch = c.inFlight;
    const ReadRun run =
        Read(file, "largest_" + std::to_string(c.nodeBlocks) + "_" + std::to_string(c.inFlight), options);
    const std::int64_t width = WidthForLargestNode(10, 3, largest);
    EXPECT_EQ(run.totals.bucketWidth, width);
    EXPECT_EQ(run.totals.nodes, 2 * c.nodeBlocks);
    std::int64_t nodes = 0;
    for (std::int64_t bucket = 0; bucket < 3; ++bucket) {
      const fs::path path = run.folders.nodeBuckets / BucketFileName(bucket);
      if (!fs::exists(path)) continue;
      for (const TNode& node : ReadRecordFile<TNode>(path)) {
        EXPECT_EQ(node.id / width, bucket) << node.id;
        ++nodes;
      }
    }
    EXPECT_EQ(nodes, 2 * c.nodeBlocks);
    EXPECT_EQ(ReadRecordFile<TRefTri>(run.folders.wayBuckets / BucketFileName(largest / width)).size(), 3u);
  }
}

TEST(ReadingStage, BucketsKeepInputOrderAcrossBlocksBatchesAndSpills) {
  // Way references that jump between buckets inside one block, blocks spread
  // over several batches, and bucket buffers of two records, so that every
  // path of the grouping and the spilling is taken. Expected: each bucket
  // holds its records in input order with their file-wide ordinals.
  ReaderOptions options;
  options.bucketWidth = 10;
  options.bucketCount = 5;
  options.blobsPerBatch = 2;
  options.bucketBufferBytes = 32;
  FixtureFile file;
  std::map<std::int64_t, std::vector<TNode>> nodeBuckets;
  std::map<std::int64_t, std::vector<TRefTri>> wayBuckets;
  for (std::int64_t b = 0; b < 3; ++b) {  // nodes 0..44, 15 per block
    FixtureBlock block;
    for (std::int64_t id = 15 * b; id < 15 * (b + 1); ++id) {
      block.dense.push_back({id, static_cast<std::int32_t>(id), static_cast<std::int32_t>(-id), {}});
      nodeBuckets[id / 10].push_back(TNode{id, static_cast<std::int32_t>(-id), static_cast<std::int32_t>(id)});
    }
    file.blocks.push_back(block);
  }
  std::int64_t ordinal = 0;
  for (std::int64_t b = 0; b < 4; ++b) {
    FixtureBlock block;
    for (std::int64_t w = 0; w < 3; ++w) {
      std::vector<std::int64_t> refs;
      for (std::int64_t r = 0; r < 5; ++r) {
        const std::int64_t node = (7 * (b * 15 + w * 5 + r) + 3) % 45;
        refs.push_back(node);
        wayBuckets[node / 10].push_back(TRefTri{ordinal++, node});
      }
      block.ways.push_back({100 + 3 * b + w, refs, {}});
    }
    file.blocks.push_back(block);
  }
  const ReadRun run = Read(file, "bucket_order", options);
  for (const auto& [bucket, records] : nodeBuckets)
    EXPECT_EQ(ReadRecordFile<TNode>(run.folders.nodeBuckets / BucketFileName(bucket)), records) << bucket;
  for (const auto& [bucket, records] : wayBuckets)
    EXPECT_EQ(ReadRecordFile<TRefTri>(run.folders.wayBuckets / BucketFileName(bucket)), records) << bucket;
  const auto ways = ReadRecordFile<TWay_Idx>(run.folders.work / kWaysFile);
  ASSERT_EQ(ways.size(), 12u);
  for (std::size_t w = 0; w < ways.size(); ++w) EXPECT_EQ(ways[w].IdxNode, 5 * w);
  EXPECT_EQ(run.totals.wayNodeRefs, ordinal);
}

TEST(ReadingStage, BucketRunsLongerThanABufferPieceKeepTheirOrder) {
  // One bucket that takes 5000 nodes, then 15000 way references, per block:
  // each run fills several buffer pieces at once, the buffer spills in the
  // middle of the input, and the pieces are filled again after each spill.
  // With the default buffer of one piece, every full piece is written at
  // once and the way table fills the pieces the node table gave back.
  for (const std::size_t bufferBytes : {std::size_t{100'000}, ReaderOptions{}.bucketBufferBytes}) {
    SCOPED_TRACE(bufferBytes);
    ReaderOptions options;
    options.bucketWidth = 1'000'000;
    options.bucketCount = 1;
    options.bucketBufferBytes = bufferBytes;
    options.blobsPerBatch = 2;
    FixtureFile file;
    std::vector<TNode> nodes;
    for (std::int64_t b = 0; b < 3; ++b) {
      FixtureBlock block;
      for (std::int64_t id = 5000 * b; id < 5000 * (b + 1); ++id) {
        block.dense.push_back({id, static_cast<std::int32_t>(id), static_cast<std::int32_t>(-id), {}});
        nodes.push_back(TNode{id, static_cast<std::int32_t>(-id), static_cast<std::int32_t>(id)});
      }
      file.blocks.push_back(block);
    }
    std::vector<TRefTri> refs;
    for (std::int64_t b = 0; b < 3; ++b) {
      FixtureBlock block;
      for (std::int64_t w = 0; w < 15; ++w) {
        std::vector<std::int64_t> wayRefs;
        for (std::int64_t r = 0; r < 1000; ++r) {
          const std::int64_t node = (7919 * static_cast<std::int64_t>(refs.size())) % 15000;
          wayRefs.push_back(node);
          refs.push_back(TRefTri{static_cast<std::int64_t>(refs.size()), node});
        }
        block.ways.push_back({1 + 15 * b + w, wayRefs, {}});
      }
      file.blocks.push_back(block);
    }
    const ReadRun run = Read(file, "bucket_pieces_" + std::to_string(bufferBytes), options);
    EXPECT_EQ(ReadRecordFile<TNode>(run.folders.nodeBuckets / BucketFileName(0)), nodes);
    EXPECT_EQ(ReadRecordFile<TRefTri>(run.folders.wayBuckets / BucketFileName(0)), refs);
  }
}

TEST(ReadingStage, BucketFilesAppearOnlyWhenTheirTableIsComplete) {
  // The bucket files are written into "<folder>.part" and take the folder's
  // name when the table closes; a folder that already holds files gets the
  // bucket files moved in beside them.
  const fs::path root = test::FreshFolder("bucket_folder");
  const fs::path input = root / "in.osm.pbf";
  test::WriteFixture(input, test::EncodeFile(SmallFile()));
  const FirstStageFolders folders{root / "work", root / "work/FICNODES", root / "work/FICWAYS"};
  for (const auto& f : {folders.work, folders.nodeBuckets, folders.wayBuckets}) fs::create_directories(f);
  test::WriteFixture(folders.wayBuckets / "keep.txt", "kept");
  fs::create_directories(root / "work/FICNODES.part/stale");  // left by a failed run
  TBasePbf reader;
  reader.AfileName = input.string();
  reader.ReadPbf();
  reader.ReadAndBuild_AllPrimitiveBlock(folders);
  EXPECT_EQ(ReadRecordFile<TNode>(folders.nodeBuckets / "0.bin").size(), 3u);
  EXPECT_EQ(ReadRecordFile<TRefTri>(folders.wayBuckets / "0.bin").size(), 5u);
  EXPECT_EQ(ReadWholeFile(folders.wayBuckets / "keep.txt"), "kept");
  EXPECT_FALSE(fs::exists(root / "work/FICNODES.part"));
  EXPECT_FALSE(fs::exists(root / "work/FICWAYS.part"));
}

// Descriptors open in this process now.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Lowers the soft limit of open files for its lifetime.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;
  bool Ok() const noexcept { return ok_; }

 private:
  struct rlimit saved_ {};
  bool ok_ = false;
};

TEST(ReadingStage, NodeBucketsCloseBeforeTheWayBucketsOpen) {
  // 600 node buckets and 600 way-reference buckets of one id each, buffers of
  // one record so that every bucket holds its file open from its first
  // record, and a batch in which the nodes end and the ways begin. One table
  // of files open at a time fits a limit of 600 files beyond those open now
  // (and the stage's own dozen); both tables at once would need 1200.
  constexpr std::int64_t kBuckets = 600;
  ReaderOptions options;
  options.bucketWidth = 1;
  options.bucketCount = kBuckets;
  options.bucketBufferBytes = 16;
  options.blobsPerBatch = 3;
  FixtureFile file;
  for (std::int64_t half = 0; half < 2; ++half) {
    FixtureBlock nodes;
    for (std::int64_t id = half * kBuckets / 2; id < (half + 1) * kBuckets / 2; ++id)
      nodes.dense.push_back({id, 0, 0, {}});
    file.blocks.push_back(nodes);
  }
  for (std::int64_t half = 0; half < 2; ++half) {
    FixtureBlock ways;
    for (std::int64_t w = 0; w < kBuckets / 2; ++w) {
      const std::int64_t node = half * kBuckets / 2 + w;
      ways.ways.push_back({node + 1, {node, (node + 1) % kBuckets}, {}});
    }
    file.blocks.push_back(ways);
  }
  ReadRun run;
  {
    const OpenFileLimit limit(OpenDescriptors() + kBuckets + 40);
    ASSERT_TRUE(limit.Ok());
    EXPECT_NO_THROW(run = Read(file, "bucket_handles", options));
  }
  ASSERT_FALSE(run.folder.empty());
  for (std::int64_t b = 0; b < kBuckets; ++b) {
    ASSERT_EQ(ReadRecordFile<TNode>(run.folders.nodeBuckets / BucketFileName(b)), (std::vector<TNode>{{b, 0, 0}}));
    ASSERT_EQ(ReadRecordFile<TRefTri>(run.folders.wayBuckets / BucketFileName(b)).size(), 2u) << b;
  }
  EXPECT_EQ(run.totals.wayNodeRefs, 2 * kBuckets);
}

// Every file a reading left in its work folder, by path below it, with its bytes.
std::map<std::string, std::string> FilesOf(const ReadRun& run) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(run.folders.work))
    if (e.is_regular_file()) files[fs::relative(e.path(), run.folders.work).string()] = ReadWholeFile(e.path());
  return files;
}

// Blocks of many elements each, so that slices of a few bytes cut them into
// many parts: dense and plain nodes, ways whose references jump between
// buckets, with and without tags, and relations.
FixtureFile ManyElements() {
  FixtureFile file;
  FixtureBlock dense, plain, ways, waysAndRelations;
  for (std::int64_t id = 1; id <= 59; ++id) {
    Tags tags;
    if (id % 3 == 0) tags = {{"name", "n" + std::to_string(id)}, {"k", ""}};
    (id <= 40 ? dense.dense : plain.plain).push_back({id, 1000 * id, -500 * id, tags});
  }
  for (std::int64_t w = 0; w < 80; ++w) {
    std::vector<std::int64_t> refs;
    // Nodes 60 and 61 lie beyond the nodes and the table of 6 buckets of 10 ids.
    for (std::int64_t r = 0; r < w % 7; ++r) refs.push_back((13 * w + 29 * r) % 61 + 1);
    Tags tags;
    if (w % 2 == 0) tags = {{"highway", w % 4 == 0 ? "path" : "residential"}, {"ref", std::to_string(w)}};
    (w < 50 ? ways.ways : waysAndRelations.ways).push_back({100 + w, refs, tags});
  }
  for (std::int64_t r = 0; r < 12; ++r)
    waysAndRelations.relations.push_back(
        {500 + r, {{0, r + 1, "stop"}, {1, 100 + r, r % 2 == 0 ? "outer" : ""}}, {{"type", "multipolygon"}}});
  file.blocks = {dense, plain, ways, waysAndRelations};
  return file;
}

TEST(ReadingStage, SlicedBlocksWriteTheSameFiles) {
  // Slices of one byte cut each block into as many parts as threads; one of a
  // gigabyte leaves every block whole. The files must not tell them apart.
  ReaderOptions whole;
  whole.sliceBytes = std::int64_t{1} << 30;
  whole.bucketWidth = 10;
  whole.bucketCount = 6;
  whole.widenToLargestNode = false;
  ReaderOptions sliced = whole;
  sliced.sliceBytes = 1;
  sliced.slicedBelowBlocks = 1000;
  const ReadRun a = Read(ManyElements(), "slices_whole", whole);
  const ReadRun b = Read(ManyElements(), "slices_cut", sliced);
  const auto wholeFiles = FilesOf(a);
  EXPECT_EQ(FilesOf(b), wholeFiles);
  EXPECT_EQ(b.totals.wayNodeRefs, a.totals.wayNodeRefs);
  EXPECT_EQ(b.totals.ways, a.totals.ways);
  EXPECT_GT(wholeFiles.size(), 8u);  // every element file and several buckets
}

TEST(ReadingStage, SlicedBlocksReportTheFirstFaultOfTheBlock) {
  // Faults in the middle and at the end of a block of ways or of dense nodes,
  // and one fault before another: a block cut in parts reports the fault its
  // whole preparing meets first, with the same text.
  const auto withWays = [](auto change) {
    FixtureFile file = ManyElements();
    change(file.blocks[2].ways);
    return file;
  };
  const std::vector<std::pair<std::string, FixtureFile>> cases = {
      {"id out of order", withWays([](auto& ways) { ways[30].id = ways[10].id; })},
      {"two ids out of order", withWays([](auto& ways) {
         ways[40].id = 1;
         ways[20].id = ways[5].id;
       })},
      {"negative reference then an order fault", withWays([](auto& ways) {
         ways[25].refs = {4, -9};
         ways[45].id = 2;
       })},
      {"last way out of order", withWays([](auto& ways) { ways.back().id = ways.front().id; })},
      {"an id far ahead of the next", withWays([](auto& ways) { ways[35].id = 501; })},
      {"dense nodes out of order",
       [] {
         FixtureFile file = ManyElements();
         file.blocks[0].dense[25].id = 3;
         file.blocks[0].dense[33].id = 2;
         return file;
       }()},
      {"dense node off the world",
       [] {
         FixtureFile file = ManyElements();
         file.blocks[0].dense[22].lat = 4'000'000'000;
         return file;
       }()},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    std::string messages[2];
    for (const std::int64_t sliceBytes : {std::int64_t{1} << 30, std::int64_t{1}}) {
      ReaderOptions options;
      options.sliceBytes = sliceBytes;
      options.slicedBelowBlocks = 1000;
      try {
        Read(file, "slice_fault", options);
        ADD_FAILURE() << "no error";
      } catch (const BuilderInputError& e) {
        messages[sliceBytes == 1 ? 1 : 0] = e.what();
      }
    }
    EXPECT_FALSE(messages[0].empty());
    EXPECT_EQ(messages[1], messages[0]);
  }
}

TEST(ReadingStage, PlainNodesGranularityOffsetsAndRawBlobs) {
  FixtureBlock block;
  block.plain = {{4, 10, 20, {{"amenity", "bench"}}}};
  block.granularity = 1000;  // 10 units of 1e-7 degree
  block.latOffset = 300;     // 3 units
  block.lonOffset = -500;
  FixtureFile file{.blocks = {block}};
  file.compression = Compression::Raw;
  const ReadRun run = Read(file, "plain");
  EXPECT_EQ(ReadRecordFile<TNode>(run.folders.nodeBuckets / "0.bin"), (std::vector<TNode>{{4, 195, 103}}));
  EXPECT_EQ(ReadRecordFile<TNodeKV>(run.folders.work / kNodesKVFile).size(), 1u);
}

TEST(ReadingStage, InputWithoutRelationsLeavesEmptyRelationFiles) {
  FixtureBlock nodes;
  nodes.dense = {{1, 0, 0, {}}};
  const ReadRun run = Read(FixtureFile{.blocks = {nodes}}, "norel");
  for (const char* name : {kRelationsFile, kMembersFile, kKeyValRelFile, kRoleFile, kNodeMembersFile})
    EXPECT_EQ(FileSizeOf(run.folders.work / name), 0) << name;
}

struct BadInput {
  const char* name;
  FixtureFile file;
  const char* message;  // part of the expected error text
};

std::vector<BadInput> BadInputs() {
  std::vector<BadInput> cases;
  auto dense = [](std::vector<test::FixtureNode> nodes) {
    FixtureBlock b;
    b.dense = std::move(nodes);
    return b;
  };
  auto waysBlock = [](std::vector<test::FixtureWay> ways) {
    FixtureBlock b;
    b.ways = std::move(ways);
    return b;
  };
  cases.push_back({"unsorted_nodes", FixtureFile{.blocks = {dense({{5, 0, 0, {}}, {4, 0, 0, {}}})}}, "not sorted"});
  cases.push_back(
      {"duplicate_node", FixtureFile{.blocks = {dense({{5, 0, 0, {}}}), dense({{5, 0, 0, {}}})}}, "not sorted"});
  cases.push_back({"node_after_way", FixtureFile{.blocks = {waysBlock({{1, {1}, {}}}), dense({{1, 0, 0, {}}})}},
                   "comes after the ways"});
  cases.push_back({"negative_id", FixtureFile{.blocks = {dense({{-3, 0, 0, {}}})}}, "negative node id"});
  // Faults of several blocks of one batch: the first in file order is reported.
  cases.push_back({"first_fault_first",
                   FixtureFile{.blocks = {dense({{5, 0, 0, {}}, {4, 0, 0, {}}}), dense({{-3, 0, 0, {}}})}},
                   "node 4 comes after node 5 (data blob 0)"});
  cases.push_back({"order_before_block_fault",
                   FixtureFile{.blocks = {dense({{5, 0, 0, {}}}), dense({{5, 0, 0, {}}, {6, 900000001, 0, {}}})}},
                   "node 5 comes after node 5 (data blob 1)"});
  cases.push_back({"off_the_world", FixtureFile{.blocks = {dense({{1, 900000001, 0, {}}})}}, "outside the world"});
  FixtureBlock badIndex = waysBlock({{1, {1}, {}}});
  badIndex.extraStringIndex = 999;
  cases.push_back({"string_index", FixtureFile{.blocks = {badIndex}}, "string index 999"});
  FixtureBlock badRun = dense({{1, 0, 0, {{"a", "b"}}}});
  badRun.useRawKeysVals = true;
  badRun.rawKeysVals = {1, 2};  // the run never ends
  cases.push_back({"keys_vals_run", FixtureFile{.blocks = {badRun}}, "keys_vals"});
  FixtureBlock badMember;
  badMember.relations = {{1, {{3, 1, ""}}, {}}};
  cases.push_back(
      {"member_type", FixtureFile{.blocks = {badMember}}, "data blob 0"});  // the codec or the reader refuses it
  FixtureFile noHeader{.blocks = {dense({{1, 0, 0, {}}})}};
  noHeader.withHeader = false;
  cases.push_back({"no_header", noHeader, "does not start with an OSMHeader"});
  FixtureFile history{.blocks = {dense({{1, 0, 0, {}}})}};
  history.requiredFeatures.push_back("HistoricalInformation");
  cases.push_back({"feature", history, "HistoricalInformation"});
  FixtureFile lzma{.blocks = {dense({{1, 0, 0, {}}})}};
  lzma.compression = Compression::Lzma;
  cases.push_back({"lzma", lzma, "lzma"});
  return cases;
}

TEST(ReadingStage, RefusesBrokenInputWithAClearMessage) {
  for (const BadInput& c : BadInputs()) {
    SCOPED_TRACE(c.name);
    try {
      Read(c.file, c.name);
      ADD_FAILURE() << "no error";
    } catch (const TavraError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(ReadingStage, RefusesAStringWithAZeroByteInAnyBlock) {
  // One block in flight, so that one preparer meets every block: a string
  // found sound in a block is looked at again in the next, where the string
  // of the same index holds a zero byte.
  FixtureBlock sound;
  sound.ways = {{1, {1}, {{"k", "v"}}}, {2, {1}, {{"k", "v"}}}};
  FixtureBlock zero;
  zero.ways = {{3, {1}, {{"k", std::string("x\0y", 3)}}}};
  ReaderOptions options;
  options.blobsPerBatch = 1;
  try {
    Read(FixtureFile{.blocks = {sound, zero}}, "zerobyte", options);
    ADD_FAILURE() << "no error";
  } catch (const TavraError& e) {
    EXPECT_NE(std::string(e.what()).find("of data blob 1 (a value of way 3) holds a zero byte"), std::string::npos)
        << e.what();
  }
}

TEST(ReadingStage, RefusesDeltasWhoseSumOverflows) {
  // Each second value is reached by a delta that overflows a 64-bit sum; the
  // reader must refuse it without the signed overflow itself.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  FixtureBlock nodeIds;
  nodeIds.dense = {{1, 0, 0, {}}, {kMin, 0, 0, {}}};
  FixtureBlock latitudes;
  latitudes.dense = {{1, 1, 0, {}}, {2, kMin, 0, {}}};
  FixtureBlock plainLatitudes;  // plain nodes are not delta coded: the value itself is far off
  plainLatitudes.plain = {{1, kMin, 0, {}}};
  plainLatitudes.granularity = 1000;
  FixtureBlock wayRefs;
  wayRefs.ways = {{1, {5, kMin}, {}}};
  FixtureBlock memberIds;
  memberIds.relations = {{1, {{1, 5, ""}, {1, kMin, ""}}, {}}};
  const std::pair<const char*, FixtureBlock> cases[] = {{"node_id", nodeIds},
                                                        {"latitude", latitudes},
                                                        {"plain_latitude", plainLatitudes},
                                                        {"way_ref", wayRefs},
                                                        {"member_id", memberIds}};
  for (const auto& [name, block] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(Read(FixtureFile{.blocks = {block}}, std::string("overflow_") + name), BuilderError);
  }
}

TEST(ReadingStage, RefusesTagTextBeyondTheMatcherBuffer) {
  FixtureBlock block;
  block.dense = {{1, 0, 0, {{"name", std::string(20, 'x')}}}};  // 4 + 1 + 20 + 1 = 26 bytes
  ReaderOptions options;
  options.maxElementTagBytes = 26;
  EXPECT_NO_THROW(Read(FixtureFile{.blocks = {block}}, "tags_fit", options));
  options.maxElementTagBytes = 25;
  EXPECT_THROW(Read(FixtureFile{.blocks = {block}}, "tags_long", options), BuilderError);
}

TEST(ReadingStage, RefusesATruncatedFile) {
  const fs::path folder = test::FreshFolder("truncated");
  std::string bytes = test::EncodeFile(SmallFile());
  bytes.resize(bytes.size() - 3);
  test::WriteFixture(folder / "in.osm.pbf", bytes);
  TBasePbf reader;
  reader.AfileName = (folder / "in.osm.pbf").string();
  try {
    reader.ReadPbf();
    ADD_FAILURE() << "no error";
  } catch (const TavraError& e) {
    EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
  }
}

TEST(ReadingStage, RefusesAnInputThatIsNotARegularFile) {
  // A folder, and a named pipe that no one writes to: opening it must not wait.
  const fs::path folder = test::FreshFolder("not_regular");
  const fs::path pipe = folder / "pipe.osm.pbf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const fs::path& input : {folder, pipe}) {
    SCOPED_TRACE(input.string());
    TBasePbf reader;
    reader.AfileName = input.string();
    try {
      reader.ReadPbf();
      ADD_FAILURE() << "no error";
    } catch (const TavraError& e) {
      EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tavra::builder
