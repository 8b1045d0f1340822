/*
 * Turns the bytes of one store tile into the tables of a selection: relations, ways cut to pieces,
 * and tagged nodes. ReadTile must run first; it decodes the blocks, joins them into tile-wide
 * lists and marks what the filters ask for, and ClipTile then fills the tables. The builders
 * depend on their order: area relations claim their member ways through the Finished mark, line
 * relations collect the ids of members to keep, and only then do the way and node builders run.
 * The way builders empty each way once done with it, so nothing that reads vertices or tags can
 * follow them.
 */
#include "Tavjoin/tilepass/TUNTile.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "Tavjoin/ExtractError.h"
#include "Tavjoin/assembly/WayAssembly.h"
#include "UnitCommune/StoreMemberRef.h"
#include "UnitCommune/StoreTileFile.h"
#include "UnitCommune/StoreWayIds.h"

namespace tavra::tavjoin {

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;

// Coordinates are whole numbers of 1e-7 degree, so 180 degrees is 1,800,000,000. That still fits a
// signed 32-bit integer (at most 2,147,483,647), which lets Merge narrow a vertex once it has
// passed these limits.
constexpr std::int64_t kMaxLon = 1'800'000'000;
constexpr std::int64_t kMaxLat = 900'000'000;

// The way's OpenStreetMap id: a real way stored under another id, because its
// own is one the store gives its own ways, gets its own back.
std::uint64_t SourceId(const pbf::TWayLoLaRecord& way) {
  return static_cast<std::uint64_t>(pbf::SourceWayId(way.Id));
}

// The list holds 16-bit numbers. Without the range test a number such as 65,541 would be cut to 5
// by the cast and match a listed 5. The list must be in ascending order for the binary search.
bool Listed(const std::vector<std::uint16_t>& sorted, std::uint32_t number) {
  return number <= std::numeric_limits<std::uint16_t>::max() &&
         std::binary_search(sorted.begin(), sorted.end(), static_cast<std::uint16_t>(number));
}

bool AnyListed(const pbf::TDynArrayUInt32& numbers, const std::vector<std::uint16_t>& sorted) {
  return std::any_of(numbers.begin(), numbers.end(), [&](std::uint32_t n) { return Listed(sorted, n); });
}

// A shift by 64 or more is undefined in C++, so a number past the mask's width counts as switched
// off.
bool BitOn(std::uint64_t mask, std::uint64_t bit) {
  return bit < 64 && ((mask >> bit) & 1U) != 0;
}

// Gives right answers only on an ascending list; the id lists searched here get that order from
// SortUnique at the end of BuildLineRelations.
bool Contains(const std::vector<std::uint64_t>& sorted, std::uint64_t id) {
  return std::binary_search(sorted.begin(), sorted.end(), id);
}

void SortUnique(std::vector<std::uint64_t>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Relation types that the "other" switch does not take.
bool NamedType(std::uint32_t t) {
  return t <= 9 || t == 11 || t == 13 || t == 17 || t == 23;
}

// A relation without types gets the largest 32-bit number instead of a read past the end of an
// empty list.
std::uint32_t FirstType(const pbf::TRelationRecord& r) {
  return r.TypeFeature.empty() ? std::numeric_limits<std::uint32_t>::max() : r.TypeFeature[0];
}

bool IsAreaRelationType(std::uint32_t t) {
  return t == kMultipolygonBit || t == kBoundaryBit;
}

// The role comes by value, so turning it to capitals leaves the tile's string list as it is.
// "outer" and "Outer" both give Outer, and a text not named below gives nothing.
TRoleIO RoleOf(std::string role) {
  for (char& c : role) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (role == "OUTER") return TRoleIO::Outer;
  if (role == "INNER" || role == "INNEROUTER") return TRoleIO::Inner;
  // The store's roles of member ways that close no ring.
  if (role == "OPENOUTER") return TRoleIO::OpenOuter;
  if (role == "OPENINNER") return TRoleIO::OpenInner;
  return TRoleIO::nothing;
}

}  // namespace

// A caller may hand over a records object to decode into. With a null pointer the tile makes its
// own, so ReadTile can use records_ without a test.
TUNTile::TUNTile(const PassTile& tile, std::uint32_t numQrst, const TilePassInputs& inputs,
                 std::unique_ptr<pbf::TStoreTileRecords> records)
    : tile_(tile),
      part_(tile.part),
      numQrst_(numQrst),
      inputs_(inputs),
      records_(records ? std::move(records) : std::make_unique<pbf::TStoreTileRecords>()) {}

void TUNTile::ReadTile(const std::vector<std::uint8_t>& bytes, bool blocksInParallel) {
  // The blocks of a tile cut alone decode in parallel, each into its own
  // slot: a zone of one or two tiles otherwise decodes on one thread. Beside
  // other tiles they do not: a thread that waits for its blocks would start
  // another tile meanwhile, and each tile cut at once holds a set of decoded
  // records.
  const std::string where = "tile " + tile_.tile.Qrst;
  pbf::TStoreTileDecoding how;
  if (blocksInParallel) {
    how.Loop = [](std::size_t count, const std::function<void(std::size_t)>& body) {
      tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) { body(i); });
    };
  }
  // The decoded blocks land in records_; of the returned value only the header's box is used, as
  // the origin of the stored vertices.
  const pbf::THeaderBBoxRecord box =
      pbf::DecodeStoreTileInto(bytes.data(), bytes.size(), where, *records_, how).Header.Bbox;
  // Must come before Merge, which uses the block number of each member reference as an index
  // without a test of its own.
  pbf::CheckRelationMembers(records_->Blocks, where);
  // Merge sizes the mark lists and makes member positions tile-wide; the two steps after it index
  // by both.
  Merge(box);
  MarkSelected();
  FlagRelationMembers();
}

