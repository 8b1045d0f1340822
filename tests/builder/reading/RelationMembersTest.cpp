// Relation members on small fixtures: member nodes, member indexes with the
// missing-node records passed over, relation boxes, inner and outer marks,
// member-node tags, the role list and role numbers, and the join steps in
// order with their deletions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/builder/JoinRunSupport.h"
#include "builder/BuilderError.h"
#include "builder/workfiles/RoleList.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder {
namespace {

using test::FixtureBlock;
using test::FixtureFile;

constexpr std::int64_t kBigId = 2'147'483'647;    // the old missing-node mark, here a real node
constexpr std::int64_t kBeyond = 99'999'999'999;  // above every node and every bucket

// Nodes 2 and 7 tagged, 5 and kBigId untagged; node 1 is missing. Ways 30 (2, 5),
// 31 (5, 7), 32 (7, 2). Relation 44 has no members, so it is not written.
FixtureFile RelationsFile() {
  FixtureBlock nodes;
  nodes.dense = {{2, 20, 200, {{"name", "a"}}}, {5, 50, 500, {}}, {7, 70, 700, {{"k", "v"}}}, {kBigId, 1, 1, {}}};
  FixtureBlock ways;
  ways.ways = {{30, {2, 5}, {}}, {31, {5, 7}, {}}, {32, {7, 2}, {}}};
  FixtureBlock rels;
  rels.relations = {{40,
                     {{0, 7, "stop"}, {0, 2, ""}, {1, 30, "outer"}, {1, 31, "Outer"}, {2, 41, "sub"}},
                     {{"type", "multipolygon"}}},
                    {41, {{0, 1, ""}, {1, 32, "inner"}}, {}},
                    {42, {{2, 40, " inner "}, {2, 41, "from"}}, {}},
                    {43, {{0, 7, ""}, {0, 7, ""}, {0, kBigId, "line\nbreak"}, {0, kBeyond, ""}, {2, 44, "x\\y"}}, {}},
                    {44, {}, {}}};
  return FixtureFile{.blocks = {nodes, ways, rels}};
}

TEST(RelationMembers, MembersResolveToTheirRecords) {
  const test::JoinRun run = test::ReadAndJoin(RelationsFile(), "members");
  const fs::path work = run.folders.work;

  // Member nodes ascending, repeats kept; the missing ones marked outside the id space.
  const TNodeKV missing{kMissingNodeId, 0, 0, 0, 0, 0};
  EXPECT_EQ(ReadRecordFile<TNodeKV>(WorkFile(work, kRelationNodesFile)), (std::vector<TNodeKV>{missing,
                                                                                               {2, 200, 20, 0, 0, 0},
                                                                                               {7, 700, 70, 0, 0, 0},
                                                                                               {7, 700, 70, 0, 0, 0},
                                                                                               {7, 700, 70, 0, 0, 0},
                                                                                               {kBigId, 1, 1, 0, 0, 0},
                                                                                               missing}));
  EXPECT_EQ(run.counts.missingMemberNodes, 2);
  EXPECT_EQ(test::TextLines(WorkFile(work, kMissingRelationNodesList)),
            (std::vector<std::string>{"1", std::to_string(kBeyond)}));

  // Members after the missing node 1 still resolve; a node of three
  // references gets the index of its first record; relation 44 without
  // members and the missing nodes are unresolved.
  const TRelRef_Index none{};
  EXPECT_EQ(ReadRecordFile<TRelRef_Index>(WorkFile(work, kIndexedMembersFile)),
            (std::vector<TRelRef_Index>{{2, 7, kMemberNode},
                                        {1, 2, kMemberNode},
                                        {0, 30, kMemberWay},
                                        {1, 31, kMemberWay},
                                        {1, 41, kMemberRelation},
                                        none,
                                        {2, 32, kMemberWay},
                                        {0, 40, kMemberRelation},
                                        {1, 41, kMemberRelation},
                                        {2, 7, kMemberNode},
                                        {2, 7, kMemberNode},
                                        {5, static_cast<std::uint64_t>(kBigId), kMemberNode},
                                        none,
                                        none}));
  EXPECT_EQ(run.counts.unresolvedMembers, 3);

  const auto boxes = ReadRecordFile<TRel_Idx_Box>(WorkFile(work, kRelationBoxFile));
  ASSERT_EQ(boxes.size(), 4u);
  const TBox expectedBoxes[] = {{200, 20, 700, 70}, {200, 20, 700, 70}, kEmptyBox, {1, 1, 700, 70}};
  const std::uint64_t expectedRefs[] = {0, 5 * 24, 7 * 24, 9 * 24};
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(boxes[i].id);
    EXPECT_EQ(boxes[i].box, expectedBoxes[i]);  // relation 42 of relations only keeps the empty box
    EXPECT_EQ(boxes[i].IdxTabRef, expectedRefs[i]);
  }
  EXPECT_TRUE(boxes[0].TypeMultiPoly);

