/*
 * Builds the tables and adaptive state that steer the coding of a tile, and reads, writes and
 * checks its header. Neighbour differences are sorted into nine regions, three regions form a
 * context number, and mirrored contexts share one signed class. Those class numbers are fixed,
 * while the region and class tables depend on the thresholds and are reused within a thread. A
 * header should pass CheckJlsHeader before a JlsModel is made from it, since the loss table is
 * sized and filled from its error fields.
 */
#include "viewer/layers/relief/JpegLs16Model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/LittleEndian.h"
#include "platform/Numeric.h"

namespace tavra::viewer {

namespace {

constexpr std::size_t kFieldCount = kJlsHeaderSize / sizeof(std::int32_t);

// Region index of a difference: 0 for zero, 2k - 1 for the negative region
// -k, 2k for the positive region +k (k = 1 .. 4).
std::uint8_t RegionIndex(std::int64_t d, const JlsHeader& h) noexcept {
  // A difference equal to a threshold belongs to the region further out, on both sides of zero.
  // With T1 = 3 and T2 = 7, differences 2 and -2 give 2 and 1, while 3 and -3 give 4 and 3. Mirror
  // relies on this symmetry.
  if (d == 0) return 0;
  // Wide: the thresholds are the header's, outside input.
  const std::int64_t t1 = h.T1, t2 = h.T2, t3 = h.T3;
  int k = 0;
  if (d < 0) {
    k = -t1 < d ? 1 : -t2 < d ? 2 : -t3 < d ? 3 : 4;
    return static_cast<std::uint8_t>(2 * k - 1);
  }
  k = d < t1 ? 1 : d < t2 ? 2 : d < t3 ? 3 : 4;
  return static_cast<std::uint8_t>(2 * k);
}

// Differences beyond the outer span fall in the region of the span's end.
// The class rows span the differences up to the largest threshold (at least
// 1, at most the outer span): beyond it every difference is in the outer
// region of its sign.
std::shared_ptr<const JlsThresholdTables> BuildThresholdTables(const JlsHeader& h) {
  auto tables = std::make_shared<JlsThresholdTables>();
  tables->regions.resize(2 * kJlsDifferenceSpan + 1);
  for (std::int32_t d = -kJlsDifferenceSpan; d <= kJlsDifferenceSpan; ++d) {
    tables->regions[static_cast<std::size_t>(d + kJlsDifferenceSpan)] =
        RegionIndex(std::clamp(d, -kJlsGradientSpan, kJlsGradientSpan), h);
  }
  const std::int32_t span = std::clamp(std::max({h.T1, h.T2, h.T3}), 1, kJlsGradientSpan);
  const auto& classmap = FixedTables().classmap;
  tables->classSpan = span;
  tables->classes.reserve(81 * static_cast<std::size_t>(2 * span + 1));
  for (int above = 0; above < 81; ++above) {
    for (std::int32_t d = -span; d <= span; ++d) {
      // The row number already combines the regions of Rd - Rb and Rb - Rc, so this is the same
      // number that ContextNumber gives.
      const int context = above * 9 + tables->regions[static_cast<std::size_t>(d + kJlsDifferenceSpan)];
      const std::int32_t signedClass = classmap[static_cast<std::size_t>(context)];
      tables->classes.push_back(static_cast<std::uint16_t>(std::abs(signedClass) * 2 + (signedClass < 0 ? 1 : 0)));
    }
  }
  return tables;
}

// Gives the context for the three differences negated, by swapping regions 1 with 2, 3 with 4 and
// so on in each base-9 digit. Context 85 has digits 1, 0, 4 and becomes 2, 0, 3, which is 165.
int Mirror(int context) noexcept {
  int mirrored = 0;
  for (int weight : {81, 9, 1}) {
    const int q = (context / weight) % 9;
    const int m = q == 0 ? 0 : (q % 2 == 1 ? q + 1 : q - 1);
    mirrored += m * weight;
  }
  return mirrored;
}

int FirstNonZeroSign(int context) noexcept {
  for (int weight : {81, 9, 1}) {
    const int q = (context / weight) % 9;
    if (q != 0) return q % 2 == 1 ? -1 : 1;
  }
  return 1;
}

}  // namespace

JlsHeader ReadJlsHeader(std::span<const std::uint8_t, kJlsHeaderSize> bytes) {
  std::int32_t f[kFieldCount];
  for (std::size_t i = 0; i < kFieldCount; ++i) f[i] = platform::GetLE<std::int32_t>(bytes.data() + 4 * i);
  return JlsHeader{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]};
}

