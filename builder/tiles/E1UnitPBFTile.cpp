/*
 * Turns the work files of one tile into one store tile file. The constructor loads points, nodes,
 * ways and relations in that order, because later loads check their records against the counts of
 * earlier ones. Build then writes nodes, ways and relations through one BlockBuilder, flushing a
 * block whenever it is full, and adds up positions across the three lists so that relation members
 * can be addressed by place. Record order is therefore part of the result: members refer to nodes
 * and ways by index, so nothing may be sorted or dropped between loading and writing.
 */
#include "builder/tiles/E1UnitPBFTile.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "UnitCommune/Pbf_LoLa.h"
#include "UnitCommune/StoreMemberRef.h"
#include "UnitCommune/StoreTileFile.h"
#include "builder/BuilderError.h"
#include "builder/tiles/TileOutputs.h"
#include "builder/workfiles/FirstStageFiles.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder {

namespace {

using pbf::TMemberType;

// The window size handed to the WindowedReader of a tag file; the text of a single element may be
// far longer, up to kMaxTagTextBytes.
constexpr std::size_t kTagTextWindow = 64 * 1024;

[[noreturn]] void Fail(const TTilePbf& tile, const std::string& what) {
  throw BuilderError("tile " + tile.NomTile + ": " + what);
}

template <class T>
std::vector<T> RecordsOrNone(const fs::path& file) {
  if (!fs::exists(file)) return {};
  return ReadRecordFile<T>(file);
}

// Feature numbers up to the first empty slot.
pbf::TDynArrayUInt32 FeatureList(const TabRulesWord& slots) {
  // Slots {12, 7, kNoFeature, 9} give the list {12, 7}: whatever follows the first empty slot is
  // ignored, so slots must be filled from the front.
  pbf::TDynArrayUInt32 list;
  for (const std::uint16_t f : slots) {
    if (f == kNoFeature) break;
    list.push_back(f);
  }
  return list;
}

// The tag texts of one element kind, opened at the first element with tags.
class TagTexts {
 public:
  TagTexts(fs::path file, const TTilePbf& tile) : file_(std::move(file)), tile_(tile) {}

  // The key/value strings of one element: `pairs` pairs of zero-terminated
  // strings in `length` bytes at `offset`. Reads nothing beyond the text.
  const std::vector<std::string_view>& Read(std::uint64_t offset, std::uint32_t length, std::uint16_t pairs,
                                            std::int64_t id, const char* kind) {
    // The returned views point into text_, which the next call overwrites, so a caller has to use
    // them up before reading another element. Build does so by passing the result straight to
    // BlockBuilder::Tags.
    strings_.clear();
    if (pairs == 0) return strings_;
    const auto where = [&] { return std::string(kind) + " " + std::to_string(id) + ": "; };
    // Checked before text_ is resized, so a damaged length cannot cause a huge allocation.
    if (length > kMaxTagTextBytes)
      Fail(tile_, where() + "tag text of " + std::to_string(length) + " bytes exceeds the limit of " +
                      std::to_string(kMaxTagTextBytes));
    // Opening is put off until an element really has tags, so a tile whose elements are all
    // untagged never touches the tag file.
    if (!reader_) reader_.emplace(file_, kTagTextWindow);
    // The offset is tested first, which keeps the subtraction from wrapping; adding offset and
    // length instead could overflow for a damaged record.
    if (offset > reader_->Size() || length > reader_->Size() - offset)
      Fail(tile_, where() + "tag text of " + std::to_string(length) + " bytes at byte " + std::to_string(offset) +
                      " lies beyond the end of " + file_.string() + " (" + std::to_string(reader_->Size()) + " bytes)");
    text_.resize(length);
    reader_->ReadAt(offset, text_.data(), length);
    std::size_t pos = 0;
    // One pair in the 16 bytes "highway\0primary\0": the first zero is found at 7, giving
    // "highway" and pos 8, the second at 15, giving "primary" and pos 16. Bytes left over after
    // the last pair are ignored, while a missing terminator fails the tile.
    for (std::uint32_t i = 0; i < 2u * pairs; ++i) {
      const auto end = std::find(text_.begin() + static_cast<std::ptrdiff_t>(pos), text_.end(), '\0');
      if (end == text_.end())
        Fail(tile_, where() + "tag text of " + std::to_string(length) + " bytes at byte " + std::to_string(offset) +
                        " of " + file_.string() + " holds fewer than " + std::to_string(pairs) + " key/value pairs");
      const auto stop = static_cast<std::size_t>(end - text_.begin());
      strings_.emplace_back(text_.data() + pos, stop - pos);
      pos = stop + 1;
    }
    return strings_;
  }

