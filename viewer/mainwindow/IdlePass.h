// The housekeeping pass run whenever the GUI thread has nothing else to do
// (after every paint and input event): shapefile memory release, the
// maintenance close, the loading time, the one full contour pass per settled
// view and the view history. It decides; the window carries out what it
// returns. A pass that asks for no repaint leaves nothing to re-arm it, so
// it runs again only after the next paint or input event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "viewer/mainwindow/ViewHistory.h"

namespace tavra::viewer {

// Shapefile cells are freed once their memory exceeds this (200 MiB).
inline constexpr std::int64_t kShapeMemoryLimit = 209'715'200;
// The tile zoom from which a settled view gets its full contour pass.
inline constexpr int kContourPassMinZoom = 13;
// The lowest altitude of select-all mode while the selected-features panel shows.
inline constexpr std::int32_t kSelectAllMinAltitude = 800;
// The status panel of the loading time.
inline constexpr int kLoadingTimePanel = 8;

struct IdleState {
  std::int64_t ShapeMemoryBytes = 0;
  bool Maintenance = false;  // a maintenance notice is published
  bool PasFini = false;      // the last paint was incomplete
  // Set when a load started; the elapsed time in 10-microsecond units.
  bool Loading = false;
  std::int64_t LoadingTicks = 0;
  bool ExportDialogVisible = false;
  int ExportMinZoom = 0;
  int CurrentZoom = 0;
  bool SelectedPanelVisible = false;
  bool SelectAllMode = false;
  std::int32_t Altitude = 0;
  bool IsolinePassDone = false;
  bool LeftDown = false;  // a rotation drag is under way
  TPos View;
  long double EcartPixelSelect = 0;  // five pixels in global units
};

struct IdleActions {
  bool FreeShapes = false;  // free every loaded shapefile cell, reset the counter, redraw all
  bool Close = false;       // close the program (the pass ended there)
  std::optional<std::string> LoadingText = std::nullopt;  // for status panel kLoadingTimePanel
  std::optional<int> ExportMinZoom = std::nullopt;
  std::optional<std::int32_t> Altitude = std::nullopt;
  bool ContourPass = false;  // set IsolinePass and IsolinePassDone
  bool Recorded = false;     // the view went into the history
  bool Repaint = false;
};

// One pass. IsolinePass is always cleared by the caller before the actions
// (the pass stands after every paint).
IdleActions RunIdlePass(const IdleState& state, ViewHistory& history);

}  // namespace tavra::viewer
