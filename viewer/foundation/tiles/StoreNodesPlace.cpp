/*
 * Keeps chains of place nodes in descending order of population or area by linear search and
 * insertion.
 */
#include "viewer/foundation/tiles/StoreNodesPlace.h"

namespace tavra::viewer {

std::unique_ptr<TStoreWay> TPointStoreNodePlace::NewOfSameClass() const {
  return std::make_unique<TPointStoreNodePlace>();
}

template <typename Key>
void TChainStoreNodePlace::InsertDescending(std::unique_ptr<TPointStoreNodePlace> place, Key key) {
  if (!place) throw ETavraException("TChainStoreNodePlace: no place to insert");
  // Read before place is moved away.
  const auto own = key(*place);
  std::int32_t at = Count();
  // Into 900, 500, 100 a new 500 goes at index 1; with nothing smaller or equal it goes last. This
  // needs a chain already sorted by the same key, so do not mix the two Add methods.
  for (std::int32_t i = 0; i < Count(); ++i) {
    const TPointStoreNodePlace* other = At(i);
    if (other != nullptr && key(*other) <= own) {
      at = i;
      break;
    }
  }
  Insert(at, std::move(place));
  ExtendOrdre();
}

void TChainStoreNodePlace::AddTriPop(std::unique_ptr<TPointStoreNodePlace> place) {
  InsertDescending(std::move(place), [](const TPointStoreNodePlace& p) { return p.Population; });
}

void TChainStoreNodePlace::AddTriAreaKm(std::unique_ptr<TPointStoreNodePlace> place) {
  InsertDescending(std::move(place), [](const TPointStoreNodePlace& p) { return p.AreaPolym; });
}

}  // namespace tavra::viewer
