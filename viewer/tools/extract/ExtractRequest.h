// The viewer's side of the extraction request: the zoom codes of the extract
// dialog and their bands, the feature part the dialog's trees give, and the
// request file FilePbf/Data.dat1 below the program root put together from
// them and from the extraction geometry. The file's layout is the request
// unit's (UnitCommune/ExtractionRequest.h), which the extractor reads back.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "UnitCommune/ExtractionRequest.h"
#include "viewer/tools/extract/ExtractionGeometry.h"

namespace tavra::viewer {

// The zoom codes of the dialog's list, in list order; the band index of code
// i is i + 1 (20 Z15Z20 ... 5 Z3Z6).
inline constexpr std::array<std::int32_t, 6> kExtractZoomCodes = {20, 14, 11, 9, 7, 5};
// The band index 1 to 6 of a zoom code; 0 for another code.
std::size_t BandIndexOfZoomCode(std::int32_t zoomCode) noexcept;

// The feature part of a request as the dialog's trees give it.
struct TExtractFeatures {
  std::vector<pbf::TSelectExtract> Filters;
  std::vector<std::uint16_t> AreaNumbers, LineNumbers, NodeNumbers;
};

// The request's first line: the program root + "FilePbf/" + "Data.dat"
// (the file's own path without its final "1"); informative only.
std::string RequestPathLine(const std::filesystem::path& root);
// FilePbf/Data.dat1 below the root (the folder matched without regard to case).
std::filesystem::path ExtractRequestFile(const std::filesystem::path& root);

// The whole request of one Extract action.
pbf::TExtractionRequest MakeExtractionRequest(const std::filesystem::path& root, std::int32_t zoomCode,
                                              const TExtractFeatures& features, const TExtractGeometry& geometry);

// Writes the request over FilePbf/Data.dat1 (the folder made when missing),
// under a temporary name then renamed. A request the file cannot hold raises
// pbf::EExtractionRequestError, a write that fails the request unit's error.
std::filesystem::path WriteViewerExtractionRequest(const std::filesystem::path& root,
                                                   const pbf::TExtractionRequest& request);

}  // namespace tavra::viewer
