/*
 * Turns the tile records of each area relation into closed rings, written ways and one relation
 * record. LoadRelations and ForEachRelationRun deliver the records by relation, and
 * RebuildAreaRelation runs one attempt on a fresh AreaRelationBuild: gather members, gather cut
 * pieces, close rings, write. Writing starts only after the rings have closed, so a failed first
 * attempt leaves no way behind and can be repeated with split pieces. After a second failure
 * WriteLoneMembers saves the ways that are wanted without the relation. Piece positions come from
 * the indexes, so the readers must stay open through all runs.
 */
#include "Tavjoin/relations/ReconstructRelsPoly.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_set>
#include <utility>

#include "Tavjoin/assembly/ClipMultiPolyExtract.h"
#include "Tavjoin/records/WorkFileNames.h"
#include "Tavjoin/relations/RingClassify.h"

namespace tavra::tavjoin {

namespace {

constexpr std::size_t kRelationReadBuffer = 1 * kMiB;
constexpr std::size_t kUnitedReadBuffer = 2 * kMiB;
constexpr std::size_t kNodeReadBuffer = 1 * kMiB;

bool HasRelationMember(const std::vector<TrefRelation1>& members, std::uint64_t id) {
  return std::any_of(members.begin(), members.end(), [&](const TrefRelation1& m) {
    return m.MemberType == TWorkMemberType::membertypeRELATION && m.OSMID == id;
  });
}

struct LooseEnd {
  std::int32_t lon = 0;
  std::int32_t lat = 0;
};

// The working state of one attempt on one relation.
class AreaRelationBuild {
 public:
  // Every field but the member list comes from the first record of the run.
  AreaRelationBuild(AreaRelationInputs& in, const std::vector<TNewTmpRelation>& relations, std::size_t first,
                    std::size_t last)
      : in_(in), relations_(relations), first_(first), last_(last), templ_(relations[first]) {
    templ_.Members.clear();
  }

  // Member pieces of every way member, node members kept, relation members.
  void GatherMembers(WorkFileReader& united, const std::vector<TwayClip1>& unitedIndex) {
    // Several tile records can name the same way, yet `unitedIndex` leads to all its joined pieces
    // at once, so only the first mention is read; that mention also sets the role.
    std::unordered_set<std::uint64_t> gathered;
    TwayClip piece;
    for (std::size_t r = first_; r <= last_; ++r) {
      for (const TrefRelation1& m : relations_[r].Members) {
        if (m.MemberType == TWorkMemberType::membertypeWAY) {
          if (!gathered.insert(m.OSMID).second) continue;
          const auto [from, to] = FindWayClip1ByOsmId(unitedIndex, m.OSMID);
          for (auto e = from; e != to; ++e) {
            ReadWayClipAt(united, static_cast<std::uint64_t>(e->FicPosition), piece);
            piece.RoleIO = m.RoleIO;
            // A way that closes no ring in the store stays a member as it is.
            if (m.RoleIO == TRoleIO::OpenOuter || m.RoleIO == TRoleIO::OpenInner) {
              // The open role becomes the plain one here because WriteOpenWays writes it out as it
              // stands. Held in `open_`, the piece stays out of the ring joining and cannot make
              // it fail.
              piece.RoleIO = m.RoleIO == TRoleIO::OpenInner ? TRoleIO::Inner : TRoleIO::Outer;
              open_.push_back(piece);
            } else {
              members_.push_back(piece);
            }
          }
        } else if (m.MemberType == TWorkMemberType::membertypeNODE) {
          if (std::binary_search(in_.keptNodes.begin(), in_.keptNodes.end(), m.OSMID)) {
            templ_.Members.push_back(m);
            kept_ = true;
          }
        }
      }
    }
    for (std::size_t r = first_; r <= last_; ++r) {
      for (const TrefRelation1& m : relations_[r].Members) {
        if (m.MemberType != TWorkMemberType::membertypeRELATION || HasRelationMember(templ_.Members, m.OSMID)) continue;
        templ_.Members.push_back(m);
        kept_ = true;
      }
    }
  }

