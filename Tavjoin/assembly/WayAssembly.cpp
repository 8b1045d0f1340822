#include "Tavjoin/assembly/WayAssembly.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "Tavjoin/ExtractError.h"

namespace tavra::tavjoin {

namespace {

constexpr std::size_t kPieceReadBuffer = 2 * kMiB;
constexpr std::size_t kWayWriteBuffer = 10 * kMiB;

// One segment of a line way, 1e-7 degree.
struct TSeg {
  std::int32_t X1 = 0;
  std::int32_t Y1 = 0;
  std::int32_t X2 = 0;
  std::int32_t Y2 = 0;
  TSegDirection Direction = TSegDirection::TOblique;
};

TSeg MakeSeg(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  TSeg s{x1, y1, x2, y2, TSegDirection::TOblique};
  if (x1 == x2) {
    s.Direction = TSegDirection::TVertical;
  } else if (y1 == y2) {
    s.Direction = TSegDirection::THorizontal;
  }
  return s;
}

bool HasTwoDistinctPoints(const TabUint64& refs) {
  return std::any_of(refs.begin(), refs.end(), [&](std::uint64_t r) { return r != refs.front(); });
}

// Derived id of finished way number `part` of a source way.
std::uint64_t PartId(const TwayClip& templ, std::uint64_t id, std::size_t part) {
  if (templ.WayINRelMultiPoly || templ.WayINRelBoundary) return id;
  return static_cast<std::uint64_t>(part) * kWayPartIdStep + id;
}

std::uint16_t PartNumber(std::size_t part, std::uint64_t id) {
  if (part > 0xFFFF) {
    throw EExtractError("way " + std::to_string(id) + " comes back as more than 65536 parts");
  }
  return static_cast<std::uint16_t>(part);
}

// Overlapping pieces along one meridian (a tile border) give vertical
// segments that cover each other in part. A vertical segment with the start
// of another vertical segment strictly inside it (or the end of the list's
// last segment, when vertical) is split at those points, in the segment's
// own direction, so that the repeated stretches become equal segments.
std::vector<TSeg> SplitVerticalSegments(const std::vector<TSeg>& segs) {
  std::vector<std::pair<std::int32_t, std::int32_t>> candidates;
  for (const TSeg& t : segs) {
    if (t.Direction == TSegDirection::TVertical) candidates.emplace_back(t.X1, t.Y1);
  }
  if (!segs.empty() && segs.back().Direction == TSegDirection::TVertical) {
    candidates.emplace_back(segs.back().X2, segs.back().Y2);
  }
  std::vector<TSeg> out;
  out.reserve(segs.size());
  std::vector<std::int32_t> cuts;
  for (const TSeg& s : segs) {
    if (s.Direction != TSegDirection::TVertical) {
      out.push_back(s);
      continue;
    }
    const std::int32_t lo = std::min(s.Y1, s.Y2);
    const std::int32_t hi = std::max(s.Y1, s.Y2);
    cuts.clear();
    for (const auto& [x, y] : candidates) {
      if (x == s.X1 && y > lo && y < hi && std::find(cuts.begin(), cuts.end(), y) == cuts.end()) cuts.push_back(y);
    }
    if (cuts.empty()) {
      out.push_back(s);
      continue;
    }
    cuts.push_back(s.Y1);
    cuts.push_back(s.Y2);
    if (s.Y1 < s.Y2) {
      std::sort(cuts.begin(), cuts.end());
    } else {
      std::sort(cuts.begin(), cuts.end(), std::greater<>());
    }
    for (std::size_t i = 1; i < cuts.size(); ++i) out.push_back(MakeSeg(s.X1, cuts[i - 1], s.X1, cuts[i]));
  }
  return out;
}

struct UnorderedKeyPairHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const noexcept {
    return std::hash<std::uint64_t>()(p.first * 0x9E3779B97F4A7C15ULL ^ p.second);
  }
};

// Calls `use` with the points of every piece of a run, in index order; the
// first piece is the template, already read.
template <class Use>
void ForEachPiece(WayAssembly& assembly, const std::vector<TwayClip1>& index, std::size_t first, std::size_t count,
                  const TwayClip& templ, Use use) {
  use(templ.Refs);
  TwayClip piece;
  for (std::size_t i = first + 1; i < first + count; ++i) {
    ReadWayClipAt(assembly.pieces, static_cast<std::uint64_t>(index[i].FicPosition), piece);
    use(piece.Refs);
  }
}

// Whether the joining below gives back a way of one piece as it is: it
// chains a piece's segments in their order into one line unless one of them
// has no length (it becomes a line of its own, which uses up a part
// number), lies on a meridian (the splitting of such segments may cut it)
// or repeats another (dropped). `segments` is room kept between calls.
bool JoinsIntoItself(const TabUint64& refs, std::vector<std::pair<std::uint64_t, std::uint64_t>>& segments) {
  if (refs.size() < 2) return false;
  segments.clear();
  for (std::size_t k = 1; k < refs.size(); ++k) {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    UnpackLoLa(refs[k - 1], x1, y1);
    UnpackLoLa(refs[k], x2, y2);
    if (x1 == x2) return false;  // a meridian segment, or one of no length
    segments.emplace_back(std::min(refs[k - 1], refs[k]), std::max(refs[k - 1], refs[k]));
  }
  std::sort(segments.begin(), segments.end());
  return std::adjacent_find(segments.begin(), segments.end()) == segments.end();
}

// Lines of one run: the pieces' segments, split and without repeats, chained
// head to tail.
std::vector<TabUint64> JoinRunLines(WayAssembly& assembly, const std::vector<TwayClip1>& index, std::size_t first,
                                    std::size_t count, const TwayClip& templ) {
  const std::uint64_t id = templ.OsmId;
  std::vector<TSeg> segs;
  bool vertical = false;
  ForEachPiece(assembly, index, first, count, templ, [&](const TabUint64& refs) {
    for (std::size_t k = 1; k < refs.size(); ++k) {
      std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      UnpackLoLa(refs[k - 1], x1, y1);
      UnpackLoLa(refs[k], x2, y2);
      segs.push_back(MakeSeg(x1, y1, x2, y2));
      vertical = vertical || segs.back().Direction == TSegDirection::TVertical;
    }
  });
  if (vertical) {
    ++assembly.verticalWays;
    segs = SplitVerticalSegments(segs);
  }
  std::vector<TT0CarLoLa> chains;
  chains.reserve(segs.size());
  std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, UnorderedKeyPairHash> made;
  for (const TSeg& s : segs) {
    const std::uint64_t a = PackLoLa(s.X1, s.Y1);
    const std::uint64_t b = PackLoLa(s.X2, s.Y2);
    if (!made.insert({std::min(a, b), std::max(a, b)}).second) continue;  // a repeated segment
    TT0CarLoLa chain = MakeCarLoLaChain({a, b}, id);
    chain.Direction = s.Direction;
    chains.push_back(std::move(chain));
  }
  assembly.maxChains = std::max<std::uint64_t>(assembly.maxChains, chains.size());
  if (chains.empty()) return {};
  return JoinLinesCarLoLa(chains);
}

// United outlines of one run of two or more area pieces.
CTPaths UniteRunPieces(WayAssembly& assembly, const std::vector<TwayClip1>& index, std::size_t first, std::size_t count,
                       const TwayClip& templ) {
  ClipperLib::Clipper clipper;
  ForEachPiece(assembly, index, first, count, templ, [&](const TabUint64& refs) {
    CTPath path;
    path.reserve(refs.size());
    for (std::uint64_t r : refs) {
      std::int32_t x = 0, y = 0;
      UnpackLoLa(r, x, y);
      path.emplace_back(x, y, 1);
    }
    clipper.AddPath(path, ClipperLib::ptSubject, true);
  });
  CTPaths united;
  clipper.Execute(ClipperLib::ctUnion, united, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  CloseRings(united);
  return united;
}

template <class RunBody>
AssemblyPassResult WalkRuns(WayAssembly& assembly, std::vector<TwayClip1>& index, const std::string& title,
                            const StepProgress& progress, RunBody body) {
  AssemblyPassResult result;
  const std::uint64_t before = assembly.waysWritten;
  std::uint64_t nextReport = 0;
  // Every field is read anew for each run; the lists keep their room.
  TwayClip templ;
  for (std::size_t i = 0; i < index.size();) {
    if (i >= nextReport) {
      progress.Count(title, i, index.size());
      if (progress.Cancelled()) {
        result.cancelled = true;
        break;
      }
      nextReport = i + kStepProgressEvery;
    }
    std::size_t n = 1;
    while (i + n < index.size() && index[i + n].OsmId == index[i].OsmId) ++n;
    ReadWayClipAt(assembly.pieces, static_cast<std::uint64_t>(index[i].FicPosition), templ);
    body(templ, i, n);
    i += n;
  }
  std::vector<TwayClip1>().swap(index);
  result.waysWritten = assembly.waysWritten - before;
  return result;
}

template <class Key>
void SortIndex(std::vector<TwayClip1>& index, Key key) {
  std::sort(index.begin(), index.end(), [&](const TwayClip1& a, const TwayClip1& b) { return key(a) < key(b); });
}

// Loads an index file whole (deleting it), sorts it by id and runs `pass`.
AssemblyPassResult LoadSortedAndRun(WayAssembly& assembly, const fs::path& indexFile, DiskUsage* usage,
                                    const StepProgress& progress,
                                    AssemblyPassResult (*pass)(WayAssembly&, std::vector<TwayClip1>&,
                                                               const StepProgress&)) {
  std::vector<TwayClip1> index = LoadWayClip1File(indexFile, usage);
  if (index.empty()) return {};
  SortWayIndexById(index);
  return pass(assembly, index, progress);
}

}  // namespace

WayAssemblyFiles::WayAssemblyFiles(const fs::path& work)
    : pieces(work / kWayPiecesFile, kPieceReadBuffer),
      ways(work / kWaysFile, kWayWriteBuffer),
      links(work / kLinkWaysFile, kWayWriteBuffer) {}

bool WriteAssembledWay(WayAssembly& assembly, const TwayClip& way) {
  if (!HasTwoDistinctPoints(way.Refs)) return false;
  const std::uint64_t pos = assembly.ways.Position();
  WriteWayLink(assembly.links, {static_cast<std::int64_t>(pos), way.OsmId});
  WriteWayClip(assembly.ways, way);
  ++assembly.waysWritten;
  assembly.referencesWritten += way.Refs.size();
  if (std::binary_search(assembly.lineRelationMembers.begin(), assembly.lineRelationMembers.end(), way.OsmIDOrigWay)) {
    assembly.relationWays.push_back(
        {static_cast<std::int64_t>(pos), way.OsmId, way.RelOsmId, way.OsmIDOrigWay, way.Part});
  }
  return true;
}

void SortWayIndexById(std::vector<TwayClip1>& index) {
  SortIndex(index, [](const TwayClip1& e) { return e.OsmId; });
}
void SortWayIndexByRel(std::vector<TwayClip1>& index) {
  SortIndex(index, [](const TwayClip1& e) { return e.RelOsmId; });
}
void SortWayIndexByOrigWay(std::vector<TwayClip1>& index) {
  SortIndex(index, [](const TwayClip1& e) { return std::make_tuple(e.OsmIDOrigWay, e.Part, e.OsmId); });
}
void SortWayIndexByIdUnique(std::vector<TwayClip1>& index) {
  SortWayIndexById(index);
  index.erase(std::unique(index.begin(), index.end(),
                          [](const TwayClip1& a, const TwayClip1& b) { return a.OsmId == b.OsmId; }),
              index.end());
}

AssemblyPassResult JoinLinePieces(WayAssembly& assembly, std::vector<TwayClip1>& index, const StepProgress& progress) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> segments;
  return WalkRuns(assembly, index, "Ways Lines ", progress, [&](TwayClip& templ, std::size_t first, std::size_t n) {
    const std::uint64_t id = templ.OsmId;
    // Most ways lie in one tile: what the joining would give is known
    // without building its segments and chains.
    if (n == 1 && JoinsIntoItself(templ.Refs, segments)) {
      assembly.maxChains = std::max<std::uint64_t>(assembly.maxChains, segments.size());
      templ.Part = 0;
      templ.OsmIDOrigWay = id;
      templ.OsmId = PartId(templ, id, 0);
      WriteAssembledWay(assembly, templ);
      return;
    }
    const std::vector<TabUint64> lines = JoinRunLines(assembly, index, first, n, templ);
    for (std::size_t p = 0; p < lines.size(); ++p) {
      if (lines[p].size() < 2) continue;  // the number p is used up all the same
      templ.Refs = lines[p];
      templ.Part = PartNumber(p, id);
      templ.OsmIDOrigWay = id;
      templ.OsmId = PartId(templ, id, p);
      WriteAssembledWay(assembly, templ);
    }
  });
}

