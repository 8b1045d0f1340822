// libFuzzer entry: see RequestFuzzBodies.h.
#include "RequestFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavra::fuzz::FuzzExtractionRequest(data, size);
  return 0;
}
