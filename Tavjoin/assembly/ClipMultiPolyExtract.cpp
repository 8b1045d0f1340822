/*
 * Joins point chains whose ends meet by scanning the whole chain array again and again. Growth
 * moves only small copies of a chain's ends and direction; points are copied when a result is
 * written out, so each Poly must stay filled until then. Pris bars a chain from the rest of the
 * call, while Fait holds for one start chain and is reset for the next. The public functions
 * differ in the growth routine, in the handling of open sequences and in the clean-up afterwards.
 */
#include "Tavjoin/assembly/ClipMultiPolyExtract.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace tavra::tavjoin {

namespace {

// One entry of a growing sequence: a copy of a chain's ends and direction.
template <class EndPoint>
struct Entry {
  std::size_t chain = 0;  // index of the chain it copies
  EndPoint Deb{};
  EndPoint Fin{};
  bool Inverse = false;

  // Turns this copy only: the chain keeps its own flag, so after a reversal of the sequence the
  // two can differ, and Concatenate goes by the entry's.
  void Reverse() {
    std::swap(Deb, Fin);
    Inverse = !Inverse;
  }
};

// The ends change places but Poly keeps its stored order, so whoever reads the points must look at
// Inverse.
template <class Chain>
void ReverseChain(Chain& chain) {
  std::swap(chain.Deb, chain.Fin);
  chain.Inverse = !chain.Inverse;
}

template <class Chain>
auto EntryOf(const std::vector<Chain>& chains, std::size_t index) {
  const Chain& c = chains[index];
  return Entry<decltype(c.Deb)>{index, c.Deb, c.Fin, c.Inverse};
}

template <class EndPoint>
class Sequence {
 public:
  explicit Sequence(Entry<EndPoint> first) { entries_.push_back(first); }
  const EndPoint& First() const { return entries_.front().Deb; }
  const EndPoint& Last() const { return entries_.back().Fin; }
  void Append(Entry<EndPoint> e) { entries_.push_back(e); }
  void Prepend(Entry<EndPoint> e) { entries_.push_front(e); }
  // Both steps are needed: 1-2, 2-3 becomes 3-2, 2-1, with the entries in opposite order and each
  // one turned.
  void Reverse() {
    std::reverse(entries_.begin(), entries_.end());
    for (Entry<EndPoint>& e : entries_) e.Reverse();
  }
  const std::deque<Entry<EndPoint>>& Entries() const { return entries_; }

