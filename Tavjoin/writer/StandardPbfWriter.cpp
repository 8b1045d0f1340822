#include "Tavjoin/writer/StandardPbfWriter.h"

#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <iterator>
#include <limits>
#include <deque>
#include <memory>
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

// One block being filled: its string table, with the run table's entries
// placed in it once (flag and place per entry), and its three groups.
class BlockBuilder {
 public:
  explicit BlockBuilder(const RunStringTable& table) : table_(table), place_(table.size(), kUnplaced) { Reset(); }

  std::size_t Entities() const noexcept { return entities_; }
  std::size_t BytesEstimate() const noexcept { return bytes_; }

  // Index in the block table of a run-table entry.
  std::uint32_t Entry(std::int64_t entry) {
    const auto e = static_cast<std::size_t>(entry);
    if (place_[e] == kUnplaced) {
      place_[e] = Append(table_[e]);
      placed_.push_back(e);
    }
    return place_[e];
  }
  // Index of a string that may be absent from the run table.
  std::uint32_t Text(std::string_view text) {
    const std::int64_t entry = table_.Find(text);
    return entry == RunStringTable::kNotFound ? Append(text) : Entry(entry);
  }
  std::uint32_t Append(std::string_view text) {
    block_.Stringtable.S.emplace_back(text.begin(), text.end());
    bytes_ += text.size() + 3;
    return static_cast<std::uint32_t>(block_.Stringtable.S.size() - 1);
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
    bytes_ += 3 * kVarIntBytes + (tags != nullptr ? tags->size() * 5 : 0) + 1;
    ++entities_;
  }

  void AddWay(TWayRecord&& way) {
    bytes_ += kVarIntBytes * (2 + way.Refs.size()) + 5 * (way.Keys.size() + way.Vals.size()) + 4;
    ways_.Ways.push_back(std::move(way));
    ++entities_;
  }

  void AddRelation(TRelationRecord&& relation) {
    bytes_ += kVarIntBytes * (2 + relation.Memids.size()) +
              5 * (relation.Keys.size() + relation.Vals.size() + relation.RolesSid.size()) + relation.Types.size() + 4;
    relations_.Relations.push_back(std::move(relation));
    ++entities_;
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
  static constexpr std::uint32_t kUnplaced = UINT32_MAX;

  void Reset() {
    for (std::size_t e : placed_) place_[e] = kUnplaced;
    placed_.clear();
    block_ = TPrimitiveBlockRecord{};
    block_.Stringtable.S.assign(2, {});
    Append(kIdTagKey);
    dense_ = TPrimitiveGroupRecord{};
    ways_ = TPrimitiveGroupRecord{};
    relations_ = TPrimitiveGroupRecord{};
    prevId_ = 0;
    prevLat_ = 0;
    prevLon_ = 0;
    entities_ = 0;
    bytes_ = 0;
  }

  const RunStringTable& table_;
  std::vector<std::uint32_t> place_;
  std::vector<std::size_t> placed_;
  TPrimitiveBlockRecord block_;
  TPrimitiveGroupRecord dense_;
  TPrimitiveGroupRecord ways_;
  TPrimitiveGroupRecord relations_;
  std::int64_t prevId_ = 0;
  std::int64_t prevLat_ = 0;
  std::int64_t prevLon_ = 0;
  std::size_t entities_ = 0;
  std::size_t bytes_ = 0;
};

// Every closed block is encoded and deflated on a task of its own at once,
// while the next one fills; the finished blocks are written in block order
// by the filling thread as they come ready, and at most `inFlight` blocks
// wait at a time (the filling waits for the oldest beyond that), so memory
// stays bounded and no block waits for a whole batch to fill.
class OrderedBlockWriter {
 public:
  OrderedBlockWriter(platform::OutputFile& out, std::size_t inFlight)
      : out_(out), inFlight_(std::max<std::size_t>(inFlight, 1)) {}
  OrderedBlockWriter(const OrderedBlockWriter&) = delete;
  OrderedBlockWriter& operator=(const OrderedBlockWriter&) = delete;
  // A run that ends early (a failure in the filling) still waits for the
  // blocks in flight, whose tasks refer to them.
  ~OrderedBlockWriter() {
    for (const auto& p : pending_) {
      try {
        p->group.wait();
      } catch (...) {  // NOLINT(bugprone-empty-catch): the run's own failure is already on its way
      }
    }
  }

