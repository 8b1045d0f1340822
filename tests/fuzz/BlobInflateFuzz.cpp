// libFuzzer entry: see PbfFuzzBodies.h.
#include "PbfFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavra::fuzz::FuzzBlobInflate(data, size);
  return 0;
}