  // Second attempt: every piece cut where one of its segments repeats a
  // segment seen before in the relation (either direction); the repeated
  // segment is dropped. The sub-piece after a cut is a new way with an id
  // of the run's counter, so no two ways share an id.
  void SplitAtRepeatedSegments() {
    // Each segment is stored with the smaller packed point first, so A-B and B-A are one key. The
    // set spans all pieces: the first piece to hold a segment keeps it.
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    std::vector<TwayClip> out;
    for (TwayClip& piece : members_) {
      const TabUint64 refs = std::move(piece.Refs);
      TwayClip sub = piece;
      sub.OsmIDOrigWay = piece.OsmId;
      bool firstSub = true;
      // Ends the current sub-piece. One of fewer than two points is discarded but still uses up
      // the old id: when the first segment of a piece repeats, what follows gets a new id.
      const auto emit = [&] {
        if (sub.Refs.size() >= 2) {
          if (!firstSub) {
            sub.OsmId = in_.newIds.fetch_add(1);
            // WriteRingWays adds a multiple of Part to a member piece's id, so Part must be 0 for
            // the new id to be written unchanged.
            sub.Part = 0;
          }
          out.push_back(sub);
        }
        firstSub = false;
        sub.Refs.clear();
      };
      // Example: for points A B C D with B-C seen before, k=1 stores A, k=2 stores B and emits
      // A-B, k=3 stores C and, as the last segment, D; the final emit gives C-D under a new id.
      for (std::size_t k = 1; k < refs.size(); ++k) {
        const auto segment = std::minmax(refs[k - 1], refs[k]);
        sub.Refs.push_back(refs[k - 1]);
        if (!seen.insert(segment).second) {
          emit();
          continue;
        }
        if (k + 1 == refs.size()) sub.Refs.push_back(refs[k]);
      }
      emit();
    }
    members_ = std::move(out);
  }

  void GatherCutPieces(WorkFileReader& pieces) {
    const std::uint64_t id = templ_.OsmID;
    const auto [from, to] = FindWayClip1ByRelOsmId(in_.cutIndex, id);
    std::vector<TwayClip> read;
    TwayClip piece;
    for (auto e = from; e != to; ++e) {
      ReadWayClipAt(pieces, static_cast<std::uint64_t>(e->FicPosition), piece);
      read.push_back(piece);
    }
    // A single cut piece keeps its own id. Several are joined into lines first, and each line is a
    // new way because it may span more than one piece.
    if (read.size() <= 1) {
      cuts_ = std::move(read);
      return;
    }
    std::vector<TT0CarLoLa> chains;
    chains.reserve(read.size());
    for (const TwayClip& p : read) {
      TT0CarLoLa c = MakeCarLoLaChain(p.Refs, p.RelOsmId);
      c.RoleIO = p.RoleIO;
      chains.push_back(std::move(c));
    }
    for (TabUint64& line : JoinChainsCarLoLa(chains)) {
      // The first piece lends its other fields to every merged line. Ids drawn in an attempt that
      // then fails are not handed back.
      TwayClip merged = read.front();
      merged.Refs = std::move(line);
      merged.Part = 0;
      merged.OsmId = merged.OsmIDOrigWay = in_.newIds.fetch_add(1);
      cuts_.push_back(std::move(merged));
    }
  }

  // Closes the rings; false when some piece is left in an open path (then,
  // on the second attempt, every open path is listed as an error).
  bool CloseRings(int attempt) {
    // All loose ends are collected before any path is built, because RingPath snaps against the
    // whole list; a partial one would miss the ends of later pieces and take a shared end for a
    // lone one.
    for (const TwayClip& p : members_) AddLooseEnds(p);
    for (const TwayClip& p : cuts_) AddLooseEnds(p);
    Paths paths;
    for (std::size_t i = 0; i < cuts_.size(); ++i) paths.push_back(RingPath(cuts_[i], true, i, paths.size()));
    for (std::size_t i = 0; i < members_.size(); ++i) paths.push_back(RingPath(members_[i], false, i, paths.size()));
    // Nothing to join counts as success: nodes, relation members and open ways can still be
    // written.
    if (paths.empty()) return true;
    kept_ = true;
    std::size_t used = 0;
    std::vector<std::uint32_t> nums;
    // Every path has to be used; a join that leaves one over is a failure.
    if (JoinPathsNew(paths, rings_, used, nums) && used == paths.size()) return true;
    // The first failure adds no error entry, since the second attempt may still close the rings.
    if (attempt == 0) return false;
    const std::string kind = templ_.TypeRelation == kBoundaryRelationType ? "Error Boundary " : "Error MultiPoly ";
    for (const Path& p : rings_) {
      if (p.empty() || (p.front().X == p.back().X && p.front().Y == p.back().Y)) continue;
      in_.errors.push_back({templ_.OsmID, static_cast<std::int32_t>(templ_.Members.size()),
                            kind + "Join: " + std::to_string(p.front().X) + " " + std::to_string(p.front().Y)});
    }
    return false;
  }

