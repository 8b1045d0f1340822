// The coding model that the elevation-tile decoder and our encoder share: the
// 40-byte tile header, the fixed context tables, the permitted-error table,
// the adaptive context records and the bit order of the coded bytes. Both
// sides run the same model over the same reconstructed samples, so whatever
// the encoder decides, the decoder follows bit for bit.
//
// Samples are 14-bit stored heights (height + `Correction`, 0 to 16,383);
// the predictor is planar (Ra + Rb - Rc); the permitted error of a sample
// grows with the local relief, and borders and low ground are exact.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/TavraError.h"

namespace tavra::viewer {

// An elevation tile or block outside the format's limits, or a grid the
// encoder cannot carry.
class ReliefCodecError : public TavraError {
 public:
  using TavraError::TavraError;
};

inline constexpr std::size_t kJlsHeaderSize = 40;
inline constexpr std::size_t kJlsMaxCodedBytes = 131'073;  // the decoder's input buffer
inline constexpr std::int32_t kJlsMaxPerte = 50;           // largest permitted error of a sample
inline constexpr std::int32_t kJlsSampleRange = 16'384;    // stored samples are 0 .. 16,383
inline constexpr std::int32_t kJlsSampleMax = kJlsSampleRange - 1;
inline constexpr int kJlsBitsPerSample = 14;                      // smallest b with 2^b >= the range
inline constexpr int kJlsUnaryLimit = 3 * kJlsBitsPerSample - 1;  // 41: longest regular unary prefix
inline constexpr std::int32_t kJlsContextReset = 128;             // counts halve when they reach this
inline constexpr int kJlsRegularClasses = 364;
inline constexpr int kJlsRunInterruptDifferent = 365;  // record of interruptions with Ra != Rb
inline constexpr int kJlsRunInterruptEqual = 366;      // record of interruptions with Ra == Rb
inline constexpr int kJlsContextRecords = 367;
inline constexpr int kJlsRunIndexMax = 32;
inline constexpr int kJlsExactBorder = 6;                   // rows and columns near the edges are exact
inline constexpr std::int32_t kJlsLowGroundMargin = 490;    // Ra below Correction + 490 is exact
inline constexpr std::int32_t kJlsGradientSpan = 9'999;     // differences beyond fall in the outer region
inline constexpr std::int32_t kJlsDifferenceSpan = 65'535;  // of two 16-bit values

// Scan lines and output hold 16-bit values; arithmetic on them wraps.
inline std::int16_t Wrap16(std::int64_t value) noexcept {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

// The tile header: ten 32-bit little-endian signed integers.
struct JlsHeader {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::int32_t T1 = 0;
  std::int32_t T2 = 0;
  std::int32_t T3 = 0;
  std::int32_t MaxPerte = 0;
  std::int32_t BasePerte = 0;
  std::int32_t PcPerte = 0;
  std::int32_t Correction = 0;
  std::int32_t PremLigne = 0;
};

// Reads the 40 header bytes (no checks).
JlsHeader ReadJlsHeader(std::span<const std::uint8_t, kJlsHeaderSize> bytes);
void WriteJlsHeader(const JlsHeader& header, std::span<std::uint8_t, kJlsHeaderSize> out);

// Refuses a header outside the format's limits, naming `where`: fewer than
// one row or column, more samples than `capacity`, `MaxPerte` outside 0 .. 50,
// `BasePerte` outside 0 .. `MaxPerte`, a negative `PcPerte`.
void CheckJlsHeader(const JlsHeader& header, std::size_t capacity, const std::string& where);

// Run-order table: the run index's code length; the last entry is 0.
inline constexpr std::array<std::uint8_t, kJlsRunIndexMax + 1> kJlsRunOrder = {
    0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};

// One adaptive context.
struct JlsContext {
  std::int32_t N = 1;
  std::uint32_t A = 12;  // sum of magnitudes; halved as an unsigned value
  std::int32_t B = 0;    // bias sum; count of negative errors for the interruption records
  std::int8_t C = 0;
  std::uint8_t exactK = 4;  // a regular context's code length for exact samples, kept by UpdateRegular
};

// Quantisation step of a permitted error.
constexpr std::int32_t JlsStep(std::int32_t permitted) noexcept {
  return 2 * permitted + 1;
}

// The fixed tables, built once and shared read-only by every coder.
struct JlsFixedTables {
  std::array<std::int32_t, 729> classmap{};  // class number with sign, per context number
  std::array<std::int32_t, 51> Tquant{};     // quantisation step for a permitted error
  JlsFixedTables();
};
const JlsFixedTables& FixedTables();

// Tables that depend on the thresholds alone: see JlsModel.
struct JlsThresholdTables {
  std::vector<std::uint8_t> regions;
  std::vector<std::uint16_t> classes;
  std::int32_t classSpan = 1;
};

// State of one tile's coding: thresholds, loss table, contexts, run index.
class JlsModel {
 public:
  explicit JlsModel(const JlsHeader& header);

  // Context number (0 .. 728) of the three neighbour differences.
  // The neighbours are scan-line values: their differences always fall in
  // the table, which needs no clamping.
  int ContextNumber(std::int16_t ra, std::int16_t rb, std::int16_t rc, std::int16_t rd) const noexcept {
    return (Region(rd, rb) * 9 + Region(rb, rc)) * 9 + Region(rc, ra);
  }

  // The class of a regular sample in one lookup, for a decoder: the row of
  // the class table for the neighbours above (ready before the left
  // neighbour is), then the entry of the left difference rc - ra. An entry
  // is the class number times two, plus one when the class's sign is
  // negative; 0 is context 0, where a run starts. Beyond the largest
  // threshold the region of a difference no longer changes, so the rows
  // only span the differences up to it.
  const std::uint16_t* ClassRow(std::int16_t rb, std::int16_t rc, std::int16_t rd) const noexcept {
    return ClassRow(Region(rd, rb), Region(rb, rc));
  }
  // The same from the regions of rd - rb and rb - rc: along a row the second
  // is the first of the sample before.
  const std::uint16_t* ClassRow(int regionDB, int regionBC) const noexcept {
    return classRows_[static_cast<std::size_t>(regionDB * 9 + regionBC)];
  }
  // Region index (0 .. 8) of the difference a - b.
  int Region(std::int16_t a, std::int16_t b) const noexcept { return regions_[Difference(a, b)]; }
  std::uint32_t ClassEntry(const std::uint16_t* row, std::int32_t leftDifference) const noexcept {
    return row[std::clamp(leftDifference, -classSpan_, classSpan_)];
  }

  // Permitted error of the sample at row r (0-based), column c (1-based).
  std::int32_t PermittedError(std::int32_t r, std::int32_t c, std::int32_t ra, std::int64_t activity) const noexcept {
    return Exact(r, c, ra) ? 0 : Loss(activity);
  }
  // Whether the sample is exact: in the borders or on low ground. The row
  // test counts against the columns, as the tiles are square. The tests are
  // combined, not branched on.
  bool Exact(std::int32_t r, std::int32_t c, std::int32_t ra) const noexcept {
    return (r < kJlsExactBorder) | (r > columns_ - kJlsExactBorder) | (c < kJlsExactBorder) |
           (c > columns_ - kJlsExactBorder) | (ra < plat_ + 500);
  }
  // Permitted error of a sample that is not exact.
  std::int32_t Loss(std::int64_t activity) const noexcept {
    return tabLoss_[static_cast<std::size_t>(std::min<std::int64_t>(activity, maxEcart_ + 1))];
  }

  // Smallest k >= 0 with (q * N) * 2^k >= A for a regular context. Without
  // branches: the step taken per sample is data-dependent and would be
  // mispredicted half the time.
  static constexpr int RegularK(const JlsContext& x, std::int32_t q) noexcept {
    const std::uint64_t base = static_cast<std::uint64_t>(q) * static_cast<std::uint64_t>(std::max(x.N, 1));
    const std::uint64_t a = x.A;
    // The answer is k0 or k0 + 1 with k0 the difference of the bit widths of
    // A - 1 and base; 0 when base >= A (then k0 <= 0).
    const std::uint64_t below = a == 0 ? 0 : a - 1;
    const int k0 = std::max(static_cast<int>(std::bit_width(below)) - static_cast<int>(std::bit_width(base)), 0);
    return k0 + ((base << k0) < a ? 1 : 0);
  }
  // The regular context's update after an error `v` of magnitude `magnitude`
  // (times the step): sums, halving, bias. The bias correction is selected,
  // not branched on, for the same reason as in RegularK.
  static void UpdateRegular(JlsContext& x, std::int64_t v, std::int64_t magnitudeTimesStep) noexcept {
    std::int32_t b = static_cast<std::int32_t>(static_cast<std::int64_t>(x.B) + v);
    std::uint32_t a = static_cast<std::uint32_t>(x.A + static_cast<std::uint64_t>(magnitudeTimesStep));
    std::int32_t n = x.N;
    const int halve = n == kJlsContextReset ? 1 : 0;
    n >>= halve;
    a >>= halve;
    b >>= halve;  // arithmetic: towards minus infinity
    ++n;
    const bool low = b <= -n;
    const bool high = !low && b > 0;
    const std::int64_t lowB = std::max<std::int64_t>(std::int64_t{b} + n, std::int64_t{1} - n);
    const std::int64_t highB = std::min<std::int64_t>(std::int64_t{b} - n, 0);
    const int c = x.C;
    x.N = n;
    x.A = a;
    x.B = static_cast<std::int32_t>(low ? lowB : high ? highB : b);
    x.C = static_cast<std::int8_t>(c - (low && c > std::numeric_limits<std::int8_t>::min() ? 1 : 0) +
                                   (high && c < std::numeric_limits<std::int8_t>::max() ? 1 : 0));
    // Worked out here, while the next sample of another context is decoded,
    // instead of in the chain of the next sample of this one.
    x.exactK = static_cast<std::uint8_t>(RegularK(x, 1));
  }
  // k of a run-interruption record of type `riType`.
  static int InterruptK(const JlsContext& x, int riType) noexcept;
  // The interruption record's update after a mapped value `t`.
  static void UpdateInterrupt(JlsContext& x, std::int64_t t, int riType) noexcept;

  void RaiseRunIndex() noexcept {
    if (runIndex_ < kJlsRunIndexMax) SetRunIndex(runIndex_ + 1);
  }
  void LowerRunIndex() noexcept {
    if (runIndex_ > 0) SetRunIndex(runIndex_ - 1);
  }
  int RunIndex() const noexcept { return runIndex_; }
  int RunLength() const noexcept { return runLength_; }
  std::int32_t RunOrder() const noexcept { return std::int32_t{1} << runLength_; }

  std::array<JlsContext, kJlsContextRecords> contexts;
  int limitReduce = 0;  // code length of the last run + 1

  std::int64_t Plat() const noexcept { return plat_; }
  std::int32_t Columns() const noexcept { return columns_; }

 private:
  // Position of the difference a - b in the region table.
  static std::size_t Difference(std::int16_t a, std::int16_t b) noexcept {
    return static_cast<std::size_t>(std::int32_t{a} - std::int32_t{b} + kJlsDifferenceSpan);
  }
  void SetRunIndex(int index) noexcept {
    runIndex_ = index;
    runLength_ = kJlsRunOrder[static_cast<std::size_t>(index)];
  }

  // Region index 0 .. 8 per difference of two 16-bit values, and the class
  // table (81 rows), shared by the models of one thread while the thresholds
  // stay the same.
  std::shared_ptr<const JlsThresholdTables> thresholdTables_;
  const std::uint8_t* regions_ = nullptr;
  std::array<const std::uint16_t*, 81> classRows_{};  // the middle of each row, difference 0
  std::int32_t classSpan_ = 1;
  std::vector<std::int32_t> tabLoss_;  // permitted error per activity 0 .. MaxEcart, then MaxPerte beyond
  std::int32_t maxEcart_ = 1;
  std::int32_t maxPerte_ = 0;
  std::int64_t plat_ = 0;  // Correction - 10, wide: the header's value is outside input
  std::int32_t columns_ = 0;
  int runIndex_ = 0;
  int runLength_ = 0;
};

static_assert(JlsModel::RegularK(JlsContext{}, 1) == JlsContext{}.exactK, "a fresh context's code length");

// The neighbours of a sample: left, above, above-left, above-right.
struct JlsNeighbours {
  std::int32_t ra, rb, rc, rd;
  std::int64_t Activity() const noexcept {
    return std::int64_t{std::abs(rd - rb)} + std::abs(rb - rc) + std::abs(rc - ra);
  }
};

// The previous and current reconstructed rows, `columns` + 3 values each:
// position c + 1 holds column c (c from 1), position 1 the left border,
// position 0 the upper-left neighbour of the next row's first sample,
// position `columns` + 2 the right border. Before the first row every value
// above is `PremLigne`.
class JlsScanLines {
 public:
  explicit JlsScanLines(const JlsHeader& h)
      : columns_(static_cast<std::size_t>(h.columns)), psl_(columns_ + 3, Wrap16(h.PremLigne)), sl_(columns_ + 3, 0) {}

  // The left border is the first sample above: Ra of the first sample
  // equals its Rb.
  void StartRow() noexcept { sl_[0] = sl_[1] = psl_[2]; }
  JlsNeighbours At(std::int32_t c) const noexcept {
    const auto at = static_cast<std::size_t>(c);
    return {sl_[at], psl_[at + 1], psl_[at], psl_[at + 2]};
  }
  std::int32_t Above(std::int32_t c) const noexcept { return psl_[static_cast<std::size_t>(c) + 1]; }
  // The rows as arrays, positions as above, for a coder's inner loop.
  std::int16_t* Current() noexcept { return sl_.data(); }
  const std::int16_t* Above() const noexcept { return psl_.data(); }
  void Set(std::int32_t c, std::int16_t value) noexcept { sl_[static_cast<std::size_t>(c) + 1] = value; }
  void Fill(std::int32_t c, std::int32_t count, std::int32_t value) noexcept {
    std::fill_n(sl_.begin() + c + 1, count, Wrap16(value));
  }
  // The finished row, columns 1 .. `columns`.
  std::span<const std::int16_t> Row() const noexcept { return std::span(sl_).subspan(2, columns_); }
  // The right border becomes the last sample; the row becomes the one above.
  void EndRow() noexcept {
    sl_[columns_ + 2] = sl_[columns_ + 1];
    std::swap(psl_, sl_);
  }

 private:
  std::size_t columns_;
  std::vector<std::int16_t> psl_;
  std::vector<std::int16_t> sl_;
};

// Number of loss-table steps: round((MaxPerte - BasePerte) * 100 / PcPerte * 3) + 1,
// halves to even; 1 when `PcPerte` is 0.
std::int32_t MaxEcartOf(const JlsHeader& header);

}  // namespace tavra::viewer
