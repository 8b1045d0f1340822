// Opening files from the viewer's open dialog: which kind a chosen file is,
// and the import road of a standard PBF file, which runs the builder program
// on it and opens the store file it wrote. The builder runs as its own
// process; the window polls the import from its timer and keeps painting.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/ProcessLauncher.h"

namespace tavra::viewer {

inline constexpr const char* kStoreFileExtension = ".osmtile.pbf";
inline constexpr const char* kStandardPbfExtension = ".osm.pbf";

enum class TOpenFileKind { None, Gpx, Shapefile, StandardPbf, Store };

// The kind of a chosen file by its name (case does not matter): ".gpx",
// ".shp", "*.osm.pbf" or "*.osmtile.pbf"; None for anything else.
TOpenFileKind ClassifyOpenFile(const std::filesystem::path& file);

// The output base of an import: the input without ".osm.pbf"; while the store
// file of that base exists, the first base followed by "_1", "_2", ... so
// that an import never overwrites an earlier store.
std::string ImportOutputBase(const std::string& input, const std::function<bool(const std::string&)>& exists = {});

// One import of a standard PBF file through the builder of PRG/.
class TPbfImport {
 public:
  TPbfImport(std::filesystem::path programFolder, std::string builderProgram);

  // Starts the builder with the input and the output base; false with the
  // system's text in Error() when it could not start.
  bool Start(const std::string& input);
  // Called from the window's timer every platform::kProgramWaitPollMs; true
  // once the builder has ended (or never started).
  bool Poll();
  // The store file once the import has ended, when the builder wrote it.
  std::optional<std::filesystem::path> StoreFile() const;
  const std::string& OutputBase() const noexcept { return base_; }
  const std::string& Error() const noexcept { return error_; }

 private:
  std::filesystem::path programFolder_;
  std::string builderProgram_;
  std::string base_;
  std::string error_;
  std::optional<platform::RunningProgram> builder_;
  bool ended_ = false;
};

}  // namespace tavra::viewer
