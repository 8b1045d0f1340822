/*
 * Builds dash patterns as strings of bits, set for painted and clear for gap, packed 32 to a word
 * with the lowest bit first. A pattern comes from a packed code or a comma-separated list, both of
 * which append alternating runs starting with a painted one. Drawing positions of any sign are
 * then wrapped onto the pattern's length. Patterns made from codes can be shared through one list
 * guarded by a mutex.
 */
#include "viewer/foundation/style/UnitTBits.h"

#include <charconv>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

namespace {

constexpr std::int32_t kBitsPerWord = 32;

// Rounds up, so 33 bits take 2 words; the 64-bit sum keeps sizes near the 32-bit limit from
// overflowing.
std::size_t WordsFor(std::int32_t bits) noexcept {
  return static_cast<std::size_t>((static_cast<std::int64_t>(bits) + kBitsPerWord - 1) / kBitsPerWord);
}

// Held by unique_ptr so that a pattern keeps its address when the vector grows, since
// GetPatternBits hands out plain pointers.
struct SharedPatterns {
  std::mutex lock;
  std::vector<std::unique_ptr<TPatternBits>> list;
};

SharedPatterns& Shared() {
  static SharedPatterns shared;
  return shared;
}

std::string_view Trimmed(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

void TPatternBits::SetSize(std::int32_t size) {
  if (size < 0) throw ETavraException("pattern size " + std::to_string(size) + " is negative");
  FBits.resize(WordsFor(size), 0u);
  // Clears the bits past the new end, so a later growth finds them 0 as AppendRun expects. For
  // size 5 the mask is 31. The test also keeps back() away from the empty vector of size 0.
  if (size % kBitsPerWord != 0) FBits.back() &= (1u << (size % kBitsPerWord)) - 1u;
  if (size == 0) FBits.shrink_to_fit();
  FSize = size;
}

bool TPatternBits::GetBit(std::int32_t index) const noexcept {
  if (index < 0 || index >= FSize) return false;
  return (FBits[static_cast<std::size_t>(index / kBitsPerWord)] >> (index % kBitsPerWord)) & 1u;
}

// Writing past the end grows the pattern, with clear bits in between, even when value is false.
void TPatternBits::SetBit(std::int32_t index, bool value) {
  if (index < 0) throw ETavraException("pattern bit " + std::to_string(index) + " is negative");
  if (index >= FSize) {
    if (index == std::numeric_limits<std::int32_t>::max())
      throw ETavraException("pattern bit " + std::to_string(index) + " is beyond the largest pattern");
    SetSize(index + 1);
  }
  std::uint32_t& word = FBits[static_cast<std::size_t>(index / kBitsPerWord)];
  const std::uint32_t mask = 1u << (index % kBitsPerWord);
  word = value ? (word | mask) : (word & ~mask);
}

bool TPatternBits::PatternGetBit(std::int64_t comptPt) const noexcept {
  if (FSize == 0) return false;
  // The remainder keeps the sign of comptPt: with size 10, position -3 gives -3 and is moved to 7.
  std::int64_t i = comptPt % FSize;
  if (i < 0) i += FSize;
  return GetBit(static_cast<std::int32_t>(i));
}

// Counts the set bits from this position on, wrapping past the end. With 6 set and 4 clear bits,
// position 4 gives 2. A fully set pattern stops at FSize instead of looping forever.
std::int32_t TPatternBits::LongDotPatternGetBit(std::int64_t comptPt) const noexcept {
  if (FSize == 0) return 0;
  std::int64_t i = comptPt % FSize;
  if (i < 0) i += FSize;
  std::int32_t n = 0;
  while (n < FSize && GetBit(static_cast<std::int32_t>((i + n) % FSize))) ++n;
  return n;
}

std::int32_t TPatternBits::OpenBit() const noexcept {
  for (std::int32_t i = 0; i < FSize; ++i)
    if (!GetBit(i)) return i;
  return FSize;
}

// SetSize adds clear bits, so a gap needs only the growth.
void TPatternBits::AppendRun(std::int32_t count, bool value) {
  const std::int32_t start = FSize;
  if (count <= 0) return;
  SetSize(start + count);
  if (value)
    for (std::int32_t k = start; k < start + count; ++k) SetBit(k, true);
}

// Reads the runs from the highest byte down. Zero bytes are skipped without switching between dash
// and gap, so 0x0604 gives 6 painted bits, then 4 clear ones.
void TPatternBits::SetPatternFromCode(std::uint64_t code) {
  SetSize(0);
  Dashlen = 0;
  Code = code;
  bool painted = true;
  for (int b = kPatternCodeBytes - 1; b >= 0; --b) {
    const auto run = static_cast<std::uint8_t>(code >> (8 * b));
    if (run == 0) continue;
    Dashlen = static_cast<std::uint8_t>(Dashlen + run);
    AppendRun(run, painted);
    painted = !painted;
  }
}

// All runs are parsed before the old bits are dropped, so a bad field leaves the pattern
// unchanged. Unlike in a code, a zero run does switch: "0,4,2" starts with a gap of 4.
void TPatternBits::GetPattern(std::string_view list) {
  // Each run of a list is at most this long; a longer one is not a dash.
  constexpr std::int32_t kMaxListRun = 1 << 16;
  std::vector<std::int32_t> runs;
  while (runs.size() < static_cast<std::size_t>(kMaxPatternListRuns)) {
    const std::size_t comma = list.find(',');
    const std::string_view field = Trimmed(list.substr(0, comma));
    std::int32_t run = -1;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), run);
    // The end check refuses trailing text such as "12px"; an empty field fails in from_chars.
    if (ec != std::errc() || end != field.data() + field.size() || run < 0 || run > kMaxListRun)
      throw ETavraException("dash pattern run \"" + std::string(field) + "\" is not a run length");
    runs.push_back(run);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  SetSize(0);
  bool painted = true;
  for (const std::int32_t run : runs) {
    AppendRun(run, painted);
    painted = !painted;
  }
}

// The caller owns the result; it is not entered in the shared list.
TPatternBits* NewPatternBits(std::uint64_t code) {
  auto* pattern = new TPatternBits();
  pattern->SetPatternFromCode(code);
  return pattern;
}

// Search and insertion happen under one lock, so two threads asking for the same code get the same
// object. The list keeps ownership.
TPatternBits* GetPatternBits(std::uint64_t code) {
  SharedPatterns& shared = Shared();
  std::lock_guard<std::mutex> guard(shared.lock);
  for (const auto& p : shared.list)
    if (p->Code == code) return p.get();
  shared.list.emplace_back(NewPatternBits(code));
  return shared.list.back().get();
}

std::vector<const TPatternBits*> PatternBitsList() {
  SharedPatterns& shared = Shared();
  std::lock_guard<std::mutex> guard(shared.lock);
  std::vector<const TPatternBits*> out;
  for (const auto& p : shared.list) out.push_back(p.get());
  return out;
}

// Destroys the shared patterns, so pointers from GetPatternBits or PatternBitsList must no longer
// be in use.
void FreePatternBitsList() noexcept {
  SharedPatterns& shared = Shared();
  std::lock_guard<std::mutex> guard(shared.lock);
  shared.list.clear();
}

}  // namespace tavra::viewer
