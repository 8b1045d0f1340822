#include "Tavjoin/writer/StandardPbfWriter.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <iterator>
#include <limits>
#include <deque>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "Tavjoin/ExtractError.h"
#include "Tavjoin/records/WorkRecords.h"
#include "UnitCommune/StoreTileFile.h"
#include "UnitCommune/pbPBFEncoders.h"
#include "UnitCommune/pbPBFMessages.h"
#include "platform/OutputFile.h"

namespace tavra::tavjoin {

namespace {

using pbf::TDenseNodesRecord;
using pbf::TPrimitiveBlockRecord;
using pbf::TPrimitiveGroupRecord;
using pbf::TRelationRecord;
using pbf::TWayRecord;

constexpr std::size_t kInputBuffer = 10 * kMiB;
constexpr std::int64_t kNanoPerE7 = 100;
constexpr std::uint8_t kRestrictionType = 1;  // relation type ordinal of restrictions
constexpr std::string_view kForbiddenValue = "global_forest";
constexpr std::uint64_t kNodeProgressEvery = 1000000;
constexpr std::uint64_t kNodeChunkRecords = 65536;  // new nodes read per call
constexpr std::uint64_t kProgressEvery = 10000;
// Worst case of one varint, for the block size estimate.
constexpr std::size_t kVarIntBytes = 10;
// Block string table: 0 and 1 empty, 2 the id tag's key, then strings in order of first use.
constexpr std::uint32_t kIdTagIndex = 2;
constexpr std::string_view kTypeKey = "type";
constexpr std::string_view kMultipolygonValue = "multipolygon";

// The size rule of a block, kept once for the thread that decides where
// blocks end and the tasks that fill them: its entities, and an estimate
// of its encoded bytes in which each run-table string the block places
// counts once. A block's table starts with two empty strings and the id
// tag's key, which the estimate leaves out.
class BlockAccount {
 public:
  explicit BlockAccount(std::size_t tableSize) : place_(tableSize, kUnplaced) { Reset(); }

  std::size_t Entities() const noexcept { return entities_; }
  std::size_t BytesEstimate() const noexcept { return bytes_; }

  // Index in the block table of run-table entry `e` of `length` bytes;
  // `added` says whether this call placed it.
  std::uint32_t Entry(std::size_t e, std::size_t length, bool& added) {
    added = place_[e] == kUnplaced;
    if (added) {
      place_[e] = Append(length);
      placed_.push_back(e);
    }
    return place_[e];
  }
  // Index of a new string of `length` bytes.
  std::uint32_t Append(std::size_t length) {
    bytes_ += length + 3;
    return strings_++;
  }
  void CountNode(std::size_t tagIndexes) {
    bytes_ += 3 * kVarIntBytes + tagIndexes * 5 + 1;
    ++entities_;
  }
  void CountWay(std::size_t refs, std::size_t keys, std::size_t vals) {
    bytes_ += kVarIntBytes * (2 + refs) + 5 * (keys + vals) + 4;
    ++entities_;
  }
  void CountRelation(std::size_t members, std::size_t keys, std::size_t vals, std::size_t roles, std::size_t types) {
    bytes_ += kVarIntBytes * (2 + members) + 5 * (keys + vals + roles) + types + 4;
    ++entities_;
  }

  void Reset() {
    for (std::size_t e : placed_) place_[e] = kUnplaced;
    placed_.clear();
    strings_ = kFirstStrings;
    entities_ = 0;
    bytes_ = 0;
  }

 private:
  static constexpr std::uint32_t kUnplaced = UINT32_MAX;
  static constexpr std::uint32_t kFirstStrings = kIdTagIndex + 1;

  std::vector<std::uint32_t> place_;
  std::vector<std::size_t> placed_;
  std::uint32_t strings_ = kFirstStrings;
  std::size_t entities_ = 0;
  std::size_t bytes_ = 0;
};

// Where blocks end: the size rule run over every entity in order, without
// building anything.
class BlockSizer {
 public:
  static constexpr bool kFills = false;

