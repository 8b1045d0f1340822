/*
 * Loads one store tile and makes its drawable objects. Bytes come from the tile's own file or from
 * a stretch of a packed file, are decoded into blocks, and have their way vertices rebuilt against
 * the header's box. BuildPtStore then makes one object per node and way of each block's first
 * group, and classification follows. The objects point into the blocks and the per-rule tables
 * borrow the objects, so content is released from the tables down to the blocks. Relation members
 * are looked up by block and index, with null for a position outside the tile.
 */
#include "viewer/foundation/tiles/MapTileOSM.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/StoreTileFile.h"
#include "UnitCommune/StoreError.h"
#include "UnitCommune/StoreMemberRef.h"
#include "platform/PosixFile.h"
#include "viewer/foundation/tiles/StoreNodes.h"
#include "viewer/foundation/base/TaskHandOver.h"

namespace tavra::viewer {

namespace {

// Latitudes south of this always get their clip bit (84 degrees south).
constexpr std::int64_t kSouthClipLatitude = -840'000'000;

pbf::TPrimitiveGroupLoLaRecord* FirstGroup(pbf::TPrimitiveBlockLoLaRecord& block) noexcept {
  return block.PrimitivegroupLoLa.empty() ? nullptr : &block.PrimitivegroupLoLa.front();
}

}  // namespace

// --- entries -------------------------------------------------------------------------------

TCarOsmFeature::TCarOsmFeature() : ChainFeature(std::make_unique<TChainStoreBis>()) {}
// The body runs before ChainFeature is destroyed, so the chain's list is already empty when the
// chain itself goes.
TCarOsmFeature::~TCarOsmFeature() {
  ReinitChaineStore(ChainFeature);
}
TCarOsmFeatureNode::TCarOsmFeatureNode() : ChainFeature(std::make_unique<TChainStoreNode>()) {}
TCarOsmFeatureNode::~TCarOsmFeatureNode() {
  ReinitChaineStore(ChainFeature);
}
TCarOsmFeatureNodePlace::TCarOsmFeatureNodePlace() : ChainFeature(std::make_unique<TChainStoreNodePlace>()) {}
TCarOsmFeatureNodePlace::~TCarOsmFeatureNodePlace() {
  ReinitChaineStore(ChainFeature);
}

// One of these numbers on a node makes BuildPtStore create a TPointStoreNodePlace instead of the
// plain TPointStoreNode.
bool IsPlaceNodeFeature(std::uint32_t node) noexcept {
  switch (node) {
    case 136:
    case 138:
    case 140:
    case 142:
    case 144:
    case 146:
    case 149:
    case 152:
    case 155:
    case 158:
    case 160:
      return true;
    default:
      return false;
  }
}

// Both ends of the range count: 95 and 105 match, 106 does not, 107 does.
bool IsBoundaryLineFeature(std::uint32_t line) noexcept {
  return (line >= 95 && line <= 105) || line == 107 || line == 188;
}

// --- the tile --------------------------------------------------------------------------------

MapTileOSM::~MapTileOSM() {
  // Members are destroyed in reverse order of declaration, which would free WayObjects and
  // NodeObjects before the tables that borrow them. Clean empties the tables first.
  Clean();
}

// The result is true even for a tile without data, so callers tell the two apart by PB. An
// exception from decoding leaves before PB or InitLanguage is set.
bool MapTileOSM::CarreOSMPBFNew(TMapStyle& style) {
  if (ReadPbf()) {
    BuildPtStore();
    RemplirNodeWayRelation(style);
  } else {
    PB = true;
  }
  InitLanguage = true;
  return true;
}

bool MapTileOSM::ReadPbf() {
  NbPrimitiveBlock = 0;
  std::vector<std::uint8_t> bytes;
  std::string where;
  if (ModeTile) {
    std::error_code ec;
    // The error_code overload reports a missing or unreachable path as false instead of throwing,
    // so an absent tile file is an ordinary "not found".
    if (TileOSM.empty() || !std::filesystem::is_regular_file(std::filesystem::path(TileOSM), ec)) return false;
    bytes = platform::ReadRegularFile(TileOSM, "the tile file");
    where = TileOSM;
  } else {
    if (!Stretch.File) return false;
    bytes = Stretch.File->ReadStretch(Stretch.Offset, Stretch.Size, "tile " + NomQRST);
    where = Stretch.File->Path().string() + " tile " + NomQRST;
  }
  const bool found = DecodeTileBytes(bytes.data(), bytes.size(), where);
  // Set after decoding because DecodeTileBytes starts with ReleaseContent, which puts PbfSize back
  // to 0.
  PbfSize = bytes.size();
  return found;
}

bool MapTileOSM::DecodeTileBytes(const std::uint8_t* data, std::size_t size, std::string_view where) {
  // Must come before the decode: it empties the block list and zeroes the box that OnHeader fills
  // in below.
  ReleaseContent();
  // Blobs of types other than the header and data blocks are skipped. The
  // header's box is what the blocks' way vertices are rebuilt against.
  pbf::TStoreTileDecoding how;
  how.StrictOrder = false;
  how.OnHeader = [this](const pbf::THeaderBlockRecord& header) {
    DepX = static_cast<std::int32_t>(header.Bbox.Left);
    FinX = static_cast<std::int32_t>(header.Bbox.Right);
    DepY = static_cast<std::int32_t>(header.Bbox.Bottom);
    FinY = static_cast<std::int32_t>(header.Bbox.Top);
  };
  // Two blocks run one after the other on the calling thread; three or more go to
  // HandedOverParallelFor. A body may therefore write only to what belongs to its own index, or to
  // state made for sharing such as the budget.
  const auto loop = [](std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count < kParallelBlockThreshold) {
      for (std::size_t i = 0; i < count; ++i) body(i);
    } else {
      HandedOverParallelFor(std::size_t{0}, count, body);
    }
  };
  how.Loop = loop;
  // The vertices the tile's roads gain are bounded by the tile's decoded size:
  // one budget for all its blocks, granted whole before any way draws from it,
  // so that whether a tile fits does not hang on the order its blocks are
  // decoded in, nor on which block holds the long roads.
  TAddedVertexBudget budget = AddedVertexBudget(0);
  how.OnBlock = [&budget](std::size_t, pbf::TPrimitiveBlockLoLaRecord&, const std::string&, std::size_t inflated) {
    GrantAddedVertices(budget, inflated);
  };
  const pbf::TStoreTileFrames frames = pbf::DecodeStoreTile(data, size, where, TPrimitiveBlockLoLa, how);
  const TTileBox box{DepX, DepY, FinX, FinY};
  // This second pass starts once DecodeStoreTile has returned, so the header's box is known and
  // each block has granted its share of the budget. The text from frames.At names the block in
  // error messages.
  loop(TPrimitiveBlockLoLa.size(), [&](std::size_t i) {
    pbf::TPrimitiveGroupLoLaRecord* group = FirstGroup(*TPrimitiveBlockLoLa[i]);
    if (group == nullptr) return;
    const std::string at = frames.At(i);
    for (auto& way : group->Wayslola) RebuildTileWayVertices(way, box, at, &budget);
  });
  NbPrimitiveBlock = static_cast<std::uint32_t>(TPrimitiveBlockLoLa.size());
  return !TPrimitiveBlockLoLa.empty();
}