  // "outer" marks 'O', "Outer" does not; the way after an unresolved member still gets 'I'.
  const auto refs = ReadRecordFile<TRefRoleRelation>(WorkFile(work, kMemberRefFile));
  ASSERT_EQ(refs.size(), 14u);
  EXPECT_EQ(refs[2], (TRefRoleRelation{30, 0, kMemberWay, kRingOuter, 0}));
  EXPECT_EQ(refs[3], (TRefRoleRelation{31, 1, kMemberWay, kRingNone, 0}));
  EXPECT_EQ(refs[5], (TRefRoleRelation{0, 0, 0, kRingNone, 0}));
  EXPECT_EQ(refs[6], (TRefRoleRelation{32, 2, kMemberWay, kRingInner, 0}));
  EXPECT_EQ(refs[7], (TRefRoleRelation{40, 0, kMemberRelation, kRingNone, 0}));  // " inner " of a relation

  // Member nodes carry their own tags when they have any.
  const auto tagged = ReadRecordFile<TNodeKV>(WorkFile(work, kNodesKVFile));
  ASSERT_EQ(tagged.size(), 2u);
  EXPECT_EQ(
      ReadRecordFile<TNodeKV>(WorkFile(work, kRelationNodesKVFile)),
      (std::vector<TNodeKV>{missing, tagged[0], tagged[1], tagged[1], tagged[1], {kBigId, 1, 1, 0, 0, 0}, missing}));
  EXPECT_EQ(run.untaggedMembers, 3);
}

TEST(RelationMembers, RolesAreListedSortedAndNumbered) {
  const test::JoinRun run = test::ReadAndJoin(RelationsFile(), "roles");
  const fs::path work = run.folders.work;
  // Sorted without regard to case, "Outer" and "outer" both listed; the role
  // with a line break stays on its own line, escaped, as does the backslash.
  const std::vector<std::string> lines = {"",      "from", "inner", "line\\nbreak", "Outer",
                                          "outer", "stop", "sub",   "x\\\\y"};
  EXPECT_EQ(test::TextLines(WorkFile(work, kRoleListFile)), lines);
  EXPECT_EQ(run.roles, 9);
  EXPECT_EQ(LoadRoleList(WorkFile(work, kRoleListFile)),
            (std::vector<std::string>{"", "from", "inner", "line\nbreak", "Outer", "outer", "stop", "sub", "x\\y"}));

  std::vector<std::uint32_t> numbers;
  for (const TRefRoleRelation& r : ReadRecordFile<TRefRoleRelation>(WorkFile(work, kMemberRoleRefFile)))
    numbers.push_back(r.NumRole);
  // stop, "", outer, Outer (numbered as "Outer"), sub | "", inner | " inner ", from | "", "", line break, "", x\y
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{6, 0, 4, 4, 7, 0, 2, 2, 1, 0, 0, 3, 0, 8}));
  const auto refs = ReadRecordFile<TRefRoleRelation>(WorkFile(work, kMemberRefFile));
  const auto numbered = ReadRecordFile<TRefRoleRelation>(WorkFile(work, kMemberRoleRefFile));
  for (std::size_t i = 0; i < refs.size(); ++i) {
    TRefRoleRelation expected = refs[i];
    expected.NumRole = numbers[i];
    EXPECT_EQ(numbered[i], expected) << i;
  }
}

