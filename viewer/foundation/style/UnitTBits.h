// Dash patterns: bit k of a pattern says whether the k-th pixel along a line
// is painted. A style rule keeps each pattern as a 64-bit code of run lengths;
// the code becomes a TPatternBits once and is shared by every rule and zoom
// with that code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavra::viewer {

// A pattern code: its bytes from the most significant (byte 7) down to byte 0
// are run lengths of painted and unpainted pixels, alternately, starting with
// painted; a zero byte is skipped and does not switch.
inline constexpr int kPatternCodeBytes = 8;
// GetPattern uses at most this many run lengths of its list.
inline constexpr int kMaxPatternListRuns = 10;
// The rasteriser's default pattern: 3 painted, 3 unpainted.
inline constexpr std::uint64_t kDefaultPatternCode = 771;

class TPatternBits {
 public:
  TPatternBits() = default;
  virtual ~TPatternBits() = default;
  TPatternBits(const TPatternBits&) = delete;
  TPatternBits& operator=(const TPatternBits&) = delete;

  std::int32_t Size() const noexcept { return FSize; }
  // New bit count; the words are reallocated (whole 32-bit words), the bits
  // that still fit are kept and every bit beyond the new size is cleared.
  void SetSize(std::int32_t size);

  // False beyond the size (and for a negative index).
  bool GetBit(std::int32_t index) const noexcept;
  // Setting a bit at or beyond the size grows the size to index + 1. A
  // negative index raises ETavraException.
  void SetBit(std::int32_t index, bool value);

  // Bit ComptPt modulo the size, taken non-negative; false for an empty pattern.
  bool PatternGetBit(std::int64_t comptPt) const noexcept;
  // The painted bits in a row from position ComptPt on, wrapping round the
  // pattern, at most Size.
  std::int32_t LongDotPatternGetBit(std::int64_t comptPt) const noexcept;
  // The first unpainted bit, or Size when every bit is painted.
  std::int32_t OpenBit() const noexcept;

  // Sets the pattern from a code (see kPatternCodeBytes).
  void SetPatternFromCode(std::uint64_t code);
  // Sets the pattern from a comma-separated list of run lengths, painted
  // first; the first kMaxPatternListRuns are used. A run that is not a
  // non-negative integer raises ETavraException naming it.
  void GetPattern(std::string_view list);

  std::uint64_t Code = 0;
  // The sum of the code's run lengths, modulo 256.
  std::uint8_t Dashlen = 0;

 private:
  // Sets `count` bits from FSize on to `value`.
  void AppendRun(std::int32_t count, bool value);

  std::int32_t FSize = 0;
  std::vector<std::uint32_t> FBits;
};

// A new pattern set from the code; the caller owns it.
TPatternBits* NewPatternBits(std::uint64_t code);

// The shared pattern of a code: the one made earlier for the same code, or a
// new one appended to PatternBitsList. Safe to call from several threads.
TPatternBits* GetPatternBits(std::uint64_t code);

// The shared patterns, in order of first use (a copy of the list).
std::vector<const TPatternBits*> PatternBitsList();
// Frees every shared pattern (the OSM tile manager does so when destroyed).
void FreePatternBitsList() noexcept;

}  // namespace tavra::viewer
