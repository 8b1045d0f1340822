// GSHHG's shorelines as gmt dumps them, made into land: the text read, the
// segments joined and closed along the box.
#include "tools/make-relief-tiles/CoastFromGshhg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestFolders.h"

namespace tavra::relieftiles {
namespace {

using startdata::GeoPoint;

// (lon, lat) in degrees as 1e-7 degree.
GeoPoint At(double lon, double lat) {
  return {static_cast<std::int32_t>(std::lround(lon * 1e7)), static_cast<std::int32_t>(std::lround(lat * 1e7))};
}

// Inside an odd number of rings.
bool OnGshhgLand(const startdata::LandRings& rings, double lon, double lat) {
  const double x = lon * 1e7, y = lat * 1e7;
  bool inside = false;
  for (const auto& ring : rings)
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
      const double x1 = ring[i].lon, y1 = ring[i].lat, x2 = ring[i + 1].lon, y2 = ring[i + 1].lat;
      if ((y1 > y) != (y2 > y) && x < x1 + (y - y1) * (x2 - x1) / (y2 - y1)) inside = !inside;
    }
  return inside;
}

struct GshhgPlace {
  double lon, lat;
  bool land;
};

struct ShoreCase {
  const char* name;
  std::vector<std::vector<GeoPoint>> segments;  // as gmt cuts them, land on their left
  bool cornerIsLand;                            // gmt's land mask at the south-west corner
  bool cornerAsked;                             // only without open chains
  std::vector<GshhgPlace> places;
};

TEST(CoastFromGshhg, ShorelinesAreJoinedAndClosedAlongTheBoxWithTheLandOnTheirLeft) {
  const FixedBox box{70'000'000, 436'000'000, 72'000'000, 438'000'000};  // 7.0 to 7.2 E, 43.6 to 43.8 N
  const ShoreCase cases[] = {
      {"a coast from the west edge to the east edge, cut at a bin and stored out of order, with an island "
       "and a lake",
       {{At(7.1, 43.65), At(7.15, 43.72), At(7.2, 43.7)},
        {At(7.0, 43.7), At(7.05, 43.72), At(7.1, 43.65)},
        {At(7.04, 43.62), At(7.06, 43.62), At(7.06, 43.64), At(7.04, 43.64), At(7.04, 43.62)},
        {At(7.14, 43.76), At(7.14, 43.78), At(7.16, 43.78), At(7.16, 43.76), At(7.14, 43.76)}},
       false,
       false,
       {{7.02, 43.78, true},
        {7.1, 43.68, true},
        {7.1, 43.62, false},
        {7.05, 43.63, true},
        {7.15, 43.77, false},
        {7.19, 43.79, true}}},
      {"land in the south-west and the north-east corners, sea between: two rings",
       {{At(7.1, 43.6), At(7.0, 43.7)}, {At(7.1, 43.8), At(7.2, 43.7)}},
       false,
       false,
       {{7.02, 43.62, true}, {7.18, 43.78, true}, {7.1, 43.7, false}, {7.02, 43.78, false}, {7.18, 43.62, false}}},
      {"an island alone at sea",
       {{At(7.05, 43.65), At(7.15, 43.65), At(7.1, 43.75), At(7.05, 43.65)}},
       false,
       true,
       {{7.1, 43.7, true}, {7.02, 43.62, false}, {7.19, 43.79, false}}},
      {"a lake alone on land",
       {{At(7.05, 43.65), At(7.1, 43.75), At(7.15, 43.65), At(7.05, 43.65)}},
       true,
       true,
       {{7.1, 43.7, false}, {7.02, 43.62, true}, {7.19, 43.79, true}}},
      {"nothing but land", {}, true, true, {{7.1, 43.7, true}}},
  };
  for (const ShoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool asked = false;
    const startdata::LandRings rings = LandOfShorelines(c.segments, box, [&] {
      asked = true;
      return c.cornerIsLand;
    });
    EXPECT_EQ(asked, c.cornerAsked);
    for (const auto& ring : rings) EXPECT_EQ(ring.front(), ring.back()) << "a ring left open";
    for (const GshhgPlace& p : c.places)
      EXPECT_EQ(OnGshhgLand(rings, p.lon, p.lat), p.land) << "at " << p.lon << ", " << p.lat;
  }
}

TEST(CoastFromGshhg, ReadsGmtsSegmentsAndRefusesAnythingElse) {
  const auto segments = ShorelinesOfGmtText(
      "> Shore Bin # 3964, Level 1\n7.5\t43.7746636426\n7.50077058061 43.7754482338\n"
      "> Shore Bin # 3964, Level 1\n8 43.8723430228\r\n8 43.8723430228\n8.17 44\n",
      "fixture");
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0], (std::vector<GeoPoint>{{75'000'000, 437'746'636}, {75'007'706, 437'754'482}}));
  EXPECT_EQ(segments[1].size(), 2u) << "a repeated point is kept once";
  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"> Shore\n7.5 north\n", "line 2"},
      {"7.5 43.7\n", "line 1"},
      {"> Shore\n7.5 43.7 12\n", "no shoreline point"},
      {"> Shore\n7.5 93.7\n", "off the globe"},
      {"> Shore\npscoast [ERROR]: No GSHHG databases available\n", "No GSHHG databases"},
  };
  for (const auto& b : bad) {
    try {
      ShorelinesOfGmtText(b.text, "fixture");
      ADD_FAILURE() << "no error for " << b.text;
    } catch (const CoastError& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("fixture"), std::string::npos) << e.what();
    }
  }
}

