// The writing step of the reading stage: decoded blocks spread into the
// first-stage work files (node and way-reference buckets, element records, tag
// and role strings).
//
// It runs in two halves. BlockPreparer turns one decoded block into a
// PreparedBlock on any thread: every record and string of the block, with file
// offsets and ordinals counted from the block's own start and the bucket
// records grouped by bucket. A large block may be prepared in parts, each
// from a run of its groups on a thread of its own, counted from the part's own
// start. FirstStageWriter then takes the prepared blocks strictly in file
// order, gives each block (and each part of one) its starting offsets and
// ordinals, and appends it to the files, one task per file, so each bucket
// gets one append per part instead of one per record. The caller prepares the
// blocks that follow meanwhile.
//
// The preparer refuses input that would break what later stages rely on: kinds
// out of order, ids not ascending, negative ids, node ids beyond the bucket
// table (a way's reference above it only names a missing node), coordinates off the world, tag text beyond the matchers' buffer. A
// block's fault is kept with the block and raised by the writer in file order,
// so the first fault of the file is the one reported.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/task_group.h>

#include "UnitCommune/pbPBFMessages.h"
#include "builder/reading/ReadingStage.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder {

// Element kinds in the order a sorted input holds them.
enum class ElementKind { None = 0, Node = 1, Way = 2, Relation = 3 };

// The last element met, for the sort-order check.
struct ElementPlace {
  ElementKind kind = ElementKind::None;
  std::int64_t id = -1;
};

// Raises BuilderError when element `kind` `id` of blob `blobNumber` may not
// follow `previous` (negative id, kind out of order, id not ascending).
void CheckElementOrder(const ElementPlace& previous, ElementKind kind, std::int64_t id, std::int32_t blobNumber);

