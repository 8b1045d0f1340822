/*
 * Turns decoded data blocks into the work files of the first stage. BlockPreparer checks one
 * block, or a part of one, and fills a PreparedBlock whose indexes count from that block's start,
 * with nodes and way references grouped by id bucket. FirstStageWriter takes the prepared blocks
 * in file order, shifts their indexes by the sums of the blocks before, and appends them to the
 * element files and to two BucketTables, whose buffers come from one shared PiecePool. The nodes
 * have to end before ways and relations begin, since the node table is closed at that point. Close
 * must come last: it publishes the bucket folders and closes the files.
 */
#include "builder/reading/FirstStageWriter.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "UnitCommune/KeptRoom.h"
#include "UnitCommune/WorldExtent.h"

namespace tavra::builder {
namespace {

constexpr std::int64_t kMaxLon = pbf::kMaxLonUnits;
constexpr std::int64_t kMaxLat = pbf::kMaxLatUnits;
constexpr std::int64_t kNanoPerUnit = 100;      // nanodegrees per 1e-7 degree
constexpr std::uint64_t kMaxTagPairs = 0xFFFF;  // ComptKeyVal is 16 bits
constexpr std::int64_t kMemberTypeCount = 3;
constexpr std::size_t kRecordsPerAppend = 4096;  // records stored per append to a work file
constexpr std::uint8_t kZero = 0;

// The element files, in the order of their write jobs.
enum ElementFile : std::size_t {
  kNodesKVJob,
  kKeyValNodeJob,
  kWaysJob,
  kKeyValWayJob,
  kRelationsJob,
  kMembersJob,
  kKeyValRelJob,
  kRolesJob,
  kNodeMembersJob,
  // Has to stay last: its value, 9, is the number of element-file tasks that WriteJobs adds.
  kElementFileJobs
};

const char* KindName(ElementKind kind) {
  switch (kind) {
    case ElementKind::Node:
      return "node";
    case ElementKind::Way:
      return "way";
    case ElementKind::Relation:
      return "relation";
    default:
      return "element";
  }
}

// a / b rounded to nearest, ties to even (b > 0).
std::int64_t DivRoundEven(std::int64_t a, std::int64_t b) {
  // C++ division cuts toward zero, so a negative remainder is first moved into 0..b-1. For -150 /
  // 100 this turns q = -1, r = -50 into q = -2, r = 50; that is a tie and -2 is even, so it stays.
  // 350 / 100 is a tie at the odd 3 and goes up to 4.
  std::int64_t q = a / b;
  std::int64_t r = a % b;
  if (r < 0) {
    r += b;
    --q;
  }
  if (2 * r > b || (2 * r == b && (q & 1) != 0)) ++q;
  return q;
}

// Sum of a delta-coded value and its delta. Damaged input may carry deltas
// whose sum leaves 64 bits: the sum wraps (no signed overflow) and the range
// checks that follow refuse the value.
std::int64_t AddDelta(std::int64_t sum, std::int64_t delta) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(sum) + static_cast<std::uint64_t>(delta));
}

// Copies a string with an ending zero byte, so an empty one still takes one byte. PrepareRelations
// counts its role text the same way, size plus 1.
void AppendBytes(TextBytes& out, const pbf::TByteArray& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
  out.push_back(kZero);
}

// Stores `count` records, each passed through `rebase` first, and appends them
// to `out` in chunks through `scratch`.
template <class T, class Rebase>
void AppendRecords(WorkFileWriter& out, const T* records, std::size_t count, Rebase rebase,
                   std::vector<std::uint8_t>& scratch) {
  constexpr std::size_t kSize = RecordFormat<T>::kSize;
  // Room for one chunk is enough, as it is filled again for each append: 10000 records go out as
  // 4096, 4096 and 1808.
  scratch.resize(std::min(count, kRecordsPerAppend) * kSize);
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kRecordsPerAppend, count - done);
    for (std::size_t i = 0; i < n; ++i) {
      // Works on a copy, so the block keeps its own indexes and can be read by other tasks at the
      // same time.
      T record = records[done + i];
      rebase(record);
      RecordFormat<T>::Store(record, scratch.data() + i * kSize);
    }
    out.Append(scratch.data(), n * kSize);
    done += n;
  }
}

template <class T>
void AppendRecords(WorkFileWriter& out, const std::vector<T>& records, std::vector<std::uint8_t>& scratch) {
  AppendRecords(
      out, records.data(), records.size(), [](T&) {}, scratch);
}

}  // namespace

std::string BlobText(std::int32_t blobNumber) {
  return "data blob " + std::to_string(blobNumber);
}

// Compares an element with the one before it. Ids are compared within one kind only: way 7 may
// follow node 900, but way 7 after way 7 is refused as a duplicate. The test of the kinds relies
// on the order in which ElementKind lists them.
void CheckElementOrder(const ElementPlace& previous, ElementKind kind, std::int64_t id, std::int32_t blobNumber) {
  const char* name = KindName(kind);
  if (id < 0)
    throw BuilderInputError("the input has the negative " + std::string(name) + " id " + std::to_string(id) + " (" +
                            BlobText(blobNumber) + "); only files with ids from 0 up can be read");
  if (kind < previous.kind)
    throw BuilderInputError("the input is not sorted by type then id: " + std::string(name) + " " + std::to_string(id) +
                            " comes after the " + KindName(previous.kind) + "s (" + BlobText(blobNumber) +
                            "); sort it first, e.g. with osmium sort");
  if (kind == previous.kind && id <= previous.id)
    throw BuilderInputError("the input is not sorted by type then id: " + std::string(name) + " " + std::to_string(id) +
                            " comes after " + name + " " + std::to_string(previous.id) + " (" + BlobText(blobNumber) +
                            "); sort it first, e.g. with osmium sort");
}

// ---- PreparedBlock ----

void PreparedBlock::Clear() {
  // Empties the block for its next use. The error and the first element must go too, since
  // AssignBases acts on both.
  blobNumber = 0;
  error = nullptr;
  first.reset();
  last = ElementPlace{};
  nodes.clear();
  nodeRuns.clear();
  wayRefs.clear();
  wayRefRuns.clear();
  wayRefCount = 0;
  nodesKV.clear();
  keyValNode.clear();
  ways.clear();
  keyValWay.clear();
  relations.clear();
  members.clear();
  keyValRel.clear();
  roles.clear();
  nodeMembers.clear();
  bases = BlockBases{};
}

// ---- BlockPreparer ----

BlockPreparer::BlockPreparer(const ReaderOptions& options)
    : options_(options),
      // The table's ids end below bucketWidth * bucketCount, which fits 64 bits or is cut at their top.
      nodeIdEnd_(options.bucketWidth > std::numeric_limits<std::int64_t>::max() / options.bucketCount
                     ? std::numeric_limits<std::int64_t>::max()
                     : options.bucketWidth * options.bucketCount) {}

void BlockPreparer::Prepare(const pbf::TPrimitiveBlockRecord& block, std::int32_t blobNumber, PreparedBlock& out) {
  Prepare(block, 0, block.Primitivegroup.size(), blobNumber, out);
}

