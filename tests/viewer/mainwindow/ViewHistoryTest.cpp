/*
 * Exercises the back and forward list of visited views. Record adds a view only if it differs
 * enough from the last one, while Back and Forward move a position through the list and return
 * nothing at either end. Index counts that position from 1, whereas At counts from 0, so the
 * current view is At(Index() - 1). The tests call Record after going back, as a repaint of the
 * restored view would, and expect no new entry. The last two cover the trimming of a full list.
 */
#include "viewer/mainwindow/ViewHistory.h"

#include <gtest/gtest.h>

namespace tavra::viewer {
namespace {

constexpr long double kFivePixels = 5.0L;  // EcartPixelSelect in global units

// Neighbouring views lie one degree of longitude and 10 units of altitude apart, so either
// difference alone is enough for them to be recorded. View(3), for example, is longitude 3,
// latitude 1.5, altitude 1030.
TPos View(int i) {
  return TPos{static_cast<long double>(i), static_cast<long double>(i) / 2, 1000 + 10 * i};
}

TEST(ViewHistory, OnlyViewsThatMovedFarEnoughAreRecorded) {
  // Both thresholds are exclusive: exactly five pixels or an altitude change of 1 is ignored. The
  // factor 1.01 in the table keeps the "past" cases clear of rounding at the limit.
  const long double step = kFivePixels / ViewHistory::kUnitsPerDegree;  // five pixels in degrees
  const struct {
    const char* name;
    long double dLo, dLa;
    std::int32_t dAlt;
    bool recorded;
  } cases[] = {
      {"no move", 0, 0, 0, false},
      {"five pixels east", step, 0, 0, false},
      {"altitude by 1", 0, 0, -1, false},
      {"past five pixels east", step * 1.01L, 0, 0, true},
      {"past five pixels south", 0, -step * 1.01L, 0, true},
      {"altitude by 2", 0, 0, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ViewHistory history;
    const TPos start{7.25L, 43.7L, 50000};
    EXPECT_TRUE(history.Record(start, kFivePixels));  // the first view always is
    EXPECT_EQ(history.Record(TPos{start.CenterLo + c.dLo, start.CenterLa + c.dLa, start.Alt + c.dAlt}, kFivePixels),
              c.recorded);
    EXPECT_EQ(history.Count(), c.recorded ? 2u : 1u);
  }
}

TEST(ViewHistory, BackAndForwardStepThroughViewsWithoutRecordingThemAgain) {
  ViewHistory history;
  for (int i = 0; i < 3; ++i) history.Record(View(i), kFivePixels);
  EXPECT_EQ(history.Back(), View(1));
  EXPECT_FALSE(history.Record(View(1), kFivePixels));  // the restored view
  EXPECT_EQ(history.Back(), View(0));
  EXPECT_FALSE(history.Back().has_value());  // nothing before the first
  history.Record(View(0), kFivePixels);
  EXPECT_EQ(history.Forward(), View(1));
  EXPECT_EQ(history.Forward(), View(2));
  EXPECT_FALSE(history.Forward().has_value());
  EXPECT_EQ(history.Count(), 3u);
}

// After two steps back the position is 2, at View(1). View(9) goes in behind it, giving views 0,
// 1, 9, 2, 3 with position 3, so Forward still reaches View(2) and View(3).
TEST(ViewHistory, ANewViewGoesAfterTheCurrentOneAndLaterViewsStayAhead) {
  ViewHistory history;
  for (int i = 0; i < 4; ++i) history.Record(View(i), kFivePixels);
  history.Back();
  history.Record(View(2), kFivePixels);  // skipped: the restored view
  history.Back();
  history.Record(View(1), kFivePixels);
  ASSERT_TRUE(history.Record(View(9), kFivePixels));
  EXPECT_EQ(history.Index(), 3u);
  EXPECT_EQ(history.Forward(), View(2));
  EXPECT_EQ(history.Forward(), View(3));
  EXPECT_EQ(history.Count(), 5u);
}

TEST(ViewHistory, AFullHistoryDropsItsTwentyOldestViews) {
  ViewHistory history;
  for (int i = 0; i < 499; ++i) history.Record(View(i), kFivePixels);
  EXPECT_EQ(history.Count(), 499u);
  // This 500th view triggers the trim: 500 - 20 leaves 480, the old View(20) becomes the first
  // entry and the position follows the newest view.
  history.Record(View(499), kFivePixels);
  EXPECT_EQ(history.Count(), 480u);
  EXPECT_EQ(history.Index(), 480u);
  EXPECT_EQ(history.At(0), View(20));
  EXPECT_EQ(history.At(479), View(499));
}

TEST(ViewHistory, APositionAmongTheDroppedViewsMovesToTheFirstThatRemains) {
  ViewHistory history;
  for (int i = 0; i < 499; ++i) history.Record(View(i), kFivePixels);
  // From position 499, 490 steps back lead to position 9, which is View(8) and lies within the
  // twenty oldest entries.
  for (int i = 0; i < 490; ++i) ASSERT_TRUE(history.Back().has_value());
  EXPECT_EQ(history.Index(), 9u);
  history.Record(View(8), kFivePixels);  // the restored view, skipped
  ASSERT_TRUE(history.Record(View(1000), kFivePixels));
  EXPECT_EQ(history.Count(), 480u);
  // Shifting the position by twenty would put it before the start of the list, so it is held at 1.
  // Back then has nothing to return and Forward yields the second entry.
  EXPECT_EQ(history.Index(), 1u);
  EXPECT_FALSE(history.Back().has_value());
  EXPECT_EQ(history.Forward(), history.At(1));
}

}  // namespace
}  // namespace tavra::viewer
