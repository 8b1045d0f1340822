/*
 * Turns decoded node records into drawable objects holding a point in global units, while
 * borrowing the record and string table, which must outlive them.
 */
#include "viewer/foundation/tiles/StoreNodes.h"

#include "platform/Numeric.h"

namespace tavra::viewer {

TCoordLL NodeRecordToCoordLL(const pbf::TNodeRecord& node) noexcept {
  // Rounding happens once, on the scaled product: 10 becomes 5.4 and then 5.
  return MakeCoordLL(platform::RoundEven32(static_cast<long double>(node.Lon) * kStoreCoordToUnits),
                     platform::RoundEven32(static_cast<long double>(node.Lat) * kStoreCoordToUnits));
}

TPointStoreNode::~TPointStoreNode() {
  PtrWayNodePbf = nullptr;
  StrPbf = nullptr;
}

std::unique_ptr<TStoreWay> TPointStoreNode::NewOfSameClass() const {
  return std::make_unique<TPointStoreNode>();
}

void TPointStoreNode::ChargeNode(const pbf::TStringTableRecord* str, const pbf::TNodeRecord* node) {
  // Checked before any assignment, so a throw leaves the object unchanged.
  if (node == nullptr) throw ETavraException("ChargeNode: no node record");
  ID = node->Id;
  PtrWayNodePbf = node;
  StrPbf = str;
  Add(NodeRecordToCoordLL(*node));
}

void TPointStoreNode::BuildRel(const pbf::TStringTableRecord* str, const pbf::TRelationRecord* rel) {
  AddRelationOnce(PtrRelPbf, str, rel);
}

}  // namespace tavra::viewer
