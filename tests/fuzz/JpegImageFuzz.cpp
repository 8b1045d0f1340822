// libFuzzer entry: see ImageFuzzBodies.h.
#include "ImageFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavra::fuzz::FuzzJpegImage(data, size);
  return 0;
}
