#include "builder/reading/ReadingStage.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_group.h>
#include <oneapi/tbb/task_arena.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "UnitCommune/KeptRoom.h"
#include "UnitCommune/PbfBlobReader.h"
#include "UnitCommune/pbPBFMessages.h"
#include "builder/BuilderError.h"
#include "builder/reading/FirstStageWriter.h"
#include "platform/PosixFile.h"

namespace tavra::builder {
namespace {

// Dense nodes, ways and relations are decoded, the ways into arrays their
// group shares; element metadata is not.
constexpr pbf::TDecodeOptions kDecodeOptions{.SkipDenseInfo = true, .FlatWays = true};

// Where blob `blobNumber` stands, for error texts.
std::string BlobPlace(std::int32_t blobNumber, const FilePosition& position) {
  return BlobText(blobNumber) + " at byte " + std::to_string(position.SrcPosition);
}

// One task of the decoding of a block: a slice, or one field of a slice of
// dense nodes.
struct SliceTask {
  std::size_t slice = 0;
  const pbf::TFieldView* denseField = nullptr;
};

// Room for the bytes of a blob as read from the file, not cleared first: the
// read fills it, and clearing megabytes that are at once written over cost
// as much as reading them. It grows as kept room does (KeptRoom).
class ReadRoom {
 public:
  std::uint8_t* Take(std::size_t bytes) {
    if (bytes > capacity_) {
      capacity_ = pbf::KeptRoom(bytes, capacity_);
      bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity_);
    }
    return bytes_.get();
  }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t capacity_ = 0;
};

// The bytes of one blob as read and as inflated, and its decoded block. They
// are kept for the blobs that follow: a blob is then read, inflated and
// decoded into memory already in use instead of fresh pages, which cost more
// to map and clear than the inflating itself.
struct BlobBuffers {
  ReadRoom raw;
  std::vector<std::uint8_t> payload;
  pbf::TPrimitiveBlockRecord block;  // one group record per slice
  std::vector<pbf::TGroupSlice> slices;
  std::vector<std::vector<pbf::TFieldView>> denseFields;  // of each slice of dense nodes
  std::vector<SliceTask> sliceTasks;
  std::vector<std::exception_ptr> sliceFaults;
  std::vector<std::size_t> denseFirsts;  // of the parts of a group of dense nodes
  std::vector<BlockPreparer::DenseStart> denseStarts;
};

// The threads of the task pool, at least one.
std::size_t PoolThreads() {
  return static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
}

// Decodes the slices of a block, in parallel when there are several (the
// fields of a slice of dense nodes each on its own); the first fault in block
// order is raised, whichever thread met it first.
void DecodeSlices(const pbf::TDecodeOptions& options, BlobBuffers& buffers, pbf::TPrimitiveBlockRecord& block) {
  const std::vector<pbf::TGroupSlice>& slices = buffers.slices;
  std::vector<SliceTask>& tasks = buffers.sliceTasks;
  tasks.clear();
  buffers.denseFields.resize(std::max(buffers.denseFields.size(), slices.size()));
  for (std::size_t i = 0; i < slices.size(); ++i) {
    std::vector<pbf::TFieldView>& fields = buffers.denseFields[i];
    if (pbf::SplitDenseNodesSlice(slices[i], block.Primitivegroup[i], options, fields)) {
      for (const pbf::TFieldView& field : fields) tasks.push_back(SliceTask{i, &field});
    } else {
      tasks.push_back(SliceTask{i, nullptr});
    }
  }
  const auto decode = [&](const SliceTask& task) {
    pbf::TPrimitiveGroupRecord& group = block.Primitivegroup[task.slice];
    if (task.denseField != nullptr)
      pbf::DecodeDenseNodesField(*task.denseField, group.Dense, options);
    else
      pbf::DecodePrimitiveGroupSlice(slices[task.slice], group, options);
  };
  if (tasks.size() <= 1) {
    for (const SliceTask& task : tasks) decode(task);
    return;
  }
  std::vector<std::exception_ptr>& faults = buffers.sliceFaults;
  faults.assign(tasks.size(), nullptr);
  // This thread waits for the slices, not for another block it might take up meanwhile.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(std::size_t{0}, tasks.size(), [&](std::size_t i) {
      try {
        decode(tasks[i]);
      } catch (...) {
        faults[i] = std::current_exception();
      }
    });
  });
  for (const std::exception_ptr& fault : faults)
    if (fault) std::rethrow_exception(fault);
}

