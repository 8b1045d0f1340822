// The map control as the viewer's start makes it: its relief and contour
// layers and the start's projection, its home view and switches once its
// widget is placed, the altitude limits the Mercator map allows, and the
// coarsest bands loaded whole.
#pragma once

#include <memory>

#include "viewer/foundation/base/ProgramFolders.h"
#include "viewer/mapview/Ttavra.h"

namespace tavra::viewer {

class TMapStyle;
class TZoomBands;

// The altitude the map control never goes below.
inline constexpr std::int32_t kStartAltitudeMin = 4;

// The map control of `owner`, with the relief layer of the program's folders and the contour layer; no paint
// runs before InitStartMap.
std::unique_ptr<Ttavra> MakeStartMap(const TMapViewOwner& owner, const TProgramFolders& folders);
// The start's projection: the globe, before the widget is placed.
void SetStartProjection(Ttavra& map);
// The home view and the start's switches (the map's widget is placed: the view is sized from its canvas).
void InitStartMap(Ttavra& map);
// The greatest altitude at which the whole Mercator map fits the window; the view goes back home on the globe.
void LimitMercatorAltitude(Ttavra& map);
// The two coarsest bands that are held in memory are loaded whole.
void LoadCoarsestBands(Ttavra& map, TMapStyle& style, const TZoomBands& bands);

}  // namespace tavra::viewer
