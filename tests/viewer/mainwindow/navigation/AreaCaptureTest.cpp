// The extraction area drawn with Ctrl (box) and Alt (polygon) clicks.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "viewer/mainwindow/navigation/AreaCapture.h"

namespace tavra::viewer {
namespace {

constexpr TCoordLL kA{10, 20}, kB{30, 40}, kC{50, 10}, kD{70, 90};
const std::optional<TCoordLL> kOffGlobe = std::nullopt;

TEST(AreaCapture, PolygonOutlineFromTheSecondVertexClosedAndActiveFromTheThird) {
  AreaCapture c;
  struct Click {
    std::optional<TCoordLL> point;
    std::vector<TCoordLL> outline;
    bool active;
  };
  const Click clicks[] = {
      {kA, {}, false},
      {kB, {kA, kB, kA}, false},
      {kC, {kA, kB, kC, kA}, true},
      {kOffGlobe, {kA, kB, kC, kA}, false},  // off the globe: polygon kept, dialog inactive
      {kD, {kA, kB, kC, kD, kA}, true},
  };
  for (std::size_t i = 0; i < std::size(clicks); ++i) {
    const CaptureEffects e = c.LeftPress(false, true, clicks[i].point);
    EXPECT_EQ(c.Outline(), clicks[i].outline) << "click " << i;
    EXPECT_EQ(e.DialogActive, std::optional<bool>(clicks[i].active)) << "click " << i;
    EXPECT_EQ(e.Repaint, clicks[i].point.has_value()) << "click " << i;
  }
  EXPECT_TRUE(c.Capturing());
}

TEST(AreaCapture, AKeyReleaseEndsThePolygonAndTheNextAltClickStartsANewOne) {
  AreaCapture c;
  c.LeftPress(false, true, kA);
  c.LeftPress(false, true, kB);
  c.LeftPress(false, true, kC);
  c.KeyRelease();
  EXPECT_FALSE(c.Capturing());
  const CaptureEffects e = c.LeftPress(false, true, kD);
  EXPECT_EQ(c.Vertices(), std::vector<TCoordLL>{kD});
  EXPECT_TRUE(c.Outline().empty());
  EXPECT_EQ(e.DialogActive, std::optional<bool>(false));
}

TEST(AreaCapture, CtrlDragGivesAClosedFivePointRectangleAndActivatesOnRelease) {
  AreaCapture c;
  EXPECT_EQ(c.LeftPress(true, false, kA), CaptureEffects{});
  ASSERT_TRUE(c.Capturing());
  const auto drag = c.Move(true, kD);
  ASSERT_TRUE(drag.has_value());
  EXPECT_TRUE(drag->Repaint);
  EXPECT_EQ(c.Outline(), (std::vector<TCoordLL>{kA, {kA.XLo, kD.YLa}, kD, {kD.XLo, kA.YLa}, kA}));
  // Off the globe the outline stays empty until the mouse is back.
  c.Move(true, kOffGlobe);
  EXPECT_TRUE(c.Outline().empty());
  c.Move(true, kB);
  EXPECT_EQ(c.Outline().size(), 5u);
  EXPECT_EQ(c.LeftRelease(true).DialogActive, std::optional<bool>(true));
  EXPECT_FALSE(c.Capturing());
}

TEST(AreaCapture, ReleasingCtrlBeforeTheButtonEndsWithoutActivating) {
  AreaCapture c;
  c.LeftPress(true, false, kA);
  c.Move(true, kD);
  c.KeyRelease();
  EXPECT_FALSE(c.Move(false, kB).has_value());  // no longer a drag: the move handler goes on
  EXPECT_EQ(c.LeftRelease(false), CaptureEffects{});
  EXPECT_EQ(c.LeftRelease(true), CaptureEffects{});
}

TEST(AreaCapture, CtrlPressOffTheGlobeStartsNothingButDropsTheOutline) {
  AreaCapture c;
  c.LeftPress(false, true, kA);
  c.LeftPress(false, true, kB);
  c.KeyRelease();
  c.LeftPress(true, false, kOffGlobe);
  EXPECT_FALSE(c.Capturing());
  EXPECT_TRUE(c.Outline().empty());
  EXPECT_FALSE(c.Move(true, kC).has_value());
}

// The extract dialog's close discards the zone: the next Alt click starts a
// new polygon rather than adding to the old one.
TEST(AreaCapture, ClearDiscardsTheZone) {
  AreaCapture c;
  for (const auto& p : {kA, kB, kC}) c.LeftPress(false, true, p);
  ASSERT_EQ(c.Outline().size(), 4u);
  c.Clear();
  EXPECT_TRUE(c.Outline().empty());
  EXPECT_TRUE(c.Vertices().empty());
  EXPECT_FALSE(c.Capturing());
  EXPECT_EQ(c.LeftPress(false, true, kD).DialogActive, std::optional<bool>(false));
  EXPECT_EQ(c.Vertices().size(), 1u);
}

}  // namespace
}  // namespace tavra::viewer