 private:
  std::deque<Entry<EndPoint>> entries_;
};

bool SameXY(const TIntPoint& a, const TIntPoint& b) {
  return a.X == b.X && a.Y == b.Y;
}
bool SameXY(std::uint64_t a, std::uint64_t b) {
  return a == b;
}

template <class Point>
void MarkInverse(Point&, bool) {}
void MarkInverse(CPoint& p, bool inverse) {
  p.Inverse = inverse;
}

// The entries' points in order; the point where two entries meet is given
// twice.
template <class Chain, class EndPoint>
decltype(Chain::Poly) Concatenate(const std::vector<Chain>& chains, const Sequence<EndPoint>& seq) {
  decltype(Chain::Poly) out;
  for (const Entry<EndPoint>& e : seq.Entries()) {
    const auto& poly = chains[e.chain].Poly;
    const std::size_t start = out.size();
    if (e.Inverse) {
      out.insert(out.end(), poly.rbegin(), poly.rend());
    } else {
      out.insert(out.end(), poly.begin(), poly.end());
    }
    for (std::size_t i = start; i < out.size(); ++i) MarkInverse(out[i], e.Inverse);
  }
  return out;
}

template <class Chain>
void ReleasePolys(std::vector<Chain>& chains) {
  for (Chain& c : chains) decltype(c.Poly)().swap(c.Poly);
}

template <class EndPoint>
void MarkTaken(auto& chains, const Sequence<EndPoint>& seq, std::vector<std::uint32_t>* nums) {
  for (const Entry<EndPoint>& e : seq.Entries()) {
    chains[e.chain].Pris = true;
    if (nums != nullptr) nums->push_back(chains[e.chain].Num);
  }
}

// The ring closers. With `keepOpen`, a sequence that does not close is a
// result too (its chains are taken, `used` is not raised).
template <class Chain>
std::size_t GrowRings(std::vector<Chain>& chains, bool keepOpen, std::vector<decltype(Chain::Poly)>& out,
                      std::vector<std::uint32_t>* nums) {
  using EndPoint = decltype(Chain::Deb);
  std::size_t used = 0;
  for (Chain& c : chains) c.Pris = false;
  for (Chain& c : chains) {
    // A chain with equal ends is a ring by itself. Taking these first means that a start chain
    // below has different ends, so `closed` can come true only after a join.
    if (!SameXY(c.Fin, c.Deb)) continue;
    out.push_back(c.Poly);
    c.Pris = true;
    ++used;
    if (nums != nullptr) nums->push_back(c.Num);
  }
  for (std::size_t k = 0; k < chains.size(); ++k) {
    if (chains[k].Pris) continue;
    // Without `keepOpen`, a start that failed to close leaves its chains free, so a later start
    // may pick them up again.
    for (Chain& c : chains) c.Fait = false;
    Sequence<EndPoint> seq(EntryOf(chains, k));
    chains[k].Fait = true;
    bool closed = false;
    bool appended = true;
    // One scan may not be enough, because a join moves an end and a chain passed over earlier can
    // fit now. Starting with 1-2, the chains 3-1 and 2-3 close like this: the sequence is turned
    // to 2-1, 3-1 is turned and appended to give 2-1-3, then 2-3 is turned and brings the end back
    // to 2.
    while (appended && !closed) {
      appended = false;
      for (std::size_t i = 0; i < chains.size() && !closed; ++i) {
        Chain& c = chains[i];
        if (i == k || c.Pris || c.Fait) continue;
        bool took = true;
        if (SameXY(seq.Last(), c.Deb)) {
          seq.Append(EntryOf(chains, i));
        } else if (SameXY(seq.Last(), c.Fin)) {
          // Turned before EntryOf copies it, so that the copy starts at the meeting point. The
          // turn stays even if this sequence is given up; ends and flag still agree.
          ReverseChain(c);
          seq.Append(EntryOf(chains, i));
        } else if (SameXY(seq.First(), c.Deb)) {
          seq.Reverse();
          seq.Append(EntryOf(chains, i));
        } else if (SameXY(seq.First(), c.Fin)) {
          seq.Reverse();
          ReverseChain(c);
          seq.Append(EntryOf(chains, i));
        } else {
          took = false;
        }
        if (took) {
          c.Fait = true;
          c.indPris = static_cast<std::uint32_t>(i);
          appended = true;
        }
        closed = SameXY(seq.First(), seq.Last());
      }
    }
    if (closed) {
      out.push_back(Concatenate(chains, seq));
      used += seq.Entries().size();
      MarkTaken<EndPoint>(chains, seq, nums);
    } else if (keepOpen) {
      // The chains are marked as taken so that none shows up in two paths, but `used` stays
      // behind, which makes JoinChainsNew return false.
      out.push_back(Concatenate(chains, seq));
      MarkTaken<EndPoint>(chains, seq, nums);
    }
  }
  ReleasePolys(chains);
  return used;
}

// The polyline joiners. `headToTailOnly`: only "append at the end" and "put
// in front", never reversing, whatever the OSMID.
std::vector<TabUint64> GrowPolylines(std::vector<TT0CarLoLa>& chains, bool headToTailOnly) {
  std::vector<TabUint64> out;
  for (TT0CarLoLa& c : chains) c.Pris = false;
  for (TT0CarLoLa& c : chains) {
    if (c.Fin != c.Deb) continue;
    out.push_back(c.Poly);
    c.Pris = true;
  }
  for (std::size_t k = 0; k < chains.size(); ++k) {
    if (chains[k].Pris) continue;
    for (TT0CarLoLa& c : chains) c.Fait = false;
    Sequence<std::uint64_t> seq(EntryOf(chains, k));
    chains[k].Fait = true;
    const std::uint64_t osmId = chains[k].OSMID;
    bool added = true;
    while (added) {
      added = false;
      for (std::size_t i = 0; i < chains.size(); ++i) {
        TT0CarLoLa& c = chains[i];
        if (i == k || c.Pris || c.Fait) continue;
        if (!headToTailOnly && c.OSMID != osmId) continue;
        bool took = true;
        if (seq.Last() == c.Deb) {
          seq.Append(EntryOf(chains, i));
        } else if (c.Fin == seq.First()) {
          // Putting the chain in front spares a reversal, so directions survive: from 2-3, the
          // chains 1-2 and 3-4 give 1-2-3-4.
          seq.Prepend(EntryOf(chains, i));
        } else if (!headToTailOnly && seq.Last() == c.Fin) {
          ReverseChain(c);
          seq.Append(EntryOf(chains, i));
        } else if (!headToTailOnly && seq.First() == c.Deb) {
          seq.Reverse();
          seq.Append(EntryOf(chains, i));
        } else {
          took = false;
        }
        if (took) {
          c.Fait = true;
          c.indPris = static_cast<std::uint32_t>(i);
          added = true;
        }
      }
    }
    out.push_back(Concatenate(chains, seq));
    MarkTaken<std::uint64_t>(chains, seq, nullptr);
  }
  ReleasePolys(chains);
  // Removes the key doubled at each joint, 1,2,2,3 becoming 1,2,3. A chain of one key given twice
  // shrinks to a single key, so callers can receive lines of fewer than 2 points.
  for (TabUint64& line : out) line.erase(std::unique(line.begin(), line.end()), line.end());
  return out;
}

template <class Chain, class Points>
Chain ChainOver(Points points) {
  Chain c;
  if (!points.empty()) {
    c.Deb = points.front();
    c.Fin = points.back();
  }
  // Moved last, since the ends are read from `points` above.
  c.Poly = std::move(points);
  return c;
}

}  // namespace

