/*
 * Works out under one mutex how long each failed tile must wait. A failed load raises the tile's
 * count and sets its retry time, a good load erases the entry, and the queries only read.
 */
#include "viewer/foundation/tiles/TileFailures.h"

#include <algorithm>
#include <utility>

namespace tavra::viewer {

void TTileFailures::Record(std::uint64_t idx, std::string message) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A tile already recorded adds no entry, so it pushes none out.
  if (failures_.size() >= kMaxRecords && failures_.find(idx) == failures_.end()) {
    const auto oldest = std::min_element(failures_.begin(), failures_.end(),
                                         [](const auto& a, const auto& b) { return a.second.Order < b.second.Order; });
    failures_.erase(oldest);
  }
  TFailure& f = failures_[idx];
  ++f.Count;
  f.Order = ++order_;
  f.Message = std::move(message);
  // With a first delay of 1 s and a cap of 5 s the waits are 1, 2, 4, 5, 5 s: at the fourth
  // failure the loop stops at 8 and min cuts it to 5.
  auto delay = firstDelay_;
  for (int n = 1; n < f.Count && delay < maxDelay_; ++n) delay *= 2;
  f.RetryAt = Clock::now() + std::min(delay, maxDelay_);
}

void TTileFailures::Forget(std::uint64_t idx) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.erase(idx);
}

bool TTileFailures::BackingOff(std::uint64_t idx, Clock::time_point now) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = failures_.find(idx);
  return it != failures_.end() && now < it->second.RetryAt;
}

std::optional<std::string> TTileFailures::Message(std::uint64_t idx) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = failures_.find(idx);
  if (it == failures_.end()) return std::nullopt;
  return it->second.Message;
}

std::size_t TTileFailures::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_.size();
}

}  // namespace tavra::viewer
