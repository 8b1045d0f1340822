// The first half of the reading stage: the blobs of a standard .osm.pbf file
// are indexed (TBasePbf::ReadPbf), then read, decoded and prepared in parallel
// and written in file order into the first-stage work files
// (ReadAndBuild_AllPrimitiveBlock), a bounded number of blocks in flight. A
// large block is itself decoded and prepared on several threads, in slices of
// whole elements, and written as the parts they give one after the other.
//
// The reader refuses, with an error naming the problem and the blob (a
// BuilderError, or the framing's or file layer's error), any input that would
// otherwise give silently wrong work files: no OSMHeader blob
// first, required features it does not know, compressions other than zlib or
// raw, elements not sorted by type then id, negative ids, node ids beyond the
// bucket table, string-table indexes out of range, malformed tag runs, an
// element whose tag text does not fit the matchers' buffer, coordinates outside
// the world. Plain nodes and any granularity and offsets are supported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/workfiles/BuilderRecords.h"
#include "builder/workfiles/FirstStageFiles.h"

namespace tavra::platform {
class PosixFile;
}

namespace tavra::builder {

namespace fs = std::filesystem;

class ReadingBlocks;

// Sizes of the reading stage; the defaults are the program's, tests inject small ones.
struct ReaderOptions {
  // Blocks in flight at most: read, decoded, prepared or being written at
  // once (each with its own buffers, used again for a later block); no more
  // than the task pool has threads.
  std::size_t blobsPerBatch = 20;
  std::int64_t bucketWidth = 8'000'000;  // node ids per bucket file
  std::int64_t bucketCount = 2000;       // bucket files per table
  // When set, ReadPbf widens bucketWidth to a multiple of itself so that the
  // table holds the input's largest node id; when clear, the table is fixed.
  bool widenToLargestNode = true;
  // Write buffer of one bucket file: one piece of the bucket table (32 KiB),
  // written out as soon as it is full and filled again, so that the tables
  // hold little and their memory is used again instead of mapped afresh.
  std::size_t bucketBufferBytes = 32 * 1024;
  // Write buffer of the other work files: a block's tag text of a few hundred
  // KiB goes to its file without a copy, smaller appends gather first.
  std::size_t fileBufferBytes = 256 * 1024;
  std::size_t indexBufferBytes = 1 << 20;      // read buffer while indexing
  std::uint32_t maxElementTagBytes = 1 << 20;  // the matchers' tag buffer
  // In a file of fewer blocks than slicedBelowBlocks (0: than the task pool
  // has threads), a block's groups are cut into slices of whole elements of
  // at least sliceBytes bytes (and of at least the block's bytes over the
  // threads), which are decoded and prepared on several threads, then written
  // one after the other: a block need not be decoded and prepared on one
  // thread while the others wait for it. A file of more blocks keeps the
  // threads busy with whole blocks, which hold less memory than their slices'
  // parts. The files are the same whatever the slices.
  std::int64_t sliceBytes = 64 * 1024;
  std::int32_t slicedBelowBlocks = 0;
  // Memory for the blocks in flight (read, decoded, prepared or being
  // written), bytes; 0: a quarter of the machine's memory. As many blocks are
  // in flight as the estimated memory of the input's largest block fits in
  // it, at least one and at most blobsPerBatch.
  std::int64_t memoryBudgetBytes = 0;
};

// Estimated memory of one block in flight per byte of its inflated size: the
// decoded block and its prepared records (packed one-byte values become
// 8-byte numbers and records), plus the inflated and the read bytes.
inline constexpr std::int64_t kBlockBytesPerInflatedByte = 17;

// The memory budget of the blocks in flight when none is given: a quarter of
// the machine's memory (4 GiB when it cannot be read).
std::int64_t DefaultReadingMemoryBudget() noexcept;

// Totals of the reading, shown in the step log.
struct ReadingTotals {
  std::int64_t nodes = 0;        // "Nodes: "
  std::int64_t taggedNodes = 0;  // "Nodes KV: "
  std::int64_t ways = 0;         // "Ways: "
  std::int64_t relations = 0;    // "Relations: "
  std::int64_t wayNodeRefs = 0;
  std::int64_t members = 0;
  std::int64_t bucketWidth = 0;  // node ids per bucket file, as written (the join reads with it)
};

// `options` as a reading that gave `totals` used them (its node-bucket width),
// for the stages that read its files.
ReaderOptions AsRead(ReaderOptions options, const ReadingTotals& totals);

// The bucket width that makes `count` buckets hold node id `largestNodeId`:
// `width` itself when it does, else the least multiple of it that does.
std::int64_t WidthForLargestNode(std::int64_t width, std::int64_t count, std::int64_t largestNodeId);

class TBasePbf {
 public:
  explicit TBasePbf(ReaderOptions options = {});

  std::string AfileName;  // the input file

  // Indexes the input's blobs; checks the OSMHeader blob.
  void ReadPbf();
  // Decodes every data blob and writes the first-stage files. Before the
  // first node is written it finds the input's largest node id and, when the
  // options allow, widens the node buckets to it.
  void ReadAndBuild_AllPrimitiveBlock(const FirstStageFolders& folders);

  std::vector<FilePosition> TabFilePosition;   // one per "OSMData" blob, in file order
  std::vector<std::int64_t> TabInflatedBound;  // the most bytes each of them inflates to
  std::int32_t NbPrimitiveBlock = 0;
  std::int32_t MaxDataSize = 0;
  std::int64_t MaxNbNode = 0;      // way node references read
  std::int64_t MaxNbNode_Way = 0;  // the same count
  std::int64_t MaxNodeId = -1;     // after reading: the largest node id, -1 without nodes
  ReadingTotals totals;

  // The sizes in use: the node-bucket width as widened by the reading.
  const ReaderOptions& Options() const noexcept { return options_; }

 private:
  // Sets MaxNodeId to the input's largest node id, decoding into the buffers of `blocks`.
  void FindLargestNodeId(const platform::PosixFile& input, ReadingBlocks& blocks);

  // How many blocks may be in flight: as many as the memory budget holds for
  // the largest block (at least one), at most blobsPerBatch, the threads and
  // the blocks.
  std::size_t BlocksInFlight() const;

  // The least bytes of a slice of a block: options_.sliceBytes when the file
  // is cut into slices, else more than any block holds.
  std::int64_t SliceBytes() const;

  // Reads, decodes and prepares the blocks in parallel and writes them in file
  // order; the first fault in file order ends it before anything of its block
  // is written. Sets MaxNodeId to the largest node id written.
  void ReadBlocks(const platform::PosixFile& input, const FirstStageFolders& folders, ReadingBlocks& blocks);

  ReaderOptions options_;
};

}  // namespace tavra::builder
