// The extract dialog's Extract action, free of any window: the output file
// asked for and checked, the request written, the extractor of PRG/ run and
// waited for while the window keeps handling its events, and the import of
// what it wrote offered. The window answers the questions and does what the
// action asks through its hooks (tests answer them without a window).
//
// An output file that exists is replaced only once the user confirmed it;
// it is then deleted before the extractor starts, so that a run that writes
// nothing never leaves the old file to be imported, and a file that cannot
// be deleted stops the action before the run. The import is offered only
// for a run that ended with a written file (exit code 0, or 3 when some
// tiles were missing).
//
// With a store file open as the map's source the zone is extracted from that
// store by the batch extractor's store mode (the zone as a .poly file or the
// boundary's relation id, the trees' features as a features file, both in
// FilePbf/). A zone that meets no tile of the band (or of the store) is said
// so before anything runs, and a run that wrote no file says why: the band,
// and the missing tile-data server when the band's tiles are fetched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "UnitCommune/ExtractionRequest.h"
#include "viewer/startup/PositionFile.h"  // kOverwriteQuestion
#include "viewer/tools/extract/ExtractRequest.h"
#include "viewer/tools/extract/ExtractionGeometry.h"

namespace tavra::viewer {

inline constexpr const char* kExtractOutputFilter = "files (*.osm.pbf)";
inline constexpr const char* kImportQuestion = "Convert in osmtile.pbf and view in Tavra ?";
// The extractor's exit codes after which its file is whole enough to import.
inline constexpr int kExtractWritten = static_cast<int>(pbf::ExtractExit::Written);
inline constexpr int kExtractWrittenMissing = static_cast<int>(pbf::ExtractExit::WrittenMissing);
inline constexpr int kExtractNothing = static_cast<int>(pbf::ExtractExit::NothingToExtract);
inline constexpr int kExtractStopped = static_cast<int>(pbf::ExtractExit::Stopped);
inline constexpr int kExtractDamagedInput = static_cast<int>(pbf::ExtractExit::DamagedInput);
// The batch extractor of PRG/ that extracts from a store file, and the files
// of its zone and features below FilePbf/.
inline constexpr const char* kStoreExtractorProgram = "tavjoin-batch";
inline constexpr const char* kStoreZoneFile = "Zone.poly";
inline constexpr const char* kStoreFeaturesFile = "Features.txt";

// The chosen name with ".osm.pbf" appended unless it ends so exactly (case
// counts: "area.OSM.PBF" becomes "area.OSM.PBF.osm.pbf").
std::string ExtractOutputFile(const std::string& chosen);
// The output base: the file without its final ".osm.pbf".
std::string ExtractOutputBase(const std::string& file);
// The import is offered after these runs only.
bool ExtractImportAllowed(int exitCode) noexcept;
// What the viewer says when the zone meets no tile: of the band of
// `zoomCode`, or of the store file when one is given.
std::string NoTileText(std::int32_t zoomCode, const std::filesystem::path& storeFile);
// What the viewer says after a run that wrote no file: the band (or store),
// and why as far as the viewer can tell: no tile-data server set for a band
// fetched tile by tile (`server` empty), else what the exit code means.
std::string NoOutputText(std::int32_t zoomCode, const std::filesystem::path& storeFile, const std::string& server,
                         int exitCode);
// The zone as a .poly file (one ring, degrees with 7 decimals) for the
// batch extractor's --polygon.
std::string PolyFileText(const std::vector<pbf::TRequestPoint>& ring);

struct ExtractActionHooks {
  std::function<void()> CloseShapes;  // the shapefile overlay closes first
  // The save dialog, starting in `folder`; none when cancelled.
  std::function<std::optional<std::string>(const std::filesystem::path& folder)> ChooseFile;
  std::function<bool(const std::string& question)> Confirm;  // OK: true
  std::function<void(const std::string& text)> ShowError;
  // The zone's geometry for this one request; none without a zone.
  std::function<std::optional<TExtractGeometry>()> Geometry;
  std::function<TExtractFeatures()> Features;
  // The dialog's and the main window's controls while the extractor runs;
  // Enable(true) after an accepted import also enables the main window's.
  std::function<void()> Disable;
  std::function<void(bool importAccepted)> Enable;
  // Called between two polls of the running extractor (the window handles
  // its events and waits for the poll interval).
  std::function<void()> WaitStep;
  std::function<void(const std::string& file)> Import;
  std::function<void()> CloseWindow;
  // The store file open as the map's source; empty: the world map's bands.
  std::filesystem::path StoreFile;
};

enum class ExtractOutcome {
  Cancelled,      // the save dialog or the overwrite question
  NoZone,         // no zone, or a boundary missing from the box table
  NotWritten,     // the request or the old output could not be written or deleted
  NoTile,         // the zone meets no tile of the band or store (said so; nothing run)
  LaunchFailed,   // the extractor did not start (its error shown; the window closes)
  NoOutput,       // the run wrote no file, or not a whole one (the window closes)
  Imported,       // the import was accepted (the window closes)
  ImportDeclined  // the window stays open
};

struct ExtractActionResult {
  ExtractOutcome Outcome = ExtractOutcome::Cancelled;
  std::string OutputFile;
  std::optional<int> ExitCode;
};

// The Extract action for the program root, with the zoom code chosen.
ExtractActionResult RunExtractAction(const std::filesystem::path& root, std::int32_t zoomCode,
                                     const ExtractActionHooks& hooks);

}  // namespace tavra::viewer
