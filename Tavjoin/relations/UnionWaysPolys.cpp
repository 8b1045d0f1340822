/*
 * Joins the pieces that the tiles hold of each member way back into continuous lines.
 * UniteRelationPieces walks runs of equal OsmId in the sorted index; WayPieces splits each piece
 * into inner runs and tile edge segments, drops edges that another tile covers, and hands the rest
 * to JoinChainsCarLoLa. The united ways go to a new file, and the returned index holds their
 * positions there. UnionWaysPolys loads and sorts the index first and closes the file at the end.
 */
#include "Tavjoin/relations/UnionWaysPolys.h"

#include <algorithm>
#include <utility>

#include "Tavjoin/assembly/ClipMultiPolyExtract.h"
#include "Tavjoin/assembly/WayAssembly.h"
#include "Tavjoin/records/WorkFileNames.h"

namespace tavra::tavjoin {

namespace {

constexpr std::size_t kUnitedWaysBuffer = 5 * kMiB;

// A segment of a piece that lies on its tile's edge.
struct TSegWay {
  std::int32_t X1 = 0;
  std::int32_t Y1 = 0;
  std::int32_t X2 = 0;
  std::int32_t Y2 = 0;
  TSegDirection Direction = TSegDirection::TVertical;
  bool PasPris = false;  // dropped: another tile's edge segment covers it
  std::uint32_t NumQrst = 0;
  std::uint64_t Deb = 0;
  std::uint64_t Fin = 0;
};

// Signature of a piece already taken for the way.
struct TWayTileDoublons {
  std::uint64_t Deb = 0;
  std::uint64_t Fin = 0;
  std::uint32_t NumQrst = 0;
  std::size_t NbRef = 0;
};

// Pieces count as the same when tile, point count and end points agree, in either direction; the
// points between are not compared. Refs must not be empty.
bool IsRepeat(const std::vector<TWayTileDoublons>& taken, const TwayClip& piece) {
  const std::uint64_t deb = piece.Refs.front();
  const std::uint64_t fin = piece.Refs.back();
  return std::any_of(taken.begin(), taken.end(), [&](const TWayTileDoublons& t) {
    return t.NumQrst == piece.NumQrst && t.NbRef == piece.Refs.size() &&
           ((t.Deb == deb && t.Fin == fin) || (t.Deb == fin && t.Fin == deb));
  });
}

bool Within(std::int32_t v, std::int32_t a, std::int32_t b) {
  return v >= std::min(a, b) && v <= std::max(a, b);
}

// The pieces of one member way as inner runs and edge segments.
class WayPieces {
 public:
  // Splits a piece at the segments on its tile's edge. For points A B C D with B-C on the edge,
  // k=1 stores A, k=2 closes run A-B and records segment B-C, k=3 stores C and D and closes run
  // C-D. Without a box every segment counts as inner. Refs must not be empty, since its size minus
  // one would wrap.
  void Add(const TwayClip& piece, const pbf::THeaderBBoxRecord* box) {
    TabUint64 run;
    const auto closeRun = [&] {
      if (!run.empty()) runs_.push_back(std::move(run));
      run.clear();
    };
    const std::size_t last = piece.Refs.size() - 1;
    for (std::size_t k = 1; k <= last; ++k) {
      std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      UnpackLoLa(piece.Refs[k - 1], x1, y1);
      UnpackLoLa(piece.Refs[k], x2, y2);
      TSegDirection direction = TSegDirection::TOblique;
      if (box != nullptr && x1 == x2 && (x1 == box->Left || x1 == box->Right)) {
        direction = TSegDirection::TVertical;
      } else if (box != nullptr && y1 == y2 && (y1 == box->Top || y1 == box->Bottom)) {
        direction = TSegDirection::THorizontal;
      }
      if (direction == TSegDirection::TOblique) {
        run.push_back(piece.Refs[k - 1]);
        if (k == last) {
          run.push_back(piece.Refs[k]);
          closeRun();
        }
        continue;
      }
      if (!run.empty()) {
        run.push_back(piece.Refs[k - 1]);
        closeRun();
      }
      segments_.push_back({x1, y1, x2, y2, direction, false, piece.NumQrst, piece.Refs[k - 1], piece.Refs[k]});
    }
  }

  // Drops every edge segment that an edge segment of another tile covers,
  // the vertical ones first; a dropped segment covers nothing.
  void DropSharedEdges() {
    for (const TSegDirection direction : {TSegDirection::TVertical, TSegDirection::THorizontal}) {
      const bool vertical = direction == TSegDirection::TVertical;
      for (TSegWay& s : segments_) {
        if (s.Direction != direction) continue;
        for (const TSegWay& t : segments_) {
          // Skipping dropped segments keeps one of two equal edges. With x = 100 and y from 0 to
          // 10 in tiles 7 and 8, the first is dropped against the second, and the second then
          // finds no cover left. Edges that overlap only in part both stay.
          if (&t == &s || t.Direction != direction || t.PasPris || t.NumQrst == s.NumQrst) continue;
          const bool covered = vertical ? (t.X1 == s.X1 && Within(s.Y1, t.Y1, t.Y2) && Within(s.Y2, t.Y1, t.Y2))
                                        : (t.Y1 == s.Y1 && Within(s.X1, t.X1, t.X2) && Within(s.X2, t.X1, t.X2));
          if (covered) {
            s.PasPris = true;
            break;
          }
        }
      }
    }
  }