void TUNTile::Merge(const pbf::THeaderBBoxRecord& box) {
  std::vector<pbf::TPrimitiveBlockLoLaRecord>& blocks = records_->Blocks;
  // Start of each block's nodes, ways and relations in the tile-wide lists.
  std::vector<std::array<std::size_t, 3>> starts(blocks.size());
  // Running totals for nodes, ways and relations. If the first block has 10 nodes and the second
  // 4, the second block's nodes start at 10, and a member reference to its node 2 becomes 12. All
  // blocks are counted before any is merged, since a relation may name an element of a later
  // block.
  std::size_t counts[3] = {0, 0, 0};
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    starts[b] = {counts[0], counts[1], counts[2]};
    for (int kind = 0; kind < 3; ++kind) {
      counts[kind] += pbf::BlockElementCount(blocks[b], static_cast<pbf::TMemberType>(kind));
    }
  }
  nodes_.reserve(counts[0]);
  ways_.reserve(counts[1]);
  relations_.reserve(counts[2]);
  // Tag keys and values are positions in their own block's string table; adding the number of
  // strings already gathered makes them positions in the joined list.
  const auto shift = [](pbf::TDynArrayUInt32& indexes, std::size_t by) {
    for (std::uint32_t& i : indexes) i += static_cast<std::uint32_t>(by);
  };
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    pbf::TPrimitiveBlockLoLaRecord& block = blocks[b];
    // Taken before this block's texts are appended. With 300 strings gathered so far, key 5 of
    // this block becomes 305.
    const std::size_t s = strings.size();
    for (const pbf::TByteArray& text : block.Stringtable.S) strings.emplace_back(text.begin(), text.end());
    if (block.PrimitivegroupLoLa.empty()) continue;
    pbf::TPrimitiveGroupLoLaRecord& group = block.PrimitivegroupLoLa.front();
    for (pbf::TNodeRecord& node : group.Nodes) {
      shift(node.Keys, s);
      shift(node.Vals, s);
      nodes_.push_back(node);
    }
    for (pbf::TWayLoLaRecord& way : group.Wayslola) {
      shift(way.Keys, s);
      shift(way.Vals, s);
      // Stored vertices: the first relative to the tile's south-west corner,
      // every further one to the vertex before it.
      std::int64_t lon = box.Left;
      std::int64_t lat = box.Bottom;
      for (pbf::TLoLaRecord& p : way.LolaBis) {
        // With the box's left side at 100,000,000, stored steps of 50 and -20 give the longitudes
        // 100,000,050 and 100,000,030.
        lon += p.Lon;
        lat += p.Lat;
        // The sums are kept in 64 bits and tested at each vertex, before the narrowing below, so a
        // damaged step throws instead of wrapping round to a believable place. The limits
        // themselves are allowed.
        if (lon < -kMaxLon || lon > kMaxLon || lat < -kMaxLat || lat > kMaxLat) {
          throw EExtractDamaged("tile " + tile_.tile.Qrst + ": way " + std::to_string(way.Id) +
                                " has a vertex outside the world");
        }
        p.Lon = static_cast<std::int32_t>(lon);
        p.Lat = static_cast<std::int32_t>(lat);
      }
      // The stored references only flag a coast line's vertices on the tile border.
      if (way.SpecialFeatures != kCoastLineSpecial) way.Refs.clear();
      ways_.push_back(way);
    }
    for (pbf::TRelationRecord& relation : group.Relations) {
      shift(relation.Keys, s);
      shift(relation.Vals, s);
      // Roles are string positions too and move by the same amount, so that RoleText can look them
      // up in the joined list.
      for (std::int32_t& role : relation.RolesSid) role += static_cast<std::int32_t>(s);
      // Member positions (checked by the tile reader) become tile-wide indexes.
      for (std::size_t k = 0; k < relation.Memids.size(); ++k) {
        const pbf::TMemberRef ref = pbf::SplitMemberRef(relation.Memids[k]);
        const auto kind = static_cast<std::size_t>(relation.Types[k]);
        // The member's type picks which of the block's three starts is added. A type beyond those
        // three gets index 0.
        relation.Memids[k] = kind < 3 ? static_cast<std::int64_t>(starts[ref.Block][kind] + ref.Index) : 0;
      }
      relations_.push_back(relation);
    }
  }
  // The marks run parallel to the lists: entry i belongs to element i, so the lists may not be
  // reordered or shortened from here on.
  nodeMarks_.assign(nodes_.size(), {});
  wayMarks_.assign(ways_.size(), {});
  relationPris_.assign(relations_.size(), false);
}