 private:
  fs::path file_;
  const TTilePbf& tile_;
  std::optional<WindowedReader> reader_;
  std::vector<char> text_;
  std::vector<std::string_view> strings_;
};

// The block being filled, with its string table indexed for look-ups.
class BlockBuilder {
 public:
  BlockBuilder() { Reset(); }

  // Starts an empty block with a single primitive group. Entry 0 of the string table is the empty
  // string, and the index is given it too, so that an empty text gets number 0 instead of a second
  // entry. Table and index must be reset together, or numbers would point into the previous
  // block's strings.
  void Reset() {
    pbf::InitPrimitiveBlockLoLa(block_);
    block_.Stringtable.S.assign(1, pbf::TByteArray{});
    block_.PrimitivegroupLoLa.assign(1, pbf::TPrimitiveGroupLoLaRecord{});
    index_.clear();
    index_.emplace(std::string(), 0);
    elements_ = 0;
  }

  // Returns the text's number in the current block's table, adding it at first use. The 0 passed
  // to try_emplace is only a placeholder, replaced by the table size before the push: with three
  // entries present, a new text becomes number 3. Numbers lose their meaning at the next Reset.
  std::uint32_t String(std::string_view text) {
    const auto [it, added] = index_.try_emplace(std::string(text), 0);
    if (added) {
      it->second = static_cast<std::uint32_t>(block_.Stringtable.S.size());
      block_.Stringtable.S.emplace_back(text.begin(), text.end());
    }
    return it->second;
  }

  // Splits the alternating key and value strings into two parallel lists of string numbers, so
  // keys[n] belongs to vals[n].
  void Tags(const std::vector<std::string_view>& strings, pbf::TDynArrayUInt32& keys, pbf::TDynArrayUInt32& vals) {
    keys.clear();
    vals.clear();
    for (std::size_t i = 0; i + 1 < strings.size(); i += 2) {
      keys.push_back(String(strings[i]));
      vals.push_back(String(strings[i + 1]));
    }
  }

  pbf::TPrimitiveGroupLoLaRecord& Group() { return block_.PrimitivegroupLoLa.front(); }
  const pbf::TPrimitiveBlockLoLaRecord& Block() const { return block_; }
  std::uint32_t& Elements() { return elements_; }

 private:
  pbf::TPrimitiveBlockLoLaRecord block_;
  std::unordered_map<std::string, std::uint32_t> index_;
  std::uint32_t elements_ = 0;
};

std::int32_t Delta(std::int64_t a, std::int64_t b, const TTilePbf& tile, std::int64_t wayId) {
  // The subtraction is done in 64 bits so that a step too long for the 32-bit field is noticed
  // rather than cut short.
  const std::int64_t d = a - b;
  if (d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max())
    Fail(tile, "way " + std::to_string(wayId) + " has a vertex step that does not fit 32 bits");
  return static_cast<std::int32_t>(d);
}

TMemberType MemberType(std::uint8_t type1, const TTilePbf& tile, std::int64_t relationId) {
  switch (type1) {
    case kMemberNode:
      return TMemberType::membertypeNODE;
    case kMemberWay:
      return TMemberType::membertypeWAY;
    case kMemberRelation:
      return TMemberType::membertypeRELATION;
    default:
      break;
  }
  Fail(tile, "relation " + std::to_string(relationId) + " has a member of unknown kind " + std::to_string(type1));
}

}  // namespace

// ---- Loading --------------------------------------------------------------

TBuildTilePbf::TBuildTilePbf(const TTilePbf& tile, const TileWriterInputs& inputs) : tile_(tile), inputs_(inputs) {
  // LoadWays checks point ranges against points_, and LoadRelations checks member indexes against
  // memberNodeCount_ and memberWayCount_, so this order must stay. The object keeps references to
  // the tile and the inputs, which have to outlive it.
  LoadLoLa();
  LoadNodes();
  LoadWays();
  LoadRelations();
}

void TBuildTilePbf::LoadLoLa() {
  points_ = RecordsOrNone<TCarLoLa>(TileWorkFile(tile_, kTilePointsExt));
}