TEST(RelationMembers, RoleListsOfSmallRelations) {
  struct Case {
    std::vector<std::string> roles;
    std::vector<std::string> lines;
    std::vector<std::uint32_t> numbers;
  };
  const Case cases[] = {
      {{"outer", "inner", "", "outer"}, {"", "inner", "outer"}, {2, 1, 0, 2}},
      {{"b", "B", "a", "\tb "}, {"a", "B", "b"}, {1, 1, 0, 1}},
      {{"a\r\nb", "c", "A\r\nB"}, {"A\\r\\nB", "a\\r\\nb", "c"}, {0, 2, 0}},
      {{"z", "Z_", "z_"}, {"z", "Z_", "z_"}, {0, 1, 1}},
  };
  int n = 0;
  for (const Case& c : cases) {
    FixtureBlock nodes;
    nodes.dense = {{1, 0, 0, {}}};
    FixtureBlock rels;
    rels.relations = {{1, {}, {}}};
    for (const std::string& role : c.roles) rels.relations[0].members.push_back({0, 1, role});
    const test::JoinRun run =
        test::ReadAndJoin(FixtureFile{.blocks = {nodes, rels}}, "role-case-" + std::to_string(n++));
    EXPECT_EQ(test::TextLines(WorkFile(run.folders.work, kRoleListFile)), c.lines);
    std::vector<std::uint32_t> numbers;
    for (const auto& r : ReadRecordFile<TRefRoleRelation>(WorkFile(run.folders.work, kMemberRoleRefFile)))
      numbers.push_back(r.NumRole);
    EXPECT_EQ(numbers, c.numbers);
  }
}

TEST(RelationMembers, RoleLineEscapes) {
  for (const std::string role : {"", "plain", "a\nb", "\r\n", "back\\slash", "\\n"})
    EXPECT_EQ(UnescapeRoleLine(EscapeRoleLine(role)), role);
  EXPECT_EQ(EscapeRoleLine("\\n"), "\\\\n");
  EXPECT_THROW(UnescapeRoleLine("trailing\\"), BuilderError);
  EXPECT_THROW(UnescapeRoleLine("\\t"), BuilderError);
}

TEST(RelationMembers, JoinStepsRunInOrderAndDeleteSpentFiles) {
  const fs::path folder = test::FreshFolder("steps");
  const fs::path input = folder / "in.osm.pbf";
  test::WriteFixture(input, test::EncodeFile(RelationsFile()));
  const test::JoinRun run = test::ReadInto(input, folder, {});
  std::vector<std::string> labels;
  const JoinCounts counts = RunJoinSteps(run.folders, {}, [&](const char* label) { labels.emplace_back(label); });
  EXPECT_EQ(labels, (std::vector<std::string>{"WaysLOLa : ", "ConcatLOLa : ", "RelsLOLa : ", "WayBoxInd : ",
                                              "TrierREL_SelonIdRef : ", "RELBOXIND : ", "Way Multi : "}));
  EXPECT_EQ(counts.unresolvedMembers, 3);
  EXPECT_EQ(counts.missingMemberNodes, 2);
  EXPECT_EQ(counts.missingWayNodes, 0);
  EXPECT_EQ(counts.waysWithoutPoints, 0);

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(run.folders.work)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"KeyValNode.bin", "KeyValRel.bin", "KeyValWay.bin", "NODESKV.bin",
                                            "NodesRElKV.bin", "PbNodesRels.txt", "PbNodesWays.txt", "PbWays.txt",
                                            "RelKVINDBox.bin", "RelRef.bin", "RelRefRole.bin", "StrRole.txt",
                                            "WAYKVINDBoxMulti.bin", "WayKVIndBox.bin", "Ways_Nodes_LoLa.bin"}));
}

}  // namespace
}  // namespace tavra::builder