  void WriteRings() {
    // A lone ring is outer whatever roles its pieces carry. WriteRingWays reads the class from the
    // first point.
    if (rings_.size() == 1) {
      rings_[0].front().InnerOuter = 0;
    } else if (!rings_.empty()) {
      ClassifyRings(rings_);
    }
    for (const Path& ring : rings_) WriteRingWays(ring);
    WriteOpenWays();
    // The relation goes out last because the two calls above fill its member list as they write
    // the ways.
    if (kept_ && !templ_.Members.empty() && WriteTmpRelation(in_.rels, templ_)) ++in_.figures.relations;
  }

 private:
  void AddLooseEnds(const TwayClip& p) {
    if (p.Refs.empty() || p.Refs.front() == p.Refs.back()) return;
    for (std::uint64_t code : {p.Refs.front(), p.Refs.back()}) {
      LooseEnd e;
      UnpackLoLa(code, e.lon, e.lat);
      ends_.push_back(e);
    }
  }

  // Moves an end that no other piece shares onto the nearest other loose end
  // within the snap limit.
  void SnapLooseEnd(std::uint64_t& end) {
    LooseEnd e;
    UnpackLoLa(end, e.lon, e.lat);
    std::size_t at = ends_.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < ends_.size(); ++i) {
      if (ends_[i].lon == e.lon && ends_[i].lat == e.lat) {
        at = i;
        ++count;
      }
    }
    // With a count of 2 or more another end already meets this one, and moving it would pull that
    // joint apart.
    if (count != 1) return;
    std::size_t best = ends_.size();
    // Starting at 215 * 215 + 1 = 46226 lets an end exactly 215 units away pass the strict
    // comparison; dx = 200 and dy = 100 give 50000, which is too far.
    std::int64_t bestD2 = kSnapLimit * kSnapLimit + 1;
    for (std::size_t i = 0; i < ends_.size(); ++i) {
      const std::int64_t dx = std::int64_t{ends_[i].lon} - e.lon;
      const std::int64_t dy = std::int64_t{ends_[i].lat} - e.lat;
      const std::int64_t d2 = dx * dx + dy * dy;
      // Distance zero is the end itself. The other end of the same piece may be chosen, which
      // closes the piece.
      if (d2 > 0 && d2 < bestD2) {
        bestD2 = d2;
        best = i;
      }
    }
    if (best == ends_.size()) return;
    // The list follows the move, so the target now counts two ends and is not moved away when its
    // own turn comes.
    ends_[at] = ends_[best];
    end = PackLoLa(ends_[best].lon, ends_[best].lat);
    ++in_.figures.snapped;
  }

  // Gives every point the number of its piece, so WriteRingWays can find the piece again after the
  // join. InnerOuter is 0 for the role outer, 1 for inner and 2 for a cut piece or any other role.
  // Snapping changes the piece's own Refs, so the way is later written with the moved end.
  Path RingPath(TwayClip& piece, bool cut, std::size_t index, std::size_t pathNumber) {
    if (!piece.Refs.empty() && piece.Refs.front() != piece.Refs.back()) {
      SnapLooseEnd(piece.Refs.front());
      SnapLooseEnd(piece.Refs.back());
    }
    std::int32_t innerOuter = 2;
    if (!cut && piece.RoleIO == TRoleIO::Outer) innerOuter = 0;
    if (!cut && piece.RoleIO == TRoleIO::Inner) innerOuter = 1;
    Path path;
    path.reserve(piece.Refs.size());
    for (std::uint64_t code : piece.Refs) {
      CPoint p;
      UnpackLoLa(code, p.X, p.Y);
      p.RefIO = pathNumber;
      p.InnerOuter = innerOuter;
      p.PolyClip = cut;
      p.Index = static_cast<std::uint32_t>(index);
      path.push_back(p);
    }
    return path;
  }

