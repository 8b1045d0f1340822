// The view options of the top toolbar as state: the relief switch, contour
// lines, the graticule and its step, the projection, the imagery source and
// the selection hints, the small overview globe. Each function changes the switches the map control
// reads and the image the toolbar button shows; the window applies them to
// the map control and asks for a repaint.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "viewer/layers/imagery/MapSat.h"
#include "viewer/mapview/MapViewLayers.h"

namespace tavra::viewer {

// Button images that carry state.
inline constexpr int kReliefOnImage = 19;
inline constexpr int kReliefOffImage = 24;
inline constexpr int kHintsOffImage = 26;
inline constexpr int kHintsOnImage = 27;
inline constexpr int kIsolineOnImage = 29;
inline constexpr int kIsolineOffImage = 30;

// Contour lines and the relief switch's imagery rule start at these tile zooms.
inline constexpr int kIsolineMinTileZoom = 12;
inline constexpr int kImageryReliefMaxTileZoom = 20;

inline constexpr std::array<int, 5> kGraticuleSteps{1, 5, 10, 15, 30};
inline constexpr int kDefaultGraticuleStep = 30;

// Projection entries and imagery entries of the toolbar's lists.
enum class ProjectionEntry : int { Spherical = 0, Mercator = 1 };
enum class ImageryEntry : int { Imagery, OpenStreetMap, GoogleSatellite, GoogleOsm, MsEarth, MsEarthOsm };
inline constexpr std::array<const char*, 6> kImageryEntries{"Imagery",      "OpenStreetMap", "Google Satellite",
                                                            "Google + OSM", "MS Earth",      "MS Earth + OSM"};
inline constexpr std::array<const char*, 2> kProjectionEntries{"Spherical", "Mercator"};

// The web imagery source drawn under the map.
enum class ImagerySource : std::uint8_t { None, SRC_OSM, SRC_GOOGLE, SRC_MSVE_A };
// The imagery layer's source of a choice.
constexpr MapSat SatSourceOf(ImagerySource source) noexcept {
  switch (source) {
    case ImagerySource::SRC_OSM:
      return MapSat::SRC_OSM;
    case ImagerySource::SRC_GOOGLE:
      return MapSat::SRC_GOOGLE;
    case ImagerySource::SRC_MSVE_A:
      return MapSat::SRC_MSVE_A;
    case ImagerySource::None:
      break;
  }
  return MapSat::NO_SAT;
}

struct ViewOptions {
  // Relief.
  TRelief TypeRelief = TRelief::ReliefGris;
  bool ReliefTileON = true;
  int ReliefImage = kReliefOnImage;  // the window's ToogleRelief
  // Contour lines.
  bool Isoline = false;
  bool LevelLinesBox = false;  // the relief dialog's "Level lines"
  int ContourInterval = 0;     // metres
  // Graticule.
  bool GraticuleON = false;
  int Steps = kDefaultGraticuleStep;
  bool OnOffChecked = false;
  std::array<bool, kGraticuleSteps.size()> StepChecked{};
  bool GraticuleLinesCached = false;  // the paint builds them again when false
  // Hints.
  bool ModeHint = false;
  int HintImage = kHintsOffImage;
  // Imagery.
  int ImageryIndex = 0;
  bool Affich_Maps = false;
  bool OSMOverSat = false;
  ImagerySource SrcSatActif = ImagerySource::None;
  int MapSourceIndex = 1;              // 0 "Relief and Sea", 1 the OSM data
  bool ImageryControlsEnabled = true;  // map sources, file bar, settings, screenshot, search ...
  bool TilesImageryChoice = false;     // the tiles dialog's "Imagery" choice
  bool FeaturePanelVisible = false;
  bool RefreshTreesForZoom = false;  // the trees are to be listed for the zoom again
  // Projection.
  int ProjectionIndex = static_cast<int>(ProjectionEntry::Spherical);
  bool WriteName = true;
  bool WritePng = true;
  // The small overview globe; OldVisible is what it comes back to when the selection panel closes.
  bool SmallGlobeVisible = false;
  bool SmallGlobeOldVisible = false;
};

// The contour interval of a tile zoom (0 below zoom 12).
int DefaultContourInterval(int tileZoom) noexcept;
// The isoline button's image: contour lines can be computed from tile zoom 12 on.
constexpr int IsolineImage(int tileZoom) noexcept {
  return tileZoom >= kIsolineMinTileZoom ? kIsolineOnImage : kIsolineOffImage;
}

void ToggleRelief(ViewOptions& o, int tileZoom);
// The relief switch as the relief button shows it, as its click leaves it:
// on, the relief of the land under the imagery or the grey relief; off, no
// relief under the imagery or the sea alone.
void ApplyReliefButton(ViewOptions& o, int tileZoom);
// False (nothing changed) below tile zoom 12.
bool ToggleIsoline(ViewOptions& o, int tileZoom);
void GraticuleButton(ViewOptions& o);
void GraticuleOnOff(ViewOptions& o);
// `step` one of kGraticuleSteps; others are ignored.
bool GraticuleStep(ViewOptions& o, int step);
void ToggleHints(ViewOptions& o);
// The small globe is switched on or off; while the selection panel is open it
// stays hidden, remembering the choice for when the panel closes.
void ToggleSmallGlobe(ViewOptions& o, bool selectionPanelOpen);
// Entry 0 to 5 of the imagery list; others are ignored.
bool ChooseImagery(ViewOptions& o, int entry, int tileZoom);

// What a projection change needs of the map control.
struct ProjectionAccess {
  std::function<long double()> Longitude, Latitude, Scale;
  std::function<void(long double)> SetLongitude, SetLatitude, SetScale;
  std::function<void(ProjectionEntry)> SetType;
};
// Entry 0 (globe) or 1 (Mercator): the centre is kept, on the globe the scale
// too, the relief switch applied again. Any other entry changes nothing.
bool ChangeProjection(ViewOptions& o, int entry, int tileZoom, const ProjectionAccess& map);

}  // namespace tavra::viewer