// Needs freshly decoded blocks: NodeObjects and WayObjects are appended to here, and
// ReleaseContent is what empties them. The objects keep the addresses of string tables, nodes and
// ways, so the blocks must not be changed or moved while the objects live.
bool MapTileOSM::BuildPtStore() {
  NbNode = 0;
  NbWay = 0;
  NbNodeWay = 0;
  const std::size_t blocks = TPrimitiveBlockLoLa.size();
  // Sized before the loop so that each task fills its own slot and no task resizes a shared
  // vector.
  BlockObjects.assign(blocks, {});
  // Each block's objects are made on a task of their own (they read only their
  // block), then kept in block order, as one thread made them.
  struct TBlockMade {
    std::vector<std::unique_ptr<TPointStoreNode>> Nodes;
    std::vector<std::unique_ptr<TPointStoreBis>> Ways;
    std::uint32_t Vertices = 0;
  };
  std::vector<TBlockMade> made(blocks);
  auto buildBlock = [&](std::size_t b) {
    auto& block = TPrimitiveBlockLoLa[b];
    pbf::TPrimitiveGroupLoLaRecord* group = FirstGroup(*block);
    // The block keeps its empty slot, so later block numbers still match and NodeObject and
    // WayObject return null for it.
    if (group == nullptr) return;
    TBlockObjects& objects = BlockObjects[b];
    TBlockMade& own = made[b];
    objects.Nodes.reserve(group->Nodes.size());
    objects.Ways.reserve(group->Wayslola.size());
    own.Nodes.reserve(group->Nodes.size());
    own.Ways.reserve(group->Wayslola.size());
    for (auto& node : group->Nodes) {
      // One place feature among several is enough to choose the place object.
      const bool place = std::any_of(node.NodeFeature.begin(), node.NodeFeature.end(), IsPlaceNodeFeature);
      std::unique_ptr<TPointStoreNode> object =
          place ? std::make_unique<TPointStoreNodePlace>() : std::make_unique<TPointStoreNode>();
      object->ChargeNode(&block->Stringtable, &node);
      // The raw pointer stays valid after the move below, since moving a unique_ptr does not move
      // the object. Its position in the list equals the node's index in the group, which is what
      // NodeObject relies on.
      objects.Nodes.push_back(object.get());
      own.Nodes.push_back(std::move(object));
    }
    std::vector<TCoordLL> coords;
    for (auto& way : group->Wayslola) {
      auto object = std::make_unique<TPointStoreBis>();
      objects.Ways.push_back(object.get());
      object->SetTptsPrisVisible(false);
      object->SetClosed(false);
      const std::size_t n = way.LolaBis.size();
      // Most ways have no clip bit: the bit list is only made for those that do.
      std::unique_ptr<TClipBits> clip;
      coords.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        const pbf::TLoLaRecord& p = way.LolaBis[i];
        // A vertex is clipped when its Refs entry is 1 or it lies south of the limit. Refs may be
        // shorter than the vertex list, hence the bound check. A latitude of -850,000,000 gets the
        // bit; exactly -840,000,000 does not.
        if ((i < way.Refs.size() && way.Refs[i] == 1) || p.Lat < kSouthClipLatitude) {
          if (!clip) {
            clip = std::make_unique<TClipBits>();
            clip->SetSize(static_cast<std::int32_t>(n + 1));
          }
          clip->Set(static_cast<std::int32_t>(i), true);
        }
        // The store position is converted to global units at the same index, so clip bit i and
        // coords[i] describe the same vertex.
        coords[i] = MakeCoordLLRaw(StoreCoordToUnits(p.Lon), StoreCoordToUnits(p.Lat));
      }
      // A single vertex is no ring.
      if (n >= 2) object->SetClosed(way.LolaBis.front() == way.LolaBis.back());
      object->ChargeWay(&block->Stringtable, &way, coords);
      // Clip stays null when no vertex was flagged, so readers must test it first.
      object->Clip = std::move(clip);
      own.Ways.push_back(std::move(object));
      own.Vertices += static_cast<std::uint32_t>(n);
    }
  };
  if (blocks < kParallelBlockThreshold) {
    for (std::size_t b = 0; b < blocks; ++b) buildBlock(b);
  } else {
    HandedOverParallelFor(std::size_t{0}, blocks, buildBlock);
  }
  // Runs on one thread after the tasks have finished, so the tile's counters need no locking.
  // Blocks with 2 and 3 ways give an NbWay of 5, with the first block's 2 ways in front.
  for (TBlockMade& own : made) {
    NbNode += static_cast<std::uint32_t>(own.Nodes.size());
    NbWay += static_cast<std::uint32_t>(own.Ways.size());
    NbNodeWay += own.Vertices;
    for (auto& object : own.Nodes) NodeObjects.push_back(std::move(object));
    for (auto& object : own.Ways) WayObjects.push_back(std::move(object));
  }
  return true;
}

