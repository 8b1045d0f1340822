// The failure record of a tile cache: for each tile whose last load failed,
// how often it failed, what went wrong and when it may be asked for again.
// The delay doubles with every failure up to a cap, so a tile that keeps
// failing is neither downloaded at every paint nor keeps its layer
// incomplete. The record is bounded: past its size the oldest failure goes.
// Load tasks record and forget; paints ask; a mutex guards it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tavra::viewer {

class TTileFailures {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxRecords = 4096;

  TTileFailures(std::chrono::milliseconds firstDelay, std::chrono::milliseconds maxDelay) noexcept
      : firstDelay_(firstDelay), maxDelay_(maxDelay) {}

  // A failed load of tile `idx`: it waits the next delay before it is asked for again.
  void Record(std::uint64_t idx, std::string message);
  // A good load: the tile is asked for freely again.
  void Forget(std::uint64_t idx);
  // The tile failed and its delay has not run out at `now`.
  bool BackingOff(std::uint64_t idx, Clock::time_point now) const;
  // What went wrong at the tile's last failure, if it is recorded.
  std::optional<std::string> Message(std::uint64_t idx) const;
  std::size_t Size() const;

 private:
  struct TFailure {
    int Count = 0;
    Clock::time_point RetryAt{};
    std::uint64_t Order = 0;  // when it last failed, in failures recorded
    std::string Message;
  };

  std::chrono::milliseconds firstDelay_;
  std::chrono::milliseconds maxDelay_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, TFailure> failures_;
  std::uint64_t order_ = 0;
};

}  // namespace tavra::viewer
