// Work files of the second half of the reading stage: the way coordinates
// joined from the node buckets, the way boxes and relation flags, and the
// relation members resolved to the records of their kind's file.
//
// Records are stored field by field like those of BuilderRecords.h; their
// layouts are checked in JoinWorkFiles.cpp. The relation-box record of
// "RelKVINDBox.bin" (TRel_Idx_Box) is in BuilderRecords.h, beside the relation
// record whose first bytes it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

#include "UnitCommune/WorldExtent.h"
#include "builder/workfiles/BuilderRecords.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder {

namespace fs = std::filesystem;

// ---- Limits and marks ----------------------------------------------------

// A way vertex whose node is absent from the input carries this longitude
// (outside the world) until the way boxes drop it.
inline constexpr std::int32_t kMissingCoordinate = std::numeric_limits<std::int32_t>::min();

// Id of the "NODESREL.bin" record that stands for a member node absent from
// the input: outside the id space (the reader refuses negative ids), so it can
// never be taken for a real node; the member merge passes over it.
inline constexpr std::int64_t kMissingNodeId = std::numeric_limits<std::int64_t>::min();

// The box that every point or box extends: west and south above east and north.
inline constexpr TBox kEmptyBox = {
    static_cast<std::int32_t>(pbf::kMaxLonUnits), static_cast<std::int32_t>(pbf::kMaxLatUnits),
    static_cast<std::int32_t>(-pbf::kMaxLonUnits), static_cast<std::int32_t>(-pbf::kMaxLatUnits)};

inline void ExtendBox(TBox& box, std::int32_t lon, std::int32_t lat) noexcept {
  if (lon < box.MinLo) box.MinLo = lon;
  if (lat < box.MinLa) box.MinLa = lat;
  if (lon > box.MaxLo) box.MaxLo = lon;
  if (lat > box.MaxLa) box.MaxLa = lat;
}

inline void ExtendBox(TBox& box, const TBox& other) noexcept {
  ExtendBox(box, other.MinLo, other.MinLa);
  ExtendBox(box, other.MaxLo, other.MaxLa);
}

// ---- File names ----------------------------------------------------------

inline constexpr std::string_view kWayPointsFile = "Ways_Nodes_LoLa.bin";
inline constexpr std::string_view kWayBoxFile = "WayKVIndBox.bin";
inline constexpr std::string_view kWayFlagsFile = "WAYKVINDBoxMulti.bin";
inline constexpr std::string_view kRelationNodesFile = "NODESREL.bin";
inline constexpr std::string_view kRelationNodesKVFile = "NodesRElKV.bin";
inline constexpr std::string_view kIndexedMembersFile = "ALLRelRef_avecIndex.bin";
inline constexpr std::string_view kRelationBoxFile = "RelKVINDBox.bin";
inline constexpr std::string_view kMemberRefFile = "RelRef.bin";
inline constexpr std::string_view kMemberRoleRefFile = "RelRefRole.bin";
inline constexpr std::string_view kRoleListFile = "StrRole.txt";
inline constexpr std::string_view kMissingWayNodesList = "PbNodesWays.txt";
inline constexpr std::string_view kMissingRelationNodesList = "PbNodesRels.txt";
inline constexpr std::string_view kWaysWithoutPointsList = "PbWays.txt";

// Line end of the text files written by these steps.
inline constexpr std::string_view kTextLineEnd = "\r\n";

// ---- Folders and sizes ---------------------------------------------------

struct JoinFolders {
  fs::path work;          // element, string and joined files
  fs::path nodeBuckets;   // "FICNODES": node buckets written by the reading
  fs::path wayBuckets;    // "FICWAYS": way-reference buckets written by the reading
  fs::path pointBuckets;  // "FICWAYSLOLA": way vertices with coordinates, by ordinal
};

// Sizes of the join steps; the defaults are the program's, tests inject small ones.
struct JoinOptions {
  std::int64_t nodeBucketWidth = 8'000'000;   // node ids per bucket (the reader's width)
  std::int64_t nodeBucketCount = 2000;        // bucket files per table (the reader's count)
  std::int64_t pointBucketWidth = 8'000'000;  // reference ordinals per point bucket
  std::int64_t concatSliceRecords = 65'536;   // point records a thread reads at once (1 MiB)
  std::size_t pointBucketBufferBytes = 1 << 20;
  std::size_t fileBufferBytes = 1 << 20;
};

// ---- Records -------------------------------------------------------------

// A way vertex with its coordinates: one record of a point bucket.
struct TNode_WayTriKV {
  std::int32_t Lon = 0;
  std::int32_t Lat = 0;
  std::int64_t OrdreWay = 0;
  friend bool operator==(const TNode_WayTriKV&, const TNode_WayTriKV&) = default;
};

