// Every reader of outside data that a fuzz target covers, run through that
// target's body on its kept inputs (tests/data/fuzz/) and on a fixed number
// of copies of them altered as a fuzzer alters its inputs: bits flipped,
// bytes and words set to edge values, ranges cut out, repeated or cut off,
// bytes inserted. A reader may refuse any of them with its own error, never
// crash; in the checked build (address and undefined behaviour) any overflow,
// leak or undefined operation on the way fails the test. The alterations come
// from a fixed seed: a failure names the target, the input and the copy, and
// replays the same. This is no substitute for fuzzing (tests/fuzz/run-fuzzers.sh),
// but it runs on every change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "UnitCommune/ExtractionRequest.h"
#include "fuzz/GpxFuzzBodies.h"
#include "fuzz/ImageFuzzBodies.h"
#include "fuzz/PbfFuzzBodies.h"
#include "fuzz/ReliefFuzzBodies.h"
#include "fuzz/RequestFuzzBodies.h"
#include "fuzz/StoreFuzzBodies.h"
#include "fuzz/StyleFileFuzzBodies.h"
#include "fuzz/StyleFuzzBodies.h"
#include "fuzz/SvgDocumentFuzzBodies.h"
#include "support/common/FuzzInputSupport.h"

namespace {

// Altered copies of each target's inputs, all inputs taken in turn.
constexpr int kSweepCopiesPerTarget = 600;
// No copy grows past this (the fuzz runs' -max_len).
constexpr std::size_t kSweepMaxBytes = 65536;

using SweepBody = void (*)(const std::uint8_t*, std::size_t);

// A fuzzer's alterations, drawn from a fixed seed.
class SweepMutator {
 public:
  explicit SweepMutator(std::uint64_t seed) : random_(seed) {}

  std::vector<std::uint8_t> Altered(const std::vector<std::uint8_t>& input) {
    std::vector<std::uint8_t> out = input;
    const int steps = 1 + static_cast<int>(Below(4));
    for (int s = 0; s < steps; ++s) AlterOnce(out);
    if (out.size() > kSweepMaxBytes) out.resize(kSweepMaxBytes);
    return out;
  }

 private:
  std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : random_() % n; }

  void AlterOnce(std::vector<std::uint8_t>& out) {
    static constexpr std::uint8_t kEdgeBytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, '<', '>', '"', '\n', '9'};
    static constexpr std::uint32_t kEdgeWords[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10000, 0xFFFF};
    if (out.empty()) {
      out.push_back(static_cast<std::uint8_t>(random_()));
      return;
    }
    const std::size_t at = Below(out.size());
    switch (Below(7)) {
      case 0:  // a bit flipped
        out[at] ^= static_cast<std::uint8_t>(1u << Below(8));
        break;
      case 1:  // a byte set to an edge value
        out[at] = kEdgeBytes[Below(std::size(kEdgeBytes))];
        break;
      case 2: {  // a range cut out
        const std::size_t length = 1 + Below(std::min<std::size_t>(out.size() - at, 64));
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                  out.begin() + static_cast<std::ptrdiff_t>(at + length));
        break;
      }
      case 3: {  // a range repeated
        const std::size_t length = 1 + Below(std::min<std::size_t>(out.size() - at, 256));
        const std::vector<std::uint8_t> piece(out.begin() + static_cast<std::ptrdiff_t>(at),
                                              out.begin() + static_cast<std::ptrdiff_t>(at + length));
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(Below(out.size() + 1)), piece.begin(), piece.end());
        break;
      }
      case 4:  // cut off
        out.resize(at);
        break;
      case 5: {  // random bytes inserted
        std::vector<std::uint8_t> bytes(1 + Below(8));
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random_());
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
        break;
      }
      default: {  // a 32-bit word set to an edge value, either byte order
        const std::uint32_t word = kEdgeWords[Below(std::size(kEdgeWords))];
        const bool big = Below(2) == 0;
        for (std::size_t k = 0; k < 4 && at + k < out.size(); ++k)
          out[at + k] = static_cast<std::uint8_t>(word >> (8 * (big ? 3 - k : k)));
        break;
      }
    }
  }

  std::mt19937_64 random_;
};