TT0CtPath MakeCtPathChain(CTPath points, std::uint32_t num) {
  TT0CtPath c = ChainOver<TT0CtPath>(std::move(points));
  c.Num = num;
  return c;
}

TT0CarLoLa MakeCarLoLaChain(TabUint64 points, std::uint64_t osmId) {
  TT0CarLoLa c = ChainOver<TT0CarLoLa>(std::move(points));
  c.OSMID = osmId;
  return c;
}

bool JoinChainsCtPath(std::vector<TT0CtPath>& chains, CTPaths& rings, std::size_t& used) {
  rings.clear();
  used = GrowRings(chains, false, rings, nullptr);
  return used == chains.size();
}

bool JoinChainsNew(std::vector<TT0New>& chains, Paths& paths, std::size_t& used, std::vector<std::uint32_t>& nums) {
  paths.clear();
  nums.clear();
  used = GrowRings(chains, true, paths, &nums);
  for (Path& p : paths) {
    // Compares the position only: the == of CPoint also looks at RefIO and the flags, which can
    // differ between the two points at a joint. The first of the two is kept.
    p.erase(std::unique(p.begin(), p.end(), [](const CPoint& a, const CPoint& b) { return a.X == b.X && a.Y == b.Y; }),
            p.end());
  }
  // Comes after the removal above, which can shrink a path to one point. `nums` and `used` still
  // count the chains of a dropped path.
  std::erase_if(paths, [](const Path& p) { return p.size() < 2; });
  return used == chains.size();
}

bool JoinPathsNew(const Paths& input, Paths& paths, std::size_t& used, std::vector<std::uint32_t>& nums) {
  std::vector<TT0New> chains;
  chains.reserve(input.size());
  for (const Path& p : input) {
    TT0New c;
    if (!p.empty()) {
      c.Deb = PackLoLa(p.front().X, p.front().Y);
      c.Fin = PackLoLa(p.back().X, p.back().Y);
      c.Num = static_cast<std::uint32_t>(p.front().RefIO & 0xFFFFFFFFU);
    }
    c.Poly = p;
    chains.push_back(std::move(c));
  }
  // This shortcut skips the clean-up of JoinChainsNew, so repeated points stay in place.
  if (chains.size() == 1) {
    paths = input;
    nums = {chains[0].Num};
    const bool closed = !input[0].empty() && chains[0].Deb == chains[0].Fin;
    used = closed ? 1 : 0;
    return closed;
  }
  return JoinChainsNew(chains, paths, used, nums);
}

std::vector<TabUint64> JoinChainsCarLoLa(std::vector<TT0CarLoLa>& chains) {
  return GrowPolylines(chains, false);
}

std::vector<TabUint64> JoinLinesCarLoLa(std::vector<TT0CarLoLa>& chains) {
  for (std::size_t i = 0; i < chains.size(); ++i) chains[i].Num = static_cast<std::uint32_t>(i);
  return GrowPolylines(chains, true);
}

}  // namespace tavra::tavjoin