// Sets the preparer up for one block. The block and the output are kept as plain pointers for the
// methods that follow, so both must live until Finish has run.
void BlockPreparer::Begin(const pbf::TPrimitiveBlockRecord& block, std::int32_t blobNumber, PreparedBlock& out) {
  out.Clear();
  refBuckets_.clear();  // a block refused half-way leaves its own
  refBucketsAscend_ = true;
  out.blobNumber = blobNumber;
  block_ = &block;
  blobNumber_ = blobNumber;
  out_ = &out;
  // One flag per string of this block's table; String sets it once the text has been checked.
  stringChecked_.assign(block.Stringtable.S.size(), 0);
  if (block.Granularity <= 0)
    throw BuilderError(BlobText(blobNumber) + " has the granularity " + std::to_string(block.Granularity) +
                       "; it must be positive");
}

// Handles the groups from firstGroup up to but not including endGroup, so a block can be prepared
// in parts. EnterKind checks the order inside the part, and AssignBases later checks it where
// parts meet.
void BlockPreparer::Prepare(const pbf::TPrimitiveBlockRecord& block, std::size_t firstGroup, std::size_t endGroup,
                            std::int32_t blobNumber, PreparedBlock& out) {
  Begin(block, blobNumber, out);
  for (std::size_t g = firstGroup; g < endGroup; ++g) {
    const pbf::TPrimitiveGroupRecord& group = block.Primitivegroup[g];
    if (group.XNodes) PrepareNodes(group);
    if (group.XNodesDense) PrepareDenseNodes(group.Dense, DenseStart{}, group.Dense.Id.size());
    if (group.XWays) PrepareWays(group);
    if (group.XRelations) PrepareRelations(group);
  }
  Finish();
}

// Prepares the dense nodes from start.node up to endNode. The start must come from DenseStarts or
// be the group's beginning, because ids and coordinates are deltas that make no sense without the
// sums before them.
void BlockPreparer::PrepareDense(const pbf::TPrimitiveBlockRecord& block, std::size_t group, const DenseStart& start,
                                 std::size_t endNode, std::int32_t blobNumber, PreparedBlock& out) {
  Begin(block, blobNumber, out);
  PrepareDenseNodes(block.Primitivegroup[group].Dense, start, endNode);
  Finish();
}

// Finds the state in which each part of a dense group begins, in one walk over the deltas. The
// entries of `firsts` must ascend, as the walk does not go back. Each start holds the sums up to
// the node before it. False means that the tags ran out before the wanted node; no starts are
// given then.
bool BlockPreparer::DenseStarts(const pbf::TDenseNodesRecord& dense, std::span<const std::size_t> firsts,
                                std::vector<DenseStart>& starts) {
  starts.clear();
  // The three lists may differ in length in damaged input; the shortest bounds the walk.
  // PrepareDenseNodes is the place that reports the difference.
  const std::size_t count = std::min({dense.Id.size(), dense.Lat.size(), dense.Lon.size()});
  const auto& kvs = dense.KeysVals;
  DenseStart at;
  for (const std::size_t first : firsts) {
    for (; at.node < first && at.node < count; ++at.node) {
      at.id = AddDelta(at.id, dense.Id[at.node]);
      at.lat = AddDelta(at.lat, dense.Lat[at.node]);
      at.lon = AddDelta(at.lon, dense.Lon[at.node]);
      if (kvs.empty()) continue;
      // The node's tags: key and value pairs up to a zero key.
      while (at.keyVal < kvs.size() && kvs[at.keyVal] != 0) at.keyVal += 2;
      if (at.keyVal >= kvs.size()) {
        starts.clear();
        return false;
      }
      // Steps over the zero that ends the node's tags. With the entries 3, 4, 0, 0, 5, 6, 0, node
      // 0 has one tag, so node 1 starts at 3; node 1 has none, so node 2 starts at 4.
      ++at.keyVal;
    }
    starts.push_back(at);
  }
  return true;
}

void BlockPreparer::Finish() {
  PreparedBlock& out = *out_;
  // The nodes ascend (checked above), so each bucket's nodes already stand
  // together: a bucket is divided out only where a node leaves the last one.
  std::int64_t bucketEnd = 0;  // the first id past the last run's bucket
  // With a bucket width of 100, the nodes 5, 99 and 100 give two runs: bucket 0 with positions 0
  // to 2 and bucket 1 with 2 to 3, the end not included.
  for (std::size_t i = 0; i < out.nodes.size(); ++i) {
    const std::int64_t id = out.nodes[i].id;
    if (out.nodeRuns.empty() || id >= bucketEnd) {
      const std::int64_t bucket = id / options_.bucketWidth;
      out.nodeRuns.push_back({bucket, i, i});
      // The table's ids end below bucketWidth * bucketCount, which fits 64 bits or is cut at their top.
      bucketEnd = bucket + 1 >= options_.bucketCount ? std::numeric_limits<std::int64_t>::max()
                                                     : (bucket + 1) * options_.bucketWidth;
    }
    out.nodeRuns.back().end = i + 1;
  }
  GroupWayRefsByBucket();
}

// Brings the references of one bucket together and lists each bucket's stretch in wayRefRuns.
// Where the buckets already ascend, nothing is moved and just the runs are noted.
void BlockPreparer::GroupWayRefsByBucket() {
  // Each reference's bucket was worked out once, as PrepareWays met it.
  std::vector<TRefTri>& refs = out_->wayRefs;
  if (!refBucketsAscend_) {
    // A stable counting sort by bucket, the one past the table's included.
    bucketCounts_.assign(static_cast<std::size_t>(options_.bucketCount) + 2, 0);
    // Counted one slot higher, so that the sums on the next line give the place where each bucket
    // starts. The buckets 1, 0, 1 give the starts 0 for bucket 0 and 1 for bucket 1.
    for (const std::uint32_t b : refBuckets_) ++bucketCounts_[b + 1];
    for (std::size_t b = 1; b < bucketCounts_.size(); ++b) bucketCounts_[b] += bucketCounts_[b - 1];
    pbf::ReserveKeptRoom(scratchRefs_, refs.size());
    scratchRefs_.resize(refs.size());
    // Each placed reference moves its bucket's slot on by one. References of one bucket keep their
    // order, and in the end a slot holds the end of its bucket; the loop below reads it as that.
    for (std::size_t i = 0; i < refs.size(); ++i) scratchRefs_[bucketCounts_[refBuckets_[i]]++] = refs[i];
    refs.swap(scratchRefs_);
    // The buckets in the new order: each one's references now stand together.
    std::size_t at = 0;
    for (std::size_t b = 0; b + 1 < bucketCounts_.size(); ++b) {
      const std::size_t end = bucketCounts_[b];
      // Buckets without references get no run.
      if (end > at) out_->wayRefRuns.push_back({static_cast<std::int64_t>(b), at, end});
      at = end;
    }
  } else {
    for (std::size_t i = 0; i < refs.size(); ++i) {
      const std::int64_t bucket = refBuckets_[i];
      if (out_->wayRefRuns.empty() || out_->wayRefRuns.back().bucket != bucket)
        out_->wayRefRuns.push_back({bucket, i, i});
      out_->wayRefRuns.back().end = i + 1;
    }
  }
  // Reset here as well as in Begin, so the list is empty for the next block.
  refBuckets_.clear();
  refBucketsAscend_ = true;
}

