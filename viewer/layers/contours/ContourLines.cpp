#include "viewer/layers/contours/ContourLines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <oneapi/tbb/task_arena.h>

#include "viewer/foundation/base/TaskHandOver.h"

namespace tavra::viewer {

namespace {

constexpr std::int32_t kMaxMergeTolerance = 7;
constexpr std::int32_t kClosingDistance = 10;
constexpr std::int32_t kRightEdgeInset = 2;
constexpr double kFirstThinning = 0.7;
constexpr double kSecondThinning = 0.8;
constexpr std::int32_t kLabelThousands = 9;
constexpr std::int32_t kLabelSteps = 4;
constexpr std::int32_t kLabelStep = 200;

std::int32_t Sign(double v) noexcept {
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// The nearest integer, halves to even: adding and taking away 1.5 * 2^52
// leaves a double of magnitude below 2^51 rounded to an integer in the
// default rounding mode (to nearest, ties to even), which the program never
// changes. Coordinates and scaled ends stay far below that.
std::int32_t Rounded(double v) noexcept {
  constexpr double kShift = 6755399441055744.0;
  const double shifted = v + kShift;
  return static_cast<std::int32_t>(shifted - kShift);
}

TSegAlt MakeRecord(std::int32_t alt, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  TSegAlt r;
  r.Alt = alt;
  r.Seg = ContourSeg(x1, y1, x2, y2);
  return r;
}

// --- Joining ------------------------------------------------------------------------------

struct TEnds {
  std::int32_t x1, y1, x2, y2;
};

using TChain = std::vector<std::int32_t>;  // segment indexes of the level, in chain order

// The home slot of a key in a table of 2^bits slots: the top bits of the
// key times the golden ratio, which every bit of the key reaches. (The bits
// just above the 20th, taken before, saw only the low three bits of a
// point's y, so the ends along one grid column shared a few slots and every
// lookup probed through them.)
std::size_t HomeSlot(std::uint64_t key, int bits) noexcept {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
}

// The smallest power of two of at least 16 and at least `least`, as its exponent.
int TableBits(std::size_t least) noexcept {
  int bits = 4;
  while ((std::size_t{1} << bits) < least) ++bits;
  return bits;
}

// A point's key: its two coordinates side by side.
std::uint64_t PointKey(std::int32_t x, std::int32_t y) noexcept {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32);
}

// The end points of a level's segments numbered once (equal coordinates,
// equal number), and for each point the segments that start there and the
// segments that end there, each list in segment order. A cursor per list
// passes the used entries at its front (a segment never becomes unused
// again), so finding the earliest unused one costs O(1) on average and the
// walk along a chain needs no lookup by coordinates.
class TLevelEnds {
 public:
  explicit TLevelEnds(const std::vector<TEnds>& segs) {
    const std::size_t n = segs.size();
    start_.resize(n);
    end_.resize(n);
    // Most points end two segments, so about half the slots stay free; the
    // table always has more slots than the 2n ends, so probing ends.
    struct TSlot {
      std::uint64_t Key = 0;
      std::int32_t Number = -1;
    };
    const int bits = TableBits(2 * n + 1);
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    std::vector<TSlot> table(mask + 1);
    std::int32_t points = 0;
    auto number = [&](std::int32_t x, std::int32_t y) {
      const std::uint64_t key = PointKey(x, y);
      std::size_t slot = HomeSlot(key, bits);
      while (table[slot].Number >= 0 && table[slot].Key != key) slot = (slot + 1) & mask;
      if (table[slot].Number < 0) table[slot] = {key, points++};
      return table[slot].Number;
    };
    for (std::size_t k = 0; k < n; ++k) {
      start_[k] = number(segs[k].x1, segs[k].y1);
      end_[k] = number(segs[k].x2, segs[k].y2);
    }
    Fill(byStart_, start_, static_cast<std::size_t>(points));
    Fill(byEnd_, end_, static_cast<std::size_t>(points));
  }
  std::int32_t Start(std::int32_t k) const noexcept { return start_[static_cast<std::size_t>(k)]; }
  std::int32_t End(std::int32_t k) const noexcept { return end_[static_cast<std::size_t>(k)]; }
  // The earliest unused segment starting (ending) at the point; -1 for none.
  std::int32_t EarliestStarting(std::int32_t point, const std::vector<char>& used) {
    return Earliest(byStart_, point, used);
  }
  std::int32_t EarliestEnding(std::int32_t point, const std::vector<char>& used) {
    return Earliest(byEnd_, point, used);
  }

