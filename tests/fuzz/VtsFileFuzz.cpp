// libFuzzer entry: see StyleFuzzBodies.h.
#include "StyleFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavra::fuzz::FuzzVtsFile(data, size);
  return 0;
}