// A relation passes when one of its types is switched on, then, for a route, when its route type
// is on too, and for a multipolygon or boundary when one of its line or area features is listed.
// Only the first type decides which of these further tests apply.
bool TUNTile::RelationSelected(const pbf::TRelationRecord& r) const {
  const ExtractFilters& f = inputs_.filters;
  if (r.TypeFeature.empty()) return false;
  const std::uint32_t t = FirstType(r);
  if (IsAreaRelationType(t)) {
    // A list that begins with kNoFeature counts the same as an empty one.
    const bool noLine = r.LineFeature.empty() || r.LineFeature[0] == kNoFeature;
    const bool noArea = r.AreaFeature.empty() || r.AreaFeature[0] == kNoFeature;
    if (noLine && noArea) return false;
  }
  // A type passes by its own bit or, if it is not a named one, by the shared "other" bit. Type 12
  // can pass either way, type 11 only by its own bit.
  bool selected = std::any_of(r.TypeFeature.begin(), r.TypeFeature.end(), [&](std::uint32_t v) {
    return BitOn(f.relationMask, v) || (BitOn(f.relationMask, kOtherRelationBit) && !NamedType(v));
  });
  if (selected && t == kRouteBit) {
    // The route type is the second type number; a route that has only the first counts as
    // kOtherRouteType. Numbers of 32 and above are refused before the shift.
    const std::uint32_t route = r.TypeFeature.size() == 1 ? kOtherRouteType : r.TypeFeature[1];
    selected = route < 32 && ((f.routeMask >> route) & 1U) != 0;
  }
  if (selected && IsAreaRelationType(t)) {
    selected = AnyListed(r.LineFeature, f.lineNumbers) || AnyListed(r.AreaFeature, f.areaNumbers);
  }
  return selected;
}

// Pris says only that an element's own features were asked for. The builders still weigh it
// against the switches for ways and nodes, and may take an unmarked element because a relation
// needs it.
void TUNTile::MarkSelected() {
  const ExtractFilters& f = inputs_.filters;
  for (std::size_t i = 0; i < ways_.size(); ++i) {
    wayMarks_[i].Pris =
        AnyListed(ways_[i].LineFeature, f.lineNumbers) || AnyListed(ways_[i].AreaFeature, f.areaNumbers);
  }
  for (std::size_t i = 0; i < nodes_.size(); ++i) nodeMarks_[i].Pris = AnyListed(nodes_[i].NodeFeature, f.nodeNumbers);
  for (std::size_t i = 0; i < relations_.size(); ++i) relationPris_[i] = RelationSelected(relations_[i]);
}