 private:
  struct TLists {
    std::vector<std::int32_t> Cursor;  // per point: its next entry not yet passed; its list ends at Limit
    std::vector<std::int32_t> Limit;
    std::vector<std::int32_t> Segments;
  };
  static void Fill(TLists& lists, const std::vector<std::int32_t>& pointOf, std::size_t points) {
    lists.Cursor.assign(points, 0);
    for (const std::int32_t p : pointOf) ++lists.Cursor[static_cast<std::size_t>(p)];
    std::int32_t sum = 0;
    for (std::int32_t& c : lists.Cursor) sum += std::exchange(c, sum);
    lists.Limit = lists.Cursor;
    lists.Segments.resize(pointOf.size());
    for (std::size_t k = 0; k < pointOf.size(); ++k) {
      std::int32_t& at = lists.Limit[static_cast<std::size_t>(pointOf[k])];
      lists.Segments[static_cast<std::size_t>(at++)] = static_cast<std::int32_t>(k);
    }
  }
  static std::int32_t Earliest(TLists& lists, std::int32_t point, const std::vector<char>& used) {
    std::int32_t& at = lists.Cursor[static_cast<std::size_t>(point)];
    const std::int32_t limit = lists.Limit[static_cast<std::size_t>(point)];
    while (at < limit && used[static_cast<std::size_t>(lists.Segments[static_cast<std::size_t>(at)])]) ++at;
    return at < limit ? lists.Segments[static_cast<std::size_t>(at)] : -1;
  }
  std::vector<std::int32_t> start_;
  std::vector<std::int32_t> end_;
  TLists byStart_;
  TLists byEnd_;
};

// The segments of one level joined into chains (step 3 of the joining): from
// the earliest unused segment on, each chain goes on with the earliest unused
// segment starting where it ends, else with the earliest ending there, turned.
std::vector<TChain> BuildChains(std::vector<TEnds>& segs) {
  const auto n = static_cast<std::int32_t>(segs.size());
  TLevelEnds ends(segs);
  std::vector<char> used(static_cast<std::size_t>(n), 0);
  std::vector<TChain> chains;
  for (std::int32_t k = 0; k < n; ++k) {
    if (used[static_cast<std::size_t>(k)]) continue;
    used[static_cast<std::size_t>(k)] = 1;
    TChain chain{k};
    const std::int32_t first = ends.Start(k);
    std::int32_t last = ends.End(k);
    while (last != first) {
      std::int32_t next = ends.EarliestStarting(last, used);
      if (next >= 0) {
        last = ends.End(next);
      } else {
        next = ends.EarliestEnding(last, used);
        if (next < 0) break;
        TEnds& s = segs[static_cast<std::size_t>(next)];
        std::swap(s.x1, s.x2);
        std::swap(s.y1, s.y2);
        last = ends.Start(next);
      }
      used[static_cast<std::size_t>(next)] = 1;
      chain.push_back(next);
    }
    chains.push_back(std::move(chain));
  }
  return chains;
}

// Chain ends by grid cell: an open-addressing table of cells, each holding a
// list of the chains with an end in it (a chain may be listed more than once).
class TCellIndex {
 public:
  // Room for `entries` ends and as many more entered while merging (the table never fills).
  // A table of the same size is emptied by its taken slots only: the merging
  // resets it at every pass with the same room, and filling it whole each
  // time cost more than the pass's lookups.
  void Reset(std::size_t entries) {
    const int bits = TableBits(4 * entries);
    if (bits != bits_ || heads_.empty()) {
      bits_ = bits;
      const std::size_t size = std::size_t{1} << bits_;
      mask_ = size - 1;
      keys_.assign(size, 0);
      heads_.assign(size, -1);
    } else {
      for (const std::size_t slot : taken_) heads_[slot] = -1;
    }
    taken_.clear();
    next_.clear();
    chain_.clear();
  }
  void Add(std::uint64_t key, std::int32_t chain) {
    std::size_t slot = Find(key);
    if (heads_[slot] < 0) {
      keys_[slot] = key;
      taken_.push_back(slot);
    }
    next_.push_back(heads_[slot]);
    chain_.push_back(chain);
    heads_[slot] = static_cast<std::int32_t>(chain_.size() - 1);
  }
  template <typename F>
  void Each(std::uint64_t key, F&& f) const {
    for (std::int32_t e = heads_[Find(key)]; e >= 0; e = next_[static_cast<std::size_t>(e)])
      f(chain_[static_cast<std::size_t>(e)]);
  }

