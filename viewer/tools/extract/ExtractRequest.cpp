/*
 * Turns the dialog's choices into one extraction request and stores it on disk.
 * MakeExtractionRequest merges the zoom code, the feature lists and the geometry;
 * WriteViewerExtractionRequest then resolves the target path and hands the request to the request
 * unit. Nothing is kept between calls.
 */
#include "viewer/tools/extract/ExtractRequest.h"

#include "platform/PathNoCase.h"

namespace tavra::viewer {

namespace {
constexpr const char* kRequestBaseName = "Data.dat";
}  // namespace

std::size_t BandIndexOfZoomCode(std::int32_t zoomCode) noexcept {
  for (std::size_t i = 0; i < kExtractZoomCodes.size(); ++i) {
    // Bands count from 1 so that 0 can mean no match: code 11 sits at index 2 and gives band 3.
    if (kExtractZoomCodes[i] == zoomCode) return i + 1;
  }
  return 0;
}

std::string RequestPathLine(const std::filesystem::path& root) {
  std::string text = root.string();
  // Avoids a doubled slash: "/a" and "/a/" both give "/a/FilePbf/Data.dat", and an empty root
  // gives the relative "FilePbf/Data.dat".
  if (!text.empty() && text.back() != '/') text += '/';
  return text + std::string(pbf::kRequestFolder) + "/" + kRequestBaseName;
}

std::filesystem::path ExtractRequestFile(const std::filesystem::path& root) {
  return platform::ResolveNoCase(root, std::string(pbf::kRequestFolder) + "/" + std::string(pbf::kRequestFileName));
}

pbf::TExtractionRequest MakeExtractionRequest(const std::filesystem::path& root, std::int32_t zoomCode,
                                              const TExtractFeatures& features, const TExtractGeometry& geometry) {
  pbf::TExtractionRequest r;
  r.RequestPath = RequestPathLine(root);
  r.SelectionLabel = pbf::MakeSelectionLabel(geometry.ZoneLabel, zoomCode);
  r.ZoomCode = zoomCode;
  r.Filters = features.Filters;
  r.AreaNumbers = features.AreaNumbers;
  r.LineNumbers = features.LineNumbers;
  r.NodeNumbers = features.NodeNumbers;
  r.Drawn = geometry.Drawn;
  r.Polygon = geometry.Polygon;
  r.DisplayName = geometry.DisplayName;
  r.BoundaryId = geometry.BoundaryId;
  r.Tiles = geometry.Tiles;
  return r;
}

std::filesystem::path WriteViewerExtractionRequest(const std::filesystem::path& root,
                                                   const pbf::TExtractionRequest& request) {
  const std::filesystem::path file = ExtractRequestFile(root);
  // The folder has to exist before the write; one that is already there is no error.
  std::filesystem::create_directories(file.parent_path());
  pbf::WriteExtractionRequest(file.string(), request);
  return file;
}

}  // namespace tavra::viewer
