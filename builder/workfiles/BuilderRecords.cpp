/*
 * Converts the builder's work-file records to fixed-size byte images and back. Each record type
 * has a namespace of byte offsets, which its Store and Load both use, so the file layout does not
 * follow the way a compiler arranges struct members. Static assertions check the offsets against
 * the record size at compile time. Records with gaps are zeroed before their fields are written,
 * and two of the larger records embed a smaller one by calling its Store and Load. A change to a
 * field has to be made in the offsets, the assertion, Store and Load together, and it makes
 * existing work files unreadable.
 */
#include "builder/workfiles/BuilderRecords.h"

#include <cstring>

#include "builder/workfiles/RecordLayout.h"

namespace tavra::builder {
namespace {

using layout::Field;
using layout::FitsRecord;
using layout::GetBox;
using layout::kBoxSize;
using layout::PutBox;

// Slot i takes the two bytes at 2 * i, so slot 3 lands on bytes 6 and 7 from `out`. The number of
// slots is not stored; reader and writer must be built with the same kFeatureSlots.
void PutSlots(std::uint8_t* out, const TabRulesWord& slots) noexcept {
  for (std::size_t i = 0; i < kFeatureSlots; ++i) PutLE<std::uint16_t>(out + 2 * i, slots[i]);
}

// Reads back what PutSlots wrote, in the same order, so slot 0, which the way passes test for a
// feature, stays first.
TabRulesWord GetSlots(const std::uint8_t* in) noexcept {
  TabRulesWord slots{};
  for (std::size_t i = 0; i < kFeatureSlots; ++i) slots[i] = GetLE<std::uint16_t>(in + 2 * i);
  return slots;
}

// The layouts below leave 12 bytes between IdxArea and IdxLine, which is room for six slots. More
// slots would run into the next field, so the offsets would have to move with kFeatureSlots.
constexpr std::size_t kSlotsSize = 2 * kFeatureSlots;

// ---- TNode, 16 bytes ----
namespace node {
// The fields touch each other and fill the record: 8 + 4 + 4 = 16. Store relies on this when it
// writes without zeroing first.
constexpr std::size_t id = 0, lon = 8, lat = 12;
static_assert(FitsRecord(std::array<Field, 3>{{{id, 8}, {lon, 4}, {lat, 4}}}, RecordFormat<TNode>::kSize));
static_assert(lat + 4 == RecordFormat<TNode>::kSize);
}  // namespace node

// ---- TRefTri, 16 bytes ----
namespace reftri {
// Two 8-byte values side by side, so no byte is left over.
constexpr std::size_t OrdreWay = 0, Node = 8;
static_assert(Node + 8 == RecordFormat<TRefTri>::kSize);
}  // namespace reftri

// ---- TNodeKV, 30 bytes, no padding ----
namespace nodekv {
// The fields add up to 8 + 4 + 4 + 8 + 4 + 2 = 30. Natural alignment would round a struct like
// this up to 32, which is why the size must come from RecordFormat and not from sizeof.
constexpr std::size_t id = 0, lon = 8, lat = 12, IdxKeyVal = 16, LengthKV = 24, ComptKeyVal = 28;
static_assert(
    FitsRecord(std::array<Field, 6>{{{id, 8}, {lon, 4}, {lat, 4}, {IdxKeyVal, 8}, {LengthKV, 4}, {ComptKeyVal, 2}}},
               RecordFormat<TNodeKV>::kSize));
// Pins the end of the last field to the record size, so padding cannot slip in at the tail;
// TNodeKV_RulesWord places its slots right at byte 30.
static_assert(ComptKeyVal + 2 == RecordFormat<TNodeKV>::kSize);
}  // namespace nodekv

// ---- TWay_Idx, 40 bytes ----
namespace wayidx {
// ComptKeyVal ends at byte 18 and IdxNode starts at 24, so bytes 18 to 23 are a gap that keeps the
// 8-byte indexes on multiples of 8.
constexpr std::size_t id = 0, ComptNodeId = 8, LengthKV = 12, ComptKeyVal = 16, IdxNode = 24, IdxKeyVal = 32;
static_assert(FitsRecord(
    std::array<Field, 6>{{{id, 8}, {ComptNodeId, 4}, {LengthKV, 4}, {ComptKeyVal, 2}, {IdxNode, 8}, {IdxKeyVal, 8}}},
    RecordFormat<TWay_Idx>::kSize));
static_assert(IdxKeyVal + 8 == RecordFormat<TWay_Idx>::kSize);
}  // namespace wayidx

// ---- TRel, 48 bytes ----
namespace rel {
// Bytes 22 and 23 are a gap before IdxKeyVal, and bytes 44 to 47 after the four one-byte flags are
// tail padding.
constexpr std::size_t id = 0, ComptRef = 8, LengthKV = 12, LengthRole = 16, ComptKeyVal = 20, IdxKeyVal = 24,
                      IdxRole = 32, TypeMultiPoly = 40, TypeBoundary = 41, TypeWaterWay = 42, TypeRoute = 43;
static_assert(FitsRecord(std::array<Field, 11>{{{id, 8},
                                                {ComptRef, 4},
                                                {LengthKV, 4},
                                                {LengthRole, 4},
                                                {ComptKeyVal, 2},
                                                {IdxKeyVal, 8},
                                                {IdxRole, 8},
                                                {TypeMultiPoly, 1},
                                                {TypeBoundary, 1},
                                                {TypeWaterWay, 1},
                                                {TypeRoute, 1}}},
                         RecordFormat<TRel>::kSize));
}  // namespace rel

// ---- TRelRef, 24 bytes ----
namespace relref {
// Type1 uses one byte, and bytes 17 to 23 pad the record to a multiple of 8.
constexpr std::size_t OrdreRel = 0, RefId = 8, Type1 = 16;
static_assert(FitsRecord(std::array<Field, 3>{{{OrdreRel, 8}, {RefId, 8}, {Type1, 1}}}, RecordFormat<TRelRef>::kSize));
}  // namespace relref

// ---- TNodeKV_RulesWord, 56 bytes ----
namespace noderules {
// A whole TNodeKV fills bytes 0 to 29 and the slots follow at 30 with no gap. SpecialFeatures
// returns to a multiple of 4 at byte 44, and bytes 52 to 55 are tail padding.
constexpr std::size_t node = 0, IdxFeature = 30, SpecialFeatures = 44, Population = 48;
static_assert(FitsRecord(
    std::array<Field, 4>{
        {{node, RecordFormat<TNodeKV>::kSize}, {IdxFeature, kSlotsSize}, {SpecialFeatures, 4}, {Population, 4}}},
    RecordFormat<TNodeKV_RulesWord>::kSize));
}  // namespace noderules

// ---- TWay_Idx_Box_Rules_NbRelWord, 96 bytes ----
namespace wayrules {
// Byte 17 and bytes 20 to 23 are gaps, and the last field ends at byte 90 of 96. The box takes
// bytes 40 to 55, the two slot lists run from 56 to 80, and the four flags sit together at 84 to
// 87.
constexpr std::size_t id = 0, ComptNodeId = 8, LengthKV = 12, NodeMulti = 16, ComptKeyVal = 18, IdxNode = 24,
                      IdxKeyVal = 32, Box = 40, IdxArea = 56, IdxLine = 68, SpecialFeatures = 80, RelMultiPoly = 84,
                      RelBoundary = 85, In_Rel = 86, Closed = 87, NbIn_Rel = 88;
static_assert(FitsRecord(std::array<Field, 16>{{{id, 8},
                                                {ComptNodeId, 4},
                                                {LengthKV, 4},
                                                {NodeMulti, 1},
                                                {ComptKeyVal, 2},
                                                {IdxNode, 8},
                                                {IdxKeyVal, 8},
                                                {Box, kBoxSize},
                                                {IdxArea, kSlotsSize},
                                                {IdxLine, kSlotsSize},
                                                {SpecialFeatures, 4},
                                                {RelMultiPoly, 1},
                                                {RelBoundary, 1},
                                                {In_Rel, 1},
                                                {Closed, 1},
                                                {NbIn_Rel, 2}}},
                         RecordFormat<TWay_Idx_Box_Rules_NbRelWord>::kSize));
}  // namespace wayrules

// ---- TRel_Idx_Box, 72 bytes: 68 bytes of fields, 4 of padding ----
namespace relbox {
// The field order is not that of TRel: the box leads, ComptKeyVal comes before LengthKV, and
// IdxTabRef is an addition. Bytes 30 and 31 are a gap. The two layouts cannot be read as each
// other.
constexpr std::size_t Box = 0, id = 16, ComptRef = 24, ComptKeyVal = 28, LengthKV = 32, LengthRole = 36, IdxTabRef = 40,
                      IdxKeyVal = 48, IdxRole = 56, TypeMultiPoly = 64, TypeBoundary = 65, TypeWaterWay = 66,
                      TypeRoute = 67;
// 67 + 1 = 68, the end of the real fields and not the 72-byte record size; the larger relation
// record continues from here.
constexpr std::size_t kFieldBytes = TypeRoute + 1;  // shared with TREL_Idx_Box_RulesWord
static_assert(FitsRecord(std::array<Field, 13>{{{Box, kBoxSize},
                                                {id, 8},
                                                {ComptRef, 4},
                                                {ComptKeyVal, 2},
                                                {LengthKV, 4},
                                                {LengthRole, 4},
                                                {IdxTabRef, 8},
                                                {IdxKeyVal, 8},
                                                {IdxRole, 8},
                                                {TypeMultiPoly, 1},
                                                {TypeBoundary, 1},
                                                {TypeWaterWay, 1},
                                                {TypeRoute, 1}}},
                         RecordFormat<TRel_Idx_Box>::kSize));
static_assert(kFieldBytes + 4 == RecordFormat<TRel_Idx_Box>::kSize);
}  // namespace relbox

// ---- TREL_Idx_Box_RulesWord, 104 bytes: the relation-box fields, then its own ----
namespace relrules {
// The first list takes over the four padding bytes of the 72-byte relation record and goes on past
// its end. Bytes 94 and 95 are a gap before SpecialFeatures.
constexpr std::size_t IdxArea = 68, IdxLine = 80, TypeRelation = 92, TypeRelationRoute = 93, SpecialFeatures = 96;
static_assert(FitsRecord(std::array<Field, 6>{{{0, relbox::kFieldBytes},
                                               {IdxArea, kSlotsSize},
                                               {IdxLine, kSlotsSize},
                                               {TypeRelation, 1},
                                               {TypeRelationRoute, 1},
                                               {SpecialFeatures, 4}}},
                         RecordFormat<TREL_Idx_Box_RulesWord>::kSize));
// Ties the two layouts together: a field added to the relation box would move kFieldBytes and stop
// the build here until the offsets of this record are moved too.
static_assert(IdxArea == relbox::kFieldBytes);
// 96 + 4 bytes of value + 4 of padding = 104.
static_assert(SpecialFeatures + 4 + 4 == RecordFormat<TREL_Idx_Box_RulesWord>::kSize);
}  // namespace relrules

// ---- TRefRoleRelation, 24 bytes ----
namespace refrole {
// Type1 and InOutput are single bytes at 16 and 17; bytes 18 and 19 are a gap that puts NumRole on
// a multiple of 4.
constexpr std::size_t Id = 0, idx = 8, type1 = 16, InOutput = 17, NumRole = 20;
static_assert(FitsRecord(std::array<Field, 5>{{{Id, 8}, {idx, 8}, {type1, 1}, {InOutput, 1}, {NumRole, 4}}},
                         RecordFormat<TRefRoleRelation>::kSize));
static_assert(NumRole + 4 == RecordFormat<TRefRoleRelation>::kSize);
}  // namespace refrole

}  // namespace

// No zeroing is needed, since the three fields cover all 16 bytes. PutLE takes its width from the
// member's type, while Load names the width itself, so widening a member here would overwrite the
// neighbouring field without Load noticing.
void RecordFormat<TNode>::Store(const TNode& r, std::uint8_t* out) noexcept {
  PutLE(out + node::id, r.id);
  PutLE(out + node::lon, r.lon);
  PutLE(out + node::lat, r.lat);
}
// The values are matched to members by position. Longitude and latitude have the same type, so
// swapping them would still compile.
TNode RecordFormat<TNode>::Load(const std::uint8_t* in) noexcept {
  return TNode{GetLE<std::int64_t>(in + node::id), GetLE<std::int32_t>(in + node::lon),
               GetLE<std::int32_t>(in + node::lat)};
}

// The two values fill the record, so whatever was in `out` is fully replaced.
void RecordFormat<TRefTri>::Store(const TRefTri& r, std::uint8_t* out) noexcept {
  PutLE(out + reftri::OrdreWay, r.OrdreWay);
  PutLE(out + reftri::Node, r.Node);
}
// Both members are 64-bit and set by position, so their order here must follow the declaration of
// TRefTri.
TRefTri RecordFormat<TRefTri>::Load(const std::uint8_t* in) noexcept {
  return TRefTri{GetLE<std::int64_t>(in + reftri::OrdreWay), GetLE<std::int64_t>(in + reftri::Node)};
}

// Writes exactly 30 bytes and touches nothing beyond them, which lets TNodeKV_RulesWord call it on
// the front of its own buffer.
void RecordFormat<TNodeKV>::Store(const TNodeKV& r, std::uint8_t* out) noexcept {
  PutLE(out + nodekv::id, r.id);
  PutLE(out + nodekv::lon, r.lon);
  PutLE(out + nodekv::lat, r.lat);
  PutLE(out + nodekv::IdxKeyVal, r.IdxKeyVal);
  PutLE(out + nodekv::LengthKV, r.LengthKV);
  PutLE(out + nodekv::ComptKeyVal, r.ComptKeyVal);
}
// Each member is assigned by name, with the width the layout gives it; a member added to TNodeKV
// needs a line here, or it keeps whatever its default is.
TNodeKV RecordFormat<TNodeKV>::Load(const std::uint8_t* in) noexcept {
  TNodeKV r;
  r.id = GetLE<std::int64_t>(in + nodekv::id);
  r.lon = GetLE<std::int32_t>(in + nodekv::lon);
  r.lat = GetLE<std::int32_t>(in + nodekv::lat);
  r.IdxKeyVal = GetLE<std::uint64_t>(in + nodekv::IdxKeyVal);
  r.LengthKV = GetLE<std::uint32_t>(in + nodekv::LengthKV);
  r.ComptKeyVal = GetLE<std::uint16_t>(in + nodekv::ComptKeyVal);
  return r;
}

void RecordFormat<TWay_Idx>::Store(const TWay_Idx& r, std::uint8_t* out) noexcept {
  // Clears the gap at bytes 18 to 23, so old buffer contents do not reach the file and equal
  // records give equal bytes. It has to run before the fields are written.
  std::memset(out, 0, kSize);
  PutLE(out + wayidx::id, r.id);
  PutLE(out + wayidx::ComptNodeId, r.ComptNodeId);
  PutLE(out + wayidx::LengthKV, r.LengthKV);
  PutLE(out + wayidx::ComptKeyVal, r.ComptKeyVal);
  PutLE(out + wayidx::IdxNode, r.IdxNode);
  PutLE(out + wayidx::IdxKeyVal, r.IdxKeyVal);
}
// The gap bytes are not read, so their content has no effect on the result.
TWay_Idx RecordFormat<TWay_Idx>::Load(const std::uint8_t* in) noexcept {
  TWay_Idx r;
  r.id = GetLE<std::int64_t>(in + wayidx::id);
  r.ComptNodeId = GetLE<std::uint32_t>(in + wayidx::ComptNodeId);
  r.LengthKV = GetLE<std::uint32_t>(in + wayidx::LengthKV);
  r.ComptKeyVal = GetLE<std::uint16_t>(in + wayidx::ComptKeyVal);
  r.IdxNode = GetLE<std::uint64_t>(in + wayidx::IdxNode);
  r.IdxKeyVal = GetLE<std::uint64_t>(in + wayidx::IdxKeyVal);
  return r;
}

void RecordFormat<TRel>::Store(const TRel& r, std::uint8_t* out) noexcept {
  // Covers bytes 22, 23 and 44 to 47, which no field below writes.
  std::memset(out, 0, kSize);
  PutLE(out + rel::id, r.id);
  PutLE(out + rel::ComptRef, r.ComptRef);
  PutLE(out + rel::LengthKV, r.LengthKV);
  PutLE(out + rel::LengthRole, r.LengthRole);
  PutLE(out + rel::ComptKeyVal, r.ComptKeyVal);
  PutLE(out + rel::IdxKeyVal, r.IdxKeyVal);
  PutLE(out + rel::IdxRole, r.IdxRole);
  // The four flags go to one byte each and are independent; nothing here stops a relation from
  // having several set, or none.
  PutBool(out + rel::TypeMultiPoly, r.TypeMultiPoly);
  PutBool(out + rel::TypeBoundary, r.TypeBoundary);
  PutBool(out + rel::TypeWaterWay, r.TypeWaterWay);
  PutBool(out + rel::TypeRoute, r.TypeRoute);
}
// Reads in the order of the layout, though the order does not matter because each field has its
// own offset.
TRel RecordFormat<TRel>::Load(const std::uint8_t* in) noexcept {
  TRel r;
  r.id = GetLE<std::int64_t>(in + rel::id);
  r.ComptRef = GetLE<std::uint32_t>(in + rel::ComptRef);
  r.LengthKV = GetLE<std::uint32_t>(in + rel::LengthKV);
  r.LengthRole = GetLE<std::uint32_t>(in + rel::LengthRole);
  r.ComptKeyVal = GetLE<std::uint16_t>(in + rel::ComptKeyVal);
  r.IdxKeyVal = GetLE<std::uint64_t>(in + rel::IdxKeyVal);
  r.IdxRole = GetLE<std::uint64_t>(in + rel::IdxRole);
  r.TypeMultiPoly = GetBool(in + rel::TypeMultiPoly);
  r.TypeBoundary = GetBool(in + rel::TypeBoundary);
  r.TypeWaterWay = GetBool(in + rel::TypeWaterWay);
  r.TypeRoute = GetBool(in + rel::TypeRoute);
  return r;
}

void RecordFormat<TRelRef>::Store(const TRelRef& r, std::uint8_t* out) noexcept {
  // Seven of the 24 bytes, 17 to 23, belong to no field and get their value only from this line.
  std::memset(out, 0, kSize);
  PutLE(out + relref::OrdreRel, r.OrdreRel);
  PutLE(out + relref::RefId, r.RefId);
  PutLE(out + relref::Type1, r.Type1);
}
// OrdreRel and RefId are both 64-bit and set by position, so an exchange of the two would not be
// caught by the compiler.
TRelRef RecordFormat<TRelRef>::Load(const std::uint8_t* in) noexcept {
  return TRelRef{GetLE<std::uint64_t>(in + relref::OrdreRel), GetLE<std::uint64_t>(in + relref::RefId),
                 GetLE<std::uint8_t>(in + relref::Type1)};
}

void RecordFormat<TNodeKV_RulesWord>::Store(const TNodeKV_RulesWord& r, std::uint8_t* out) noexcept {
  // Must come before the nested Store, which would otherwise have its 30 bytes wiped.
  std::memset(out, 0, kSize);
  // The node part has the same bytes as a stand-alone TNodeKV record, so its layout is kept in one
  // place.
  RecordFormat<TNodeKV>::Store(r.node, out + noderules::node);
  PutSlots(out + noderules::IdxFeature, r.IdxFeature);
  PutLE(out + noderules::SpecialFeatures, r.SpecialFeatures);
  PutLE(out + noderules::Population, r.Population);
}
TNodeKV_RulesWord RecordFormat<TNodeKV_RulesWord>::Load(const std::uint8_t* in) noexcept {
  TNodeKV_RulesWord r;
  // Only the first 30 bytes of the 56 are used by the nested Load; the slots start right after
  // them.
  r.node = RecordFormat<TNodeKV>::Load(in + noderules::node);
  r.IdxFeature = GetSlots(in + noderules::IdxFeature);
  r.SpecialFeatures = GetLE<std::uint32_t>(in + noderules::SpecialFeatures);
  r.Population = GetLE<std::uint32_t>(in + noderules::Population);
  return r;
}

void RecordFormat<TWay_Idx_Box_Rules_NbRelWord>::Store(const TWay_Idx_Box_Rules_NbRelWord& r,
                                                       std::uint8_t* out) noexcept {
  // Clears the gaps at 17, 20 to 23 and 90 to 95, along with every field about to be written.
  std::memset(out, 0, kSize);
  PutLE(out + wayrules::id, r.id);
  PutLE(out + wayrules::ComptNodeId, r.ComptNodeId);
  PutLE(out + wayrules::LengthKV, r.LengthKV);
  // The member's own value is ignored: a record with NodeMulti set still writes false, and Load
  // gives false too, so the member does not survive a trip through a file.
  PutBool(out + wayrules::NodeMulti, false);  // reserved
  PutLE(out + wayrules::ComptKeyVal, r.ComptKeyVal);
  PutLE(out + wayrules::IdxNode, r.IdxNode);
  PutLE(out + wayrules::IdxKeyVal, r.IdxKeyVal);
  // The box is written by the shared layout helper, the same one the relation records use, so its
  // coordinates have one byte order across record types.
  PutBox(out + wayrules::Box, r.box);
  PutSlots(out + wayrules::IdxArea, r.IdxArea);
  PutSlots(out + wayrules::IdxLine, r.IdxLine);
  PutLE(out + wayrules::SpecialFeatures, r.SpecialFeatures);
  PutBool(out + wayrules::RelMultiPoly, r.RelMultiPoly);
  PutBool(out + wayrules::RelBoundary, r.RelBoundary);
  PutBool(out + wayrules::In_Rel, r.In_Rel);
  PutBool(out + wayrules::Closed, r.Closed);
  // As with NodeMulti, the count held in memory is not written. The two bytes keep their place, so
  // the offsets around them need not change.
  PutLE<std::uint16_t>(out + wayrules::NbIn_Rel, 0);  // reserved
}
TWay_Idx_Box_Rules_NbRelWord RecordFormat<TWay_Idx_Box_Rules_NbRelWord>::Load(const std::uint8_t* in) noexcept {
  TWay_Idx_Box_Rules_NbRelWord r;
  r.id = GetLE<std::int64_t>(in + wayrules::id);
  r.ComptNodeId = GetLE<std::uint32_t>(in + wayrules::ComptNodeId);
  r.LengthKV = GetLE<std::uint32_t>(in + wayrules::LengthKV);
  // Set to a fixed value and not read from byte 16, so the result does not depend on what the file
  // holds there.
  r.NodeMulti = false;
  r.ComptKeyVal = GetLE<std::uint16_t>(in + wayrules::ComptKeyVal);
  r.IdxNode = GetLE<std::uint64_t>(in + wayrules::IdxNode);
  r.IdxKeyVal = GetLE<std::uint64_t>(in + wayrules::IdxKeyVal);
  r.box = GetBox(in + wayrules::Box);
  r.IdxArea = GetSlots(in + wayrules::IdxArea);
  r.IdxLine = GetSlots(in + wayrules::IdxLine);
  r.SpecialFeatures = GetLE<std::uint32_t>(in + wayrules::SpecialFeatures);
  r.RelMultiPoly = GetBool(in + wayrules::RelMultiPoly);
  r.RelBoundary = GetBool(in + wayrules::RelBoundary);
  r.In_Rel = GetBool(in + wayrules::In_Rel);
  r.Closed = GetBool(in + wayrules::Closed);
  // Given a value explicitly, because bytes 88 and 89 are not read.
  r.NbIn_Rel = 0;
  return r;
}

// Copies out the fields shared with TRel_Idx_Box and leaves behind the feature slots, the two
// relation types and SpecialFeatures. Members are set by position: IdxTabRef, IdxKeyVal and
// IdxRole are all 64-bit indexes in a row, so a wrong order among them would compile and mix up
// the indexes.
TRel_Idx_Box RelationHead(const TREL_Idx_Box_RulesWord& r) noexcept {
  return TRel_Idx_Box{r.box,          r.id,           r.ComptRef,  r.ComptKeyVal, r.LengthKV,
                      r.LengthRole,   r.IdxTabRef,    r.IdxKeyVal, r.IdxRole,     r.TypeMultiPoly,
                      r.TypeBoundary, r.TypeWaterWay, r.TypeRoute};
}

// The reverse of RelationHead, assigning by name. Members of `r` that are not part of the head
// keep their values, so it can be called before or after they are set. A new shared field belongs
// in both functions, or it is lost when the larger record is stored or loaded.
void SetRelationHead(TREL_Idx_Box_RulesWord& r, const TRel_Idx_Box& head) noexcept {
  r.box = head.box;
  r.id = head.id;
  r.ComptRef = head.ComptRef;
  r.ComptKeyVal = head.ComptKeyVal;
  r.LengthKV = head.LengthKV;
  r.LengthRole = head.LengthRole;
  r.IdxTabRef = head.IdxTabRef;
  r.IdxKeyVal = head.IdxKeyVal;
  r.IdxRole = head.IdxRole;
  r.TypeMultiPoly = head.TypeMultiPoly;
  r.TypeBoundary = head.TypeBoundary;
  r.TypeWaterWay = head.TypeWaterWay;
  r.TypeRoute = head.TypeRoute;
}

// Also writes the front of each TREL_Idx_Box_RulesWord, so a change made here alters both file
// formats.
void RecordFormat<TRel_Idx_Box>::Store(const TRel_Idx_Box& r, std::uint8_t* out) noexcept {
  // Zeroes the full 72 bytes, including the gap at 30 and 31 and the padding at 68 to 71.
  std::memset(out, 0, kSize);
  PutBox(out + relbox::Box, r.box);
  PutLE(out + relbox::id, r.id);
  PutLE(out + relbox::ComptRef, r.ComptRef);
  PutLE(out + relbox::ComptKeyVal, r.ComptKeyVal);
  PutLE(out + relbox::LengthKV, r.LengthKV);
  PutLE(out + relbox::LengthRole, r.LengthRole);
  PutLE(out + relbox::IdxTabRef, r.IdxTabRef);
  PutLE(out + relbox::IdxKeyVal, r.IdxKeyVal);
  PutLE(out + relbox::IdxRole, r.IdxRole);
  PutBool(out + relbox::TypeMultiPoly, r.TypeMultiPoly);
  PutBool(out + relbox::TypeBoundary, r.TypeBoundary);
  PutBool(out + relbox::TypeWaterWay, r.TypeWaterWay);
  PutBool(out + relbox::TypeRoute, r.TypeRoute);
}
// Stops at byte 67 and ignores the padding, which is what makes it usable on the longer record,
// where those four bytes hold feature slots.
TRel_Idx_Box RecordFormat<TRel_Idx_Box>::Load(const std::uint8_t* in) noexcept {
  TRel_Idx_Box r;
  r.box = GetBox(in + relbox::Box);
  r.id = GetLE<std::int64_t>(in + relbox::id);
  r.ComptRef = GetLE<std::uint32_t>(in + relbox::ComptRef);
  r.ComptKeyVal = GetLE<std::uint16_t>(in + relbox::ComptKeyVal);
  r.LengthKV = GetLE<std::uint32_t>(in + relbox::LengthKV);
  r.LengthRole = GetLE<std::uint32_t>(in + relbox::LengthRole);
  r.IdxTabRef = GetLE<std::uint64_t>(in + relbox::IdxTabRef);
  r.IdxKeyVal = GetLE<std::uint64_t>(in + relbox::IdxKeyVal);
  r.IdxRole = GetLE<std::uint64_t>(in + relbox::IdxRole);
  r.TypeMultiPoly = GetBool(in + relbox::TypeMultiPoly);
  r.TypeBoundary = GetBool(in + relbox::TypeBoundary);
  r.TypeWaterWay = GetBool(in + relbox::TypeWaterWay);
  r.TypeRoute = GetBool(in + relbox::TypeRoute);
  return r;
}

// Builds a temporary TRel_Idx_Box from the record, stores it over bytes 0 to 71, then writes the
// remaining fields.
void RecordFormat<TREL_Idx_Box_RulesWord>::Store(const TREL_Idx_Box_RulesWord& r, std::uint8_t* out) noexcept {
  // The relation-box record first: its padding (68 .. 71) is overwritten by IdxArea.
  RecordFormat<TRel_Idx_Box>::Store(RelationHead(r), out);
  // Clears the other 104 - 72 = 32 bytes, since the nested Store zeroed only its own. It must run
  // before the slots are written: IdxArea starts at 68, so its slot 2 lies at 68 + 4 = 72 and
  // would be erased along with all later slots.
  std::memset(out + RecordFormat<TRel_Idx_Box>::kSize, 0, kSize - RecordFormat<TRel_Idx_Box>::kSize);
  PutSlots(out + relrules::IdxArea, r.IdxArea);
  PutSlots(out + relrules::IdxLine, r.IdxLine);
  // Unlike the four flags in the head, the two relation types are stored as byte values and not
  // through PutBool, so values above 1 are kept.
  PutLE(out + relrules::TypeRelation, r.TypeRelation);
  PutLE(out + relrules::TypeRelationRoute, r.TypeRelationRoute);
  PutLE(out + relrules::SpecialFeatures, r.SpecialFeatures);
}
TREL_Idx_Box_RulesWord RecordFormat<TREL_Idx_Box_RulesWord>::Load(const std::uint8_t* in) noexcept {
  TREL_Idx_Box_RulesWord r;
  // Reading the head first is a matter of order only; it sets none of the members filled in below.
  SetRelationHead(r, RecordFormat<TRel_Idx_Box>::Load(in));
  r.IdxArea = GetSlots(in + relrules::IdxArea);
  r.IdxLine = GetSlots(in + relrules::IdxLine);
  r.TypeRelation = GetLE<std::uint8_t>(in + relrules::TypeRelation);
  r.TypeRelationRoute = GetLE<std::uint8_t>(in + relrules::TypeRelationRoute);
  r.SpecialFeatures = GetLE<std::uint32_t>(in + relrules::SpecialFeatures);
  return r;
}

void RecordFormat<TRefRoleRelation>::Store(const TRefRoleRelation& r, std::uint8_t* out) noexcept {
  // Bytes 18 and 19 lie between InOutput and NumRole and would otherwise keep old buffer contents.
  std::memset(out, 0, kSize);
  PutLE(out + refrole::Id, r.Id);
  PutLE(out + refrole::idx, r.idx);
  PutLE(out + refrole::type1, r.type1);
  // InOutput is a char, whose sign depends on the platform. The cast stores its bit pattern as a
  // plain byte: a signed char of -1 goes out as 255.
  out[refrole::InOutput] = static_cast<std::uint8_t>(r.InOutput);
  PutLE(out + refrole::NumRole, r.NumRole);
}
TRefRoleRelation RecordFormat<TRefRoleRelation>::Load(const std::uint8_t* in) noexcept {
  TRefRoleRelation r;
  r.Id = GetLE<std::int64_t>(in + refrole::Id);
  r.idx = GetLE<std::uint64_t>(in + refrole::idx);
  r.type1 = GetLE<std::uint8_t>(in + refrole::type1);
  // Undoes the cast in Store, so the char comes back with the same bit pattern on a platform of
  // either char sign.
  r.InOutput = static_cast<char>(in[refrole::InOutput]);
  r.NumRole = GetLE<std::uint32_t>(in + refrole::NumRole);
  return r;
}

// The id is the only field and starts at byte 0, so this record needs no table of offsets.
void RecordFormat<RecordId>::Store(const RecordId& r, std::uint8_t* out) noexcept {
  PutLE(out, r.id);
}
// Reads a signed 64-bit id, the same width and sign as the id of a node, way or relation record,
// so negative ids come back unchanged.
RecordId RecordFormat<RecordId>::Load(const std::uint8_t* in) noexcept {
  return RecordId{GetLE<std::int64_t>(in)};
}

}  // namespace tavra::builder
