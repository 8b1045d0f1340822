// The chain of ways LoadSHPToChain should give for a file, as shpdump lists it.
#pragma once

#include <vector>

#include "platform/Numeric.h"
#include "support/common/ShpDumpSupport.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

// One way per part in global units, one empty way per shape without vertices.
inline std::vector<std::vector<TCoordLL>> ExpectedWays(const std::vector<tavra::test::ShpDumpShape>& shapes) {
  std::vector<std::vector<TCoordLL>> ways;
  for (const auto& shape : shapes) {
    if (shape.empty()) ways.emplace_back();
    for (const auto& part : shape) {
      ways.emplace_back();
      for (const auto& [x, y] : part)
        ways.back().push_back({platform::RoundEven32(static_cast<long double>(x) * kUnitsPerDegree),
                               platform::RoundEven32(static_cast<long double>(y) * kUnitsPerDegree)});
    }
  }
  return ways;
}

inline std::vector<std::vector<TCoordLL>> ChainWays(const TChainStoreBis& chain) {
  std::vector<std::vector<TCoordLL>> ways(static_cast<std::size_t>(chain.Count()));
  for (std::int32_t i = 0; i < chain.Count(); ++i)
    for (std::int32_t j = 0; j < chain.At(i)->Count(); ++j)
      ways[static_cast<std::size_t>(i)].push_back(chain.At(i)->GetCoordLL(j));
  return ways;
}

}  // namespace tavra::viewer