void TBuildTilePbf::LoadNodes() {
  // Member nodes come first and in file order, since relation members name them by record number.
  // The tagged node of the same id, where there is one, takes the member's place to bring its
  // features along; the tagged nodes not used this way follow.
  const auto members = RecordsOrNone<TNodeKV>(TileWorkFile(tile_, kTileMemberNodeExt));
  const auto tagged = RecordsOrNone<TNodeKV_RulesWord>(TileWorkFile(tile_, kTileNodeExt));
  std::vector<bool> taken(tagged.size(), false);
  nodes_.clear();
  nodes_.reserve(members.size() + tagged.size());
  const auto byId = [](const TNodeKV_RulesWord& n, std::int64_t id) { return n.node.id < id; };
  for (const TNodeKV& member : members) {
    // The binary search relies on the tagged node file being sorted by ascending id.
    const auto it = std::lower_bound(tagged.begin(), tagged.end(), member.id, byId);
    if (it != tagged.end() && it->node.id == member.id) {
      taken[static_cast<std::size_t>(it - tagged.begin())] = true;
      nodes_.push_back(*it);
    } else {
      TNodeKV_RulesWord node;
      node.node = member;
      nodes_.push_back(node);
    }
  }
  memberNodeCount_ = members.size();
  for (std::size_t i = 0; i < tagged.size(); ++i)
    if (!taken[i]) nodes_.push_back(tagged[i]);
}

void TBuildTilePbf::LoadWays() {
  // Member ways are read first so that their record numbers equal their indexes in ways_. Area and
  // line pieces are appended behind them and can never be named by a relation, because
  // LoadRelations limits way members to memberWayCount_.
  ways_ = RecordsOrNone<TWay_Idx_Box_Rules_NbRelWord>(TileWorkFile(tile_, kTileMemberWayExt));
  memberWayCount_ = ways_.size();
  for (const std::string_view ext : {kTileAreaWayExt, kTileLineWayExt}) {
    const auto more = RecordsOrNone<TWay_Idx_Box_Rules_NbRelWord>(TileWorkFile(tile_, ext));
    ways_.insert(ways_.end(), more.begin(), more.end());
  }
  // Comparing with the remaining points avoids an overflowing sum. With 10 points, a way of 3 from
  // point 8 fails, since only 2 remain, while a way of 0 points from point 10 passes.
  for (const auto& way : ways_)
    if (way.IdxNode > points_.size() || way.ComptNodeId > points_.size() - way.IdxNode)
      Fail(tile_, "way " + std::to_string(way.id) + " has " + std::to_string(way.ComptNodeId) + " points from point " +
                      std::to_string(way.IdxNode) + " but the tile holds " + std::to_string(points_.size()) +
                      " points");
}

void TBuildTilePbf::LoadRelations() {
  relations_.clear();
  const fs::path relFile = TileWorkFile(tile_, kTileRelationExt);
  if (!fs::exists(relFile)) return;
  const auto records = ReadRecordFile<TREL_Idx_Box_RulesWord>(relFile);
  const auto refs = RecordsOrNone<TRefRoleRelation>(TileWorkFile(tile_, kTileReferenceExt));

  std::vector<Relation> all;
  all.reserve(records.size());
  // Relation records hold only a member count, so the place of their members is a running sum:
  // counts 3 and 2 take references 0 to 2 and 3 to 4. As next never passes refs.size(), the
  // subtraction below cannot wrap.
  std::uint64_t next = 0;
  for (const auto& record : records) {
    if (record.ComptRef > refs.size() - next)
      Fail(tile_, "relation " + std::to_string(record.id) + " claims " + std::to_string(record.ComptRef) +
                      " members but the member file holds " + std::to_string(refs.size() - next) + " more");
    Relation r{record,
               {refs.begin() + static_cast<std::ptrdiff_t>(next),
                refs.begin() + static_cast<std::ptrdiff_t>(next + record.ComptRef)}};
    next += record.ComptRef;
    for (const auto& m : r.members) {
      // Called only for its check: an unknown member kind fails here, before a tile file is begun.
      MemberType(m.type1, tile_, record.id);
      if (m.type1 == kMemberNode && m.idx >= memberNodeCount_)
        Fail(tile_, "relation " + std::to_string(record.id) + " names member node " + std::to_string(m.idx) + " of " +
                        std::to_string(memberNodeCount_));
      if (m.type1 == kMemberWay && m.idx >= memberWayCount_)
        Fail(tile_, "relation " + std::to_string(record.id) + " names member way " + std::to_string(m.idx) + " of " +
                        std::to_string(memberWayCount_));
    }
    all.push_back(std::move(r));
  }

  // Relations by id (the first of equal ids).
  std::unordered_map<std::int64_t, std::size_t> byId;
  for (std::size_t k = 0; k < all.size(); ++k) byId.try_emplace(all[k].record.id, k);

  // A relation stays while it keeps a member: a node, a way, or a relation
  // that is in the tile and stays itself.
  std::vector<bool> alive(all.size());
  for (std::size_t k = 0; k < all.size(); ++k) alive[k] = !all[k].members.empty();
  const auto kept = [&](const TRefRoleRelation& m) {
    if (m.type1 != kMemberRelation) return true;
    const auto it = byId.find(m.Id);
    return it != byId.end() && alive[it->second];
  };
  // Dropping one relation can empty another that held only it, so passes repeat until one changes
  // nothing. If A holds only B and B only a relation outside the tile, B goes first and A after
  // it. Entries only turn from true to false, so the loop ends. Two relations that hold just each
  // other both stay.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (!alive[k]) continue;
      if (std::none_of(all[k].members.begin(), all[k].members.end(), kept)) {
        alive[k] = false;
        changed = true;
      }
    }
  }
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (!alive[k]) continue;
    Relation r = std::move(all[k]);
    // kept looks only at ids and alive, not at the moved-from entries of all, so the moves in this
    // loop do not disturb it. The count is then set to the members that remain.
    std::erase_if(r.members, [&](const TRefRoleRelation& m) { return !kept(m); });
    r.record.ComptRef = static_cast<std::uint32_t>(r.members.size());
    relations_.push_back(std::move(r));
  }
}