AssemblyPassResult UnitePolyPieces(WayAssembly& assembly, std::vector<TwayClip1>& index, const StepProgress& progress) {
  return WalkRuns(assembly, index, "Ways Poly ", progress, [&](TwayClip& templ, std::size_t first, std::size_t n) {
    const std::uint64_t id = templ.OsmId;
    templ.OsmIDOrigWay = id;
    templ.OwnArea = true;
    if (n == 1) {
      templ.Part = 0;
      WriteAssembledWay(assembly, templ);
      return;
    }
    const CTPaths united = UniteRunPieces(assembly, index, first, n, templ);
    for (std::size_t p = 0; p < united.size(); ++p) {
      templ.Refs = PathToCodes(united[p]);
      templ.Part = PartNumber(p, id);
      templ.OsmId = PartId(templ, id, p);
      WriteAssembledWay(assembly, templ);
    }
  });
}

AssemblyPassResult BuildWaysLines(WayAssembly& assembly, const fs::path& lineIndexFile, DiskUsage* usage,
                                  const StepProgress& progress) {
  return LoadSortedAndRun(assembly, lineIndexFile, usage, progress, JoinLinePieces);
}

AssemblyPassResult BuildWaysPolys(WayAssembly& assembly, const fs::path& polyIndexFile, DiskUsage* usage,
                                  const StepProgress& progress) {
  return LoadSortedAndRun(assembly, polyIndexFile, usage, progress, UnitePolyPieces);
}

TabUint64 PathToCodes(const CTPath& path) {
  TabUint64 codes;
  codes.reserve(path.size());
  for (const TIntPoint& p : path)
    codes.push_back(PackLoLa(static_cast<std::int32_t>(p.X), static_cast<std::int32_t>(p.Y)));
  return codes;
}

void CloseRings(CTPaths& rings) {
  for (CTPath& r : rings) {
    if (!r.empty() && (r.back().X != r.front().X || r.back().Y != r.front().Y)) r.push_back(r.front());
  }
}

}  // namespace tavra::tavjoin
