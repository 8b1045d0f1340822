// The body of the extraction request's fuzz target: a request file is outside
// data (the viewer writes it, the extractor reads it, and a user may hand
// either one a file of their own). The reader reads any text and the writer
// writes back what it read; both either succeed or refuse with the request's
// own error. A crash, a sanitizer report or any other exception is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "UnitCommune/ExtractionRequest.h"

namespace tavra::fuzz {

inline void FuzzExtractionRequest(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const pbf::TExtractionRequest request = pbf::ParseRequestLines(pbf::SplitRequestLines(text));
    (void)pbf::RequestToText(request);
  } catch (const pbf::EExtractionRequestError&) {
  }
}

}  // namespace tavra::fuzz