// ---- Writing --------------------------------------------------------------

bool TBuildTilePbf::Build() {
  const fs::path path = StoreTilePath(tile_);
  // Removed before the test for emptiness, so a tile that no longer holds elements does not keep
  // its older file.
  DeleteIfExists(path);
  if (nodes_.empty() && ways_.empty() && relations_.empty()) return false;
  CreateFolders(StoreTileFolder(tile_));
  try {
    pbf::TStoreTileWriter out(path);
    out.WriteHeader(pbf::MakeStoreHeaderBlock(tile_.LoMin, tile_.LaMin, tile_.LoMax, tile_.LaMax));

    BlockBuilder block;
    const auto flush = [&] {
      // The encoder is run once without a buffer, just to learn the size, so that a block over the
      // limit is refused before it is written.
      const std::int32_t size = pbf::EncodePrimitiveBlockLoLaData(nullptr, 0, block.Block());
      if (size < 0 || size > kMaxTileBlockBytes)
        Fail(tile_, "data block of " + std::to_string(size) + " bytes exceeds the limit of " +
                        std::to_string(kMaxTileBlockBytes));
      out.WriteBlock(block.Block());
      block.Reset();
    };
    // Must be called once after each element is added, empty ways included. Blocks then hold
    // exactly kTileBlockElements elements except the last, which lets a position be turned into
    // block and index: position 8001, counted from 0, is the second element of the third block. An
    // element's strings must be entered before this call, as a flush starts a new string table.
    const auto advance = [&] {
      if (++block.Elements() == kTileBlockElements) flush();
    };

    {
      TagTexts tags(inputs_.workFolder / kKeyValNodeFile, tile_);
      for (const auto& n : nodes_) {
        pbf::TNodeRecord node;
        node.Id = n.node.id;
        node.Lon = n.node.lon;
        node.Lat = n.node.lat;
        node.SpecialFeatures = n.SpecialFeatures;
        block.Tags(tags.Read(n.node.IdxKeyVal, n.node.LengthKV, n.node.ComptKeyVal, n.node.id, "node"), node.Keys,
                   node.Vals);
        node.NodeFeature = FeatureList(n.IdxFeature);
        block.Group().Nodes.push_back(std::move(node));
        advance();
      }
    }
    {
      TagTexts tags(inputs_.workFolder / kKeyValWayFile, tile_);
      for (const auto& w : ways_) {
        pbf::TWayLoLaRecord way;
        if (w.ComptNodeId > 0) {
          way.Id = w.id;
          way.LolaBis.resize(w.ComptNodeId);
          way.Refs.resize(w.ComptNodeId);
          // Each way starts afresh from the tile's lower corner, and later points are steps from
          // the point before. With LoMin 1000, longitudes 1010 and 1005 are stored as 10 and -5.
          std::int64_t prevLon = tile_.LoMin, prevLat = tile_.LaMin;
          for (std::uint32_t i = 0; i < w.ComptNodeId; ++i) {
            const TCarLoLa& p = points_[w.IdxNode + i];
            way.LolaBis[i] = {Delta(p.lon, prevLon, tile_, w.id), Delta(p.lat, prevLat, tile_, w.id)};
            // Marks with 1 the points lying exactly on an edge of the tile, and others with 0.
            way.Refs[i] =
                (p.lon == tile_.LoMin || p.lon == tile_.LoMax || p.lat == tile_.LaMin || p.lat == tile_.LaMax) ? 1 : 0;
            prevLon = p.lon;
            prevLat = p.lat;
          }
          block.Tags(tags.Read(w.IdxKeyVal, w.LengthKV, w.ComptKeyVal, w.id, "way"), way.Keys, way.Vals);
          way.AreaFeature = FeatureList(w.IdxArea);
          way.LineFeature = FeatureList(w.IdxLine);
          way.SpecialFeatures = w.SpecialFeatures;
        }
        // A way without points keeps its place as an empty way, so the
        // member positions of the ways after it hold.
        block.Group().Wayslola.push_back(std::move(way));
        advance();
      }
    }
    {
      TagTexts tags(inputs_.workFolder / kKeyValRelFile, tile_);
      // Places of the relations as written, the first of equal ids winning as in LoadRelations.
      // Relation members that did not stay were removed there, so the lookup by id below finds an
      // entry for those left.
      std::unordered_map<std::int64_t, std::size_t> ordinal;
      for (std::size_t k = 0; k < relations_.size(); ++k) ordinal.try_emplace(relations_[k].record.id, k);
      // Member indexes count within their own kind, so the start of that kind is added. With 100
      // nodes and 50 ways, way member 3 is element 103 and the first relation is element 150.
      const std::uint64_t wayStart = nodes_.size();
      const std::uint64_t relationStart = nodes_.size() + ways_.size();
      static const std::vector<std::string_view> kForestTags = {
          "natural", "global_forest", "source", "Treecov/UMD/Google/USGS/NASA", "type", "multipolygon"};
      for (const auto& r : relations_) {
        pbf::TRelationRecord relation;
        relation.Id = r.record.id;
        for (const auto& m : r.members) {
          const TMemberType type = MemberType(m.type1, tile_, r.record.id);
          pbf::TMemberRef ref;
          if (type == TMemberType::membertypeNODE)
            ref = pbf::StoreMemberPosition(0, m.idx);
          else if (type == TMemberType::membertypeWAY)
            ref = pbf::StoreMemberPosition(wayStart, m.idx);
          else
            ref = pbf::StoreMemberPosition(relationStart, ordinal.at(m.Id));
          // Types, Memids and RolesSid are parallel lists and must each gain one entry per member.
          relation.Types.push_back(type);
          relation.Memids.push_back(pbf::MakeMemberRef(ref));
          if (inputs_.roles == nullptr || m.NumRole >= inputs_.roles->size())
            Fail(tile_, "relation " + std::to_string(r.record.id) + " has role number " + std::to_string(m.NumRole) +
                            " outside the role list");
          const std::string& role = (*inputs_.roles)[m.NumRole];
          if (role.size() > kMaxRoleBytes)
            Fail(tile_, "relation " + std::to_string(r.record.id) + " has a role of " + std::to_string(role.size()) +
                            " bytes");
          relation.RolesSid.push_back(static_cast<std::int32_t>(block.String(role)));
        }
        relation.SpecialFeatures = r.record.SpecialFeatures;
        if (r.record.ComptKeyVal == 0 && r.record.IdxArea[0] == kForestAreaFeature)
          block.Tags(kForestTags, relation.Keys, relation.Vals);
        else
          block.Tags(tags.Read(r.record.IdxKeyVal, r.record.LengthKV, r.record.ComptKeyVal, r.record.id, "relation"),
                     relation.Keys, relation.Vals);
        relation.AreaFeature = FeatureList(r.record.IdxArea);
        relation.LineFeature = FeatureList(r.record.IdxLine);
        // The relation type is always the first entry; a second one, the route type, is present
        // only when there is a route.
        relation.TypeFeature.push_back(r.record.TypeRelation);
        if (r.record.TypeRelationRoute != static_cast<std::uint8_t>(pbf::TTypeRelationRoute::Troutenone))
          relation.TypeFeature.push_back(r.record.TypeRelationRoute);
        block.Group().Relations.push_back(std::move(relation));
        advance();
      }
    }
    // Writes the last, partly filled block. The test avoids an empty block when the element count
    // is an exact multiple of the block size.
    if (block.Elements() > 0) flush();
    out.Commit();
  } catch (const pbf::EpbError& e) {
    // Errors of the store file layer are raised again as BuilderError, so that the message names
    // the tile.
    Fail(tile_, e.what());
  }
  return true;
}

bool MakeTilePbf(const TTilePbf& tile, const TileWriterInputs& inputs) {
  // An older file of the tile goes first, so that a tile that fails leaves none.
  DeleteIfExists(StoreTilePath(tile));
  TBuildTilePbf writer(tile, inputs);
  return writer.Build();
}

}  // namespace tavra::builder
