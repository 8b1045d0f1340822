// Drawable place nodes (cities, towns, villages ...) with the population and
// area that rank their labels, and the chains kept in descending order.
#pragma once

#include <cstdint>
#include <memory>

#include "viewer/foundation/tiles/StoreNodes.h"

namespace tavra::viewer {

class TPointStoreNodePlace : public TPointStoreNode {
 public:
  std::int32_t Population = 0;
  std::int32_t pixpopGU = 0;
  float AreaPolym = 0.0f;  // area of the place's polygon

 protected:
  std::unique_ptr<TStoreWay> NewOfSameClass() const override;
};

class TChainStoreNodePlace : public TOrderedChainOf<TPointStoreNodePlace> {
 public:
  // Inserts before the first place of smaller or equal population (a new
  // place goes before equal ones); Ordre stays 0, 1, 2 ... in chain order.
  void AddTriPop(std::unique_ptr<TPointStoreNodePlace> place);
  // The same by AreaPolym.
  void AddTriAreaKm(std::unique_ptr<TPointStoreNodePlace> place);

 private:
  template <typename Key>
  void InsertDescending(std::unique_ptr<TPointStoreNodePlace> place, Key key);
};

}  // namespace tavra::viewer