// One vertex of "Ways_Nodes_LoLa.bin".
struct TCarLoLa {
  std::int32_t lon = 0;
  std::int32_t lat = 0;
  bool Missing() const noexcept { return lon == kMissingCoordinate; }
  friend bool operator==(const TCarLoLa&, const TCarLoLa&) = default;
};

// A way with its box ("WayKVIndBox.bin"): the first 56 bytes of TWay_Idx_Box_Rules_NbRelWord.
struct TWay_Idx_Box {
  std::int64_t id = 0;
  std::uint32_t ComptNodeId = 0;
  std::uint32_t LengthKV = 0;
  std::uint16_t ComptKeyVal = 0;
  std::uint64_t IdxNode = 0;  // first vertex in "Ways_Nodes_LoLa.bin"
  std::uint64_t IdxKeyVal = 0;
  TBox box;
  friend bool operator==(const TWay_Idx_Box&, const TWay_Idx_Box&) = default;
};

// A way with its relation and closed flags ("WAYKVINDBoxMulti.bin"), 64 bytes.
struct TWay_Idx_Box_Multi {
  TWay_Idx_Box way;
  bool RelMultiPoly = false;
  bool RelBoundary = false;
  bool In_Rel = false;
  bool Closed = false;
  friend bool operator==(const TWay_Idx_Box_Multi&, const TWay_Idx_Box_Multi&) = default;
};

// A relation member resolved to its record ("ALLRelRef_avecIndex.bin"); all
// three fields 0 when the member is not in the input.
struct TRelRef_Index {
  std::uint64_t IndexRef = 0;  // record in "NODESREL.bin", "WayKVIndBox.bin" or "RELSKV.bin"
  std::uint64_t RefId = 0;
  std::uint8_t type1 = 0;
  friend bool operator==(const TRelRef_Index&, const TRelRef_Index&) = default;
};

// The way-membership list of "Way Multi", held in memory.
struct WayRel {
  std::uint64_t IdxWay = 0;  // record of the way in "WayKVIndBox.bin"
  bool RelMultiPoly = false;
  bool RelBoundary = false;
  bool RelWaterway = false;
  bool RelRoute = false;
  bool IN_Rel = false;
  std::uint16_t NbIn_Rel = 0;  // not used
};

template <>
struct RecordFormat<TNode_WayTriKV> {
  static constexpr std::size_t kSize = 16;
  static void Store(const TNode_WayTriKV& record, std::uint8_t* out) noexcept;
  static TNode_WayTriKV Load(const std::uint8_t* in) noexcept;
};
template <>
struct RecordFormat<TCarLoLa> {
  static constexpr std::size_t kSize = 8;
  static void Store(const TCarLoLa& record, std::uint8_t* out) noexcept;
  static TCarLoLa Load(const std::uint8_t* in) noexcept;
};
template <>
struct RecordFormat<TWay_Idx_Box> {
  static constexpr std::size_t kSize = 56;
  static void Store(const TWay_Idx_Box& record, std::uint8_t* out) noexcept;
  static TWay_Idx_Box Load(const std::uint8_t* in) noexcept;
};
template <>
struct RecordFormat<TWay_Idx_Box_Multi> {
  static constexpr std::size_t kSize = 64;
  static void Store(const TWay_Idx_Box_Multi& record, std::uint8_t* out) noexcept;
  static TWay_Idx_Box_Multi Load(const std::uint8_t* in) noexcept;
};
template <>
struct RecordFormat<TRelRef_Index> {
  static constexpr std::size_t kSize = 24;
  static void Store(const TRelRef_Index& record, std::uint8_t* out) noexcept;
  static TRelRef_Index Load(const std::uint8_t* in) noexcept;
};

// ---- Helpers shared by the join steps ------------------------------------

// `name` in `folder` (names are the constants above).
inline fs::path WorkFile(const fs::path& folder, std::string_view name) {
  return folder / fs::path(name);
}

// Appends `text` and the line end to a text work file.
void AppendLine(WorkFileWriter& out, std::string_view text);

// BuilderError unless the sizes can work (widths and counts above zero).
void CheckJoinOptions(const JoinOptions& options);

// Node bucket `bucket` of the reading, empty when its file does not exist.
// BuilderError when it holds more nodes than the bucket width, an id outside
// the bucket's range, or ids not ascending (the merges rely on that order).
std::vector<TNode> LoadNodeBucket(const JoinFolders& folders, const JoinOptions& options, std::int64_t bucket);

}  // namespace tavra::builder
