// Way coordinates on small fixtures: exact vertices, boxes and flags, vertices
// of missing nodes dropped instead of placed at 0,0, bucket widths that do not
// change the result, and damaged buckets refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/builder/JoinRunSupport.h"
#include "builder/BuilderError.h"
#include "builder/reading/WayCoordinates.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder {
namespace {

using test::FixtureBlock;
using test::FixtureFile;

// Nodes 1 to 6; ways: 10 a closed ring, 11 a single vertex, 12 with missing
// node 99 in the middle, 13 left with one vertex (98 missing), 14 with none
// (97 missing), 15 the same node twice, 16 a plain line. Relations: 20
// multipolygon (10 outer, 15 inner), 21 boundary (10), 22 route (11, 16), 23
// untyped (13, which is dropped).
FixtureFile WaysFile() {
  FixtureBlock nodes;
  nodes.dense = {{1, 10, 100, {}},   {2, 20, 200, {}}, {3, 30, 50, {}},
                 {4, -40, -400, {}}, {5, 5, 500, {}},  {6, 60, 600, {}}};
  FixtureBlock ways;
  ways.ways = {{10, {1, 2, 3, 1}, {{"area", "yes"}}},
               {11, {4}, {}},
               {12, {2, 99, 3}, {}},
               {13, {98, 5}, {}},
               {14, {97}, {}},
               {15, {5, 5}, {}},
               {16, {6, 1}, {}}};
  FixtureBlock rels;
  rels.relations = {{20, {{1, 10, "outer"}, {1, 15, "inner"}}, {{"type", "multipolygon"}}},
                    {21, {{1, 10, ""}}, {{"type", "boundary"}}},
                    {22, {{1, 11, ""}, {1, 16, ""}}, {{"type", "route"}}},
                    {23, {{1, 13, ""}}, {}}};
  return FixtureFile{.blocks = {nodes, ways, rels}};
}

const std::vector<TCarLoLa> kKeptPoints = {{100, 10},   {200, 20}, {50, 30}, {100, 10},  // way 10
                                           {-400, -40},                                  // way 11
                                           {200, 20},   {50, 30},                        // way 12 without node 99
                                           {500, 5},    {500, 5},                        // way 15
                                           {600, 60},   {100, 10}};                      // way 16

TEST(WayCoordinates, WaysGetTheirVerticesBoxesAndFlags) {
  const test::JoinRun run = test::ReadAndJoin(WaysFile(), "ways");
  const fs::path work = run.folders.work;
  EXPECT_EQ(ReadRecordFile<TCarLoLa>(WorkFile(work, kWayPointsFile)), kKeptPoints);

  const auto boxes = ReadRecordFile<TWay_Idx_Box>(WorkFile(work, kWayBoxFile));
  ASSERT_EQ(boxes.size(), 5u);
  struct Expected {
    std::int64_t id;
    std::uint32_t count;
    std::uint64_t first;
    TBox box;
  };
  const Expected expected[] = {{10, 4, 0, {50, 10, 200, 30}},
                               {11, 1, 4, {-400, -40, -400, -40}},
                               {12, 2, 5, {50, 20, 200, 30}},  // node 99 does not stretch it to 0,0
                               {15, 2, 7, {500, 5, 500, 5}},
                               {16, 2, 9, {100, 10, 600, 60}}};
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(boxes[i].id, expected[i].id);
    EXPECT_EQ(boxes[i].ComptNodeId, expected[i].count);
    EXPECT_EQ(boxes[i].IdxNode, expected[i].first);
    EXPECT_EQ(boxes[i].box, expected[i].box);
  }
  EXPECT_EQ(boxes[0].LengthKV, 9u);  // "area\0yes\0"
  EXPECT_EQ(boxes[0].ComptKeyVal, 1u);

  const auto flags = ReadRecordFile<TWay_Idx_Box_Multi>(WorkFile(work, kWayFlagsFile));
  ASSERT_EQ(flags.size(), 5u);
  struct Flags {
    bool multi, boundary, inRel, closed;
  };
  const Flags expectedFlags[] = {{true, true, true, true},      // 10: multipolygon and boundary, a ring
                                 {false, false, true, true},    // 11: route only; one vertex counts as closed
                                 {false, false, false, false},  // 12
                                 {true, false, true, true},     // 15: (5, 5)
                                 {false, false, true, false}};  // 16: route only
  for (std::size_t i = 0; i < flags.size(); ++i) {
    SCOPED_TRACE(flags[i].way.id);
    EXPECT_EQ(flags[i].way, boxes[i]);
    EXPECT_EQ(flags[i].RelMultiPoly, expectedFlags[i].multi);
    EXPECT_EQ(flags[i].RelBoundary, expectedFlags[i].boundary);
    EXPECT_EQ(flags[i].In_Rel, expectedFlags[i].inRel);
    EXPECT_EQ(flags[i].Closed, expectedFlags[i].closed);
  }

  // Three references to missing nodes, five lines each: bucket, references in
  // it, index in the sorted bucket, node id, a blank line.
  EXPECT_EQ(run.counts.missingWayNodes, 3);
  EXPECT_EQ(
      test::TextLines(WorkFile(work, kMissingWayNodesList)),
      (std::vector<std::string>{"0", "15", "12", "97", " ", "0", "15", "13", "98", " ", "0", "15", "14", "99", " "}));
  // Ways 13 and 14 keep fewer than two vertices: dropped and listed; the
  // relation member way 13 is then unresolved.
  EXPECT_EQ(run.counts.waysWithoutPoints, 2);
  EXPECT_EQ(test::TextLines(WorkFile(work, kWaysWithoutPointsList)), (std::vector<std::string>{"13", "14"}));
  EXPECT_EQ(run.counts.unresolvedMembers, 1);
}

