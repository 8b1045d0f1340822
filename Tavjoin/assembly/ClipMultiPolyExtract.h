// Chain joining: open point sequences that belong together (pieces of one
// way from several tiles, member ways of a relation, segments of a line way)
// are joined by matching end points.
//
// Two kinds of joiner:
// - ring closers grow a sequence from a start chain until its last point
//   meets its first and return closed rings;
// - polyline joiners grow a sequence as far as it will go and return maximal
//   polylines, closed or not.
//
// Every joiner is a pure function of its chain array: it sets the chains'
// working flags, may reverse chains in place (swapping Deb and Fin and
// toggling Inverse), empties every chain's Poly and returns new arrays, so
// calls on different arrays may run in parallel.
#pragma once

#include <clipper.hpp>

#include <cstdint>
#include <vector>

#include "Tavjoin/records/WorkRecords.h"

namespace tavra::tavjoin {

using TIntPoint = ClipperLib::IntPoint;
using CTPath = ClipperLib::Path;
using CTPaths = ClipperLib::Paths;

// One point of a ring path of the relation rebuilding.
struct CPoint {
  std::int32_t X = 0;  // longitude, 1e-7 degree
  std::int32_t Y = 0;  // latitude, 1e-7 degree
  std::uint64_t RefIO = 0;
  std::int32_t InnerOuter = 2;  // 0 outer, 1 inner, 2 undecided
  bool PolyClip = false;        // the point comes from a cut piece
  bool Inverse = false;
  std::uint32_t Index = 0;  // number of the piece it comes from in its list
  friend bool operator==(const CPoint&, const CPoint&) = default;
};
using Path = std::vector<CPoint>;
using Paths = std::vector<Path>;

// Fields shared by the chain records. The number of points is Poly.size().
template <class EndPoint, class Points>
struct TChain {
  EndPoint Deb{};  // first point
  EndPoint Fin{};  // last point
  Points Poly;
  bool Inverse = false;  // the chain is used backwards
  bool Pris = false;     // the chain is used in a result
  bool Fait = false;     // the chain is in the sequence being grown
  std::uint32_t indPris = 0;
  std::uint32_t Num = 0;  // the caller's number, carried along
};

// Ends compared on X and Y only.
using TT0CtPath = TChain<TIntPoint, CTPath>;
// Ends are point keys (PackLoLa).
using TT0New = TChain<std::uint64_t, Path>;

struct TT0CarLoLa : TChain<std::uint64_t, TabUint64> {
  std::uint64_t OSMID = 0;
  TSegDirection Direction = TSegDirection::THorizontal;
  TRoleIO RoleIO = TRoleIO::NotIO;
};

// A chain over `points` with its ends taken from them (empty points leave the
// ends at their defaults).
TT0CtPath MakeCtPathChain(CTPath points, std::uint32_t num = 0);
TT0CarLoLa MakeCarLoLaChain(TabUint64 points, std::uint64_t osmId = 0);

// Closes chains into rings. `used` is the number of chains that ended in a
// ring; true when all did. Chains that close nothing are left out.
bool JoinChainsCtPath(std::vector<TT0CtPath>& chains, CTPaths& rings, std::size_t& used);

// Closes chains into rings and returns, after them in growth order, the open
// sequences that did not close; repeated consecutive points are removed and
// paths of fewer than 2 points dropped. `nums` receives the Num of every
// chain taken, in the order taken. True when every chain ended in a ring.
bool JoinChainsNew(std::vector<TT0New>& chains, Paths& paths, std::size_t& used, std::vector<std::uint32_t>& nums);

// JoinChainsNew over paths: each becomes a chain whose Num is the low 32 bits
// of its first point's RefIO. A single path comes back unchanged.
bool JoinPathsNew(const Paths& input, Paths& paths, std::size_t& used, std::vector<std::uint32_t>& nums);

// Joins chains of the same OSMID by their ends, reversing chains where
// needed, into maximal polylines without repeated consecutive keys.
std::vector<TabUint64> JoinChainsCarLoLa(std::vector<TT0CarLoLa>& chains);

// Joins chains head to tail only (never reversed, OSMID not looked at), so
// every polyline keeps its chains' direction; sets each chain's Num to its
// index first.
std::vector<TabUint64> JoinLinesCarLoLa(std::vector<TT0CarLoLa>& chains);

}  // namespace tavra::tavjoin
