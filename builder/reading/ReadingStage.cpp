#include "builder/reading/ReadingStage.h"

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <span>

#include "UnitCommune/PbfBlobReader.h"
#include "UnitCommune/pbPBFMessages.h"
#include "builder/BuilderError.h"
#include "builder/reading/FirstStageWriter.h"
#include "platform/PosixFile.h"

namespace tavra::builder {
namespace {

// Dense nodes, ways and relations are decoded; element metadata is not.
constexpr pbf::TDecodeOptions kDecodeOptions{.SkipDenseInfo = true};

// Where blob `blobNumber` stands, for error texts.
std::string BlobPlace(std::int32_t blobNumber, const FilePosition& position) {
  return BlobText(blobNumber) + " at byte " + std::to_string(position.SrcPosition);
}

// The bytes of one blob as read and as inflated, and its decoded block. Each
// decoding thread keeps its own for the whole stage: a blob is then read,
// inflated and decoded into memory already in use instead of fresh pages,
// which cost more to map and clear than the inflating itself.
struct BlobBuffers {
  std::vector<std::uint8_t> raw;
  std::vector<std::uint8_t> payload;
  pbf::TPrimitiveBlockRecord block;
};

// Reads, inflates and decodes one data blob into `block`, over what an earlier
// blob left there.
void DecodeBlob(const platform::PosixFile& input, std::int32_t blobNumber, const FilePosition& position,
                const pbf::TDecodeOptions& options, BlobBuffers& buffers, pbf::TPrimitiveBlockRecord& block) {
  const std::string where = BlobPlace(blobNumber, position);
  std::vector<std::uint8_t>& raw = buffers.raw;
  std::vector<std::uint8_t>& payload = buffers.payload;
  raw.resize(static_cast<std::size_t>(position.SrcDataSize));
  input.ReadExactlyAt(position.SrcPosition, raw.data(), raw.size());
  pbf::DecodeBlobContent(raw.data(), raw.size(), payload, where);
  try {
    pbf::DecodePrimitiveBlockReusing(pbf::ViewOfBuffer(payload.data(), static_cast<std::int64_t>(payload.size())),
                                     block, options);
  } catch (const pbf::EpbError& e) {
    throw BuilderInputError(where + ": bad PrimitiveBlock: " + e.what());
  }
}

// The exception being handled, as a fault of the input when it is the
// preparer's refusal of a block's content.
std::exception_ptr InputFault() {
  try {
    throw;
  } catch (const BuilderInputError&) {
    return std::current_exception();
  } catch (const BuilderError& e) {
    return std::make_exception_ptr(BuilderInputError(e.what()));
  } catch (...) {
    return std::current_exception();
  }
}

// Reads, inflates and decodes one data blob, then prepares its output; any
// fault is kept with the prepared block so that the writer raises it in file
// order.
void PrepareBlob(const platform::PosixFile& input, std::int32_t blobNumber, const FilePosition& position,
                 BlobBuffers& buffers, BlockPreparer& preparer, PreparedBlock& out) {
  try {
    DecodeBlob(input, blobNumber, position, kDecodeOptions, buffers, buffers.block);
    preparer.Prepare(buffers.block, blobNumber, out);
  } catch (...) {
    out.blobNumber = blobNumber;
    out.error = InputFault();
  }
}

// The largest node id of a decoded block, or -1 when it holds no node.
std::int64_t LargestNodeIdOf(const pbf::TPrimitiveBlockRecord& block) {
  std::int64_t largest = -1;
  for (const pbf::TPrimitiveGroupRecord& group : block.Primitivegroup) {
    if (group.XNodes) {
      const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(group.ComptNodes), group.Nodes.size());
      for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, group.Nodes[i].Id);
    }
    if (group.XNodesDense) {
      std::int64_t id = 0;
      for (const std::int64_t delta : group.Dense.Id) {
        id = static_cast<std::int64_t>(static_cast<std::uint64_t>(id) + static_cast<std::uint64_t>(delta));
        largest = std::max(largest, id);
      }
    }
  }
  return largest;
}

// True when a decoded block holds ways or relations: in a sorted input no node follows it.
bool HoldsWaysOrRelations(const pbf::TPrimitiveBlockRecord& block) {
  return std::any_of(block.Primitivegroup.begin(), block.Primitivegroup.end(),
                     [](const pbf::TPrimitiveGroupRecord& group) { return group.XWays || group.XRelations; });
}

// The largest node id of blob `blobNumber` (only its nodes are decoded), -1 when it holds none.
std::int64_t LargestNodeIdOfBlob(const platform::PosixFile& input, std::int32_t blobNumber,
                                 const FilePosition& position) {
  constexpr pbf::TDecodeOptions kNodesOnly{
      .SkipWays = true, .SkipRelations = true, .SkipChangeSets = true, .SkipDenseInfo = true};
  BlobBuffers buffers;
  pbf::TPrimitiveBlockRecord block;
  DecodeBlob(input, blobNumber, position, kNodesOnly, buffers, block);
  const std::int64_t largest = LargestNodeIdOf(block);
  pbf::FinalizePrimitiveBlock(block);
  return largest;
}