void BlockPreparer::EnterKind(ElementKind kind, std::int64_t id) {
  // An element of the last one's kind with a larger id passes at once: the
  // last one's id was checked not negative.
  if (kind != out_->last.kind || id <= out_->last.id) {
    CheckElementOrder(out_->last, kind, id, blobNumber_);
    // Remembered for AssignBases, which compares it with the last element of the block before.
    if (!out_->first) out_->first = ElementPlace{kind, id};
  }
  out_->last = ElementPlace{kind, id};
}

// A reference to an id outside the table is not an error: it gets the extra bucket numbered
// bucketCount. A node with such an id is refused by NodeBucket instead.
std::int64_t BlockPreparer::WayRefBucket(std::int64_t nodeId) const noexcept {
  if (nodeId < 0 || nodeId / options_.bucketWidth >= options_.bucketCount) return options_.bucketCount;
  return nodeId / options_.bucketWidth;
}

// Keeps the id range of the last bucket met, so PrepareWays divides only when a reference leaves
// that range. The range depends on the options alone and therefore stays good from block to block.
void BlockPreparer::EnterRefBucket(std::int64_t nodeId) noexcept {
  const std::int64_t bucket = WayRefBucket(nodeId);
  refBucket_ = static_cast<std::uint32_t>(bucket);
  if (bucket >= options_.bucketCount) {  // the one past the table: worked out again for each reference
    // An empty range holds no id, so the next reference comes back here.
    refBucketLow_ = refBucketHigh_ = 0;
    return;
  }
  refBucketLow_ = bucket * options_.bucketWidth;
  // The end of the range is cut at the largest 64-bit value, because adding the width could
  // overflow there.
  const std::int64_t room = std::numeric_limits<std::int64_t>::max() - refBucketLow_;
  refBucketHigh_ =
      options_.bucketWidth > room ? std::numeric_limits<std::int64_t>::max() : refBucketLow_ + options_.bucketWidth;
}

// Gives the bucket of an id or throws when the table has none. PrepareNode and PrepareWays call it
// for the refusal and its message and do not use the result. `what` and ownerId name the element
// at fault.
std::int64_t BlockPreparer::NodeBucket(std::int64_t nodeId, const char* what, std::int64_t ownerId) const {
  if (nodeId < 0 || nodeId / options_.bucketWidth >= options_.bucketCount) {
    // The table's last id; a width given by hand may reach beyond 64-bit ids.
    constexpr std::int64_t kLargestId = std::numeric_limits<std::int64_t>::max();
    // The product is formed only where it fits 64 bits. A width of 100 with 10 buckets gives 999
    // as the last id.
    const std::int64_t last = options_.bucketWidth > kLargestId / options_.bucketCount
                                  ? kLargestId
                                  : options_.bucketWidth * options_.bucketCount - 1;
    throw BuilderError(
        std::string(what) + " " + std::to_string(ownerId) +
        (ownerId == nodeId && std::string_view(what) == "node" ? " has the id " : " refers to node id ") +
        std::to_string(nodeId) + " (" + BlobText(blobNumber_) + "), outside the node ids 0 to " + std::to_string(last) +
        " that the bucket table holds");
  }
  return nodeId / options_.bucketWidth;
}

// Turns a raw coordinate into units of 1e-7 degree and refuses one outside the world. With a
// granularity of 100 and no offset the raw value already has that unit and is taken as it is.
std::int32_t BlockPreparer::ToDegree7(std::int64_t raw, std::int64_t offset, std::int32_t granularity, bool latitude,
                                      std::int64_t nodeId) const {
  std::int64_t value = raw;
  if (granularity != kNanoPerUnit || offset != 0) {
    // nanodegrees = offset + granularity * raw, then to 1e-7 degree.
    const __int128 nano = static_cast<__int128>(offset) + static_cast<__int128>(granularity) * raw;
    const __int128 bound = static_cast<__int128>(kMaxLon + 1) * kNanoPerUnit;
    // A value far outside is replaced by one just past the longitude limit. This keeps the cast to
    // 64 bits from cutting it down to a number that looks valid.
    value = (nano > bound || nano < -bound) ? (nano > 0 ? kMaxLon + 1 : -kMaxLon - 1)
                                            : DivRoundEven(static_cast<std::int64_t>(nano), kNanoPerUnit);
  }
  const std::int64_t limit = latitude ? kMaxLat : kMaxLon;
  if (value < -limit || value > limit) RefuseCoordinate(value, latitude, nodeId);
  return static_cast<std::int32_t>(value);
}

void BlockPreparer::RefuseCoordinate(std::int64_t value, bool latitude, std::int64_t nodeId) const {
  throw BuilderError("node " + std::to_string(nodeId) + " has the " + (latitude ? "latitude" : "longitude") + " " +
                     std::to_string(value) + " (1e-7 degree, " + BlobText(blobNumber_) + "), outside the world");
}

// Gives a string of the block's table after checking the index and the text. A zero byte is
// refused because the work files end each string with one. Code that reads the table directly must
// have passed the same index through here before. The other arguments serve the message.
const pbf::TByteArray& BlockPreparer::String(std::int64_t index, const char* what, const char* kind, std::int64_t id) {
  const auto& table = block_->Stringtable.S;
  if (index < 0 || static_cast<std::uint64_t>(index) >= table.size()) RefuseString(index, what, kind, id);
  const auto at = static_cast<std::size_t>(index);
  const pbf::TByteArray& s = table[at];
  // Each string is searched for a zero byte once per block, not at each use.
  if (stringChecked_[at] == 0) {
    if (!s.empty() && std::memchr(s.data(), 0, s.size()) != nullptr) RefuseString(index, what, kind, id);
    stringChecked_[at] = 1;
  }
  return s;
}

// Tests the index again to tell the two faults apart: an index outside the table, or a string that
// holds a zero byte.
void BlockPreparer::RefuseString(std::int64_t index, const char* what, const char* kind, std::int64_t id) const {
  const auto& table = block_->Stringtable.S;
  if (index < 0 || static_cast<std::uint64_t>(index) >= table.size())
    throw BuilderError(std::string(kind) + " " + std::to_string(id) + " has the " + what + " string index " +
                       std::to_string(index) + " but the string table of " + BlobText(blobNumber_) + " has " +
                       std::to_string(table.size()) + " entries");
  throw BuilderError("string " + std::to_string(index) + " of " + BlobText(blobNumber_) + " (a " + what + " of " +
                     kind + " " + std::to_string(id) + ") holds a zero byte");
}

// Keeps an element's tags within what the records and their readers can take. The limit on pairs
// is what lets the callers store the number of tags in 16 bits without loss.
void BlockPreparer::CheckTagText(std::uint64_t bytes, std::uint64_t pairs, const char* kind, std::int64_t id) const {
  if (bytes > options_.maxElementTagBytes)
    throw BuilderError(std::string(kind) + " " + std::to_string(id) + " (" + BlobText(blobNumber_) + ") has " +
                       std::to_string(bytes) + " bytes of tag text, more than the " +
                       std::to_string(options_.maxElementTagBytes) + " the feature matchers hold");
  if (pairs > kMaxTagPairs)
    throw BuilderError(std::string(kind) + " " + std::to_string(id) + " (" + BlobText(blobNumber_) + ") has " +
                       std::to_string(pairs) + " tags, more than " + std::to_string(kMaxTagPairs));
}

