// libFuzzer entry: see ReliefFuzzBodies.h.
#include "ReliefFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavra::fuzz::FuzzReliefFiles(data, size);
  return 0;
}
