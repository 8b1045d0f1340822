// The headless view asked for a zoom: the map view's own zoom of its scale is
// that zoom on every projection, and its altitude lies in that zoom's band of
// altitudes, as the window shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/Ttavra.h"

namespace tavra::viewer {
namespace {

TEST(HeadlessRender, DrawsTheTileZoomAskedForOnEveryProjection) {
  const TTypeProjection projections[] = {TTypeProjection::TypeSpherical, TTypeProjection::TypeMercator,
                                         TTypeProjection::TypeCartesian};
  for (const TTypeProjection projection : projections) {
    for (std::int32_t zoom = kMinViewZoom; zoom <= kMaxViewZoom; ++zoom) {
      TRenderRequest request;
      request.Lon = 7.42;
      request.Lat = 43.73;
      request.Zoom = zoom;
      request.Projection = projection;
      request.Width = 64;
      request.Height = 48;
      request.Threads = 1;
      THeadlessRender render(request);
      ASSERT_TRUE(render.PaintUntilComplete()) << render.WaitReport();
      Ttavra& map = render.Map();
      const std::int32_t altitude = map.Projection().Altitude();
      const auto where = [&] {
        return "zoom " + std::to_string(zoom) + ", projection " + std::to_string(static_cast<int>(projection)) +
               ", altitude " + std::to_string(altitude);
      };
      EXPECT_EQ(static_cast<std::int32_t>(map.ZoomActif), zoom) << where();
      EXPECT_LE(altitude, ZoomAltitude(zoom)) << where();
      if (zoom < kMaxViewZoom) {
        EXPECT_GT(altitude, ZoomAltitude(zoom + 1)) << where();
      }
      // The centre stays where asked, to a pixel of that zoom.
      const long double pixelDegrees = 360.0L / std::ldexp(256.0L, zoom);
      EXPECT_NEAR(map.Projection().CenterLongitude(), request.Lon, pixelDegrees) << where();
      EXPECT_NEAR(map.Projection().CenterLatitude(), request.Lat, pixelDegrees) << where();
    }
  }
}

}  // namespace
}  // namespace tavra::viewer
