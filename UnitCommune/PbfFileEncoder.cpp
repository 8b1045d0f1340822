/*
 * Turns an in-memory model of nodes, ways and relations into the bytes of a framed PBF file.
 * EncodeFile takes the blocks in order; for each, EncodeBlock builds the groups first, and their
 * elements register texts in the block's string table on the way, so the table is complete when it
 * is written in front of them. Frame then wraps the payload in a Blob message and puts the
 * BlobHeader and its length before it. Nested messages are finished strings copied into their
 * parent.
 */
#include "UnitCommune/PbfFileEncoder.h"

#include <zlib.h>

#include <map>
#include <vector>

#include "UnitCommune/PbfBlobReader.h"
#include "UnitCommune/pbPBFMessages.h"

namespace tavra::pbf {
namespace {

// A message built field by field in a string, through the codec's writers:
// each item is measured, then written into the room it needs.
class Msg {
 public:
  Msg& Varint(std::int32_t field, std::int64_t v) {
    return Append([&](std::uint8_t* p, std::int32_t n) { return WriteFieldVarInt64(p, n, field, v); });
  }
  // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small negative numbers stay short. Only for sint64
  // fields: a reader of an int64 field would take the mapped number as the value.
  Msg& Sint(std::int32_t field, std::int64_t v) {
    return Append([&](std::uint8_t* p, std::int32_t n) { return WriteFieldZigZag64(p, n, field, v); });
  }
  Msg& Bytes(std::int32_t field, const std::string& b) {
    return Append([&](std::uint8_t* p, std::int32_t n) { return WriteFieldText(p, n, field, b); });
  }
  // A nested message has the wire form of a byte string, so its finished bytes go through Bytes.
  // They are copied: what is added to `m` later does not reach this message.
  Msg& Sub(std::int32_t field, const Msg& m) { return Bytes(field, m.bytes_); }
  Msg& Packed(std::int32_t field, const TDynArrayUInt32& values) {
    return Append([&](std::uint8_t* p, std::int32_t n) { return WritePackedUInt32(p, n, field, values); });
  }
  Msg& PackedSint(std::int32_t field, const TDynArraySInt64& values) {
    return Append([&](std::uint8_t* p, std::int32_t n) { return WritePackedSInt64(p, n, field, values); });
  }
  const std::string& Str() const { return bytes_; }

 private:
  // Calls `write` twice, first without a buffer to learn the size, so a writer must return the
  // same count both times and change nothing else. Field 1 with varint 300 measures 3 bytes: one
  // of tag, two of value.
  template <typename Writer>
  Msg& Append(Writer write) {
    const std::int32_t n = write(nullptr, 0);
    const std::size_t at = bytes_.size();
    bytes_.resize(at + static_cast<std::size_t>(n));
    // The address is taken after the resize, which may have moved the string's storage.
    if (write(reinterpret_cast<std::uint8_t*>(bytes_.data() + at), n) != n) {
      throw EpbInternalError("field size differs between measuring and writing");
    }
    return *this;
  }
  std::string bytes_;
};

// Builds a string table on the fly; index 0 is the empty string.
class Strings {
 public:
  // Index 0 must not go to a real text: in the dense nodes' key/value list a 0 ends a node's tags.
  Strings() { Index(""); }
  // Equal texts share an index: "highway", "primary", "highway" give 1, 2, 1 in a new table.
  std::uint32_t Index(const std::string& s) {
    auto it = map_.find(s);
    if (it != map_.end()) return it->second;
    list_.push_back(s);
    return map_[s] = static_cast<std::uint32_t>(list_.size() - 1);
  }
  // The string indexes of each tag's key and value, appended to `keys` and `vals`.
  void AddTags(const PbfTags& tags, TDynArrayUInt32& keys, TDynArrayUInt32& vals) {
    for (const auto& [k, v] : tags) {
      keys.push_back(Index(k));
      vals.push_back(Index(v));
    }
  }
  // Entries go out in index order. Take the table after the last Index call, or later indexes
  // would point past its end.
  Msg Table() const {
    Msg m;
    for (const auto& s : list_) m.Bytes(field::kStringTableEntry, s);
    return m;
  }