  // Writes every piece of the ring, in the order the ring passes them, and
  // lists it as a member with the ring's role. A piece already written for
  // this relation is listed as an error and neither written nor listed again.
  void WriteRingWays(const Path& ring) {
    const TRoleIO role = ring.front().InnerOuter != 0 ? TRoleIO::Inner : TRoleIO::Outer;
    // The key holds both values because cuts_ and members_ are numbered separately, each from 0.
    std::set<std::pair<bool, std::uint32_t>> handled;
    for (const CPoint& p : ring) {
      if (!handled.insert({p.PolyClip, p.Index}).second) continue;
      const TwayClip& piece = p.PolyClip ? cuts_[p.Index] : members_[p.Index];
      // UniteRelationPieces gives all parts of an area way the same OsmId, so the part is added
      // here: part 2 of way 5 becomes 2 * kWayPartIdStep + 5. A cut piece uses its OsmId alone.
      const std::uint64_t id = p.PolyClip || piece.Part == 0 ? piece.OsmId : piece.Part * kWayPartIdStep + piece.OsmId;
      if (std::find(written_.begin(), written_.end(), id) != written_.end()) {
        in_.errors.push_back({templ_.OsmID, static_cast<std::int32_t>(templ_.Members.size()), "Error Doublons"});
        continue;
      }
      TwayClip way = piece;
      way.OsmId = id;
      // When the write reports false, the piece is not listed either, so the relation does not
      // name it.
      if (!WriteAssembledWay(in_.assembly, way)) continue;
      written_.push_back(id);
      templ_.Members.push_back({id, 0, TWorkMemberType::membertypeWAY, kMadeMemberTile, -1, role});
    }
  }

  // Writes the member ways that close no ring, each piece once, with its own role.
  void WriteOpenWays() {
    for (const TwayClip& piece : open_) {
      const std::uint64_t id = piece.Part == 0 ? piece.OsmId : piece.Part * kWayPartIdStep + piece.OsmId;
      // An id that already went out with a ring is skipped without an error entry.
      if (std::find(written_.begin(), written_.end(), id) != written_.end()) continue;
      TwayClip way = piece;
      way.OsmId = id;
      if (!WriteAssembledWay(in_.assembly, way)) continue;
      written_.push_back(id);
      templ_.Members.push_back({id, 0, TWorkMemberType::membertypeWAY, kMadeMemberTile, -1, piece.RoleIO});
      kept_ = true;
    }
  }

  AreaRelationInputs& in_;
  const std::vector<TNewTmpRelation>& relations_;
  std::size_t first_;
  std::size_t last_;
  TNewTmpRelation templ_;
  std::vector<TwayClip> members_;
  std::vector<TwayClip> open_;
  std::vector<TwayClip> cuts_;
  std::vector<LooseEnd> ends_;
  Paths rings_;
  std::vector<std::uint64_t> written_;
  bool kept_ = false;
};

// After a relation failed twice: its member ways that the request selects
// on their own (or that a line relation lists) are written as plain ways.
void WriteLoneMembers(AreaRelationInputs& in, WorkFileReader& united, const std::vector<TwayClip1>& unitedIndex,
                      const std::vector<TNewTmpRelation>& relations, std::size_t first, std::size_t last) {
  std::unordered_set<std::uint64_t> done;
  TwayClip piece;
  for (std::size_t r = first; r <= last; ++r) {
    for (const TrefRelation1& m : relations[r].Members) {
      if (m.MemberType != TWorkMemberType::membertypeWAY || !done.insert(m.OSMID).second) continue;
      const auto [from, to] = FindWayClip1ByOsmId(unitedIndex, m.OSMID);
      for (auto e = from; e != to; ++e) {
        ReadWayClipAt(united, static_cast<std::uint64_t>(e->FicPosition), piece);
        // The binary search needs lineRelationMembers in ascending order.
        const bool routed = std::binary_search(in.assembly.lineRelationMembers.begin(),
                                               in.assembly.lineRelationMembers.end(), piece.OsmIDOrigWay);
        if (!piece.SelectedAlone && !routed) continue;
        piece.OsmId = piece.Part * kWayPartIdStep + piece.OsmIDOrigWay;
        WriteAssembledWay(in.assembly, piece);
      }
    }
  }
}

}  // namespace

