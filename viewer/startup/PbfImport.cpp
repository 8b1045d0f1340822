/*
 * Sorts a chosen file into a kind by its name, and turns a standard PBF file into a store file by
 * running a separate builder process. Start fixes the output base and launches the builder, Poll
 * notes when it has ended, and StoreFile looks for the result on disk. They share base_ and
 * ended_, so Start comes first, and StoreFile gives nothing until Poll or a failed Start has set
 * ended_.
 */
#include "viewer/startup/PbfImport.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

namespace tavra::viewer {

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

TOpenFileKind ClassifyOpenFile(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::size_t last = name.rfind('.');
  if (last == std::string::npos) return TOpenFileKind::None;
  const std::string extension = Upper(name.substr(last));
  // The last two dot-separated parts joined: "OSMPBF", "OSMTILEPBF".
  const std::size_t previous = last == 0 ? std::string::npos : name.rfind('.', last - 1);
  // For "city.osm.pbf" the last dot is at 8 and the one before it at 4, so the part starts at 5
  // and "osm" + "pbf" gives "OSMPBF". With a single dot the part starts at 0.
  const std::size_t partStart = previous == std::string::npos ? 0 : previous + 1;
  const std::string twoParts = Upper(name.substr(partStart, last - partStart) + name.substr(last + 1));
  if (extension == ".GPX") return TOpenFileKind::Gpx;
  if (extension == ".SHP") return TOpenFileKind::Shapefile;
  if (extension == ".PBF" && twoParts == "OSMPBF") return TOpenFileKind::StandardPbf;
  if (twoParts == "OSMTILEPBF") return TOpenFileKind::Store;
  return TOpenFileKind::None;
}

std::string ImportOutputBase(const std::string& input, const std::function<bool(const std::string&)>& exists) {
  const auto present = exists ? exists : FileExists;
  const std::size_t cut = std::string_view(kStandardPbfExtension).size();
  // The ending is cut by its length of 8 and not compared, so the input must already be known to
  // end in it.
  const std::string first = input.size() > cut ? input.substr(0, input.size() - cut) : input;
  std::string base = first;
  // The number goes after `first`, not after the last try: "city_2", never "city_1_2".
  for (unsigned n = 1; present(base + kStoreFileExtension); ++n) base = first + "_" + std::to_string(n);
  return base;
}

TPbfImport::TPbfImport(fs::path programFolder, std::string builderProgram)
    : programFolder_(std::move(programFolder)), builderProgram_(std::move(builderProgram)) {}

bool TPbfImport::Start(const std::string& input) {
  base_ = ImportOutputBase(input);
  error_.clear();
  ended_ = false;
  platform::ProgramStart start = platform::StartProgram(builderProgram_, {input, base_}, programFolder_);
  if (!start.Program) {
    error_ = start.Error;
    ended_ = true;
    return false;
  }
  builder_ = std::move(start.Program);
  return true;
}

bool TPbfImport::Poll() {
  if (!ended_ && builder_ && builder_->Poll()) ended_ = true;
  return ended_ || !builder_;
}

std::optional<fs::path> TPbfImport::StoreFile() const {
  if (!ended_ || base_.empty()) return std::nullopt;
  const fs::path store = base_ + kStoreFileExtension;
  return FileExists(store.string()) ? std::optional<fs::path>(store) : std::nullopt;
}

}  // namespace tavra::viewer
