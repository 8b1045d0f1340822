/*
 * Builds tables of the south and north latitudes of a chain's shapes and hands them to the row
 * bands of a tile. Of finds or makes the chain's entry under the lock, sizes its table once, then
 * lets the callers claim slices through a shared counter. A table is returned only when SlicesDone
 * has reached Slices, so no caller reads a half-filled one.
 */
#include "viewer/mapview/tiledraw/BandShapes.h"

#include <algorithm>
#include <limits>

#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"

namespace tavra::viewer {

TChainLatitudes::TChainLatitudes(const TChainStoreBis& chain)
    : TChainLatitudes(static_cast<std::size_t>(std::max(chain.Count(), 0))) {
  Fill(chain, 0, Size());
}

TChainLatitudes::TChainLatitudes(std::size_t count)
    : south_(count, std::numeric_limits<std::int64_t>::min()),
      north_(count, std::numeric_limits<std::int64_t>::max()) {}

void TChainLatitudes::Fill(const TChainStoreBis& chain, std::size_t first, std::size_t last) noexcept {
  last = std::min({last, Size(), static_cast<std::size_t>(std::max(chain.Count(), 0))});
  for (std::size_t i = first; i < last; ++i) {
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
    // The pointer stays good after the lock is released: entries live behind unique_ptr, so a
    // rehash of the map does not move them.
    entry = slot.get();
  }
  std::call_once(entry->Sized, [&] {
    entry->Table = std::make_unique<TChainLatitudes>(static_cast<std::size_t>(std::max(chain.Count(), 0)));
    // Rounded up: 513 objects give 2 slices, the second clamped by Fill; an empty chain gives 0,
    // which SlicesDone equals at once.
    entry->Slices = (entry->Table->Size() + kSliceObjects - 1) / kSliceObjects;
  });
  TChainLatitudes& table = *entry->Table;
  const std::size_t slices = entry->Slices;
  if (entry->SlicesDone.load(std::memory_order_acquire) == slices) return table;
  // Take slices while any are left; the one that fills the last wakes the waiting.
  for (std::size_t k = entry->NextSlice.fetch_add(1, std::memory_order_relaxed); k < slices;
       k = entry->NextSlice.fetch_add(1, std::memory_order_relaxed)) {
    table.Fill(chain, k * kSliceObjects, (k + 1) * kSliceObjects);
    // The release half makes the latitudes written by Fill visible to threads that read the final
    // count with acquire.
    if (entry->SlicesDone.fetch_add(1, std::memory_order_acq_rel) + 1 == slices) entry->SlicesDone.notify_all();
  }
  for (std::size_t done = entry->SlicesDone.load(std::memory_order_acquire); done < slices;
       done = entry->SlicesDone.load(std::memory_order_acquire))
    entry->SlicesDone.wait(done, std::memory_order_acquire);
  return table;
}

const TChainLatitudes* BandLatitudes(const TTracePoly& t, const TChainStoreBis& chain) {
  if (t.BandShapes() == nullptr || !t.BandMayLeaveOut()) return nullptr;
  return &t.BandShapes()->Of(chain);
}

}  // namespace tavra::viewer