TEST(WayCoordinates, BucketWidthsDoNotChangeTheResult) {
  struct Case {
    std::int64_t nodeWidth, nodeCount, pointWidth, sliceRecords;
  };
  const Case cases[] = {{2, 50, 1, 1}, {3, 34, 4, 3}, {100, 1, 14, 2}, {7, 15, 15, 4}, {8'000'000, 2000, 3, 65'536}};
  const test::JoinRun reference = test::ReadAndJoin(WaysFile(), "widths-reference");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nodeWidth) + " / " + std::to_string(c.pointWidth));
    ReaderOptions reader;
    reader.bucketWidth = c.nodeWidth;
    reader.bucketCount = c.nodeCount;
    JoinOptions options;
    options.pointBucketWidth = c.pointWidth;
    options.concatSliceRecords = c.sliceRecords;
    const test::JoinRun run = test::ReadAndJoin(WaysFile(), "widths", reader, options);
    for (const std::string_view name : {kWayPointsFile, kWayBoxFile, kWayFlagsFile, kWaysWithoutPointsList})
      EXPECT_EQ(ReadWholeFile(WorkFile(run.folders.work, name)), ReadWholeFile(WorkFile(reference.folders.work, name)))
          << name;
    EXPECT_EQ(run.counts.missingWayNodes, 3);
  }
}

TEST(WayCoordinates, OneReferenceMoreThanABucketMakesTwoPointBuckets) {
  // 15 references with a point bucket width of 14 stand for 8,000,001 with 8,000,000.
  const fs::path folder = test::FreshFolder("two-point-buckets");
  const fs::path input = folder / "in.osm.pbf";
  test::WriteFixture(input, test::EncodeFile(WaysFile()));
  test::JoinRun run = test::ReadInto(input, folder, {});
  JoinOptions options;
  options.pointBucketWidth = 14;
  EXPECT_EQ(PbfWAYS_AvecLOLANew(run.folders, options).references, 15);
  EXPECT_EQ(RecordCount<TNode_WayTriKV>(run.folders.pointBuckets / "0.bin"), 14u);
  EXPECT_EQ(RecordCount<TNode_WayTriKV>(run.folders.pointBuckets / "1.bin"), 1u);
  EXPECT_FALSE(fs::exists(run.folders.pointBuckets / "2.bin"));

  EXPECT_EQ(PbfConCatWAYSLOLANew(run.folders, options), 15);
  // Points in reference order, the missing ones marked until the boxes drop them.
  constexpr TCarLoLa kMissing{kMissingCoordinate, kMissingCoordinate};
  const std::vector<TCarLoLa> all = {{100, 10}, {200, 20}, {50, 30}, {100, 10}, {-400, -40},
                                     {200, 20}, kMissing,  {50, 30}, kMissing,  {500, 5},
                                     kMissing,  {500, 5},  {500, 5}, {600, 60}, {100, 10}};
  EXPECT_EQ(ReadRecordFile<TCarLoLa>(WorkFile(run.folders.work, kWayPointsFile)), all);
}

TEST(WayCoordinates, DamagedBucketsAreRefused) {
  const fs::path folder = test::FreshFolder("damaged");
  const fs::path input = folder / "in.osm.pbf";
  test::WriteFixture(input, test::EncodeFile(WaysFile()));
  auto write = [](const fs::path& path, auto records) {
    WorkFileWriter out(path, 64);
    for (const auto& r : records) out.AppendRecord(r);
    out.Close();
  };
  struct Case {
    const char* name;
    std::function<void(const JoinFolders&)> damage;
    bool atConcat;
  };
  const std::vector<Case> cases = {
      {"node bucket out of order",
       [&](const JoinFolders& f) {
         write(f.nodeBuckets / "0.bin", std::vector<TNode>{{2, 0, 0}, {1, 0, 0}});
       },
       false},
      {"node outside its bucket",
       [&](const JoinFolders& f) {
         write(f.nodeBuckets / "0.bin", std::vector<TNode>{{8'000'000, 0, 0}});
       },
       false},
      {"ordinal twice in a point bucket",
       [&](const JoinFolders& f) {
         write(f.pointBuckets / "0.bin", std::vector<TNode_WayTriKV>{{1, 1, 0}, {1, 1, 1}, {1, 1, 1}, {1, 1, 3}});
       },
       true},
      {"point bucket missing before the last", [&](const JoinFolders& f) { fs::remove(f.pointBuckets / "0.bin"); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder / "work");
    test::JoinRun run = test::ReadInto(input, folder, {});
    JoinOptions options;
    options.pointBucketWidth = 4;
    if (!c.atConcat) {
      c.damage(run.folders);
      EXPECT_THROW(PbfWAYS_AvecLOLANew(run.folders, options), TavraError);
      continue;
    }
    PbfWAYS_AvecLOLANew(run.folders, options);
    c.damage(run.folders);
    EXPECT_THROW(PbfConCatWAYSLOLANew(run.folders, options), TavraError);
  }
}

}  // namespace
}  // namespace tavra::builder
