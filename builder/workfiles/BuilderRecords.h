// Records that the builder's stages hand to each other through work files.
//
// A work file is a plain run of fixed-size little-endian records without
// header, count or terminator; its record count is its size divided by the
// record size. Records are never written by copying the struct: each one has a
// RecordFormat<T> specialisation that stores and loads it field by field at the
// offsets listed in its layout, with padding bytes written as zero. The layouts
// are checked at compile time (offsets increasing, fields inside the record).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "UnitCommune/FeatureTable.h"

namespace tavra::builder {

// ---- Common values -------------------------------------------------------

using pbf::kNoFeature;  // unused feature slot
inline constexpr std::size_t kFeatureSlots = 6;
using TabRulesWord = std::array<std::uint16_t, kFeatureSlots>;
inline constexpr TabRulesWord kNoFeatures = {kNoFeature, kNoFeature, kNoFeature, kNoFeature, kNoFeature, kNoFeature};

// Member kind of a relation member (`type1`, `Type1`).
inline constexpr std::uint8_t kMemberNode = 16;
inline constexpr std::uint8_t kMemberWay = 17;
inline constexpr std::uint8_t kMemberRelation = 18;

// Ring role of a member reference (`InOutput`).
inline constexpr char kRingNone = 'N';
inline constexpr char kRingInner = 'I';
inline constexpr char kRingOuter = 'O';

// ---- Records held in memory only ----------------------------------------

struct TBox {
  std::int32_t MinLo = 0;
  std::int32_t MinLa = 0;
  std::int32_t MaxLo = 0;
  std::int32_t MaxLa = 0;
  friend bool operator==(const TBox&, const TBox&) = default;
};

// Two boxes overlap when they share at least one point: boxes that only touch
// along an edge or at a corner overlap.
constexpr bool BoxOverlap(std::int32_t minX1, std::int32_t minY1, std::int32_t maxX1, std::int32_t maxY1,
                          std::int32_t minX2, std::int32_t minY2, std::int32_t maxX2, std::int32_t maxY2) noexcept {
  const std::int32_t left = minX1 > minX2 ? minX1 : minX2;
  const std::int32_t right = maxX1 < maxX2 ? maxX1 : maxX2;
  const std::int32_t bottom = minY1 > minY2 ? minY1 : minY2;
  const std::int32_t top = maxY1 < maxY2 ? maxY1 : maxY2;
  return left <= right && bottom <= top;
}

// Position of one "OSMData" blob's data in the input (the reader's blob index).
struct FilePosition {
  std::int64_t SrcPosition = 0;
  std::int32_t SrcDataSize = 0;
};

// ---- First-stage records (written by the reading stage) -------------------

// A node with its position: one record of a node bucket file.
struct TNode {
  std::int64_t id = 0;
  std::int32_t lon = 0;
  std::int32_t lat = 0;
  friend bool operator==(const TNode&, const TNode&) = default;
};

// A way vertex before it has coordinates: one record of a way-reference bucket.
struct TRefTri {
  std::int64_t OrdreWay = 0;  // ordinal of the reference among all way node references
  std::int64_t Node = 0;      // referenced node id
  friend bool operator==(const TRefTri&, const TRefTri&) = default;
};

// A tagged node.
struct TNodeKV {
  std::int64_t id = 0;
  std::int32_t lon = 0;
  std::int32_t lat = 0;
  std::uint64_t IdxKeyVal = 0;
  std::uint32_t LengthKV = 0;
  std::uint16_t ComptKeyVal = 0;
  friend bool operator==(const TNodeKV&, const TNodeKV&) = default;
};

// A way as read.
struct TWay_Idx {
  std::int64_t id = 0;
  std::uint32_t ComptNodeId = 0;
  std::uint32_t LengthKV = 0;
  std::uint16_t ComptKeyVal = 0;
  std::uint64_t IdxNode = 0;
  std::uint64_t IdxKeyVal = 0;
  friend bool operator==(const TWay_Idx&, const TWay_Idx&) = default;
};

// A relation as read.
struct TRel {
  std::int64_t id = 0;
  std::uint32_t ComptRef = 0;
  std::uint32_t LengthKV = 0;
  std::uint32_t LengthRole = 0;
  std::uint16_t ComptKeyVal = 0;
  std::uint64_t IdxKeyVal = 0;
  std::uint64_t IdxRole = 0;
  bool TypeMultiPoly = false;
  bool TypeBoundary = false;
  bool TypeWaterWay = false;
  bool TypeRoute = false;
  friend bool operator==(const TRel&, const TRel&) = default;
};

// A relation member as read.
struct TRelRef {
  std::uint64_t OrdreRel = 0;  // ordinal among all members of all written relations
  std::uint64_t RefId = 0;     // member id
  std::uint8_t Type1 = 0;      // kMemberNode, kMemberWay or kMemberRelation
  friend bool operator==(const TRelRef&, const TRelRef&) = default;
};

// ---- Records that travel through several stages --------------------------

// A node with its feature numbers.
struct TNodeKV_RulesWord {
  TNodeKV node;
  TabRulesWord IdxFeature = kNoFeatures;
  std::uint32_t SpecialFeatures = 0;
  std::uint32_t Population = 0;
  friend bool operator==(const TNodeKV_RulesWord&, const TNodeKV_RulesWord&) = default;
};

// A way with its box, feature numbers and relation flags.
struct TWay_Idx_Box_Rules_NbRelWord {
  std::int64_t id = 0;
  std::uint32_t ComptNodeId = 0;
  std::uint32_t LengthKV = 0;
  bool NodeMulti = false;  // reserved: written as 0
  std::uint16_t ComptKeyVal = 0;
  std::uint64_t IdxNode = 0;
  std::uint64_t IdxKeyVal = 0;
  TBox box;
  TabRulesWord IdxArea = kNoFeatures;
  TabRulesWord IdxLine = kNoFeatures;
  std::uint32_t SpecialFeatures = 0;
  bool RelMultiPoly = false;
  bool RelBoundary = false;
  bool In_Rel = false;
  bool Closed = false;
  std::uint16_t NbIn_Rel = 0;  // reserved: written as 0
  friend bool operator==(const TWay_Idx_Box_Rules_NbRelWord&, const TWay_Idx_Box_Rules_NbRelWord&) = default;
};

// A relation with its box ("RelKVINDBox.bin"), 72 bytes: its first 68 bytes
// are those of TREL_Idx_Box_RulesWord, the last 4 padding.
struct TRel_Idx_Box {
  TBox box;
  std::int64_t id = 0;
  std::uint32_t ComptRef = 0;
  std::uint16_t ComptKeyVal = 0;
  std::uint32_t LengthKV = 0;
  std::uint32_t LengthRole = 0;
  std::uint64_t IdxTabRef = 0;  // byte offset of its first reference in "RelRef.bin"
  std::uint64_t IdxKeyVal = 0;
  std::uint64_t IdxRole = 0;
  bool TypeMultiPoly = false;
  bool TypeBoundary = false;
  bool TypeWaterWay = false;
  bool TypeRoute = false;
  friend bool operator==(const TRel_Idx_Box&, const TRel_Idx_Box&) = default;
};

// A relation with its box, member list and feature numbers.
struct TREL_Idx_Box_RulesWord {
  TBox box;
  std::int64_t id = 0;
  std::uint32_t ComptRef = 0;
  std::uint16_t ComptKeyVal = 0;
  std::uint32_t LengthKV = 0;
  std::uint32_t LengthRole = 0;
  std::uint64_t IdxTabRef = 0;
  std::uint64_t IdxKeyVal = 0;
  std::uint64_t IdxRole = 0;
  bool TypeMultiPoly = false;
  bool TypeBoundary = false;
  bool TypeWaterWay = false;
  bool TypeRoute = false;
  TabRulesWord IdxArea = kNoFeatures;
  TabRulesWord IdxLine = kNoFeatures;
  std::uint8_t TypeRelation = 0;
  std::uint8_t TypeRelationRoute = 0;
  std::uint32_t SpecialFeatures = 0;
  friend bool operator==(const TREL_Idx_Box_RulesWord&, const TREL_Idx_Box_RulesWord&) = default;
};

// The fields that a relation record shares with its relation-box record, and back.
TRel_Idx_Box RelationHead(const TREL_Idx_Box_RulesWord& relation) noexcept;
void SetRelationHead(TREL_Idx_Box_RulesWord& relation, const TRel_Idx_Box& head) noexcept;

// One member reference of a relation, the form used from the relation boxes on.
struct TRefRoleRelation {
  std::int64_t Id = 0;
  std::uint64_t idx = 0;
  std::uint8_t type1 = 0;
  char InOutput = kRingNone;
  std::uint32_t NumRole = 0;
  friend bool operator==(const TRefRoleRelation&, const TRefRoleRelation&) = default;
};

// ---- On-disk formats -----------------------------------------------------

// RecordFormat<T>::kSize, Store(record, out) writing exactly kSize bytes
// (padding zero) and Load(in) reading them back.
template <class T>
struct RecordFormat;

#define TAVRA_DECLARE_RECORD_FORMAT(Type, Size)                        \
  template <>                                                          \
  struct RecordFormat<Type> {                                          \
    static constexpr std::size_t kSize = Size;                         \
    static void Store(const Type& record, std::uint8_t* out) noexcept; \
    static Type Load(const std::uint8_t* in) noexcept;                 \
  }

TAVRA_DECLARE_RECORD_FORMAT(TNode, 16);
TAVRA_DECLARE_RECORD_FORMAT(TRefTri, 16);
TAVRA_DECLARE_RECORD_FORMAT(TNodeKV, 30);
TAVRA_DECLARE_RECORD_FORMAT(TWay_Idx, 40);
TAVRA_DECLARE_RECORD_FORMAT(TRel, 48);
TAVRA_DECLARE_RECORD_FORMAT(TRelRef, 24);
TAVRA_DECLARE_RECORD_FORMAT(TNodeKV_RulesWord, 56);
TAVRA_DECLARE_RECORD_FORMAT(TWay_Idx_Box_Rules_NbRelWord, 96);
TAVRA_DECLARE_RECORD_FORMAT(TRel_Idx_Box, 72);
TAVRA_DECLARE_RECORD_FORMAT(TREL_Idx_Box_RulesWord, 104);
TAVRA_DECLARE_RECORD_FORMAT(TRefRoleRelation, 24);

#undef TAVRA_DECLARE_RECORD_FORMAT

// An id stored in a record of the work files ("IDNODESREL.bin" holds bare ids).
struct RecordId {
  std::int64_t id = 0;
  friend bool operator==(const RecordId&, const RecordId&) = default;
};
template <>
struct RecordFormat<RecordId> {
  static constexpr std::size_t kSize = 8;
  static void Store(const RecordId& record, std::uint8_t* out) noexcept;
  static RecordId Load(const std::uint8_t* in) noexcept;
};

}  // namespace tavra::builder
