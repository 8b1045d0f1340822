#include "viewer/render/raster/BrushMasks.h"

#include <array>
#include <cmath>
#include <mutex>
#include <span>

#include "platform/Numeric.h"

namespace tavra::viewer {

void TBrushMask::Reset(std::int32_t size) {
  size_ = size < 0 ? 0 : size;
  const auto cells = static_cast<std::size_t>(size_) * static_cast<std::size_t>(size_);
  cells_.assign(cells, 0);
  runs_.clear();
  firstUp_.clear();
  lastUp_.clear();
}

void TBrushMask::BuildRuns() {
  runs_.clear();
  for (std::int32_t row = 0; row < size_; ++row) {
    std::int32_t column = 0;
    while (column < size_) {
      if (Cell(column, row) == 0) {
        ++column;
        continue;
      }
      const std::int32_t first = column;
      while (column < size_ && Cell(column, row) != 0) ++column;
      runs_.push_back({static_cast<std::int16_t>(row), static_cast<std::int16_t>(first),
                       static_cast<std::int16_t>(column - first)});
    }
  }
  firstUp_.clear();
  lastUp_.clear();
  if (runs_.size() != static_cast<std::size_t>(size_)) return;
  for (std::size_t k = 0; k < runs_.size(); ++k) {
    const TMaskRun& run = runs_[runs_.size() - 1 - k];
    if (run.Row != static_cast<std::int32_t>(runs_.size() - 1 - k)) {
      firstUp_.clear();
      lastUp_.clear();
      return;
    }
    firstUp_.push_back(run.First);
    lastUp_.push_back(run.First + run.Length - 1);
  }
}

std::vector<std::int32_t> TBrushMask::RowWidths() const {
  std::vector<std::int32_t> widths(static_cast<std::size_t>(size_), 0);
  for (const TMaskRun& run : runs_) widths[static_cast<std::size_t>(run.Row)] += run.Length;
  return widths;
}

namespace {

// Discs whose rows are drawn from fixed run widths (centred) rather than from
// the circle test; the other diameters follow the circle of radius d/2 - 1/4.
struct TDiscRows {
  std::int32_t Diameter;
  std::span<const std::int32_t> Widths;
};
constexpr std::array<std::int32_t, 6> kDisc6{2, 4, 6, 6, 4, 2};
constexpr std::array<std::int32_t, 7> kDisc7{3, 5, 7, 7, 7, 5, 3};
constexpr std::array<std::int32_t, 8> kDisc8{2, 6, 6, 8, 8, 6, 6, 2};
constexpr std::array<std::int32_t, 10> kDisc10{2, 6, 8, 8, 10, 10, 8, 8, 6, 2};
constexpr std::array<std::int32_t, 12> kDisc12{2, 8, 10, 10, 10, 12, 12, 10, 10, 10, 8, 2};
constexpr std::array<std::int32_t, 13> kDisc13{5, 7, 9, 11, 11, 13, 13, 13, 11, 11, 9, 7, 5};
constexpr std::array<std::int32_t, 15> kDisc15{5, 9, 11, 13, 13, 15, 15, 15, 15, 15, 13, 13, 11, 9, 5};
constexpr std::array<std::int32_t, 16> kDisc16{6, 8, 12, 12, 14, 16, 16, 16, 16, 16, 16, 14, 12, 12, 8, 6};
const std::array<TDiscRows, 8> kFixedDiscs{
    {{6, kDisc6}, {7, kDisc7}, {8, kDisc8}, {10, kDisc10}, {12, kDisc12}, {13, kDisc13}, {15, kDisc15}, {16, kDisc16}}};

void BuildDisc(TBrushMask& mask, std::int32_t d) {
  mask.Reset(d);
  for (const TDiscRows& fixed : kFixedDiscs) {
    if (fixed.Diameter != d) continue;
    for (std::int32_t row = 0; row < d; ++row) {
      const std::int32_t width = fixed.Widths[static_cast<std::size_t>(row)];
      for (std::int32_t c = (d - width) / 2; c < (d - width) / 2 + width; ++c) mask.SetCell(c, row, 1);
    }
    mask.BuildRuns();
    return;
  }
  // Cells (i, j) with (i - c)^2 + (j - c)^2 <= r^2, c = (d - 1)/2, r = d/2 - 1/4;
  // doubled to stay in integers: (2i - (d - 1))^2 + ... <= (d - 1/2)^2, times 4.
  const std::int64_t limit = (2 * static_cast<std::int64_t>(d) - 1) * (2 * static_cast<std::int64_t>(d) - 1);
  for (std::int32_t row = 0; row < d; ++row) {
    for (std::int32_t column = 0; column < d; ++column) {
      const std::int64_t u = 2 * static_cast<std::int64_t>(column) - (d - 1);
      const std::int64_t v = 2 * static_cast<std::int64_t>(row) - (d - 1);
      if (4 * (u * u + v * v) <= limit) mask.SetCell(column, row, 1);
    }
  }
  mask.BuildRuns();
}

// Every disc, built when its diameter is first drawn: a view draws a few
// dozen diameters, and all 255 (5.5 million cells) were a tenth of a whole
// tavra-render run, on one thread while the paint's others waited.
struct TDiscTable {
  std::array<std::once_flag, kMaxDiscDiameter + 1> Built;
  std::array<TBrushMask, kMaxDiscDiameter + 1> Discs;
};

TDiscTable& Discs() {
  static TDiscTable table;
  return table;
}

}  // namespace

const TBrushMask* DiscMask(std::int32_t diameter) {
  if (diameter < 1 || diameter > kMaxDiscDiameter) return nullptr;
  TDiscTable& table = Discs();
  const auto d = static_cast<std::size_t>(diameter);
  std::call_once(table.Built[d], [&] { BuildDisc(table.Discs[d], diameter); });
  return &table.Discs[d];
}

void BuildRotatedSquareMask(TBrushMask& mask, std::int32_t size, std::int32_t dx, std::int32_t dy) {
  mask.Reset(size);
  const std::int32_t c = size / 2;
  // Direction counter-clockwise from east with screen y taken upward.
  const long double theta = std::atan2(static_cast<long double>(-dy), static_cast<long double>(dx));
  const long double cs = std::cos(-theta);
  const long double sn = std::sin(-theta);
  for (std::int32_t j = 0; j < size; ++j) {
    for (std::int32_t i = 0; i < size; ++i) {
      const long double u = i - c;
      const long double v = j - c;
      const std::int32_t ru = platform::RoundEven32(u * cs - v * sn) + c;
      const std::int32_t rv = platform::RoundEven32(u * sn + v * cs) + c;
      if (ru > 1 && ru < size - 2 && rv > 1 && rv < size - 2) mask.SetCell(i, j, 1);
    }
  }
  mask.BuildRuns();
}

}  // namespace tavra::viewer
