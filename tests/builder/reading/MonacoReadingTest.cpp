// The reading stage on the real Monaco extract: the first-stage files hold
// exactly the input's nodes, ways, relations, members and tags, as osmium
// counts them, and the invariants the later stages rely on hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/builder/PbfFixtureSupport.h"
#include "support/common/RealDataSupport.h"
#include "builder/BuildPipeline.h"
#include "builder/workfiles/WorkFiles.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::builder {
namespace {

using tavra::test::CommandOutput;

const fs::path kMonaco = fs::path(::tavra::test::SharedDir()) / "data/monaco.osm.pbf";

std::int64_t OsmiumCount(const std::string& what) {
  return std::stoll(CommandOutput("osmium fileinfo -e -g data.count." + what + " '" + kMonaco.string() + "'"));
}

// Counts from the OPL form of the input.
struct OplCounts {
  std::int64_t taggedNodes = 0, nodeTags = 0, wayTags = 0, relationTags = 0, wayRefs = 0, members = 0, nodeMembers = 0,
               waysWithRefs = 0, relationsWithMembers = 0;
};

std::int64_t ListLength(const std::string& field) {
  if (field.size() <= 1) return 0;
  return 1 + static_cast<std::int64_t>(std::count(field.begin(), field.end(), ','));
}

OplCounts CountOpl(const fs::path& opl) {
  OplCounts c;
  std::ifstream in(opl);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string f, tags, refs, members;
    while (fields >> f) {
      if (f[0] == 'T') tags = f;
      if (f[0] == 'N') refs = f;
      if (f[0] == 'M') members = f;
    }
    const std::int64_t t = ListLength(tags);
    if (line[0] == 'n') {
      c.nodeTags += t;
      c.taggedNodes += t > 0;
    } else if (line[0] == 'w') {
      const std::int64_t n = ListLength(refs);
      if (n > 0) {
        c.wayTags += t;
        c.wayRefs += n;
        ++c.waysWithRefs;
      }
    } else if (line[0] == 'r') {
      const std::int64_t m = ListLength(members);
      if (m > 0) {
        c.relationTags += t;
        c.members += m;
        ++c.relationsWithMembers;
        for (std::size_t p = members.find_first_of("Mn,"); p != std::string::npos; p = members.find(',', p + 1))
          if (p + 1 < members.size() && members[p + 1] == 'n') ++c.nodeMembers;
      }
    }
  }
  return c;
}

// Counts the zero-terminated strings of a string file.
std::int64_t StringCount(const fs::path& file) {
  const std::string bytes = ReadWholeFile(file);
  return std::count(bytes.begin(), bytes.end(), '\0');
}

TEST(MonacoReading, FirstStageFilesHoldTheWholeInput) {
  if (!tavra::test::RequireInputOrSkip(kMonaco) || !tavra::test::RequireOsmiumOrSkip()) return;
  const fs::path folder = test::FreshFolder("monaco");
  BuildPaths paths;
  paths.root = folder;
  paths.RepTmp = folder / "work";
  paths.FichierImport = kMonaco;
  SilentHost host;
  const ReadingTotals totals = RunReadingStage(paths, ReaderOptions{}, host);

  EXPECT_EQ(totals.nodes, OsmiumCount("nodes"));
  EXPECT_EQ(totals.ways, OsmiumCount("ways"));  // Monaco has no way without nodes
  EXPECT_EQ(totals.relations, OsmiumCount("relations"));

  const fs::path opl = folder / "monaco.opl";
  ASSERT_EQ(std::system(("osmium cat -f opl -o '" + opl.string() + "' '" + kMonaco.string() + "'").c_str()), 0);
  const OplCounts expect = CountOpl(opl);
  EXPECT_EQ(totals.ways, expect.waysWithRefs);
  EXPECT_EQ(totals.relations, expect.relationsWithMembers);
  EXPECT_EQ(totals.taggedNodes, expect.taggedNodes);
  EXPECT_EQ(totals.wayNodeRefs, expect.wayRefs);
  EXPECT_EQ(totals.members, expect.members);
  EXPECT_EQ(StringCount(paths.RepTmp / kKeyValNodeFile), 2 * expect.nodeTags);
  EXPECT_EQ(StringCount(paths.RepTmp / kKeyValWayFile), 2 * expect.wayTags);
  EXPECT_EQ(StringCount(paths.RepTmp / kKeyValRelFile), 2 * expect.relationTags);
  EXPECT_EQ(StringCount(paths.RepTmp / kRoleFile), expect.members);
  EXPECT_EQ(RecordCount<RecordId>(paths.RepTmp / kNodeMembersFile), static_cast<std::uint64_t>(expect.nodeMembers));

  // Node buckets: every node once, ascending, in the bucket of its id.
  std::int64_t bucketNodes = 0;
  for (const auto& entry : fs::directory_iterator(paths.RepFicNodes())) {
    const std::int64_t bucket = std::stoll(entry.path().stem().string());
    std::int64_t last = -1;
    for (const TNode& n : ReadRecordFile<TNode>(entry.path())) {
      EXPECT_EQ(n.id / 8'000'000, bucket);
      EXPECT_GT(n.id, last);
      last = n.id;
      ++bucketNodes;
    }
  }
  EXPECT_EQ(bucketNodes, totals.nodes);

  // Ways: IdxNode is the running sum of ComptNodeId, which adds up to the reference buckets' records;
  // tag offsets follow each other.
  const auto ways = ReadRecordFile<TWay_Idx>(paths.RepTmp / kWaysFile);
  std::uint64_t refs = 0, keyVal = 0;
  for (const TWay_Idx& w : ways) {
    ASSERT_EQ(w.IdxNode, refs);
    ASSERT_EQ(w.IdxKeyVal, keyVal);
    refs += w.ComptNodeId;
    keyVal += w.LengthKV;
  }
  EXPECT_EQ(keyVal, static_cast<std::uint64_t>(FileSizeOf(paths.RepTmp / kKeyValWayFile)));
  std::uint64_t bucketRefs = 0;
  for (const auto& entry : fs::directory_iterator(paths.RepFicWays())) bucketRefs += RecordCount<TRefTri>(entry.path());
  EXPECT_EQ(bucketRefs, refs);

  // Relations: members and roles line up with ComptRef, offsets follow each other.
  const auto rels = ReadRecordFile<TRel>(paths.RepTmp / kRelationsFile);
  const auto members = ReadRecordFile<TRelRef>(paths.RepTmp / kMembersFile);
  std::uint64_t memberCount = 0, role = 0, relKeyVal = 0;
  for (const TRel& r : rels) {
    ASSERT_EQ(r.IdxRole, role);
    ASSERT_EQ(r.IdxKeyVal, relKeyVal);
    memberCount += r.ComptRef;
    role += r.LengthRole;
    relKeyVal += r.LengthKV;
  }
  EXPECT_EQ(memberCount, members.size());
  EXPECT_EQ(role, static_cast<std::uint64_t>(FileSizeOf(paths.RepTmp / kRoleFile)));
  for (std::size_t i = 0; i < members.size(); ++i) ASSERT_EQ(members[i].OrdreRel, i);

  // Tagged nodes: tag offsets follow each other.
  std::uint64_t nodeKeyVal = 0;
  for (const TNodeKV& n : ReadRecordFile<TNodeKV>(paths.RepTmp / kNodesKVFile)) {
    ASSERT_EQ(n.IdxKeyVal, nodeKeyVal);
    nodeKeyVal += n.LengthKV;
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tavra::builder