  explicit BlockSizer(const RunStringTable& table) : table_(table), account_(table.size()) {}

  std::size_t Entities() const noexcept { return account_.Entities(); }
  std::size_t BytesEstimate() const noexcept { return account_.BytesEstimate(); }
  std::uint32_t Entry(std::int64_t entry) {
    const auto e = static_cast<std::size_t>(entry);
    bool added = false;
    return account_.Entry(e, table_[e].size(), added);
  }
  std::uint32_t Text(std::string_view text) {
    const std::int64_t entry = table_.Find(text);
    return entry == RunStringTable::kNotFound ? Append(text) : Entry(entry);
  }
  std::uint32_t Append(std::string_view text) { return account_.Append(text.size()); }
  void AddNode(std::int64_t, std::int32_t, std::int32_t, const std::vector<std::uint32_t>* tags) {
    account_.CountNode(tags != nullptr ? tags->size() : 0);
  }
  void CountWay(std::size_t refs, std::size_t keys, std::size_t vals) { account_.CountWay(refs, keys, vals); }
  void CountRelation(std::size_t members, std::size_t keys, std::size_t vals, std::size_t roles, std::size_t types) {
    account_.CountRelation(members, keys, vals, roles, types);
  }
  void Reset() { account_.Reset(); }

 private:
  const RunStringTable& table_;
  BlockAccount account_;
};

// One block being filled: its string table, with the run table's entries
// placed in it once, and its three groups.
class BlockBuilder {
 public:
  static constexpr bool kFills = true;

  explicit BlockBuilder(const RunStringTable& table) : table_(table), account_(table.size()) { Reset(); }

  // Index in the block table of a run-table entry.
  std::uint32_t Entry(std::int64_t entry) {
    const auto e = static_cast<std::size_t>(entry);
    bool added = false;
    const std::uint32_t index = account_.Entry(e, table_[e].size(), added);
    if (added) block_.Stringtable.S.emplace_back(table_[e].begin(), table_[e].end());
    return index;
  }
  // Index of a string that may be absent from the run table.
  std::uint32_t Text(std::string_view text) {
    const std::int64_t entry = table_.Find(text);
    return entry == RunStringTable::kNotFound ? Append(text) : Entry(entry);
  }
  std::uint32_t Append(std::string_view text) {
    block_.Stringtable.S.emplace_back(text.begin(), text.end());
    return account_.Append(text.size());
  }

  void AddNode(std::int64_t id, std::int32_t lon, std::int32_t lat, const std::vector<std::uint32_t>* tags) {
    TDenseNodesRecord& d = dense_.Dense;
    d.Id.push_back(id - prevId_);
    d.Lat.push_back(static_cast<std::int64_t>(lat) - prevLat_);
    d.Lon.push_back(static_cast<std::int64_t>(lon) - prevLon_);
    prevId_ = id;
    prevLat_ = lat;
    prevLon_ = lon;
    if (tags != nullptr) {
      // Nodes without tags before the first tagged one each get their 0.
      if (d.KeysVals.empty()) d.KeysVals.assign(d.Id.size() - 1, 0);
      for (std::uint32_t s : *tags) d.KeysVals.push_back(static_cast<std::int32_t>(s));
      d.KeysVals.push_back(0);
    } else if (!d.KeysVals.empty()) {
      d.KeysVals.push_back(0);
    }
    account_.CountNode(tags != nullptr ? tags->size() : 0);
  }

  void AddWay(TWayRecord&& way) {
    account_.CountWay(way.Refs.size(), way.Keys.size(), way.Vals.size());
    ways_.Ways.push_back(std::move(way));
  }

  void AddRelation(TRelationRecord&& relation) {
    account_.CountRelation(relation.Memids.size(), relation.Keys.size(), relation.Vals.size(), relation.RolesSid.size(),
                           relation.Types.size());
    relations_.Relations.push_back(std::move(relation));
  }