// The first fault met by the decoding of a batch, by blob number, so that the
// blobs after it are not decoded: an input refused at a block spends no more
// memory and time on the blocks that follow it.
class FirstFault {
 public:
  void Reset() noexcept { blob_.store(std::numeric_limits<std::int32_t>::max(), std::memory_order_relaxed); }
  void Note(std::int32_t blob) noexcept {
    std::int32_t seen = blob_.load(std::memory_order_relaxed);
    while (blob < seen && !blob_.compare_exchange_weak(seen, blob, std::memory_order_relaxed)) {
    }
  }
  bool After(std::int32_t blob) const noexcept { return blob > blob_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int32_t> blob_{std::numeric_limits<std::int32_t>::max()};
};

}  // namespace

std::int64_t DefaultReadingMemoryBudget() noexcept {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return std::int64_t{4} << 30;
  return static_cast<std::int64_t>(pages) * pageSize / 4;
}

std::int32_t TBasePbf::BatchEnd(std::int32_t first) const {
  const std::int64_t batchBudget = options_.memoryBudgetBytes / 3;
  std::int64_t used = 0;
  std::int32_t last = first;
  while (last < NbPrimitiveBlock && static_cast<std::size_t>(last - first) < options_.blobsPerBatch) {
    const std::int64_t cost = kBlockBytesPerInflatedByte * TabInflatedBound[static_cast<std::size_t>(last)];
    if (last > first && used + cost > batchBudget) break;
    used += cost;
    ++last;
  }
  return last;
}

ReaderOptions AsRead(ReaderOptions options, const ReadingTotals& totals) {
  if (totals.bucketWidth > 0) options.bucketWidth = totals.bucketWidth;
  return options;
}

std::int64_t WidthForLargestNode(std::int64_t width, std::int64_t count, std::int64_t largestNodeId) {
  if (largestNodeId < 0 || largestNodeId / width < count) return width;
  // The least k with k * width * count > largestNodeId.
  const std::int64_t k = largestNodeId / width / count + 1;
  if (k > std::numeric_limits<std::int64_t>::max() / width / count)
    throw BuilderError("the largest node id " + std::to_string(largestNodeId) + " leaves no table of " +
                       std::to_string(count) + " node buckets within 64-bit ids");
  return k * width;
}

TBasePbf::TBasePbf(ReaderOptions options) : options_(options) {
  if (options_.blobsPerBatch == 0 || options_.bucketWidth <= 0 || options_.bucketCount <= 0 ||
      options_.memoryBudgetBytes < 0)
    throw BuilderError("reader options need at least one blob per batch and one bucket of one id");
  // A way reference's bucket is kept in 32 bits, the one past the table's included.
  if (options_.bucketCount >= std::int64_t{std::numeric_limits<std::uint32_t>::max()})
    throw BuilderError("a table of " + std::to_string(options_.bucketCount) + " node buckets is more than the " +
                       std::to_string(std::numeric_limits<std::uint32_t>::max() - 1) + " the reading can number");
  if (options_.memoryBudgetBytes == 0) options_.memoryBudgetBytes = DefaultReadingMemoryBudget();
}

void TBasePbf::ReadPbf() {
  // The shared framing loop checks every blob header, the OSMHeader blob
  // first with its required features, and the file's end; a folder or a
  // named pipe is refused when opened.
  pbf::TPbfBlobReader reader(AfileName, pbf::TFramingRules{.StandardFile = true});
  const platform::PosixFile input = platform::PosixFile::OpenRegular(AfileName, "the input");
  TabFilePosition.clear();
  TabInflatedBound.clear();
  NbPrimitiveBlock = 0;
  MaxDataSize = 0;
  pbf::TBlobFrame frame;
  while (reader.NextFrame(frame)) {
    if (frame.Type != pbf::kBlobTypeData) continue;
    TabFilePosition.push_back(FilePosition{frame.DataOffset, frame.DataSize});
    // The start of the Blob message tells how large its block can be, so that
    // batches are sized by memory before any block is inflated.
    std::uint8_t head[pbf::kBlobHeadBytes];
    const std::size_t headSize = std::min<std::size_t>(sizeof head, static_cast<std::size_t>(frame.DataSize));
    input.ReadExactlyAt(frame.DataOffset, head, headSize);
    TabInflatedBound.push_back(pbf::InflatedSizeBound(head, headSize, frame.DataSize));
    if (frame.DataSize > MaxDataSize) MaxDataSize = frame.DataSize;
    ++NbPrimitiveBlock;
  }
}

