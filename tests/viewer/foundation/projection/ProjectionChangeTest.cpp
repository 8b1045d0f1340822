// The projection on its own, with no map control: each setter reports what
// the write changed, for the control to act on.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "viewer/foundation/projection/ProjModels.h"
#include "viewer/foundation/projection/ProjectionHost.h"
#include "viewer/foundation/projection/TavraProjection.h"

namespace tavra::viewer {
namespace {

// What a control tells its projection: an 800 x 600 canvas in a window of the same size.
class StandInHost : public TProjectionHost {
 public:
  const TTavraProjection& HostProjection() const noexcept override { return *projection; }
  std::int32_t HostCanvasWidth() const noexcept override { return 800; }
  std::int32_t HostCanvasHeight() const noexcept override { return 600; }
  std::int32_t HostClientWidth() const override { return 800; }
  std::int32_t HostClientHeight() const override { return 600; }
  const bool& HostCross180() const noexcept override { return cross180; }
  TTypeProjection HostTypeProjection() const noexcept override { return TTypeProjection::TypeSpherical; }

  const TTavraProjection* projection = nullptr;
  bool cross180 = false;
};

using Write = std::function<TProjectionChange(TTavraProjection&)>;

struct ChangeCase {
  const char* name;
  // Brings the fresh globe (fitted to the canvas, turned 23.5 degrees) to the case's view; its change is dropped.
  Write setup;
  Write write;
  bool viewChanged;
  std::optional<TRect> viewRect;
  // The change carries the position the window centre showed before the write.
  bool keepsCentre;
  friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }
};

ChangeCase Case(const char* name, Write setup, Write write, bool viewChanged,
                std::optional<TRect> viewRect = std::nullopt, bool keepsCentre = false) {
  return ChangeCase{name, std::move(setup), std::move(write), viewChanged, viewRect, keepsCentre};
}

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

const Write kNoSetup = [](TTavraProjection&) { return TProjectionChange{}; };

class ProjectionChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ProjectionChange, TheSetterReportsWhatTheWriteChanged) {
  const ChangeCase& c = GetParam();
  StandInHost host;
  TTavraProjection projection(host);
  host.projection = &projection;
  static_cast<void>(c.setup(projection));
  TCoordLL centreBefore{};
  const bool centreOnEarth = projection.DeviceXYToLL(400, 300, centreBefore);

  const TProjectionChange change = c.write(projection);

  EXPECT_EQ(change.ViewChanged, c.viewChanged);
  EXPECT_EQ(change.ViewRect, c.viewRect);
  if (c.keepsCentre) {
    ASSERT_TRUE(centreOnEarth);
    EXPECT_EQ(change.KeptCentre, centreBefore);
  } else {
    EXPECT_EQ(change.KeptCentre, std::nullopt);
  }
}

// The fitted globe's scale: the Earth's diameter fills the 600 pixels of height.
constexpr long double kFitScale = 600.0L / (2.0L * 309'397'230.0L);

