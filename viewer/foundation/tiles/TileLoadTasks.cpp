#include "viewer/foundation/tiles/TileLoadTasks.h"

#include <algorithm>
#include <string>
#include <utility>

#include <oneapi/tbb/info.h>

#include "platform/TavraError.h"

namespace tavra::viewer {

namespace {

// The loads wait on the disk and the network far more than they compute, so
// their threads are not bounded by the cores. The process's pool of workers
// is raised to room for the loads of three caches at once (the map's, the
// imagery's and the relief's), more than the calling threads; every cache
// asks for the same figure, since the smallest asked for holds.
constexpr int kLoadWorkerFloor = 3 * TTileLoadTasks::kMaxLoadsAtOnce + 2;

std::optional<tbb::global_control> LoadWorkerFloor() {
  if (tbb::info::default_concurrency() >= kLoadWorkerFloor) return std::nullopt;
  return std::optional<tbb::global_control>(std::in_place, tbb::global_control::max_allowed_parallelism,
                                            kLoadWorkerFloor);
}

// Room for the caller, which joins the arena while it waits, and a worker for every load.
int LoadConcurrency(int loadsAtOnce) {
  if (loadsAtOnce < 1 || loadsAtOnce > TTileLoadTasks::kMaxLoadsAtOnce)
    throw TavraError("a tile cache runs 1 to " + std::to_string(TTileLoadTasks::kMaxLoadsAtOnce) +
                     " loads at once, not " + std::to_string(loadsAtOnce));
  return loadsAtOnce + 1;
}

}  // namespace

TTileFailureRecord::TFailure& TTileFailureRecord::Entry(std::uint64_t key) {
  if (failures_.size() >= kMaxRecords && failures_.find(key) == failures_.end()) {
    const auto oldest = std::min_element(failures_.begin(), failures_.end(),
                                         [](const auto& a, const auto& b) { return a.second.Order < b.second.Order; });
    failures_.erase(oldest);
  }
  TFailure& f = failures_[key];
  f.Order = ++order_;
  return f;
}

void TTileFailureRecord::Record(std::uint64_t key, std::string message) {
  std::lock_guard<std::mutex> lock(mutex_);
  TFailure& f = Entry(key);
  ++f.Count;
  f.Message = std::move(message);
  auto delay = firstDelay_;
  for (int n = 1; n < f.Count && delay < maxDelay_; ++n) delay *= 2;
  f.RetryAt = Clock::now() + std::min(delay, maxDelay_);
}

void TTileFailureRecord::RecordFor(std::uint64_t key, std::string message, std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  TFailure& f = Entry(key);
  ++f.Count;
  f.Message = std::move(message);
  f.RetryAt = Clock::now() + delay;
}

void TTileFailureRecord::Forget(std::uint64_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.erase(key);
}

bool TTileFailureRecord::BackingOff(std::uint64_t key, Clock::time_point now) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = failures_.find(key);
  return it != failures_.end() && now < it->second.RetryAt;
}

std::optional<std::string> TTileFailureRecord::Message(std::uint64_t key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = failures_.find(key);
  if (it == failures_.end()) return std::nullopt;
  return it->second.Message;
}

std::size_t TTileFailureRecord::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_.size();
}

TTileLoadTasks::TTileLoadTasks(int loadsAtOnce)
    : workerFloor_(LoadWorkerFloor()), arena_(LoadConcurrency(loadsAtOnce)) {}

TTileLoadTasks::~TTileLoadTasks() {
  StopAndWait();
}

void TTileLoadTasks::Run(std::function<void()> task) {
  gate_.Publish();
  arena_.execute([&] {
    tasks_.run([this, t = std::move(task)] {
      const THandOver::TTask handOver(gate_);
      t();
    });
  });
}

void TTileLoadTasks::StopAndWait() {
  cancel_.store(true, std::memory_order_release);
  WaitForTasks();
  cancel_.store(false, std::memory_order_release);
}

void TTileLoadTasks::WaitForTasks() {
  arena_.execute([&] { tasks_.wait(); });
  gate_.Receive();
}

void TTileLoadTasks::Execute(const std::function<void()>& body) {
  arena_.execute(body);
}

}  // namespace tavra::viewer
