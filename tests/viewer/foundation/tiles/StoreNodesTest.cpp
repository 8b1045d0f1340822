// Drawable node and place objects and their chains.
#include "viewer/foundation/tiles/StoreNodesPlace.h"

#include <gtest/gtest.h>

using namespace tavra::viewer;
namespace pbf = tavra::pbf;

namespace {
std::unique_ptr<TPointStoreNodePlace> Place(std::int64_t id, std::int32_t population, float area = 0.0f) {
  auto p = std::make_unique<TPointStoreNodePlace>();
  p->ID = id;
  p->Population = population;
  p->AreaPolym = area;
  return p;
}
}  // namespace

TEST(PointStoreNode, ChargeNodeLeavesTheRecordAlone) {
  pbf::TStringTableRecord table;
  pbf::TNodeRecord node;
  node.Id = 5;
  node.Lat = 525'000'000;  // 52.5 degrees
  node.Lon = -74'000'001;
  const pbf::TNodeRecord before = node;
  TPointStoreNode a, b;
  a.ChargeNode(&table, &node);
  b.ChargeNode(&table, &node);  // a second charge of the same record
  EXPECT_EQ(node, before);
  ASSERT_EQ(a.Count(), 1);
  EXPECT_EQ(a.GetCoordLL(0), (TCoordLL{-39'960'001, 283'500'000}));
  EXPECT_EQ(b.GetCoordLL(0), a.GetCoordLL(0));
  // A later reader of the record gets the same global units through the record.
  EXPECT_EQ(NodeRecordToCoordLL(*a.PtrWayNodePbf), a.GetCoordLL(0));
  EXPECT_EQ(a.ID, 5);
  EXPECT_EQ(a.PtrWayNodePbf, &node);
  EXPECT_EQ(a.StrPbf, &table);
  EXPECT_THROW(a.ChargeNode(&table, nullptr), ETavraException);
}

TEST(PointStoreNode, RoundsTiesToEven) {
  struct Case {
    std::int64_t in;
    std::int32_t out;
  } cases[] = {{25, 14}, {75, 40}, {-25, -14}, {1, 1}, {0, 0}};  // 13.5 -> 14, 40.5 -> 40
  for (const auto& c : cases) {
    pbf::TNodeRecord node;
    node.Lon = c.in;
    EXPECT_EQ(NodeRecordToCoordLL(node).XLo, c.out) << c.in;
  }
}

TEST(PointStoreNode, BuildRelAndDefaults) {
  TPointStoreNode n;
  EXPECT_EQ(n.NoVisiblePng[5], 1);
  EXPECT_FALSE(n.TptsPrisVisible());
  pbf::TRelationRecord r;
  n.BuildRel(nullptr, &r);
  n.BuildRel(nullptr, &r);
  EXPECT_EQ(n.PtrRelPbf.size(), 1u);
  TPointStoreNodePlace p;
  EXPECT_EQ(p.Population, 0);
  EXPECT_EQ(p.AreaPolym, 0.0f);
}

TEST(ChainStoreNodePlace, SortedInsertsPutNewPlacesBeforeEqualOnes) {
  TChainStoreNodePlace chain;
  chain.AddTriPop(Place(1, 500));
  chain.AddTriPop(Place(2, 2000));
  chain.AddTriPop(Place(3, 2000));
  chain.AddTriPop(Place(4, 100));
  std::vector<std::int64_t> ids;
  for (int i = 0; i < chain.Count(); ++i) ids.push_back(chain.At(i)->ID);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 2, 1, 4}));
  EXPECT_EQ(chain.Ordre, (std::vector<std::int32_t>{0, 1, 2, 3}));

  TChainStoreNodePlace areas;
  areas.AddTriAreaKm(Place(9, 0, 3.5f));
  EXPECT_EQ(areas.Count(), 1);
  EXPECT_EQ(areas.Ordre, (std::vector<std::int32_t>{0}));
  areas.AddTriAreaKm(Place(8, 0, 7.0f));
  EXPECT_EQ(areas.At(0)->ID, 8);

  // A chain that only borrows its objects lets them go without freeing them.
  auto borrowed = std::make_unique<TChainStoreNodePlace>();
  borrowed->Add(std::unique_ptr<TPointStoreNodePlace>(chain.At(0)));
  ReinitChaineStore(borrowed);
  EXPECT_EQ(chain.At(0)->ID, 3);  // still alive, owned by `chain`

  // Reading beyond the end creates an object of the chain's class.
  TChainStoreNode nodes;
  EXPECT_NE(nodes.Chain(2), nullptr);
  EXPECT_EQ(nodes.Count(), 3);
}
