// The selection highlight of a relation's noted rings and the globe's outline.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/Numeric.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"

namespace tavra::viewer {

namespace {

// Radius of the globe in global units.
constexpr long double kGlobeRadiusUnits = 309'397'230.0L;
constexpr std::int32_t kGlobeOutlineSteps = 90;
constexpr std::int32_t kGlobeOutlineWidth = 6;

}  // namespace

void TTracePoly::DrawBoundarySelect(const TPixelRings& rings, std::uint32_t coul, std::uint8_t blend) {
  CoulActive = coul;
  // The first ring decides for all of them: with two points or fewer nothing is drawn, although
  // CoulActive has already changed.
  if (rings.empty() || rings.front().size() <= 2) return;
  // Crossings left from an earlier polygon would mix into this fill. All the rings are then loaded
  // before the single draw, so they are filled together.
  ResetCrossings();
  for (const std::vector<TPointXY>& ring : rings) {
    if (ring.size() > 1) AddPolygonEdges(ring.data(), static_cast<std::int32_t>(ring.size()));
  }
  DrawPolygonBlend(coul, blend);
}

void TTracePoly::GlobeCercle() {
  if (FGlobeCanvas == nullptr) return;
  const TTavraProjection& projection = FGlobeCanvas->Projection();
  const long double radius = projection.ScaleFactor() * kGlobeRadiusUnits + 1.0L;
  const TPointXY64 centre = projection.CenterXY();
  std::vector<TPointXY> points;
  points.reserve(kGlobeOutlineSteps + 1);
  for (std::int32_t i = 0; i <= kGlobeOutlineSteps; ++i) {
    // The modulo takes step 90 back to angle 0, so the 91st point equals the first exactly and the
    // outline closes. Each step spans 4 degrees.
    const long double angle = 2.0L * std::numbers::pi_v<long double> * (i % kGlobeOutlineSteps) / kGlobeOutlineSteps;
    points.push_back({static_cast<std::int32_t>(platform::RoundEven64(centre.X + radius * std::cos(angle))),
                      static_cast<std::int32_t>(platform::RoundEven64(centre.Y + radius * std::sin(angle)))});
  }
  // Segments still in the table would be stroked along with the outline.
  ComptSeg = 0;
  AddLineSegments(points, 0);
  StrokeGlobeOutline(FSettings->GlobeOutlineColor, kGlobeOutlineWidth);
  ComptSeg = 0;
}

}  // namespace tavra::viewer