 private:
  std::map<std::string, std::uint32_t> map_;
  std::vector<std::string> list_;
};

// Each value less the one before it, the first less 0: 10, 13, 11 become 10, 3, -2.
TDynArraySInt64 Deltas(const std::vector<std::int64_t>& values) {
  TDynArraySInt64 d;
  std::int64_t last = 0;
  for (auto v : values) {
    // Wrapping differences, so that fixtures can hold deltas whose sum overflows.
    d.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(last)));
    last = v;
  }
  return d;
}

// One group of `elements` (none when there are none), each written by
// `encode` as a field `fieldNumber`.
template <typename Element, typename Encode>
void AddGroup(std::vector<Msg>& groups, const std::vector<Element>& elements, std::int32_t fieldNumber, Encode encode) {
  if (elements.empty()) return;
  Msg g;
  for (const Element& e : elements) g.Sub(fieldNumber, encode(e));
  groups.push_back(g);
}

std::string EncodeBlock(const PbfBlock& b) {
  Strings st;
  std::vector<Msg> groups;
  AddGroup(groups, b.plain, field::kGroupNodes, [&](const PbfNode& n) {
    Msg node;
    node.Sint(field::kNodeId, n.id);
    TDynArrayUInt32 keys, vals;
    st.AddTags(n.tags, keys, vals);
    node.Packed(field::kNodeKeys, keys).Packed(field::kNodeVals, vals);
    node.Sint(field::kNodeLat, n.lat).Sint(field::kNodeLon, n.lon);
    return node;
  });
  if (!b.dense.empty()) {
    // Dense nodes are stored as columns, matched by position. In `kv` a node with one tag followed
    // by an untagged node gives key, value, 0, 0.
    std::vector<std::int64_t> ids, lats, lons;
    TDynArrayUInt32 kv;
    for (const auto& n : b.dense) {
      ids.push_back(n.id);
      lats.push_back(n.lat);
      lons.push_back(n.lon);
      for (const auto& [k, v] : n.tags) {
        kv.push_back(st.Index(k));
        kv.push_back(st.Index(v));
      }
      // Written for untagged nodes too, else the tags of later nodes would shift to earlier ones.
      kv.push_back(0);
    }
    bool anyTags = false;
    for (const auto& n : b.dense) anyTags = anyTags || !n.tags.empty();
    Msg dense;
    dense.PackedSint(field::kDenseId, Deltas(ids)).PackedSint(field::kDenseLat, Deltas(lats));
    dense.PackedSint(field::kDenseLon, Deltas(lons));
    // The raw list replaces `kv` even when it is empty; a negative entry goes out as its unsigned
    // 32-bit pattern, -1 as 4294967295.
    if (b.useRawKeysVals) {
      TDynArrayUInt32 raw;
      for (auto v : b.rawKeysVals) raw.push_back(static_cast<std::uint32_t>(v));
      dense.Packed(field::kDenseKeysVals, raw);
    } else if (anyTags) {
      dense.Packed(field::kDenseKeysVals, kv);
    }
    Msg g;
    g.Sub(field::kGroupDense, dense);
    groups.push_back(g);
  }
  AddGroup(groups, b.ways, field::kGroupWays, [&](const PbfWay& w) {
    Msg way;
    way.Varint(field::kWayId, w.id);
    TDynArrayUInt32 keys, vals;
    st.AddTags(w.tags, keys, vals);
    // The index bypasses the string table and goes into every way of the block; value 0, the empty
    // string, keeps both lists equally long.
    if (b.extraStringIndex >= 0) {
      keys.push_back(static_cast<std::uint32_t>(b.extraStringIndex));
      vals.push_back(0);
    }
    if (!keys.empty()) way.Packed(field::kWayKeys, keys).Packed(field::kWayVals, vals);
    if (!w.refs.empty()) way.PackedSint(field::kWayRefs, Deltas(w.refs));
    return way;
  });
  AddGroup(groups, b.relations, field::kGroupRelations, [&](const PbfRelation& r) {
    Msg rel;
    rel.Varint(field::kRelationId, r.id);
    TDynArrayUInt32 keys, vals, roles, types;
    std::vector<std::int64_t> ids;
    st.AddTags(r.tags, keys, vals);
    // Role, id and type of a member share one position in three lists, so all three grow together.
    for (const auto& m : r.members) {
      roles.push_back(st.Index(m.role));
      ids.push_back(m.id);
      types.push_back(static_cast<std::uint32_t>(m.type));
    }
    if (!keys.empty()) rel.Packed(field::kRelationKeys, keys).Packed(field::kRelationVals, vals);
    if (!ids.empty()) {
      rel.Packed(field::kRelationRolesSid, roles).PackedSint(field::kRelationMemberIds, Deltas(ids));
      rel.Packed(field::kRelationTypes, types);
    }
    return rel;
  });
  Msg block;
  block.Sub(field::kPrimitiveBlockStringTable, st.Table());
  for (const auto& g : groups) block.Sub(field::kPrimitiveBlockGroup, g);
  // Readers take 100 for an absent granularity and 0 for absent offsets, so defaults are left out.
  if (b.granularity != 100) block.Varint(field::kPrimitiveBlockGranularity, b.granularity);
  if (b.latOffset != 0) block.Varint(field::kPrimitiveBlockLatOffset, b.latOffset);
  if (b.lonOffset != 0) block.Varint(field::kPrimitiveBlockLonOffset, b.lonOffset);
  return block.Str();
}

