// The undo history: entries put records back and relink them, the history is
// bounded, and clearing it forgets records that are gone.
#include "viewer/tools/styleeditor/UndoHistory.h"

#include <gtest/gtest.h>

using namespace tavra::viewer;
using namespace tavra::viewer::styleeditor;

// Checks that a saved entry carries a copy of a rule record together with the way back to it.
// SaveRule is called before the record is edited, Push stores the entry, and Pop hands back the
// newest one for PutBack to write over the edited record. The caller fills in the entry's
// SPtrJosm, through which PutBack points the table entry at the record again.
TEST(UndoHistory, PutsRecordsBackAndRelinksThem) {
  Type_RuleLineNew line;
  line.WidthSize.fill(4);
  TJosm entry;
  TUndoHistory history;
  Type_UneRuleZoom saved = SaveRule(line);
  saved.SPtrJosm = &entry;
  saved.SZoom = 12;
  history.Push(saved);
  EXPECT_EQ(history.Oldest().STypeFeatures(), TTypeFeaturesHisto::HLine);
  line.WidthSize[9] = 11;
  const auto last = history.Pop();
  ASSERT_TRUE(last.has_value());
  PutBack(*last);
  EXPECT_EQ(line.WidthSize[9], 4);
  EXPECT_EQ(entry.RuleLine, &line);
  EXPECT_TRUE(history.Empty());
  EXPECT_FALSE(history.Pop().has_value()) << "an empty history gives nothing";

  Type_RuleNodePlaceNew place;
  EXPECT_EQ(SaveRule(place).STypeFeatures(), TTypeFeaturesHisto::HNodePlace);
  Type_RuleAreaNew area;
  EXPECT_EQ(SaveRule(area).STypeFeatures(), TTypeFeaturesHisto::HArea);
}

TEST(UndoHistory, KeepsTheNewestTenThousandEntries) {
  Type_RuleAreaNew area;
  TUndoHistory history;
  for (int i = 0; i < 10'003; ++i) {
    Type_UneRuleZoom e = SaveRule(area);
    e.SAltitude = i;
    history.Push(std::move(e));
  }
  EXPECT_EQ(history.Size(), 10'000u);
  // Pushing 10,003 entries numbered from 0 drops 0, 1 and 2, leaving 3 to 10,002.
  EXPECT_EQ(history.Oldest().SAltitude, 3) << "the oldest entries are dropped";
  EXPECT_EQ(history.Pop()->SAltitude, 10'002);
  history.Clear();
  EXPECT_TRUE(history.Empty());
}
