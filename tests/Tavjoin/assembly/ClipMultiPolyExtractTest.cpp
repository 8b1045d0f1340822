#include "Tavjoin/assembly/ClipMultiPolyExtract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

namespace tavra::tavjoin {
namespace {

// Named points of the cases: P(0,0) Q(10,0) R(10,10) S(0,10) T(5,20).
TIntPoint Pt(char name, ClipperLib::cInt z = 0) {
  switch (name) {
    case 'P':
      return {0, 0, z};
    case 'Q':
      return {10, 0, z};
    case 'R':
      return {10, 10, z};
    case 'S':
      return {0, 10, z};
    default:
      return {5, 20, z};
  }
}

std::string Names(const CTPath& path) {
  std::string s;
  for (const TIntPoint& p : path) {
    for (char c : std::string("PQRST")) {
      if (p.X == Pt(c).X && p.Y == Pt(c).Y) s += c;
    }
  }
  return s;
}

std::string Names(const Path& path) {
  CTPath c;
  for (const CPoint& p : path) c.push_back({p.X, p.Y, 0});
  return Names(c);
}

std::string Names(const TabUint64& keys) {
  CTPath c;
  for (std::uint64_t k : keys) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    UnpackLoLa(k, x, y);
    c.push_back({x, y, 0});
  }
  return Names(c);
}

// Chains written as "PQ R" (points of each chain, blank-separated).
std::vector<std::string> Split(const std::string& chains) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : chains + " ") {
    if (c == ' ') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

std::vector<TT0CtPath> CtChains(const std::string& spec) {
  std::vector<TT0CtPath> chains;
  for (const std::string& s : Split(spec)) {
    CTPath p;
    for (char c : s) p.push_back(Pt(c, static_cast<ClipperLib::cInt>(chains.size()) + 1));  // Z differs per chain
    chains.push_back(MakeCtPathChain(p, static_cast<std::uint32_t>(chains.size())));
  }
  return chains;
}

std::vector<TT0New> NewChains(const std::string& spec) {
  std::vector<TT0New> chains;
  for (const std::string& s : Split(spec)) {
    TT0New c;
    for (char n : s) c.Poly.push_back(CPoint{static_cast<std::int32_t>(Pt(n).X), static_cast<std::int32_t>(Pt(n).Y)});
    c.Deb = PackLoLa(c.Poly.front().X, c.Poly.front().Y);
    c.Fin = PackLoLa(c.Poly.back().X, c.Poly.back().Y);
    c.Num = 100 + static_cast<std::uint32_t>(chains.size());
    chains.push_back(c);
  }
  return chains;
}

std::vector<TT0CarLoLa> CarChains(const std::string& spec, const std::vector<std::uint64_t>& ids = {}) {
  std::vector<TT0CarLoLa> chains;
  for (const std::string& s : Split(spec)) {
    TabUint64 keys;
    for (char n : s) keys.push_back(PackLoLa(static_cast<std::int32_t>(Pt(n).X), static_cast<std::int32_t>(Pt(n).Y)));
    chains.push_back(MakeCarLoLaChain(keys, ids.empty() ? 7 : ids[chains.size()]));
  }
  return chains;
}

TEST(RingClosers, CloseWhatMeetsAndKeepOrLeaveTheRest) {
  struct Case {
    const char* chains;
    std::vector<std::string> ctRings;  // JoinChainsCtPath
    std::size_t ctUsed;
    std::vector<std::string> newPaths;  // JoinChainsNew
    std::size_t newUsed;
    std::vector<std::uint32_t> nums;
  };
  const std::vector<Case> cases = {
      // one chain closed by itself comes back unchanged
      {"PQRP", {"PQRP"}, 1, {"PQRP"}, 1, {100}},
      // A (P->Q), B (R->Q): B is reversed onto A, the ring does not close
      {"PQ RQ", {}, 0, {"PQR"}, 0, {100, 101}},
      // three chains close into P, Q, Q, R, R, P
      {"PQ QR RP", {"PQQRRP"}, 3, {"PQRP"}, 3, {100, 101, 102}},
      // growth from the first chain's front: the sequence is reversed
      {"QR PQ RP", {"RQQPPR"}, 3, {"RQPR"}, 3, {100, 101, 102}},
      // B and C both fit after A: B, earlier in the array, is taken; C and E stay open
      {"PQ QR QS RP SP", {"PQQRRP"}, 3, {"PQRP", "QSP"}, 3, {100, 101, 103, 102, 104}},
      // a self-closed chain is a ring of its own before the others grow
      {"PQ QRSQ QP", {"QRSQ", "PQQP"}, 3, {"QRSQ", "PQP"}, 3, {101, 100, 102}},
  };
  for (const Case& c : cases) {
    auto ct = CtChains(c.chains);
    CTPaths rings;
    std::size_t used = 99;
    const bool allCt = JoinChainsCtPath(ct, rings, used);
    std::vector<std::string> got;
    for (const CTPath& r : rings) got.push_back(Names(r));
    EXPECT_EQ(got, c.ctRings) << c.chains;
    EXPECT_EQ(used, c.ctUsed) << c.chains;
    EXPECT_EQ(allCt, c.ctUsed == ct.size()) << c.chains;
    for (const TT0CtPath& chain : ct) EXPECT_TRUE(chain.Poly.empty()) << c.chains;

    auto nw = NewChains(c.chains);
    Paths paths;
    std::vector<std::uint32_t> nums;
    const bool allNew = JoinChainsNew(nw, paths, used, nums);
    got.clear();
    for (const Path& p : paths) got.push_back(Names(p));
    EXPECT_EQ(got, c.newPaths) << c.chains;
    EXPECT_EQ(used, c.newUsed) << c.chains;
    EXPECT_EQ(allNew, c.newUsed == nw.size()) << c.chains;
    EXPECT_EQ(nums, c.nums) << c.chains;
  }
}

TEST(RingClosers, CompareEndsWithoutZAndMarkReversedPoints) {
  // Same X and Y, different Z: the ends meet.
  std::vector<TT0CtPath> ct = {MakeCtPathChain({{0, 0, 1}, {10, 0, 1}}), MakeCtPathChain({{0, 0, 2}, {10, 0, 2}})};
  CTPaths rings;
  std::size_t used = 0;
  EXPECT_TRUE(JoinChainsCtPath(ct, rings, used));
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].size(), 4u);
  EXPECT_TRUE(ct[1].Inverse);  // the second chain was reversed in place

  std::vector<TT0New> nw = NewChains("PQ RQ");
  Paths paths;
  std::vector<std::uint32_t> nums;
  JoinChainsNew(nw, paths, used, nums);
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_EQ(paths[0].size(), 3u);
  EXPECT_FALSE(paths[0][0].Inverse);
  EXPECT_TRUE(paths[0][2].Inverse);  // R comes from the reversed chain
}

