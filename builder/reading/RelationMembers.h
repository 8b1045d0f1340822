// Relation members resolved to the records of the builder's own work files:
// member nodes get their coordinates ("NODESREL.bin"), every member its record
// index ("ALLRelRef_avecIndex.bin"), every relation its box and member
// references with inner and outer marks ("RelKVINDBox.bin", "RelRef.bin"), and
// member nodes their tags ("NodesRElKV.bin").
//
// Every step resolves by sort and merge against files in ascending id order,
// one node bucket in memory at a time.
#pragma once

#include <cstdint>

#include "builder/workfiles/JoinWorkFiles.h"

namespace tavra::builder {

// One "NODESREL.bin" record per id of "IDNODESREL.bin", ascending, repeats
// kept. A node absent from the input gets a record with id kMissingNodeId and a
// line in "PbNodesRels.txt". Returns the number of such ids ("Error NodesRels: ").
std::int64_t ResolveRelationNodes(const JoinFolders& folders, const JoinOptions& options);

// "ALLRelRef_avecIndex.bin": every member of "ALLRELREF.bin", in member order,
// with the index of its record in "NODESREL.bin" (the first of repeats),
// "WayKVIndBox.bin" or "RELSKV.bin"; index, id and kind 0 when it has none.
// Returns the number of such members ("Error Rel selon IdRef: ").
std::int64_t IndexRelationMembers(const JoinFolders& folders, const JoinOptions& options);

// "RelKVINDBox.bin" and "RelRef.bin": the box of every relation (its member
// nodes and member ways) and its member references, a way with the role
// "inner" marked 'I', with "outer" 'O'.
void BuildRelationBoxes(const JoinFolders& folders, const JoinOptions& options);

// "NodesRElKV.bin": the records of "NODESREL.bin" with each tagged node's
// record of "NODESKV.bin" in its place. Returns the number left without tags.
std::int64_t AttachMemberNodeTags(const JoinFolders& folders, const JoinOptions& options);

}  // namespace tavra::builder
