/*
 * Runs the join steps one after another on the calling thread: they work on the files in the
 * shared folders and return at most a count of unresolved ids. RunJoinStage derives the folders
 * and bucket sizes, times the steps through a callback and logs the counts once the sequence has
 * returned. No exception is caught here, so a step that throws ends the run with the files not yet
 * spent still on disk and no counts logged.
 */
#include "builder/reading/ReadingJoinSteps.h"

#include <chrono>
#include <string>

#include "builder/BuildHost.h"

#include "builder/reading/RelationMembers.h"
#include "builder/workfiles/RoleList.h"
#include "builder/reading/WayCoordinates.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder {

JoinFolders JoinFoldersOf(const BuildPaths& paths) {
  return JoinFolders{paths.RepTmp, paths.RepFicNodes(), paths.RepFicWays(), paths.RepFicWaysLoLa()};
}

JoinOptions JoinOptionsFor(const ReaderOptions& reader) {
  JoinOptions options;
  // Width and count must match those the bucket files were written with; the other options keep
  // their defaults.
  options.nodeBucketWidth = reader.bucketWidth;
  options.nodeBucketCount = reader.bucketCount;
  return options;
}

JoinCounts RunJoinSteps(const JoinFolders& folders, const JoinOptions& options,
                        const std::function<void(const char* label)>& stepDone) {
  JoinCounts counts;
  auto spent = [&](std::string_view name) { DeleteSpent(WorkFile(folders.work, name)); };

  counts.missingWayNodes = PbfWAYS_AvecLOLANew(folders, options).missingNodes;
  stepDone("WaysLOLa : ");
  DeleteSpent(folders.wayBuckets);

  PbfConCatWAYSLOLANew(folders, options);
  stepDone("ConcatLOLa : ");
  // The node buckets stay until the relations' nodes are resolved too.
  DeleteSpent(folders.pointBuckets);

  counts.missingMemberNodes = ResolveRelationNodes(folders, options);
  stepDone("RelsLOLa : ");
  DeleteSpent(folders.nodeBuckets);
  spent(kNodeMembersFile);

  counts.waysWithoutPoints = BuildWayBoxes(folders, options);
  stepDone("WayBoxInd : ");
  spent(kWaysFile);

  counts.unresolvedMembers = IndexRelationMembers(folders, options);
  stepDone("TrierREL_SelonIdRef : ");
  spent(kMembersFile);

  BuildRelationBoxes(folders, options);
  stepDone("RELBOXIND : ");
  spent(kIndexedMembersFile);
  spent(kRelationsFile);

  MarkRelationWays(folders, options);
  stepDone("Way Multi : ");

  // No stepDone follows from here on, so the time of these last three steps appears in no log
  // line.
  AttachMemberNodeTags(folders, options);
  spent(kRelationNodesFile);
  BuildRoleList(folders, options);
  NumberMemberRoles(folders, options);
  spent(kRoleFile);
  return counts;
}

void LogJoinCounts(BuildHost& host, const JoinCounts& counts) {
  host.Log("Error Rel selon IdRef: " + std::to_string(counts.unresolvedMembers));
  host.Log("Error NodesWays: " + std::to_string(counts.missingWayNodes));
  host.Log("Error NodesRels: " + std::to_string(counts.missingMemberNodes));
  host.Log("Error Ways: " + std::to_string(counts.waysWithoutPoints));
}

JoinCounts RunJoinStage(const BuildPaths& paths, const ReaderOptions& reader, BuildHost& host) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point last = Clock::now();
  const JoinCounts counts = RunJoinSteps(JoinFoldersOf(paths), JoinOptionsFor(reader), [&](const char* label) {
    // Calls 400 ms and 1000 ms after the start log 400 ms and 600 ms.
    const Clock::time_point now = Clock::now();
    host.Log(label + LogSeconds(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()) + " Sec");
    last = now;
  });
  LogJoinCounts(host, counts);
  return counts;
}

}  // namespace tavra::builder
