#include "viewer/tools/extract/ExtractAction.h"

#include <exception>
#include <system_error>

#include "platform/PathNoCase.h"
#include "platform/ProcessLauncher.h"
#include "viewer/foundation/base/ProgramFolders.h"
#include "viewer/startup/PbfImport.h"
#include "viewer/startup/StartChecks.h"

namespace tavra::viewer {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kExtension = kStandardPbfExtension;

bool EndsWithExactly(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Runs the extractor and waits for it; the exit code, or none with the
// system's text in `error` when it did not start.
std::optional<int> RunAndWait(const fs::path& root, const std::vector<std::string>& arguments,
                              const ExtractActionHooks& hooks, std::string& error) {
  const fs::path prg = platform::ResolveNoCase(root, kProgramFolderName);
  platform::ProgramStart start = platform::StartProgram(kExtractorProgram, arguments, prg);
  if (!start.Program) {
    error = start.Error;
    return std::nullopt;
  }
  while (!start.Program->Poll()) {
    if (hooks.WaitStep) hooks.WaitStep();
  }
  return start.Program->ExitCode();
}

}  // namespace

std::string ExtractOutputFile(const std::string& chosen) {
  return EndsWithExactly(chosen, kExtension) ? chosen : chosen + std::string(kExtension);
}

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
  if (!chosen || chosen->empty()) return result;
  result.OutputFile = ExtractOutputFile(*chosen);
  std::error_code ec;
  const bool exists = fs::exists(result.OutputFile, ec);
  if (exists && !hooks.Confirm(kOverwriteQuestion)) return result;
  const std::string base = ExtractOutputBase(result.OutputFile);

  const std::optional<TExtractGeometry> geometry = hooks.Geometry();
  if (!geometry) {
    result.Outcome = ExtractOutcome::NoZone;
    return result;
  }
  try {
    WriteViewerExtractionRequest(root, MakeExtractionRequest(root, zoomCode, hooks.Features(), *geometry));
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

  hooks.Disable();
  bool importAccepted = false;
  try {
    std::string error;
    const fs::path tiles = platform::ResolveNoCase(root, "TileData");
    result.ExitCode = RunAndWait(root, {tiles.string() + "/", base}, hooks, error);
    if (!result.ExitCode) {
      hooks.ShowError(error);
      result.Outcome = ExtractOutcome::LaunchFailed;
    } else if (!ExtractImportAllowed(*result.ExitCode) || !fs::exists(result.OutputFile, ec)) {
      result.Outcome = ExtractOutcome::NoOutput;
    } else if (hooks.Confirm(kImportQuestion)) {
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
  if (result.Outcome != ExtractOutcome::ImportDeclined) hooks.CloseWindow();
  return result;
}

}  // namespace tavra::viewer
