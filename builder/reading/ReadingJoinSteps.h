// The reading stage after the first-stage files: way coordinates, relation
// members, way boxes and flags, member-node tags and role numbers, in their
// fixed order, each spent work file deleted once its last reader is done.
#pragma once

#include <cstdint>
#include <functional>

#include "builder/BuildHost.h"
#include "builder/BuildPaths.h"
#include "builder/workfiles/JoinWorkFiles.h"
#include "builder/reading/ReadingStage.h"

namespace tavra::builder {

// Unresolved ids of the join steps, shown in the step log.
struct JoinCounts {
  std::int64_t unresolvedMembers = 0;   // "Error Rel selon IdRef: "
  std::int64_t missingWayNodes = 0;     // "Error NodesWays: "
  std::int64_t missingMemberNodes = 0;  // "Error NodesRels: "
  std::int64_t waysWithoutPoints = 0;   // "Error Ways: "
};

JoinFolders JoinFoldersOf(const BuildPaths& paths);

// The join's sizes for files written by a reader with `reader`'s buckets.
JoinOptions JoinOptionsFor(const ReaderOptions& reader);

// Runs the ten steps. After each timed step `stepDone` gets its log label
// ("WaysLOLa : " ... "Way Multi : "); the deletions that follow a step count
// towards the next one.
JoinCounts RunJoinSteps(const JoinFolders& folders, const JoinOptions& options,
                        const std::function<void(const char* label)>& stepDone);

// The four error lines of the step log.
void LogJoinCounts(BuildHost& host, const JoinCounts& counts);

// The join steps of a run after RunReadingStage, each step's duration and the
// error counts logged to `host`.
JoinCounts RunJoinStage(const BuildPaths& paths, const ReaderOptions& reader, BuildHost& host);

}  // namespace tavra::builder
