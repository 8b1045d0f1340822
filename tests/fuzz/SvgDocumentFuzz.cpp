// libFuzzer entry: see SvgDocumentFuzzBodies.h.
#include "SvgDocumentFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavra::fuzz::FuzzSvgDocument(data, size);
  return 0;
}