// The bytes of a blob as the file holds them, read into `buffers`.
const std::uint8_t* ReadBlobBytes(const platform::PosixFile& input, const FilePosition& position,
                                  BlobBuffers& buffers) {
  const auto rawBytes = static_cast<std::size_t>(position.SrcDataSize);
  std::uint8_t* raw = buffers.raw.Take(rawBytes);
  input.ReadExactlyAt(position.SrcPosition, raw, rawBytes);
  return raw;
}

// Reads, inflates and decodes one data blob into `block`, over what an earlier
// blob left there, its groups cut into slices of at least `sliceBytes` and of
// the block's bytes over the threads.
void DecodeBlob(const platform::PosixFile& input, std::int32_t blobNumber, const FilePosition& position,
                const pbf::TDecodeOptions& options, std::int64_t sliceBytes, BlobBuffers& buffers,
                pbf::TPrimitiveBlockRecord& block) {
  const std::string where = BlobPlace(blobNumber, position);
  std::vector<std::uint8_t>& payload = buffers.payload;
  const std::uint8_t* raw = ReadBlobBytes(input, position, buffers);
  pbf::DecodeBlobContent(raw, static_cast<std::size_t>(position.SrcDataSize), payload, where);
  try {
    const auto bytes = static_cast<std::int64_t>(payload.size());
    const std::int64_t perThread = bytes / static_cast<std::int64_t>(PoolThreads()) + 1;
    pbf::DecodePrimitiveBlockSlices(pbf::ViewOfBuffer(payload.data(), bytes), block, options,
                                    std::max(sliceBytes, perThread), buffers.slices);
    DecodeSlices(options, buffers, block);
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

// The largest node id of blob `blobNumber`, decoded into `buffers` (only its
// nodes unless `whole`), -1 when it holds none.
std::int64_t LargestNodeIdOfBlob(const platform::PosixFile& input, std::int32_t blobNumber,
                                 const FilePosition& position, bool whole, std::int64_t sliceBytes,
                                 BlobBuffers& buffers) {
  constexpr pbf::TDecodeOptions kNodesOnly{
      .SkipWays = true, .SkipRelations = true, .SkipChangeSets = true, .SkipDenseInfo = true};
  DecodeBlob(input, blobNumber, position, whole ? kDecodeOptions : kNodesOnly, sliceBytes, buffers, buffers.block);
  return LargestNodeIdOf(buffers.block);
}

// Bytes of a block's start first inflated to see whether it holds nodes: a
// block of nodes of a real file begins with a string table of a few hundred
// bytes to a few kilobytes. A longer one is inflated past as far as needed.
constexpr std::size_t kBlockStartBytes = 4096;

// What a search probe learnt of a blob: whether it holds nodes, and its
// largest node id when its nodes were decoded (else -1).
struct NodeProbe {
  bool nodes = false;
  std::int64_t largest = -1;
};

// Whether blob `blobNumber` holds nodes, from the start of its block when that
// tells, else from its nodes decoded into `buffers`.
NodeProbe ProbeForNodes(const platform::PosixFile& input, std::int32_t blobNumber, const FilePosition& position,
                        std::int64_t sliceBytes, BlobBuffers& buffers) {
  const std::string where = BlobPlace(blobNumber, position);
  const std::uint8_t* raw = ReadBlobBytes(input, position, buffers);
  std::size_t bytes = kBlockStartBytes;
  for (;;) {
    const std::size_t blockSize =
        pbf::DecodeBlobContentStart(raw, static_cast<std::size_t>(position.SrcDataSize), bytes, buffers.payload, where);
    const pbf::TBlockStartLook look = pbf::LookAtBlockStart(buffers.payload.data(), buffers.payload.size(), blockSize);
    if (look.Nodes != pbf::TBlockStartNodes::Unknown)
      return NodeProbe{.nodes = look.Nodes == pbf::TBlockStartNodes::Nodes};
    if (look.BytesNeeded == 0) break;
    bytes = std::max(look.BytesNeeded, 2 * bytes);  // at most a few rounds for any block
  }
  const std::int64_t largest = LargestNodeIdOfBlob(input, blobNumber, position, false, sliceBytes, buffers);
  return NodeProbe{.nodes = largest >= 0, .largest = largest};
}

// One block in flight: its blob's bytes and decoded block, its preparers and
// its prepared output in parts, all kept for the later blocks it carries.
struct BlockInFlight {
  explicit BlockInFlight(const ReaderOptions& readerOptions) : options(readerOptions) {}
  ReaderOptions options;  // of the preparers
  std::int32_t blobNumber = 0;
  std::int32_t decoded = -1;  // the blob whose whole block `buffers` hold, ready to prepare; -1: none
  BlobBuffers buffers;
  std::vector<BlockPreparer> preparers;  // one per part, made when first needed
  std::vector<PreparedBlock> parts;      // the first `partCount` hold the block's output, in order
  std::size_t partCount = 0;

  // Makes room for `count` parts of output.
  void UseParts(std::size_t count) {
    while (preparers.size() < count) preparers.emplace_back(options);
    if (parts.size() < count) parts.resize(count);
    partCount = count;
  }
  // The output of a block refused before it was prepared.
  void Refuse(std::int32_t blob, std::exception_ptr error) {
    UseParts(1);
    parts[0].Clear();
    parts[0].blobNumber = blob;
    parts[0].error = std::move(error);
  }
  std::span<PreparedBlock> Prepared() { return {parts.data(), partCount}; }
  bool Faulty() const {
    return std::any_of(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(partCount),
                       [](const PreparedBlock& part) { return part.error != nullptr; });
  }
};

// The parts of a block whose one group is a large group of dense nodes, by
// ranges of its nodes: as many as its bytes hold slices of `sliceBytes`, at
// most as many as threads; 0 when the block is not such a one.
std::size_t DenseParts(const pbf::TPrimitiveBlockRecord& block, std::size_t bytes, std::int64_t sliceBytes) {
  if (block.Primitivegroup.size() != 1) return 0;
  const pbf::TPrimitiveGroupRecord& group = block.Primitivegroup[0];
  if (!group.XNodesDense || group.XNodes || group.XWays || group.XRelations) return 0;
  const auto slices = static_cast<std::size_t>(static_cast<std::int64_t>(bytes) / sliceBytes);
  return std::min({slices, PoolThreads(), group.Dense.Id.size()});
}

// Reads, inflates and decodes one data blob, unless `block` holds it decoded
// already, then prepares its output: its slices shared out in runs of
// consecutive ones, one part each, or a large group of dense nodes in ranges
// of its nodes, at most as many parts as threads, prepared in parallel. Any
// fault is kept with the prepared parts so that the writer raises it in file
// order.
void PrepareBlob(const platform::PosixFile& input, std::int32_t blobNumber, const FilePosition& position,
                 std::int64_t sliceBytes, bool decoded, BlockInFlight& block) {
  BlobBuffers& buffers = block.buffers;
  try {
    if (!decoded) DecodeBlob(input, blobNumber, position, kDecodeOptions, sliceBytes, buffers, buffers.block);
  } catch (...) {
    block.Refuse(blobNumber, InputFault());
    return;
  }
  const std::size_t groups = buffers.block.Primitivegroup.size();
  std::size_t parts = std::clamp<std::size_t>(groups, 1, PoolThreads());
  const std::size_t denseParts = DenseParts(buffers.block, buffers.payload.size(), sliceBytes);
  std::vector<BlockPreparer::DenseStart>& denseStarts = buffers.denseStarts;
  denseStarts.clear();
  if (denseParts > 1) {
    const std::size_t nodes = buffers.block.Primitivegroup[0].Dense.Id.size();
    std::vector<std::size_t>& firsts = buffers.denseFirsts;
    firsts.clear();
    for (std::size_t p = 0; p < denseParts; ++p) firsts.push_back(p * nodes / denseParts);
    // Nodes whose tags cannot be told apart are prepared whole, which reports them.
    if (BlockPreparer::DenseStarts(buffers.block.Primitivegroup[0].Dense, firsts, denseStarts)) {
      parts = denseParts;
      denseStarts.push_back(BlockPreparer::DenseStart{.node = nodes});  // the end of the last part
    }
  }
  block.UseParts(parts);
  const auto preparePart = [&](std::size_t p) {
    PreparedBlock& out = block.parts[p];
    try {
      if (denseStarts.empty())
        block.preparers[p].Prepare(buffers.block, p * groups / parts, (p + 1) * groups / parts, blobNumber, out);
      else
        block.preparers[p].PrepareDense(buffers.block, 0, denseStarts[p], denseStarts[p + 1].node, blobNumber, out);
    } catch (...) {
      out.blobNumber = blobNumber;
      out.error = InputFault();
    }
  };
  if (parts == 1) {
    preparePart(0);
    return;
  }
  tbb::this_task_arena::isolate([&] { tbb::parallel_for(std::size_t{0}, parts, preparePart); });
}

// The first fault met by the preparing, by blob number, so that the blobs
// after it are not decoded: an input refused at a block spends no more memory
// and time on the blocks that follow it.
class FirstFault {
 public:
  void Note(std::int32_t blob) noexcept {
    std::int32_t seen = blob_.load(std::memory_order_relaxed);
    while (blob < seen && !blob_.compare_exchange_weak(seen, blob, std::memory_order_relaxed)) {
    }
  }
  bool After(std::int32_t blob) const noexcept { return blob > blob_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int32_t> blob_{std::numeric_limits<std::int32_t>::max()};
};

// Frees a decoded block's groups on several threads: a decoded group of
// relations holds vectors for every relation.
void FreeGroups(pbf::TPrimitiveBlockRecord& block) {
  std::vector<pbf::TPrimitiveGroupRecord>& groups = block.Primitivegroup;
  tbb::parallel_for(std::size_t{0}, groups.size(), [&](std::size_t g) { pbf::FinalizePrimitiveGroup(groups[g]); });
}

// Memory of the blocks in flight that carry no later blob, handed back on
// tasks of its own while the other blocks are still read, prepared and
// written: left to the stage's end, their tens of rooms were unmapped one
// after the other, each call waiting for the address-space lock, in 7 to 12 %
// of the stage. The stage waits for these tasks before it ends.
class SpentRooms {
 public:
  SpentRooms() = default;
  ~SpentRooms() {
    try {
      tasks_.wait();
    } catch (...) {  // what a task could not free is freed with its task
    }
  }
  SpentRooms(const SpentRooms&) = delete;
  SpentRooms& operator=(const SpentRooms&) = delete;

  // Frees a block's decoded buffers, the block left with empty ones.
  void HandBack(BlobBuffers& buffers) {
    auto spent = std::make_shared<BlobBuffers>(std::exchange(buffers, BlobBuffers{}));
    tasks_.run([spent] {
      FreeGroups(spent->block);
      *spent = BlobBuffers{};
    });
  }
  // Frees the memory `rooms` held, `rooms` left empty.
  template <class Rooms>
  void HandBack(std::vector<Rooms>& rooms) {
    auto spent = std::make_shared<std::vector<Rooms>>(std::exchange(rooms, std::vector<Rooms>{}));
    tasks_.run([spent] { spent->clear(); });
  }
  void Wait() { tasks_.wait(); }

 private:
  tbb::task_group tasks_;
};

}  // namespace

// The blocks in flight, made once for the stage: the search for the largest
// node id decodes into their buffers before the reading does.
class ReadingBlocks {
 public:
  ReadingBlocks(std::size_t count, const ReaderOptions& options) {
    all_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) all_.push_back(std::make_unique<BlockInFlight>(options));
    for (const auto& block : all_) spare_.push_back(block.get());
  }
  // What the blocks still hold goes back on several threads.
  ~ReadingBlocks() {
    try {
      tbb::parallel_for(std::size_t{0}, all_.size(), [&](std::size_t i) {
        FreeGroups(all_[i]->buffers.block);
        all_[i].reset();
      });
    } catch (...) {  // what is left is freed here, on this thread
    }
  }
  ReadingBlocks(const ReadingBlocks&) = delete;
  ReadingBlocks& operator=(const ReadingBlocks&) = delete;
  std::size_t Count() const noexcept { return all_.size(); }
  BlockInFlight& At(std::size_t i) { return *all_[i]; }
  // Gives every block's preparers `options` (the bucket width found).
  void Prepare(const ReaderOptions& options) {
    for (const auto& block : all_) {
      block->options = options;
      block->preparers.clear();
    }
  }
  // A block not in flight for blob `blob` (there are as many as the pipeline
  // has tokens): the one that holds it decoded, else the one whose decoded
  // blob is needed least soon.
  BlockInFlight* Take(std::int32_t blob) {
    const std::lock_guard lock(mutex_);
    auto best = spare_.begin();
    for (auto it = spare_.begin(); it != spare_.end(); ++it) {
      if ((*it)->decoded == blob) {
        best = it;
        break;
      }
      if ((*it)->decoded < (*best)->decoded) best = it;
    }
    BlockInFlight* block = *best;
    spare_.erase(best);
    block->blobNumber = blob;
    return block;
  }
  void Give(BlockInFlight* block) {
    const std::lock_guard lock(mutex_);
    spare_.push_back(block);
  }

 private:
  std::vector<std::unique_ptr<BlockInFlight>> all_;
  std::vector<BlockInFlight*> spare_;
  std::mutex mutex_;
};

std::int64_t DefaultReadingMemoryBudget() noexcept {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return std::int64_t{4} << 30;
  return static_cast<std::int64_t>(pages) * pageSize / 4;
}

std::size_t TBasePbf::BlocksInFlight() const {
  std::int64_t largest = 1;
  for (const std::int64_t bound : TabInflatedBound) largest = std::max(largest, bound);
  const std::int64_t cost = largest > options_.memoryBudgetBytes / kBlockBytesPerInflatedByte
                                ? options_.memoryBudgetBytes
                                : kBlockBytesPerInflatedByte * largest;
  const auto fit = static_cast<std::size_t>(std::max<std::int64_t>(1, options_.memoryBudgetBytes / cost));
  // More blocks than threads would only wait for the writer, each in memory
  // of its own that is mapped and cleared when first used.
  const auto blocks = static_cast<std::size_t>(std::max(1, NbPrimitiveBlock));
  return std::min({options_.blobsPerBatch, fit, PoolThreads(), blocks});
}

std::int64_t TBasePbf::SliceBytes() const {
  const auto below =
      options_.slicedBelowBlocks > 0 ? static_cast<std::size_t>(options_.slicedBelowBlocks) : PoolThreads();
  return static_cast<std::size_t>(std::max(0, NbPrimitiveBlock)) < below ? options_.sliceBytes
                                                                         : std::numeric_limits<std::int64_t>::max();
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
      options_.memoryBudgetBytes < 0 || options_.sliceBytes <= 0 || options_.slicedBelowBlocks < 0)
    throw BuilderError(
        "reader options need at least one blob per batch, one bucket of one id and slices of at least one byte");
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

void TBasePbf::FindLargestNodeId(const platform::PosixFile& input, ReadingBlocks& blocks) {
  // A sorted input holds its nodes in a run of blocks at its start, their ids
  // ascending, so the largest node id is in the last block that holds nodes.
  // A search of as many ways as there are threads finds it: each round looks
  // at blocks spread evenly over the blocks left, in parallel, and keeps the
  // part between the last that holds nodes and the first that does not (3
  // rounds for 400 blocks on 8 threads). A look inflates only the start of a
  // block, which tells what its first group holds; the last block of nodes is
  // then decoded for its largest id. An input that is not sorted is refused
  // while it is read, at its first element out of order; a block that fails
  // to inflate or decode ends the search, and the reading reports it in file
  // order.
  MaxNodeId = -1;
  const auto ways = std::min(static_cast<std::int64_t>(std::max(1, tbb::this_task_arena::max_concurrency())),
                             static_cast<std::int64_t>(blocks.Count()));
  // A file of no more blocks than that is decoded whole in one round, and
  // its blocks are prepared from there.
  const bool whole = NbPrimitiveBlock <= ways;
  std::int32_t low = -1, high = NbPrimitiveBlock;  // nodes end after block `low`, by block `high`
  std::vector<std::int32_t> probes;
  std::int64_t lowLargest = -1;  // the largest node id of block `low`, -1 while not decoded
  std::vector<NodeProbe> found;
  std::vector<std::uint8_t> failed;
  bool failure = false;
  while (!failure && high - low > 1) {
    const std::int64_t span = high - low;
    const std::int64_t count = std::min(ways, span - 1);
    probes.clear();
    for (std::int64_t k = 1; k <= count; ++k) probes.push_back(static_cast<std::int32_t>(low + k * span / (count + 1)));
    found.assign(probes.size(), NodeProbe{});
    failed.assign(probes.size(), 0);
    tbb::parallel_for(std::size_t{0}, probes.size(), [&](std::size_t k) {
      BlockInFlight& block = blocks.At(k);
      block.decoded = -1;
      const FilePosition& position = TabFilePosition[static_cast<std::size_t>(probes[k])];
      try {
        if (whole) {
          const std::int64_t largest =
              LargestNodeIdOfBlob(input, probes[k], position, true, SliceBytes(), block.buffers);
          found[k] = NodeProbe{.nodes = largest >= 0, .largest = largest};
          block.decoded = probes[k];
        } else {
          found[k] = ProbeForNodes(input, probes[k], position, SliceBytes(), block.buffers);
        }
      } catch (const std::exception&) {
        failed[k] = 1;
      }
    });
    for (std::size_t k = 0; k < probes.size(); ++k) {
      if (failed[k] != 0) {
        failure = true;
        break;
      }
      if (!found[k].nodes) {
        high = probes[k];
        break;
      }
      low = probes[k];
      lowLargest = found[k].largest;
      MaxNodeId = std::max(MaxNodeId, lowLargest);
    }
  }
  if (low < 0 || lowLargest >= 0) return;
  try {
    MaxNodeId = std::max(MaxNodeId, LargestNodeIdOfBlob(input, low, TabFilePosition[static_cast<std::size_t>(low)],
                                                        false, SliceBytes(), blocks.At(0).buffers));
  } catch (const std::exception&) {  // the reading reports it in file order
  }
}

void TBasePbf::ReadBlocks(const platform::PosixFile& input, const FirstStageFolders& folders, ReadingBlocks& blocks) {
  FirstStageWriter writer(folders, options_);
  const std::size_t inFlight = blocks.Count();
  FirstFault fault;
  std::int32_t next = 0;
  // Once every blob is taken, a block prepared or written is done with that
  // part of its memory for good.
  std::atomic<bool> allTaken{false};
  SpentRooms spent;
  MaxNodeId = -1;
  // Blocks are read, decoded and prepared in parallel and written strictly in
  // file order, each as soon as the one before it is written: no block waits
  // for others read beside it, and at most `inFlight` blocks hold memory.
  tbb::parallel_pipeline(
      inFlight,
      tbb::make_filter<void, BlockInFlight*>(tbb::filter_mode::serial_in_order,
                                             [&](tbb::flow_control& control) -> BlockInFlight* {
                                               // Nothing after a fault is read: that fault ends the run.
                                               if (next >= NbPrimitiveBlock || fault.After(next)) {
                                                 control.stop();
                                                 return nullptr;
                                               }
                                               BlockInFlight* block = blocks.Take(next++);
                                               if (next == NbPrimitiveBlock) allTaken.store(true);
                                               return block;
                                             }) &
          tbb::make_filter<BlockInFlight*, BlockInFlight*>(
              tbb::filter_mode::parallel,
              [&](BlockInFlight* block) {
                const std::int32_t i = block->blobNumber;
                if (fault.After(i)) {  // never written: the fault before it ends the run
                  block->UseParts(1);
                  block->parts[0].Clear();
                  return block;
                }
                PrepareBlob(input, i, TabFilePosition[static_cast<std::size_t>(i)], SliceBytes(), block->decoded == i,
                            *block);
                block->decoded = -1;
                if (block->Faulty()) fault.Note(i);
                if (allTaken.load()) spent.HandBack(block->buffers);
                return block;
              }) &
          tbb::make_filter<BlockInFlight*, void>(tbb::filter_mode::serial_in_order, [&](BlockInFlight* block) {
            writer.WriteBlock(block->Prepared());
            // The nodes ascend through the file: a block's last is the largest so far.
            for (const PreparedBlock& part : block->Prepared())
              if (!part.nodes.empty()) MaxNodeId = std::max(MaxNodeId, part.nodes.back().id);
            if (allTaken.load()) {
              block->partCount = 0;
              spent.HandBack(block->parts);
              spent.HandBack(block->preparers);
            }
            blocks.Give(block);
          }));
  writer.Close();
  spent.Wait();
  totals = writer.Totals();
  totals.bucketWidth = options_.bucketWidth;
  MaxNbNode = totals.wayNodeRefs;
  MaxNbNode_Way = totals.wayNodeRefs;
}

void TBasePbf::ReadAndBuild_AllPrimitiveBlock(const FirstStageFolders& folders) {
  const platform::PosixFile input = platform::PosixFile::OpenRegular(AfileName, "the input");
  ReadingBlocks blocks(BlocksInFlight(), options_);
  // The node buckets are sized before the first node goes to one.
  if (options_.widenToLargestNode) {
    FindLargestNodeId(input, blocks);
    options_.bucketWidth = WidthForLargestNode(options_.bucketWidth, options_.bucketCount, MaxNodeId);
    blocks.Prepare(options_);
  }
  ReadBlocks(input, folders, blocks);
}

}  // namespace tavra::builder
