// Field numbers of every message of the PBF format and of the store's
// extension fields, one enumeration per message. Encoders, decoders and the
// blob framing name fields only through these; a number never appears bare.
//
// The enumerations are unscoped with a fixed 32-bit type, so that they compare
// with `TFieldView::FieldNumber` in a `switch` and pass as field numbers to the
// writers without casts; the `field` namespace keeps their names apart.
#pragma once

#include <cstdint>

namespace tavra::pbf::field {

// ------------------------------------------------------------- framing ---

enum BlobHeader : std::int32_t {
  kBlobHeaderType = 1,       // string
  kBlobHeaderIndexData = 2,  // bytes
  kBlobHeaderDataSize = 3,   // int32
};

enum Blob : std::int32_t {
  kBlobRaw = 1,        // bytes
  kBlobRawSize = 2,    // int32
  kBlobZlibData = 3,   // bytes
  kBlobLzmaData = 4,   // bytes
  kBlobBzip2Data = 5,  // bytes (no longer written by anyone)
  kBlobLz4Data = 6,    // bytes
  kBlobZstdData = 7,   // bytes
};

// --------------------------------------------------------------- header ---

enum HeaderBlock : std::int32_t {
  kHeaderBlockBBox = 1,                        // HeaderBBox
  kHeaderBlockRequiredFeatures = 4,            // repeated string
  kHeaderBlockOptionalFeatures = 5,            // repeated string
  kHeaderBlockWritingProgram = 16,             // string
  kHeaderBlockSource = 17,                     // string
  kHeaderBlockReplicationTimestamp = 32,       // int64
  kHeaderBlockReplicationSequenceNumber = 33,  // int64
  kHeaderBlockReplicationBaseUrl = 34,         // string
};

enum HeaderBBox : std::int32_t {
  kHeaderBBoxLeft = 1,    // sint64
  kHeaderBBoxRight = 2,   // sint64
  kHeaderBBoxTop = 3,     // sint64
  kHeaderBBoxBottom = 4,  // sint64
};

// ----------------------------------------------------------------- data ---

enum PrimitiveBlock : std::int32_t {
  kPrimitiveBlockStringTable = 1,       // StringTable
  kPrimitiveBlockGroup = 2,             // repeated PrimitiveGroup
  kPrimitiveBlockGranularity = 17,      // int32
  kPrimitiveBlockDateGranularity = 18,  // int32
  kPrimitiveBlockLatOffset = 19,        // int64
  kPrimitiveBlockLonOffset = 20,        // int64
};

enum PrimitiveGroup : std::int32_t {
  kGroupNodes = 1,       // repeated Node
  kGroupDense = 2,       // DenseNodes
  kGroupWays = 3,        // repeated Way (the store: its coordinate form)
  kGroupRelations = 4,   // repeated Relation
  kGroupChangeSets = 5,  // repeated ChangeSet
};

enum StringTable : std::int32_t {
  kStringTableEntry = 1,  // repeated bytes
};

// Info and DenseInfo share their numbers: DenseInfo holds the same fields packed.
enum Info : std::int32_t {
  kInfoVersion = 1,    // int32
  kInfoTimestamp = 2,  // int64 (DenseInfo: packed sint64, delta-coded)
  kInfoChangeset = 3,  // int64 (DenseInfo: packed sint64, delta-coded)
  kInfoUid = 4,        // int32 (DenseInfo: packed sint32, delta-coded)
  kInfoUserSid = 5,    // uint32 (DenseInfo: packed sint32, delta-coded)
  kInfoVisible = 6,    // bool
};

enum ChangeSet : std::int32_t {
  kChangeSetId = 1,  // int64
};

enum Node : std::int32_t {
  kNodeId = 1,                // sint64
  kNodeKeys = 2,              // packed uint32
  kNodeVals = 3,              // packed uint32
  kNodeInfo = 4,              // Info
  kNodeLat = 8,               // sint64
  kNodeLon = 9,               // sint64
  kNodeFeature = 10,          // packed uint32, the store's feature numbers
  kNodeSpecialFeatures = 11,  // uint32, the store's special feature bits
};

enum DenseNodes : std::int32_t {
  kDenseId = 1,         // packed sint64, delta-coded
  kDenseInfo = 5,       // DenseInfo
  kDenseLat = 8,        // packed sint64, delta-coded
  kDenseLon = 9,        // packed sint64, delta-coded
  kDenseKeysVals = 10,  // packed int32, key/value pairs with 0 after each node
};

enum Way : std::int32_t {
  kWayId = 1,    // int64
  kWayKeys = 2,  // packed uint32
  kWayVals = 3,  // packed uint32
  kWayInfo = 4,  // Info
  kWayRefs = 8,  // packed sint64, delta-coded
};

// A way of a store tile: the standard fields, its features and its coordinates.
enum WayLoLa : std::int32_t {
  kWayLoLaId = 1,                // int64
  kWayLoLaKeys = 2,              // packed uint32
  kWayLoLaVals = 3,              // packed uint32
  kWayLoLaRefs = 8,              // packed sint64, delta-coded
  kWayLoLaLineFeature = 10,      // packed uint32
  kWayLoLaAreaFeature = 11,      // packed uint32
  kWayLoLaSpecialFeatures = 12,  // uint32
  kWayLoLaCoordinates = 15,      // packed sint32 pairs, longitude first
};

enum Relation : std::int32_t {
  kRelationId = 1,                // int64
  kRelationKeys = 2,              // packed uint32
  kRelationVals = 3,              // packed uint32
  kRelationInfo = 4,              // Info
  kRelationRolesSid = 8,          // packed int32
  kRelationMemberIds = 9,         // packed sint64, delta-coded
  kRelationTypes = 10,            // packed MemberType
  kRelationLineFeature = 11,      // packed uint32, the store's
  kRelationAreaFeature = 12,      // packed uint32, the store's
  kRelationTypeFeature = 13,      // packed uint32, the store's
  kRelationSpecialFeatures = 14,  // uint32, the store's
};

// ---------------------------------------------------------------- store ---

// The index block of a packed store file.
enum HeaderQRST : std::int32_t {
  kQrstKeys = 1,      // all tile keys in one length-delimited field
  kQrstDataSize = 2,  // packed uint32, the size of each tile
};

}  // namespace tavra::pbf::field
