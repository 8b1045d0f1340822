#include "UnitCommune/PbfFileEncoder.h"

#include <zlib.h>

#include <map>
#include <vector>

namespace tavra::pbf {
namespace {

class Msg {
 public:
  Msg& Varint(int field, std::uint64_t v) {
    Key(field, 0);
    Raw(v);
    return *this;
  }
  Msg& Sint(int field, std::int64_t v) { return Varint(field, Zig(v)); }
  Msg& Bytes(int field, const std::string& b) {
    Key(field, 2);
    Raw(b.size());
    bytes_ += b;
    return *this;
  }
  Msg& Sub(int field, const Msg& m) { return Bytes(field, m.bytes_); }
  Msg& Packed(int field, const std::vector<std::uint64_t>& values) {
    Msg inner;
    for (auto v : values) inner.Raw(v);
    return Bytes(field, inner.bytes_);
  }
  Msg& PackedSint(int field, const std::vector<std::int64_t>& values) {
    std::vector<std::uint64_t> z;
    for (auto v : values) z.push_back(Zig(v));
    return Packed(field, z);
  }
  const std::string& Str() const { return bytes_; }

 private:
  static std::uint64_t Zig(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
  }
  void Key(int field, int wire) { Raw((static_cast<std::uint64_t>(field) << 3) | static_cast<std::uint64_t>(wire)); }
  void Raw(std::uint64_t v) {
    while (v >= 0x80) {
      bytes_.push_back(static_cast<char>((v & 0x7F) | 0x80));
      v >>= 7;
    }
    bytes_.push_back(static_cast<char>(v));
  }
  std::string bytes_;
};

// Builds a string table on the fly; index 0 is the empty string.
class Strings {
 public:
  Strings() { Index(""); }
  std::uint64_t Index(const std::string& s) {
    auto it = map_.find(s);
    if (it != map_.end()) return it->second;
    list_.push_back(s);
    return map_[s] = list_.size() - 1;
  }
  Msg Table() const {
    Msg m;
    for (const auto& s : list_) m.Bytes(1, s);
    return m;
  }

 private:
  std::map<std::string, std::uint64_t> map_;
  std::vector<std::string> list_;
};

std::vector<std::int64_t> Deltas(const std::vector<std::int64_t>& values) {
  std::vector<std::int64_t> d;
  std::int64_t last = 0;
  for (auto v : values) {
    // Wrapping differences, so that fixtures can hold deltas whose sum overflows.
    d.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(last)));
    last = v;
  }
  return d;
}

std::string EncodeBlock(const PbfBlock& b) {
  Strings st;
  std::vector<Msg> groups;
  if (!b.plain.empty()) {
    Msg g;
    for (const auto& n : b.plain) {
      Msg node;
      node.Sint(1, n.id);
      std::vector<std::uint64_t> keys, vals;
      for (const auto& [k, v] : n.tags) {
        keys.push_back(st.Index(k));
        vals.push_back(st.Index(v));
      }
      node.Packed(2, keys).Packed(3, vals).Sint(8, n.lat).Sint(9, n.lon);
      g.Sub(1, node);
    }
    groups.push_back(g);
  }
  if (!b.dense.empty()) {
    std::vector<std::int64_t> ids, lats, lons;
    std::vector<std::uint64_t> kv;
    for (const auto& n : b.dense) {
      ids.push_back(n.id);
      lats.push_back(n.lat);
      lons.push_back(n.lon);
      for (const auto& [k, v] : n.tags) {
        kv.push_back(st.Index(k));
        kv.push_back(st.Index(v));
      }
      kv.push_back(0);
    }
    bool anyTags = false;
    for (const auto& n : b.dense) anyTags = anyTags || !n.tags.empty();
    Msg dense;
    dense.PackedSint(1, Deltas(ids)).PackedSint(8, Deltas(lats)).PackedSint(9, Deltas(lons));
    if (b.useRawKeysVals) {
      std::vector<std::uint64_t> raw;
      for (auto v : b.rawKeysVals) raw.push_back(static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)));
      dense.Packed(10, raw);
    } else if (anyTags) {
      dense.Packed(10, kv);
    }
    Msg g;
    g.Sub(2, dense);
    groups.push_back(g);
  }
  if (!b.ways.empty()) {
    Msg g;
    for (const auto& w : b.ways) {
      Msg way;
      way.Varint(1, static_cast<std::uint64_t>(w.id));
      std::vector<std::uint64_t> keys, vals;
      for (const auto& [k, v] : w.tags) {
        keys.push_back(st.Index(k));
        vals.push_back(st.Index(v));
      }
      if (b.extraStringIndex >= 0) {
        keys.push_back(static_cast<std::uint64_t>(b.extraStringIndex));
        vals.push_back(0);
      }
      if (!keys.empty()) way.Packed(2, keys).Packed(3, vals);
      if (!w.refs.empty()) way.PackedSint(8, Deltas(w.refs));
      g.Sub(3, way);
    }
    groups.push_back(g);
  }
  if (!b.relations.empty()) {
    Msg g;
    for (const auto& r : b.relations) {
      Msg rel;
      rel.Varint(1, static_cast<std::uint64_t>(r.id));
      std::vector<std::uint64_t> keys, vals, roles, types;
      std::vector<std::int64_t> ids;
      for (const auto& [k, v] : r.tags) {
        keys.push_back(st.Index(k));
        vals.push_back(st.Index(v));
      }
      for (const auto& m : r.members) {
        roles.push_back(st.Index(m.role));
        ids.push_back(m.id);
        types.push_back(static_cast<std::uint64_t>(m.type));
      }
      if (!keys.empty()) rel.Packed(2, keys).Packed(3, vals);
      if (!ids.empty()) rel.Packed(8, roles).PackedSint(9, Deltas(ids)).Packed(10, types);
      g.Sub(4, rel);
    }
    groups.push_back(g);
  }
  Msg block;
  block.Sub(1, st.Table());
  for (const auto& g : groups) block.Sub(2, g);
  if (b.granularity != 100) block.Varint(17, static_cast<std::uint64_t>(b.granularity));
  if (b.latOffset != 0) block.Varint(19, static_cast<std::uint64_t>(b.latOffset));
  if (b.lonOffset != 0) block.Varint(20, static_cast<std::uint64_t>(b.lonOffset));
  return block.Str();
}

std::string Frame(const std::string& type, const std::string& payload, PbfCompression compression) {
  Msg blob;
  if (compression == PbfCompression::Raw) {
    blob.Bytes(1, payload);
  } else {
    uLongf size = compressBound(static_cast<uLong>(payload.size()));
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(payload.data()),
             static_cast<uLong>(payload.size()));
    z.resize(size);
    blob.Varint(2, payload.size());
    blob.Bytes(compression == PbfCompression::Lzma ? 4 : 3, z);
  }
  Msg header;
  header.Bytes(1, type).Varint(3, blob.Str().size());
  const std::string& h = header.Str();
  std::string out;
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
    for (const auto& f : file.requiredFeatures) header.Bytes(4, f);
    header.Bytes(16, file.writingProgram);
    out += Frame("OSMHeader", header.Str(), PbfCompression::Zlib);
  }
  for (const auto& b : file.blocks) out += Frame("OSMData", EncodeBlock(b), file.compression);
  return out;
}

}  // namespace tavra::pbf
