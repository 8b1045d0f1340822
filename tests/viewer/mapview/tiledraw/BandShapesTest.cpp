// The shared latitude table of a tile pass: it leaves out exactly the ways
// that lie wholly south or north of a band's latitudes, never a way without
// points or a slot without a way, and every band that asks for a chain's
// table gets the one table, built once, also when they ask at once and share
// its build in slices.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/mapview/tiledraw/BandShapes.h"

namespace tavra::viewer {
namespace {

std::unique_ptr<TPointStoreBis> Way(std::initializer_list<TCoordLL> points) {
  auto way = std::make_unique<TPointStoreBis>();
  for (const TCoordLL& p : points) way->Add(p);
  return way;
}

TEST(BandShapes, LeavesOutOnlyWaysWhollyBeyondTheLatitudes) {
  TChainStoreBis chain;
  chain.Add(Way({{0, 100}, {5, 300}, {9, 200}}));  // 0: latitudes 100 to 300
  chain.Add(Way({{0, -50}}));                      // 1: one point at -50
  chain.Add(Way({}));                              // 2: no points
  chain.SetCount(4);                               // 3: no way
  const TChainLatitudes table(chain);
  struct Case {
    std::int32_t index;
    std::int64_t low, high;
    bool misses;
  };
  const Case cases[] = {
      {0, 301, 400, true},  {0, 300, 400, false},
      {0, 0, 99, true},     {0, 0, 100, false},
      {0, 150, 160, false}, {1, -50, -50, false},
      {1, -49, 10, true},   {1, -100, -51, true},
      {2, 0, 1, false},     {2, INT64_MIN, INT64_MIN, false},
      {3, 5, 6, false},     {4, 5, 6, false},
      {-1, 5, 6, false},    {0, 500, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "way " << c.index << " against " << c.low << " to " << c.high);
    EXPECT_EQ(table.Misses(c.index, c.low, c.high), c.misses);
  }
}

TEST(BandShapes, EveryBandGetsTheOneTableOfAChain) {
  TChainStoreBis first, second;
  first.Add(Way({{0, 10}, {0, 20}}));
  second.Add(Way({{0, 30}}));
  TBandShapes shapes;
  constexpr int kBands = 8;
  std::vector<const TChainLatitudes*> got(kBands * 2, nullptr);
  {
    std::vector<std::jthread> bands;
    for (int b = 0; b < kBands; ++b) {
      bands.emplace_back([&, b] {
        got[static_cast<std::size_t>(2 * b)] = &shapes.Of(first);
        got[static_cast<std::size_t>(2 * b + 1)] = &shapes.Of(second);
      });
    }
  }
  for (int b = 0; b < kBands; ++b) {
    EXPECT_EQ(got[static_cast<std::size_t>(2 * b)], got[0]);
    EXPECT_EQ(got[static_cast<std::size_t>(2 * b + 1)], got[1]);
  }
  EXPECT_NE(got[0], got[1]);
  EXPECT_TRUE(got[0]->Misses(0, 21, 40));
  EXPECT_FALSE(got[1]->Misses(0, 21, 40));
}

// Bands that ask at once share the slices of a chain's build: each gets the
// whole table only once every slice is in, whatever slices it took itself,
// for chains of one slice, of whole slices and with a short last slice.
TEST(BandShapes, BandsAskingAtOnceGetTheWholeTable) {
  constexpr auto kSlice = static_cast<std::int32_t>(TBandShapes::kSliceObjects);
  // Rounds give the bands' timing a few chances to catch a table handed out early.
  constexpr int kRounds = 10;
  for (const std::int32_t ways : {1, kSlice, 3 * kSlice, 3 * kSlice + 7}) {
    // Way i spans latitudes 10 i to 10 i + 5; every seventh has no points.
    TChainStoreBis chain;
    for (std::int32_t i = 0; i < ways; ++i) chain.Add(i % 7 == 3 ? Way({}) : Way({{0, 10 * i}, {1, 10 * i + 5}}));
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(::testing::Message() << ways << " ways, round " << round);
      TBandShapes shapes;
      constexpr int kBands = 8;
      std::vector<const TChainLatitudes*> got(kBands, nullptr);
      std::vector<int> wrong(kBands, 0);
      {
        std::vector<std::jthread> bands;
        for (int b = 0; b < kBands; ++b) {
          bands.emplace_back([&, b] {
            const TChainLatitudes& table = shapes.Of(chain);
            got[static_cast<std::size_t>(b)] = &table;
            // Read at once, before any join: every slice must be in.
            for (std::int32_t i = 0; i < ways; ++i) {
              const std::int64_t low = 10 * i, high = 10 * i + 5;
              const bool empty = i % 7 == 3;
              if (table.Misses(i, low, high) || table.Misses(i, high, high) || table.Misses(i, low, low) ||
                  table.Misses(i, high + 1, high + 9) != !empty || table.Misses(i, low - 9, low - 1) != !empty)
                ++wrong[static_cast<std::size_t>(b)];
            }
          });
        }
      }
      for (int b = 0; b < kBands; ++b) {
        EXPECT_EQ(got[static_cast<std::size_t>(b)], got[0]);
        EXPECT_EQ(wrong[static_cast<std::size_t>(b)], 0) << "band " << b;
      }
      EXPECT_EQ(got[0]->Size(), static_cast<std::size_t>(ways));
    }
  }
}

}  // namespace
}  // namespace tavra::viewer