  // The finished block; the builder starts a new one.
  TPrimitiveBlockRecord Take() {
    TPrimitiveBlockRecord block = std::move(block_);
    if (!dense_.Dense.Id.empty()) {
      dense_.XNodesDense = true;
      block.Primitivegroup.push_back(std::move(dense_));
    }
    if (!ways_.Ways.empty()) {
      ways_.XWays = true;
      ways_.ComptWays = static_cast<std::int32_t>(ways_.Ways.size());
      block.Primitivegroup.push_back(std::move(ways_));
    }
    if (!relations_.Relations.empty()) {
      relations_.XRelations = true;
      relations_.ComptRelations = static_cast<std::int32_t>(relations_.Relations.size());
      block.Primitivegroup.push_back(std::move(relations_));
    }
    Reset();
    return block;
  }

 private:
  void Reset() {
    account_.Reset();
    block_ = TPrimitiveBlockRecord{};
    block_.Stringtable.S.assign(2, {});
    block_.Stringtable.S.emplace_back(kIdTagKey.begin(), kIdTagKey.end());
    dense_ = TPrimitiveGroupRecord{};
    ways_ = TPrimitiveGroupRecord{};
    relations_ = TPrimitiveGroupRecord{};
    prevId_ = 0;
    prevLat_ = 0;
    prevLon_ = 0;
  }

  const RunStringTable& table_;
  BlockAccount account_;
  TPrimitiveBlockRecord block_;
  TPrimitiveGroupRecord dense_;
  TPrimitiveGroupRecord ways_;
  TPrimitiveGroupRecord relations_;
  std::int64_t prevId_ = 0;
  std::int64_t prevLat_ = 0;
  std::int64_t prevLon_ = 0;
};

// The run table's strings of the work records' tags, looked up by tile.
class TagLookup {
 public:
  explicit TagLookup(const RunStringTable& strings) : strings_(strings) {}

  const RunStringTable& Strings() const noexcept { return strings_; }

  std::int64_t Lookup(std::uint32_t tile, std::int64_t index, const char* kind, std::uint64_t id) const {
    const std::int64_t entry = strings_.EntryOf(tile, index);
    if (entry == RunStringTable::kNotFound) {
      throw EExtractError(std::string(kind) + " " + std::to_string(id) + ": string " + std::to_string(index) +
                          " of tile " + std::to_string(tile) + " is not in the run's string table");
    }
    return entry;
  }

  // Block indexes of a record's tags, handed to `use(key, value)` in order.
  template <class Block, class Use>
  void ForEachTag(Block& block, std::span<const TKV> kv, std::uint32_t tile, const char* kind, std::uint64_t id,
                  bool replaceForbidden, Use use) const {
    for (const TKV& tag : kv) {
      const std::int64_t key = Lookup(tile, tag.Key, kind, id);
      std::int64_t val = Lookup(tile, tag.Val, kind, id);
      if (replaceForbidden && strings_[static_cast<std::size_t>(val)] == kForbiddenValue) {
        val = strings_.Find(kWoodValue);
      }
      const std::uint32_t keyIndex = block.Entry(key);
      use(keyIndex, block.Entry(val));
    }
  }

  // Keys and values of a way or relation: its tags, then the id tag, whose
  // value is always a new block string. Filled only by a block that fills;
  // returns how many keys (and values) there are.
  template <class Block>
  std::size_t TagsWithId(Block& block, std::span<const TKV> kv, std::uint32_t tile, const char* kind, std::uint64_t id,
                         bool replaceForbidden, pbf::TDynArrayUInt32& keys, pbf::TDynArrayUInt32& vals) const {
    if constexpr (Block::kFills) {
      keys.reserve(keys.size() + kv.size() + 1);
      vals.reserve(vals.size() + kv.size() + 1);
    }
    ForEachTag(block, kv, tile, kind, id, replaceForbidden, [&](std::uint32_t key, std::uint32_t val) {
      if constexpr (Block::kFills) {
        keys.push_back(key);
        vals.push_back(val);
      }
    });
    char text[std::numeric_limits<std::uint64_t>::digits10 + 1];
    const std::to_chars_result end = std::to_chars(std::begin(text), std::end(text), id);
    const std::uint32_t value = block.Append(std::string_view(text, static_cast<std::size_t>(end.ptr - text)));
    if constexpr (Block::kFills) {
      keys.push_back(kIdTagIndex);
      vals.push_back(value);
    }
    return kv.size() + 1;
  }

