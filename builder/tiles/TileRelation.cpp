/*
 * Cuts the relations of a tile's parent down to the tile and writes the members that remain, with
 * node and way members renumbered to the tile's own records. Run walks the parent's relations in
 * file order; multipolygons and boundaries have their member ways joined into rings, clipped and
 * split back into pieces per member, while other relations are cut member by member. Nodes and way
 * pieces written for one relation are remembered, so that later relations refer to them instead of
 * writing them again. A relation's references are written before its own record, which carries
 * their count. At the first level, input way ids are also turned into stored ids.
 */
#include "builder/tiles/TileRelation.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <optional>

#include "builder/BuilderError.h"
#include "builder/clip/E1ClipPolyLine.h"
#include "builder/tiles/TileRings.h"
#include "UnitCommune/pbPBFMessages.h"

namespace tavra::builder {

namespace {

using Way = TWay_Idx_Box_Rules_NbRelWord;
using Relation = TREL_Idx_Box_RulesWord;
using Reference = TRefRoleRelation;

// Output buffers: the record counts the outputs of a tile usually stay under.
constexpr std::size_t kMemberNodeBuffer = 10000 * RecordFormat<TNodeKV>::kSize;
constexpr std::size_t kWayBuffer = 10000 * RecordFormat<Way>::kSize;
constexpr std::size_t kRelationBuffer = 10000 * RecordFormat<Relation>::kSize;
constexpr std::size_t kReferenceBuffer = 10000 * RecordFormat<Reference>::kSize;
constexpr std::size_t kToDoBuffer = 1000 * RecordFormat<Way>::kSize;

// The least number of decimal digits kept for the source id below the prefix of a derived id.
constexpr std::int64_t kDerivedDigits = 10;
constexpr int kInnerCopyPrefix = 1;  // tagless copy of an inner way with areas of its own
constexpr int kSecondUsePrefix = 2;  // a way listed again in the same relation
// The ring classes, carried by the points in InnerOuter.
constexpr std::int32_t kOuterClass = 0;
constexpr std::int32_t kInnerClass = 1;
constexpr std::string_view kReportFolder = "RelReconstruct";

bool IsRingRelation(const Relation& relation) noexcept {
  const auto type = static_cast<pbf::TTypeRelation>(relation.TypeRelation);
  return type == pbf::TTypeRelation::Tmultipoly || type == pbf::TTypeRelation::Tboundary;
}

bool BoxOverlapsTile(const TBox& box, const ClipBox& clip) noexcept {
  return BoxOverlap(clip.xmin, clip.ymin, clip.xmax, clip.ymax, box.MinLo, box.MinLa, box.MaxLo, box.MaxLa);
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

template <class T>
std::vector<T> RecordsOrEmpty(const fs::path& file) {
  return fs::exists(file) ? ReadRecordFile<T>(file) : std::vector<T>{};
}

// One piece of a member way written to the tile's ".wrel".
struct PieceRecord {
  // The record number in the tile's ".wrel", which references to this piece take as their idx.
  std::uint64_t wayRecord = 0;
  CPoint first, last;
  std::uint32_t count = 0;
};

// The pieces of one member way written in this tile.
struct WayFait {
  // True once the pieces may be shared by further relations. Ring relations set it only after all
  // their runs are written, so the several pieces a way gets within one relation are all recorded
  // first.
  bool Fait = false;
  std::vector<PieceRecord> pieces;
};

// One member of the relation being cut.
struct ReferenceWord {
  bool Fait = false;  // a piece of this member was written for this relation
  bool isWay = false;
  bool ownFeatures = false;  // the way record keeps the source way's tags
  std::int64_t sourceId = 0;
  Way way;
  Reference ref;
  std::size_t entry = 0;  // the way's entry in the member ways and their pieces
};

}  // namespace

// Puts the prefix in front of the id, padded to at least ten digits. Id 123 with prefix 1 gives
// 10000000123; the eleven-digit id 12345678901 with prefix 2 gives 212345678901, because the scale
// grows until it exceeds the id. Negative arguments and results beyond 63 bits throw.
std::int64_t DerivedWayId(int prefix, std::int64_t id) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const auto fail = [&]() {
    return BuilderError("way " + std::to_string(id) + " cannot take the derived id with prefix " +
                        std::to_string(prefix) + ": it does not fit 63 bits");
  };
  if (id < 0 || prefix < 0) throw fail();
  std::int64_t scale = 1;
  for (int i = 0; i < kDerivedDigits; ++i) scale *= 10;
  while (scale <= id) {
    // Tested before multiplying, since signed overflow would be undefined.
    if (scale > kMax / 10) throw fail();
    scale *= 10;
  }
  if (prefix > (kMax - id) / scale) throw fail();
  return prefix * scale + id;
}

// Tells whether the relation has every area feature of the way. Way areas {5, 7} against relation
// areas {5, 9} give false because of 7; a way whose first slot is empty has no areas and gives
// true.
bool WayAreasInRelation(const Way& way, const Relation& relation) noexcept {
  if (way.IdxArea[0] == kNoFeature) return true;
  for (const std::uint16_t area : way.IdxArea) {
    if (area == kNoFeature) continue;
    if (relation.IdxArea[0] == kNoFeature) return false;
    if (std::find(relation.IdxArea.begin(), relation.IdxArea.end(), area) == relation.IdxArea.end()) return false;
  }
  return true;
}

// The working state of one pass. It refers to the owner, tile, points and settings without owning
// them, so they must outlive it. Building it already removes the tile's earlier output files,
// through the TileRecordOutput constructors, even if Run then finds no relations.
struct TileRelation::Impl {
  Impl(TileRelation& owner, const TTilePbf& tile, TilePoints& points, const TileRelationSettings& settings)
      : self(owner),
        tile_(tile),
        points_(points),
        settings_(settings),
        clip_(TileClipBox(tile)),
        firstLevel_(tile.PremZoomDecoupe),
        level_(static_cast<std::int32_t>(tile.NomTile.size()) - static_cast<std::int32_t>(kTileSubfolderChars)),
        nodesOut_(TileWorkFile(tile, kTileMemberNodeExt), kMemberNodeBuffer),
        waysOut_(TileWorkFile(tile, kTileMemberWayExt), kWayBuffer),
        relationsOut_(TileWorkFile(tile, kTileRelationExt), kRelationBuffer),
        referencesOut_(TileWorkFile(tile, kTileReferenceExt), kReferenceBuffer),
        toDoOut_(TileWorkFile(tile, kTileAreaToDoExt), kToDoBuffer) {}

