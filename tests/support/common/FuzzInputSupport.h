// The inputs kept from fuzzing (tests/data/fuzz/), by fuzz target: a file
// named "<Target>-<hash>" belongs to the target fuzz_<Target>.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavra::test {

// The fewest kept inputs a replay test accepts for each of its targets: an
// emptied or misnamed folder must not let the replay pass without replaying.
inline constexpr std::size_t kMinKeptInputsPerTarget = 2;

struct KeptInput {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// Every kept input (README files aside), grouped by target, in name order.
std::map<std::string, std::vector<KeptInput>> KeptFuzzInputs();

}  // namespace tavra::test