  // Whether the tags hold the key `key`.
  bool HasKey(const std::vector<TKV>& kv, std::uint32_t tile, std::string_view key, std::uint64_t id) const {
    return std::any_of(kv.begin(), kv.end(), [&](const TKV& tag) {
      return strings_[static_cast<std::size_t>(Lookup(tile, tag.Key, "relation", id))] == key;
    });
  }

 private:
  const RunStringTable& strings_;
};

// The entities of one block as the work files hold them: the thread that
// reads the files gathers them, a task makes the block of them. A way's
// references and tags lie in the block's two lists, `refs` and `kv` of each
// way following those of the way before.
struct BlockEntities {
  struct Way {
    std::uint64_t id = 0;
    std::uint32_t tile = 0;
    std::uint32_t refs = 0;
    std::uint32_t kv = 0;
  };
  std::vector<TNewTmpNodeAll> taggedNodes;
  std::vector<TNodeStdNum> newNodes;
  std::vector<Way> ways;
  std::vector<std::uint64_t> refs;
  std::vector<TKV> kv;
  std::vector<TNewTmpRelation> relations;
};

// One entity of each kind into a block: the block sizer runs them to find
// where blocks end, a block builder to fill the block, the same calls in
// the same order.
template <class Block>
void PutTaggedNode(Block& block, const TagLookup& tags, const TNewTmpNodeAll& node) {
  std::vector<std::uint32_t> indexes;
  indexes.reserve(node.KV.size() * 2);
  tags.ForEachTag(block, node.KV, node.NumQrst, "node", node.OsmId, false,
                  [&indexes](std::uint32_t key, std::uint32_t val) {
                    indexes.push_back(key);
                    indexes.push_back(val);
                  });
  block.AddNode(static_cast<std::int64_t>(node.OsmId), node.Lon, node.Lat, &indexes);
}

template <class Block>
void PutNewNode(Block& block, const TNodeStdNum& node) {
  std::int32_t lon = 0;
  std::int32_t lat = 0;
  if constexpr (Block::kFills) UnpackLoLa(node.Idx, lon, lat);
  block.AddNode(static_cast<std::int64_t>(node.Num1), lon, lat, nullptr);
}

template <class Block>
void PutWay(Block& block, const TagLookup& tags, std::uint64_t id, std::uint32_t tile,
            std::span<const std::uint64_t> refs, std::span<const TKV> kv) {
  TWayRecord out;
  const std::size_t keys = tags.TagsWithId(block, kv, tile, "way", id, false, out.Keys, out.Vals);
  if constexpr (Block::kFills) {
    out.Id = static_cast<std::int64_t>(id);
    out.Info.Version = 0;  // no metadata: an empty Info message
    std::int64_t prev = 0;
    out.Refs.reserve(refs.size());
    for (std::uint64_t ref : refs) {
      out.Refs.push_back(static_cast<std::int64_t>(ref) - prev);
      prev = static_cast<std::int64_t>(ref);
    }
    block.AddWay(std::move(out));
  } else {
    block.CountWay(refs.size(), keys, keys);
  }
}

// False (and nothing put) for a restriction the file cannot carry.
template <class Block>
bool PutRelation(Block& block, const TagLookup& tags, const TNewTmpRelation& relation) {
  std::vector<std::string> roles;
  roles.reserve(relation.Members.size());
  for (const TrefRelation1& member : relation.Members) roles.push_back(MemberRoleText(member, tags.Strings()));
  if (relation.TypeRelation == kRestrictionType && !IsCompleteRestriction(roles)) return false;
  TRelationRecord out;
  std::size_t keys =
      tags.TagsWithId(block, relation.KV, relation.NumQrst, "relation", relation.OsmID, true, out.Keys, out.Vals);
  // A multipolygon the run made (of a long closed way) carries the way's tags, without a type.
  if (relation.TypeRelation == kMultipolygonTypeOrdinal &&
      !tags.HasKey(relation.KV, relation.NumQrst, kTypeKey, relation.OsmID)) {
    const std::uint32_t key = block.Text(kTypeKey);
    const std::uint32_t value = block.Text(kMultipolygonValue);
    if constexpr (Block::kFills) {
      out.Keys.push_back(key);
      out.Vals.push_back(value);
    }
    ++keys;
  }
  std::int64_t prev = 0;
  for (std::size_t m = 0; m < relation.Members.size(); ++m) {
    const std::uint32_t role = block.Text(roles[m]);
    if constexpr (Block::kFills) {
      const TrefRelation1& member = relation.Members[m];
      out.RolesSid.push_back(static_cast<std::int32_t>(role));
      out.Memids.push_back(static_cast<std::int64_t>(member.OSMID) - prev);
      prev = static_cast<std::int64_t>(member.OSMID);
      out.Types.push_back(static_cast<pbf::TMemberType>(member.MemberType));
    }
  }
  if constexpr (Block::kFills) {
    out.Id = static_cast<std::int64_t>(relation.OsmID);
    block.AddRelation(std::move(out));
  } else {
    const std::size_t members = relation.Members.size();
    block.CountRelation(members, keys, keys, members, members);
  }
  return true;
}

// The block of `entities`, filled by `block` (which then starts a new one).
TPrimitiveBlockRecord FillBlock(BlockBuilder& block, const TagLookup& tags, const BlockEntities& entities) {
  for (const TNewTmpNodeAll& node : entities.taggedNodes) PutTaggedNode(block, tags, node);
  for (const TNodeStdNum& node : entities.newNodes) PutNewNode(block, node);
  std::size_t ref = 0;
  std::size_t kv = 0;
  for (const BlockEntities::Way& way : entities.ways) {
    PutWay(block, tags, way.id, way.tile, std::span(entities.refs).subspan(ref, way.refs),
           std::span(entities.kv).subspan(kv, way.kv));
    ref += way.refs;
    kv += way.kv;
  }
  for (const TNewTmpRelation& relation : entities.relations) PutRelation(block, tags, relation);
  return block.Take();
}

// Every closed block is filled, encoded and deflated on a task of its own
// at once, while the next one gathers; the finished blocks are written in
// block order by the gathering thread as they come ready, and at most
// `inFlight` blocks wait at a time (the gathering waits for the oldest
// beyond that), so memory stays bounded and no block waits for a whole
// batch to gather.
class OrderedBlockWriter {
 public:
  OrderedBlockWriter(platform::OutputFile& out, const TagLookup& tags, std::size_t inFlight)
      : out_(out), tags_(tags), inFlight_(std::max<std::size_t>(inFlight, 1)) {}
  OrderedBlockWriter(const OrderedBlockWriter&) = delete;
  OrderedBlockWriter& operator=(const OrderedBlockWriter&) = delete;
  // A run that ends early (a failure in the gathering) still waits for the
  // blocks in flight, whose tasks refer to them.
  ~OrderedBlockWriter() {
    for (const auto& p : pending_) {
      try {
        p->group.wait();
      } catch (...) {  // NOLINT(bugprone-empty-catch): the run's own failure is already on its way
      }
    }
  }