TEST(CoastFromGshhg, SaysWhatIsWrongWithTheProgramOrTheBox) {
  const struct {
    const char* name;
    FixedBox box;
    std::filesystem::path gmt;
    const char* message;
  } cases[] = {
      {"gmt missing", {70'000'000, 436'000'000, 72'000'000, 438'000'000}, "/nonexistent/no-such-gmt", "no-such-gmt"},
      {"a box beyond the antimeridian", {1'790'000'000, 0, 1'810'000'000, 10'000'000}, {}, "not a box on the globe"},
      {"an empty box", {70'000'000, 436'000'000, 70'000'000, 438'000'000}, {}, "not a box on the globe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GshhgTools tools;
    tools.gmt = c.gmt;
    try {
      GshhgLandOfBox(c.box, GshhgDetail{'h', 0}, tools);
      ADD_FAILURE() << "no error";
    } catch (const CoastError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// When gmt fails at the full resolution the high one is asked for, and the
// land says why; gmt runs with its user folder in the work folder, which goes
// with it. A stand-in gmt fails at the full resolution and draws, at the
// high one, a shore across the box with the land north of it.
TEST(CoastFromGshhg, TheFullResolutionFallsBackToTheHighOneSayingWhy) {
  const std::filesystem::path folder = testing::FreshTestFolder("fake-gmt");
  const std::filesystem::path record = folder / "userdirs.txt";
  GshhgTools tools;
  tools.gmt = folder / "gmt";
  std::ofstream(tools.gmt) << "#!/bin/sh\n"
                           << "echo \"$GMT_USERDIR\" >> '" << record.string() << "'\n"
                           << "case \" $* \" in *\" -Df \"*) echo 'coast: ran longer than it may' >&2; exit 1;; esac\n"
                           << "printf '> Shore Bin # 1, Level 1\\n7.0 43.7\\n7.2 43.7\\n'\n";
  std::filesystem::permissions(tools.gmt, std::filesystem::perms::owner_all);
  const GshhgLand land = GshhgLandOfBox({70'000'000, 436'000'000, 72'000'000, 438'000'000}, GshhgDetail{'f', 0}, tools);
  EXPECT_EQ(land.resolution, 'h');
  EXPECT_NE(land.fallback.find("full resolution failed"), std::string::npos) << land.fallback;
  EXPECT_NE(land.fallback.find("ran longer than it may"), std::string::npos) << land.fallback;
  ASSERT_EQ(land.rings.size(), 1u);
  // Both runs had a user folder of their own, gone with the work folder.
  std::ifstream in(record);
  std::vector<std::string> folders;
  for (std::string line; std::getline(in, line);) folders.push_back(line);
  ASSERT_EQ(folders.size(), 2u);
  for (const std::string& user : folders) {
    EXPECT_EQ(std::filesystem::path(user).filename(), "gmt-user") << user;
    EXPECT_FALSE(std::filesystem::exists(user)) << user;
  }
  // Asked for the high resolution, gmt gives it and nothing is said.
  const GshhgLand high = GshhgLandOfBox({70'000'000, 436'000'000, 72'000'000, 438'000'000}, GshhgDetail{'h', 0}, tools);
  EXPECT_EQ(high.resolution, 'h');
  EXPECT_TRUE(high.fallback.empty()) << high.fallback;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavra::relieftiles
