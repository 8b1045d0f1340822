/*
 * Runs the viewer's start as a table of steps, each pointing to a member of the hooks structure.
 * RunFormInit walks the table in order, reports progress, calls the hook and turns an exception
 * into a result, which Message puts into words. Two small helpers format the status text and
 * search for the altitude limit.
 */
#include "viewer/startup/FormInit.h"

#include "platform/Numeric.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

const std::vector<TFormInitStep>& FormInitSteps() {
  using H = TFormInitHooks;
  static const std::vector<TFormInitStep> steps = {
      {"zoom-band indexes", "StartData/OSMHeader/", &H::LoadZoomBands, 5, kLoadingDataText, false},
      {"favourites", "MemoPos/", &H::BuildFavourites, -1, "", false},
      {"clipboard", "", &H::CreateClipboard, -1, "", false},
      {"tree images", kTreeImageListFile, &H::LoadTreeImages, -1, "", false},
      {"default style", kDefaultStyleFolder, &H::LoadDefaultStyle, -1, "", false},
      {"element icons", kElementIconsFolder, &H::LoadElementIcons, -1, "", false},
      {"map control", "", &H::CreateMapControl, 10, kLoadingDataText, false},
      {"small globe", "StartData/Icons/World860X430_1.bmp", &H::CreateSmallGlobe, -1, "", false},
      {"relief coefficients", "StartData/Utils/", &H::LoadReliefCoefficients, 15, kLoadingDataLaterText, false},
      {"fonts", kFontsFolder, &H::LoadFonts, -1, "", false},
      {"base relief", "StartData/Relief/", &H::LoadBaseRelief, 40, kLoadingDataLaterText, false},
      {"coarsest band", "StartData/Osm/Z3Z6.osmtile.pbf", &H::LoadCoarsestBand, 60, kLoadingDataLaterText, false},
      {"south pole", kSouthPoleFile, &H::LoadSouthPole, -1, "", true},
      {"cursor", kCursorFile, &H::LoadCursor, -1, "", false},
      {"feature trees", "", &H::BuildFeatureTrees, 80, kLoadingDataLaterText, false},
      {"view events", "", &H::WireViewEvents, -1, "", false},
      {"finish", "", &H::Finish, 100, kLoadingDataLaterText, false},
  };
  return steps;
}

// A failing cursor step gives "Start failed at cursor (StartData/Icons/test1.cur): " and the
// error; the brackets are left out when the step names no file.
std::string TFormInitResult::Message() const {
  if (Ok) return {};
  std::string text = "Start failed at " + FailedStep;
  if (!File.empty()) text += " (" + File + ")";
  return text + ": " + Error;
}

TFormInitResult RunFormInit(const TFormInitHooks& hooks) {
  TFormInitResult result;
  for (const TFormInitStep& step : FormInitSteps()) {
    // Progress is reported before the hook is looked at, so the display advances even for a step
    // whose hook is empty.
    if (step.Percent >= 0 && hooks.Progress) hooks.Progress(step.Text, step.Percent);
    const std::function<void()>& hook = hooks.*step.Hook;
    if (!hook) continue;
    std::string error;
    // Exceptions of types other than the two caught here leave the function.
    try {
      hook();
      continue;
    } catch (const ETavraException& e) {
      error = e.Detail();
    } catch (const std::exception& e) {
      error = e.what();
    }
    // The error is kept in Passed while Ok stays true, and the next step runs.
    if (step.Optional) {
      result.Passed.push_back(std::string(step.Name) + ": " + error);
      continue;
    }
    result.Ok = false;
    result.FailedStep = step.Name;
    result.File = step.File;
    result.Error = error;
    return result;
  }
  return result;
}

std::string StartStatusText(double altitude) {
  return kStartStatusPrefix + std::to_string(platform::RoundEven64(altitude));
}

// With a maximum of 10500 and a minimum of 9000, only 10500 and 9500 are tried, since 8500 would
// be too low. The last altitude is returned even when it does not fit, so callers cannot take the
// result as proof of a fit.
std::int32_t FindMercatorAltitudeMax(std::int32_t altitudeMax, std::int32_t altitudeMin,
                                     const std::function<bool(std::int32_t altitude)>& fits) {
  std::int32_t altitude = altitudeMax;
  while (!fits(altitude) && altitude - kMercatorAltitudeStep >= altitudeMin) altitude -= kMercatorAltitudeStep;
  return altitude;
}

}  // namespace tavra::viewer
