/*
 * Pins down the fixed values and small rules for angles held as whole units, the empty box, the
 * model error, and the mouse-button and option types. Expected figures are written out or derived
 * a second way, so a changed constant shows up here. The tests share no state and can run in any
 * order.
 */
#include "viewer/foundation/base/TavraBase.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/base/TavraUtilsBase.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavra::viewer;

TEST(GlobalUnit, ConstantsAgreeWithTheirDefinitions) {
  EXPECT_EQ(kUnits180Degrees, 180 * kUnitsPerDegree);
  EXPECT_EQ(kUnits360Degrees, 2 * kUnits180Degrees);
  EXPECT_EQ(kUnits84Degrees, 84 * kUnitsPerDegree);
  EXPECT_EQ(kUnitsPerMinute * 60, kUnitsPerDegree);
  // Half a turn is 180 * 5,400,000 = 972,000,000 units, or pi radians; the constant after this one
  // is the reciprocal.
  EXPECT_NEAR(static_cast<double>(kUnitsPerRadian), 972'000'000.0 / M_PI, 1e-6);
  EXPECT_NEAR(static_cast<double>(kRadiansPerUnit), 3.2320912073969064e-9, 1e-24);
  EXPECT_NEAR(static_cast<double>(kUnitsPerMetre), 5'400'000.0 / 111'120.0, 1e-12);
  // Both ends of the longitude range are valid and name the antimeridian.
  EXPECT_DOUBLE_EQ(static_cast<double>(UnitsToDegrees(kUnits180Degrees)), 180.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(UnitsToDegrees(-kUnits180Degrees)), -180.0);
}

TEST(GlobalUnit, EmptyBoxIsZeroWidthAndZeroHeight) {
  // A box is empty only when both sides are zero; its position plays no part.
  EXPECT_TRUE(BoxWHIsEmpty(MakeBoxWH(5, 7, 0, 0)));
  EXPECT_FALSE(BoxWHIsEmpty(MakeBoxWH(0, 0, 0, 1)));
  EXPECT_FALSE(BoxWHIsEmpty(MakeBoxWH(0, 0, 1, 0)));
}

TEST(GlobalUnit, ModelErrorSaysErrorAndKeepsItsDetail) {
  const ETavraException e("TabCoordSetCount: no array");
  EXPECT_STREQ(e.what(), "Error");
  EXPECT_EQ(e.Detail(), "TabCoordSetCount: no array");
  TStoreWay a, b;
  EXPECT_THROW(a.Assign(b), ETavraException);
}

TEST(MouseButtons, NoneMatchesNoButton) {
  struct Case {
    TTavraMouseButton chosen;
    int pressed;
    bool match;
  };
  // Pressed buttons are numbered 0 left, 1 right, 2 middle; mzbNone must match none of them, nor a
  // number outside that range.
  const Case cases[] = {
      {TTavraMouseButton::mzbLeft, 0, true},  {TTavraMouseButton::mzbLeft, 1, false},
      {TTavraMouseButton::mzbRight, 1, true}, {TTavraMouseButton::mzbMiddle, 2, true},
      {TTavraMouseButton::mzbNone, 0, false}, {TTavraMouseButton::mzbNone, 1, false},
      {TTavraMouseButton::mzbNone, 2, false}, {TTavraMouseButton::mzbNone, 3, false},
  };
  for (const auto& c : cases) EXPECT_EQ(MouseButtonMatches(c.chosen, c.pressed), c.match) << c.pressed;
}

TEST(MouseButtons, OptionSetsHoldTheirValues) {
  TTavraOptionsSet options{TTavraOptions::aoCache, TTavraOptions::aoBuffered};
  EXPECT_TRUE(options.Contains(TTavraOptions::aoCache));
  EXPECT_FALSE(options.Contains(TTavraOptions::aoSmall));
  options.Exclude(TTavraOptions::aoCache);
  // With aoCache taken out only aoBuffered is left, so the raw value is that member's single bit.
  EXPECT_EQ(options.Raw(), 1u << 2);
  EXPECT_EQ(static_cast<int>(TProjectionProperty::ppYAxisChanges), 12);
}
