/*
 * Converts the join steps' records to and from fixed little-endian bytes, and holds the checks
 * those steps share. The offsets in the anonymous namespace drive both Store and Load, so a field
 * that moves there moves in both directions, and the static_asserts stop the build when a layout
 * no longer fits its kSize. The flagged way record nests the way-box record and delegates its
 * first 56 bytes to that format. LoadNodeBucket reads through the same record formats and then
 * verifies the contents; it expects options that CheckJoinOptions accepts.
 */
#include "builder/workfiles/JoinWorkFiles.h"

#include <algorithm>

#include "builder/workfiles/RecordLayout.h"
#include "builder/workfiles/FirstStageFiles.h"

namespace tavra::builder {
namespace {

using layout::Field;
using layout::FitsRecord;
using layout::GetBox;
using layout::kBoxSize;
using layout::PutBox;

// ---- TNode_WayTriKV, 16 bytes ----
namespace point {
constexpr std::size_t Lon = 0, Lat = 4, OrdreWay = 8;
static_assert(FitsRecord(std::array<Field, 3>{{{Lon, 4}, {Lat, 4}, {OrdreWay, 8}}},
                         RecordFormat<TNode_WayTriKV>::kSize));
// The last field ends exactly at the record end (8 + 8 = 16), so there is no padding and Store
// needs no zero fill.
static_assert(OrdreWay + 8 == RecordFormat<TNode_WayTriKV>::kSize);
}  // namespace point

// ---- TCarLoLa, 8 bytes ----
static_assert(RecordFormat<TCarLoLa>::kSize == 8);

// ---- TWay_Idx_Box, 56 bytes (bytes 16, 17, 20..23 zero) ----
namespace waybox {
// NodeMulti only reserves byte 16: TWay_Idx_Box has no such member, so Store leaves the byte zero
// and Load ignores it.
constexpr std::size_t id = 0, ComptNodeId = 8, LengthKV = 12, NodeMulti = 16, ComptKeyVal = 18, IdxNode = 24,
                      IdxKeyVal = 32, Box = 40;
static_assert(FitsRecord(std::array<Field, 8>{{{id, 8},
                                               {ComptNodeId, 4},
                                               {LengthKV, 4},
                                               {NodeMulti, 1},
                                               {ComptKeyVal, 2},
                                               {IdxNode, 8},
                                               {IdxKeyVal, 8},
                                               {Box, kBoxSize}}},
                         RecordFormat<TWay_Idx_Box>::kSize));
// The box must close the record (40 + 16 = 56), because the flagged way record puts its first flag
// at byte 56.
static_assert(Box + kBoxSize == RecordFormat<TWay_Idx_Box>::kSize);
}  // namespace waybox

// ---- TWay_Idx_Box_Multi, 64 bytes ----
namespace wayflags {
// These offsets count from the start of the whole 64-byte record, not from the end of the nested
// way.
constexpr std::size_t RelMultiPoly = 56, RelBoundary = 57, In_Rel = 58, Closed = 59;
static_assert(FitsRecord(
    std::array<Field, 5>{
        {{0, RecordFormat<TWay_Idx_Box>::kSize}, {RelMultiPoly, 1}, {RelBoundary, 1}, {In_Rel, 1}, {Closed, 1}}},
    RecordFormat<TWay_Idx_Box_Multi>::kSize));
// Flags fill bytes 56 to 59 and four padding bytes follow: 59 + 1 + 4 = 64.
static_assert(Closed + 1 + 4 == RecordFormat<TWay_Idx_Box_Multi>::kSize);
}  // namespace wayflags

// ---- TRelRef_Index, 24 bytes ----
namespace memberindex {
// The fields use 17 bytes; bytes 17 to 23 are padding that Store zeroes.
constexpr std::size_t IndexRef = 0, RefId = 8, type1 = 16;
static_assert(FitsRecord(std::array<Field, 3>{{{IndexRef, 8}, {RefId, 8}, {type1, 1}}},
                         RecordFormat<TRelRef_Index>::kSize));
}  // namespace memberindex

}  // namespace

void RecordFormat<TNode_WayTriKV>::Store(const TNode_WayTriKV& r, std::uint8_t* out) noexcept {
  PutLE<std::int32_t>(out + point::Lon, r.Lon);
  PutLE<std::int32_t>(out + point::Lat, r.Lat);
  PutLE<std::int64_t>(out + point::OrdreWay, r.OrdreWay);
}

TNode_WayTriKV RecordFormat<TNode_WayTriKV>::Load(const std::uint8_t* in) noexcept {
  return TNode_WayTriKV{GetLE<std::int32_t>(in + point::Lon), GetLE<std::int32_t>(in + point::Lat),
                        GetLE<std::int64_t>(in + point::OrdreWay)};
}

void RecordFormat<TCarLoLa>::Store(const TCarLoLa& r, std::uint8_t* out) noexcept {
  PutLE<std::int32_t>(out + 0, r.lon);
  PutLE<std::int32_t>(out + 4, r.lat);
}

TCarLoLa RecordFormat<TCarLoLa>::Load(const std::uint8_t* in) noexcept {
  return TCarLoLa{GetLE<std::int32_t>(in + 0), GetLE<std::int32_t>(in + 4)};
}

void RecordFormat<TWay_Idx_Box>::Store(const TWay_Idx_Box& r, std::uint8_t* out) noexcept {
  // Clears the bytes that no field below writes (16, 17 and 20 to 23), so equal records give
  // identical bytes whatever the buffer held before.
  std::fill(out, out + kSize, std::uint8_t{0});
  PutLE<std::int64_t>(out + waybox::id, r.id);
  PutLE<std::uint32_t>(out + waybox::ComptNodeId, r.ComptNodeId);
  PutLE<std::uint32_t>(out + waybox::LengthKV, r.LengthKV);
  PutLE<std::uint16_t>(out + waybox::ComptKeyVal, r.ComptKeyVal);
  PutLE<std::uint64_t>(out + waybox::IdxNode, r.IdxNode);
  PutLE<std::uint64_t>(out + waybox::IdxKeyVal, r.IdxKeyVal);
  PutBox(out + waybox::Box, r.box);
}

TWay_Idx_Box RecordFormat<TWay_Idx_Box>::Load(const std::uint8_t* in) noexcept {
  TWay_Idx_Box r;
  r.id = GetLE<std::int64_t>(in + waybox::id);
  r.ComptNodeId = GetLE<std::uint32_t>(in + waybox::ComptNodeId);
  r.LengthKV = GetLE<std::uint32_t>(in + waybox::LengthKV);
  r.ComptKeyVal = GetLE<std::uint16_t>(in + waybox::ComptKeyVal);
  r.IdxNode = GetLE<std::uint64_t>(in + waybox::IdxNode);
  r.IdxKeyVal = GetLE<std::uint64_t>(in + waybox::IdxKeyVal);
  r.box = GetBox(in + waybox::Box);
  return r;
}

void RecordFormat<TWay_Idx_Box_Multi>::Store(const TWay_Idx_Box_Multi& r, std::uint8_t* out) noexcept {
  // The nested Store clears only its own 56 bytes, so this wider fill is what zeroes the padding
  // at 60 to 63. It must come before the fields are written.
  std::fill(out, out + kSize, std::uint8_t{0});
  RecordFormat<TWay_Idx_Box>::Store(r.way, out);
  PutBool(out + wayflags::RelMultiPoly, r.RelMultiPoly);
  PutBool(out + wayflags::RelBoundary, r.RelBoundary);
  PutBool(out + wayflags::In_Rel, r.In_Rel);
  PutBool(out + wayflags::Closed, r.Closed);
}

TWay_Idx_Box_Multi RecordFormat<TWay_Idx_Box_Multi>::Load(const std::uint8_t* in) noexcept {
  TWay_Idx_Box_Multi r;
  r.way = RecordFormat<TWay_Idx_Box>::Load(in);
  r.RelMultiPoly = GetBool(in + wayflags::RelMultiPoly);
  r.RelBoundary = GetBool(in + wayflags::RelBoundary);
  r.In_Rel = GetBool(in + wayflags::In_Rel);
  r.Closed = GetBool(in + wayflags::Closed);
  return r;
}

void RecordFormat<TRelRef_Index>::Store(const TRelRef_Index& r, std::uint8_t* out) noexcept {
  // Needed for the seven bytes after type1, which nothing below writes.
  std::fill(out, out + kSize, std::uint8_t{0});
  PutLE<std::uint64_t>(out + memberindex::IndexRef, r.IndexRef);
  PutLE<std::uint64_t>(out + memberindex::RefId, r.RefId);
  out[memberindex::type1] = r.type1;
}

TRelRef_Index RecordFormat<TRelRef_Index>::Load(const std::uint8_t* in) noexcept {
  return TRelRef_Index{GetLE<std::uint64_t>(in + memberindex::IndexRef), GetLE<std::uint64_t>(in + memberindex::RefId),
                       in[memberindex::type1]};
}

// Empty text still yields a line, made of the line end alone.
void AppendLine(WorkFileWriter& out, std::string_view text) {
  out.Append(text);
  out.Append(kTextLineEnd);
}

// Zero is refused as well as negative values: with a bucket width of 0, for instance, a node
// bucket's id range would be empty and every node in it rejected. The buffer sizes are not checked
// here.
void CheckJoinOptions(const JoinOptions& options) {
  if (options.nodeBucketWidth <= 0 || options.nodeBucketCount <= 0 || options.pointBucketWidth <= 0 ||
      options.concatSliceRecords <= 0)
    throw BuilderError("the join steps need bucket widths, a bucket count and a slice size above zero");
}

std::vector<TNode> LoadNodeBucket(const JoinFolders& folders, const JoinOptions& options, std::int64_t bucket) {
  const fs::path path = folders.nodeBuckets / BucketFileName(bucket);
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  const std::uint64_t count = RecordCount<TNode>(path);
  // Ids in a bucket are distinct and lie within one width, so a larger count is already proof of a
  // bad file, found before its records are loaded. The cast relies on a positive width; a negative
  // one would become a huge limit.
  if (count > static_cast<std::uint64_t>(options.nodeBucketWidth))
    throw BuilderError("node bucket " + path.string() + " holds " + std::to_string(count) +
                       " nodes, more than the bucket width of " + std::to_string(options.nodeBucketWidth));
  std::vector<TNode> nodes = ReadRecordFile<TNode>(path);
  // The range is half open: with a width of 8,000,000, bucket 2 covers ids 16,000,000 up to but
  // not including 24,000,000, and the error text shows 23,999,999 as the last id.
  const std::int64_t first = bucket * options.nodeBucketWidth;
  const std::int64_t end = first + options.nodeBucketWidth;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::int64_t id = nodes[i].id;
    if (id < first || id >= end)
      throw BuilderError("node bucket " + path.string() + " holds node " + std::to_string(id) + " (record " +
                         std::to_string(i) + "), outside its ids " + std::to_string(first) + " to " +
                         std::to_string(end - 1));
    // The comparison is strict, so a repeated id fails just like a descending one: 5, 7, 7 is
    // refused at record 2.
    if (i > 0 && id <= nodes[i - 1].id)
      throw BuilderError("node bucket " + path.string() + " is not in ascending id order at record " +
                         std::to_string(i) + " (node " + std::to_string(id) + " after " +
                         std::to_string(nodes[i - 1].id) + ")");
  }
  return nodes;
}

}  // namespace tavra::builder
