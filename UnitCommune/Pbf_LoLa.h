// The store's own messages: a way that carries its own coordinates instead of
// node references, the group that holds such ways and the block that holds
// the group. Nodes, relations, dense nodes, changesets and string tables
// inside them are the standard messages.
//
// "LoLa" is a longitude/latitude pair in integer units of 1e-7 degree.
#pragma once

#include <cstdint>
#include <vector>

#include "UnitCommune/pbPBFMessages.h"

namespace tavra::pbf {

// A data block of a store tile holds one group of at most this many elements
// in total; a block read with more is refused before it is allocated.
inline constexpr std::uint32_t kStoreBlockElements = 4000;
inline constexpr std::size_t kStoreBlockGroups = 1;

// One vertex, 1e-7 degree. Inside a way the first pair is relative to the
// tile's south-west corner and every further pair to the previous vertex.
struct TLoLaRecord {
  std::int32_t Lon = 0;
  std::int32_t Lat = 0;

  bool operator==(const TLoLaRecord&) const = default;
};
using TDynArrayLoLaRecord = std::vector<TLoLaRecord>;

// The store's way message (group field 3). `Refs` holds one border flag per
// vertex (1 when the vertex lies on the tile's border), as long as `LolaBis`.
struct TWayLoLaRecord {
  std::int64_t Id = 0;                // 1
  TDynArrayUInt32 Keys;               // 2
  TDynArrayUInt32 Vals;               // 3
  TDynArraySInt64 Refs;               // 8
  TDynArrayLoLaRecord LolaBis;        // 15 (written before 10)
  TDynArrayUInt32 LineFeature;        // 10
  TDynArrayUInt32 AreaFeature;        // 11
  std::uint32_t SpecialFeatures = 0;  // 12

  bool operator==(const TWayLoLaRecord&) const = default;
};
using TDynArrayWayLoLaRecord = std::vector<TWayLoLaRecord>;

struct TPrimitiveGroupLoLaRecord {
  bool XNodes = false;
  bool XNodesDense = false;
  bool XWays = false;
  bool XRelations = false;
  bool XChangeSet = false;
  TDynArrayNodeRecord Nodes;            // 1
  TDenseNodesRecord Dense;              // 2, written only when Dense.Id is not empty
  TDynArrayWayLoLaRecord Wayslola;      // 3
  TDynArrayRelationRecord Relations;    // 4
  TDynArrayChangeSetRecord Changesets;  // 5
  std::int32_t ComptNodes = 0;
  std::int32_t ComptDense = 0;
  std::int32_t ComptWays = 0;
  std::int32_t ComptRelations = 0;

  bool operator==(const TPrimitiveGroupLoLaRecord&) const = default;
};
using TDynArrayPrimitiveGroupLoLaRecord = std::vector<TPrimitiveGroupLoLaRecord>;

// The payload of one data blob of a store tile.
struct TPrimitiveBlockLoLaRecord {
  TStringTableRecord Stringtable;                        // 1
  TDynArrayPrimitiveGroupLoLaRecord PrimitivegroupLoLa;  // 2
  std::int32_t Granularity = 100;                        // 17
  std::int64_t LatOffset = 0;                            // 19
  std::int64_t LonOffset = 0;                            // 20
  std::int32_t DateGranularity = 1000;                   // 18, written after 19 and 20

  bool operator==(const TPrimitiveBlockLoLaRecord&) const = default;
};

// ---------------------------------------------------------------- encoders ---
// Encoders write every element of an array by the array's length, not by the
// counts: a writer trims its arrays to the elements it filled. The way's and
// the group's length-prefixed and field forms are EncodeMessage's and
// EncodeMessageField's.

std::int32_t WriteFieldPackedLoLa(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                  const TDynArrayLoLaRecord& pairs);

// Clears every field; also serves to release a way.
void InitWayLoLa(TWayLoLaRecord& r);
std::int32_t EncodeWayLoLaData(std::uint8_t* pos, std::int32_t freeCount, const TWayLoLaRecord& r);

void InitPrimitiveGroupLoLa(TPrimitiveGroupLoLaRecord& r);
void FinalizePrimitiveGroupLoLa(TPrimitiveGroupLoLaRecord& r);
std::int32_t EncodePrimitiveGroupLoLaData(std::uint8_t* pos, std::int32_t freeCount,
                                          const TPrimitiveGroupLoLaRecord& r);

void InitPrimitiveBlockLoLa(TPrimitiveBlockLoLaRecord& r);
void FinalizePrimitiveBlockLoLa(TPrimitiveBlockLoLaRecord& r);
// The block has no length-prefixed form: it is the whole payload of a blob.
std::int32_t EncodePrimitiveBlockLoLaData(std::uint8_t* pos, std::int32_t freeCount,
                                          const TPrimitiveBlockLoLaRecord& r);

// ---------------------------------------------------------------- decoders ---
// The field mapping of the encoders read backwards, for the programs that
// read store tiles. Unknown fields are ignored.

// The pair at 0, 0.
void InitLoLa(TLoLaRecord& pair);
// Pairs the payload's zigzag varints two by two; an odd last value gives a
// pair with `Lat` 0. The array is replaced.
void DecodePackedLoLa(const TFieldView& field, TDynArrayLoLaRecord& pairs);
// Releases the arrays.
void FinalizeWayLoLa(TWayLoLaRecord& r);
// Decodes over `r`: a field the payload does not carry keeps its value.
void DecodeWayLoLa(const TFieldView& field, TWayLoLaRecord& r);
// Clears the fields, then decodes.
void DecodeWayLoLaElement(const TFieldView& field, TWayLoLaRecord& r);
// Decodes over `r` without clearing it: each element goes to its list at the
// group's count, and an element past kStoreBlockElements is refused.
void DecodePrimitiveGroupLoLa(const TFieldView& field, TPrimitiveGroupLoLaRecord& r);
// Appends a group and cuts its element arrays to the decoded counts, so that
// array positions are element positions.
void DecodeAppendGroupLoLa(const TFieldView& field, TDynArrayPrimitiveGroupLoLaRecord& groups);
// Decodes over `r` without clearing it; a second group is refused.
void DecodePrimitiveBlockLoLa(const TFieldView& field, TPrimitiveBlockLoLaRecord& r);
// Decodes a block into `r` over what an earlier decode left there: its string
// entries, its group and the group's element records are decoded over, so a
// record that takes block after block allocates only where a block holds more
// than those before it. The result is that of InitPrimitiveBlockLoLa then
// DecodePrimitiveBlockLoLa, record for record.
void DecodePrimitiveBlockLoLaReusing(const TFieldView& field, TPrimitiveBlockLoLaRecord& r);

}  // namespace tavra::pbf
