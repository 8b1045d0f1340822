/*
 * Builds store tiles in memory, both well-formed ones and ones meant to strain or mislead a
 * reader. A TileSpec becomes decoded blocks, each block is encoded to a data blob, and the blobs
 * are appended to a header blob to give the file's bytes. The remaining helpers work at a lower
 * level, producing deflated blobs, framed blobs and repeated fields whose stated sizes or contents
 * the caller controls. Encoders are called twice where the size is needed first: once with a null
 * buffer to measure, then into a buffer of that size.
 */
#include "support/UnitCommune/StoreFixtureSupport.h"

#include <zlib.h>

#include <stdexcept>

#include "UnitCommune/StoreMemberRef.h"
#include "UnitCommune/StoreTileFile.h"

namespace tavra::pbf::store_fixture {

namespace {

// Returns the index of the text in this block's string table, appending it only if absent, so
// repeated tags share one entry. Indexes are valid only within the block they came from.
std::uint32_t AddString(TPrimitiveBlockLoLaRecord& block, const std::string& text) {
  auto& s = block.Stringtable.S;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::string(s[i].begin(), s[i].end()) == text) return static_cast<std::uint32_t>(i);
  }
  s.emplace_back(text.begin(), text.end());
  return static_cast<std::uint32_t>(s.size() - 1);
}

// The block starts with one empty group, which MakeBlocks relies on when it indexes
// PrimitivegroupLoLa[0].
TPrimitiveBlockLoLaRecord NewBlock() {
  TPrimitiveBlockLoLaRecord b;
  InitPrimitiveBlockLoLa(b);
  b.Stringtable.S.emplace_back();  // entry 0 is the empty string
  b.PrimitivegroupLoLa.emplace_back();
  InitPrimitiveGroupLoLa(b.PrimitivegroupLoLa.back());
  return b;
}

}  // namespace

std::vector<TPrimitiveBlockLoLaRecord> MakeBlocks(const TileSpec& spec) {
  std::vector<TPrimitiveBlockLoLaRecord> blocks;
  std::uint64_t count = 0;
  // Returns the block for the next element and counts that element, so it must be called exactly
  // once per element. The count runs on across nodes, ways and relations: with blocks of 4000,
  // 3999 nodes and 2 ways put way 0 in the first block and way 1 in a second. The reference is
  // good only until the next call, which may grow the vector.
  auto current = [&]() -> TPrimitiveBlockLoLaRecord& {
    if (count % kStoreBlockElements == 0) blocks.push_back(NewBlock());
    ++count;
    return blocks.back();
  };
  for (std::uint32_t i = 0; i < spec.nodes; ++i) {
    auto& b = current();
    TNodeRecord n;
    InitNode(n);
    n.Id = 1000 + i;
    n.Lon = kWest + i;
    n.Lat = kSouth + i;
    n.Keys = {AddString(b, "name")};
    // Names repeat every 16 nodes, which keeps the string table small however many nodes are asked
    // for.
    n.Vals = {AddString(b, "node " + std::to_string(i % 16))};
    n.NodeFeature = {i % 7};
    b.PrimitivegroupLoLa[0].Nodes.push_back(n);
  }
  for (std::uint32_t i = 0; i < spec.ways; ++i) {
    auto& b = current();
    TWayLoLaRecord w;
    InitWayLoLa(w);
    w.Id = 50000 + i;
    w.Keys = {AddString(b, "highway")};
    w.Vals = {AddString(b, "residential")};
    w.LolaBis = {{0, static_cast<std::int32_t>(i)}, {-1, 1}};
    w.Refs = {1, 0};
    w.LineFeature = {12};
    b.PrimitivegroupLoLa[0].Wayslola.push_back(w);
  }
  for (std::size_t j = 0; j < spec.relations.size(); ++j) {
    auto& b = current();
    TRelationRecord r;
    InitRelation(r);
    r.Id = 90000 + static_cast<std::int64_t>(j);
    r.Keys = {AddString(b, "type")};
    r.Vals = {AddString(b, "multipolygon")};
    for (const auto& [type, p] : spec.relations[j]) {
      // The number of elements ahead of the first one of this kind, as the tile holds nodes, then
      // ways, then relations. With 10 nodes and 5 ways, ways start at 10 and relations at 15. The
      // sum is widened to 64 bits so that two large 32-bit counts cannot wrap.
      const std::uint64_t start = type == TMemberType::membertypeNODE  ? 0
                                  : type == TMemberType::membertypeWAY ? spec.nodes
                                                                       : std::uint64_t{spec.nodes} + spec.ways;
      // Memids, Types and RolesSid are parallel lists: entry k of each describes member k, so they
      // have to grow together.
      r.Memids.push_back(MakeMemberRef(StoreMemberPosition(start, p)));
      r.Types.push_back(type);
      r.RolesSid.push_back(static_cast<std::int32_t>(AddString(b, "outer")));
    }
    r.TypeFeature = {0};
    b.PrimitivegroupLoLa[0].Relations.push_back(r);
  }
  return blocks;
}

