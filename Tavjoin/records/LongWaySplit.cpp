#include "Tavjoin/records/LongWaySplit.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_map>

#include "Tavjoin/ExtractError.h"

namespace tavra::tavjoin {

namespace {

constexpr std::size_t kWayBuffer = 20 * kMiB;
constexpr std::size_t kRelationBuffer = 5 * kMiB;
constexpr std::uint64_t kProgressEvery = 10000;

TWayFinal FinalPiece(const TwayClip& way, std::size_t first, std::size_t last) {
  TWayFinal out;
  out.OsmId = way.OsmId;
  out.NumQrst = way.NumQrst;
  out.KV = way.KV;
  const auto begin = way.Refs.begin() + static_cast<std::ptrdiff_t>(first);
  const auto end = way.Refs.begin() + static_cast<std::ptrdiff_t>(last + 1);
  out.Refs.assign(begin, end);
  return out;
}

// A closed way of an area feature of its own: a ring, whatever its length.
bool IsAreaRing(const TwayClip& way) {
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
    relation.Members.push_back({id, 0, TWorkMemberType::membertypeWAY, kMadeMemberTile, -1, TRoleIO::Outer});
  }
  return relation;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> LongWayPieces(std::size_t refs, std::size_t wholeUpTo) {
  if (refs <= wholeUpTo) return {{0, refs == 0 ? 0 : refs - 1}};
  const std::size_t n = refs / kPieceDivisor + 1;
  const std::size_t stride = refs / n + 1;
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  for (std::size_t j = 0; j < n && j * stride < refs - 1; ++j) {
    pieces.emplace_back(j * stride, std::min(j * stride + stride, refs - 1));
  }
  return pieces;
}

std::uint64_t PieceId(std::uint64_t id, std::size_t piece, std::atomic<std::uint64_t>& counter) {
  if (id < kFirstCounterId && piece < kDerivedPieceIdLimit / kPieceIdStep) {
    const std::uint64_t derived = piece * kPieceIdStep + id;
    if (derived < kDerivedPieceIdLimit) return derived;
  }
  return counter.fetch_add(1);
}

LongWaySplitResult SplitLongWays(const LongWaySplitFiles& files, std::uint64_t wayCount, std::uint64_t relationCount,
                                 std::atomic<std::uint64_t>& counter, DiskUsage* usage,
                                 const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  LongWaySplitResult result;
  // Way id -> ids of its pieces 1 and up, in piece order.
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> splitTable;
  // Multipolygons made of long area rings, written after the relations read.
  std::vector<TNewTmpRelation> made;
  if (wayCount > 0) {
    WorkFileReader in(files.waysIn, kWayBuffer);
    WorkFileWriter out(files.waysOut, kWayBuffer);
    std::vector<TWayFinal> held;  // later pieces, ascending ids
    std::size_t nextHeld = 0;
    const auto flushBelow = [&](std::uint64_t id, bool all) {
      while (nextHeld < held.size() && (all || held[nextHeld].OsmId < id)) {
        WriteWayFinal(out, held[nextHeld]);
        held[nextHeld] = TWayFinal{};
        ++nextHeld;
        ++result.ways;
      }
    };
    TwayClip way;
    for (std::uint64_t i = 0; i < wayCount; ++i) {
      ReadWayClip(in, way);
      if (progress && i % kProgressEvery == 0) progress(i, wayCount);
      flushBelow(way.OsmId, false);
      const bool ring = IsAreaRing(way);
      const auto pieces = LongWayPieces(way.Refs.size(), ring ? kMaxWayRefs : kMaxWholeWayRefs);
      // The pieces of a ring leave their tags to the multipolygon they make.
      std::vector<TKV> ringTags;
      if (ring && pieces.size() > 1) std::swap(ringTags, way.KV);
      TWayFinal first = FinalPiece(way, pieces[0].first, pieces[0].second);
      if (way.Refs.empty()) first.Refs.clear();
      WriteWayFinal(out, first);
      ++result.ways;
      if (pieces.size() == 1) continue;
      ++result.splitWays;
      std::vector<std::uint64_t>& ids = splitTable[way.OsmId];
      std::vector<TWayFinal> added;
      for (std::size_t j = 1; j < pieces.size(); ++j) {
        TWayFinal piece = FinalPiece(way, pieces[j].first, pieces[j].second);
        piece.Part = static_cast<std::uint16_t>(std::min<std::size_t>(j, 0xFFFF));
        piece.OldOsmID = way.OsmId;
        piece.OsmId = PieceId(way.OsmId, j, counter);
        ids.push_back(piece.OsmId);
        added.push_back(std::move(piece));
      }
      if (ring) {
        std::vector<std::uint64_t> members{way.OsmId};
        members.insert(members.end(), ids.begin(), ids.end());
        way.KV = std::move(ringTags);
        made.push_back(AreaRelation(way, members, counter));
      }
      // Keep the held pieces sorted by id: drop what was written, merge the new ones in.
      held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(nextHeld));
      nextHeld = 0;
      const std::size_t middle = held.size();
      std::move(added.begin(), added.end(), std::back_inserter(held));
      std::sort(held.begin() + static_cast<std::ptrdiff_t>(middle), held.end(),
                [](const TWayFinal& a, const TWayFinal& b) { return a.OsmId < b.OsmId; });
      std::inplace_merge(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(middle), held.end(),
                         [](const TWayFinal& a, const TWayFinal& b) { return a.OsmId < b.OsmId; });
    }
    flushBelow(0, true);
    in.CloseAndDelete(usage);
    out.Close(usage);
  }
  if (relationCount > 0 || !made.empty()) {
    WorkFileWriter out(files.relationsOut, kRelationBuffer);
    TNewTmpRelation relation;
    std::optional<WorkFileReader> in;
    if (relationCount > 0) in.emplace(files.relationsIn, kRelationBuffer);
    for (std::uint64_t i = 0; i < relationCount; ++i) {
      ReadTmpRelation(*in, relation);
      if (!splitTable.empty()) {
        std::vector<TrefRelation1> members;
        members.reserve(relation.Members.size());
        for (const TrefRelation1& member : relation.Members) {
          members.push_back(member);
          if (member.MemberType != TWorkMemberType::membertypeWAY) continue;
          const auto found = splitTable.find(member.OSMID);
          if (found == splitTable.end()) continue;
          for (std::uint64_t pieceId : found->second) {
            TrefRelation1 copy = member;
            copy.OSMID = pieceId;
            members.push_back(copy);
          }
        }
        relation.Members = std::move(members);
      }
      if (WriteTmpRelation(out, relation)) ++result.relations;
    }
    if (in) in->CloseAndDelete(usage);
    for (const TNewTmpRelation& area : made) {
      if (WriteTmpRelation(out, area)) ++result.relations;
    }
    result.areaRelations = made.size();
    out.Close(usage);
  }
  return result;
}

}  // namespace tavra::tavjoin