void TBasePbf::FindLargestNodeId(const platform::PosixFile& input, std::int32_t known, std::int64_t largestKnown) {
  // A sorted input holds its nodes in a run of blocks at its start, their ids
  // ascending, so the largest node id is in the last block that holds nodes:
  // a binary search over the blocks after the `known` ones decodes about
  // log2(blocks) of them to find it. An input that is not sorted is refused
  // while it is read, at its first element out of order; a block that fails
  // to decode ends the search, and the reading reports it in file order.
  MaxNodeId = largestKnown;
  std::int32_t low = known - 1, high = NbPrimitiveBlock;  // nodes end after block `low`, by block `high`
  while (high - low > 1) {
    const std::int32_t middle = low + (high - low) / 2;
    std::int64_t largest = -1;
    try {
      largest = LargestNodeIdOfBlob(input, middle, TabFilePosition[static_cast<std::size_t>(middle)]);
    } catch (const std::exception&) {
      return;
    }
    if (largest >= 0) {
      low = middle;
      MaxNodeId = std::max(MaxNodeId, largest);
    } else {
      high = middle;
    }
  }
}

void TBasePbf::ReadAndBuild_AllPrimitiveBlock(const FirstStageFolders& folders) {
  const platform::PosixFile input = platform::PosixFile::OpenRegular(AfileName, "the input");
  tbb::enumerable_thread_specific<BlobBuffers> buffers;
  // One prepared block per blob of a batch: the batch's blobs are read,
  // decoded and prepared in parallel, then written in file order.
  std::vector<PreparedBlock> slots(options_.blobsPerBatch);
  FirstFault fault;
  const std::int32_t first = BatchEnd(0);

  // The first batch is decoded before anything is prepared: its blocks give
  // the largest node id for free when the nodes end among them (small
  // inputs), and the node buckets are sized before the first node goes to one.
  std::vector<pbf::TPrimitiveBlockRecord> decoded(static_cast<std::size_t>(first));
  tbb::parallel_for(0, first, [&](std::int32_t i) {
    PreparedBlock& slot = slots[static_cast<std::size_t>(i)];
    slot.Clear();
    if (fault.After(i)) return;  // never written: the fault before it ends the run
    try {
      DecodeBlob(input, i, TabFilePosition[static_cast<std::size_t>(i)], kDecodeOptions, buffers.local(),
                 decoded[static_cast<std::size_t>(i)]);
    } catch (...) {
      slot.blobNumber = i;
      slot.error = std::current_exception();
      fault.Note(i);
    }
  });
  const auto decodedFine = [&](std::int32_t i) { return !slots[static_cast<std::size_t>(i)].error; };
  std::int64_t largest = -1;
  bool nodesEnd = false;
  bool allFine = true;
  for (std::int32_t i = 0; i < first && !nodesEnd; ++i) {
    allFine = decodedFine(i);
    if (!allFine) break;  // the run stops there
    largest = std::max(largest, LargestNodeIdOf(decoded[static_cast<std::size_t>(i)]));
    nodesEnd = HoldsWaysOrRelations(decoded[static_cast<std::size_t>(i)]);
  }
  MaxNodeId = largest;
  if (!nodesEnd && allFine && first < NbPrimitiveBlock) FindLargestNodeId(input, first, largest);
  if (options_.widenToLargestNode)
    options_.bucketWidth = WidthForLargestNode(options_.bucketWidth, options_.bucketCount, MaxNodeId);

  FirstStageWriter writer(folders, options_);
  tbb::enumerable_thread_specific<BlockPreparer> preparers(options_);
  tbb::parallel_for(0, first, [&](std::int32_t i) {
    PreparedBlock& slot = slots[static_cast<std::size_t>(i)];
    pbf::TPrimitiveBlockRecord& block = decoded[static_cast<std::size_t>(i)];
    if (decodedFine(i) && !fault.After(i)) {
      try {
        preparers.local().Prepare(block, i, slot);
      } catch (...) {
        slot.blobNumber = i;
        slot.error = InputFault();
        fault.Note(i);
      }
    }
    pbf::FinalizePrimitiveBlock(block);
  });
  std::vector<pbf::TPrimitiveBlockRecord>().swap(decoded);
  if (first > 0) writer.WriteBatch(std::span<PreparedBlock>(slots.data(), static_cast<std::size_t>(first)));

  std::int32_t IndLDeb = first;
  while (IndLDeb < NbPrimitiveBlock) {
    const std::int32_t last = BatchEnd(IndLDeb);
    fault.Reset();
    // The writer still writes the previous batch meanwhile.
    tbb::parallel_for(IndLDeb, last, [&](std::int32_t i) {
      PreparedBlock& slot = slots[static_cast<std::size_t>(i - IndLDeb)];
      slot.Clear();
      if (fault.After(i)) return;  // never written: the fault before it ends the run
      PrepareBlob(input, i, TabFilePosition[static_cast<std::size_t>(i)], buffers.local(), preparers.local(), slot);
      if (slot.error) fault.Note(i);
    });
    writer.WriteBatch(std::span<PreparedBlock>(slots.data(), static_cast<std::size_t>(last - IndLDeb)));
    IndLDeb = last;
  }
  writer.Close();
  totals = writer.Totals();
  totals.bucketWidth = options_.bucketWidth;
  MaxNbNode = totals.wayNodeRefs;
  MaxNbNode_Way = totals.wayNodeRefs;
}

}  // namespace tavra::builder