// Counts membership in every relation of the tile, selected or not, so these flags do not mean
// that a relation will be written.
void TUNTile::FlagRelationMembers() {
  for (std::size_t i = 0; i < relations_.size(); ++i) {
    const pbf::TRelationRecord& r = relations_[i];
    const std::uint32_t t = FirstType(r);
    for (std::size_t k = 0; k < r.Memids.size(); ++k) {
      TInfoExtract* marks = nullptr;
      const auto index = static_cast<std::size_t>(r.Memids[k]);
      if (r.Types[k] == pbf::TMemberType::membertypeWAY) marks = &wayMarks_[index];
      if (r.Types[k] == pbf::TMemberType::membertypeNODE) marks = &nodeMarks_[index];
      // Members that are relations have no marks to set.
      if (marks == nullptr) continue;
      marks->InRelation = true;
      if (t == kMultipolygonBit) marks->InRelationMultipoly = true;
      if (t == kBoundaryBit) marks->InRelationBoundary = true;
    }
  }
}

// The id stays, but the way now reads as having no features and no vertices, so AreaWayWanted
// turns it down if it is asked again.
void TUNTile::ReleaseWayLists(pbf::TWayLoLaRecord& way) {
  way.Keys.clear();
  way.Vals.clear();
  way.Refs.clear();
  way.LolaBis.clear();
  way.LineFeature.clear();
  way.AreaFeature.clear();
  way.SpecialFeatures = 0;
}

// The result tables and the string list are left alone: the key and value numbers in the tables
// are positions in that list.
void TUNTile::ReleaseGroup() {
  nodes_ = {};
  ways_ = {};
  relations_ = {};
  nodeMarks_ = {};
  wayMarks_ = {};
  relationPris_ = {};
}

// Pairs keys and values by position; if one list is longer, its surplus is dropped. The results
// are positions in the tile-wide string list, not texts.
std::vector<TKV> TUNTile::Tags(const pbf::TDynArrayUInt32& keys, const pbf::TDynArrayUInt32& vals) const {
  std::vector<TKV> kv;
  const std::size_t n = std::min(keys.size(), vals.size());
  kv.reserve(n);
  for (std::size_t i = 0; i < n; ++i) kv.push_back({keys[i], vals[i]});
  return kv;
}

// A role number outside the string list gives an empty text, which RoleOf maps to nothing.
std::string TUNTile::RoleText(std::int32_t roleSid) const {
  if (roleSid < 0 || static_cast<std::size_t>(roleSid) >= strings.size()) return {};
  return strings[static_cast<std::size_t>(roleSid)];
}

// Works on the absolute coordinates Merge left behind, with longitude as X and latitude as Y.
CTPath TUNTile::WayPath(const pbf::TWayLoLaRecord& way) const {
  CTPath path;
  path.reserve(way.LolaBis.size());
  for (const pbf::TLoLaRecord& p : way.LolaBis) path.emplace_back(p.Lon, p.Lat, 0);
  return path;
}

// Id and tags come from the way, the geometry from `points`. A way cut into three pieces thus
// gives three records with the same OsmId and tags.
TwayClip TUNTile::WayRecord(const pbf::TWayLoLaRecord& way, const CTPath& points) const {
  TwayClip w;
  w.OsmId = SourceId(way);
  w.NumQrst = numQrst_;
  w.KV = Tags(way.Keys, way.Vals);
  w.Refs = PathToCodes(points);
  return w;
}

// Leaves the members for the caller to add. NumRel is the relation's position in this tile's list,
// and a type number above 255 is stored as 255 rather than cut to its low byte.
TNewTmpRelation TUNTile::RelationRecord(std::size_t index) const {
  const pbf::TRelationRecord& r = relations_[index];
  TNewTmpRelation rel;
  rel.OsmID = static_cast<std::uint64_t>(r.Id);
  rel.NumRel = static_cast<std::int64_t>(index);
  rel.TypeRelation = static_cast<std::uint8_t>(std::min<std::uint32_t>(FirstType(r), 255));
  rel.NumQrst = numQrst_;
  rel.KV = Tags(r.Keys, r.Vals);
  rel.TypeFeature = r.TypeFeature;
  return rel;
}

