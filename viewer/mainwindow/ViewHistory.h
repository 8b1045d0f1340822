// The views the user has seen, for the back and forward buttons: up to 500
// positions (centre and altitude), the current one among them. The idle pass
// records the view after every complete paint when it moved far enough from
// the current entry; a restored view is not recorded again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavra::viewer {

struct TPos {
  long double CenterLo = 0;  // degrees
  long double CenterLa = 0;  // degrees
  std::int32_t Alt = 0;      // projection altitude
  friend bool operator==(const TPos&, const TPos&) = default;
};

class ViewHistory {
 public:
  static constexpr std::size_t kCapacity = 500;
  // Dropped from the oldest end when the history fills up.
  static constexpr std::size_t kDropCount = 20;
  // Global units per degree against which a move is measured.
  static constexpr long double kUnitsPerDegree = 5'400'000.0L;

  // Records `view` after the current entry (later entries stay reachable
  // forward) when the history is empty or the view differs from the current
  // entry by more than `minMove` global units in longitude or latitude or by
  // more than 1 in altitude. Once after a step back or forward nothing is
  // recorded. Returns whether the view was recorded.
  bool Record(const TPos& view, long double minMove);
  // The view before the current one, which becomes current; none when the
  // current entry is the first.
  std::optional<TPos> Back();
  // The view after the current one, which becomes current; none at the end.
  std::optional<TPos> Forward();
  // Forgets every view (the window closing).
  void Clear() noexcept {
    entries_.clear();
    index_ = 0;
    skip_ = false;
  }

  std::size_t Count() const noexcept { return entries_.size(); }
  // Entries up to and including the current one (0 when empty).
  std::size_t Index() const noexcept { return index_; }
  const TPos& At(std::size_t i) const { return entries_.at(i); }
  bool SkipsNext() const noexcept { return skip_; }

 private:
  std::vector<TPos> entries_;
  std::size_t index_ = 0;
  bool skip_ = false;
};

}  // namespace tavra::viewer