std::vector<std::uint8_t> HeaderBlobBytes() {
  return EncodeStoreHeaderBlob(MakeStoreHeaderBlock(kWest, kSouth, kEast, kNorth));
}

std::vector<std::uint8_t> MakeTileBytes(const TileSpec& spec) {
  std::vector<std::uint8_t> bytes = HeaderBlobBytes();
  for (const auto& block : MakeBlocks(spec)) {
    const auto blob = EncodeStoreDataBlob(block);
    bytes.insert(bytes.end(), blob.begin(), blob.end());
  }
  return bytes;
}

// The block is encoded once and its bytes repeated, so a large block count costs no further
// encoding.
std::vector<std::uint8_t> MakeEmptyWayBombBytes(std::size_t blocks, std::uint32_t emptyWays) {
  TPrimitiveBlockLoLaRecord block;
  InitPrimitiveBlockLoLa(block);
  block.PrimitivegroupLoLa.emplace_back();
  block.PrimitivegroupLoLa.back().Wayslola.resize(emptyWays);
  const std::vector<std::uint8_t> blob = EncodeStoreDataBlob(block);
  std::vector<std::uint8_t> bytes = HeaderBlobBytes();
  for (std::size_t i = 0; i < blocks; ++i) bytes.insert(bytes.end(), blob.begin(), blob.end());
  return bytes;
}

TBlobRecord DeflatedBlob(const std::vector<std::uint8_t>& payload, std::int32_t rawSize) {
  TBlobRecord blob;
  InitBlob(blob);
  // compressBound gives the worst-case size. compress2 then overwrites size with the bytes really
  // used, and the second resize cuts the buffer to that.
  uLongf size = compressBound(static_cast<uLong>(payload.size()));
  blob.ZlibData.resize(size);
  if (compress2(blob.ZlibData.data(), &size, payload.data(), static_cast<uLong>(payload.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("fixture: zlib failed");
  }
  blob.ZlibData.resize(size);
  // Stored without comparing it to payload.size(), so a test can state a wrong size on purpose.
  blob.RawSize = rawSize;
  return blob;
}

std::vector<std::uint8_t> FrameRawBlob(const std::string& type, std::int32_t datasize, const TBlobRecord& blob) {
  const std::int32_t blobSize = EncodeBlobData(nullptr, 0, blob);
  std::vector<std::uint8_t> blobBytes(static_cast<std::size_t>(blobSize));
  EncodeBlobData(blobBytes.data(), blobSize, blob);
  TBlobHeaderRecord header;
  InitBlobHeader(header);
  header.Ttype = type;
  // The caller's number goes in even when it differs from blobSize; a consistent frame needs the
  // two to be equal.
  header.Datasize = datasize;
  const std::int32_t headerSize = EncodeBlobHeaderData(nullptr, 0, header);
  std::vector<std::uint8_t> out(4 + static_cast<std::size_t>(headerSize));
  // The header length goes first as four big-endian bytes. The upper two are fixed at zero, so
  // this holds for headers below 65536 bytes; a length of 300 is written as 0, 0, 1, 44.
  out[0] = 0;
  out[1] = 0;
  out[2] = static_cast<std::uint8_t>(headerSize >> 8);
  out[3] = static_cast<std::uint8_t>(headerSize);
  EncodeBlobHeaderData(out.data() + 4, headerSize, header);
  out.insert(out.end(), blobBytes.begin(), blobBytes.end());
  return out;
}

std::vector<std::uint8_t> LengthDelimitedField(std::int32_t number, const std::vector<std::uint8_t>& content,
                                               std::size_t count) {
  std::vector<std::uint8_t> payload;
  payload.reserve(content.size() * count);
  for (std::size_t i = 0; i < count; ++i) payload.insert(payload.end(), content.begin(), content.end());
  // The repeated content has to fit a signed 32-bit length. A count of 0 gives a field with an
  // empty payload.
  const auto length = static_cast<std::int32_t>(payload.size());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(WriteFieldBlock(nullptr, 0, number, payload.data(), length)));
  WriteFieldBlock(out.data(), static_cast<std::int32_t>(out.size()), number, payload.data(), length);
  return out;
}

}  // namespace tavra::pbf::store_fixture