void TUNTile::ClipTile(ClipCounters& counters) {
  // Held only while the builders run: PartsInSelection and EmitLine pass it on when they clip, so
  // neither may be called outside ClipTile.
  counters_ = &counters;
  const ExtractFilters& f = inputs_.filters;
  if (BitOn(f.relationMask, kMultipolygonBit) || BitOn(f.relationMask, kBoundaryBit)) BuildAreaRelations();
  BuildLineRelations();
  BuildLineWays();
  BuildAreaWays();
  BuildNodes();
  counters_ = nullptr;
}

// A tile that needs no clipping counts as wholly inside, which spares the box test and the
// clipping.
BoxInPart TUNTile::PlaceInSelection(const CTPath& path, bool widenBothSides) const {
  if (!tile_.Clip) return BoxInPart::Inside;
  return TestBoxInTilePart(WayBoxPath(path, widenBothSides), part_);
}

// `cut` is raised when a path needs clipping, even if nothing is left of it, and is never lowered
// here. A caller can therefore pass one flag for all members of a relation and learn whether any
// was cut.
CTPaths TUNTile::PartsInSelection(const CTPath& path, bool widenBothSides, Cut kind, bool& cut) {
  switch (PlaceInSelection(path, widenBothSides)) {
    case BoxInPart::Outside:
      return {};
    case BoxInPart::Inside:
      return {path};
    case BoxInPart::Partly:
      break;
  }
  cut = true;
  // Lines are clipped to the whole selection, areas only to this tile's part of it.
  return kind == Cut::Line ? ClipLineToSelection(path, inputs_.selection, *counters_) : ClipAreaToTilePart(path, part_);
}

void TUNTile::BuildAreaRelations() {
  const ExtractFilters& f = inputs_.filters;
  for (std::size_t i = 0; i < relations_.size(); ++i) {
    const pbf::TRelationRecord& r = relations_[i];
    const std::uint32_t t = FirstType(r);
    // A relation with id 0 is passed over as well, even when it is selected.
    if (!relationPris_[i] || r.Id == 0) continue;
    if (!((t == kMultipolygonBit && BitOn(f.relationMask, kMultipolygonBit)) ||
          (t == kBoundaryBit && BitOn(f.relationMask, kBoundaryBit)))) {
      continue;
    }
    TNewTmpRelation rel = RelationRecord(i);
    bool cut = false;
    CTPaths memberPaths;
    for (std::size_t k = 0; k < r.Memids.size(); ++k) {
      const auto index = static_cast<std::size_t>(r.Memids[k]);
      // The role list may be shorter than the member list; the members beyond its end take string
      // 0.
      const std::int32_t role = k < r.RolesSid.size() ? r.RolesSid[k] : 0;
      switch (r.Types[k]) {
        case pbf::TMemberType::membertypeNODE: {
          const pbf::TNodeRecord& node = nodes_[index];
          // Untagged nodes are left out of area relations, both as members and as nodes to write.
          if (node.Keys.empty()) break;
          rel.Members.push_back({static_cast<std::uint64_t>(node.Id), -1, TWorkMemberType::membertypeNODE, numQrst_,
                                 role, TRoleIO::NotIO});
          TabNodeRel1.push_back(static_cast<std::uint64_t>(node.Id));
          break;
        }
        case pbf::TMemberType::membertypeRELATION:
          rel.Members.push_back({static_cast<std::uint64_t>(relations_[index].Id), -1,
                                 TWorkMemberType::membertypeRELATION, numQrst_, role, TRoleIO::NotIO});
          break;
        case pbf::TMemberType::membertypeWAY: {
          const pbf::TWayLoLaRecord& way = ways_[index];
          const TRoleIO roleIO = RoleOf(RoleText(role));
          // The role goes into the record as roleIO, so the string number is given as -1. The
          // member is listed even when none of its pieces lies in the selection.
          rel.Members.push_back({SourceId(way), -1, TWorkMemberType::membertypeWAY, numQrst_, -1, roleIO});
          CTPath path = WayPath(way);
          // Drops vertices that repeat the one before them: A, A, B becomes A, B, while the
          // closing point of a ring stays.
          path.erase(std::unique(path.begin(), path.end()), path.end());
          // A way that closes no ring closes no area along the selection's edge either.
          const bool open = roleIO == TRoleIO::OpenOuter || roleIO == TRoleIO::OpenInner;
          // Collects the whole paths, not the pieces, and does so also for ways that another
          // relation has already written; the closing stretches below are worked out from them.
          if (!path.empty() && !open) memberPaths.push_back(path);
          CTPaths pieces;
          if (pbf::IsStoreMadeWayId(way.Id)) {
            // A way made by the store gives no pieces of its own, but in a clipped tile it makes
            // the relation count as cut, so that closing stretches are sought.
            if (tile_.Clip) cut = true;
          } else if (!path.empty()) {
            pieces = PartsInSelection(path, true, Cut::Line, cut);
          }
          TInfoExtract& marks = wayMarks_[index];
          // A way shared by two area relations is written once, under the relation that comes
          // first in the tile; the second still lists it as a member.
          if (!marks.Finished) {
            // The line and area builders would have taken the way by itself.
            const bool alone = marks.Pris && ((f.lineWays && !way.LineFeature.empty() && way.AreaFeature.empty()) ||
                                              (f.areaWays && !way.AreaFeature.empty()));
            for (const CTPath& piece : pieces) {
              TwayClip w = WayRecord(way, piece);
              w.OsmIDOrigWay = w.OsmId;
              w.RelOsmId = static_cast<std::uint64_t>(r.Id);
              w.WayINRelMultiPoly = t == kMultipolygonBit;
              w.WayINRelBoundary = t == kBoundaryBit;
              w.SelectedAlone = alone;
              w.RoleIO = roleIO;
              TabWayClip.push_back(std::move(w));
            }
          }
          // Set even when no piece was written, which also keeps BuildLineWays and BuildAreaWays
          // from writing the way through EmitLine or as a ring.
          marks.Finished = true;
          break;
        }
      }
    }
    if (tile_.Clip && cut) {
      for (const CTPath& stretch : ClosingStretches(memberPaths, inputs_.selection.Rings())) {
        TwayClip w;  // OsmId and OsmIDOrigWay are given by the pack's append
        w.RelOsmId = static_cast<std::uint64_t>(r.Id);
        w.RoleIO = TRoleIO::Outer;
        w.NumQrst = numQrst_;
        w.PolyClip = true;
        w.WayINRelMultiPoly = t == kMultipolygonBit;
        w.WayINRelBoundary = t == kBoundaryBit;
        w.Refs = PathToCodes(stretch);
        TabWayClipPoly.push_back(std::move(w));
      }
    }
    if (!rel.Members.empty()) TabRelPoly.push_back(std::move(rel));
  }
}

