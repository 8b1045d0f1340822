// libFuzzer entry: the extraction request reader on any text, and the writer
// on what it read. Both either succeed or refuse with the request's own error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "UnitCommune/ExtractionRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const tavra::pbf::TExtractionRequest request = tavra::pbf::ParseRequestLines(tavra::pbf::SplitRequestLines(text));
    (void)tavra::pbf::RequestToText(request);
  } catch (const tavra::pbf::EExtractionRequestError&) {
  }
  return 0;
}