// Appends the tags in tagPairs_, which the caller has filled, as key, zero, value, zero and
// returns the number of bytes added. The tag highway=primary takes 7 + 7 + 2 = 16 bytes.
std::uint64_t BlockPreparer::AppendTagText(TextBytes& out, const char* kind, std::int64_t id) {
  // Measure and check first, so nothing of a refused element is kept.
  std::uint64_t bytes = 0;
  for (const auto& [k, v] : tagPairs_)
    bytes += String(k, "key", kind, id).size() + String(v, "value", kind, id).size() + 2;
  CheckTagText(bytes, tagPairs_.size(), kind, id);
  // The text is laid down in room made once and not cleared: each string and its ending zero.
  const auto& strings = block_->Stringtable.S;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(bytes));
  // Taken after the resize, which may have moved the text to new storage.
  std::uint8_t* to = out.data() + at;
  const auto put = [&to](const pbf::TByteArray& text) {
    if (!text.empty()) std::memcpy(to, text.data(), text.size());
    to += text.size();
    *to++ = kZero;
  };
  // The table is read without checks here because the measuring loop passed each index through
  // String.
  for (const auto& [k, v] : tagPairs_) {
    put(strings[static_cast<std::size_t>(k)]);
    put(strings[static_cast<std::size_t>(v)]);
  }
  return bytes;
}

// Expects tagPairs_ to hold the tags of this node. The id, its order and both coordinates are
// checked before the node is stored. A node with tags is stored twice: in the list for the
// buckets, and with its text position in nodesKV.
void BlockPreparer::PrepareNode(std::int64_t id, std::int64_t rawLat, std::int64_t rawLon) {
  EnterKind(ElementKind::Node, id);
  TNode node;
  node.id = id;
  node.lon = ToDegree7(rawLon, block_->LonOffset, block_->Granularity, false, id);
  node.lat = ToDegree7(rawLat, block_->LatOffset, block_->Granularity, true, id);
  if (id >= nodeIdEnd_) NodeBucket(id, "node", id);  // refuses an id beyond the table
  out_->nodes.push_back(node);
  if (tagPairs_.empty()) return;
  TNodeKV kv;
  kv.id = id;
  kv.lon = node.lon;
  kv.lat = node.lat;
  // Read before the text is appended, so it is the offset at which this node's text begins.
  kv.IdxKeyVal = out_->keyValNode.size();
  kv.LengthKV = static_cast<std::uint32_t>(AppendTagText(out_->keyValNode, "node", id));
  kv.ComptKeyVal = static_cast<std::uint16_t>(tagPairs_.size());
  out_->nodesKV.push_back(kv);
}

// Undoes the delta coding from the given start and passes the nodes on one by one. start.node must
// not lie beyond endNode, nor endNode beyond the number of ids.
void BlockPreparer::PrepareDenseNodes(const pbf::TDenseNodesRecord& dense, const DenseStart& start,
                                      std::size_t endNode) {
  const std::size_t count = dense.Id.size();
  // Must come first, because the loop reads all three lists at the same position.
  if (dense.Lat.size() != count || dense.Lon.size() != count)
    throw BuilderError("the dense nodes of " + BlobText(blobNumber_) + " have " + std::to_string(count) + " ids but " +
                       std::to_string(dense.Lat.size()) + " latitudes and " + std::to_string(dense.Lon.size()) +
                       " longitudes");
  const auto& kvs = dense.KeysVals;
  std::size_t kvPos = start.keyVal;
  std::int64_t id = start.id, lat = start.lat, lon = start.lon;
  pbf::ReserveKeptRoom(out_->nodes, out_->nodes.size() + (endNode - start.node));
  for (std::size_t i = start.node; i < endNode; ++i) {
    id = AddDelta(id, dense.Id[i]);
    lat = AddDelta(lat, dense.Lat[i]);
    lon = AddDelta(lon, dense.Lon[i]);
    tagPairs_.clear();
    // An empty list means that no node of the group has tags, and then not even the ending zeros
    // are there.
    if (!kvs.empty()) {
      for (;;) {
        if (kvPos >= kvs.size())
          throw BuilderError("the tags of dense node " + std::to_string(id) + " (" + BlobText(blobNumber_) +
                             ") run past the end of keys_vals");
        const std::int32_t key = kvs[kvPos++];
        // A zero key ends the tags of this node; kvPos already points to those of the next one.
        if (key == 0) break;
        if (kvPos >= kvs.size())
          throw BuilderError("dense node " + std::to_string(id) + " (" + BlobText(blobNumber_) +
                             ") has a key without a value at the end of keys_vals");
        tagPairs_.emplace_back(key, kvs[kvPos++]);
      }
    }
    PrepareNode(id, lat, lon);
  }
  // The part that ends the group checks that keys_vals ends with its last node.
  if (endNode == count && !kvs.empty() && kvPos != kvs.size())
    throw BuilderError("keys_vals of the dense nodes of " + BlobText(blobNumber_) + " has " +
                       std::to_string(kvs.size() - kvPos) + " entries beyond the last node");
}

void BlockPreparer::PrepareNodes(const pbf::TPrimitiveGroupRecord& group) {
  // The list and ComptNodes may disagree, so the smaller of the two bounds the loop.
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(group.ComptNodes), group.Nodes.size());
  for (std::size_t i = 0; i < count; ++i) {
    const pbf::TNodeRecord& n = group.Nodes[i];
    if (n.Keys.size() != n.Vals.size())
      throw BuilderError("node " + std::to_string(n.Id) + " (" + BlobText(blobNumber_) + ") has " +
                         std::to_string(n.Keys.size()) + " keys but " + std::to_string(n.Vals.size()) + " values");
    tagPairs_.clear();
    for (std::size_t t = 0; t < n.Keys.size(); ++t) tagPairs_.emplace_back(n.Keys[t], n.Vals[t]);
    // Plain nodes carry full ids and coordinates, so there are no sums to keep here.
    PrepareNode(n.Id, n.Lat, n.Lon);
  }
}

