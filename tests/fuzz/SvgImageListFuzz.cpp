// libFuzzer entry: see StyleFileFuzzBodies.h.
#include "StyleFileFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavra::fuzz::FuzzSvgImageList(data, size);
  return 0;
}