  void Add(BlockEntities&& entities) {
    auto pending = std::make_unique<Pending>();
    Pending* p = pending.get();
    p->entities = std::move(entities);
    pending_.push_back(std::move(pending));
    ++added_;
    // The task's block records are made and freed on its own thread; the
    // gathered entities go when the block is written, on this thread, which
    // made them, so that neither thread frees into the other's allocator
    // while it allocates.
    p->group.run([this, p] {
      std::unique_ptr<BlockBuilder>& builder = builders_.local();
      if (!builder) builder = std::make_unique<BlockBuilder>(tags_.Strings());
      const TPrimitiveBlockRecord block = FillBlock(*builder, tags_, p->entities);
      const std::vector<std::uint8_t> raw = pbf::EncodeToBytes(block, pbf::EncodePrimitiveBlockData);
      p->bytes = pbf::EncodeStoreBlob("OSMData", raw.data(), raw.size());
      p->ready.store(true, std::memory_order_release);
    });
    while (!pending_.empty() && pending_.front()->ready.load(std::memory_order_acquire)) WriteOldest();
    while (pending_.size() > inFlight_) WriteOldest();
  }

  // Writes every block added so far; a failure of the encoding or the
  // writing shows here.
  void Flush() {
    while (!pending_.empty()) WriteOldest();
  }