// Stores each way with its tags and spreads its node references into wayRefs. The bucket of each
// reference is noted beside it, for GroupWayRefsByBucket to use at the end.
void BlockPreparer::PrepareWays(const pbf::TPrimitiveGroupRecord& group) {
  // The ways come decoded into arrays the group's ways share (TDecodeOptions::FlatWays).
  if (group.ComptWays > 0) throw BuilderError("the ways of a block to prepare were not decoded into flat arrays");
  const pbf::TFlatWaysRecord& ways = group.FlatWays;
  const std::size_t count = ways.Count();
  // Room for the group at once: the reference table and the tag text of a
  // block run to megabytes, and growing them step by step copies them again
  // and again. Indexes out of range are refused below; here they count nothing.
  const auto& strings = block_->Stringtable.S;
  const auto textOf = [&](std::int64_t index) -> std::size_t {
    return index >= 0 && static_cast<std::uint64_t>(index) < strings.size()
               ? strings[static_cast<std::size_t>(index)].size() + 1
               : 0;
  };
  std::size_t tagText = 0;
  for (const std::int64_t k : ways.Keys) tagText += textOf(k);
  for (const std::int64_t v : ways.Vals) tagText += textOf(v);
  const std::size_t refs = ways.Refs.size();
  pbf::ReserveKeptRoom(out_->wayRefs, out_->wayRefs.size() + refs);
  pbf::ReserveKeptRoom(refBuckets_, refBuckets_.size() + refs);
  pbf::ReserveKeptRoom(out_->ways, out_->ways.size() + count);
  pbf::ReserveKeptRoom(out_->keyValWay, out_->keyValWay.size() + tagText);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t id = ways.Id[i];
    // Comes before the test for an empty way, so a way that is left out still takes part in the
    // order check.
    EnterKind(ElementKind::Way, id);
    const std::span<const std::int64_t> deltas = ways.RefsOf(i);
    if (deltas.empty()) continue;  // a way without nodes is left out
    const std::span<const std::uint32_t> keys = ways.KeysOf(i);
    const std::span<const std::uint32_t> vals = ways.ValsOf(i);
    if (keys.size() != vals.size())
      throw BuilderError("way " + std::to_string(id) + " (" + BlobText(blobNumber_) + ") has " +
                         std::to_string(keys.size()) + " keys but " + std::to_string(vals.size()) + " values");
    tagPairs_.clear();
    for (std::size_t t = 0; t < keys.size(); ++t) tagPairs_.emplace_back(keys[t], vals[t]);
    TWay_Idx way;
    way.id = id;
    way.ComptNodeId = static_cast<std::uint32_t>(deltas.size());
    // The position of the way's first reference within this block. Two ways with 3 and 2
    // references get 0 and 3; the writer adds the references of the blocks before.
    way.IdxNode = static_cast<std::uint64_t>(out_->wayRefCount);
    way.IdxKeyVal = out_->keyValWay.size();
    way.LengthKV = static_cast<std::uint32_t>(AppendTagText(out_->keyValWay, "way", id));
    way.ComptKeyVal = static_cast<std::uint16_t>(tagPairs_.size());
    // The deltas begin again at zero for each way.
    std::int64_t nodeId = 0;
    for (const std::int64_t delta : deltas) {
      nodeId = AddDelta(nodeId, delta);
      // Just a negative id is refused here. One beyond the table is kept and goes to the extra
      // bucket.
      if (nodeId < 0) NodeBucket(nodeId, "way", id);  // refused as a negative id is
      out_->wayRefs.push_back(TRefTri{out_->wayRefCount, nodeId});
      ++out_->wayRefCount;
      if (nodeId < refBucketLow_ || nodeId >= refBucketHigh_) EnterRefBucket(nodeId);
      // One step down to a smaller bucket is enough to make the sort necessary.
      if (!refBuckets_.empty() && refBucket_ < refBuckets_.back()) refBucketsAscend_ = false;
      refBuckets_.push_back(refBucket_);
    }
    out_->ways.push_back(way);
  }
}

// Goes over the members twice: first to check them and measure the role text, then to store them.
// A relation that is refused thus leaves no part of its members or roles in the block.
void BlockPreparer::PrepareRelations(const pbf::TPrimitiveGroupRecord& group) {
  const std::size_t count =
      std::min<std::size_t>(static_cast<std::size_t>(group.ComptRelations), group.Relations.size());
  const auto& strings = block_->Stringtable.S;
  for (std::size_t i = 0; i < count; ++i) {
    const pbf::TRelationRecord& r = group.Relations[i];
    // As with ways, a relation without members is still checked for its order before it is left
    // out.
    EnterKind(ElementKind::Relation, r.Id);
    const std::size_t members = r.Memids.size();
    if (members == 0) continue;  // a relation without members is left out
    if (r.Types.size() != members || r.RolesSid.size() != members)
      throw BuilderError("relation " + std::to_string(r.Id) + " (" + BlobText(blobNumber_) + ") has " +
                         std::to_string(members) + " member ids, " + std::to_string(r.Types.size()) +
                         " member types and " + std::to_string(r.RolesSid.size()) + " roles");
    if (r.Keys.size() != r.Vals.size())
      throw BuilderError("relation " + std::to_string(r.Id) + " (" + BlobText(blobNumber_) + ") has " +
                         std::to_string(r.Keys.size()) + " keys but " + std::to_string(r.Vals.size()) + " values");
    TRel rel;
    rel.id = r.Id;
    rel.ComptRef = static_cast<std::uint32_t>(members);
    // Check every member before anything of the relation is kept.
    std::uint64_t roleBytes = 0;
    std::int64_t memberId = 0;
    for (std::size_t m = 0; m < members; ++m) {
      memberId = AddDelta(memberId, r.Memids[m]);
      const auto type = static_cast<std::int64_t>(r.Types[m]);
      // The types 0, 1 and 2 are accepted. The bound also keeps the later cast to 8 bits without
      // loss.
      if (type < 0 || type >= kMemberTypeCount)
        throw BuilderError("member " + std::to_string(m) + " of relation " + std::to_string(r.Id) + " (" +
                           BlobText(blobNumber_) + ") has the unknown member type " + std::to_string(type));
      if (memberId < 0)
        throw BuilderError("member " + std::to_string(m) + " of relation " + std::to_string(r.Id) + " (" +
                           BlobText(blobNumber_) + ") has the negative id " + std::to_string(memberId));
      // Passing each role through String here allows the second loop to read the table directly.
      roleBytes += String(r.RolesSid[m], "role", "relation", r.Id).size() + 1;
    }
    // LengthRole has 32 bits; a longer text would be stored with a wrong length.
    if (roleBytes > 0xFFFFFFFFull)
      throw BuilderError("relation " + std::to_string(r.Id) + " has more role text than 4 GiB");
    tagPairs_.clear();
    for (std::size_t t = 0; t < r.Keys.size(); ++t) tagPairs_.emplace_back(r.Keys[t], r.Vals[t]);
    rel.IdxKeyVal = out_->keyValRel.size();
    rel.LengthKV = static_cast<std::uint32_t>(AppendTagText(out_->keyValRel, "relation", r.Id));
    rel.ComptKeyVal = static_cast<std::uint16_t>(tagPairs_.size());
    for (const auto& [k, v] : tagPairs_) {
      const auto& key = strings[static_cast<std::size_t>(k)];
      // The key must be exactly the four bytes of "type", so a key such as "type2" is passed over.
      if (key.size() != 4 || std::memcmp(key.data(), "type", 4) != 0) continue;
      const auto& value = strings[static_cast<std::size_t>(v)];
      const std::string_view text(reinterpret_cast<const char*>(value.data()), value.size());
      if (text == "multipolygon") rel.TypeMultiPoly = true;
      if (text == "boundary") rel.TypeBoundary = true;
      if (text == "waterway") rel.TypeWaterWay = true;
      if (text == "route") rel.TypeRoute = true;
    }
    // Like IdxKeyVal, it is taken before the text is appended and so marks where this relation's
    // roles begin.
    rel.IdxRole = out_->roles.size();
    rel.LengthRole = static_cast<std::uint32_t>(roleBytes);
    memberId = 0;
    for (std::size_t m = 0; m < members; ++m) {
      memberId = AddDelta(memberId, r.Memids[m]);
      AppendBytes(out_->roles, strings[static_cast<std::size_t>(r.RolesSid[m])]);
      const auto type = static_cast<std::uint8_t>(r.Types[m]);
      // The first value is the member's position within this block, which the writer shifts by the
      // members of earlier blocks. The role has no position of its own here: the roles follow each
      // other in member order.
      out_->members.push_back(TRelRef{static_cast<std::uint64_t>(out_->members.size()),
                                      static_cast<std::uint64_t>(memberId),
                                      static_cast<std::uint8_t>(kMemberNode + type)});
      // Type 0 is a node. The ids of such members are also collected in a list of their own, which
      // becomes a separate work file.
      if (type == 0) out_->nodeMembers.push_back(RecordId{memberId});
    }
    out_->relations.push_back(rel);
  }
}

