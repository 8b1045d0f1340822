// libFuzzer entry: see GpxFuzzBodies.h.
#include "GpxFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavra::fuzz::FuzzGpxReader(data, size);
  return 0;
}