void WriteJlsHeader(const JlsHeader& h, std::span<std::uint8_t, kJlsHeaderSize> out) {
  // The order must match the field order of JlsHeader, which ReadJlsHeader fills by position.
  const std::int32_t f[kFieldCount] = {h.columns,  h.rows,      h.T1,      h.T2,         h.T3,
                                       h.MaxPerte, h.BasePerte, h.PcPerte, h.Correction, h.PremLigne};
  for (std::size_t i = 0; i < kFieldCount; ++i) platform::PutLE<std::int32_t>(out.data() + 4 * i, f[i]);
}

// The order of the tests matters: the sizes are known to be positive before they are multiplied as
// unsigned values, and MaxPerte is valid before it bounds BasePerte. The thresholds, Correction
// and PremLigne are accepted with any value.
void CheckJlsHeader(const JlsHeader& h, std::size_t capacity, const std::string& where) {
  const auto refuse = [&](const std::string& what) { throw ReliefCodecError("elevation tile " + where + ": " + what); };
  if (h.columns < 1 || h.rows < 1) {
    refuse("a grid of " + std::to_string(h.columns) + " x " + std::to_string(h.rows) + " samples has no sample");
  }
  const auto samples = static_cast<std::uint64_t>(h.columns) * static_cast<std::uint64_t>(h.rows);
  if (samples > capacity) {
    refuse(std::to_string(samples) + " samples do not fit the " + std::to_string(capacity) + " of the grid");
  }
  if (h.MaxPerte < 0 || h.MaxPerte > kJlsMaxPerte)
    refuse("largest error " + std::to_string(h.MaxPerte) + " is outside 0 .. 50");
  if (h.BasePerte < 0 || h.BasePerte > h.MaxPerte) {
    refuse("flat-ground error " + std::to_string(h.BasePerte) + " is outside 0 .. " + std::to_string(h.MaxPerte));
  }
  if (h.PcPerte < 0) refuse("error growth " + std::to_string(h.PcPerte) + " is negative");
}

JlsFixedTables::JlsFixedTables() {
  for (std::size_t i = 0; i < Tquant.size(); ++i) Tquant[i] = JlsStep(static_cast<std::int32_t>(i));
  int next = 1;
  for (int context = 1; context < 729; ++context) {
    const auto at = static_cast<std::size_t>(context);
    // Zero means not yet numbered. Each new class fills a context and its mirror together, so
    // contexts 1 and 2 get -1 and 1, contexts 3 and 4 get -2 and 2, and the 728 nonzero contexts
    // make 364 classes.
    if (classmap[at] != 0) continue;
    const int mirror = Mirror(context);
    const int sign = FirstNonZeroSign(context);
    classmap[at] = sign * next;
    classmap[static_cast<std::size_t>(mirror)] = -sign * next;
    ++next;
  }
}

const JlsFixedTables& FixedTables() {
  static const JlsFixedTables tables;
  return tables;
}

std::int32_t MaxEcartOf(const JlsHeader& h) {
  if (h.PcPerte == 0) return 1;
  // This is the activity at which the error growth reaches MaxPerte, plus one. MaxPerte 10,
  // BasePerte 2 and PcPerte 30 give 80 + 1 = 81.
  const long double steps = static_cast<long double>(h.MaxPerte - h.BasePerte) * 100.0L / h.PcPerte * 3.0L;
  return platform::RoundEven32(steps) + 1;
}

