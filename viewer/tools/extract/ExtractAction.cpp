/*
 * Carries out one extraction from the choice of the output file to the import of the result.
 * RunExtractAction puts its questions through the hooks, prepares the input for one of two
 * extractor programs, runs it and judges the run by both its exit code and the presence of the
 * file. The world map's bands go through a written request, a store file through command-line
 * arguments with a zone and a features file. Returns before the controls are disabled leave the
 * window open; after that point Enable must be called on every path.
 */
#include "viewer/tools/extract/ExtractAction.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "platform/ProcessLauncher.h"
#include "platform/ProgramSettings.h"
#include "viewer/foundation/base/ProgramFolders.h"
#include "viewer/startup/PbfImport.h"
#include "viewer/startup/StartChecks.h"

namespace tavra::viewer {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kExtension = kStandardPbfExtension;

bool EndsWithExactly(const std::string& text, std::string_view end) {
  // The size test comes first because the subtraction would wrap round for a text shorter than the
  // ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Runs the extractor and waits for it; the exit code, or none with the
// system's text in `error` when it did not start.
std::optional<int> RunAndWait(const fs::path& root, const char* program, const std::vector<std::string>& arguments,
                              const ExtractActionHooks& hooks, std::string& error) {
  const fs::path prg = platform::ResolveNoCase(root, kProgramFolderName);
  platform::ProgramStart start = platform::StartProgram(program, arguments, prg);
  if (!start.Program) {
    // No value means that the program never started, which the caller must tell apart from a run
    // that ended with a failing exit code.
    error = start.Error;
    return std::nullopt;
  }
  // The loop itself has no pause, so WaitStep has to do the waiting as well as the event handling.
  while (!start.Program->Poll()) {
    if (hooks.WaitStep) hooks.WaitStep();
  }
  return start.Program->ExitCode();
}

std::string ExtractDegrees(std::int32_t e7) {
  char text[32];
  // Widened before the sign is changed, because the lowest 32-bit value has no positive
  // counterpart. The sign is printed separately so that it survives a whole part of zero: -5000000
  // becomes "-0.5000000".
  const long long whole = e7 < 0 ? -static_cast<long long>(e7) : e7;
  std::snprintf(text, sizeof text, "%s%lld.%07lld", e7 < 0 ? "-" : "", whole / 10000000, whole % 10000000);
  return text;
}

// The store mode's arguments: the zone and features files written in FilePbf/.
std::vector<std::string> StoreArguments(const fs::path& root, const fs::path& store, const TExtractGeometry& g,
                                        const TExtractFeatures& features, const std::string& base) {
  const fs::path folder = platform::ResolveNoCase(root, std::string(pbf::kRequestFolder));
  fs::create_directories(folder);
  std::vector<std::string> arguments = {"--store", store.string()};
  // A drawn zone travels as a file, a boundary only as its relation id, which is why a boundary
  // needs no polygon here.
  if (g.Drawn) {
    const std::string poly = PolyFileText(g.Polygon);
    platform::WriteFileReplacing(folder / kStoreZoneFile, poly.data(), poly.size(), "the extract's zone");
    arguments.insert(arguments.end(), {"--polygon", (folder / kStoreZoneFile).string()});
  } else {
    arguments.insert(arguments.end(), {"--relation", std::to_string(g.BoundaryId)});
  }
  // Serves only to carry the features into FeatureLinesOf; the zone is already in the arguments.
  pbf::TExtractionRequest request;
  request.Filters = features.Filters;
  request.AreaNumbers = features.AreaNumbers;
  request.LineNumbers = features.LineNumbers;
  request.NodeNumbers = features.NodeNumbers;
  std::string text;
  for (const std::string& line : pbf::FeatureLinesOf(request)) text += line + "\n";
  platform::WriteFileReplacing(folder / kStoreFeaturesFile, text.data(), text.size(), "the extract's features");
  arguments.insert(arguments.end(), {"--features", (folder / kStoreFeaturesFile).string(), "--", base});
  return arguments;
}

}  // namespace

// Writes the points in the order given, X before Y, and adds no closing point: 23500000 and
// 488500000 become the line "   2.3500000 48.8500000".
std::string PolyFileText(const std::vector<pbf::TRequestPoint>& ring) {
  std::string text = "zone\n1\n";
  for (const pbf::TRequestPoint& p : ring) text += "   " + ExtractDegrees(p.X) + " " + ExtractDegrees(p.Y) + "\n";
  return text + "END\nEND\n";
}

std::string NoTileText(std::int32_t zoomCode, const fs::path& storeFile) {
  if (!storeFile.empty()) return "Nothing to extract: no tile of the store " + storeFile.string() + " lies in the zone";
  return "Nothing to extract: no tile of the band " + std::string(pbf::BandNameOfZoomCode(zoomCode)) +
         " lies in the zone";
}

std::string NoOutputText(std::int32_t zoomCode, const fs::path& storeFile, const std::string& server, int exitCode) {
  const std::string what = storeFile.empty() ? "the band " + std::string(pbf::BandNameOfZoomCode(zoomCode))
                                             : "the store " + storeFile.string();
  std::string text = "No file was written: the extraction of " + what;
  // Tiles are fetched for every band but the one with the last zoom code, and never for a store.
  // Only for a fetched band can a missing server be the reason, and it is then given ahead of the
  // exit code.
  const bool fetched = storeFile.empty() && zoomCode != kExtractZoomCodes.back();
  if (fetched && server.empty())
    return text +
           " found none of its tiles: they are fetched from the tile-data server, and none is set "
           "(TileDataServer in StartData/Settings.txt), so only the tiles already in TileData/" +
           std::string(pbf::BandNameOfZoomCode(zoomCode)) + " can be read";
  switch (exitCode) {
    case kExtractNothing:
      return text + " kept no tile of the zone: no data of " + (storeFile.empty() ? "that band" : "the store") +
             " lies there";
    case kExtractStopped:
      return text + " was cancelled or stopped at its download limit";
    case kExtractDamagedInput:
      return text + " met damaged input (a tile, the index or the request)";
    // A code that reports success still leads here when the file is not there after the run.
    case kExtractWritten:
    case kExtractWrittenMissing:
      return text + " ended without its file";
    default:
      return text + " failed (exit code " + std::to_string(exitCode) + ")";
  }
}

std::string ExtractOutputFile(const std::string& chosen) {
  return EndsWithExactly(chosen, kExtension) ? chosen : chosen + std::string(kExtension);
}

// Undoes ExtractOutputFile: "area" becomes "area.osm.pbf" and then "area" again. The extractor is
// given the base, while the existence checks use the full name.
std::string ExtractOutputBase(const std::string& file) {
  return EndsWithExactly(file, kExtension) ? file.substr(0, file.size() - kExtension.size()) : file;
}

bool ExtractImportAllowed(int exitCode) noexcept {
  return exitCode == kExtractWritten || exitCode == kExtractWrittenMissing;
}

ExtractActionResult RunExtractAction(const fs::path& root, std::int32_t zoomCode, const ExtractActionHooks& hooks) {
  ExtractActionResult result;
  if (hooks.CloseShapes) hooks.CloseShapes();
  const std::optional<std::string> chosen =
      hooks.ChooseFile(platform::ResolveNoCase(root, std::string(pbf::kRequestFolder)));
  // An empty name counts as cancelled, and the outcome keeps its default, Cancelled.
  if (!chosen || chosen->empty()) return result;
  result.OutputFile = ExtractOutputFile(*chosen);
  std::error_code ec;
  // Tested on the completed name, so typing "area" still asks before "area.osm.pbf" is replaced.
  // The answer is kept for the deletion further down.
  const bool exists = fs::exists(result.OutputFile, ec);
  if (exists && !hooks.Confirm(kOverwriteQuestion)) return result;
  const std::string base = ExtractOutputBase(result.OutputFile);

  const std::optional<TExtractGeometry> geometry = hooks.Geometry();
  if (!geometry) {
    result.Outcome = ExtractOutcome::NoZone;
    return result;
  }
  const bool fromStore = !hooks.StoreFile.empty();
  // A boundary of a store is rebuilt from every tile of the store.
  if (geometry->Tiles.empty() && !(fromStore && !geometry->Drawn)) {
    hooks.ShowError(NoTileText(zoomCode, hooks.StoreFile));
    result.Outcome = ExtractOutcome::NoTile;
    return result;
  }
  std::vector<std::string> arguments;
  // Collecting the features and writing the files can both throw; either way the user sees the
  // text and the old output is still there.
  try {
    const TExtractFeatures features = hooks.Features();
    if (fromStore) {
      arguments = StoreArguments(root, hooks.StoreFile, *geometry, features, base);
    } else {
      WriteViewerExtractionRequest(root, MakeExtractionRequest(root, zoomCode, features, *geometry));
      arguments = {platform::ResolveNoCase(root, "TileData").string() + "/", base};
    }
  } catch (const std::exception& e) {
    hooks.ShowError(e.what());
    result.Outcome = ExtractOutcome::NotWritten;
    return result;
  }
  // The old output goes before the run: what is there afterwards is this run's.
  if (exists && !fs::remove(result.OutputFile, ec) && ec) {
    hooks.ShowError("Cannot delete " + result.OutputFile + ": " + ec.message());
    result.Outcome = ExtractOutcome::NotWritten;
    return result;
  }

  // From here every way out has to pass through Enable, or the controls would stay disabled; the
  // catch below does it for exceptions and passes them on.
  hooks.Disable();
  bool importAccepted = false;
  try {
    std::string error;
    result.ExitCode = RunAndWait(root, fromStore ? kStoreExtractorProgram : kExtractorProgram, arguments, hooks, error);
    if (!result.ExitCode) {
      hooks.ShowError(error);
      result.Outcome = ExtractOutcome::LaunchFailed;
    } else if (!ExtractImportAllowed(*result.ExitCode) || !fs::exists(result.OutputFile, ec)) {
      result.Outcome = ExtractOutcome::NoOutput;
      hooks.ShowError(NoOutputText(fromStore ? kExtractZoomCodes.back() : zoomCode, hooks.StoreFile,
                                   platform::ReadTileDataServer(root), *result.ExitCode));
    } else if (hooks.Confirm(kImportQuestion)) {
      // Set before Import is called, so that Enable still learns of the accepted import if Import
      // throws.
      importAccepted = true;
      result.Outcome = ExtractOutcome::Imported;
      hooks.Import(result.OutputFile);
    } else {
      result.Outcome = ExtractOutcome::ImportDeclined;
    }
  } catch (...) {
    hooks.Enable(importAccepted);
    throw;
  }
  hooks.Enable(importAccepted);
  // A declined import keeps the window open for another extraction; a failed launch, a run without
  // output and an accepted import close it.
  if (result.Outcome != ExtractOutcome::ImportDeclined) hooks.CloseWindow();
  return result;
}

}  // namespace tavra::viewer