INSTANTIATE_TEST_SUITE_P(
    Setters, ProjectionChange,
    ::testing::Values(
        Case(
            "XRotationTurns", kNoSetup, [](TTavraProjection& p) { return p.SetXRotation(10); }, true),
        Case(
            "XRotationUnchanged", kNoSetup, [](TTavraProjection& p) { return p.SetXRotation(23.5L); }, false),
        Case(
            "YRotationNaNRefused", kNoSetup, [](TTavraProjection& p) { return p.SetYRotation(kNaN); }, false),
        // 190 is stored as -170, so the same write turns the view again.
        Case(
            "YRotationNormalised", [](TTavraProjection& p) { return p.SetYRotation(190); },
            [](TTavraProjection& p) { return p.SetYRotation(190); }, true),
        Case(
            "ZRotation", kNoSetup, [](TTavraProjection& p) { return p.SetZRotation(5); }, true),
        Case(
            "CentralMeridian", kNoSetup, [](TTavraProjection& p) { return p.SetCentralMeridian(10); }, true),
        Case(
            "SecondParallel", kNoSetup, [](TTavraProjection& p) { return p.SetSecondParallel(45); }, true),
        Case(
            "XOriginMoves", kNoSetup, [](TTavraProjection& p) { return p.SetXOrigin(123); }, true),
        Case(
            "YOriginUnchanged", kNoSetup, [](TTavraProjection& p) { return p.SetYOrigin(300); }, false),
        // The scale is limited to 3; the view rectangle is the canvas in the new scale.
        Case(
            "ScaleLimited", kNoSetup, [](TTavraProjection& p) { return p.SetScaleFactor(5); }, true,
            TRect{0, 0, 267, 200}),
        Case(
            "ScaleWithinEpsilon", kNoSetup, [](TTavraProjection& p) { return p.SetScaleFactor(kFitScale + 1e-12L); },
            false),
        Case(
            "NegativeScaleRefused", kNoSetup, [](TTavraProjection& p) { return p.SetScaleFactor(-1); }, false),
        Case(
            "AltitudeZooms", kNoSetup, [](TTavraProjection& p) { return p.SetAltitude(1'000'000); }, true,
            TRect{0, 0, 953'402'874, 715'052'156}),
        // Altitude 0 fits the map: the fitted globe stays as it is.
        Case(
            "AltitudeZeroOnTheFit", kNoSetup, [](TTavraProjection& p) { return p.SetAltitude(0); }, false),
        // After a pan, fitting moves the origin back to the centre; the scale, and so the rectangle, stay.
        Case(
            "AltitudeZeroAfterAPan", [](TTavraProjection& p) { return p.SetXOrigin(123); },
            [](TTavraProjection& p) { return p.SetAltitude(0); }, true),
        Case(
            "AxisChangesMoveNothing", kNoSetup,
            [](TTavraProjection& p) { return p.SetXAxisChanges(TXAxisChanges::xaNoAction); }, false),
        Case(
            "CentreLatitude", kNoSetup, [](TTavraProjection& p) { return p.SetCenterLatitude(43.7L); }, true),
        Case(
            "CentreXYAlwaysRedraws", kNoSetup,
            [](TTavraProjection& p) {
              return p.SetCenterXY({400, 300});
            },
            true),
        Case(
            "ModelOfAnotherClassKeepsTheCentre", [](TTavraProjection& p) { return p.SetYRotation(-40); },
            [](TTavraProjection& p) { return p.SetProjectionClass(kProjMercaName); }, true, std::nullopt, true),
        // The globe moved away from the window centre: there is no position to keep.
        Case(
            "ModelOfAnotherClassOffTheEarth", [](TTavraProjection& p) { return p.SetXOrigin(-5000); },
            [](TTavraProjection& p) { return p.SetProjectionClass(kProjCartesianName); }, true),
        Case(
            "SameClassInOtherCase", kNoSetup, [](TTavraProjection& p) { return p.SetProjectionClass("tprojspheric"); },
            false),
        Case(
            "NewModelOfTheSameClass", kNoSetup, [](TTavraProjection& p) { return p.SetProjectionModel(nullptr); },
            true)),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(ProjectionChangeMerge, ALaterWriteAddsToTheChangeAndItsRectangleAndPositionWin) {
  TProjectionChange first;
  first.ViewChanged = true;
  first.ViewRect = TRect{0, 0, 10, 10};
  TProjectionChange later;
  later.ViewRect = TRect{0, 0, 20, 20};
  later.KeptCentre = TCoordLL{1, 2};
  first |= later;
  EXPECT_TRUE(first.ViewChanged);
  EXPECT_EQ(first.ViewRect, (TRect{0, 0, 20, 20}));
  EXPECT_EQ(first.KeptCentre, (TCoordLL{1, 2}));
  first |= TProjectionChange{};
  EXPECT_EQ(first.ViewRect, (TRect{0, 0, 20, 20}));
}

}  // namespace
}  // namespace tavra::viewer
