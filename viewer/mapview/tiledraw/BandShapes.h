// The latitude extents of the shapes of the chains a tile pass draws, kept
// in one compact table per chain for the pass: every row band of the tile
// tests whether a shape can reach its rows (see RowBands.h) from the table
// instead of from the shape itself, so a band walks a few bytes per shape it
// does not draw. The table of a chain is built once, in slices of objects:
// every band that asks for it while it is being built takes the slices left
// and then waits for those the others took, so the bands that meet a chain
// at once share its build instead of waiting for one of them. Afterwards it
// is only read. The shapes' points must not change while the table is kept.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tavra::viewer {

class TChainStoreBis;
class TTracePoly;

// The southmost and northmost latitude of each object of a chain, by the
// object's index; an object without points (or none at the index) takes
// every latitude, as a band never leaves it out.
class TChainLatitudes {
 public:
  explicit TChainLatitudes(const TChainStoreBis& chain);
  // A table of `count` objects that take every latitude until Fill.
  explicit TChainLatitudes(std::size_t count);
  // Enters the objects [first, last) of the chain (clamped to the table).
  // Threads may fill slices that do not overlap at once.
  void Fill(const TChainStoreBis& chain, std::size_t first, std::size_t last) noexcept;
  std::size_t Size() const noexcept { return south_.size(); }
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
  // Objects per slice of a table's build.
  static constexpr std::size_t kSliceObjects = 512;
  // The chain's table, whole when it returns (safe from several threads:
  // callers during the build share its slices).
  const TChainLatitudes& Of(const TChainStoreBis& chain);

 private:
  struct TEntry {
    std::once_flag Sized;
    std::unique_ptr<TChainLatitudes> Table;
    std::size_t Slices = 0;
    std::atomic<std::size_t> NextSlice{0};
    std::atomic<std::size_t> SlicesDone{0};
  };
  std::mutex lock_;
  std::unordered_map<const TChainStoreBis*, std::unique_ptr<TEntry>> tables_;
};

// The chain's latitude table when the drawing object's MissesBand would test
// its objects with it: null without shared tables (SetBandShapes), without
// band latitudes or while a pattern is drawn. Its Misses(index,
// t.BandLatLow(), t.BandLatHigh()) is then MissesBand of the object at that
// index.
const TChainLatitudes* BandLatitudes(const TTracePoly& t, const TChainStoreBis& chain);

}  // namespace tavra::viewer