  void Run();

  // ---- members
  const Reference& ReferenceAt(std::uint64_t index) const;
  void NodeMember(Reference ref);
  void WriteReference(const Reference& ref);
  void CutRelationWay(std::size_t i, const Reference& ref);
  void CollectInnerAreas();
  void CutMultiPoly();
  bool RebuildRings(Paths& rings, std::vector<bool>& placed);
  bool IsOpenRole(std::uint32_t role) const noexcept;
  void WriteRings(Paths& rings);
  void WriteBorderSegments(std::int32_t ringClass, const Path& run, std::int64_t id);
  void WriteRelation();
  void WriteReport() const;

  // ---- pieces
  void ReadWayPath(const Way& way, std::int32_t refIO, std::int32_t innerOuter, Path& path);
  void AddPiece(std::size_t entry, const Path& piece);
  void WritePiece(Way way, Reference ref, const Path& piece);
  const PieceRecord* FindPiece(std::size_t entry, const Path& piece) const;
  std::size_t CheckedWayEntry(const Reference& ref) const;
  const std::string& RoleName(const Reference& ref) const;

  TileRelation& self;
  const TTilePbf& tile_;
  TilePoints& points_;
  const TileRelationSettings& settings_;
  ClipBox clip_;
  bool firstLevel_;
  // Length of the tile name beyond the subfolder characters; the relation count and the report's
  // summary line are kept for level 0 only.
  std::int32_t level_;

  std::vector<TNodeKV> memberNodes_;
  std::vector<Way> memberWays_;
  std::vector<Reference> references_;
  std::vector<std::optional<std::uint64_t>> nodeFait_;  // record number in the tile's ".Nrel"
  // Runs parallel to memberWays_: whatever adds an entry to one must add it to the other.
  std::vector<WayFait> wayFait_;
  std::optional<ParentPoints> parentPoints_;
  std::vector<TCarLoLa> wayPoints_;

  Relation relation_;
  // Index in references_ of the current relation's first member.
  std::uint64_t currentRelRef_ = 0;
  // References written so far for the current relation; zero at the end means that it has no
  // record in this tile.
  std::uint32_t newRefs_ = 0;
  // Indexed by the member's position in the relation. Ring points carry that position in RefIO,
  // which is how a clipped run finds its way back to its member.
  std::vector<ReferenceWord> tabReference_;
  TabTT0 outer_;  // member ways given to the ring joining, sized to the relation
  // Ids already considered for the to-do file, so a way that is inner in several relations enters
  // it at most once.
  std::unordered_set<std::int64_t> dejaTodo_;