// ---- BucketTable ----

BucketTable::BucketTable(fs::path folder, std::int64_t bucketCount, std::size_t bufferBytes, PiecePool& pool)
    : folder_(std::move(folder)),
      bufferBytes_(bufferBytes),
      buckets_(static_cast<std::size_t>(bucketCount)),
      pool_(pool) {
  // The ending slash has to go, or the suffix added below would name something inside the folder
  // and not one beside it.
  if (folder_.filename().empty()) folder_ = folder_.parent_path();  // "FICNODES/" names "FICNODES"
  writing_ = folder_;
  writing_ += std::string(kPartialSuffix);
  DeleteSpent(writing_);  // left by a run that failed
  CreateFolders(writing_);
}

// A table that was not closed takes its partial folder with it. Faults are ignored, since a
// destructor must not throw.
BucketTable::~BucketTable() {
  if (closed_) return;
  std::error_code ec;
  fs::remove_all(writing_, ec);
}

// Gives the finished bucket files their final place. An old empty folder is removed and the
// partial one renamed as a whole; if that fails, the files are moved singly and replace those of
// the same name.
void BucketTable::Publish() {
  std::error_code ec;
  fs::remove(folder_, ec);  // only when it is empty
  fs::rename(writing_, folder_, ec);
  if (!ec) return;
  // The folder holds other files: the bucket files move in one by one.
  for (const fs::directory_entry& entry : fs::directory_iterator(writing_)) {
    const fs::path target = folder_ / entry.path().filename();
    fs::rename(entry.path(), target, ec);
    if (ec)
      throw BuilderError("cannot rename " + entry.path().string() + " to " + target.string() + ": " + ec.message());
  }
  DeleteSpent(writing_);
}

// Puts a bucket on the list of files to create when it is used for the first time. It takes no
// lock, so it belongs to the serial part of a write, in CollectBucketJobs.
void BucketTable::NoteUsed(std::int64_t index) {
  Bucket& bucket = buckets_[static_cast<std::size_t>(index)];
  if (bucket.noted) return;
  bucket.noted = true;
  newBuckets_.push_back(index);
}

// Gives the file of a bucket and creates it on the first call. The lock is needed because the
// background creation and a task that writes the bucket out can ask for the same file at once.
WorkFileWriter& BucketTable::FileOf(std::int64_t index) {
  // The held bytes go to the file in one piece, so the file needs no buffer of its own.
  Bucket& bucket = buckets_[static_cast<std::size_t>(index)];
  const std::lock_guard lock(bucket.fileMutex);
  if (!bucket.file) bucket.file.emplace(writing_ / BucketFileName(index), 0, WorkFileName::Final);
  return *bucket.file;
}

