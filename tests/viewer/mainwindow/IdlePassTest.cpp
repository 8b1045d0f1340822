/*
 * Checks which actions one idle pass asks for, given a snapshot of the viewer's state and the view
 * history. Each table case starts from the same quiet state, changes a few fields and compares the
 * returned actions field by field. The pass also writes to the history it is handed, so the tests
 * check that side effect along with the result. A second test keeps one history across two passes
 * to show that the requests die down.
 */
#include "viewer/mainwindow/IdlePass.h"

#include <gtest/gtest.h>

namespace tavra::viewer {
namespace {

// A baseline that triggers nothing but recording: zoom 10 is below the contour threshold of 13,
// and 50'000 is well above the altitude floor of 800.
IdleState Settled() {
  IdleState s;
  s.CurrentZoom = 10;
  s.Altitude = 50'000;
  s.View = TPos{7.4L, 43.7L, 50'000};
  s.EcartPixelSelect = 5;
  return s;
}

TEST(IdlePass, EachStepActsOnlyWhenItsConditionsHold) {
  // Fields left out of an expected value keep their defaults, so each row also asserts that no
  // other listed action occurs. The limits are exact: memory equal to the limit frees nothing, and
  // altitude 799 is raised to 800. 123'450 loading ticks show as 1234, so the last two digits do
  // not appear, and zero ticks leave no digit at all.
  const struct {
    const char* name;
    void (*change)(IdleState&);
    IdleActions expected;
  } cases[] = {
      {"settled view: recorded only", [](IdleState&) {}, {.Recorded = true}},
      {"shape memory at the limit", [](IdleState& s) { s.ShapeMemoryBytes = kShapeMemoryLimit; }, {.Recorded = true}},
      {"one byte more",
       [](IdleState& s) { s.ShapeMemoryBytes = kShapeMemoryLimit + 1; },
       {.FreeShapes = true, .Recorded = true, .Repaint = true}},
      {"maintenance after a complete paint", [](IdleState& s) { s.Maintenance = true; }, {.Close = true}},
      {"maintenance while tiles load", [](IdleState& s) { s.Maintenance = s.PasFini = true; }, {}},
      {"incomplete paint records nothing", [](IdleState& s) { s.PasFini = true; }, {}},
      {"loading time",
       [](IdleState& s) { s.Loading = true, s.LoadingTicks = 123'450; },
       {.LoadingText = "T:1234", .Recorded = true}},
      {"loading time of zero", [](IdleState& s) { s.Loading = true; }, {.LoadingText = "T:", .Recorded = true}},
      {"export zoom follows",
       [](IdleState& s) { s.ExportDialogVisible = true, s.ExportMinZoom = 3; },
       {.ExportMinZoom = 10, .Recorded = true}},
      {"select-all altitude floor",
       [](IdleState& s) { s.SelectedPanelVisible = s.SelectAllMode = true, s.Altitude = 799; },
       {.Altitude = 800, .Recorded = true, .Repaint = true}},
      {"contour pass from zoom 13",
       [](IdleState& s) { s.CurrentZoom = 13; },
       {.ContourPass = true, .Recorded = true, .Repaint = true}},
      {"contour pass done", [](IdleState& s) { s.CurrentZoom = 13, s.IsolinePassDone = true; }, {.Recorded = true}},
      {"no contour pass while dragging",
       [](IdleState& s) { s.CurrentZoom = 15, s.LeftDown = true; },
       {.Recorded = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdleState s = Settled();
    c.change(s);
    // A new history per case means the first view is recorded whenever the pass gets that far; a
    // shared one would make later cases depend on earlier ones.
    ViewHistory history;
    const IdleActions a = RunIdlePass(s, history);
    EXPECT_EQ(a.FreeShapes, c.expected.FreeShapes);
    EXPECT_EQ(a.Close, c.expected.Close);
    EXPECT_EQ(a.LoadingText, c.expected.LoadingText);
    EXPECT_EQ(a.ExportMinZoom, c.expected.ExportMinZoom);
    EXPECT_EQ(a.Altitude, c.expected.Altitude);
    EXPECT_EQ(a.ContourPass, c.expected.ContourPass);
    EXPECT_EQ(a.Recorded, c.expected.Recorded);
    EXPECT_EQ(history.Count(), c.expected.Recorded ? 1u : 0u);
    EXPECT_EQ(a.Repaint, c.expected.Repaint);
  }
}

TEST(IdlePass, ASettledViewAsksForNothingOnTheNextPass) {
  ViewHistory history;
  IdleState s = Settled();
  s.CurrentZoom = 14;
  EXPECT_TRUE(RunIdlePass(s, history).Repaint);  // the one contour pass
  // The test plays the caller's part here: at zoom 14 the contour pass is requested while this
  // flag is unset. The second pass finds the same view in the history and so records nothing.
  s.IsolinePassDone = true;
  const IdleActions again = RunIdlePass(s, history);
  EXPECT_FALSE(again.Repaint);
  EXPECT_FALSE(again.Recorded);
}

}  // namespace
}  // namespace tavra::viewer
