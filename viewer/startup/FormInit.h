// The last part of the viewer's start, after the start downloads: the data
// every map needs is loaded, the map control is created and wired, and the
// first paint is asked for. The sequence is a list of named steps run in a
// fixed order; each step is a hook that the window (and the units built
// later) fill in, and an empty hook does nothing. A step that throws ends the
// start: the result names the step and the file it was reading.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavra::viewer {

inline constexpr const char* kLoadingDataText = "Loading data ...";
inline constexpr const char* kLoadingDataLaterText = "Loading Data ...";
inline constexpr const char* kMainWindowCaption = "Tavra OSM";
inline constexpr const char* kStartStatusPrefix = " Z3Z6 432s 6400m Alt: ";
// Exit code of a viewer whose start failed.
inline constexpr int kFailedStartExitCode = 1;

// Files the steps read, below the program root.
inline constexpr const char* kTreeImageListFile = "StartData/ImagesList/TavraTreeViewImageList2New";
inline constexpr const char* kDefaultStyleFolder = "StartData/Config/Default.cfg/";
inline constexpr const char* kElementIconsFolder = "StartData/Icons/";
inline constexpr const char* kFontsFolder = "StartData/Fonts/";
inline constexpr const char* kSouthPoleFile = "StartData/Utils/AllPoleSud.shp";
inline constexpr const char* kCursorFile = "StartData/Icons/test1.cur";

// The start's hooks, one per step, in the order they run.
struct TFormInitHooks {
  std::function<void()> LoadZoomBands;    // the tile indexes of all zoom bands
  std::function<void()> BuildFavourites;  // the favourites menus
  std::function<void()> CreateClipboard;
  std::function<void()> LoadTreeImages;    // the feature trees' image strip
  std::function<void()> LoadDefaultStyle;  // the default style folder and its rule tables
  std::function<void()> LoadElementIcons;  // the four element-kind icons
  std::function<void()> CreateMapControl;  // start values, feature-tree layout, manager events
  std::function<void()> CreateSmallGlobe;  // and the Mercator altitude limit
  std::function<void()> LoadReliefCoefficients;
  std::function<void()> LoadFonts;
  std::function<void()> LoadBaseRelief;
  std::function<void()> LoadCoarsestBand;
  std::function<void()> LoadSouthPole;  // a missing file leaves the chain empty
  std::function<void()> LoadCursor;     // the extraction cursor
  std::function<void()> BuildFeatureTrees;
  std::function<void()> WireViewEvents;  // render, paint, zoom and mouse; then the first repaint
  std::function<void()> Finish;          // tool bars, coast-line rule, splash closed
  std::function<void(const std::string& text, int percent)> Progress;
};

struct TFormInitStep {
  const char* Name;
  const char* File;  // what the step reads, or empty
  std::function<void()> TFormInitHooks::*Hook;
  int Percent;       // splash progress shown before the step, or -1
  const char* Text;  // its text
  bool Optional;     // a failure is passed over
};

// The steps in the order they run.
const std::vector<TFormInitStep>& FormInitSteps();

struct TFormInitResult {
  bool Ok = true;
  std::string FailedStep;           // the step's name
  std::string File;                 // the file it was reading, or empty
  std::string Error;                // what went wrong
  std::vector<std::string> Passed;  // optional steps that failed and were passed over
  // "Start failed at <step> (<file>): <error>".
  std::string Message() const;
};

// Runs every step in order; stops at the first step that throws, unless that
// step is optional.
TFormInitResult RunFormInit(const TFormInitHooks& hooks);

// Panel 1 of the status bar right after the start.
std::string StartStatusText(double altitude);

// The greatest altitude at which the whole Mercator map fits the window:
// from `altitudeMax`, lowered by kMercatorAltitudeStep while `fits` says no,
// but never below `altitudeMin` (a window too small for any altitude ends
// the search there instead of looping).
inline constexpr std::int32_t kMercatorAltitudeStep = 1000;
std::int32_t FindMercatorAltitudeMax(std::int32_t altitudeMax, std::int32_t altitudeMin,
                                     const std::function<bool(std::int32_t altitude)>& fits);

}  // namespace tavra::viewer