// Takes the selected relations that are neither multipolygon nor boundary. It writes no geometry
// itself: it notes the ids of member ways and nodes, and the later builders write those even when
// their own features were not selected.
void TUNTile::BuildLineRelations() {
  for (std::size_t i = 0; i < relations_.size(); ++i) {
    const pbf::TRelationRecord& r = relations_[i];
    if (!relationPris_[i] || IsAreaRelationType(FirstType(r))) continue;
    TNewTmpRelation rel = RelationRecord(i);
    for (std::size_t k = 0; k < r.Memids.size(); ++k) {
      const auto index = static_cast<std::size_t>(r.Memids[k]);
      const std::int32_t role = k < r.RolesSid.size() ? r.RolesSid[k] : 0;
      std::uint64_t id = 0;
      TWorkMemberType type = TWorkMemberType::membertypeNODE;
      switch (r.Types[k]) {
        case pbf::TMemberType::membertypeNODE:
          // An untagged node is kept only as the "via" of a restriction:
          // the turn it names is lost without it.
          if (nodes_[index].Keys.empty() && !(FirstType(r) == kRestrictionType && RoleText(role) == kViaRole)) continue;
          id = static_cast<std::uint64_t>(nodes_[index].Id);
          TabNodeRel1.push_back(id);
          break;
        case pbf::TMemberType::membertypeWAY:
          id = SourceId(ways_[index]);
          type = TWorkMemberType::membertypeWAY;
          TabWayRelNOTPoly1.push_back(id);
          break;
        case pbf::TMemberType::membertypeRELATION:
          id = static_cast<std::uint64_t>(relations_[index].Id);
          type = TWorkMemberType::membertypeRELATION;
          break;
      }
      // Reached by the members that left the switch with a break; the continue for an untagged
      // node skips this line.
      rel.Members.push_back({id, -1, type, numQrst_, role, TRoleIO::NotIO});
    }
    if (!rel.Members.empty()) TabRelLine.push_back(std::move(rel));
  }
  // The later builders search both lists by halving, so they must be sorted before BuildLineWays
  // runs. The node list also holds the ids that BuildAreaRelations added, which is why it is
  // sorted only now.
  SortUnique(TabWayRelNOTPoly1);
  SortUnique(TabNodeRel1);
}