  void Add(TPrimitiveBlockRecord&& block) {
    auto pending = std::make_unique<Pending>();
    Pending* p = pending.get();
    p->block = std::move(block);
    pending_.push_back(std::move(pending));
    ++added_;
    // The task leaves the block's records alone: they go when the block is
    // written, on this thread, whose allocator takes their room back at
    // once for the next blocks (freed on the tasks' threads, every record's
    // lists went back through the lock of this thread's arena while it
    // allocated the next block's).
    p->group.run([p] {
      const std::vector<std::uint8_t> raw = pbf::EncodeToBytes(p->block, pbf::EncodePrimitiveBlockData);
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
    TPrimitiveBlockRecord block;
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
  std::size_t inFlight_;
  std::deque<std::unique_ptr<Pending>> pending_;
  std::uint64_t added_ = 0;
};

class PbfFileWriter {
 public:
  PbfFileWriter(const RunStringTable& strings, const PbfWriterLimits& limits, platform::OutputFile& out)
      : strings_(strings), limits_(limits), builder_(strings), batch_(out, limits.batchBlocks) {}

  OrderedBlockWriter& Batch() noexcept { return batch_; }

  // Closes the block when it is full after the entity just added.
  void AfterEntity() {
    if (builder_.Entities() >= limits_.entitiesPerBlock || builder_.BytesEstimate() >= limits_.blockBytes) Close();
  }
  void Close() { batch_.Add(builder_.Take()); }
  bool BlockHasEntities() const noexcept { return builder_.Entities() > 0; }

  // Block indexes of a record's tags, handed to `use(key, value)` in order.
  template <class Use>
  void ForEachTag(const std::vector<TKV>& kv, std::uint32_t tile, const char* kind, std::uint64_t id,
                  bool replaceForbidden, Use use) {
    for (const TKV& tag : kv) {
      const std::int64_t key = Lookup(tile, tag.Key, kind, id);
      std::int64_t val = Lookup(tile, tag.Val, kind, id);
      if (replaceForbidden && strings_[static_cast<std::size_t>(val)] == kForbiddenValue) {
        val = strings_.Find(kWoodValue);
      }
      const std::uint32_t keyIndex = builder_.Entry(key);
      use(keyIndex, builder_.Entry(val));
    }
  }

  // Block indexes of a record's tags (key, value, key, value ...).
  std::vector<std::uint32_t> Tags(const std::vector<TKV>& kv, std::uint32_t tile, const char* kind, std::uint64_t id,
                                  bool replaceForbidden) {
    std::vector<std::uint32_t> out;
    out.reserve(kv.size() * 2);
    ForEachTag(kv, tile, kind, id, replaceForbidden, [&out](std::uint32_t key, std::uint32_t val) {
      out.push_back(key);
      out.push_back(val);
    });
    return out;
  }

  // Keys and values of a way or relation: its tags, then the id tag, whose
  // value is always a new block string.
  void TagsWithId(const std::vector<TKV>& kv, std::uint32_t tile, const char* kind, std::uint64_t id,
                  bool replaceForbidden, pbf::TDynArrayUInt32& keys, pbf::TDynArrayUInt32& vals) {
    keys.reserve(keys.size() + kv.size() + 1);
    vals.reserve(vals.size() + kv.size() + 1);
    ForEachTag(kv, tile, kind, id, replaceForbidden, [&](std::uint32_t key, std::uint32_t val) {
      keys.push_back(key);
      vals.push_back(val);
    });
    char text[std::numeric_limits<std::uint64_t>::digits10 + 1];
    const std::to_chars_result end = std::to_chars(std::begin(text), std::end(text), id);
    keys.push_back(kIdTagIndex);
    vals.push_back(builder_.Append(std::string_view(text, static_cast<std::size_t>(end.ptr - text))));
  }

  // Whether the tags hold the key `key`.
  bool HasKey(const std::vector<TKV>& kv, std::uint32_t tile, std::string_view key, std::uint64_t id) const {
    return std::any_of(kv.begin(), kv.end(), [&](const TKV& tag) {
      return strings_[static_cast<std::size_t>(Lookup(tile, tag.Key, "relation", id))] == key;
    });
  }

  std::int64_t Lookup(std::uint32_t tile, std::int64_t index, const char* kind, std::uint64_t id) const {
    const std::int64_t entry = strings_.EntryOf(tile, index);
    if (entry == RunStringTable::kNotFound) {
      throw EExtractError(std::string(kind) + " " + std::to_string(id) + ": string " + std::to_string(index) +
                          " of tile " + std::to_string(tile) + " is not in the run's string table");
    }
    return entry;
  }

  BlockBuilder& Builder() noexcept { return builder_; }
  const RunStringTable& Strings() const noexcept { return strings_; }

 private:
  const RunStringTable& strings_;
  PbfWriterLimits limits_;
  BlockBuilder builder_;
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

void WriteEntities(PbfFileWriter& w, const PbfWriterInputs& inputs, PbfWriterReport& report,
                   const PbfWriterProgress& progress) {
  std::int64_t previousNode = 0;
  bool anyNode = false;
  const auto orderNode = [&](std::int64_t id) {
    if (anyNode && id <= previousNode) report.PbOrdreNode = true;
    previousNode = id;
    anyNode = true;
  };
  if (inputs.nodesKVCount > 0) {
    WorkFileReader in(inputs.nodesKV, kInputBuffer);
    TNewTmpNodeAll node;
    for (std::uint64_t i = 0; i < inputs.nodesKVCount; ++i) {
      ReadTmpNodeAll(in, node);
      const auto id = static_cast<std::int64_t>(node.OsmId);
      orderNode(id);
      const std::vector<std::uint32_t> tags = w.Tags(node.KV, node.NumQrst, "node", node.OsmId, false);
      w.Builder().AddNode(id, node.Lon, node.Lat, &tags);
      ++report.nodesKV;
      w.AfterEntity();
    }
  }
  if (inputs.nodesStdCount > 0) {
    WorkFileReader in(inputs.nodesStd, kInputBuffer);
    std::vector<TNodeStdNum> chunk(
        static_cast<std::size_t>(std::min<std::uint64_t>(inputs.nodesStdCount, kNodeChunkRecords)));
    std::size_t next = chunk.size();
    for (std::uint64_t i = 0; i < inputs.nodesStdCount; ++i) {
      if (next == chunk.size()) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), inputs.nodesStdCount - i));
        ReadNodeStdNums(in, chunk.data(), n);
        next = 0;
      }
      const TNodeStdNum& node = chunk[next++];
      Report(progress, "pbf Nodes ", i, inputs.nodesStdCount, kNodeProgressEvery);
      std::int32_t lon = 0;
      std::int32_t lat = 0;
      UnpackLoLa(node.Idx, lon, lat);
      const auto id = static_cast<std::int64_t>(node.Num1);
      orderNode(id);
      w.Builder().AddNode(id, lon, lat, nullptr);
      ++report.nodesStd;
      w.AfterEntity();
    }
  }
  if (inputs.wayCount > 0) {
    WorkFileReader in(inputs.ways, kInputBuffer);
    TWayFinal way;
    std::uint64_t previous = 0;
    bool any = false;
    for (std::uint64_t i = 0; i < inputs.wayCount; ++i) {
      ReadWayFinal(in, way);
      Report(progress, "pbf Ways ", i, inputs.wayCount, kProgressEvery);
      if (way.Refs.empty()) continue;
      if (any && way.OsmId <= previous) report.PbOrdreWay = true;
      previous = way.OsmId;
      any = true;
      TWayRecord out;
      out.Id = static_cast<std::int64_t>(way.OsmId);
      out.Info.Version = 0;  // no metadata: an empty Info message
      w.TagsWithId(way.KV, way.NumQrst, "way", way.OsmId, false, out.Keys, out.Vals);
      std::int64_t prev = 0;
      out.Refs.reserve(way.Refs.size());
      for (std::uint64_t ref : way.Refs) {
        out.Refs.push_back(static_cast<std::int64_t>(ref) - prev);
        prev = static_cast<std::int64_t>(ref);
      }
      w.Builder().AddWay(std::move(out));
      ++report.ways;
      w.AfterEntity();
    }
  }
  if (inputs.relationCount > 0) {
    WorkFileReader in(inputs.relations, kInputBuffer);
    TNewTmpRelation relation;
    for (std::uint64_t i = 0; i < inputs.relationCount; ++i) {
      ReadTmpRelation(in, relation);
      Report(progress, "pbf Relations ", i, inputs.relationCount, kProgressEvery);
      if (relation.Members.empty()) continue;
      std::vector<std::string> roles;
      roles.reserve(relation.Members.size());
      for (const TrefRelation1& member : relation.Members) roles.push_back(MemberRoleText(member, w.Strings()));
      if (relation.TypeRelation == kRestrictionType && !IsCompleteRestriction(roles)) {
        ++report.droppedRelations;
        continue;
      }
      TRelationRecord out;
      out.Id = static_cast<std::int64_t>(relation.OsmID);
      w.TagsWithId(relation.KV, relation.NumQrst, "relation", relation.OsmID, true, out.Keys, out.Vals);
      // A multipolygon the run made (of a long closed way) carries the way's tags, without a type.
      if (relation.TypeRelation == kMultipolygonTypeOrdinal &&
          !w.HasKey(relation.KV, relation.NumQrst, kTypeKey, relation.OsmID)) {
        out.Keys.push_back(w.Builder().Text(kTypeKey));
        out.Vals.push_back(w.Builder().Text(kMultipolygonValue));
      }
      std::int64_t prev = 0;
      for (std::size_t m = 0; m < relation.Members.size(); ++m) {
        const TrefRelation1& member = relation.Members[m];
        out.RolesSid.push_back(static_cast<std::int32_t>(w.Builder().Text(roles[m])));
        out.Memids.push_back(static_cast<std::int64_t>(member.OSMID) - prev);
        prev = static_cast<std::int64_t>(member.OSMID);
        out.Types.push_back(static_cast<pbf::TMemberType>(member.MemberType));
      }
      w.Builder().AddRelation(std::move(out));
      ++report.relations;
      w.AfterEntity();
    }
  }
}

}  // namespace

PbfWriterReport WriteStandardPbf(const fs::path& outputFile, const PbfWriterInputs& inputs,
                                 const RunStringTable& strings, const PbfWriterLimits& limits,
                                 const PbfWriterProgress& progress) {
  PbfWriterReport report;
  platform::OutputFile out(outputFile, "the output file");
  PbfFileWriter writer(strings, limits, out);
  WriteHeader(writer.Batch(), inputs);
  WriteEntities(writer, inputs, report, progress);
  // The block in progress is written even when it is empty.
  writer.Close();
  writer.Batch().Flush();
  report.blocks = writer.Batch().Written();
  out.Commit();
  return report;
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
