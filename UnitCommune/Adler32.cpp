#include "UnitCommune/Adler32.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRA_ADLER32_AVX2 1
#endif

namespace tavra::pbf {

namespace {

constexpr std::uint32_t kBase = 65521;  // the largest prime below 2^16
// The most bytes after which the two sums, each below kBase at the start, still
// fit in 32 bits: n with 255 n (n + 1) / 2 + (n + 1) (kBase - 1) below 2^32.
constexpr std::size_t kRun = 5552;
constexpr unsigned kSumBits = 16;
constexpr std::uint32_t kSumMask = (1U << kSumBits) - 1;

std::uint32_t Combined(std::uint32_t s1, std::uint32_t s2) noexcept {
  return (s2 << kSumBits) | s1;
}

std::uint32_t PortableSums(std::uint32_t adler, const std::uint8_t* data, std::size_t size) noexcept {
  std::uint32_t s1 = adler & kSumMask;
  std::uint32_t s2 = adler >> kSumBits;
  while (size > 0) {
    std::size_t n = std::min(size, kRun);
    size -= n;
    // Eight bytes a step, so that the loop's own work does not dominate.
    for (; n >= 8; n -= 8, data += 8) {
      s1 += data[0];
      s2 += s1;
      s1 += data[1];
      s2 += s1;
      s1 += data[2];
      s2 += s1;
      s1 += data[3];
      s2 += s1;
      s1 += data[4];
      s2 += s1;
      s1 += data[5];
      s2 += s1;
      s1 += data[6];
      s2 += s1;
      s1 += data[7];
      s2 += s1;
    }
    for (; n > 0; --n) {
      s1 += *data++;
      s2 += s1;
    }
    s1 %= kBase;
    s2 %= kBase;
  }
  return Combined(s1, s2);
}

#ifdef TAVRA_ADLER32_AVX2

// The sum of the eight 32-bit lanes of `v`.
__attribute__((target("avx2"))) std::uint64_t LaneSum(__m256i v) noexcept {
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  std::uint64_t sum = 0;
  for (const std::uint32_t lane : lanes) sum += lane;
  return sum;
}

// 32 bytes a step. Over a run of k steps of 32 bytes b(j, i), the first sum
// grows by every byte, and the second by k * 32 times the first sum at the
// run's start plus each byte times the bytes from it to the run's end:
// 32 (k - 1 - j) + (32 - i). The lanes gather the bytes (vs1), the bytes
// weighted 32 - i (vs2), and vs1 as it stood before each step (vps), which
// counts each step's bytes k - 1 - j times. A run of kRun bytes at most keeps
// every lane within 32 bits; the sums are then reduced in 64 bits.
__attribute__((target("avx2"))) std::uint32_t Avx2Sums(std::uint32_t adler, const std::uint8_t* data,
                                                       std::size_t size) noexcept {
  constexpr std::size_t kStep = 32;
  std::uint32_t s1 = adler & kSumMask;
  std::uint32_t s2 = adler >> kSumBits;
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                           13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  while (size >= kStep) {
    const std::size_t steps = std::min(size, kRun) / kStep;
    size -= steps * kStep;
    __m256i vs1 = zero, vs2 = zero, vps = zero;
    for (std::size_t j = 0; j < steps; ++j, data += kStep) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
      vps = _mm256_add_epi32(vps, vs1);
      vs1 = _mm256_add_epi32(vs1, _mm256_sad_epu8(bytes, zero));
      vs2 = _mm256_add_epi32(vs2, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
    }
    const std::uint64_t second = s2 + std::uint64_t{s1} * steps * kStep + kStep * LaneSum(vps) + LaneSum(vs2);
    s1 = static_cast<std::uint32_t>((s1 + LaneSum(vs1)) % kBase);
    s2 = static_cast<std::uint32_t>(second % kBase);
  }
  return PortableSums(Combined(s1, s2), data, size);
}

#endif

using SumsFunction = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t) noexcept;

SumsFunction ChosenSums() noexcept {
#ifdef TAVRA_ADLER32_AVX2
  if (__builtin_cpu_supports("avx2")) return Avx2Sums;
#endif
  return PortableSums;
}

}  // namespace

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size) noexcept {
  static const SumsFunction sums = ChosenSums();
  return sums(adler, data, size);
}

std::uint32_t Adler32Portable(std::uint32_t adler, const std::uint8_t* data, std::size_t size) noexcept {
  return PortableSums(adler, data, size);
}

bool Adler32Vectorised() noexcept {
  return ChosenSums() != PortableSums;
}

}  // namespace tavra::pbf

// Unity builds compile later sources in the same unit.
#undef TAVRA_ADLER32_AVX2