  // Bytes written directly; only before the first block or after a Flush.
  void Write(const std::vector<std::uint8_t>& bytes) { out_.Write(bytes.data(), bytes.size()); }

  std::uint64_t Written() const noexcept { return added_; }

 private:
  struct Pending {
    tbb::task_group group;
    BlockEntities entities;
    std::vector<std::uint8_t> bytes;
    std::atomic<bool> ready{false};
  };

  // Waits for the oldest block (its task's failure is thrown here) and writes it.
  void WriteOldest() {
    Pending& p = *pending_.front();
    p.group.wait();
    Write(p.bytes);
    pending_.pop_front();
  }

  platform::OutputFile& out_;
  const TagLookup& tags_;
  std::size_t inFlight_;
  // A builder per thread that fills blocks, each with the run table's places.
  tbb::enumerable_thread_specific<std::unique_ptr<BlockBuilder>> builders_;
  std::deque<std::unique_ptr<Pending>> pending_;
  std::uint64_t added_ = 0;
};

// Gathers the entities in order and ends each block where the size rule
// says, as the entity that fills it is added.
class PbfFileWriter {
 public:
  PbfFileWriter(const RunStringTable& strings, const PbfWriterLimits& limits, platform::OutputFile& out)
      : tags_(strings), limits_(limits), sizer_(strings), batch_(out, tags_, limits.batchBlocks) {}

  OrderedBlockWriter& Batch() noexcept { return batch_; }
  const TagLookup& Tags() const noexcept { return tags_; }

  void AddTaggedNode(TNewTmpNodeAll&& node) {
    PutTaggedNode(sizer_, tags_, node);
    entities_.taggedNodes.push_back(std::move(node));
    AfterEntity();
  }
  void AddNewNode(const TNodeStdNum& node) {
    PutNewNode(sizer_, node);
    entities_.newNodes.push_back(node);
    AfterEntity();
  }
  void AddWay(const TWayFinal& way) {
    PutWay(sizer_, tags_, way.OsmId, way.NumQrst, way.Refs, way.KV);
    entities_.ways.push_back({way.OsmId, way.NumQrst, static_cast<std::uint32_t>(way.Refs.size()),
                              static_cast<std::uint32_t>(way.KV.size())});
    entities_.refs.insert(entities_.refs.end(), way.Refs.begin(), way.Refs.end());
    entities_.kv.insert(entities_.kv.end(), way.KV.begin(), way.KV.end());
    AfterEntity();
  }
  // False for a restriction the file cannot carry (nothing added).
  bool AddRelation(TNewTmpRelation&& relation) {
    if (!PutRelation(sizer_, tags_, relation)) return false;
    entities_.relations.push_back(std::move(relation));
    AfterEntity();
    return true;
  }

  void Close() {
    batch_.Add(std::move(entities_));
    entities_ = BlockEntities{};
    sizer_.Reset();
  }

 private:
  // Closes the block when it is full after the entity just added.
  void AfterEntity() {
    if (sizer_.Entities() >= limits_.entitiesPerBlock || sizer_.BytesEstimate() >= limits_.blockBytes) Close();
  }