std::string Frame(const std::string& type, const std::string& payload, PbfCompression compression) {
  Msg blob;
  if (compression == PbfCompression::Raw) {
    blob.Bytes(field::kBlobRaw, payload);
  } else {
    // `size` goes in as the room available, the worst case for this payload, and comes back as the
    // length used, to which `z` is then cut.
    uLongf size = compressBound(static_cast<uLong>(payload.size()));
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(payload.data()),
             static_cast<uLong>(payload.size()));
    z.resize(size);
    // Placed before the data, so that InflatedSizeBound finds it in the blob's first bytes.
    blob.Varint(field::kBlobRawSize, static_cast<std::int64_t>(payload.size()));
    // Lzma changes only the field number; the data under it is still zlib data.
    blob.Bytes(compression == PbfCompression::Lzma ? field::kBlobLzmaData : field::kBlobZlibData, z);
  }
  Msg header;
  header.Bytes(field::kBlobHeaderType, type).Varint(field::kBlobHeaderDataSize, std::ssize(blob.Str()));
  const std::string& h = header.Str();
  std::string out;
  // The length covers the BlobHeader alone, not the blob. A 12-byte header gives the bytes 0, 0,
  // 0, 12.
  const auto n = static_cast<std::uint32_t>(h.size());
  out.push_back(static_cast<char>(n >> 24));
  out.push_back(static_cast<char>(n >> 16));
  out.push_back(static_cast<char>(n >> 8));
  out.push_back(static_cast<char>(n));
  return out + h + blob.Str();
}

}  // namespace

std::string EncodeFile(const PbfFile& file) {
  std::string out;
  if (file.withHeader) {
    Msg header;
    for (const auto& f : file.requiredFeatures) header.Bytes(field::kHeaderBlockRequiredFeatures, f);
    header.Bytes(field::kHeaderBlockWritingProgram, file.writingProgram);
    // The header blob is deflated whatever `compression` says; that setting applies to the data
    // blobs.
    out += Frame(std::string(kBlobTypeHeader), header.Str(), PbfCompression::Zlib);
  }
  for (const auto& b : file.blocks) out += Frame(std::string(kBlobTypeData), EncodeBlock(b), file.compression);
  return out;
}

}  // namespace tavra::pbf