 private:
  // The key's slot, or the free slot where it would go.
  std::size_t Find(std::uint64_t key) const {
    std::size_t slot = HomeSlot(key, bits_);
    while (heads_[slot] >= 0 && keys_[slot] != key) slot = (slot + 1) & mask_;
    return slot;
  }
  int bits_ = 4;
  std::size_t mask_ = 0;
  std::vector<std::uint64_t> keys_;
  std::vector<std::int32_t> heads_;
  std::vector<std::size_t> taken_;  // the slots whose heads are set
  std::vector<std::int32_t> next_;
  std::vector<std::int32_t> chain_;
};

// Step 4: chains whose ends lie within t pixels are merged, t from 1 to 7.
// Every chain end is kept in a grid of cells 2t wide, so the points within t
// of an end lie in the 2 x 2 cells on its side; an end that moves is entered
// again at its new place and stale entries are checked away, so a pass finds
// the lowest-numbered match as a scan of the whole list would.
void MergeChains(std::vector<TChain>& chains, const std::vector<TEnds>& segs) {
  const auto count = static_cast<std::int32_t>(chains.size());
  std::vector<char> alive(chains.size(), 1);
  struct TChainEnds {
    TPointXY Start, End;
  };
  std::vector<TChainEnds> ends(chains.size());
  auto refresh = [&](std::int32_t c) {
    const TChain& chain = chains[static_cast<std::size_t>(c)];
    const TEnds& first = segs[static_cast<std::size_t>(chain.front())];
    const TEnds& last = segs[static_cast<std::size_t>(chain.back())];
    ends[static_cast<std::size_t>(c)] = {{first.x1, first.y1}, {last.x2, last.y2}};
  };
  for (std::int32_t c = 0; c < count; ++c) refresh(c);
  TCellIndex grid;
  for (std::int32_t t = 1; t <= kMaxMergeTolerance; ++t) {
    const std::int64_t tol = static_cast<std::int64_t>(t) * kContourFixed;
    const std::int64_t cell = 2 * tol;
    auto close = [&](TPointXY a, TPointXY b) {
      return std::llabs(static_cast<std::int64_t>(a.X) - b.X) < tol &&
             std::llabs(static_cast<std::int64_t>(a.Y) - b.Y) < tol;
    };
    auto cellKey = [&](std::int64_t cx, std::int64_t cy) {
      return static_cast<std::uint64_t>(cx) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(cy);
    };
    // The cell of v, and the first of the two cells along this axis that
    // hold every value less than t from v.
    auto cellOf = [&](std::int32_t v) {
      const std::int64_t q = v >= 0 ? v / cell : -((-static_cast<std::int64_t>(v) + cell - 1) / cell);
      return q;
    };
    auto lowerOf = [&](std::int32_t v) {
      const std::int64_t q = cellOf(v);
      return v - q * cell < tol ? q - 1 : q;
    };
    for (bool merged = true; merged;) {
      merged = false;
      grid.Reset(2 * static_cast<std::size_t>(count));
      auto enter = [&](std::int32_t c) {
        const TChainEnds& e = ends[static_cast<std::size_t>(c)];
        grid.Add(cellKey(cellOf(e.Start.X), cellOf(e.Start.Y)), c);
        grid.Add(cellKey(cellOf(e.End.X), cellOf(e.End.Y)), c);
      };
      for (std::int32_t c = 0; c < count; ++c) {
        if (alive[static_cast<std::size_t>(c)]) enter(c);
      }
      for (std::int32_t a = 0; a < count; ++a) {
        if (!alive[static_cast<std::size_t>(a)]) continue;
        const TPointXY aStart = ends[static_cast<std::size_t>(a)].Start;
        const TPointXY aEnd = ends[static_cast<std::size_t>(a)].End;
        // The lowest-numbered other chain with an end near one of a's, and
        // the first pair of ends (in this order) that is near.
        std::int32_t rule = 0;
        std::int32_t b = count;
        auto consider = [&](std::int32_t c) {
          if (c >= b || c == a || !alive[static_cast<std::size_t>(c)]) return;
          const TPointXY bStart = ends[static_cast<std::size_t>(c)].Start;
          const TPointXY bEnd = ends[static_cast<std::size_t>(c)].End;
          const std::int32_t r = close(aEnd, bStart)     ? 1
                                 : close(aEnd, bEnd)     ? 2
                                 : close(aStart, bEnd)   ? 3
                                 : close(aStart, bStart) ? 4
                                                         : 0;
          if (r != 0) {
            rule = r;
            b = c;
          }
        };
        const std::int64_t x0 = lowerOf(aStart.X), y0 = lowerOf(aStart.Y);
        const std::int64_t x1 = lowerOf(aEnd.X), y1 = lowerOf(aEnd.Y);
        for (std::int64_t dx = 0; dx <= 1; ++dx) {
          for (std::int64_t dy = 0; dy <= 1; ++dy) grid.Each(cellKey(x0 + dx, y0 + dy), consider);
        }
        if (x1 != x0 || y1 != y0) {
          for (std::int64_t dx = 0; dx <= 1; ++dx) {
            for (std::int64_t dy = 0; dy <= 1; ++dy) grid.Each(cellKey(x1 + dx, y1 + dy), consider);
          }
        }
        if (b == count) continue;
        TChain& ca = chains[static_cast<std::size_t>(a)];
        TChain& cb = chains[static_cast<std::size_t>(b)];
        std::int32_t kept = a;
        switch (rule) {
          case 1:
            ca.insert(ca.end(), cb.begin(), cb.end());
            break;
          case 2:
            ca.insert(ca.end(), cb.rbegin(), cb.rend());
            break;
          case 3:
            cb.insert(cb.end(), ca.begin(), ca.end());
            kept = b;
            break;
          default:
            std::reverse(ca.begin(), ca.end());
            ca.insert(ca.end(), cb.begin(), cb.end());
            break;
        }
        const std::int32_t gone = kept == a ? b : a;
        alive[static_cast<std::size_t>(gone)] = 0;
        chains[static_cast<std::size_t>(gone)].clear();
        refresh(kept);
        enter(kept);
        merged = true;
      }
    }
  }
  std::vector<TChain> left;
  for (std::int32_t c = 0; c < count; ++c) {
    if (alive[static_cast<std::size_t>(c)]) left.push_back(std::move(chains[static_cast<std::size_t>(c)]));
  }
  chains = std::move(left);
}

// Replaces the polyline by the rounded midpoints of its consecutive points,
// in place: point k is replaced before point k + 1 is read again.
void Smooth(std::vector<TPointXY>& line) {
  if (line.empty()) return;
  for (std::size_t k = 0; k + 1 < line.size(); ++k) {
    line[k] = {Rounded((static_cast<double>(line[k].X) + line[k + 1].X) / 2.0),
               Rounded((static_cast<double>(line[k].Y) + line[k + 1].Y) / 2.0)};
  }
  line.pop_back();
}

// The segments of one level (steps 1 to 7 of the joining), in list order.
TabTSegAlt JoinLevel(std::vector<TEnds> segs, std::int32_t alt, TTPaths* paths) {
  TabTSegAlt out;
  if (segs.size() <= 3) return out;
  std::vector<TChain> chains = BuildChains(segs);
  MergeChains(chains, segs);
  for (const TChain& chain : chains) {
    if (chain.size() <= 1) continue;
    std::vector<TPointXY> line;
    line.reserve(chain.size() + 2);  // the chain's points and a closing one
    const TEnds* previous = nullptr;
    for (const std::int32_t k : chain) {
      const TEnds& s = segs[static_cast<std::size_t>(k)];
      if (previous == nullptr || previous->x1 != s.x1 || previous->y1 != s.y1)
        line.push_back(
            {Rounded(s.x1 / static_cast<double>(kContourFixed)), Rounded(s.y1 / static_cast<double>(kContourFixed))});
      previous = &s;
    }
    bool closed = false;
    if (std::abs(line.front().X - line.back().X) < kClosingDistance &&
        std::abs(line.front().Y - line.back().Y) < kClosingDistance) {
      line.push_back(line.front());
      closed = true;
    }
    ThinContourLine(line, kFirstThinning);
    bool dropped = false;
    for (int pass = 0; pass < 2 && !dropped; ++pass) {
      if (line.size() <= 3)
        dropped = true;
      else
        Smooth(line);
    }
    if (dropped || line.size() <= 2) continue;
    ThinContourLine(line, kSecondThinning);
    if (line.size() <= 2) continue;
    for (std::size_t k = 0; k + 1 < line.size(); ++k) {
      out.push_back(MakeRecord(alt, line[k].X, line[k].Y, line[k + 1].X, line[k + 1].Y));
    }
    if (closed) {
      out.push_back(MakeRecord(alt, line.back().X, line.back().Y, line.front().X, line.front().Y));
    }
    if (paths != nullptr) {
      if (closed) line.push_back(line.front());
      paths->push_back(std::move(line));
    }
  }
  return out;
}

void Join(std::vector<TabTSegAlt>& lists, TabTSegAlt& out) {
  std::size_t total = 0;
  for (const TabTSegAlt& l : lists) total += l.size();
  out.clear();
  out.reserve(total);
  for (TabTSegAlt& l : lists) out.insert(out.end(), l.begin(), l.end());
}

// CONREC over the cells of row j: emit(z, x1, y1, x2, y2, px1, py1, px2, py2)
// for each segment kept, in order, with z its level (an element of `levels`),
// its ends in canvas pixels and those ends rounded.
template <typename Emit>
void TraceCellRow(const TContourGrid& grid, std::span<const std::int32_t> levels, const TRect& clip, std::int32_t j,
                  Emit&& emit) {
  static constexpr std::int32_t kCase[3][3][3] = {
      {{0, 0, 8}, {0, 2, 5}, {7, 6, 9}}, {{0, 3, 4}, {1, 3, 1}, {4, 3, 0}}, {{9, 6, 7}, {5, 2, 0}, {8, 0, 0}}};
  static constexpr std::int32_t kCornerX[4] = {0, 1, 1, 0};
  static constexpr std::int32_t kCornerY[4] = {0, 0, 1, 1};
  const std::int32_t zLow = levels.front();
  const std::int32_t zHigh = levels.back();
  const std::int32_t s = grid.Step;
  for (std::int32_t i = 0; i + 1 < grid.Columns; ++i) {
    if (grid.At(i, j) == -1) continue;
    const std::int32_t corner[4] = {grid.At(i, j), grid.At(i + 1, j), grid.At(i + 1, j + 1), grid.At(i, j + 1)};
    const std::int32_t dmin = *std::min_element(corner, corner + 4);
    const std::int32_t dmax = *std::max_element(corner, corner + 4);
    if (dmax - dmin <= 1 || dmax < zLow || dmin > zHigh) continue;
    // Vertex 0 is the centre, 1 to 4 the corners.
    double x[5], y[5];
    x[0] = (2.0 * i + 1.0) * s / 2.0;
    y[0] = (2.0 * j + 1.0) * s / 2.0;
    for (int m = 1; m <= 4; ++m) {
      x[m] = static_cast<double>((i + kCornerX[m - 1]) * s);
      y[m] = static_cast<double>((j + kCornerY[m - 1]) * s);
    }
    const auto first = std::upper_bound(levels.begin(), levels.end(), dmin);
    for (auto z = first; z != levels.end() && *z <= dmax; ++z) {
      double h[5];
      std::int32_t sh[5];
      for (int m = 1; m <= 4; ++m) h[m] = static_cast<double>(corner[m - 1] - *z);
      h[0] = (h[1] + h[2] + h[3] + h[4]) / 4.0;
      for (int m = 0; m <= 4; ++m) sh[m] = Sign(h[m]);
      auto sect = [&](int a, int b, double& px, double& py) {
        px = (h[b] * x[a] - h[a] * x[b]) / (h[b] - h[a]);
        py = (h[b] * y[a] - h[a] * y[b]) / (h[b] - h[a]);
      };
      for (int m = 1; m <= 4; ++m) {
        const int m1 = m;
        const int m2 = 0;
        const int m3 = m == 4 ? 1 : m + 1;
        const std::int32_t c = kCase[sh[m1] + 1][sh[m2] + 1][sh[m3] + 1];
        if (c == 0) continue;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        switch (c) {
          case 1:
            x1 = x[m1], y1 = y[m1], x2 = x[m2], y2 = y[m2];
            break;
          case 2:
            x1 = x[m2], y1 = y[m2], x2 = x[m3], y2 = y[m3];
            break;
          case 3:
            x1 = x[m3], y1 = y[m3], x2 = x[m1], y2 = y[m1];
            break;
          case 4:
            x1 = x[m1], y1 = y[m1];
            sect(m2, m3, x2, y2);
            break;
          case 5:
            x1 = x[m2], y1 = y[m2];
            sect(m3, m1, x2, y2);
            break;
          case 6:
            x1 = x[m3], y1 = y[m3];
            sect(m1, m2, x2, y2);
            break;
          case 7:
            sect(m1, m2, x1, y1);
            sect(m2, m3, x2, y2);
            break;
          case 8:
            sect(m2, m3, x1, y1);
            sect(m3, m1, x2, y2);
            break;
          default:
            sect(m3, m1, x1, y1);
            sect(m1, m2, x2, y2);
            break;
        }
        const std::int32_t px1 = Rounded(x1), py1 = Rounded(y1), px2 = Rounded(x2), py2 = Rounded(y2);
        auto inside = [&](std::int32_t px, std::int32_t py) {
          return clip.Left < px && px < clip.Right - kRightEdgeInset && clip.Top < py && py < clip.Bottom;
        };
        if (!inside(px1, py1) || !inside(px2, py2)) continue;
        emit(z, x1, y1, x2, y2, px1, py1, px2, py2);
      }
    }
  }
}

// The end points of a traced segment, scaled to kContourFixed.
TEnds FixedEnds(double x1, double y1, double x2, double y2) noexcept {
  return {Rounded(x1 * kContourFixed), Rounded(y1 * kContourFixed), Rounded(x2 * kContourFixed),
          Rounded(y2 * kContourFixed)};
}

// Traced segments by level, in blocks of consecutive cell rows: each block
// keeps one list a level, so that rows traced in parallel need no merging
// until a level is joined, and each level's lists, taken block after block,
// give its segments in row order.
class TTracedLevels {
 public:
  TTracedLevels(std::size_t blocks, std::size_t levels) : levels_(levels), lists_(blocks * levels) {}
  std::size_t Levels() const noexcept { return levels_; }
  std::vector<TEnds>& List(std::size_t block, std::size_t level) { return lists_[block * levels_ + level]; }
  // Level k's segments in row order (the lists are moved out).
  std::vector<TEnds> Take(std::size_t level) {
    const std::size_t blocks = levels_ == 0 ? 0 : lists_.size() / levels_;
    if (blocks == 1) return std::move(lists_[level]);
    std::size_t total = 0;
    for (std::size_t b = 0; b < blocks; ++b) total += lists_[b * levels_ + level].size();
    std::vector<TEnds> all;
    all.reserve(total);
    for (std::size_t b = 0; b < blocks; ++b) {
      std::vector<TEnds>& list = lists_[b * levels_ + level];
      all.insert(all.end(), list.begin(), list.end());
      std::vector<TEnds>().swap(list);
    }
    return all;
  }

