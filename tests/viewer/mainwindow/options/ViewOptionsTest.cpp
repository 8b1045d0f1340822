/*
 * Checks the rules that tie the map's view switches together: relief, contour lines, graticule,
 * imagery, projection, hints and the small globe. The tests work on a plain ViewOptions value
 * without a window: they set its fields, call one free function and compare the fields it leaves.
 * The relief button's image is the state that several of these functions share, since it decides
 * which relief mode follows a change of imagery or projection. Functions that take a menu index or
 * a zoom return false when they refuse it. The projection test replaces the map with a small
 * struct reached through callbacks.
 */
#include "viewer/mainwindow/options/ViewOptions.h"

#include <gtest/gtest.h>

namespace tavra::viewer {
namespace {

TEST(ViewOptions, ReliefSwitchFollowsItsButtonAndTheImagery) {
  struct Case {
    bool imagery;
    int tileZoom;
    TRelief before;
    int imageBefore;
    TRelief after;
    int imageAfter;
  };
  // With imagery on at tile zoom 10, switching relief off gives NotRelief. At tile zoom 20 the
  // same switch gives OnlyMer, the mode used without imagery, so the imagery no longer decides
  // there.
  const Case cases[] = {
      {false, 10, TRelief::ReliefGris, kReliefOnImage, TRelief::OnlyMer, kReliefOffImage},
      {false, 10, TRelief::OnlyMer, kReliefOffImage, TRelief::ReliefGris, kReliefOnImage},
      {true, 10, TRelief::OnlyTerre, kReliefOnImage, TRelief::NotRelief, kReliefOffImage},
      {true, 10, TRelief::NotRelief, kReliefOffImage, TRelief::OnlyTerre, kReliefOnImage},
      {true, 20, TRelief::OnlyTerre, kReliefOnImage, TRelief::OnlyMer, kReliefOffImage},
  };
  for (const Case& c : cases) {
    ViewOptions o;
    o.Affich_Maps = c.imagery;
    o.TypeRelief = c.before;
    o.ReliefImage = c.imageBefore;
    ToggleRelief(o, c.tileZoom);
    EXPECT_EQ(o.TypeRelief, c.after);
    EXPECT_EQ(o.ReliefImage, c.imageAfter);
  }
}

// A store chosen as the map's source applies the button's state again, whatever the switch held.
TEST(ViewOptions, TheReliefButtonsStateIsAppliedAsItsClickLeavesIt) {
  struct Case {
    bool imagery;
    int tileZoom;
    int image;
    TRelief after;
    bool tileOn;
  };
  const Case cases[] = {
      {false, 10, kReliefOnImage, TRelief::ReliefGris, true}, {false, 10, kReliefOffImage, TRelief::OnlyMer, true},
      {true, 10, kReliefOnImage, TRelief::OnlyTerre, false},  {true, 10, kReliefOffImage, TRelief::NotRelief, false},
      {true, 20, kReliefOnImage, TRelief::ReliefGris, true},  {true, 20, kReliefOffImage, TRelief::OnlyMer, true},
  };
  for (const Case& c : cases) {
    // None of these three earlier modes may influence the result, so the table's six rows are run
    // with each of them, 18 runs in total.
    for (const TRelief before : {TRelief::ReliefCouleur, TRelief::OnlyTerre, TRelief::NotRelief}) {
      ViewOptions o;
      o.Affich_Maps = c.imagery;
      // Starts as false, so a true in the table has to come from the call.
      o.ReliefTileON = false;
      o.TypeRelief = before;
      o.ReliefImage = c.image;
      ApplyReliefButton(o, c.tileZoom);
      EXPECT_EQ(o.TypeRelief, c.after) << c.imagery << " " << c.tileZoom << " " << c.image;
      EXPECT_EQ(o.ReliefTileON, c.tileOn);
      EXPECT_EQ(o.ReliefImage, c.image);
    }
  }
}

TEST(ViewOptions, ContourLinesStartAtZoomTwelveWithTheZoomsInterval) {
  // The interval does not simply shrink with the zoom: it goes from 50 to 25 at zoom 17 and back
  // to 50 at 18. New options per zoom matter, because a second toggle on the same ones would
  // switch the lines off.
  for (const auto& [zoom, interval] : {std::pair{12, 100}, {13, 100}, {14, 50}, {16, 50}, {17, 25}, {18, 50}}) {
    ViewOptions o;
    ASSERT_TRUE(ToggleIsoline(o, zoom));
    EXPECT_TRUE(o.Isoline && o.LevelLinesBox);
    EXPECT_EQ(o.ContourInterval, interval) << zoom;
    EXPECT_EQ(IsolineImage(zoom), kIsolineOnImage);
  }
  ViewOptions o;
  // Zoom 11 is one below the first zoom with contour lines, so the toggle is refused and leaves
  // the switch off.
  EXPECT_FALSE(ToggleIsoline(o, 11));
  EXPECT_FALSE(o.Isoline);
  EXPECT_EQ(IsolineImage(11), kIsolineOffImage);
}

TEST(ViewOptions, GraticuleStepSwitchesItOnAndOnOffClearsTheStepMarks) {
  ViewOptions o;
  ASSERT_TRUE(GraticuleStep(o, 5));
  EXPECT_TRUE(o.GraticuleON && o.OnOffChecked);
  EXPECT_EQ(o.Steps, 5);
  EXPECT_EQ(o.StepChecked, (std::array<bool, 5>{false, true, false, false, false}));
  // Lines computed for another step no longer fit, so choosing a step has to drop the cached ones.
  EXPECT_FALSE(o.GraticuleLinesCached);
  GraticuleOnOff(o);
  EXPECT_FALSE(o.GraticuleON || o.OnOffChecked);
  EXPECT_EQ(o.StepChecked, (std::array<bool, 5>{}));
  EXPECT_EQ(o.Steps, 5) << "the step stays for the next switch on";
  GraticuleOnOff(o);
  EXPECT_TRUE(o.GraticuleON && o.StepChecked[4]);
  // 7 is not one of the offered steps. The refusal leaves the graticule on, which is why the
  // button below switches it off.
  EXPECT_FALSE(GraticuleStep(o, 7));
  GraticuleButton(o);
  EXPECT_FALSE(o.GraticuleON);
}

TEST(ViewOptions, ImageryChoicesSetSourceReliefPanelAndControls) {
  struct Case {
    ImageryEntry entry;
    ImagerySource source;
    bool overSat, panel, controls;
    int hintImage, mapSource;
  };
  using E = ImageryEntry;
  using S = ImagerySource;
  // The two entries that draw the map over imagery set map source 1 and turn the hints off, while
  // the plain ones use 0 and turn them on. GoogleOsm is the one choice that keeps the feature
  // panel.
  const Case cases[] = {
      {E::OpenStreetMap, S::SRC_OSM, false, false, false, kHintsOnImage, 0},
      {E::GoogleSatellite, S::SRC_GOOGLE, false, false, false, kHintsOnImage, 0},
      {E::GoogleOsm, S::SRC_GOOGLE, true, true, false, kHintsOffImage, 1},
      {E::MsEarth, S::SRC_MSVE_A, false, false, false, kHintsOnImage, 0},
      {E::MsEarthOsm, S::SRC_MSVE_A, true, false, false, kHintsOffImage, 1},
  };
  for (const Case& c : cases) {
    ViewOptions o;
    // Set to true beforehand, so that a false afterwards shows the choice closed the panel.
    o.FeaturePanelVisible = true;
    ASSERT_TRUE(ChooseImagery(o, static_cast<int>(c.entry), 10));
    EXPECT_EQ(o.SrcSatActif, c.source);
    EXPECT_EQ(o.OSMOverSat, c.overSat);
    EXPECT_EQ(o.FeaturePanelVisible, c.panel);
    EXPECT_EQ(o.ImageryControlsEnabled, c.controls);
    EXPECT_EQ(o.HintImage, c.hintImage);
    EXPECT_EQ(o.MapSourceIndex, c.mapSource);
    EXPECT_TRUE(o.Affich_Maps);
    EXPECT_EQ(o.TypeRelief, TRelief::OnlyTerre);
    // "Imagery" afterwards enables the controls again and drops the imagery.
    ChooseImagery(o, static_cast<int>(E::Imagery), 10);
    EXPECT_TRUE(o.ImageryControlsEnabled);
    EXPECT_FALSE(o.Affich_Maps);
    EXPECT_EQ(o.TypeRelief, TRelief::ReliefGris);
  }
  ViewOptions off;
  // With the relief button off, imagery gives NotRelief, and dropping the imagery gives OnlyMer
  // instead of grey shading.
  off.ReliefImage = kReliefOffImage;
  ChooseImagery(off, static_cast<int>(E::GoogleSatellite), 10);
  EXPECT_EQ(off.TypeRelief, TRelief::NotRelief);
  ChooseImagery(off, static_cast<int>(E::Imagery), 10);
  EXPECT_EQ(off.TypeRelief, TRelief::OnlyMer);
  EXPECT_FALSE(ChooseImagery(off, 6, 10));
}

TEST(ViewOptions, ProjectionChangeKeepsTheCentreAndOnTheGlobeTheScale) {
  struct Map {
    long double lon = 7.5L, lat = 43.7L, scale = 2.5L;
    ProjectionEntry type = ProjectionEntry::Spherical;
  } map;
  // The callbacks refer to the local map, so the test can see both what the change reads and what
  // it writes back.
  ProjectionAccess access;
  access.Longitude = [&] { return map.lon; };
  access.Latitude = [&] { return map.lat; };
  access.Scale = [&] { return map.scale; };
  access.SetLongitude = [&](long double v) { map.lon = v; };
  access.SetLatitude = [&](long double v) { map.lat = v; };
  access.SetScale = [&](long double v) { map.scale = v; };
  // A type change moves the centre and scale; the change must put them back.
  access.SetType = [&](ProjectionEntry t) {
    map.type = t;
    map.lon = map.lat = 0;
    map.scale = 1;
  };
  ViewOptions o;
  ASSERT_TRUE(ChangeProjection(o, 1, 10, access));
  EXPECT_EQ(map.type, ProjectionEntry::Mercator);
  EXPECT_EQ(map.lon, 7.5L);
  EXPECT_EQ(map.lat, 43.7L);
  map.scale = 2.5;
  ASSERT_TRUE(ChangeProjection(o, 0, 10, access));
  EXPECT_EQ(map.type, ProjectionEntry::Spherical);
  EXPECT_EQ(map.scale, 2.5L);
  EXPECT_EQ(map.lat, 43.7L);
  // The relief button decides the mode: on stays grey shading.
  EXPECT_EQ(o.TypeRelief, TRelief::ReliefGris);
  EXPECT_EQ(o.ReliefImage, kReliefOnImage);
  o.ReliefImage = kReliefOffImage;
  ChangeProjection(o, 1, 10, access);
  EXPECT_EQ(o.TypeRelief, TRelief::OnlyMer);
  // Indices 0 and 1 are the two projections used above; 2 is refused.
  EXPECT_FALSE(ChangeProjection(o, 2, 10, access));
}

TEST(ViewOptions, HintButtonShowsItsState) {
  ViewOptions o;
  EXPECT_EQ(o.HintImage, kHintsOffImage);
  ToggleHints(o);
  EXPECT_TRUE(o.ModeHint);
  EXPECT_EQ(o.HintImage, kHintsOnImage);
  ToggleHints(o);
  EXPECT_EQ(o.HintImage, kHintsOffImage);
}

TEST(ViewOptions, SmallGlobeStaysHiddenWhileTheSelectionPanelIsOpen) {
  struct Case {
    bool visibleBefore, selectionOpen, visibleAfter, oldVisibleAfter;
  };
  // The second result is the state remembered for when the selection panel closes. In the third
  // case the globe is switched on under the open panel, so it stays hidden now but is remembered
  // as visible.
  const Case cases[] = {
      {false, false, true, true},
      {true, false, false, false},
      // Switched on under the selection panel: hidden at once, shown again when the panel closes.
      {false, true, false, true},
      {true, true, false, false},
  };
  for (const Case& c : cases) {
    ViewOptions o;
    o.SmallGlobeVisible = o.SmallGlobeOldVisible = c.visibleBefore;
    ToggleSmallGlobe(o, c.selectionOpen);
    EXPECT_EQ(o.SmallGlobeVisible, c.visibleAfter) << c.visibleBefore << c.selectionOpen;
    EXPECT_EQ(o.SmallGlobeOldVisible, c.oldVisibleAfter) << c.visibleBefore << c.selectionOpen;
  }
}

}  // namespace
}  // namespace tavra::viewer