// A written request of each kind (a boundary with tiles, a drawn zone): no
// request is kept among the fuzz inputs.
std::vector<tavra::test::KeptInput> RequestSeeds() {
  using namespace tavra::pbf;
  TExtractionRequest boundary;
  boundary.RequestPath = "/opt/tavra/FilePbf/Data.dat";
  boundary.ZoomCode = 5;
  boundary.SelectionLabel = MakeSelectionLabel("62422", 5);
  boundary.Filters = StandardRelationTreeLeaves(true);
  boundary.AreaNumbers = {12, 3, 65534};
  boundary.LineNumbers = {7};
  boundary.DisplayName = "Berlin";
  boundary.BoundaryId = 62422;
  boundary.Tiles = {{"tq", "/opt/tavra/StartData/Osm/Z3Z6.osmtile.pbf", 1234, 999}};
  TExtractionRequest drawn;
  drawn.RequestPath = boundary.RequestPath;
  drawn.ZoomCode = 14;
  drawn.SelectionLabel = MakeSelectionLabel(kDrawnZoneLabel, 14);
  drawn.Filters = StandardRelationTreeLeaves(false);
  drawn.Drawn = true;
  drawn.Polygon = {{23500000, 435000000}, {24200000, 435000000}, {24200000, 437000000}, {23500000, 435000000}};
  drawn.DisplayName = std::string(kDrawnZoneName);
  std::vector<tavra::test::KeptInput> seeds;
  for (const TExtractionRequest* r : {&boundary, &drawn}) {
    const std::string text = RequestToText(*r);
    seeds.push_back({r == &boundary ? "written boundary request" : "written drawn request",
                     std::vector<std::uint8_t>(text.begin(), text.end())});
  }
  return seeds;
}

TEST(FuzzSweep, EveryReaderOfOutsideDataRefusesAlteredInputsCleanly) {
  struct SweepTarget {
    const char* name;  // of the fuzz target fuzz_<name> and of its kept inputs
    SweepBody body;
  };
  const SweepTarget targets[] = {
      {"MessageWalker", tavra::fuzz::FuzzMessageWalker},
      {"PrimitiveBlock", tavra::fuzz::FuzzPrimitiveBlock},
      {"PrimitiveBlockLoLa", tavra::fuzz::FuzzPrimitiveBlockLoLa},
      {"BlobFraming", tavra::fuzz::FuzzBlobFraming},
      {"BlobInflate", tavra::fuzz::FuzzBlobInflate},
      {"StoreTile", tavra::fuzz::FuzzStoreTile},
      {"PackedStoreIndex", tavra::fuzz::FuzzPackedStoreIndex},
      {"PngImage", tavra::fuzz::FuzzPngImage},
      {"JpegImage", tavra::fuzz::FuzzJpegImage},
      {"BmpImage", tavra::fuzz::FuzzBmpImage},
      {"ElevationTile", tavra::fuzz::FuzzElevationTile},
      {"ElevationFiles", tavra::fuzz::FuzzReliefFiles},
      {"VtsFile", tavra::fuzz::FuzzVtsFile},
      {"SvgImageList", tavra::fuzz::FuzzSvgImageList},
      {"SvgDocument", tavra::fuzz::FuzzSvgDocument},
      {"GpxReader", tavra::fuzz::FuzzGpxReader},
      {"ExtractionRequest", tavra::fuzz::FuzzExtractionRequest},
  };
  auto kept = tavra::test::KeptFuzzInputs();
  for (tavra::test::KeptInput& seed : RequestSeeds()) kept["ExtractionRequest"].push_back(std::move(seed));
  std::uint64_t seed = 1;
  for (const SweepTarget& target : targets) {
    SCOPED_TRACE(target.name);
    const auto found = kept.find(target.name);
    ASSERT_TRUE(found != kept.end() && !found->second.empty()) << "no inputs of fuzz_" << target.name;
    const std::vector<tavra::test::KeptInput>& inputs = found->second;
    SweepMutator mutator(seed++);
    for (int copy = 0; copy < kSweepCopiesPerTarget; ++copy) {
      const tavra::test::KeptInput& input = inputs[static_cast<std::size_t>(copy) % inputs.size()];
      const std::vector<std::uint8_t> altered = mutator.Altered(input.bytes);
      try {
        target.body(altered.data(), altered.size());
      } catch (const std::exception& e) {
        ADD_FAILURE() << "copy " << copy << " of " << input.name << " (" << altered.size()
                      << " bytes) raised what the reader does not raise: " << e.what();
      }
    }
  }
}

}  // namespace
