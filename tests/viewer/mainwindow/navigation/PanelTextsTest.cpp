// The status panels' texts, the attribution line per source and the band
// changes the zoom event acts on.
#include <gtest/gtest.h>

#include <string>

#include "viewer/mainwindow/navigation/Attribution.h"
#include "viewer/mainwindow/navigation/MapEventState.h"
#include "viewer/mainwindow/navigation/StatusTexts.h"

namespace tavra::viewer {
namespace {

// Each pair holds the produced text and the exact expected one, including leading and trailing
// spaces. Degrees are padded to three integer digits and rounded to eight decimals, and a value
// that rounds to zero loses its minus sign. With the flag set, an elevation counts thirds of a
// metre: 404 / 3 = 134.67 shows as 135. Memory is given in bytes and shown in units of 1,048,576,
// so 3 << 30 becomes 3072.
TEST(StatusTexts, PanelTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {ZoomPanelText(14), "Zoom : 14"},
      {BandPanelText("Z12Z15", {3, 25}, 2100), " Z12Z15 3s 25m Alt: 2100"},
      {BandPanelText("Z3Z6", kStartReliefResolution, 12345), " Z3Z6 432s 6400m Alt: 12345"},
      {DegreesText(7.42L), " 007.42000000"},
      {DegreesText(-7.123456789L), " -007.12345679"},
      {DegreesText(0), " 000.00000000"},
      {DegreesText(-0.000000001L), " 000.00000000"},
      {ElevationText(135, false), " 135 m"},
      {ElevationText(404, true), " 135 m"},  // 134.67
      {ElevationText(-9, true), " -3 m"},
      {MemoryText(3LL << 30, (5LL << 20) + 1000), "Memory: Avail 3072 Used 5"},
      {DownloadText(0, 0), "0 0 Mo"},
      {DownloadText(12, 3 * 1'048'576 + 524'288), "12 4 Mo"},  // 3.5: to even
      {DownloadText(1, 1'048'576 * 5 / 2), "1 2 Mo"},
      {FailedTilesHint(0), ""},
      {FailedTilesHint(1), "1 tile of the view failed to load"},
      {FailedTilesHint(12), "12 tiles of the view failed to load"},
      // Ten paints summed in nanoseconds: the average in whole milliseconds.
      {SpeedText(10 * 42'000'000LL), "Speed: 42 ms "},
      {SpeedText(10 * 2'500'000LL), "Speed: 2 ms "},  // 2.5: to even
      {SpeedText(10 * 12'345'600'000LL), "Speed: 12346 ms "},
      {SpeedText(10 * 400'000LL), "Speed:  ms "},  // below half a millisecond: no digit
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
  EXPECT_TRUE(IsRedStatusPanel(10));
  EXPECT_TRUE(IsRedStatusPanel(11));
  EXPECT_FALSE(IsRedStatusPanel(9));
}

// The map source decides first: with the OSM map or a store file, the imagery number makes no
// difference. Only the relief map falls through to the imagery, where 0 gives no line, 1 gives
// OSM, 2 and 3 give Google, and 4 and 5 give Microsoft.
TEST(Attribution, PerMapAndImagerySource) {
  const AttributionLine osm{kOsmAttribution, 320, 150};
  const AttributionLine google{kGoogleAttribution, 280, 150};
  const AttributionLine microsoft{kMicrosoftAttribution, 310, 150};
  struct Case {
    int map, imagery;
    std::optional<AttributionLine> line;
  };
  const Case cases[] = {
      {kMapSourceOsm, 0, osm},
      {kMapSourceOsm, 3, osm},  // "Google + OSM": the OSM data is on
      {kMapSourceRelief, 0, std::nullopt},
      {kMapSourceRelief, 1, osm},
      {kMapSourceRelief, 2, google},  // "Google Satellite"
      {kMapSourceRelief, 3, google},
      {kMapSourceRelief, 4, microsoft},
      {kMapSourceRelief, 5, microsoft},
      {kMapSourceFirstStore, 0, osm},  // a store file holds OpenStreetMap data too
      {kMapSourceFirstStore + 3, 2, osm},
  };
  // The optional is compared as a whole, so text and both numbers must match, and a missing line
  // equals only nullopt.
  for (const Case& c : cases) EXPECT_EQ(AttributionFor(c.map, c.imagery), c.line) << c.map << " " << c.imagery;
}

// One watch sees the whole sequence, so the order of the events matters. The very first band
// counts as a change, a repeated band does not, and returning to 5 after 4 counts again because
// only the previous band is compared.
TEST(BandWatch, ActsOncePerCrossing) {
  BandWatch watch;
  const std::pair<std::uint8_t, bool> events[] = {{6, true},  {6, false}, {5, true}, {5, false},
                                                  {5, false}, {4, true},  {5, true}};
  // The band is widened to int because a std::uint8_t would be printed as a character.
  for (const auto& [band, changed] : events) EXPECT_EQ(watch.Changed(band), changed) << int{band};
}

// The image switches between zoom 11 and 12: 30 below, 29 from 12 upwards.
TEST(IsolineButtonImage, FollowsTheTileZoom) {
  const std::pair<int, int> cases[] = {{3, 30}, {11, 30}, {12, 29}, {20, 29}};
  for (const auto& [zoom, image] : cases) EXPECT_EQ(IsolineButtonImage(zoom), image) << zoom;
}

// The first argument is the number of candidates, the second the index shown now. The result is
// the next index, going back to 0 after the last, so (3, 2) gives 0. A count of zero must also
// give 0, which a bare remainder by the count could not deliver.
TEST(NextCandidate, WrapsAndStaysWithOneOrNone) {
  int shown = 0;
  std::vector<int> seen;
  // Each result is stored in shown and fed into the next call, so two candidates alternate from 0
  // to 1, 0, 1, 0.
  for (int i = 0; i < 4; ++i) seen.push_back(shown = NextCandidate(2, shown));
  EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(NextCandidate(1, 0), 0);
  EXPECT_EQ(NextCandidate(0, 0), 0);
  EXPECT_EQ(NextCandidate(3, 2), 0);
}

}  // namespace
}  // namespace tavra::viewer