  TileRecordOutput nodesOut_, waysOut_, relationsOut_, referencesOut_, toDoOut_;
};

// ---- The pass ----------------------------------------------------------------

void TileRelation::Impl::Run() {
  const TileParentFiles parent = ParentFilesOf(tile_);
  if (!fs::exists(parent.relations)) return;
  const std::uint64_t relationCount = RecordCount<Relation>(parent.relations);
  if (relationCount == 0) return;
  memberNodes_ = RecordsOrEmpty<TNodeKV>(parent.memberNodes);
  memberWays_ = RecordsOrEmpty<Way>(parent.memberWays);
  references_ = RecordsOrEmpty<Reference>(parent.references);
  nodeFait_.assign(memberNodes_.size(), std::nullopt);
  wayFait_.assign(memberWays_.size(), WayFait{});

  WorkFileReader relations(parent.relations, kRelationBuffer);
  currentRelRef_ = 0;
  for (std::uint64_t r = 0; r < relationCount; ++r) {
    relation_ = relations.ReadRecord<Relation>();
    // Checked before any member is touched, which is why ReferenceAt can index without a test of
    // its own.
    if (currentRelRef_ + relation_.ComptRef > references_.size())
      throw BuilderError("relation " + std::to_string(relation_.id) + " of " + parent.relations.string() +
                         " names references up to " + std::to_string(currentRelRef_ + relation_.ComptRef) + " but " +
                         parent.references.string() + " holds " + std::to_string(references_.size()));
    // Stands ahead of the box test because it judges inner ways by their own boxes, not by that of
    // the relation.
    if (firstLevel_) CollectInnerAreas();
    if (relation_.ComptRef > 0 && BoxOverlapsTile(relation_.box, clip_)) {
      newRefs_ = 0;
      if (IsRingRelation(relation_)) {
        CutMultiPoly();
      } else {
        tabReference_.assign(relation_.ComptRef, ReferenceWord{});
        for (std::uint32_t i = 0; i < relation_.ComptRef; ++i) {
          const Reference& ref = ReferenceAt(currentRelRef_ + i);
          switch (ref.type1) {
            case kMemberNode:
              NodeMember(ref);
              break;
            case kMemberRelation:
              WriteReference(ref);
              break;
            case kMemberWay:
              CutRelationWay(i, ref);
              break;
            default:
              break;
          }
        }
      }
      if (level_ == 0) ++self.counts_.relationsCut;
      tabReference_.clear();
      currentRelRef_ += relation_.ComptRef;
      WriteRelation();
    } else {
      // A skipped relation still owns its stretch of the reference file. Without this step the
      // next relation would read the wrong members.
      currentRelRef_ += relation_.ComptRef;
    }
  }
  // Releases the parent's point file, which ReadWayPath opens at the first way it reads.
  parentPoints_.reset();
  nodesOut_.Finish();
  waysOut_.Finish();
  relationsOut_.Finish();
  referencesOut_.Finish();
  toDoOut_.Finish();
  self.counts_.memberNodes = nodesOut_.Count();
  self.counts_.memberWays = waysOut_.Count();
  self.counts_.relations = relationsOut_.Count();
  self.counts_.references = referencesOut_.Count();
  self.counts_.areaToDo = toDoOut_.Count();
  if (!self.problems_.empty()) WriteReport();
}

const Reference& TileRelation::Impl::ReferenceAt(std::uint64_t index) const {
  return references_[index];
}

std::size_t TileRelation::Impl::CheckedWayEntry(const Reference& ref) const {
  if (ref.idx >= memberWays_.size())
    throw BuilderError("relation " + std::to_string(relation_.id) + " names member way record " +
                       std::to_string(ref.idx) + " of tile " + tile_.NomTile + "'s parent, which holds " +
                       std::to_string(memberWays_.size()));
  return static_cast<std::size_t>(ref.idx);
}

// A role number outside the list reads as no role; the static empty string lets a reference be
// returned in that case too.
const std::string& TileRelation::Impl::RoleName(const Reference& ref) const {
  static const std::string kNone;
  const auto& names = settings_.roles->StrRoles;
  return ref.NumRole < names.size() ? names[ref.NumRole] : kNone;
}

void TileRelation::Impl::WriteReference(const Reference& ref) {
  referencesOut_.Append(ref);
  ++newRefs_;
}

// Takes the reference by value because its idx is rewritten from the parent's record number to the
// tile's.
void TileRelation::Impl::NodeMember(Reference ref) {
  if (ref.idx >= memberNodes_.size())
    throw BuilderError("relation " + std::to_string(relation_.id) + " names member node record " +
                       std::to_string(ref.idx) + " of tile " + tile_.NomTile + "'s parent, which holds " +
                       std::to_string(memberNodes_.size()));
  const TNodeKV& node = memberNodes_[ref.idx];
  // The edges count as inside, so a node lying on the border between two tiles is kept by both.
  if (node.lon < clip_.xmin || node.lon > clip_.xmax || node.lat < clip_.ymin || node.lat > clip_.ymax) return;
  // If parent node 57 is written as the tile's record 3, every later relation that names node 57
  // gets idx 3 and no second record is made.
  std::optional<std::uint64_t>& fait = nodeFait_[ref.idx];
  if (!fait) {
    fait = nodesOut_.Count();
    nodesOut_.Append(node);
  }
  ref.idx = *fait;
  WriteReference(ref);
}

// Loads a way's points and marks each one with its member position and ring class. The marks
// travel with the points through joining and clipping, after which nothing else links a point to
// its way.
void TileRelation::Impl::ReadWayPath(const Way& way, std::int32_t refIO, std::int32_t innerOuter, Path& path) {
  if (!parentPoints_) parentPoints_.emplace(tile_.FicDataDepartLoLa);
  parentPoints_->Read(way.IdxNode, way.ComptNodeId, wayPoints_);
  path.assign(wayPoints_.size(), CPoint{});
  for (std::size_t k = 0; k < wayPoints_.size(); ++k) {
    path[k].X = wayPoints_[k].lon;
    path[k].Y = wayPoints_[k].lat;
    path[k].RefIO = refIO;
    path[k].InnerOuter = innerOuter;
    // A border way of the parent keeps its mark when the clipping moves it into a border run.
    if (refIO == kBorderRefIO) path[k].OldRefIO = kBorderRefIO;
  }
}

// Has to be called before WritePiece for the same piece: it notes the current record count as the
// number of the record about to be written. The piece must not be empty.
void TileRelation::Impl::AddPiece(std::size_t entry, const Path& piece) {
  wayFait_[entry].pieces.push_back(
      PieceRecord{waysOut_.Count(), piece.front(), piece.back(), static_cast<std::uint32_t>(piece.size())});
}

// Appends the points first to learn IdxNode, then takes the way's record number for the reference
// before the append raises the count. Way and reference are copies, so the caller can reuse its
// originals for the next piece.
void TileRelation::Impl::WritePiece(Way way, Reference ref, const Path& piece) {
  way.ComptNodeId = static_cast<std::uint32_t>(piece.size());
  way.IdxNode = points_.Append(piece);
  ref.idx = waysOut_.Count();
  waysOut_.Append(way);
  WriteReference(ref);
}

// Recognises a piece by its point count and its two end positions, in either direction, since two
// relations may run through the same way in opposite senses. The points between are not compared.
const PieceRecord* TileRelation::Impl::FindPiece(std::size_t entry, const Path& piece) const {
  for (const PieceRecord& p : wayFait_[entry].pieces) {
    if (p.count != piece.size()) continue;
    if ((SamePosition(p.first, piece.front()) && SamePosition(p.last, piece.back())) ||
        (SamePosition(p.first, piece.back()) && SamePosition(p.last, piece.front())))
      return &p;
  }
  return nullptr;
}

// ---- Relations cut member by member --------------------------------------------

void TileRelation::Impl::CutRelationWay(std::size_t i, const Reference& ref) {
  const std::size_t entry = CheckedWayEntry(ref);
  const Way& way = memberWays_[entry];
  // Filled in even for a way that misses the tile, so the slot always describes the member.
  tabReference_[i] = ReferenceWord{false, true, true, way.id, way, ref, entry};
  if (!BoxOverlapsTile(way.box, clip_) || way.ComptNodeId < 2) return;
  WayFait& fait = wayFait_[entry];
  // An earlier relation has already cut this way to the tile. Its pieces are the same for any
  // relation, so only references to them are added, each with this member's own role.
  if (fait.Fait) {
    for (const PieceRecord& piece : fait.pieces) {
      Reference shared = ref;
      shared.idx = piece.wayRecord;
      WriteReference(shared);
    }
    return;
  }
  Path path;
  ReadWayPath(way, static_cast<std::int32_t>(i), 0, path);
  Paths pieces;
  // Only a closed way can be clipped as a ring: an open one with an area
  // feature is cut as the line it is.
  const bool ring = way.IdxArea[0] != kNoFeature && path.size() >= 3 && SamePosition(path.front(), path.back());
  if (ring) {
    ClipRingToBox(way.box, path, pieces, clip_);
  } else {
    ClipPolyLineToBox(path, pieces, clip_);
    RemoveRepeatedPoints(pieces);
  }
  // The pieces of one way share this record; WritePiece fills in the point range of each. Below
  // the first level the parent's ids are stored ids already and are left as they are.
  Way record = way;
  record.box = BoxInsideTile(way.box, clip_);
  if (firstLevel_) record.id = pbf::StoredWayId(way.id);
  for (const Path& piece : pieces) {
    // A single point left by the clipping makes no way.
    if (piece.size() < 2) continue;
    AddPiece(entry, piece);
    fait.Fait = true;
    tabReference_[i].Fait = true;
    WritePiece(record, ref, piece);
    // Noted under the source id, not the stored one, because CarriedWays is matched against the
    // cell's own way files.
    self.carried_.insert(way.id);
  }
}

// ---- Multipolygon and boundary rings --------------------------------------------

void TileRelation::Impl::CollectInnerAreas() {
  // Picks out inner ways with an area feature that the relation lacks, such as a lake way inside a
  // forest relation. They go to the to-do file as ways in their own right, while CutMultiPoly uses
  // a copy without tags for the ring.
  if (!IsRingRelation(relation_)) return;
  for (std::uint32_t i = 0; i < relation_.ComptRef; ++i) {
    const Reference& ref = ReferenceAt(currentRelRef_ + i);
    if (ref.type1 != kMemberWay || Upper(RoleName(ref)) != "INNER") continue;
    const std::size_t entry = CheckedWayEntry(ref);
    // Pieces of this way are already in the tile, written for an earlier relation with the way's
    // own record.
    if (wayFait_[entry].Fait) continue;
    Way way = memberWays_[entry];
    if (!dejaTodo_.insert(way.id).second) continue;
    if (!BoxOverlapsTile(way.box, clip_) || way.ComptNodeId < 2 || WayAreasInRelation(way, relation_)) continue;
    // Changes a copy only; the entry in memberWays_ keeps its relation flags for the cutting that
    // follows.
    way.RelMultiPoly = false;
    way.RelBoundary = false;
    way.In_Rel = false;
    toDoOut_.Append(way);
    self.carried_.insert(way.id);
  }
}

bool TileRelation::Impl::IsOpenRole(std::uint32_t role) const noexcept {
  const TileRoleList& roles = *settings_.roles;
  return static_cast<std::int64_t>(role) == roles.NumRoleOpenOuter ||
         static_cast<std::int64_t>(role) == roles.NumRoleOpenInner;
}

// Works in stages: nodes and relations are passed on at once and ways collected in outer_; the
// collected ways are joined, clipped and written as rings; members that closed no ring are cut as
// lines; last, the ways written are released for sharing. The ring stage needs all the ways
// together, so nothing about a way can be written during the first loop.
void TileRelation::Impl::CutMultiPoly() {
  std::unordered_set<std::int64_t> usedIds;
  tabReference_.assign(relation_.ComptRef, ReferenceWord{});
  outer_.clear();
  // Members that close no ring: cut as the lines they are, under an open role.
  std::vector<std::uint32_t> open;
  // Members handed to the ring joining as real ways. Border ways are left out, so one that ends in
  // no ring is never kept as an open member.
  std::vector<bool> given(relation_.ComptRef, false);
  for (std::uint32_t i = 0; i < relation_.ComptRef; ++i) {
    Reference ref = ReferenceAt(currentRelRef_ + i);
    if (ref.type1 == kMemberNode) {
      NodeMember(ref);
      continue;
    }
    if (ref.type1 == kMemberRelation) {
      WriteReference(ref);
      continue;
    }
    if (ref.type1 != kMemberWay) continue;
    if (!firstLevel_ && IsOpenRole(ref.NumRole)) {
      // A piece that closed no ring in the input: the parent already gave it its open role.
      open.push_back(i);
      continue;
    }
    const std::string role = Upper(RoleName(ref));
    std::size_t entry = CheckedWayEntry(ref);
    // A copy rather than a reference, because the push_back further down can move the elements of
    // memberWays_.
    Way way = memberWays_[entry];
    const std::int64_t sourceId = way.id;
    bool ownFeatures = true;
    bool border = way.id == kBorderWayId;
    if (firstLevel_ && border) {
      // The cell holds the input's own ways: this is a real way that shares the border ways' id.
      border = false;
      if (settings_.note)
        settings_.note("relation " + std::to_string(relation_.id) + " has a member way with the id " +
                       std::to_string(kBorderWayId) +
                       ", which tiles give to the ways along their edges: the store holds it as way " +
                       std::to_string(pbf::StoredWayId(way.id)));
    }
    if (firstLevel_) {
      way.id = pbf::StoredWayId(way.id);
      ref.Id = way.id;
      // A way listed twice in one relation needs two distinct ids: if the stored id is 123, the
      // second use becomes 20000000123.
      if (usedIds.contains(way.id)) {
        way.id = DerivedWayId(kSecondUsePrefix, way.id);
        ref.Id = way.id;
      }
      usedIds.insert(way.id);
      if (role == "INNER" && !WayAreasInRelation(way, relation_)) {
        // The ring gets the way's geometry without its tags and areas, since those do not belong
        // to this relation. With a stored id of 123 the copy becomes 10000000123.
        way.id = DerivedWayId(kInnerCopyPrefix, way.id);
        way.ComptKeyVal = 0;
        way.IdxArea = kNoFeatures;
        ownFeatures = false;
        // The copy has an entry of its own, so its pieces are never mistaken for those of the
        // tagged way when another relation looks them up.
        memberWays_.push_back(way);
        wayFait_.emplace_back();
        entry = memberWays_.size() - 1;
      }
    }
    tabReference_[i] = ReferenceWord{false, true, ownFeatures, sourceId, way, ref, entry};
    if (way.ComptNodeId >= 2) {
      TT0 piece;
      // Border ways carry kBorderRefIO instead of their position, so that WriteRings treats them
      // like edges made by the clipping.
      ReadWayPath(way, border ? kBorderRefIO : static_cast<std::int32_t>(i),
                  role == "INNER" ? kInnerClass : kOuterClass, piece.Poly);
      piece.Deb = piece.Poly.front();
      piece.Fin = piece.Poly.back();
      piece.ComptIdNode = static_cast<std::uint32_t>(piece.Poly.size());
      outer_.push_back(std::move(piece));
      given[i] = !border;
    }
  }
  if (!outer_.empty()) {
    Paths rings;
    std::vector<bool> placed(relation_.ComptRef, false);
    if (RebuildRings(rings, placed)) WriteRings(rings);
    // In the input's own ways (the first level), a member way left out of
    // every closed ring (a relation cut by the input's edge) stays a member,
    // flagged as open; a relation never rebuilt keeps none.
    if (firstLevel_ && relation_.id != kUnrebuiltRelationId)
      for (std::uint32_t i = 0; i < relation_.ComptRef; ++i)
        if (given[i] && !placed[i]) open.push_back(i);
  }
  outer_.clear();
  outer_.shrink_to_fit();
  for (const std::uint32_t i : open) {
    // Below the first level, open members were set aside before their slot in tabReference_ was
    // filled, so both role and reference must come from the parent's list.
    const bool inner = firstLevel_ ? Upper(RoleName(tabReference_[i].ref)) == "INNER"
                                   : static_cast<std::int64_t>(ReferenceAt(currentRelRef_ + i).NumRole) ==
                                         settings_.roles->NumRoleOpenInner;
    // Copied out because CutRelationWay overwrites slot i of tabReference_.
    Reference ref = firstLevel_ ? tabReference_[i].ref : ReferenceAt(currentRelRef_ + i);
    ref.NumRole =
        static_cast<std::uint32_t>(inner ? settings_.roles->NumRoleOpenInner : settings_.roles->NumRoleOpenOuter);
    // The member's own way entry: a tagless copy of an inner way has one of its own.
    if (firstLevel_) ref.idx = tabReference_[i].entry;
    CutRelationWay(i, ref);
  }
  // Only now may other relations share these pieces. Set earlier, the flag would send a way's
  // second run in this relation to FindPiece before that run was recorded.
  for (const ReferenceWord& member : tabReference_)
    if (member.isWay && member.way.id != kBorderWayId && member.Fait) wayFait_[member.entry].Fait = true;
}

// Returns whether any ring is left inside the tile. The members vector marks those whose points
// appear in a joined ring.
bool TileRelation::Impl::RebuildRings(Paths& rings, std::vector<bool>& members) {
  if (relation_.id == kUnrebuiltRelationId) return false;
  Paths joined;
  std::size_t placed = 0;
  const std::size_t given = outer_.size();
  const bool all = JoinPiecesIntoRings(outer_, given, joined, placed);
  // Marked from the rings before clipping: a member whose closed ring lies outside the tile still
  // counts as placed and is not turned into an open line.
  for (const Path& ring : joined)
    for (const CPoint& p : ring)
      if (p.RefIO >= 0 && static_cast<std::size_t>(p.RefIO) < members.size())
        members[static_cast<std::size_t>(p.RefIO)] = true;
  bool any = false;
  if (!joined.empty()) any = ClipMultiRingsToBox(relation_.box, joined, rings, clip_);
  // The list is capped, so the number of problems in the report's first line is the number
  // recorded, not necessarily the number met.
  if (!all && self.problems_.size() < kMaxRingProblems) {
    RingProblem problem;
    problem.relationId = relation_.id;
    problem.memberPieces = static_cast<std::uint32_t>(given);
    problem.placed = static_cast<std::uint32_t>(placed);
    problem.noRingLeft = !any;
    problem.level = level_;
    problem.firstArea = relation_.IdxArea[0];
    problem.firstLine = relation_.IdxLine[0];
    self.problems_.push_back(problem);
  }
  return any;
}

void TileRelation::Impl::WriteRings(Paths& rings) {
  // Done before counting the rings, since dropping one can leave a single ring, which is outer
  // whatever its members' roles said.
  std::erase_if(rings, [](const Path& ring) { return IsAxisDegenerate(ring); });
  if (rings.size() == 1)
    rings[0][0].InnerOuter = kOuterClass;
  else
    ClassifyRings(rings);
  Path run;
  for (const Path& ring : rings) {
    const std::int32_t ringClass = ring[0].InnerOuter;
    // Splits the ring into runs of equal RefIO, so that each becomes a piece of one member. Points
    // marked 4 4 4 7 7 give a run of three for member 4 and a run of two for member 7. Repeated
    // positions are skipped, and a run reduced to one point is dropped.
    for (std::size_t k = 0; k < ring.size();) {
      const std::int32_t refIO = ring[k].RefIO;
      run.clear();
      run.push_back(ring[k]);
      std::size_t m = k + 1;
      for (; m < ring.size() && ring[m].RefIO == refIO; ++m)
        if (!SamePosition(ring[m], ring[m - 1])) run.push_back(ring[m]);
      k = m;
      if (run.size() < 2) continue;
      if (refIO == kBorderRefIO) {
        // A border run can stem from a member way whose points the clipping moved there. OldRefIO
        // then names that member, and its id is used for the slanted segments of the run.
        const std::int32_t old = run.back().OldRefIO;
        std::int64_t id = kBorderWayId;
        if (old != kBorderRefIO && old >= 0 && static_cast<std::size_t>(old) < tabReference_.size())
          id = tabReference_[static_cast<std::size_t>(old)].way.id;
        WriteBorderSegments(ringClass, run, id);
        continue;
      }
      if (refIO < 0 || static_cast<std::size_t>(refIO) >= tabReference_.size())
        throw BuilderError("relation " + std::to_string(relation_.id) + ": a ring point names member " +
                           std::to_string(refIO) + " of " + std::to_string(tabReference_.size()));
      ReferenceWord& member = tabReference_[static_cast<std::size_t>(refIO)];
      // A run marked as reversed is turned back before it is stored or looked up.
      if (run.front().Inverse) std::reverse(run.begin(), run.end());
      Reference ref = member.ref;
      // The role follows from the class the ring has now, not from the role the member was given
      // in the input.
      ref.NumRole = static_cast<std::uint32_t>(ringClass == kInnerClass ? settings_.roles->NumRoleInner
                                                                        : settings_.roles->NumRoleOuter);
      // If one relation wrote this way as record 10, a later relation with a run of the same
      // length and ends just refers to 10. A run that matches no recorded piece, as when another
      // relation's rings cut the way differently, is written as a further record and counted for
      // the report.
      if (!wayFait_[member.entry].Fait) {
        AddPiece(member.entry, run);
        WritePiece(member.way, ref, run);
        member.Fait = true;
      } else if (const PieceRecord* found = FindPiece(member.entry, run)) {
        ref.idx = found->wayRecord;
        WriteReference(ref);
        continue;
      } else {
        ++self.counts_.piecesRewritten;
        WritePiece(member.way, ref, run);
      }
      if (member.ownFeatures) self.carried_.insert(member.sourceId);
    }
  }
}

// Writes each step of a border run as a two-point way of its own, with the box of the whole run
// and the relation's features.
void TileRelation::Impl::WriteBorderSegments(std::int32_t ringClass, const Path& run, std::int64_t id) {
  TBox box{run[0].X, run[0].Y, run[0].X, run[0].Y};
  for (const CPoint& p : run) ExtendBox(box, p.X, p.Y);
  Path pair(2);
  for (std::size_t k = 0; k + 1 < run.size(); ++k) {
    pair[0] = run[k];
    pair[1] = run[k + 1];
    if (SamePosition(pair[0], pair[1])) continue;
    // A step from (0,0) to (0,50) follows an edge direction and gets the border id and the
    // clipping role. One from (0,0) to (10,50) is slanted, so it takes the id passed in and a real
    // inner or outer role.
    const bool slanted = pair[0].X != pair[1].X && pair[0].Y != pair[1].Y;
    Way way;
    way.id = slanted ? id : kBorderWayId;
    way.ComptNodeId = 2;
    way.IdxArea = relation_.IdxArea;
    way.IdxLine = relation_.IdxLine;
    way.RelMultiPoly = relation_.TypeMultiPoly;
    way.RelBoundary = relation_.TypeBoundary;
    way.In_Rel = true;
    way.box = box;
    Reference ref;
    ref.type1 = kMemberWay;
    ref.InOutput = ringClass == kInnerClass ? kRingInner : kRingOuter;
    const TileRoleList& roles = *settings_.roles;
    ref.NumRole = static_cast<std::uint32_t>(!slanted                   ? roles.NumRoleWayClipping
                                             : ringClass == kInnerClass ? roles.NumRoleInner
                                                                        : roles.NumRoleOuter);
    WritePiece(way, ref, pair);
  }
}

// Must follow the relation's references directly. Readers find members by adding up ComptRef over
// the records, so a relation without references gets no record, and the others store the new
// count.
void TileRelation::Impl::WriteRelation() {
  if (newRefs_ == 0) return;
  Relation out = relation_;
  out.box = BoxInsideTile(relation_.box, clip_);
  out.ComptRef = newRefs_;
  relationsOut_.Append(out);
}

// ---- The problem report ------------------------------------------------------

void TileRelation::Impl::WriteReport() const {
  const fs::path path = TileRelation::ReportPath(settings_.workFolder, tile_.NomTile);
  CreateFolders(path.parent_path());
  fs::path part = path;
  // Written under a second name and renamed at the end, so a report under the final name is a
  // finished one.
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) throw BuilderError("cannot create the ring problem report " + part.string());
    if (level_ == 0)
      out << "Rel: " << self.counts_.relationsCut << "  PbReconstruc :" << self.problems_.size()
          << "   PbFaits : " << self.counts_.piecesRewritten << "\n";
    for (const RingProblem& p : self.problems_) {
      out << "ID : " << p.relationId << " NbIO : " << p.memberPieces << " Bon : " << p.placed
          << " Vide : " << (p.noRingLeft ? "TRUE" : "FALSE") << " ReCon : " << (p.complete ? "TRUE" : "FALSE")
          << " Niv : " << p.level;
      if (p.firstArea != kNoFeature) out << " Area : " << p.firstArea;
      if (p.firstLine != kNoFeature) out << " Line : " << p.firstLine;
      out << "\n";
    }
    // Closed explicitly, because an error while flushing the last bytes shows in the stream state
    // only afterwards.
    out.close();
    if (!out) throw BuilderError("cannot write the ring problem report " + part.string());
  }
  fs::rename(part, path);
}