// The records of one bucket inside a prepared block: [begin, end) of its vector.
struct BucketRun {
  std::int64_t bucket = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Where a block's output starts in the files: filled in by the writer.
struct BlockBases {
  std::int64_t wayRef = 0;       // way-reference ordinal (OrdreWay, IdxNode)
  std::int64_t member = 0;       // member ordinal (OrdreRel)
  std::uint64_t keyValNode = 0;  // byte offsets in the string files
  std::uint64_t keyValWay = 0;
  std::uint64_t keyValRel = 0;
  std::uint64_t role = 0;
};

// An allocator whose resize leaves new elements uninitialised (value-less
// construction), for buffers that are written over at once.
template <class T>
struct OverwriteAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = OverwriteAllocator<U>;
  };
  OverwriteAllocator() = default;
  template <class U>
  explicit OverwriteAllocator(const OverwriteAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// Tag and role text of a block: each element's text is laid down where the
// buffer grows, so that growth need not clear it first (clearing a block's
// megabyte of way tags before copying them in took as long as the copy).
using TextBytes = std::vector<std::uint8_t, OverwriteAllocator<std::uint8_t>>;

// One block's output. Ordinals and string offsets count from the block's start.
struct PreparedBlock {
  std::int32_t blobNumber = 0;
  std::exception_ptr error;           // the block's first fault, raised in file order
  std::optional<ElementPlace> first;  // its first element, once that passed its own checks
  ElementPlace last;                  // its last element

  std::vector<TNode> nodes;  // grouped by bucket, input order within a bucket
  std::vector<BucketRun> nodeRuns;
  std::vector<TRefTri> wayRefs;  // grouped by bucket, input order within a bucket
  std::vector<BucketRun> wayRefRuns;
  std::int64_t wayRefCount = 0;

  std::vector<TNodeKV> nodesKV;
  TextBytes keyValNode;
  std::vector<TWay_Idx> ways;
  TextBytes keyValWay;
  std::vector<TRel> relations;
  std::vector<TRelRef> members;
  TextBytes keyValRel;
  TextBytes roles;
  std::vector<RecordId> nodeMembers;

  BlockBases bases;

  // Empties the block for reuse, keeping its capacity.
  void Clear();
};

// Turns decoded blocks into prepared ones. One preparer per thread; it reads
// nothing but its own state and the block.
class BlockPreparer {
 public:
  explicit BlockPreparer(const ReaderOptions& options);

  // Fills `out` (cleared first) from `block`, its ways decoded into flat
  // arrays (TDecodeOptions::FlatWays); raises BuilderError at the first
  // fault, leaving `out.first` set when the block's first element passed.
  void Prepare(const pbf::TPrimitiveBlockRecord& block, std::int32_t blobNumber, PreparedBlock& out);
  // The same from the block's groups [firstGroup, endGroup) only: one part of
  // a block prepared in parts on several threads. The parts of a block,
  // written one after the other as blocks of their own, give the files its
  // whole preparing gives, and its first fault.
  void Prepare(const pbf::TPrimitiveBlockRecord& block, std::size_t firstGroup, std::size_t endGroup,
               std::int32_t blobNumber, PreparedBlock& out);

  // Where a part of a group of dense nodes starts: its first node, the sums
  // of the deltas of the nodes before it and its first keys_vals entry.
  struct DenseStart {
    std::size_t node = 0;
    std::int64_t id = 0;
    std::int64_t lat = 0;
    std::int64_t lon = 0;
    std::size_t keyVal = 0;
  };
  // The starts of the parts of `dense` that begin at nodes `firsts` (ascending,
  // the first 0); false, with no starts, when its keys_vals do not tell where
  // a node's tags end (its whole preparing then reports that).
  static bool DenseStarts(const pbf::TDenseNodesRecord& dense, std::span<const std::size_t> firsts,
                          std::vector<DenseStart>& starts);
  // The same as Prepare from the nodes [start.node, endNode) of the dense
  // nodes of the block's group `group`, when that is the block's only one.
  void PrepareDense(const pbf::TPrimitiveBlockRecord& block, std::size_t group, const DenseStart& start,
                    std::size_t endNode, std::int32_t blobNumber, PreparedBlock& out);

 private:
  void EnterKind(ElementKind kind, std::int64_t id);
  // One node; its tags are the pairs gathered in tagPairs_.
  void PrepareNode(std::int64_t id, std::int64_t rawLat, std::int64_t rawLon);
  // Appends the strings of tagPairs_ to `out`; returns their byte count.
  std::uint64_t AppendTagText(TextBytes& out, const char* kind, std::int64_t id);
  const pbf::TByteArray& String(std::int64_t index, const char* what, const char* kind, std::int64_t id);
  // Raises the error of a string index out of range or of a string that holds a zero byte.
  [[noreturn]] void RefuseString(std::int64_t index, const char* what, const char* kind, std::int64_t id) const;
  // The nodes [start.node, endNode) of `dense`.
  void PrepareDenseNodes(const pbf::TDenseNodesRecord& dense, const DenseStart& start, std::size_t endNode);
  // The first and last steps of every Prepare.
  void Begin(const pbf::TPrimitiveBlockRecord& block, std::int32_t blobNumber, PreparedBlock& out);
  void Finish();
  void PrepareNodes(const pbf::TPrimitiveGroupRecord& group);
  void PrepareWays(const pbf::TPrimitiveGroupRecord& group);
  void PrepareRelations(const pbf::TPrimitiveGroupRecord& group);
  std::int64_t NodeBucket(std::int64_t nodeId, const char* what, std::int64_t ownerId) const;
  // The bucket of a way's reference: its node's, or the one past the node
  // table's last for an id beyond it (a node the input does not hold,
  // reported missing by the join like any other).
  std::int64_t WayRefBucket(std::int64_t nodeId) const noexcept;
  // Sets refBucket_ to the bucket of a way's reference to `nodeId` (not
  // negative), and the ids it holds: a way's references mostly stay in one
  // bucket, and a comparison costs less than a division.
  void EnterRefBucket(std::int64_t nodeId) noexcept;
  [[noreturn]] void RefuseCoordinate(std::int64_t value, bool latitude, std::int64_t nodeId) const;
  std::int32_t ToDegree7(std::int64_t raw, std::int64_t offset, std::int32_t granularity, bool latitude,
                         std::int64_t nodeId) const;
  void CheckTagText(std::uint64_t bytes, std::uint64_t pairs, const char* kind, std::int64_t id) const;
  void GroupWayRefsByBucket();

  ReaderOptions options_;
  std::int64_t nodeIdEnd_;  // the first node id past the bucket table (the largest id when none is)
  const pbf::TPrimitiveBlockRecord* block_ = nullptr;
  std::int32_t blobNumber_ = 0;
  PreparedBlock* out_ = nullptr;
  std::vector<std::pair<std::int64_t, std::int64_t>> tagPairs_;  // string indexes, reused per element
  std::vector<std::uint8_t> stringChecked_;  // 1 for each string of the block found without a zero byte
  std::vector<std::uint32_t> bucketCounts_;  // scratch of the grouping
  std::vector<TRefTri> scratchRefs_;
  // The bucket of each of the block's way references so far, and whether they never go down.
  std::vector<std::uint32_t> refBuckets_;
  bool refBucketsAscend_ = true;
  // The bucket of the last reference and its ids [refBucketLow_, refBucketHigh_).
  std::uint32_t refBucket_ = 0;
  std::int64_t refBucketLow_ = 0;
  std::int64_t refBucketHigh_ = 0;
};

// Pieces of kPieceBytes cut from mappings of kSlabBytes, for the
// bucket tables; safe to use from several threads. The node table gives its
// pieces back when it closes and the way-reference table takes them again, so
// the second table fills memory already mapped and cleared instead of new.
class PiecePool {
 public:
  // One page: most buckets of a country or smaller hold a few KiB, and a
  // bucket's memory is its bytes rounded up to a piece.
  static constexpr std::size_t kPieceBytes = 4 * 1024;
  static constexpr std::size_t kSlabBytes = 32 * 1024 * 1024;  // one mapping of pieces

  PiecePool() = default;
  ~PiecePool() { Release(); }
  PiecePool(const PiecePool&) = delete;
  PiecePool& operator=(const PiecePool&) = delete;

  std::uint8_t* Take();
  void Give(std::uint8_t* piece);
  // Unmaps every piece.
  void Release() noexcept;

 private:
  std::mutex mutex_;
  std::vector<void*> slabs_;
  std::vector<std::uint8_t*> free_;
  std::uint8_t* next_ = nullptr;  // the rest of the newest slab
  std::size_t left_ = 0;
};

// One table of bucket files. A bucket's bytes gather in memory until they fill
// its buffer; its file is created by CreateFiles() after the block that first
// touched it, on one thread beside the writing of the blocks after it, since
// creating files in one folder from many threads at once only makes them wait
// for each other. The files are written under their final names into the
// folder "<folder>.part", which CloseAll() renames to `folder`: one rename for
// the table instead of one per file, and no complete-looking file before then.
//
// The held bytes stand in pieces of kPieceBytes, filled in place and never
// moved: a bucket's bytes are stored once, and no memory is cleared before the
// records are stored in it. The pieces are cut from large mappings that the
// kernel may back with huge pages, so that filling the table's memory costs a
// few faults instead of one per page; the pieces a spill writes out are used
// again, and CloseAll() gives them all back to the pool.
class BucketTable {
 public:
  static constexpr std::size_t kPieceBytes = PiecePool::kPieceBytes;

  // The table's pieces come from `pool`, which must outlive it.
  BucketTable(fs::path folder, std::int64_t bucketCount, std::size_t bufferBytes, PiecePool& pool);
  // Removes the partial folder of a table that was never closed.
  ~BucketTable();
  BucketTable(const BucketTable&) = delete;
  BucketTable& operator=(const BucketTable&) = delete;

  // Marks bucket `index` as used, so that its file is created later.
  // Called on one thread at a time.
  void NoteUsed(std::int64_t index);
  // Appends `count` records to bucket `index`, each passed through `rebase`.
  // Each bucket may be appended to by one thread at a time.
  template <class T, class Rebase>
  void AppendRecords(std::int64_t index, const T* records, std::size_t count, Rebase rebase);
  // Creates the files of the buckets noted since the last call, in bucket order.
  void CreateNewFiles();
  // Hands over the buckets noted since the last call, for CreateFiles().
  std::vector<std::int64_t> TakeNewBuckets();
  // Creates the files of `buckets` (taken from TakeNewBuckets()), in bucket
  // order. May run beside appends, never beside CloseAll().
  void CreateFiles(std::vector<std::int64_t> buckets);
  // Writes what is held, closes every file, renames it to its final name and
  // gives the table's pieces back to the pool. Later calls do nothing.
  void CloseAll();
  bool Closed() const noexcept { return closed_; }

 private:
  // A piece of held bytes, `used` of them filled.
  struct Piece {
    std::uint8_t* bytes = nullptr;
    std::size_t used = 0;
  };

  struct Bucket {
    std::vector<Piece> pieces;           // bytes not yet handed to the file, in order
    std::size_t held = 0;                // their count
    std::optional<WorkFileWriter> file;  // created by CreateFiles() or at the first spill
    std::mutex fileMutex;                // guards the creation of `file`
    bool noted = false;
  };

  // Room at the end of `bucket` for up to `wanted` records of `recordBytes`
  // bytes in one piece; `fit` gets how many (at least one), already counted as held.
  std::uint8_t* Room(Bucket& bucket, std::size_t recordBytes, std::size_t wanted, std::size_t& fit);
  WorkFileWriter& FileOf(std::int64_t index);
  void Spill(std::int64_t index);
  // Gives the written files the folder's final name.
  void Publish();
  // Writes `pieces` to `file`, gathered into writes of at least the buffer's size.
  void WritePieces(WorkFileWriter& file, const std::vector<Piece>& pieces);

  fs::path folder_;
  fs::path writing_;  // "<folder>.part" until CloseAll()
  std::size_t bufferBytes_;
  std::vector<Bucket> buckets_;
  std::vector<std::int64_t> newBuckets_;  // noted, file not yet created
  PiecePool& pool_;
  tbb::enumerable_thread_specific<std::vector<std::uint8_t>> gathered_;  // each thread's bytes of one write
  bool closed_ = false;
};

template <class T, class Rebase>
void BucketTable::AppendRecords(std::int64_t index, const T* records, std::size_t count, Rebase rebase) {
  constexpr std::size_t kSize = RecordFormat<T>::kSize;
  static_assert(kSize <= kPieceBytes);
  Bucket& bucket = buckets_[static_cast<std::size_t>(index)];
  for (std::size_t done = 0; done < count;) {
    std::size_t fit = 0;
    std::uint8_t* out = Room(bucket, kSize, count - done, fit);
    for (std::size_t i = 0; i < fit; ++i) {
      T record = records[done + i];
      rebase(record);
      RecordFormat<T>::Store(record, out + i * kSize);
    }
    done += fit;
  }
  if (bucket.held >= bufferBytes_) Spill(index);
}

class FirstStageWriter {
 public:
  FirstStageWriter(const FirstStageFolders& folders, const ReaderOptions& options);
  // Waits for the file creation in the background; its fault, if any, is
  // dropped (a run that ends early reports its first fault from WriteBlock or Close).
  ~FirstStageWriter();
  FirstStageWriter(const FirstStageWriter&) = delete;
  FirstStageWriter& operator=(const FirstStageWriter&) = delete;

  // Writes the parts of a prepared block in order, which must follow the
  // previous block in file order; the first fault of its parts, or their
  // first element out of order, is raised before anything of the block is
  // written. The files of the buckets it began are created in the
  // background, one table's at a time, beside the writing of the blocks that
  // follow.
  void WriteBlock(std::span<PreparedBlock> parts);
  // Waits for the files being created, then closes every file (renaming it to its final name).
  void Close();

  const ReadingTotals& Totals() const noexcept { return totals_; }

 private:
  // The bucket runs of one bucket in the blocks written at once, in block order.
  struct BucketJob {
    std::int64_t bucket = 0;
    std::vector<std::pair<const PreparedBlock*, BucketRun>> runs;
  };

  // Waits for the file creation in the background and raises its fault.
  void Wait();
  // Starts creating the files of the buckets begun since the last start,
  // unless the files of earlier ones are still being created.
  void StartFileCreation();
  // Writes blocks in file order.
  void WriteNow(std::span<PreparedBlock> blocks);
  void AssignBases(std::span<PreparedBlock> blocks);
  void CollectBucketJobs(std::span<PreparedBlock> blocks, bool nodeTable, std::vector<BucketJob>& jobs);
  void WriteElementFile(std::size_t file, std::span<PreparedBlock> blocks);
  // Appends the bucket jobs [first, last) of nodeJobs_ followed by wayJobs_,
  // and, when `elementFiles`, the element files, one task per file.
  void WriteJobs(std::span<PreparedBlock> blocks, std::size_t first, std::size_t last, bool elementFiles);

  ReaderOptions options_;
  PiecePool pieces_;  // the bucket tables' memory, one table's after the other
  BucketTable nodeBuckets_;
  BucketTable wayBuckets_;
  WorkFileWriter nodesKV_, keyValNode_, ways_, keyValWay_, relations_, members_, keyValRel_, roles_, nodeMembers_;
  ElementPlace place_;  // the last element written
  BlockBases next_;     // where the next block's output starts
  ReadingTotals totals_;
  std::vector<BucketJob> nodeJobs_, wayJobs_;  // reused per block
  std::vector<std::int32_t> jobOfBucket_;      // bucket -> job index of the blocks, -1 when none
  tbb::task_group background_;                 // the creation of bucket files
  std::atomic<bool> creating_{false};          // while bucket files are being created
};

// Context text for errors: "data blob 12".
std::string BlobText(std::int32_t blobNumber);

}  // namespace tavra::builder
