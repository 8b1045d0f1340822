// Ways get their coordinates: the way-reference buckets are joined with the
// node buckets into point buckets by reference ordinal, the point buckets are
// put end to end into "Ways_Nodes_LoLa.bin", every way gets its box, and, once
// the relations are resolved, its relation and closed flags.
//
// A way vertex whose node is absent from the input is dropped (listed in
// "PbNodesWays.txt"); a way left with fewer than two vertices is dropped too
// (listed in "PbWays.txt"). No vertex ever stands at a made-up position.
#pragma once

#include <cstdint>

#include "builder/workfiles/JoinWorkFiles.h"

namespace tavra::builder {

struct WayNodeJoin {
  std::int64_t references = 0;    // way node references joined
  std::int64_t missingNodes = 0;  // references whose node is absent ("Error NodesWays: ")
};

// Joins every way node reference with its node's position. Writes the point
// buckets of `folders.pointBuckets` and "PbNodesWays.txt" (five lines per
// missing reference: bucket, references in the bucket, index in the sorted
// bucket, node id, a blank line).
WayNodeJoin PbfWAYS_AvecLOLANew(const JoinFolders& folders, const JoinOptions& options);

// Puts the point buckets end to end: point i of "Ways_Nodes_LoLa.bin" is the
// vertex of reference ordinal i. Returns the number of points.
std::int64_t PbfConCatWAYSLOLANew(const JoinFolders& folders, const JoinOptions& options);

// The box of every way ("WayKVIndBox.bin"). Vertices of missing nodes are
// removed from "Ways_Nodes_LoLa.bin" (each way's IdxNode and ComptNodeId then
// count the kept vertices); a way without vertices, or left with fewer than two
// once missing ones are removed, gets no record and a line in "PbWays.txt".
// Returns the number of such ways ("Error Ways: ").
std::int64_t BuildWayBoxes(const JoinFolders& folders, const JoinOptions& options);

// The relation and closed flags of every way ("WAYKVINDBoxMulti.bin"), from
// "RelKVINDBox.bin" and "RelRef.bin".
void MarkRelationWays(const JoinFolders& folders, const JoinOptions& options);

}  // namespace tavra::builder
