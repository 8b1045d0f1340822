// The latitude extents of the shapes of the chains a tile pass draws, kept
// in one compact table per chain for the pass: every row band of the tile
// tests whether a shape can reach its rows (see RowBands.h) from the table
// instead of from the shape itself, so a band walks a few bytes per shape it
// does not draw. The table of a chain is built by the first band that asks
// for it, once, while the others wait; afterwards it is only read. The
// shapes' points must not change while the table is kept.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tavra::viewer {

class TChainStoreBis;

// The southmost and northmost latitude of each object of a chain, by the
// object's index; an object without points (or none at the index) takes
// every latitude, as a band never leaves it out.
class TChainLatitudes {
 public:
  explicit TChainLatitudes(const TChainStoreBis& chain);
  // True when the object at `index` lies wholly south of `low` or wholly
  // north of `high` (false for an index beyond the table).
  bool Misses(std::int32_t index, std::int64_t low, std::int64_t high) const noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= south_.size()) return false;
    const auto i = static_cast<std::size_t>(index);
    return north_[i] < low || south_[i] > high;
  }

 private:
  std::vector<std::int64_t> south_;
  std::vector<std::int64_t> north_;
};

// The tables of one tile pass, shared by its bands.
class TBandShapes {
 public:
  TBandShapes() = default;
  TBandShapes(const TBandShapes&) = delete;
  TBandShapes& operator=(const TBandShapes&) = delete;
  // The chain's table, built on the first call (safe from several threads).
  const TChainLatitudes& Of(const TChainStoreBis& chain);

 private:
  struct TEntry {
    std::once_flag Once;
    std::unique_ptr<TChainLatitudes> Table;
  };
  std::mutex lock_;
  std::unordered_map<const TChainStoreBis*, std::unique_ptr<TEntry>> tables_;
};

}  // namespace tavra::viewer
