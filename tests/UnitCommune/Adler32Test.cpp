// The blob reader's own Adler-32 checksum against zlib's adler32(): every
// length up to a few steps of the vector loop, lengths around the runs after
// which the sums are reduced, a few megabytes, odd alignments, bytes that make
// the sums grow fastest, and checksums continued over pieces.
#include "UnitCommune/Adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace tavra::pbf;

namespace {

std::uint32_t ZlibAdler(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(adler32_z(adler, data, size));
}

// Lengths every step of the portable and the vector loops and their tails
// meet: all up to 300, then around the 5,552-byte runs and beyond 3 MB.
std::vector<std::size_t> Lengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (const std::size_t n :
       {5520, 5535, 5536, 5551, 5552, 5553, 5568, 5584, 2 * 5552 - 1, 2 * 5552 + 33, 65536, 1 << 20, (3 << 20) + 7}) {
    lengths.push_back(n);
  }
  return lengths;
}

}  // namespace

TEST(Adler32, GivesZlibsChecksumForEveryLengthAndAlignment) {
  constexpr std::size_t kMost = (3 << 20) + 7;
  constexpr std::size_t kAlignments[] = {0, 1, 3, 7, 31};
  std::mt19937 random(20261217);
  std::vector<std::uint8_t> noise(kMost + 32);
  for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> full(kMost + 32, 0xFF);  // the largest sums
  SCOPED_TRACE(Adler32Vectorised() ? "vectorised" : "portable only");
  for (const std::vector<std::uint8_t>* bytes : {&noise, &full}) {
    for (const std::size_t length : Lengths()) {
      for (const std::size_t at : kAlignments) {
        const std::uint8_t* data = bytes->data() + at;
        const std::uint32_t expected = ZlibAdler(kAdler32Start, data, length);
        ASSERT_EQ(Adler32(kAdler32Start, data, length), expected) << length << " bytes from " << at;
        ASSERT_EQ(Adler32Portable(kAdler32Start, data, length), expected) << length << " bytes from " << at;
      }
    }
  }
}

TEST(Adler32, ContinuesARunningChecksum) {
  // A checksum continued over pieces of any sizes is that of the whole, from
  // any running value (sums near the modulus included).
  std::vector<std::uint8_t> bytes(200000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 977);
  for (const std::uint32_t start : {kAdler32Start, 0U, 0xFFF0FFF0U, 0x12345678U}) {
    const std::uint32_t whole = ZlibAdler(start, bytes.data(), bytes.size());
    for (const std::size_t piece : {1, 31, 33, 5552, 77777}) {
      SCOPED_TRACE(std::to_string(start) + ", pieces of " + std::to_string(piece));
      std::uint32_t running = start, portable = start;
      for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        running = Adler32(running, bytes.data() + at, n);
        portable = Adler32Portable(portable, bytes.data() + at, n);
      }
      EXPECT_EQ(running, whole);
      EXPECT_EQ(portable, whole);
    }
  }
  EXPECT_EQ(Adler32(kAdler32Start, nullptr, 0), 1u);
}