JlsModel::JlsModel(const JlsHeader& h)
    : maxEcart_(MaxEcartOf(h)), maxPerte_(h.MaxPerte), plat_(std::int64_t{h.Correction} - 10), columns_(h.columns) {
  // The tiles of a set share their thresholds: each thread keeps the tables
  // of the last thresholds it met instead of building them per tile.
  thread_local std::shared_ptr<const JlsThresholdTables> lastTables;
  thread_local std::array<std::int32_t, 3> lastThresholds{};
  const std::array<std::int32_t, 3> thresholds{h.T1, h.T2, h.T3};
  // The null test is needed because a header's thresholds may all be 0, which equals the initial
  // value of lastThresholds.
  if (lastTables == nullptr || thresholds != lastThresholds) {
    lastTables = BuildThresholdTables(h);
    lastThresholds = thresholds;
  }
  // Sharing ownership keeps these tables alive for this model when the thread moves on to other
  // thresholds.
  thresholdTables_ = lastTables;
  regions_ = thresholdTables_->regions.data();
  classSpan_ = thresholdTables_->classSpan;
  for (std::size_t row = 0; row < classRows_.size(); ++row) {
    // Points at the middle of the row, so that a left difference from -classSpan_ to classSpan_
    // can index it directly.
    classRows_[row] = thresholdTables_->classes.data() + row * static_cast<std::size_t>(2 * classSpan_ + 1) +
                      static_cast<std::size_t>(classSpan_);
  }
  // The extra last entry keeps MaxPerte for all activity beyond maxEcart_, where Loss clamps its
  // index. With PcPerte 0 the growth is 0, so activities 0 and 1 give BasePerte and larger ones
  // MaxPerte.
  tabLoss_.resize(static_cast<std::size_t>(maxEcart_) + 2, maxPerte_);
  for (std::size_t i = 0; i + 1 < tabLoss_.size(); ++i) {
    const std::int64_t growth = platform::RoundEven64(static_cast<long double>(i) * h.PcPerte / 300.0L);
    tabLoss_[i] = static_cast<std::int32_t>(std::min<std::int64_t>(h.MaxPerte, h.BasePerte + growth));
  }
  contexts.fill(JlsContext{});
  SetRunIndex(0);
}

int JlsModel::InterruptK(const JlsContext& x, int riType) noexcept {
  const std::uint64_t t = static_cast<std::uint64_t>(x.A) + (riType == 1 ? static_cast<std::uint64_t>(x.N / 2) : 0);
  const std::uint64_t n = static_cast<std::uint64_t>(std::max(x.N, 1));
  // Finds the smallest k with N * 2^k at least t. For N = 5 and A = 20, type 0 gives k = 2, while
  // type 1 adds N / 2 = 2 and gives 3.
  int k = 0;
  while ((n << k) < t) ++k;
  return k;
}

void JlsModel::UpdateInterrupt(JlsContext& x, std::int64_t t, int riType) noexcept {
  std::int64_t increment = 0;
  // Odd t stands for a negative error, which B counts. A grows by the error's magnitude less
  // riType, so t = 9 and t = 10 both add 5 for type 0. The caller passes t before riType is
  // subtracted.
  if (t % 2 != 0) {
    increment = (t + 1) / 2 - riType;
    ++x.B;
  } else {
    increment = t / 2 - riType;
  }
  x.A = static_cast<std::uint32_t>(x.A + static_cast<std::uint64_t>(increment));
  // Halving at 128 lets recent samples outweigh old ones. It comes after the sum and before the
  // count, so N goes from 128 to 65.
  if (x.N == kJlsContextReset) {
    x.N >>= 1;
    x.A >>= 1;
    x.B >>= 1;
  }
  ++x.N;
}

}  // namespace tavra::viewer