// Hands out a piece of kPieceBytes, first from those given back and then from the current slab. A
// piece that was used before still holds its old bytes, so the caller must keep track of what it
// has written.
std::uint8_t* PiecePool::Take() {
  const std::lock_guard lock(mutex_);
  if (!free_.empty()) {
    std::uint8_t* piece = free_.back();
    free_.pop_back();
    return piece;
  }
  // A new slab is mapped when the current one cannot give a whole piece. The system commits its
  // pages as they are touched.
  if (left_ < kPieceBytes) {
    void* slab = ::mmap(nullptr, kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (slab == MAP_FAILED)
      throw BuilderError("cannot map " + std::to_string(kSlabBytes) +
                         " bytes for the bucket buffers: " + std::strerror(errno));
    ::madvise(slab, kSlabBytes, MADV_HUGEPAGE);  // advice only: small pages serve as well
    slabs_.push_back(slab);
    next_ = static_cast<std::uint8_t*>(slab);
    left_ = kSlabBytes;
  }
  std::uint8_t* piece = next_;
  next_ += kPieceBytes;
  left_ -= kPieceBytes;
  return piece;
}

// Takes a piece back for any later Take, whichever table asks. The giver must not touch it again.
void PiecePool::Give(std::uint8_t* piece) {
  const std::lock_guard lock(mutex_);
  free_.push_back(piece);
}

// Unmaps the slabs, which makes each piece handed out invalid. It may run only when no bucket
// holds pieces any more, so Close calls it after both tables are closed.
void PiecePool::Release() noexcept {
  const std::lock_guard lock(mutex_);
  for (void* slab : slabs_) ::munmap(slab, kSlabBytes);
  slabs_.clear();
  std::vector<std::uint8_t*>().swap(free_);
  next_ = nullptr;
  left_ = 0;
}

// Reserves space for up to `wanted` records and sets `fit` to the number that got room; the caller
// fills those and asks again for the rest. A record does not cross two pieces. With 100 bytes
// left, records of 16 bytes and 10 wanted, 6 fit; the last 4 bytes stay unused and the next call
// takes a new piece.
std::uint8_t* BucketTable::Room(Bucket& bucket, std::size_t recordBytes, std::size_t wanted, std::size_t& fit) {
  if (bucket.pieces.empty() || kPieceBytes - bucket.pieces.back().used < recordBytes)
    bucket.pieces.push_back(Piece{pool_.Take(), 0});
  Piece& last = bucket.pieces.back();
  fit = std::min(wanted, (kPieceBytes - last.used) / recordBytes);
  std::uint8_t* at = last.bytes + last.used;
  // Counted as used before the bytes are written, so the caller has to fill all the records it was
  // granted.
  last.used += fit * recordBytes;
  bucket.held += fit * recordBytes;
  return at;
}

// Writes what a bucket holds to its file and makes the bucket empty. The bucket's pieces have no
// lock of their own, so it must run in the task that is working on this bucket.
void BucketTable::Spill(std::int64_t index) {
  Bucket& bucket = buckets_[static_cast<std::size_t>(index)];
  WritePieces(FileOf(index), bucket.pieces);
  // The last piece is kept for the bytes to come, the others serve any bucket.
  for (std::size_t i = 0; i + 1 < bucket.pieces.size(); ++i) pool_.Give(bucket.pieces[i].bytes);
  if (!bucket.pieces.empty()) bucket.pieces.erase(bucket.pieces.begin(), bucket.pieces.end() - 1);
  if (!bucket.pieces.empty()) bucket.pieces.back().used = 0;
  bucket.held = 0;
}

// Appends the pieces in order. A single piece goes straight to the file; several are first joined
// in a buffer that belongs to the calling thread, so that parallel tasks do not share it.
void BucketTable::WritePieces(WorkFileWriter& file, const std::vector<Piece>& pieces) {
  if (pieces.size() == 1) {
    file.Append(pieces.front().bytes, pieces.front().used);
    return;
  }
  // One write per buffer's worth instead of one per piece.
  const std::size_t chunk = std::max(bufferBytes_, kPieceBytes);
  std::vector<std::uint8_t>& bytes = gathered_.local();
  bytes.clear();
  for (const Piece& piece : pieces) {
    // Writes the buffer out before it would grow beyond a chunk. The first test avoids an empty
    // append.
    if (!bytes.empty() && bytes.size() + piece.used > chunk) {
      file.Append(bytes.data(), bytes.size());
      bytes.clear();
    }
    bytes.insert(bytes.end(), piece.bytes, piece.bytes + piece.used);
  }
  if (!bytes.empty()) file.Append(bytes.data(), bytes.size());
}

void BucketTable::CreateNewFiles() {
  CreateFiles(TakeNewBuckets());
}

// Empties the list as it is read, so a bucket is handed over for creation once.
std::vector<std::int64_t> BucketTable::TakeNewBuckets() {
  return std::exchange(newBuckets_, {});
}

void BucketTable::CreateFiles(std::vector<std::int64_t> buckets) {
  std::sort(buckets.begin(), buckets.end());
  for (const std::int64_t index : buckets) FileOf(index);
}

// Writes out the remaining bytes, closes the files and publishes the folder. No file creation may
// still be running in the background, which is why WriteBlock and Close wait before they come
// here.
void BucketTable::CloseAll() {
  if (closed_) return;
  closed_ = true;
  // Creates the files still on the list. The loop below passes over buckets without a file, so
  // bytes held for such a bucket would be lost without this.
  CreateNewFiles();
  // Each file is written and closed by its own task.
  tbb::parallel_for(std::size_t{0}, buckets_.size(), [&](std::size_t i) {
    Bucket& bucket = buckets_[i];
    if (!bucket.file) return;
    if (bucket.held > 0) Spill(static_cast<std::int64_t>(i));
    bucket.file->Close();
  });
  for (Bucket& bucket : buckets_)
    for (const Piece& piece : bucket.pieces) pool_.Give(piece.bytes);
  // Frees the buckets themselves. The table takes no more records after this.
  std::vector<Bucket>().swap(buckets_);
  // Comes after the files are closed, so the final folder receives complete files.
  Publish();
  std::vector<std::int64_t>().swap(newBuckets_);
}

// ---- FirstStageWriter ----

FirstStageWriter::FirstStageWriter(const FirstStageFolders& folders, const ReaderOptions& options)
    : options_(options),
      nodeBuckets_(folders.nodeBuckets, options.bucketCount, options.bucketBufferBytes, pieces_),
      // One way-reference bucket more, past the node table's: references to ids outside it.
      wayBuckets_(folders.wayBuckets, options.bucketCount + 1, options.bucketBufferBytes, pieces_),
      nodesKV_(folders.work / kNodesKVFile, options.fileBufferBytes),
      keyValNode_(folders.work / kKeyValNodeFile, options.fileBufferBytes),
      ways_(folders.work / kWaysFile, options.fileBufferBytes),
      keyValWay_(folders.work / kKeyValWayFile, options.fileBufferBytes),
      relations_(folders.work / kRelationsFile, options.fileBufferBytes),
      members_(folders.work / kMembersFile, options.fileBufferBytes),
      keyValRel_(folders.work / kKeyValRelFile, options.fileBufferBytes),
      roles_(folders.work / kRoleFile, options.fileBufferBytes),
      nodeMembers_(folders.work / kNodeMembersFile, options.fileBufferBytes),
      jobOfBucket_(static_cast<std::size_t>(options.bucketCount) + 1, -1) {
  // The node buckets are closed before the first way-reference bucket opens,
  // so one table's files are open at a time.
  ReserveFileDescriptors(static_cast<std::size_t>(options.bucketCount) + 16);
}

// The background task uses the tables and creating_, so it must have ended before these members
// go.
FirstStageWriter::~FirstStageWriter() {
  try {
    background_.wait();
  } catch (...) {  // the run is ending with an error of its own
  }
}

// Waits for the background creation of files and rethrows a fault from it.
void FirstStageWriter::Wait() {
  background_.wait();
}

// Ends the stage in a fixed order: the background creation ends, both tables are written out and
// closed, the shared pieces are released, and the element files are closed.
void FirstStageWriter::Close() {
  Wait();
  // While it waits for the closing tasks, this thread takes up no unrelated task from outside.
  tbb::this_task_arena::isolate([&] {
    nodeBuckets_.CloseAll();
    wayBuckets_.CloseAll();
  });
  pieces_.Release();
  for (WorkFileWriter* w :
       {&nodesKV_, &keyValNode_, &ways_, &keyValWay_, &relations_, &members_, &keyValRel_, &roles_, &nodeMembers_})
    w->Close();
}

// Gives each block the sums of the blocks before it. If the first block has 10 way references, its
// base is 0 and the second block's is 10. It must see the blocks in file order and on one thread
// at a time, as place_, next_ and totals_ carry over from call to call.
void FirstStageWriter::AssignBases(std::span<PreparedBlock> blocks) {
  for (PreparedBlock& block : blocks) {
    // The order check across blocks comes first: it is the block's first element's.
    if (block.first) CheckElementOrder(place_, block.first->kind, block.first->id, block.blobNumber);
    // A fault met while preparing is raised here and not where it arose, so the first faulty block
    // in file order is the one reported.
    if (block.error) std::rethrow_exception(block.error);
    // A block without elements leaves the place as it was, so the next one is compared with the
    // last real element.
    if (block.first) place_ = block.last;
    block.bases = next_;
    next_.wayRef += block.wayRefCount;
    next_.member += static_cast<std::int64_t>(block.members.size());
    next_.keyValNode += block.keyValNode.size();
    next_.keyValWay += block.keyValWay.size();
    next_.keyValRel += block.keyValRel.size();
    next_.role += block.roles.size();
    totals_.nodes += static_cast<std::int64_t>(block.nodes.size());
    totals_.taggedNodes += static_cast<std::int64_t>(block.nodesKV.size());
    totals_.ways += static_cast<std::int64_t>(block.ways.size());
    totals_.relations += static_cast<std::int64_t>(block.relations.size());
  }
  totals_.wayNodeRefs = next_.wayRef;
  totals_.members = next_.member;
}

// Gathers the runs of all blocks by bucket, so that one task can write each bucket. If one block
// touches the buckets 3 and 5 and the next one 5, there are two jobs, and the job of bucket 5 has
// two runs in block order.
void FirstStageWriter::CollectBucketJobs(std::span<PreparedBlock> blocks, bool nodeTable,
                                         std::vector<BucketJob>& jobs) {
  BucketTable& table = nodeTable ? nodeBuckets_ : wayBuckets_;
  std::size_t used = 0;
  for (const PreparedBlock& block : blocks) {
    for (const BucketRun& run : nodeTable ? block.nodeRuns : block.wayRefRuns) {
      std::int32_t& job = jobOfBucket_[static_cast<std::size_t>(run.bucket)];
      if (job < 0) {
        job = static_cast<std::int32_t>(used++);
        // Jobs from the last call are used again, which keeps the room of their run lists.
        if (jobs.size() < used) jobs.emplace_back();
        jobs[static_cast<std::size_t>(job)].bucket = run.bucket;
        jobs[static_cast<std::size_t>(job)].runs.clear();
        table.NoteUsed(run.bucket);
      }
      // Keeps a pointer to the block, so the blocks must stay in place until the jobs are written.
      jobs[static_cast<std::size_t>(job)].runs.emplace_back(&block, run);
    }
  }
  jobs.resize(used);
  // Sets back just the entries that were used, which costs less than clearing the whole table for
  // each block.
  for (const BucketJob& job : jobs) jobOfBucket_[static_cast<std::size_t>(job.bucket)] = -1;
}

// Appends one element file's share of each block, in block order. Records that hold positions are
// shifted by the block's bases on the way; text goes out unchanged.
void FirstStageWriter::WriteElementFile(std::size_t file, std::span<PreparedBlock> blocks) {
  std::vector<std::uint8_t> scratch;
  for (const PreparedBlock& block : blocks) {
    const BlockBases& b = block.bases;
    switch (file) {
      case kNodesKVJob:
        AppendRecords(
            nodesKV_, block.nodesKV.data(), block.nodesKV.size(), [&](TNodeKV& r) { r.IdxKeyVal += b.keyValNode; },
            scratch);
        break;
      case kKeyValNodeJob:
        keyValNode_.Append(block.keyValNode.data(), block.keyValNode.size());
        break;
      case kWaysJob:
        AppendRecords(
            ways_, block.ways.data(), block.ways.size(),
            [&](TWay_Idx& r) {
              // The way's first reference and its text each count in a file of their own, so each
              // gets its own base.
              r.IdxNode += static_cast<std::uint64_t>(b.wayRef);
              r.IdxKeyVal += b.keyValWay;
            },
            scratch);
        break;
      case kKeyValWayJob:
        keyValWay_.Append(block.keyValWay.data(), block.keyValWay.size());
        break;
      case kRelationsJob:
        AppendRecords(
            relations_, block.relations.data(), block.relations.size(),
            [&](TRel& r) {
              r.IdxKeyVal += b.keyValRel;
              r.IdxRole += b.role;
            },
            scratch);
        break;
      case kMembersJob:
        AppendRecords(
            members_, block.members.data(), block.members.size(),
            [&](TRelRef& r) { r.OrdreRel += static_cast<std::uint64_t>(b.member); }, scratch);
        break;
      case kKeyValRelJob:
        keyValRel_.Append(block.keyValRel.data(), block.keyValRel.size());
        break;
      case kRolesJob:
        roles_.Append(block.roles.data(), block.roles.size());
        break;
      case kNodeMembersJob:
        // These records hold node ids and no positions, so there is nothing to shift.
        AppendRecords(nodeMembers_, block.nodeMembers, scratch);
        break;
      default:
        break;
    }
  }
}

// Runs the jobs numbered first to last, without last, in parallel: the node buckets come first,
// then the way buckets. With elementFiles set, the numbers from last on stand for the element
// files. With 3 node and 2 way jobs, a call for 0 to 5 runs 14 tasks: 0 to 2, 3 to 4, and 5 to 13
// for the files.
void FirstStageWriter::WriteJobs(std::span<PreparedBlock> blocks, std::size_t first, std::size_t last,
                                 bool elementFiles) {
  const std::size_t nodeJobs = nodeJobs_.size();
  const std::size_t tasks = last - first + (elementFiles ? std::size_t{kElementFileJobs} : std::size_t{0});
  // Every file is appended to by one task, its blocks in file order.
  tbb::parallel_for(std::size_t{0}, tasks, [&](std::size_t t) {
    const std::size_t j = first + t;
    if (j >= last) {
      WriteElementFile(j - last, blocks);
      return;
    }
    if (j < nodeJobs) {
      const BucketJob& job = nodeJobs_[j];
      for (const auto& [block, run] : job.runs)
        nodeBuckets_.AppendRecords(job.bucket, block->nodes.data() + run.begin, run.end - run.begin, [](TNode&) {});
    } else {
      const BucketJob& job = wayJobs_[j - nodeJobs];
      for (const auto& [block, run] : job.runs) {
        // Turns the block's own reference numbers into numbers that run through the whole input.
        // Node records need no such step, as they hold no position.
        const std::int64_t base = block->bases.wayRef;
        wayBuckets_.AppendRecords(job.bucket, block->wayRefs.data() + run.begin, run.end - run.begin,
                                  [base](TRefTri& r) { r.OrdreWay += base; });
      }
    }
  });
}

// Writes the parts of one step of the input. Calls must follow file order and must not overlap,
// because the bases, the job lists and the lists of new buckets are shared without a lock.
void FirstStageWriter::WriteBlock(std::span<PreparedBlock> parts) {
  // The block that closes the node buckets waits for the creation of their
  // files, which their closing then finishes.
  if (!nodeBuckets_.Closed() && std::any_of(parts.begin(), parts.end(), [](const PreparedBlock& part) {
        return part.first && part.last.kind != ElementKind::Node;
      }))
    Wait();
  // The appends run as tasks of their own: this thread waits for them, not
  // for the preparing of a later block that it might take up meanwhile.
  tbb::this_task_arena::isolate([&] { WriteNow(parts); });
  // Comes after the write, which has noted the buckets met for the first time; their files are
  // then created while the next block is prepared.
  StartFileCreation();
}

void FirstStageWriter::StartFileCreation() {
  // One thread creates files at a time: creating files in one folder from
  // many threads only makes them wait for each other.
  if (creating_.load(std::memory_order_acquire)) return;
  std::vector<std::int64_t> newNodeFiles =
      nodeBuckets_.Closed() ? std::vector<std::int64_t>{} : nodeBuckets_.TakeNewBuckets();
  std::vector<std::int64_t> newWayFiles = wayBuckets_.TakeNewBuckets();
  if (newNodeFiles.empty() && newWayFiles.empty()) return;
  Wait();  // the last creation has ended: raise its fault, if any
  // Set before the task starts, so a call that follows at once does not start a second one.
  creating_.store(true, std::memory_order_release);
  background_.run([this, nodes = std::move(newNodeFiles), ways = std::move(newWayFiles)] {
    try {
      nodeBuckets_.CreateFiles(nodes);
      wayBuckets_.CreateFiles(ways);
    } catch (...) {
      // Cleared on a fault too; otherwise later calls would turn back at the first test and not
      // reach the Wait that raises it.
      creating_.store(false, std::memory_order_release);
      throw;
    }
    creating_.store(false, std::memory_order_release);
  });
}

// Writes prepared blocks to the files. The bases come first because the jobs read them, and
// because a fault in the input is raised there before anything of these blocks is written.
void FirstStageWriter::WriteNow(std::span<PreparedBlock> blocks) {
  AssignBases(blocks);
  CollectBucketJobs(blocks, true, nodeJobs_);
  CollectBucketJobs(blocks, false, wayJobs_);
  const std::size_t nodeJobs = nodeJobs_.size();
  const std::size_t bucketJobs = nodeJobs + wayJobs_.size();
  // The first way or relation closes the node buckets: their files and their
  // memory are released before any way-reference bucket file opens. The
  // order check guarantees that no node follows.
  const bool nodesEnd = !nodeBuckets_.Closed() && std::any_of(blocks.begin(), blocks.end(), [](const auto& b) {
    return b.first && b.last.kind != ElementKind::Node;
  });
  if (!nodesEnd) {
    WriteJobs(blocks, 0, bucketJobs, true);
  } else {
    // When the nodes end within these blocks, their last node records must be in the buckets
    // before the table closes. The way buckets and the element files follow after that.
    WriteJobs(blocks, 0, nodeJobs, false);
    nodeBuckets_.CloseAll();
    WriteJobs(blocks, nodeJobs, bucketJobs, true);
  }
}

}  // namespace tavra::builder