// Stop, BadFile, TileOSM, NomQRST, LoadedTask and LoadedDisk are left as they are; whoever reuses
// the slot has to set them.
void MapTileOSM::Clean() {
  Idx = ~std::uint64_t{0};
  URLOSM.clear();
  Stretch = {};
  ReleaseContent();
  // A reused slot never shows the previous tile's bridges or failure.
  PB = false;
  ZoomQRST = 0;
  Loaded.store(false, std::memory_order_release);
  LoadedHTTP.store(false, std::memory_order_release);
}

// The counter is shared by the tiles of the process, which keeps stamps distinct between tiles
// too. The first stamp is 1. Relaxed order is enough because only uniqueness matters, not the
// order of other memory.
std::uint64_t MapTileOSM::NextContentStamp() noexcept {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void MapTileOSM::ReleaseContent() noexcept {
  // The stamp changes before anything is freed, so a holder of old pointers that compares stamps
  // afterwards finds a mismatch.
  contentStamp_.store(NextContentStamp(), std::memory_order_release);
  // The tables borrow the objects, the objects point into the blocks: release
  // in that order.
  JOsmArea.clear();
  JOsmLine.clear();
  JOsmLineTunnel.clear();
  JOsmLineBridge.clear();
  JOsmNode.clear();
  JOsmNodePlace.clear();
  OsmRelArea1.clear();
  OsmRelBoundary1.clear();
  OsmRelLine1.clear();
  TOuter1.clear();
  AreaJosmIdx.clear();
  LineJosmIdx.clear();
  NodeJosmIdx.clear();
  BlockObjects.clear();
  WayObjects.clear();
  NodeObjects.clear();
  for (auto& block : TPrimitiveBlockLoLa) pbf::FinalizePrimitiveBlockLoLa(*block);
  TPrimitiveBlockLoLa.clear();
  NbPrimitiveBlock = 0;
  NbNode = NbRel = NbWay = NbNodeWay = 0;
  DepX = DepY = FinX = FinY = 0;
  PbfSize = 0;
  MaxBridgeLayer = -1;
  BridgeLayers.reset();
}

// --- members -----------------------------------------------------------------------------

namespace {

// The member pointer `elements` picks the list to search, so ways, nodes and relations share the
// same checks. The kind is compared first because an index is only meaningful within the list of
// its own kind. In a tile of 3 blocks, a reference to block 3 gives null.
template <typename Element>
const Element* MemberOf(const std::vector<std::unique_ptr<pbf::TPrimitiveBlockLoLaRecord>>& blocks,
                        const pbf::TRelationRecord& relation, std::size_t k, pbf::TMemberType type,
                        const std::vector<Element> pbf::TPrimitiveGroupLoLaRecord::*elements) noexcept {
  // Memids and Types are separate lists, so k is checked against both before either is read.
  if (k >= relation.Memids.size() || k >= relation.Types.size() || relation.Types[k] != type) return nullptr;
  const pbf::TMemberRef ref = pbf::SplitMemberRef(relation.Memids[k]);
  if (ref.Block >= blocks.size()) return nullptr;
  const auto& groups = blocks[ref.Block]->PrimitivegroupLoLa;
  const pbf::TPrimitiveGroupLoLaRecord* group = groups.empty() ? nullptr : &groups.front();
  if (group == nullptr || ref.Index >= (group->*elements).size()) return nullptr;
  return &(group->*elements)[ref.Index];
}

}  // namespace

// The pointer leads into the decoded block and is valid only until the content is released.
const pbf::TWayLoLaRecord* MapTileOSM::MemberWay(const pbf::TRelationRecord& relation, std::size_t k) const noexcept {
  return MemberOf(TPrimitiveBlockLoLa, relation, k, pbf::TMemberType::membertypeWAY,
                  &pbf::TPrimitiveGroupLoLaRecord::Wayslola);
}

const pbf::TNodeRecord* MapTileOSM::MemberNode(const pbf::TRelationRecord& relation, std::size_t k) const noexcept {
  return MemberOf(TPrimitiveBlockLoLa, relation, k, pbf::TMemberType::membertypeNODE,
                  &pbf::TPrimitiveGroupLoLaRecord::Nodes);
}

const pbf::TRelationRecord* MapTileOSM::MemberRelation(const pbf::TRelationRecord& relation,
                                                       std::size_t k) const noexcept {
  return MemberOf(TPrimitiveBlockLoLa, relation, k, pbf::TMemberType::membertypeRELATION,
                  &pbf::TPrimitiveGroupLoLaRecord::Relations);
}

// Also null before BuildPtStore has run, because BlockObjects is still empty then.
TPointStoreNode* MapTileOSM::NodeObject(std::size_t block, std::size_t index) const noexcept {
  if (block >= BlockObjects.size() || index >= BlockObjects[block].Nodes.size()) return nullptr;
  return BlockObjects[block].Nodes[index];
}

TPointStoreBis* MapTileOSM::WayObject(std::size_t block, std::size_t index) const noexcept {
  if (block >= BlockObjects.size() || index >= BlockObjects[block].Ways.size()) return nullptr;
  return BlockObjects[block].Ways[index];
}

TPointStoreBis* MapTileOSM::MemberWayObject(const pbf::TRelationRecord& relation, std::size_t k) const noexcept {
  // This check also proves that k lies inside Memids, which the next line indexes without a test
  // of its own.
  if (MemberWay(relation, k) == nullptr) return nullptr;
  const pbf::TMemberRef ref = pbf::SplitMemberRef(relation.Memids[k]);
  return WayObject(ref.Block, ref.Index);
}

TPointStoreNode* MapTileOSM::MemberNodeObject(const pbf::TRelationRecord& relation, std::size_t k) const noexcept {
  // As for ways, it must come before Memids is indexed.
  if (MemberNode(relation, k) == nullptr) return nullptr;
  const pbf::TMemberRef ref = pbf::SplitMemberRef(relation.Memids[k]);
  return NodeObject(ref.Block, ref.Index);
}

// Later node members overwrite earlier ones: with nodes at positions 2 and 5, center ends as the
// one at 5. Without a usable node member, center is left untouched and the result is false.
bool MapTileOSM::SearchAdminCentre(const pbf::TRelationRecord& relation, TCoordLL& center) const noexcept {
  bool found = false;
  for (std::size_t k = 0; k < relation.Memids.size(); ++k) {
    if (const pbf::TNodeRecord* node = MemberNode(relation, k)) {
      center = NodeRecordToCoordLL(*node);
      found = true;
    }
  }
  return found;
}

}  // namespace tavra::viewer
