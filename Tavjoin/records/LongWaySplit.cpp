/*
 * Cuts ways with too many node references into pieces that share their end nodes, and adds those
 * pieces to the relations that list the ways. Add writes a way or its first piece at once and
 * holds the later pieces until a higher way id arrives or FinishWays drains them. Along the way it
 * fills a table from way id to piece ids and a list of made multipolygons. SplitRelations works
 * from both, so it must run after the last Add.
 */
#include "Tavjoin/records/LongWaySplit.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

#include "Tavjoin/ExtractError.h"

namespace tavra::tavjoin {

namespace {

constexpr std::size_t kWayBuffer = 20 * kMiB;
constexpr std::size_t kRelationBuffer = 5 * kMiB;
constexpr std::uint64_t kProgressEvery = 10000;

// Piece [first, last] of the way into `out` (whose lists keep their room).
void FinalPiece(const TwayClip& way, std::size_t first, std::size_t last, TWayFinal& out) {
  out.Part = 0;
  out.OldOsmID = 0;
  out.OsmId = way.OsmId;
  out.NumQrst = way.NumQrst;
  out.KV = way.KV;
  const auto begin = way.Refs.begin() + static_cast<std::ptrdiff_t>(first);
  const auto end = way.Refs.begin() + static_cast<std::ptrdiff_t>(last + 1);
  out.Refs.assign(begin, end);
}

// A closed way of an area feature of its own: a ring, whatever its length.
bool IsAreaRing(const TwayClip& way) {
  // Four references are the fewest a ring can have: three corners and the first node again.
  return way.OwnArea && way.Refs.size() >= 4 && way.Refs.front() == way.Refs.back();
}

// The multipolygon that carries a long area ring cut into `pieces`.
TNewTmpRelation AreaRelation(const TwayClip& way, const std::vector<std::uint64_t>& pieces,
                             std::atomic<std::uint64_t>& counter) {
  TNewTmpRelation relation;
  relation.OsmID = counter.fetch_add(1);
  relation.TypeRelation = kMultipolygonTypeOrdinal;
  relation.NumQrst = way.NumQrst;
  relation.KV = way.KV;
  for (const std::uint64_t id : pieces) {
    // Members go in piece order, so each one starts at the node where the one before it ended.
    relation.Members.push_back({id, 0, TWorkMemberType::membertypeWAY, kMadeMemberTile, -1, TRoleIO::Outer});
  }
  return relation;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> LongWayPieces(std::size_t refs, std::size_t wholeUpTo) {
  if (refs <= wholeUpTo) return {{0, refs == 0 ? 0 : refs - 1}};
  // 1901 references give n = 2 and a stride of 951, so the pieces are [0, 951] and [951, 1900].
  // The stride never exceeds 1500, which bounds a piece at 1501 references.
  const std::size_t n = refs / kPieceDivisor + 1;
  const std::size_t stride = refs / n + 1;
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  // The second test drops a piece that would start at or past the last reference and so hold no
  // segment.
  for (std::size_t j = 0; j < n && j * stride < refs - 1; ++j) {
    pieces.emplace_back(j * stride, std::min(j * stride + stride, refs - 1));
  }
  return pieces;
}

std::uint64_t PieceId(std::uint64_t id, std::size_t piece, std::atomic<std::uint64_t>& counter) {
  // Pieces 1 to 99 of a source id qualify: piece 2 of way 123 becomes 20000000000000123. The id is
  // smaller than one step, so two different pairs of way and piece never derive the same id.
  if (id < kFirstCounterId && piece < kDerivedPieceIdLimit / kPieceIdStep) {
    const std::uint64_t derived = piece * kPieceIdStep + id;
    if (derived < kDerivedPieceIdLimit) return derived;
  }
  return counter.fetch_add(1);
}

LongWaySplitter::LongWaySplitter(fs::path waysOut, std::atomic<std::uint64_t>& counter)
    : waysOut_(std::move(waysOut)), counter_(counter) {}

// Relies on held_ being sorted from nextHeld_ on, and on out_ being open. With `all` set the id is
// ignored.
void LongWaySplitter::FlushBelow(std::uint64_t id, bool all) {
  while (nextHeld_ < held_.size() && (all || held_[nextHeld_].OsmId < id)) {
    WriteWayFinal(*out_, held_[nextHeld_]);
    // Frees the written piece's lists now; the slot itself stays until Add erases the front of
    // held_.
    held_[nextHeld_] = TWayFinal{};
    ++nextHeld_;
    ++result_.ways;
  }
}

void LongWaySplitter::Add(TwayClip& way) {
  if (!out_) out_.emplace(waysOut_, kWayBuffer);
  // Held pieces with lower ids must go out before this way, or the output would not ascend.
  FlushBelow(way.OsmId, false);
  const bool ring = IsAreaRing(way);
  const auto pieces = LongWayPieces(way.Refs.size(), ring ? kMaxWayRefs : kMaxWholeWayRefs);
  // The pieces of a ring leave their tags to the multipolygon they make.
  std::vector<TKV> ringTags;
  // The tags are taken out before FinalPiece copies them, so that every piece comes out untagged.
  if (ring && pieces.size() > 1) std::swap(ringTags, way.KV);
  FinalPiece(way, pieces[0].first, pieces[0].second, first_);
  if (way.Refs.empty()) first_.Refs.clear();
  WriteWayFinal(*out_, first_);
  ++result_.ways;
  if (pieces.size() == 1) return;
  ++result_.splitWays;
  // The first piece keeps the way's id and is not entered here; relations that list the way
  // already point to it.
  std::vector<std::uint64_t>& ids = splitTable_[way.OsmId];
  std::vector<TWayFinal> added;
  for (std::size_t j = 1; j < pieces.size(); ++j) {
    TWayFinal piece;
    FinalPiece(way, pieces[j].first, pieces[j].second, piece);
    // Part has 16 bits, so higher piece numbers are capped at 65535.
    piece.Part = static_cast<std::uint16_t>(std::min<std::size_t>(j, 0xFFFF));
    piece.OldOsmID = way.OsmId;
    piece.OsmId = PieceId(way.OsmId, j, counter_);
    ids.push_back(piece.OsmId);
    added.push_back(std::move(piece));
  }
  if (ring) {
    std::vector<std::uint64_t> members{way.OsmId};
    members.insert(members.end(), ids.begin(), ids.end());
    // The tags go back into the way first, because AreaRelation copies them from there.
    way.KV = std::move(ringTags);
    made_.push_back(AreaRelation(way, members, counter_));
  }
  // Keep the held pieces sorted by id: drop what was written, merge the new ones in.
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(nextHeld_));
  nextHeld_ = 0;
  // Everything before `middle` is still sorted from earlier calls. The new pieces need a sort of
  // their own: from piece 100 on, ids come from the counter and can be lower than that of piece 1.
  const std::size_t middle = held_.size();
  std::move(added.begin(), added.end(), std::back_inserter(held_));
  std::sort(held_.begin() + static_cast<std::ptrdiff_t>(middle), held_.end(),
            [](const TWayFinal& a, const TWayFinal& b) { return a.OsmId < b.OsmId; });
  std::inplace_merge(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(middle), held_.end(),
                     [](const TWayFinal& a, const TWayFinal& b) { return a.OsmId < b.OsmId; });
}

void LongWaySplitter::FinishWays(DiskUsage* usage) {
  if (!out_) return;
  FlushBelow(0, true);
  out_->Close(usage);
}

LongWaySplitResult LongWaySplitter::SplitRelations(const fs::path& relationsIn, const fs::path& relationsOut,
                                                   std::uint64_t relationCount, DiskUsage* usage) {
  if (relationCount > 0 || !made_.empty()) {
    WorkFileWriter out(relationsOut, kRelationBuffer);
    TNewTmpRelation relation;
    std::optional<WorkFileReader> in;
    // Made multipolygons alone also need the output file, but then there is no input to open.
    if (relationCount > 0) in.emplace(relationsIn, kRelationBuffer);
    for (std::uint64_t i = 0; i < relationCount; ++i) {
      ReadTmpRelation(*in, relation);
      if (!splitTable_.empty()) {
        std::vector<TrefRelation1> members;
        members.reserve(relation.Members.size());
        for (const TrefRelation1& member : relation.Members) {
          // The listed way stays in place and its later pieces follow it, with the same role and
          // the other fields copied.
          members.push_back(member);
          if (member.MemberType != TWorkMemberType::membertypeWAY) continue;
          const auto found = splitTable_.find(member.OSMID);
          if (found == splitTable_.end()) continue;
          for (std::uint64_t pieceId : found->second) {
            TrefRelation1 copy = member;
            copy.OSMID = pieceId;
            members.push_back(copy);
          }
        }
        relation.Members = std::move(members);
      }
      // A relation without members is not written and so must not be counted.
      if (WriteTmpRelation(out, relation)) ++result_.relations;
    }
    if (in) in->CloseAndDelete(usage);
    for (const TNewTmpRelation& area : made_) {
      if (WriteTmpRelation(out, area)) ++result_.relations;
    }
    result_.areaRelations = made_.size();
    out.Close(usage);
  }
  return result_;
}

LongWaySplitResult SplitLongWays(const LongWaySplitFiles& files, std::uint64_t wayCount, std::uint64_t relationCount,
                                 std::atomic<std::uint64_t>& counter, DiskUsage* usage,
                                 const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  LongWaySplitter splitter(files.waysOut, counter);
  if (wayCount > 0) {
    WorkFileReader in(files.waysIn, kWayBuffer);
    // One record serves all ways; ReadWayClip refills its lists, so what Add does to them does not
    // carry over.
    TwayClip way;
    for (std::uint64_t i = 0; i < wayCount; ++i) {
      ReadWayClip(in, way);
      if (progress && i % kProgressEvery == 0) progress(i, wayCount);
      splitter.Add(way);
    }
    in.CloseAndDelete(usage);
    splitter.FinishWays(usage);
  }
  return splitter.SplitRelations(files.relationsIn, files.relationsOut, relationCount, usage);
}

}  // namespace tavra::tavjoin