  std::vector<TT0CarLoLa> Chains(const TwayClip& templ) {
    std::vector<TT0CarLoLa> chains;
    // The runs are moved out, so Chains can be called only once per way.
    for (TabUint64& run : runs_) {
      TT0CarLoLa c = MakeCarLoLaChain(std::move(run), templ.OsmId);
      c.Direction = TSegDirection::TOblique;
      c.RoleIO = templ.RoleIO;
      chains.push_back(std::move(c));
    }
    for (const TSegWay& s : segments_) {
      if (s.PasPris) continue;
      TT0CarLoLa c = MakeCarLoLaChain({s.Deb, s.Fin}, templ.OsmId);
      c.Direction = s.Direction;
      c.RoleIO = templ.RoleIO;
      chains.push_back(std::move(c));
    }
    return chains;
  }

 private:
  std::vector<TabUint64> runs_;
  std::vector<TSegWay> segments_;
};

const pbf::THeaderBBoxRecord* BoxOf(const TileBoxes& boxes, std::uint32_t tile) {
  return tile < boxes.size() ? &boxes[tile] : nullptr;
}

void WriteUnited(WorkFileWriter& out, std::vector<TwayClip1>& written, const TwayClip& way) {
  // Taken before the write, as the index must point at the start of the record.
  const auto position = static_cast<std::int64_t>(out.Position());
  WriteWayClip(out, way);
  written.push_back({position, way.OsmId, way.RelOsmId, way.OsmIDOrigWay, way.Part});
}

}  // namespace

std::vector<TwayClip1> UniteRelationPieces(WorkFileReader& pieces, WorkFileWriter& out, std::vector<TwayClip1>& index,
                                           const TileBoxes& boxes, UnionFigures& figures,
                                           const StepProgress& progress) {
  std::vector<TwayClip1> written;
  std::uint64_t nextReport = 0;
  TwayClip templ;
  TwayClip piece;
  for (std::size_t i = 0; i < index.size();) {
    if (i >= nextReport) {
      progress.Count("Union Polys ", i, index.size());
      nextReport = i + kStepProgressEvery;
    }
    std::size_t n = 1;
    while (i + n < index.size() && index[i + n].OsmId == index[i].OsmId) ++n;
    ReadWayClipAt(pieces, static_cast<std::uint64_t>(index[i].FicPosition), templ);
    const std::uint64_t id = templ.OsmId;
    if (n == 1) {
      // A way with one piece is copied with its edge segments, because there is no other piece
      // that could cover them.
      templ.Part = 0;
      templ.OsmIDOrigWay = id;
      WriteUnited(out, written, templ);
      ++figures.waysAlone;
      i += n;
      continue;
    }
    WayPieces way;
    std::vector<TWayTileDoublons> taken;
    for (std::size_t k = i; k < i + n; ++k) {
      if (k == i) {
        piece = templ;
      } else {
        ReadWayClipAt(pieces, static_cast<std::uint64_t>(index[k].FicPosition), piece);
      }
      if (piece.Refs.empty() || IsRepeat(taken, piece)) continue;
      taken.push_back({piece.Refs.front(), piece.Refs.back(), piece.NumQrst, piece.Refs.size()});
      way.Add(piece, BoxOf(boxes, piece.NumQrst));
    }
    way.DropSharedEdges();
    std::vector<TT0CarLoLa> chains = way.Chains(templ);
    figures.maxChains = std::max<std::uint64_t>(figures.maxChains, chains.size());
    if (!chains.empty()) {
      const std::vector<TabUint64> lines = JoinChainsCarLoLa(chains);
      for (std::size_t p = 0; p < lines.size(); ++p) {
        TwayClip joined = templ;
        joined.Refs = lines[p];
        joined.Part = static_cast<std::uint16_t>(std::min<std::size_t>(p, 0xFFFF));
        joined.OsmIDOrigWay = id;
        // An area relation finds its pieces by the way's own id, so all parts keep it and
        // WriteRingWays adds the part later. Otherwise each line gets its own id here: p = 2 of
        // way 5 becomes 2 * kWayPartIdStep + 5.
        joined.OsmId = (templ.WayINRelMultiPoly || templ.WayINRelBoundary) ? id : p * kWayPartIdStep + id;
        WriteUnited(out, written, joined);
      }
    }
    i += n;
  }
  // Swapping with an empty vector releases the memory, which clear() would keep; the caller's
  // index is empty from here on.
  std::vector<TwayClip1>().swap(index);
  return written;
}

std::vector<TwayClip1> UnionWaysPolys(const fs::path& work, WorkFileReader& pieces, const TileBoxes& boxes,
                                      UnionFigures& figures, DiskUsage* usage, const StepProgress& progress) {
  std::vector<TwayClip1> index = LoadWayClip1File(work / kMemberPieceIndexFile, usage);
  // Runs of equal OsmId are found by comparing neighbours, so the sort has to come first.
  SortWayIndexById(index);
  WorkFileWriter out(work / kUnitedMemberWaysFile, kUnitedWaysBuffer);
  std::vector<TwayClip1> written = UniteRelationPieces(pieces, out, index, boxes, figures, progress);
  out.Close(usage);
  return written;
}

}  // namespace tavra::tavjoin