bool RebuildAreaRelation(AreaRelationInputs& in, WorkFileReader& united, const std::vector<TwayClip1>& unitedIndex,
                         const std::vector<TNewTmpRelation>& relations, std::size_t first, std::size_t last,
                         int attempt) {
  // A new build for each attempt starts empty, so pieces snapped or split in one attempt do not
  // reach the next.
  AreaRelationBuild build(in, relations, first, last);
  build.GatherMembers(united, unitedIndex);
  // Splitting comes before the cut pieces are gathered, so only member pieces are split.
  if (attempt > 0) build.SplitAtRepeatedSegments();
  build.GatherCutPieces(in.assembly.pieces);
  if (!build.CloseRings(attempt)) return false;
  build.WriteRings();
  return true;
}

std::vector<TNewTmpRelation> LoadRelations(const fs::path& file, std::uint64_t count, DiskUsage* usage) {
  std::vector<TNewTmpRelation> list;
  {
    WorkFileReader in(file, kRelationReadBuffer);
    for (std::uint64_t i = 0; i < count; ++i) {
      TNewTmpRelation r;
      ReadTmpRelation(in, r);
      list.push_back(std::move(r));
    }
    in.CloseAndDelete(usage);
  }
  // The sort is stable, so records of one relation stay in file order and the earliest one lends
  // its fields to the rebuilt relation.
  std::stable_sort(list.begin(), list.end(),
                   [](const TNewTmpRelation& a, const TNewTmpRelation& b) { return a.OsmID < b.OsmID; });
  return list;
}

void ForEachRelationRun(const std::vector<TNewTmpRelation>& relations, const std::string& title,
                        const StepProgress& progress,
                        const std::function<void(std::size_t first, std::size_t last)>& rebuild) {
  std::uint64_t nextReport = 0;
  for (std::size_t i = 0; i < relations.size();) {
    if (i >= nextReport) {
      progress.Count(title, i, relations.size());
      nextReport = i + kStepProgressEvery;
    }
    std::size_t last = i;
    while (last + 1 < relations.size() && relations[last + 1].OsmID == relations[i].OsmID) ++last;
    rebuild(i, last);
    i = last + 1;
  }
}

TabUint64 ReadNodeIds(const fs::path& file, std::uint64_t count) {
  TabUint64 ids;
  if (count == 0) return ids;
  WorkFileReader in(file, kNodeReadBuffer);
  // Reserves for the smaller of the stated count and what the file size allows, so too large a
  // count does not claim memory for nothing.
  ids.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, in.Size() / kTmpNodeAllFixedSize)));
  TNewTmpNodeAll node;
  for (std::uint64_t i = 0; i < count && !in.AtEnd(); ++i) {
    ReadTmpNodeAll(in, node);
    ids.push_back(node.OsmId);
  }
  // The ids are searched with binary_search later, which needs ascending order.
  std::sort(ids.begin(), ids.end());
  return ids;
}

void ReconstructRelsPoly(const fs::path& work, std::uint64_t relationRecords, const std::vector<TwayClip1>& unitedIndex,
                         AreaRelationInputs& in, DiskUsage* usage, const StepProgress& progress) {
  if (relationRecords == 0) return;
  WorkFileReader united(work / kUnitedMemberWaysFile, kUnitedReadBuffer);
  const std::vector<TNewTmpRelation> relations = LoadRelations(work / kAreaRelationsFile, relationRecords, usage);
  ForEachRelationRun(relations, "Reconstruct RelsPoly", progress, [&](std::size_t first, std::size_t last) {
    if (RebuildAreaRelation(in, united, unitedIndex, relations, first, last, 0)) return;
    ++in.figures.secondAttempts;
    if (RebuildAreaRelation(in, united, unitedIndex, relations, first, last, 1)) return;
    WriteLoneMembers(in, united, unitedIndex, relations, first, last);
  });
  // Deleted only after the last run, since both attempts and WriteLoneMembers read it by position.
  united.CloseAndDelete(usage);
}

}  // namespace tavra::tavjoin
