/*
 * Works out the toolbar's switches in a ViewOptions, changing together the fields that have to
 * agree; only ChangeProjection also reaches the map, through its callbacks. The relief is held
 * twice, as TypeRelief for drawing and as ReliefImage for the button, and the imagery and
 * projection changes bring the two together again after setting a new relief type. Functions that
 * return bool check their input before the first write, so false means the options are unchanged.
 */
#include "viewer/mainwindow/options/ViewOptions.h"

#include <algorithm>

namespace tavra::viewer {

// Zoom 11 gives 0, 12 and 13 give 100, 14 to 16 give 50, 17 gives 25, and from 18 on it is 50
// again.
int DefaultContourInterval(int tileZoom) noexcept {
  if (tileZoom < kIsolineMinTileZoom) return 0;
  if (tileZoom <= 13) return 100;
  if (tileZoom <= 16) return 50;
  if (tileZoom == 17) return 25;
  return 50;
}

// Under web imagery below zoom 20 the next state follows from TypeRelief, otherwise from the
// button image. With imagery at zoom 15, OnlyTerre becomes NotRelief with image 24; at zoom 20,
// image 19 leads to OnlyMer with image 24.
void ToggleRelief(ViewOptions& o, int tileZoom) {
  if (o.Affich_Maps && tileZoom < kImageryReliefMaxTileZoom) {
    if (o.TypeRelief == TRelief::OnlyTerre) {
      o.TypeRelief = TRelief::NotRelief;
      o.ReliefImage = kReliefOffImage;
    } else {
      o.TypeRelief = TRelief::OnlyTerre;
      o.ReliefImage = kReliefOnImage;
    }
  } else if (o.ReliefImage == kReliefOnImage) {
    // Off is still a kind of relief here, OnlyMer, so ReliefTileON is set in both directions.
    o.ReliefTileON = true;
    o.TypeRelief = TRelief::OnlyMer;
    o.ReliefImage = kReliefOffImage;
  } else {
    o.ReliefTileON = true;
    o.TypeRelief = TRelief::ReliefGris;
    o.ReliefImage = kReliefOnImage;
  }
}

// Derives TypeRelief from the button image and leaves the image alone, so a repeated call changes
// nothing more, unlike ToggleRelief.
void ApplyReliefButton(ViewOptions& o, int tileZoom) {
  const bool on = o.ReliefImage == kReliefOnImage;
  if (o.Affich_Maps && tileZoom < kImageryReliefMaxTileZoom) {
    o.TypeRelief = on ? TRelief::OnlyTerre : TRelief::NotRelief;
    return;
  }
  o.ReliefTileON = true;
  o.TypeRelief = on ? TRelief::ReliefGris : TRelief::OnlyMer;
}

bool ToggleIsoline(ViewOptions& o, int tileZoom) {
  if (tileZoom < kIsolineMinTileZoom) return false;
  o.Isoline = !o.Isoline;
  o.LevelLinesBox = o.Isoline;
  // Switching on replaces the interval with the zoom's default; switching off keeps the last one.
  if (o.Isoline) o.ContourInterval = DefaultContourInterval(tileZoom);
  return true;
}

void GraticuleButton(ViewOptions& o) {
  o.GraticuleON = !o.GraticuleON;
  // The drop-down shows what the button did: on with the step in force, or nothing.
  o.OnOffChecked = o.GraticuleON;
  o.StepChecked.fill(false);
  const auto it = std::find(kGraticuleSteps.begin(), kGraticuleSteps.end(), o.Steps);
  // A step outside the list leaves no entry checked.
  if (o.GraticuleON && it != kGraticuleSteps.end())
    o.StepChecked[static_cast<std::size_t>(it - kGraticuleSteps.begin())] = true;
}

void GraticuleOnOff(ViewOptions& o) {
  o.GraticuleON = !o.GraticuleON;
  o.OnOffChecked = o.GraticuleON;
  o.StepChecked[kGraticuleSteps.size() - 1] = o.GraticuleON;
  // Off clears every mark, since GraticuleStep may have checked another entry than the last.
  if (!o.GraticuleON) o.StepChecked.fill(false);
}

bool GraticuleStep(ViewOptions& o, int step) {
  const auto it = std::find(kGraticuleSteps.begin(), kGraticuleSteps.end(), step);
  if (it == kGraticuleSteps.end()) return false;
  o.Steps = step;
  o.GraticuleON = true;
  o.OnOffChecked = true;
  o.StepChecked.fill(false);
  o.StepChecked[static_cast<std::size_t>(it - kGraticuleSteps.begin())] = true;
  // Lines cached for the former step no longer fit, so the paint has to build them again.
  o.GraticuleLinesCached = false;
  return true;
}

void ToggleHints(ViewOptions& o) {
  o.ModeHint = !o.ModeHint;
  o.HintImage = o.ModeHint ? kHintsOnImage : kHintsOffImage;
}

void ToggleSmallGlobe(ViewOptions& o, bool selectionPanelOpen) {
  o.SmallGlobeVisible = !o.SmallGlobeVisible;
  // Stored before the panel check, which would otherwise replace the choice with false.
  o.SmallGlobeOldVisible = o.SmallGlobeVisible;
  if (selectionPanelOpen) o.SmallGlobeVisible = false;
}

bool ChooseImagery(ViewOptions& o, int entry, int /*tileZoom*/) {
  if (entry < 0 || entry >= static_cast<int>(kImageryEntries.size())) return false;
  using E = ImageryEntry;
  const auto e = static_cast<E>(entry);
  o.ImageryIndex = entry;
  // These are the defaults for any entry; the cases below switch on again what their entry needs.
  o.OSMOverSat = false;
  const bool withOsm = e == E::Imagery || e == E::GoogleOsm || e == E::MsEarthOsm;
  o.MapSourceIndex = withOsm ? 1 : 0;
  o.HintImage = withOsm ? kHintsOffImage : kHintsOnImage;
  o.ImageryControlsEnabled = e == E::Imagery;
  if (e != E::Imagery) o.FeaturePanelVisible = false;
  o.RefreshTreesForZoom = false;
  switch (e) {
    case E::Imagery:
      o.Affich_Maps = false;
      o.TilesImageryChoice = false;
      o.TypeRelief = TRelief::ReliefGris;
      break;
    case E::OpenStreetMap:
      o.SrcSatActif = ImagerySource::SRC_OSM;
      break;
    case E::GoogleSatellite:
      o.SrcSatActif = ImagerySource::SRC_GOOGLE;
      break;
    case E::GoogleOsm:
      o.SrcSatActif = ImagerySource::SRC_GOOGLE;
      o.OSMOverSat = true;
      o.FeaturePanelVisible = true;
      o.RefreshTreesForZoom = true;
      break;
    case E::MsEarth:
      o.SrcSatActif = ImagerySource::SRC_MSVE_A;
      break;
    case E::MsEarthOsm:
      o.SrcSatActif = ImagerySource::SRC_MSVE_A;
      o.OSMOverSat = true;
      break;
  }
  // Every web source shares these three values, while Imagery has set its own in the switch.
  if (e != E::Imagery) {
    o.Affich_Maps = true;
    o.TilesImageryChoice = true;
    o.TypeRelief = TRelief::OnlyTerre;
  }
  // The relief types set above are those of a switched-on button. With image 24, entry 2 goes from
  // OnlyTerre to NotRelief and entry 0 from ReliefGris to OnlyMer; the image stays, so the user's
  // choice outlives the change of source.
  if (o.ReliefImage == kReliefOffImage)
    o.TypeRelief = o.TypeRelief == TRelief::OnlyTerre ? TRelief::NotRelief : TRelief::OnlyMer;
  return true;
}

bool ChangeProjection(ViewOptions& o, int entry, int tileZoom, const ProjectionAccess& map) {
  if (entry != static_cast<int>(ProjectionEntry::Spherical) && entry != static_cast<int>(ProjectionEntry::Mercator))
    return false;
  const auto type = static_cast<ProjectionEntry>(entry);
  // Centre and scale are read before SetType, so the values put back below are those of the old
  // view even if the switch alters them.
  const long double lon = map.Longitude(), lat = map.Latitude();
  const bool globe = type == ProjectionEntry::Spherical;
  const long double scale = globe ? map.Scale() : 0;
  map.SetType(type);
  o.ProjectionIndex = entry;
  o.WriteName = o.WritePng = true;
  o.ReliefTileON = true;
  o.TypeRelief = TRelief::ReliefGris;
  if (globe) map.SetScale(scale);
  map.SetLongitude(lon);
  map.SetLatitude(lat);
  // The relief switch runs again from the button's state before the change.
  o.ReliefImage = o.ReliefImage == kReliefOnImage ? kReliefOffImage : kReliefOnImage;
  // Without web imagery the two flips cancel out: image 24 became 19 above, and this call returns
  // it to 24 with OnlyMer.
  ToggleRelief(o, tileZoom);
  return true;
}

}  // namespace tavra::viewer
