// Small lookups on the tags of a decoded element, used while a tile is
// classified: the positions of the name and reference tags, the bridge layer,
// the population of a place and the tag that labels a node. Keys and values
// are read from the string table of the element's block; an index that lies
// outside the table counts as an empty text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "UnitCommune/pbPBFMessages.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/foundation/tiles/StoreNodesPlace.h"

namespace tavra::viewer {

struct TStartDataTables;

// The bytes of string-table entry `index` up to its first zero byte; empty
// when the index lies outside the table.
std::string_view StringTableBytes(const pbf::TStringTableRecord* str, std::uint32_t index) noexcept;

// Position of the first tag whose key is `key` (and, with `nonEmptyValue`,
// whose value is not empty), or -1.
std::int32_t FindTagPosition(const pbf::TStringTableRecord* str, const pbf::TDynArrayUInt32& keys,
                             const pbf::TDynArrayUInt32& vals, std::string_view key, bool nonEmptyValue);

// A whole decimal number (optional sign), or none.
std::optional<std::int64_t> ParseTagInteger(std::string_view text) noexcept;

// For an object that already has NameRef1: CurName (CurRef) := position of the
// first "name" ("ref") tag when its value is not empty. The search stops at the
// first tag of that key; objects without tags or NameRef1 are left alone.
void FindNameTag(TPointStoreBis& object);
void FindRefTag(TPointStoreBis& object);

// LayerBridge := the value of the first "layer" tag (0 without one, 0 when it
// is not a number or is negative, at most 127).
void FindLayerTag(TPointStoreBis& object);

// Population of a place node: the last "population" tag that is a number; else
// what the population table of `startData` (when given) knows of the node's id;
// else a default by the node's first feature (village 200, town 10000, city
// 50000). AreaPolym is the area of the node's country row, found by the
// node's id or else by the code of its "ISO3166-1:alpha2", "ISO3166-1" or
// "country_code" tag; -1 for other nodes.
void PlacePopulation(TPointStoreNodePlace& place, const TStartDataTables* startData = nullptr);

// The node's label tag: the tag with key `first`, else `second`, else
// "name" (each with a non-empty value; a later tag of a key replaces an
// earlier one). When one exists the object gets NameRef1 if it has none and
// CurName points at it; otherwise CurName is left as it was.
void PickLabelLanguage(TPointStoreNode& node, std::string_view first, std::string_view second);

}  // namespace tavra::viewer