TEST(RingClosers, JoinPathsNewTakesNumsFromRefIOAndLeavesOnePathAlone) {
  const Path open = {{0, 0, 0x500000007ULL}, {10, 0, 0}, {10, 0, 0}};
  Paths paths;
  std::size_t used = 9;
  std::vector<std::uint32_t> nums;
  EXPECT_FALSE(JoinPathsNew({open}, paths, used, nums));
  EXPECT_EQ(paths, Paths{open});  // unchanged, repeated point kept
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(nums, std::vector<std::uint32_t>{7});

  const Path back = {{10, 0, 0x9}, {10, 10, 0}, {0, 0, 0}};
  EXPECT_TRUE(JoinPathsNew({open, back}, paths, used, nums));
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(Names(paths[0]), "PQRP");
  EXPECT_EQ(used, 2u);
  EXPECT_EQ(nums, (std::vector<std::uint32_t>{7, 9}));
}

TEST(PolylineJoiners, JoinAsFarAsTheyGo) {
  struct Case {
    const char* chains;
    std::vector<std::uint64_t> ids;
    std::vector<std::string> carLoLa;  // JoinChainsCarLoLa
    std::vector<std::string> lines;    // JoinLinesCarLoLa
  };
  const std::vector<Case> cases = {
      // never reversed by the line joiner
      {"PQ RQ", {}, {"PQR"}, {"PQ", "RQ"}},
      // the second segment is put in front
      {"QR PQ", {}, {"PQR"}, {"PQR"}},
      // different ids sharing an end stay apart for the relation joiner
      {"PQ QR", {1, 2}, {"PQ", "QR"}, {"PQR"}},
      // a closed line stays closed; a zero-length segment is one point
      {"PQ QR RP", {}, {"PQRP"}, {"PQRP"}},
      {"PP", {}, {"P"}, {"P"}},
      // reversed sequence then append (first point = c.Deb)
      {"QR QP", {}, {"RQP"}, {"QR", "QP"}},
  };
  for (const Case& c : cases) {
    auto car = CarChains(c.chains, c.ids);
    std::vector<std::string> got;
    for (const TabUint64& l : JoinChainsCarLoLa(car)) got.push_back(Names(l));
    EXPECT_EQ(got, c.carLoLa) << c.chains;
    for (const TT0CarLoLa& chain : car) EXPECT_TRUE(chain.Poly.empty());

    auto lines = CarChains(c.chains, c.ids);
    got.clear();
    for (const TabUint64& l : JoinLinesCarLoLa(lines)) got.push_back(Names(l));
    EXPECT_EQ(got, c.lines) << c.chains;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].Num, i);
  }
}

