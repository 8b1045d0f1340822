#include "viewer/foundation/projection/FlatPixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {
namespace {

constexpr std::int32_t kLatLimit = kFlatLatitudeLimit;
constexpr std::int32_t kDeg = 5'400'000;

// Pixels per global unit at a web zoom level, and the scale's upper limit.
long double ScaleAtZoom(int zoom) {
  return 256.0L * static_cast<long double>(std::int64_t{1} << zoom) / static_cast<long double>(kUnits360Degrees);
}

const std::array<long double, 9> kScales{ScaleAtZoom(0),  ScaleAtZoom(5),         ScaleAtZoom(10),
                                         ScaleAtZoom(14), ScaleAtZoom(16),        ScaleAtZoom(18),
                                         ScaleAtZoom(20), 0.3333333333333333333L, 3.0L};

// Latitudes over the whole range, crowded near the poles, the equator and a
// city at 43.7 N, where views are drawn.
std::vector<std::int32_t> SampleLatitudes() {
  std::mt19937 random(20261214);
  std::uniform_int_distribution<std::int32_t> any(-kLatLimit, kLatLimit);
  std::uniform_int_distribution<std::int32_t> near(-kDeg / 10, kDeg / 10);
  std::vector<std::int32_t> lats{-kLatLimit, kLatLimit, -kLatLimit + 1, kLatLimit - 1, 0, 1, -1};
  for (int i = 0; i < 4000; ++i) {
    lats.push_back(any(random));
    lats.push_back(236'169'000 + near(random));
    lats.push_back(kLatLimit - std::abs(near(random)));
    lats.push_back(near(random));
  }
  return lats;
}

TEST(FlatPixels, MercatorRowsEqualTheLongDoubleRowsAtEveryScale) {
  const std::vector<std::int32_t> lats = SampleLatitudes();
  for (long double scale : kScales) {
    // Origins: none, a view centred on the city, and one far down the world.
    const auto city = static_cast<std::int64_t>(MercatorOrdinate(236'169'000) * scale);
    for (std::int64_t origin : {std::int64_t{0}, city + 540, std::int64_t{3'000'000'017}}) {
      for (std::int32_t lat : lats) {
        ASSERT_EQ(MercatorRow(lat, origin, scale), MercatorRowExact(lat, origin, scale))
            << "latitude " << lat << ", scale " << static_cast<double>(scale) << ", origin " << origin;
      }
    }
  }
}

TEST(FlatPixels, ColumnsEqualTheLongDoubleColumnsIncludingTies) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int64_t> units(-std::int64_t{kUnits360Degrees}, std::int64_t{kUnits360Degrees});
  for (long double scale : kScales) {
    for (std::int64_t origin : {std::int64_t{0}, std::int64_t{960}, std::int64_t{-2'000'000'011}}) {
      for (int i = 0; i < 4000; ++i) {
        const std::int64_t u = units(random);
        ASSERT_EQ(FlatPixel(u, origin, scale), FlatPixelExact(u, origin, scale))
            << "units " << u << ", scale " << static_cast<double>(scale) << ", origin " << origin;
      }
    }
  }
  // Exact halves round to the even neighbour, as the long double form does.
  struct Tie {
    std::int64_t units, origin;
    long double scale;
    std::int64_t pixel;
  };
  for (const Tie& c : {Tie{1, 0, 0.5L, 0}, Tie{3, 0, 0.5L, 2}, Tie{-1, 0, 0.5L, 0}, Tie{-3, 10, 0.5L, 8},
                       Tie{5, 100, 0.25L * 2, 102}, Tie{7, 0, 1.5L, 10}}) {
    EXPECT_EQ(FlatPixel(c.units, c.origin, c.scale), c.pixel) << c.units << " x " << static_cast<double>(c.scale);
  }
}

TEST(FlatPixels, TheEquatorIsTheOriginRow) {
  for (long double scale : kScales) EXPECT_EQ(MercatorRow(0, 1234, scale), 1234);
}

// Tables over a city's view, a whole world and a band by the pole, read inside,
// outside and for a view they were not built for: every row is the computed one.
TEST(FlatPixels, RowTablesGiveTheComputedRows) {
  struct Band {
    const char* name;
    std::int32_t south, north;
  };
  const std::vector<std::int32_t> lats = SampleLatitudes();
  for (const Band& band : {Band{"city", 235'000'000, 237'300'000}, Band{"world", -kLatLimit, kLatLimit},
                           Band{"pole", 470'000'000, kLatLimit}, Band{"narrow", 236'169'000, 236'169'003}}) {
    for (long double scale : kScales) {
      const auto origin = static_cast<std::int64_t>(MercatorOrdinate(236'169'000) * scale) + 540;
      TMercatorRowTable table;
      table.Build(origin, scale, band.south, band.north);
      for (std::int32_t lat : lats) {
        ASSERT_EQ(table.Row(lat, origin, scale), MercatorRowExact(lat, origin, scale))
            << band.name << ": latitude " << lat << ", scale " << static_cast<double>(scale);
      }
      for (std::int32_t lat : {band.south, band.north, band.south - 1, band.north + 1}) {
        EXPECT_EQ(table.Row(lat, origin + 7, scale), MercatorRowExact(lat, origin + 7, scale)) << band.name;
        EXPECT_EQ(table.Row(lat, origin, scale * 2), MercatorRowExact(lat, origin, scale * 2)) << band.name;
      }
    }
  }
  TMercatorRowTable empty;
  EXPECT_EQ(empty.Row(236'169'000, 10, kScales[5]), MercatorRowExact(236'169'000, 10, kScales[5]));
}

}  // namespace
}  // namespace tavra::viewer
