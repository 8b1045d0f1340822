// Node numbering. The store's tiles carry way geometry as coordinates, so
// the extractor makes the output's way nodes itself: every distinct
// coordinate of the finished ways gets one node, the tagged node of the
// store lying there or a new node whose id is above every tagged-node id,
// new ids given in order of first reference. All of it runs over work files
// of the work folder (an external sort, NodeSort.h), so an extract of
// hundreds of millions of references fits in memory.
//
// Steps and files:
//   4  "Build Nodes KV"   TabNodeKVId1.bin, TabNodeKV1.bin -> NodesKV.bin
//   11 "Build Nodes"      LinkWays.bin without repeated way ids
//   12 "Merge Nodes"      LinkWays.bin, Ways.bin -> NodesStd.bin (or the
//                         codes in memory when they fit one sort block)
//   13 to 16              NodesStd.bin -> Nodes.bin (NodeSort.h), or the
//                         first ordinals in memory when they fit one block
//   17 "Build NodesRef"   NodesKV.bin, LinkWays.bin, Ways.bin, Nodes.bin ->
//                         Ways1.bin (or the ways handed on one by one),
//                         NodesStd1.bin (or the new nodes handed on a
//                         chunk at a time)
// When the way steps' count of references fits one sort block, step 17
// numbers the ways in one pass through a table in memory instead, and steps
// 12 to 16 do nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Tavjoin/nodes/NodeSort.h"
#include "Tavjoin/records/StepProgress.h"

namespace tavra::tavjoin {

// A reference ordinal is 32-bit and the first-ordinal search starts from
// 2^31 - 1, so a run holds fewer references than that.
inline constexpr std::uint64_t kMaxWayReferences = 2147483646;

struct TaggedNodes {
  std::uint64_t count = 0;      // records of "NodesKV.bin"
  std::uint64_t largestId = 0;  // 0 without tagged nodes
};

// Step 4: the tagged nodes of all tiles, one per id, ascending, into
// "NodesKV.bin". Without "TabNodeKVId1.bin" (no tagged node kept) nothing is
// written. Both input files are deleted.
TaggedNodes BuildNodesKV(const fs::path& work, DiskUsage* usage = nullptr, const StepProgress& progress = {});

struct LinkDedup {
  std::uint64_t ways = 0;      // way ids kept
  std::uint64_t doublons = 0;  // "Way Doublons": repeated ids dropped
};

// Step 11: "LinkWays.bin" sorted by way id with one record per id (the one
// written first).
LinkDedup DedupLinkWays(const fs::path& work, DiskUsage* usage = nullptr);

struct MergedWays {
  std::uint64_t ways = 0;        // ways with references
  std::uint64_t references = 0;  // R
  // The references' (code, ordinal) pairs in ordinal order, when they were
  // kept in memory instead of "NodesStd.bin".
  bool codesInMemory = false;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> codes;
};

// Step 12: the ways read in id order (through "LinkWays.bin"), those without
// references skipped: one reference record per reference into
// "NodesStd.bin", or, while there are at most `memoryReferences` of them,
// their codes into the result's `codes` (more spill them all to the file).
// "Ways.bin" and "LinkWays.bin" stay for step 17. More than `maxReferences`
// references end the run with EExtractError.
MergedWays MergeNodes(const fs::path& work, DiskUsage* usage = nullptr, const StepProgress& progress = {},
                      std::uint64_t maxReferences = kMaxWayReferences, std::size_t memoryReferences = 0);

struct NumberedWays {
  std::uint64_t ways = 0;      // ways numbered (records of "Ways1.bin")
  std::uint64_t newNodes = 0;  // new nodes (records of "NodesStd1.bin"), ascending new ids
};

// Takes the new nodes as the numbering gives them, a chunk of at most
// kNewNodeChunk records a call, in ascending ids; the chunk is only valid
// during the call.
using NewNodeSink = std::function<void(std::span<const TNodeStdNum> nodes)>;
inline constexpr std::size_t kNewNodeChunk = 8192;

// Step 17: the ways read again as step 12 read them ("Ways.bin" and
// "LinkWays.bin" are deleted after), every reference becomes a node id: the
// first id given to its coordinate, else the tagged node lying there, else
// a new id (largest tagged id + 1, + 2, ...), recorded in "NodesStd1.bin".
// The first ordinal
// of each reference comes from "Nodes.bin", or from `firstOrdinals` (indexed
// by ordinal) when the sort was done in memory. Given a `sink`, the numbered
// ways go to it in order instead of "Ways1.bin"; given a `newNodeSink`, the
// new nodes go to it instead of "NodesStd1.bin".
using NumberedWaySink = std::function<void(TwayClip& way)>;
NumberedWays BuildNodesRef(const fs::path& work, const MergedWays& merged, const TaggedNodes& tagged,
                           DiskUsage* usage = nullptr, const StepProgress& progress = {},
                           const std::vector<std::uint32_t>* firstOrdinals = nullptr, const NumberedWaySink& sink = {},
                           const NewNodeSink& newNodeSink = {});

struct NodeStageOptions {
  std::size_t blockRecords = kNodeSortBlock;
  std::uint64_t maxReferences = kMaxWayReferences;
  NumberedWaySink numberedWays;  // empty: the numbered ways go to "Ways1.bin"
  NewNodeSink newNodes = {};     // empty: the new nodes go to "NodesStd1.bin"
  // The references of "Ways.bin" as the way steps counted them, 0 when not
  // known. At most `blockRecords` of them are numbered in one pass.
  std::uint64_t references = 0;
};

// Called as each of steps 11 to 17 starts (title) and ends (name for the step log).
struct NodeStageHooks {
  std::function<void(const std::string& title, int step)> begin;
  std::function<void(const std::string& name, int step)> done;
};

// Steps 12 to 17 in one pass over the ways, for `references` (as the way
// steps counted them) that fit in memory: every code looked up in a table of
// the new nodes' codes, the tagged nodes searched for a code the table
// lacks. The same ways, new nodes and ids as the steps in turn; `merged`
// gets the counts of step 12. "Ways.bin" and "LinkWays.bin" are deleted.
NumberedWays NumberWaysInOnePass(const fs::path& work, const TaggedNodes& tagged, std::uint64_t references,
                                 MergedWays& merged, DiskUsage* usage = nullptr, const StepProgress& progress = {},
                                 const NumberedWaySink& sink = {}, std::uint64_t maxReferences = kMaxWayReferences,
                                 const NewNodeSink& newNodeSink = {});

struct NodeStagesResult {
  LinkDedup links;
  MergedWays merged;
  NumberedWays numbered;
  bool cancelled = false;  // the chain stopped after a step because the user cancelled
};

// Steps 11 to 17 in order over the work folder; the chain stops after any
// step that finds the cancel flag set. Run it only when ways were written.
NodeStagesResult NumberWayNodes(const fs::path& work, const TaggedNodes& tagged, const NodeStageOptions& options = {},
                                DiskUsage* usage = nullptr, const StepProgress& progress = {},
                                const NodeStageHooks& hooks = {});

}  // namespace tavra::tavjoin
