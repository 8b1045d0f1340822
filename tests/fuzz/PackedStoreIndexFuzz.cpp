// libFuzzer entry: see StoreFuzzBodies.h.
#include "StoreFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavra::fuzz::FuzzPackedStoreIndex(data, size);
  return 0;
}