// Writes one record per piece of the path inside the selection, and none for an empty path or one
// wholly outside.
void TUNTile::EmitLine(const pbf::TWayLoLaRecord& way, const CTPath& path) {
  if (path.empty()) return;
  switch (PlaceInSelection(path, false)) {
    case BoxInPart::Outside:
      return;
    case BoxInPart::Inside:
      // Most lines lie wholly inside: their record is made from the path itself.
      TabWayLine.push_back(WayRecord(way, path));
      return;
    case BoxInPart::Partly:
      break;
  }
  for (const CTPath& piece : ClipLineToSelection(path, inputs_.selection, *counters_)) {
    TabWayLine.push_back(WayRecord(way, piece));
  }
}

// A closed coast-line way of the tile is written as its stretches off the
// tile border: the parts running along the border are the store's, not the
// coast's. True when the way was split (even into nothing).
bool TUNTile::SplitCoastAtTileBorder(const pbf::TWayLoLaRecord& way) {
  if (way.LineFeature.size() != 1 || way.LineFeature[0] != kCoastLineFeature || !way.AreaFeature.empty() ||
      way.SpecialFeatures != kCoastLineSpecial || way.LolaBis.empty() || !(way.LolaBis.front() == way.LolaBis.back())) {
    return false;
  }
  CTPath path = WayPath(way);
  // One flag per vertex, where 1 means on the tile border. Vertices without a stored flag get 0
  // and count as off the border.
  std::vector<std::int64_t> flags = way.Refs;
  flags.resize(path.size(), 0);
  if (path.size() >= 3) {
    // Sums twice the ring's signed area with the sign turned. The square (0,0), (1,0), (1,1),
    // (0,1) gives -2, so -a / 2 is 1: positive means counter-clockwise.
    double a = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
      const IntPoint& p = path[(i + path.size() - 1) % path.size()];
      const IntPoint& q = path[i];
      a +=
          (static_cast<double>(p.X) + static_cast<double>(q.X)) * (static_cast<double>(p.Y) - static_cast<double>(q.Y));
    }
    // A clockwise ring is turned round. The flags must turn with it, or they would belong to other
    // vertices.
    if (-a / 2 < 0) {
      std::reverse(path.begin(), path.end());
      std::reverse(flags.begin(), flags.end());
    }
  }
  // Without a border vertex there is nothing to split off, and the caller treats the way like any
  // other line.
  if (std::none_of(flags.begin(), flags.end(), [](std::int64_t v) { return v == 1; })) return false;
  std::size_t i = 0;
  while (i < path.size()) {
    if (flags[i] == 1) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < path.size() && flags[end] != 1) ++end;
    // Each stretch takes in the border vertex on either side, so that the line reaches the border.
    // With flags 1 0 0 1 1 the run is vertices 1 and 2, and the line written is vertices 0 to 3.
    const std::size_t from = i > 0 ? i - 1 : i;
    const std::size_t to = end < path.size() ? end + 1 : end;
    EmitLine(way,
             CTPath(path.begin() + static_cast<std::ptrdiff_t>(from), path.begin() + static_cast<std::ptrdiff_t>(to)));
    i = end;
  }
  return true;
}

void TUNTile::BuildLineWays() {
  const ExtractFilters& f = inputs_.filters;
  for (std::size_t i = 0; i < ways_.size(); ++i) {
    pbf::TWayLoLaRecord& way = ways_[i];
    const TInfoExtract& marks = wayMarks_[i];
    // A way without an area feature is the line builder's last use of it:
    // its lists go at once, and the tile's results take their room.
    const bool last = way.AreaFeature.empty();
    const bool split = SplitCoastAtTileBorder(way);
    // A member of a line relation is wanted even with the switch for line ways off.
    const bool wanted = (marks.Pris && f.lineWays) || Contains(TabWayRelNOTPoly1, SourceId(way));
    // A way an area relation of this tile took is written through that
    // relation; membership alone in a relation that is not built keeps it.
    if (!split && wanted && !way.LineFeature.empty() && way.AreaFeature.empty() && !marks.Finished &&
        !pbf::IsStoreMadeWayId(way.Id) && !way.LolaBis.empty()) {
      EmitLine(way, WayPath(way));
    }
    // Comes last because the split and the path above still read the lists. Ways with an area
    // feature keep theirs for BuildAreaWays.
    if (last) ReleaseWayLists(way);
  }
}