  TagLookup tags_;
  PbfWriterLimits limits_;
  BlockSizer sizer_;
  BlockEntities entities_;
  OrderedBlockWriter batch_;
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void WriteHeader(OrderedBlockWriter& batch, const PbfWriterInputs& inputs) {
  pbf::THeaderBlockRecord header;
  header.Bbox.Left = inputs.west * kNanoPerE7;
  header.Bbox.Right = inputs.east * kNanoPerE7;
  header.Bbox.Top = inputs.north * kNanoPerE7;
  header.Bbox.Bottom = inputs.south * kNanoPerE7;
  header.RequiredFeatures = {"OsmSchema-V0.6", "DenseNodes"};
  header.Writingprogram = std::string(kWritingProgram);
  const std::vector<std::uint8_t> raw = pbf::EncodeToBytes(header, pbf::EncodeHeaderBlockData);
  batch.Write(pbf::EncodeStoreBlob("OSMHeader", raw.data(), raw.size()));
}

void Report(const PbfWriterProgress& progress, const char* title, std::uint64_t done, std::uint64_t total,
            std::uint64_t every) {
  if (progress && done % every == 0) progress(title, done, total);
}

}  // namespace

// The writer of one file and what it has been given so far.
struct StandardPbfStream::State {
  State(const fs::path& outputFile, const RunStringTable& strings, const PbfWriterLimits& limits,
        PbfWriterProgress onProgress)
      : out(outputFile, "the output file"), writer(strings, limits, out), progress(std::move(onProgress)) {}

  // A part may only follow the parts before it.
  void Enter(Part next, const char* what) {
    if (next < part) throw EExtractError(std::string("the output file is given ") + what + " after a later part");
    part = next;
  }
  void OrderNode(std::int64_t id) {
    if (anyNode && id <= previousNode) report.PbOrdreNode = true;
    previousNode = id;
    anyNode = true;
  }

