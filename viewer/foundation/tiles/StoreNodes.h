// Drawable objects of tagged OSM nodes of a decoded tile, drawn with a symbol
// or a label by a node rule, and the chains a node rule collects in one tile.
//
// Units of a node's position: a decoded node record keeps its Lon and Lat as
// decoded (1e-7 degree) for its whole life. Charging an object never writes to
// the record, so a record charged again (a tile classified once more, a node
// taken by a second rule) gives the same point instead of a position scaled
// twice. Whatever needs a node's position in global units (the tile decoder,
// the hit search, the member lists and texts of a selection) takes it from the
// node's drawable object (the tile's NodeObject, whose point is the
// position) or from NodeRecordToCoordLL(record); nothing reads the record's
// Lon and Lat as global units or scales them itself.
#pragma once

#include <cstdint>
#include <memory>

#include "UnitCommune/pbPBFMessages.h"
#include "viewer/foundation/tiles/StoreBis.h"

namespace tavra::viewer {

// A node record's position (1e-7 degree as decoded) in global units: each
// coordinate times 0.54, to nearest with ties to even. The record is only read.
TCoordLL NodeRecordToCoordLL(const pbf::TNodeRecord& node) noexcept;

class TPointStoreNode : public TStoreWay {
 public:
  static constexpr std::uint8_t kTptsPrisVisible = 0x10;

  TPointStoreNode() = default;
  ~TPointStoreNode() override;

  TZoomFlags FaitVisible = ZoomFlagsFilled(0);
  TZoomFlags NoVisible = ZoomFlagsFilled(1);
  TZoomFlags FaitVisiblePng = ZoomFlagsFilled(0);
  TZoomFlags NoVisiblePng = ZoomFlagsFilled(1);
  std::int64_t ID = 0;
  std::uint8_t BoolPtStore = 0;
  const pbf::TNodeRecord* PtrWayNodePbf = nullptr;
  const pbf::TStringTableRecord* StrPbf = nullptr;
  pbf::TabPRelationStringRecord PtrRelPbf;
  std::unique_ptr<TNameRef> NameRef1;

  bool TptsPrisVisible() const noexcept { return (BoolPtStore & kTptsPrisVisible) != 0; }
  void SetTptsPrisVisible(bool on) noexcept {
    BoolPtStore = static_cast<std::uint8_t>(on ? (BoolPtStore | kTptsPrisVisible) : (BoolPtStore & ~kTptsPrisVisible));
  }

  // Id, record and table are kept; the node's position in global units
  // becomes the object's point. The record itself is left as decoded, so
  // charging it again gives the same point.
  void ChargeNode(const pbf::TStringTableRecord* str, const pbf::TNodeRecord* node);
  void BuildRel(const pbf::TStringTableRecord* str, const pbf::TRelationRecord* rel);

 protected:
  std::unique_ptr<TStoreWay> NewOfSameClass() const override;
};

class TChainStoreNode : public TOrderedChainOf<TPointStoreNode> {};

}  // namespace tavra::viewer
