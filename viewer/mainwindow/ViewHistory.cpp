/*
 * Keeps the visited views in one list with a cursor. index_ counts the entries up to the current
 * one, which is therefore entries_[index_ - 1]. Back and Forward move only the cursor and set
 * skip_, so that the next Record call ignores the view they have just restored.
 */
#include "viewer/mainwindow/ViewHistory.h"

#include <cmath>
#include <cstdlib>

namespace tavra::viewer {

bool ViewHistory::Record(const TPos& view, long double minMove) {
  if (skip_) {
    skip_ = false;
    return false;
  }
  if (!entries_.empty()) {
    const TPos& current = entries_[index_ - 1];
    const bool moved = std::fabs(view.CenterLo - current.CenterLo) * kUnitsPerDegree > minMove ||
                       std::fabs(view.CenterLa - current.CenterLa) * kUnitsPerDegree > minMove ||
                       std::llabs(static_cast<long long>(view.Alt) - current.Alt) > 1;
    if (!moved) return false;
  }
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index_), view);
  ++index_;
  if (entries_.size() >= kCapacity) {
    // A current entry at 500 becomes 480 after the drop, while one at 7 becomes 1.
    entries_.erase(entries_.begin(), entries_.begin() + kDropCount);
    // A current entry among the dropped ones gives way to the first that remains.
    index_ = index_ > kDropCount ? index_ - kDropCount : 1;
  }
  return true;
}

std::optional<TPos> ViewHistory::Back() {
  if (index_ < 2) return std::nullopt;
  --index_;
  skip_ = true;
  return entries_[index_ - 1];
}

std::optional<TPos> ViewHistory::Forward() {
  if (entries_.size() <= index_) return std::nullopt;
  ++index_;
  skip_ = true;
  return entries_[index_ - 1];
}

}  // namespace tavra::viewer