 private:
  std::size_t levels_;
  std::vector<std::vector<TEnds>> lists_;
};

// Joins each level's segments, levels in parallel, levels firstLevel ..
// firstLevel + count - 1 (those beyond the traced ones have none), and gives
// the smoothed polylines' segments in level order.
TabTSegAlt JoinLevels(TTracedLevels& traced, std::int32_t count, std::int32_t interval, std::int32_t firstLevel,
                      TContourPaths* paths) {
  std::vector<TabTSegAlt> levels(static_cast<std::size_t>(count));
  std::vector<TTPaths> lines(paths != nullptr ? static_cast<std::size_t>(count) : 0);
  HandedOverParallelFor(0, count, [&](std::int32_t k) {
    if (static_cast<std::size_t>(k) >= traced.Levels()) return;
    const std::int32_t alt = interval * (firstLevel + k);
    levels[static_cast<std::size_t>(k)] = JoinLevel(traced.Take(static_cast<std::size_t>(k)), alt,
                                                    paths != nullptr ? &lines[static_cast<std::size_t>(k)] : nullptr);
  });
  if (paths != nullptr) {
    for (std::int32_t k = 0; k < count; ++k) {
      TTPaths* entry = paths->Entry(interval * (firstLevel + k));
      if (entry != nullptr) *entry = std::move(lines[static_cast<std::size_t>(k)]);
    }
  }
  TabTSegAlt all;
  Join(levels, all);
  return all;
}

// The traced segments of each level (level k being levels[k]) as the joining
// takes them, without the full records of the unjoined output: the cell rows
// fall into a few blocks per thread, traced in parallel.
TTracedLevels TraceByLevel(const TContourGrid& grid, std::span<const std::int32_t> levels, const TRect& clip) {
  const std::int32_t cellRows = grid.Rows - 1;
  if (cellRows <= 0 || grid.Columns < 2 || levels.empty()) return TTracedLevels(0, 0);
  constexpr std::int32_t kBlocksPerThread = 4;
  const std::int32_t blocks = std::clamp(kBlocksPerThread * tbb::this_task_arena::max_concurrency(), 1, cellRows);
  TTracedLevels traced(static_cast<std::size_t>(blocks), levels.size());
  HandedOverParallelFor(0, blocks, [&](std::int32_t b) {
    const std::int32_t first = static_cast<std::int32_t>(static_cast<std::int64_t>(cellRows) * b / blocks);
    const std::int32_t last = static_cast<std::int32_t>(static_cast<std::int64_t>(cellRows) * (b + 1) / blocks);
    for (std::int32_t j = first; j < last; ++j) {
      TraceCellRow(grid, levels, clip, j,
                   [&](auto z, double x1, double y1, double x2, double y2, std::int32_t, std::int32_t, std::int32_t,
                       std::int32_t) {
                     traced.List(static_cast<std::size_t>(b), static_cast<std::size_t>(z - levels.begin()))
                         .push_back(FixedEnds(x1, y1, x2, y2));
                   });
    }
  });
  return traced;
}

}  // namespace

TSeg ContourSeg(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) noexcept {
  TSeg s{};
  s.x1 = static_cast<std::int16_t>(x1);
  s.y1 = static_cast<std::int16_t>(y1);
  s.x2 = static_cast<std::int16_t>(x2);
  s.y2 = static_cast<std::int16_t>(y2);
  s.dx = static_cast<std::int16_t>(s.x2 - s.x1);
  s.dy = static_cast<std::int16_t>(s.y2 - s.y1);
  s.PasX = s.dx < 0 ? -1 : 1;
  s.PasY = s.dy < 0 ? -1 : 1;
  s.Pente = std::abs(s.dy) >= std::abs(s.dx) ? TPente::Verticale : TPente::Horizontale;
  return s;
}

TTPaths* TContourPaths::Entry(std::int32_t level) noexcept {
  constexpr std::int32_t kThousand = 1000;
  if (level <= 0) return nullptr;
  if (level % kThousand == 0)
    return level / kThousand <= kLabelThousands ? &Thousands[static_cast<std::size_t>(level / kThousand - 1)] : nullptr;
  if (level % kThousand == kThousand / 2)
    return level / kThousand < kLabelThousands ? &HalfThousands[static_cast<std::size_t>(level / kThousand)] : nullptr;
  const std::int32_t d = level / kThousand;  // d - 1 of the table
  const std::int32_t rest = level % kThousand;
  if (rest % kLabelStep != 0 || d >= kLabelThousands) return nullptr;
  const std::int32_t j = rest / kLabelStep;  // 1 .. 4
  return &Steps200[static_cast<std::size_t>(d * kLabelSteps + j - 1)];
}

TTPaths TContourPaths::Take(std::int32_t level) {
  TTPaths* entry = Entry(level);
  if (entry == nullptr) return {};
  TTPaths taken = std::move(*entry);
  entry->clear();
  return taken;
}

void TContourPaths::Clear() noexcept {
  for (auto& e : Thousands) e.clear();
  for (auto& e : HalfThousands) e.clear();
  for (auto& e : Steps200) e.clear();
}

TabTSegAlt CalcConrecNewMulti(const TContourGrid& grid, std::span<const std::int32_t> levels, std::int32_t heightFactor,
                              const TRect& clip) {
  const std::int32_t cellRows = grid.Rows - 1;
  if (cellRows <= 0 || grid.Columns < 2 || levels.empty()) return {};
  std::vector<TabTSegAlt> rows(static_cast<std::size_t>(cellRows));
  HandedOverParallelFor(0, cellRows, [&](std::int32_t j) {
    TabTSegAlt& out = rows[static_cast<std::size_t>(j)];
    TraceCellRow(grid, levels, clip, j,
                 [&](auto z, double x1, double y1, double x2, double y2, std::int32_t px1, std::int32_t py1,
                     std::int32_t px2, std::int32_t py2) {
                   TSegAlt r = MakeRecord(*z / heightFactor, px1, py1, px2, py2);
                   const TEnds e = FixedEnds(x1, y1, x2, y2);
                   r.x1 = e.x1;
                   r.y1 = e.y1;
                   r.x2 = e.x2;
                   r.y2 = e.y2;
                   out.push_back(r);
                 });
  });
  TabTSegAlt all;
  Join(rows, all);
  return all;
}

TabTSegAlt VECTORISENewTab(const TabTSegAlt& segments, std::int32_t interval, std::int32_t firstLevel,
                           std::int32_t lastLevel, TContourPaths* paths) {
  if (interval <= 0 || lastLevel < firstLevel) return {};
  const std::int32_t count = lastLevel - firstLevel + 1;
  // Each level's segments in list order, gathered in one pass.
  TTracedLevels byLevel(1, static_cast<std::size_t>(count));
  for (const TSegAlt& r : segments) {
    if (r.Alt % interval != 0) continue;
    const std::int32_t k = r.Alt / interval - firstLevel;
    if (k >= 0 && k < count) byLevel.List(0, static_cast<std::size_t>(k)).push_back({r.x1, r.y1, r.x2, r.y2});
  }
  return JoinLevels(byLevel, count, interval, firstLevel, paths);
}

void CalcIsolineConrec(bool join, TabTSegAlt& out, const THeightRaster& raster, std::int32_t interval,
                       const TContourClip& clip, TContourPaths* paths, TContourSettings settings) {
  const std::int32_t s = std::clamp(settings.Step, 1, 30);
  const std::int32_t factor = std::clamp(settings.HeightFactor, 1, 10);
  if (interval <= 0 || raster.Width <= 0 || raster.Height <= 0) return;
  if (raster.Heights.size() < static_cast<std::size_t>(raster.Width) * static_cast<std::size_t>(raster.Height) ||
      raster.MaskRows.size() < static_cast<std::size_t>(raster.Height))
    return;
  TContourGrid grid;
  grid.Step = s;
  grid.Columns = (raster.Width - 1) / s;
  grid.Rows = (raster.Height - 1) / s;
  grid.Values.assign(static_cast<std::size_t>(grid.Columns) * static_cast<std::size_t>(grid.Rows), -1);
  std::vector<char> valid(grid.Values.size(), 0);
  const TRect large = clip.VisibleLarge();
  std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
  std::int32_t highest = std::numeric_limits<std::int32_t>::min();
  for (std::int32_t y = 0; y < grid.Rows; ++y) {
    const std::int32_t py = y * s;
    if (!(large.Top < py && py < large.Bottom)) continue;
    const std::uint8_t* mask = raster.MaskRows[static_cast<std::size_t>(py)];
    const std::int16_t* row =
        raster.Heights.data() + static_cast<std::size_t>(py) * static_cast<std::size_t>(raster.Width);
    for (std::int32_t x = 0; x < grid.Columns; ++x) {
      const std::int32_t px = x * s;
      if (!(large.Left < px && px < large.Right) || mask == nullptr || mask[px] != kReliefMark) continue;
      const std::int32_t v = row[px];
      const std::size_t n =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(grid.Columns) + static_cast<std::size_t>(x);
      grid.Values[n] = v;
      valid[n] = 1;
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
  }
  if (lowest > highest) return;
  std::int32_t lo = interval * (lowest / interval);
  if (lo < interval) lo = interval;
  const std::int32_t hi = interval * (highest / interval + 1);
  const std::int32_t k = (hi - lo) / interval;
  if (k <= 0) return;
  std::vector<std::int32_t> levels(static_cast<std::size_t>(k));
  for (std::int32_t j = 0; j < k; ++j) levels[static_cast<std::size_t>(j)] = (lo + interval * j) * factor;
  // Only valid samples are scaled: a missing one stays -1.
  for (std::size_t n = 0; n < grid.Values.size(); ++n) {
    if (valid[n]) grid.Values[n] *= factor;
  }
  const std::int32_t firstLevel = levels.front() / factor / interval;
  const std::int32_t lastLevel = levels.back() / factor / interval + 1;
  TabTSegAlt segments;
  if (join) {
    // The levels joined are those traced and one more, empty, above the
    // highest, as when the full records are joined.
    TTracedLevels traced = TraceByLevel(grid, levels, clip.Visible);
    segments = JoinLevels(traced, lastLevel - firstLevel + 1, interval, firstLevel, paths);
  } else {
    segments = CalcConrecNewMulti(grid, levels, factor, clip.Visible);
  }
  if (out.empty()) {
    out = std::move(segments);
  } else {
    out.insert(out.end(), segments.begin(), segments.end());
  }
}

void ThinContourLine(std::vector<TPointXY>& line, double tolerance) {
  const auto d = static_cast<std::int64_t>(Rounded(tolerance * tolerance));
  auto sq = [](TPointXY a, TPointXY b) {
    const std::int64_t dx = static_cast<std::int64_t>(a.X) - b.X;
    const std::int64_t dy = static_cast<std::int64_t>(a.Y) - b.Y;
    return dx * dx + dy * dy;
  };
  // The squared distance from p to the line through a and b; a line through
  // two equal points counts as infinitely far.
  auto lineDistance = [](TPointXY p, TPointXY a, TPointXY b) {
    const double dx = static_cast<double>(b.X) - a.X;
    const double dy = static_cast<double>(b.Y) - a.Y;
    const double len = dx * dx + dy * dy;
    if (len == 0) return std::numeric_limits<double>::infinity();
    const double cross = dx * (static_cast<double>(p.Y) - a.Y) - dy * (static_cast<double>(p.X) - a.X);
    return cross * cross / len;
  };
  // A pass marks a point when its predecessor is unmarked and the point is
  // near it, or its two neighbours are near each other, or it lies near the
  // line through them; the marked points then go. Only the predecessor's
  // mark is read (the successor's is not set yet), so the pass keeps the
  // unmarked points as it goes, the original predecessor at hand.
  for (bool removed = true; removed && line.size() > 2;) {
    removed = false;
    std::size_t w = 1;
    TPointXY previous = line[0];
    bool previousMarked = false;
    // The tests are taken whole, without branches: which points go follows
    // no pattern a branch predictor could learn.
    for (std::size_t l = 1; l + 1 < line.size(); ++l) {
      const TPointXY point = line[l];
      const TPointXY next = line[l + 1];
      // With d = 0 only equal points are near (a squared distance is never below 0).
      const bool near = d == 0 ? (point == previous) | (previous == next)
                               : (sq(point, previous) <= d) | (sq(previous, next) <= d) |
                                     (lineDistance(point, previous, next) < static_cast<double>(d));
      const bool marked = near & !previousMarked;
      line[w] = point;
      w += marked ? 0 : 1;
      removed |= marked;
      previous = point;
      previousMarked = marked;
    }
    line[w++] = line.back();
    line.resize(w);
  }
  line.erase(std::unique(line.begin(), line.end()), line.end());
  if (line.size() < 2) line.clear();
}

}  // namespace tavra::viewer
