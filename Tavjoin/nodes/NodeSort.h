// External sort of the way-reference records (TNodeStdNum: coordinate code,
// reference ordinal, first ordinal of the same code). The reference list of
// an extract may hold hundreds of millions of records, so it is sorted in
// blocks, merged through record files, and never held whole in memory:
//   "NodesStd.bin" -> blocks sorted by code      "N0.bin", "N1.bin", ...
//   N files merged by code, first ordinal set    "M0.bin", "M1.bin", ...
//   each M file sorted back into ordinal order
//   M files merged by ordinal                    "Nodes.bin"
// A list that fits in one block goes from "NodesStd.bin" to "Nodes.bin" in
// memory instead (SortNodesInMemory), with the same result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tavjoin/records/StepProgress.h"
#include "Tavjoin/records/WorkFileNames.h"
#include "Tavjoin/records/WorkRecords.h"

namespace tavra::tavjoin {

// Records per sort block and per merged M file.
inline constexpr std::size_t kNodeSortBlock = 5000000;

// Name of block file k ("N") or merged file m ("M").
fs::path NodeBlockFile(const fs::path& work, char letter, std::size_t number);

// Sequential reading of node records in large chunks.
class NodeRecordSource {
 public:
  NodeRecordSource(fs::path path, std::size_t chunkRecords);
  // False at the end of the file.
  bool Next(TNodeStdNum& record);
  std::uint64_t Count() const noexcept { return count_; }
  void CloseAndDelete(DiskUsage* usage) { in_.CloseAndDelete(usage); }

 private:
  WorkFileReader in_;
  std::uint64_t count_ = 0;
  std::vector<TNodeStdNum> chunk_;
  std::size_t next_ = 0;
};

// Sequential writing of node records in chunks.
class NodeRecordSink {
 public:
  NodeRecordSink(fs::path path, std::size_t chunkRecords);
  void Append(const TNodeStdNum& record);
  void Close(DiskUsage* usage);

 private:
  WorkFileWriter out_;
  std::size_t chunkRecords_;
  std::vector<TNodeStdNum> chunk_;
};

// "Build Nodes 1": blocks of `blockRecords` read from "NodesStd.bin" under
// one lock and sorted by code in parallel into N files, count div block + 1
// of them (an exact multiple leaves the last one empty). "NodesStd.bin" is
// deleted. A failing block ends the step with its error. Returns the number
// of N files.
std::size_t BuildNodesNOT_KVNew(const fs::path& work, std::size_t blockRecords, DiskUsage* usage = nullptr,
                                const StepProgress& progress = {});

// "Build Nodes 2": k-way merge of the N files by code (ties to the lower
// file number) into M files of about `blockRecords` records; every record
// gets as first ordinal the smallest of all records of its code, and no code
// spans two M files (a file grows past the block size rather than split a
// run). The N files are deleted. Returns the number of M files.
std::size_t MergeNodeBlocks(const fs::path& work, std::size_t blockFiles, std::size_t blockRecords,
                            DiskUsage* usage = nullptr, const StepProgress& progress = {});

// "Build Nodes 3": every M file sorted by ordinal, in parallel.
void TrierFicBlockNodesNum(const fs::path& work, std::size_t mergedFiles, DiskUsage* usage = nullptr,
                           const StepProgress& progress = {});

// "Build Nodes 4": k-way merge of the M files by ordinal into "Nodes.bin";
// the M files are deleted.
void MergeNodeFiles(const fs::path& work, std::size_t mergedFiles, DiskUsage* usage = nullptr,
                    const StepProgress& progress = {});

// "Build Nodes 1" to "4" at once for a "NodesStd.bin" of at most
// `blockRecords` records: their (code, ordinal) pairs sorted in memory give
// each ordinal the first ordinal of its code, into `first` (indexed by
// ordinal; what "Nodes.bin" would hold as first ordinals), and "NodesStd.bin"
// is deleted. A larger file is left alone: false then.
bool SortNodesInMemory(const fs::path& work, std::size_t blockRecords, std::vector<std::uint32_t>& first,
                       DiskUsage* usage = nullptr, const StepProgress& progress = {});
// The same from the (code, ordinal) pairs of the references kept in memory
// in ordinal order; `codes` is freed.
void SortCodesInMemory(std::vector<std::pair<std::uint64_t, std::uint32_t>>&& codes, std::vector<std::uint32_t>& first,
                       const StepProgress& progress = {});

}  // namespace tavra::tavjoin
