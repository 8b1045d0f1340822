/*
 * Runs the builder's first stages on a small input and keeps their work files for tests to
 * inspect. A fixture is encoded to a file, read into bucket folders, and then joined by a fixed
 * sequence of steps that all work on the same folders. The JoinRun carries the folders, the
 * reader's totals and each step's counts from one stage to the next.
 */
#include "support/builder/JoinRunSupport.h"

#include "builder/reading/RelationMembers.h"
#include "builder/workfiles/RoleList.h"
#include "builder/reading/WayCoordinates.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder::test {

JoinRun ReadInto(const fs::path& input, const fs::path& folder, const ReaderOptions& reader) {
  JoinRun run;
  run.folder = folder;
  const fs::path work = folder / "work";
  // The bucket folders lie inside the work folder, and all are created before the reader is given
  // their paths.
  run.folders = JoinFolders{work, work / "FICNODES", work / "FICWAYS", work / "FICWAYSLOLA"};
  for (const fs::path& f :
       {run.folders.work, run.folders.nodeBuckets, run.folders.wayBuckets, run.folders.pointBuckets})
    fs::create_directories(f);
  TBasePbf pbf(reader);
  pbf.AfileName = input.string();
  pbf.ReadPbf();
  pbf.ReadAndBuild_AllPrimitiveBlock(FirstStageFolders{work, run.folders.nodeBuckets, run.folders.wayBuckets});
  run.totals = pbf.totals;
  return run;
}

// Needs a run whose folders ReadInto has already filled. The steps communicate through files in
// those folders, so keep their order.
void JoinKeepingFiles(JoinRun& run, const JoinOptions& options) {
  const JoinFolders& f = run.folders;
  run.counts.missingWayNodes = PbfWAYS_AvecLOLANew(f, options).missingNodes;
  PbfConCatWAYSLOLANew(f, options);
  run.counts.missingMemberNodes = ResolveRelationNodes(f, options);
  run.counts.waysWithoutPoints = BuildWayBoxes(f, options);
  run.counts.unresolvedMembers = IndexRelationMembers(f, options);
  BuildRelationBoxes(f, options);
  MarkRelationWays(f, options);
  run.untaggedMembers = AttachMemberNodeTags(f, options);
  run.roles = BuildRoleList(f, options);
  NumberMemberRoles(f, options);
}

JoinRun ReadAndJoin(const FixtureFile& file, const std::string& name, const ReaderOptions& reader,
                    JoinOptions options) {
  const fs::path folder = FreshFolder(name);
  const fs::path input = folder / "in.osm.pbf";
  WriteFixture(input, EncodeFile(file));
  JoinRun run = ReadInto(input, folder, reader);
  // These two replace whatever the caller passed, because the join must use the same bucket layout
  // that the reader used when it wrote the node buckets.
  options.nodeBucketWidth = run.totals.bucketWidth;
  options.nodeBucketCount = reader.bucketCount;
  JoinKeepingFiles(run, options);
  return run;
}

std::vector<std::string> TextLines(const fs::path& file) {
  const std::string text = ReadWholeFile(file);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(kTextLineEnd, start);
    // A last line without a line end is kept, while a line end closing the text adds no empty line
    // after it.
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + kTextLineEnd.size();
  }
  return lines;
}

}  // namespace tavra::builder::test