// BuildAreaWays asks this twice for each way, once to count and once to build, and the answers
// agree because a way's lists are emptied only after the second.
bool TUNTile::AreaWayWanted(std::size_t i) const {
  const pbf::TWayLoLaRecord& way = ways_[i];
  const TInfoExtract& marks = wayMarks_[i];
  const bool wanted = (marks.Pris && inputs_.filters.areaWays) || Contains(TabWayRelNOTPoly1, SourceId(way));
  return wanted && !marks.Finished && !way.AreaFeature.empty() && !way.LolaBis.empty() &&
         !pbf::IsStoreMadeWayId(way.Id);
}

void TUNTile::BuildAreaWays() {
  // Nearly every area way gives one ring: the list takes its room at once,
  // instead of moving its records to fresh memory as it grows, which is
  // where the tile pass touched most of its new pages.
  std::size_t wanted = 0;
  for (std::size_t i = 0; i < ways_.size(); ++i) wanted += AreaWayWanted(i) ? 1 : 0;
  TabWayPoly.reserve(TabWayPoly.size() + wanted);
  for (std::size_t i = 0; i < ways_.size(); ++i) {
    pbf::TWayLoLaRecord& way = ways_[i];
    if (!AreaWayWanted(i)) {
      ReleaseWayLists(way);
      continue;
    }
    const CTPath path = WayPath(way);
    // The path now holds the vertices, so the stored ones can go early; the tags must stay until
    // the last WayRecord below.
    way.LolaBis.clear();
    const BoxInPart place = PlaceInSelection(path, true);
    if (place == BoxInPart::Inside) {
      // Most areas lie wholly inside: their record is made from the path
      // itself, not from a list of one copy of it.
      TabWayPoly.push_back(WayRecord(way, path));
      ReleaseWayLists(way);
      continue;
    }
    // An area wholly outside gives no rings here, but still goes through the test for a touching
    // vertex below.
    CTPaths rings = place == BoxInPart::Partly ? ClipAreaToTilePart(path, part_) : CTPaths{};
    // An area that only touches the part (a vertex or an edge on its
    // outline) has no inside there, but a node in the zone: kept whole, as a
    // line that touches the zone is.
    if (rings.empty() && tile_.Clip &&
        std::any_of(path.begin(), path.end(), [&](const IntPoint& p) { return part_.Contains(p); })) {
      rings.push_back(path);
    }
    for (const CTPath& ring : rings) {
      TabWayPoly.push_back(WayRecord(way, ring));
    }
    ReleaseWayLists(way);
  }
}

void TUNTile::BuildNodes() {
  const ExtractFilters& f = inputs_.filters;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const pbf::TNodeRecord& node = nodes_[i];
    // A node is written for its own features or because a relation kept it as a member.
    const bool wanted = (nodeMarks_[i].Pris && f.nodes) || Contains(TabNodeRel1, static_cast<std::uint64_t>(node.Id));
    if (!wanted) continue;
    // The place decides last: a node outside this tile's part is not written even if a relation
    // names it, though the relation's member entry remains.
    if (tile_.Clip && !part_.Contains(IntPoint(static_cast<cInt>(node.Lon), static_cast<cInt>(node.Lat), 0))) {
      continue;
    }
    TNewTmpNodeAll n;
    // Ids count the rows of the table from 1, while NumNode is the position in the tile's node
    // list. If the node at position 7 is the first one kept, it gets id 1 and NumNode 7.
    n.id = TileTabNodKV.size() + 1;
    n.OsmId = static_cast<std::uint64_t>(node.Id);
    n.Lon = static_cast<std::int32_t>(node.Lon);
    n.Lat = static_cast<std::int32_t>(node.Lat);
    n.NumNode = static_cast<std::int32_t>(i);
    n.NumQrst = numQrst_;
    n.KV = Tags(node.Keys, node.Vals);
    TileTabNodKV.push_back(std::move(n));
  }
}

}  // namespace tavra::tavjoin
