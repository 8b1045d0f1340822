// The records of the extractor's work files, written field by field in
// little-endian order: a fixed part of asserted size (array slots written
// as zero, pads as zero and ignored on reading), then the record's arrays.
// Readers check that the arrays a record announces lie inside the file
// before they allocate them, and name the file and offset of any fault.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Tavjoin/records/WorkFileStream.h"

namespace tavra::tavjoin {

// A list of point keys or ids.
using TabUint64 = std::vector<std::uint64_t>;

// One tag: key and value indexes into the string table of tile `NumQrst`.
struct TKV {
  std::uint32_t Key = 0;
  std::uint32_t Val = 0;
  friend bool operator==(const TKV&, const TKV&) = default;
};

enum class TSegDirection : std::uint8_t { THorizontal = 0, TVertical = 1, TOblique = 2 };
// OpenOuter and OpenInner: a member way of an area relation that closes no
// ring in the store (the relation was cut by the builder's input edge); it
// stays a member, outer or inner, and is never joined into a ring.
enum class TRoleIO : std::uint8_t {
  NotIO = 0,
  Outer = 1,
  Inner = 2,
  InnerOuter = 3,
  nothing = 4,
  OpenOuter = 5,
  OpenInner = 6
};
enum class TWorkMemberType : std::uint8_t { membertypeNODE = 0, membertypeWAY = 1, membertypeRELATION = 2 };

// A way or a piece of a way as cut out of one tile. Refs are coordinate
// codes until node numbering, node ids after it.
struct TwayClip {
  TSegDirection Direction = TSegDirection::THorizontal;
  bool PolyClip = false;
  std::uint16_t Part = 0;
  std::uint32_t NumQrst1 = 0;
  std::int32_t RoleSid = 0;
  std::int64_t FicPosition = 0;
  TRoleIO RoleIO = TRoleIO::NotIO;
  std::uint64_t OsmId = 0;
  std::uint64_t RelOsmId = 0;
  std::uint64_t OsmIDOrigWay = 0;
  std::uint32_t NumQrst = 0;
  bool WayINRelMultiPoly = false;
  bool WayINRelBoundary = false;
  // A member piece of an area relation whose way the request also selects on
  // its own: written as a plain way when the relation cannot be rebuilt.
  bool SelectedAlone = false;
  // A way of an area feature of its own (the area pass's output): closed, it
  // is an area, whose ring a long-way split must not leave open.
  bool OwnArea = false;
  std::vector<std::uint64_t> Refs;
  std::vector<TKV> KV;
  friend bool operator==(const TwayClip&, const TwayClip&) = default;
};

// A way as it goes into the output file.
struct TWayFinal {
  std::uint16_t Part = 0;
  std::uint64_t OldOsmID = 0;
  std::uint64_t OsmId = 0;
  std::uint32_t NumQrst = 0;
  std::vector<std::uint64_t> Refs;
  std::vector<TKV> KV;
  friend bool operator==(const TWayFinal&, const TWayFinal&) = default;
};

// One relation member; NumQrst 65535 and RoleSid -1 for a member that the
// relation rebuilding made.
struct TrefRelation1 {
  std::uint64_t OSMID = 0;
  std::int64_t PosFicWay = 0;
  TWorkMemberType MemberType = TWorkMemberType::membertypeNODE;
  std::uint32_t NumQrst = 0;
  std::int32_t RoleSid = 0;
  TRoleIO RoleIO = TRoleIO::NotIO;
  friend bool operator==(const TrefRelation1&, const TrefRelation1&) = default;
};

struct TNewTmpRelation {
  std::uint64_t OsmID = 0;
  std::int64_t NumRel = 0;
  std::uint8_t TypeRelation = 0;  // relation type ordinal, 0 Tmultipoly ... 59 Tother
  std::uint32_t NumQrst = 0;
  std::vector<TrefRelation1> Members;
  std::vector<TKV> KV;
  std::vector<std::uint32_t> TypeFeature;
  friend bool operator==(const TNewTmpRelation&, const TNewTmpRelation&) = default;
};

// A tagged node.
struct TNewTmpNodeAll {
  std::uint64_t id = 0;
  std::uint64_t OsmId = 0;
  std::int32_t Lon = 0;
  std::int32_t Lat = 0;
  std::int32_t NumNode = 0;
  std::uint32_t NumQrst = 0;
  std::vector<TKV> KV;
  friend bool operator==(const TNewTmpNodeAll&, const TNewTmpNodeAll&) = default;
};

// A node without tags: Idx its coordinate code, Num1 its new id.
struct TNodeStdNum {
  std::uint64_t Idx = 0;
  std::uint32_t Num = 0;
  std::uint64_t Num1 = 0;
  friend bool operator==(const TNodeStdNum&, const TNodeStdNum&) = default;
};

struct TwayClip1 {
  std::int64_t FicPosition = 0;
  std::uint64_t OsmId = 0;
  std::uint64_t RelOsmId = 0;
  std::uint64_t OsmIDOrigWay = 0;
  std::uint16_t Part = 0;
  friend bool operator==(const TwayClip1&, const TwayClip1&) = default;
};

// Position of a record and its id ("TabNodeKVId1.bin", "LinkWays.bin").
struct TwayLink {
  std::int64_t FicPosition = 0;
  std::uint64_t OsmId = 0;
  friend bool operator==(const TwayLink&, const TwayLink&) = default;
};
using TNodeClip1 = TwayLink;

inline constexpr std::size_t kWayClipFixedSize = 88;
inline constexpr std::size_t kWayFinalFixedSize = 64;
inline constexpr std::size_t kTmpRelationFixedSize = 72;
inline constexpr std::size_t kRelationMemberSize = 32;
inline constexpr std::size_t kTmpNodeAllFixedSize = 48;
inline constexpr std::size_t kNodeStdNumSize = 24;
inline constexpr std::size_t kWayClip1Size = 40;
inline constexpr std::size_t kWayLinkSize = 16;
inline constexpr std::size_t kKVSize = 8;
inline constexpr std::size_t kRefSize = 8;
inline constexpr std::size_t kTypeFeatureSize = 4;
// Tile index of a member made by the relation rebuilding.
inline constexpr std::uint32_t kMadeMemberTile = 65535;
inline constexpr std::uint8_t kMultipolygonTypeOrdinal = 0;  // TNewTmpRelation::TypeRelation of a multipolygon

// Coordinate codes: zigzag(longitude) low, zigzag(latitude) high, 1e-7 degree.
std::uint64_t PackLoLa(std::int32_t lon, std::int32_t lat) noexcept;
void UnpackLoLa(std::uint64_t code, std::int32_t& lon, std::int32_t& lat) noexcept;

void WriteWayClip(WorkFileWriter& out, const TwayClip& way);
void ReadWayClip(WorkFileReader& in, TwayClip& way);
void ReadWayClipAt(WorkFileReader& in, std::uint64_t position, TwayClip& way);
void WriteWayFinal(WorkFileWriter& out, const TWayFinal& way);
void ReadWayFinal(WorkFileReader& in, TWayFinal& way);
// Returns false (and writes nothing) for a relation without members.
bool WriteTmpRelation(WorkFileWriter& out, const TNewTmpRelation& relation);
void ReadTmpRelation(WorkFileReader& in, TNewTmpRelation& relation);
void WriteTmpNodeAll(WorkFileWriter& out, const TNewTmpNodeAll& node);
void ReadTmpNodeAll(WorkFileReader& in, TNewTmpNodeAll& node);
void ReadTmpNodeAllAt(WorkFileReader& in, std::uint64_t position, TNewTmpNodeAll& node);
void WriteNodeStdNum(WorkFileWriter& out, const TNodeStdNum& node);
void ReadNodeStdNum(WorkFileReader& in, TNodeStdNum& node);
// Runs of node records in one call each.
void WriteNodeStdNums(WorkFileWriter& out, const TNodeStdNum* nodes, std::size_t count);
void ReadNodeStdNums(WorkFileReader& in, TNodeStdNum* nodes, std::size_t count);
void WriteWayClip1(WorkFileWriter& out, const TwayClip1& index);
void WriteWayLink(WorkFileWriter& out, const TwayLink& link);
void ReadWayLink(WorkFileReader& in, TwayLink& link);
// Runs of position records, a chunk of records a call.
void WriteWayLinks(WorkFileWriter& out, const std::vector<TwayLink>& links);
void ReadWayLinks(WorkFileReader& in, std::size_t count, std::vector<TwayLink>& links);

// The run of entries with one key in an index sorted by that key, as
// [first, last).
using TWayClip1Run = std::pair<std::vector<TwayClip1>::const_iterator, std::vector<TwayClip1>::const_iterator>;
TWayClip1Run FindWayClip1ByOsmId(const std::vector<TwayClip1>& index, std::uint64_t id);
TWayClip1Run FindWayClip1ByRelOsmId(const std::vector<TwayClip1>& index, std::uint64_t relationId);
TWayClip1Run FindWayClip1ByOrigWay(const std::vector<TwayClip1>& index, std::uint64_t wayId);

// Reads a whole TwayClip1 file, then closes and deletes it; an absent file
// gives no records. A size that is not a whole number of records is an error.
std::vector<TwayClip1> LoadWayClip1File(const fs::path& path, DiskUsage* usage = nullptr);

}  // namespace tavra::tavjoin