// ---- Public face -----------------------------------------------------------------

TileRelation::TileRelation(const TTilePbf& tile, TilePoints& points, const TileRelationSettings& settings)
    : impl_(std::make_unique<Impl>(*this, tile, points, settings)) {}

// Defined here, where Impl is a complete type, as the unique_ptr needs for deleting it.
TileRelation::~TileRelation() = default;

void TileRelation::Run() {
  impl_->Run();
}

// For the key "ab" the path is RelReconstruct/Rel_ab.Pb under the work folder.
fs::path TileRelation::ReportPath(const fs::path& workFolder, std::string_view key) {
  return workFolder / kReportFolder / ("Rel_" + std::string(key) + ".Pb");
}

TileRelationPass MakeTileRelationPass(TileRoleList roles) {
  // Copies of the returned function share this one list, which lives as long as any of them.
  auto shared = std::make_shared<const TileRoleList>(std::move(roles));
  return [shared](const TTilePbf& tile, TilePoints& points, const TileCutContext& context) {
    // Declared before the pass, which keeps a reference to it, so that it is destroyed after the
    // pass.
    const TileRelationSettings settings{shared.get(), context.workFolder, context.note};
    TileRelation pass(tile, points, settings);
    pass.Run();
    return pass.Carried();
  };
}

}  // namespace tavra::builder
