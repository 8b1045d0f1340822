#include "viewer/mainwindow/qt/MapControlStart.h"

#include <algorithm>
#include <string>
#include <utility>

#include "viewer/foundation/style/MapStyle.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/layers/contours/ContourLayer.h"
#include "viewer/mapview/ReliefPasses.h"
#include "viewer/startup/FormInit.h"
#include "viewer/startup/StartReaders.h"

namespace tavra::viewer {

namespace {

// Start values of the map control and its projection.
constexpr std::int32_t kFirstAltitude = 830'582;
constexpr long double kFirstCenterLatitude = 23.5L;
constexpr long double kStartScaleFactor = 1.010254656002e-06L;
constexpr long double kStartXRotation = 23.5L;
constexpr std::int64_t kStartXOrigin = 350;
constexpr std::int64_t kStartYOrigin = 270;
constexpr std::int32_t kInitAltitude = 920'000;
constexpr long double kHomeLatitude = 43.645058148L;
constexpr long double kHomeLongitude = 5.0973572222L;
// The Mercator limit: the search starts this high (or as high as the projection
// goes) and keeps this much below the fit.
constexpr std::int32_t kMercatorSearchStart = 40'000'000;
constexpr std::int32_t kMercatorLimitMargin = 20'000;
// The whole Mercator map may span at most 350 degrees of the window.
constexpr std::int64_t kMercatorWidestSpan = 350LL * kUnitsPerDegree;
// Bands loaded whole at start, coarsest first.
constexpr std::uint8_t kCoarsestBand = 6;
constexpr std::uint8_t kSecondCoarsestBand = 5;

}  // namespace

std::unique_ptr<Ttavra> MakeStartMap(const TMapViewOwner& owner, const TProgramFolders& folders) {
  const TTileLoadSettings loads = ReadTileLoadSettings(folders.RepRoot);
  auto map = std::make_unique<Ttavra>(owner, loads);
  Ttavra& m = *map;
  {
    TReliefLayerSettings relief;
    relief.Cache.Sources.TileDataFolder = folders.RepTileData;
    relief.Cache.Sources.StartDataFolder = folders.RepStartData;
    relief.Cache.Sources.Server = owner.Offline ? std::string() : loads.TileDataServer;
    relief.Cache.Sources.Http = loads.Http;
    m.Layers().Relief = std::make_unique<TReliefPasses>(std::move(relief));
  }
  // Contour lines on the heights the relief pass leaves on the map control.
  m.Layers().Contours = std::make_unique<TIsolineLayer>();
  return map;
}

void SetStartProjection(Ttavra& m) {
  TTavraProjection& p = m.Projection();
  p.RenderBackFace = false;
  m.SetTypeProjection(TTypeProjection::TypeSpherical);
  m.SetAltitude(kFirstAltitude);
  m.SetCenterLatitude(kFirstCenterLatitude);
  m.SetScaleFactor(kStartScaleFactor);
  m.SetXRotation(kStartXRotation);
  m.SetXOrigin(kStartXOrigin);
  m.SetYOrigin(kStartYOrigin);
  m.SetXAxisChanges(TXAxisChanges::xaYOrigin);
  m.SetYAxisChanges(TYAxisChanges::yaCentralMeridian);
}

void InitStartMap(Ttavra& m) {
  m.Init(kInitAltitude, kHomeLatitude, kHomeLongitude);
  m.ReliefTileON = true;
  m.TypeRelief = TRelief::ReliefCouleur;
  m.AltitudeMin = kStartAltitudeMin;
  m.OSMTileSatON = true;
  m.ModeSelectFeatureAll = false;
  m.Redraw = false;
}

void LimitMercatorAltitude(Ttavra& m) {
  TTavraProjection& p = m.Projection();
  m.ReliefTileON = true;
  m.TypeRelief = TRelief::ReliefCouleur;
  m.SetTypeProjection(TTypeProjection::TypeMercator);
  m.SetCenterLongitude(0);
  // The whole Mercator map must stay within 350 degrees of the window.
  const auto fits = [&m, &p](std::int32_t altitude) {
    m.SetAltitude(altitude);
    const TRect& r = p.View.ViewExtentsFull;
    return r.Right >= 0 && r.Left <= 0 && r.Right >= r.Left &&
           static_cast<std::int64_t>(r.Right) - r.Left <= kMercatorWidestSpan;
  };
  // The search starts at the greatest altitude the projection accepts on this canvas.
  m.SetAltitude(kMercatorSearchStart);
  const std::int32_t highest = FindMercatorAltitudeMax(p.Altitude(), kStartAltitudeMin, fits);
  m.AltitudeMin = kStartAltitudeMin;
  m.AltitudeMax = std::max(kStartAltitudeMin, highest - kMercatorLimitMargin);
  m.SetAltitude(m.AltitudeMax);
  m.AltitudeMax = p.Altitude();
  m.SetTypeProjection(TTypeProjection::TypeSpherical);
  m.SetCenterLatitude(kHomeLatitude);
  m.SetCenterLongitude(kHomeLongitude);
  m.SetAltitude(m.AltitudeMax);
}

void LoadCoarsestBands(Ttavra& map, TMapStyle& style, const TZoomBands& bands) {
  TMapTileOSM& tiles = map.IMapTileOSM();
  if (bands[kCoarsestBand].Mem)
    tiles.LoadTileBaseOSMMulti(style, bands[kCoarsestBand], kCoarsestBand, tiles.TabMapOSMBase,
                               tiles.ComptTabMapOSMBase);
  if (bands[kSecondCoarsestBand].Mem)
    tiles.LoadTileBaseOSMMulti(style, bands[kSecondCoarsestBand], kSecondCoarsestBand, tiles.TabMapOSMBase1,
                               tiles.ComptTabMapOSMBase1);
}

}  // namespace tavra::viewer
