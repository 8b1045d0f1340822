/*
 * Records the latitude span of a chain's objects once and hands the same table to each band that
 * asks.
 */
#include "viewer/render/raster/BandShapes.h"

#include <limits>

#include "viewer/foundation/tiles/StoreBis.h"

namespace tavra::viewer {

TChainLatitudes::TChainLatitudes(const TChainStoreBis& chain) {
  const auto n = static_cast<std::size_t>(std::max(chain.Count(), 0));
  // An object skipped below keeps this widest span, so Misses is false for it whatever the band.
  south_.assign(n, std::numeric_limits<std::int64_t>::min());
  north_.assign(n, std::numeric_limits<std::int64_t>::max());
  for (std::size_t i = 0; i < n; ++i) {
    const TPointStoreBis* object = chain.At(static_cast<std::int32_t>(i));
    TCoordLL low, high;
    if (object == nullptr || !object->PointExtent(low, high)) continue;
    south_[i] = low.YLa;
    north_[i] = high.YLa;
  }
}

const TChainLatitudes& TBandShapes::Of(const TChainStoreBis& chain) {
  TEntry* entry = nullptr;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    std::unique_ptr<TEntry>& slot = tables_[&chain];
    if (!slot) slot = std::make_unique<TEntry>();
    entry = slot.get();
  }
  // Built after the lock is released, so a build holds up only callers wanting this same chain.
  std::call_once(entry->Once, [&] { entry->Table = std::make_unique<TChainLatitudes>(chain); });
  return *entry->Table;
}

}  // namespace tavra::viewer
