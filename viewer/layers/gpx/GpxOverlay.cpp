/*
 * Turns a GPX file into lines the map can draw. LoadGpxOverlay reads the file into a document and
 * hands it to BuildGpxOverlay, which passes each track segment and then each route to AddGpxLine.
 * One pass over a line's points converts them to integer units, stores them and widens the bounds
 * shared by the whole overlay.
 */
#include "viewer/layers/gpx/GpxOverlay.h"

#include <algorithm>
#include <cmath>

#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/layers/gpx/GpxReader.h"

namespace tavra::viewer {

namespace {

constexpr double kGpxUnitsPerDegree = 5'400'000.0;

// At 180 degrees this gives 972,000,000, well within 32 bits; 2.5 degrees gives 13,500,000.
std::int32_t GpxGlobalUnits(double degrees) noexcept {
  // Ties to even (the default rounding mode); the reader bounds the angles.
  return static_cast<std::int32_t>(std::nearbyint(degrees * kGpxUnitsPerDegree));
}

// The first value sets both ends, so no starting sentinel can leak into the bounds.
void Widen(std::optional<std::int32_t>& low, std::optional<std::int32_t>& high, std::int32_t v) {
  low = low ? std::min(*low, v) : v;
  high = high ? std::max(*high, v) : v;
}

template <class Points>
void AddGpxLine(TGpxOverlay& overlay, const Points& owner) {
  auto way = std::make_unique<TStoreWayBase>();
  for (std::int32_t i = 0; i < owner.NbWaypoints(); ++i) {
    const TGPXWaypoint& p = owner.GetWayPoints(i);
    const TCoordLL c{GpxGlobalUnits(p.Longitude()), GpxGlobalUnits(p.Latitude())};
    way->Add(c);
    Widen(overlay.MinLon, overlay.MaxLon, c.XLo);
    Widen(overlay.MinLat, overlay.MaxLat, c.YLa);
  }
  // The box is computed from the stored points, so it comes after the loop and before ownership
  // moves to the chain.
  way->BoxWH = way->CalcBoxWH();
  overlay.Chain->Add(std::move(way));
}

}  // namespace

TGpxOverlay BuildGpxOverlay(const TGPXData& document) {
  TGpxOverlay overlay;
  overlay.Chain = std::make_unique<TChainStoreBase>();
  for (std::int32_t t = 0; t < document.NbTracks(); ++t) {
    const TGPXTrack& track = document.GetTracks(t);
    for (std::int32_t s = 0; s < track.NbTrackSegs(); ++s) AddGpxLine(overlay, track.GetTrackSegs(s));
  }
  for (std::int32_t r = 0; r < document.NbRoutes(); ++r) AddGpxLine(overlay, document.GetRoutes(r));
  return overlay;
}

std::optional<TGpxOverlay> LoadGpxOverlay(const std::filesystem::path& file, std::string* why) {
  TGPXData document;
  try {
    const TGpxLoadResult read = document.LoadFromFile(file.string(), false);
    if (!read.Succes) {
      if (why != nullptr)
        *why = read.Error_Msg + (read.Error_Line > 0 ? " (line " + std::to_string(read.Error_Line) + ")" : "");
      return std::nullopt;
    }
  } catch (const EGpxRangeError& e) {
    // The reader throws this one instead of returning a result, so it carries no line.
    if (why != nullptr) *why = e.what();
    return std::nullopt;
  }
  return BuildGpxOverlay(document);
}

}  // namespace tavra::viewer