  platform::OutputFile out;
  // After `out`, so that its blocks in flight are waited for before the file goes.
  PbfFileWriter writer;
  PbfWriterProgress progress;
  PbfWriterReport report;
  Part part = Part::TaggedNodes;
  std::int64_t previousNode = 0;
  bool anyNode = false;
};

StandardPbfStream::StandardPbfStream(const fs::path& outputFile, const PbfWriterInputs& box,
                                     const RunStringTable& strings, const PbfWriterLimits& limits,
                                     const PbfWriterProgress& progress)
    : state_(std::make_unique<State>(outputFile, strings, limits, progress)) {
  WriteHeader(state_->writer.Batch(), box);
}

StandardPbfStream::~StandardPbfStream() = default;

void StandardPbfStream::AddTaggedNodes(const fs::path& file, std::uint64_t count) {
  State& s = *state_;
  s.Enter(Part::TaggedNodes, "tagged nodes");
  if (count == 0) return;
  WorkFileReader in(file, kInputBuffer);
  TNewTmpNodeAll node;
  for (std::uint64_t i = 0; i < count; ++i) {
    ReadTmpNodeAll(in, node);
    s.OrderNode(static_cast<std::int64_t>(node.OsmId));
    s.writer.AddTaggedNode(std::move(node));
    ++s.report.nodesKV;
  }
}

void StandardPbfStream::AddNewNodes(std::span<const TNodeStdNum> nodes) {
  State& s = *state_;
  s.Enter(Part::NewNodes, "new nodes");
  for (const TNodeStdNum& node : nodes) {
    s.OrderNode(static_cast<std::int64_t>(node.Num1));
    s.writer.AddNewNode(node);
  }
  s.report.nodesStd += nodes.size();
}

void StandardPbfStream::AddWays(const fs::path& file, std::uint64_t count) {
  State& s = *state_;
  s.Enter(Part::Ways, "ways");
  if (count == 0) return;
  WorkFileReader in(file, kInputBuffer);
  TWayFinal way;
  std::uint64_t previous = 0;
  bool any = false;
  for (std::uint64_t i = 0; i < count; ++i) {
    ReadWayFinal(in, way);
    Report(s.progress, "pbf Ways ", i, count, kProgressEvery);
    if (way.Refs.empty()) continue;
    if (any && way.OsmId <= previous) s.report.PbOrdreWay = true;
    previous = way.OsmId;
    any = true;
    s.writer.AddWay(way);
    ++s.report.ways;
  }
}

void StandardPbfStream::AddRelations(const fs::path& file, std::uint64_t count) {
  State& s = *state_;
  s.Enter(Part::Relations, "relations");
  if (count == 0) return;
  WorkFileReader in(file, kInputBuffer);
  TNewTmpRelation relation;
  for (std::uint64_t i = 0; i < count; ++i) {
    ReadTmpRelation(in, relation);
    Report(s.progress, "pbf Relations ", i, count, kProgressEvery);
    if (relation.Members.empty()) continue;
    if (!s.writer.AddRelation(std::move(relation))) {
      ++s.report.droppedRelations;
      continue;
    }
    ++s.report.relations;
  }
}

PbfWriterReport StandardPbfStream::Commit() {
  State& s = *state_;
  s.Enter(Part::Done, "its end");
  // The block in progress is written even when it is empty.
  s.writer.Close();
  s.writer.Batch().Flush();
  s.report.blocks = s.writer.Batch().Written();
  s.out.Commit();
  return s.report;
}

PbfWriterReport WriteStandardPbf(const fs::path& outputFile, const PbfWriterInputs& inputs,
                                 const RunStringTable& strings, const PbfWriterLimits& limits,
                                 const PbfWriterProgress& progress) {
  StandardPbfStream stream(outputFile, inputs, strings, limits, progress);
  stream.AddTaggedNodes(inputs.nodesKV, inputs.nodesKVCount);
  if (inputs.nodesStdCount > 0) {
    WorkFileReader in(inputs.nodesStd, kInputBuffer);
    std::vector<TNodeStdNum> chunk(
        static_cast<std::size_t>(std::min<std::uint64_t>(inputs.nodesStdCount, kNodeChunkRecords)));
    for (std::uint64_t i = 0; i < inputs.nodesStdCount; i += chunk.size()) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), inputs.nodesStdCount - i));
      ReadNodeStdNums(in, chunk.data(), n);
      // The count every kNodeProgressEvery nodes, the first node included.
      const std::uint64_t mark = (i + kNodeProgressEvery - 1) / kNodeProgressEvery * kNodeProgressEvery;
      if (progress && mark < i + n) progress("pbf Nodes ", mark, inputs.nodesStdCount);
      stream.AddNewNodes(std::span(chunk.data(), n));
    }
  }
  stream.AddWays(inputs.ways, inputs.wayCount);
  stream.AddRelations(inputs.relations, inputs.relationCount);
  return stream.Commit();
}

std::string MemberRoleText(const TrefRelation1& member, const RunStringTable& strings) {
  switch (member.RoleIO) {
    case TRoleIO::Outer:
    case TRoleIO::OpenOuter:
      return "outer";
    case TRoleIO::Inner:
    case TRoleIO::InnerOuter:
    case TRoleIO::OpenInner:
      return "inner";
    case TRoleIO::nothing:
      return "";
    case TRoleIO::NotIO:
      break;
  }
  const std::int64_t entry = strings.EntryOf(member.NumQrst, member.RoleSid);
  if (entry == RunStringTable::kNotFound) return "";
  const std::string& role = strings[static_cast<std::size_t>(entry)];
  return role == "To" ? std::string("to") : role;
}

bool IsCompleteRestriction(const std::vector<std::string>& roles) {
  bool from = false;
  bool to = false;
  bool via = false;
  for (const std::string& role : roles) {
    const std::string r = Lower(role);
    from = from || r == "from";
    to = to || r == "to";
    via = via || r == "via";
  }
  return from && to && via;
}

bool IsIncompleteRestriction(const TNewTmpRelation& relation, const RunStringTable& strings) {
  if (relation.TypeRelation != kRestrictionType) return false;
  std::vector<std::string> roles;
  roles.reserve(relation.Members.size());
  for (const TrefRelation1& member : relation.Members) roles.push_back(MemberRoleText(member, strings));
  return !IsCompleteRestriction(roles);
}

}  // namespace tavra::tavjoin
