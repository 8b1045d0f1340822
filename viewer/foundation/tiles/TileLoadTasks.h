// The background side of a tile cache: an arena of its own for load tasks
// (which wait on disk and network and are polled by the paints, never joined
// by them), the task group and hand-over gate around them, the cancel flag
// that stops running downloads, and the failure record that makes a tile
// whose load failed wait a growing delay before it is asked for again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include "viewer/foundation/base/TaskHandOver.h"

namespace tavra::viewer {

class TTileFailureRecord {
 public:
  using Clock = std::chrono::steady_clock;
  // The record keeps at most this many keys; the oldest failure goes first.
  static constexpr std::size_t kMaxRecords = 4096;

  TTileFailureRecord(std::chrono::milliseconds firstDelay, std::chrono::milliseconds maxDelay)
      : firstDelay_(firstDelay), maxDelay_(maxDelay) {}

  // Another failure of `key`: its delay doubles from the first, up to the cap.
  void Record(std::uint64_t key, std::string message);
  // A failure after which `key` waits exactly `delay` (answers that are not faults, such as absence).
  void RecordFor(std::uint64_t key, std::string message, std::chrono::milliseconds delay);
  // A failure that asking again would bring back (a reply past the size
  // limit): `key` waits the longest delay at once.
  void RecordLasting(std::uint64_t key, std::string message) { RecordFor(key, std::move(message), maxDelay_); }
  void Forget(std::uint64_t key);
  bool BackingOff(std::uint64_t key, Clock::time_point now) const;
  // The last message of `key`; none when it has no failure.
  std::optional<std::string> Message(std::uint64_t key) const;
  std::size_t Size() const;

 private:
  struct TFailure {
    int Count = 0;
    Clock::time_point RetryAt{};
    std::uint64_t Order = 0;
    std::string Message;
  };
  TFailure& Entry(std::uint64_t key);

  std::chrono::milliseconds firstDelay_;
  std::chrono::milliseconds maxDelay_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, TFailure> failures_;
  std::uint64_t order_ = 0;
};

class TTileLoadTasks {
 public:
  // Every tile cache of a process may run this many loads at once, at most.
  static constexpr int kMaxLoadsAtOnce = 16;
  // `loadsAtOnce`: the most loads the cache runs at once, downloads (which
  // wait on the network) and reads from disk together, at most
  // kMaxLoadsAtOnce. The arena has a thread for each, whatever the count of
  // cores: a download that waits never holds back a tile on disk.
  explicit TTileLoadTasks(int loadsAtOnce);
  // Cancels and waits.
  ~TTileLoadTasks();
  TTileLoadTasks(const TTileLoadTasks&) = delete;
  TTileLoadTasks& operator=(const TTileLoadTasks&) = delete;

  // Starts `task` in the arena and returns at once. The task must not throw.
  void Run(std::function<void()> task);
  // Cancels the running downloads (the flag below) and waits for every task.
  void StopAndWait();
  // Waits for every task to end by itself.
  void WaitForTasks();
  // Set while StopAndWait runs; downloads pass it to the HTTP client.
  const std::atomic<bool>* CancelFlag() const noexcept { return &cancel_; }
  bool Cancelling() const noexcept { return cancel_.load(std::memory_order_acquire); }
  // Runs `body` inside the arena (parallel loops of a load).
  void Execute(const std::function<void()>& body);

 private:
  std::atomic<bool> cancel_{false};
  std::optional<tbb::global_control> workerFloor_;
  tbb::task_arena arena_;
  tbb::task_group tasks_;
  THandOver gate_;
};

}  // namespace tavra::viewer