// Polylines of distinct random points, cut into pieces that are shuffled
// (and, for the joiner that may reverse, turned around), join back to
// themselves.
TEST(PolylineJoiners, ShuffledPiecesOfRandomPolylinesRejoin) {
  std::mt19937 rng(20261214);
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = 2 + rng() % 60;
    std::set<std::uint64_t> seen;
    TabUint64 line;
    while (line.size() < n) {
      const std::uint64_t k =
          PackLoLa(static_cast<std::int32_t>(rng() % 1000) - 500, static_cast<std::int32_t>(rng() % 1000) - 500);
      if (seen.insert(k).second) line.push_back(k);
    }
    // cut points: each piece holds at least 2 points, neighbours share one
    std::vector<TabUint64> pieces;
    for (std::size_t i = 0; i + 1 < n;) {
      const std::size_t len = 1 + rng() % 4;
      const std::size_t end = std::min(n - 1, i + len);
      pieces.emplace_back(line.begin() + static_cast<std::ptrdiff_t>(i),
                          line.begin() + static_cast<std::ptrdiff_t>(end) + 1);
      i = end;
    }
    std::shuffle(pieces.begin(), pieces.end(), rng);

    std::vector<TT0CarLoLa> heads;
    for (const TabUint64& p : pieces) heads.push_back(MakeCarLoLaChain(p, 5));
    EXPECT_EQ(JoinLinesCarLoLa(heads), std::vector<TabUint64>{line}) << "round " << round;

    std::vector<TT0CarLoLa> turned;
    for (TabUint64 p : pieces) {
      if (rng() % 2 == 0) std::reverse(p.begin(), p.end());
      turned.push_back(MakeCarLoLaChain(p, 5));
    }
    const std::vector<TabUint64> joined = JoinChainsCarLoLa(turned);
    ASSERT_EQ(joined.size(), 1u) << "round " << round;
    TabUint64 reversed(line.rbegin(), line.rend());
    EXPECT_TRUE(joined[0] == line || joined[0] == reversed) << "round " << round;
  }
}

}  // namespace
}  // namespace tavra::tavjoin
