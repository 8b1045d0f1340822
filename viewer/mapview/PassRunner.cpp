/*
 * Spreads drawing loops over the threads of one TBB arena and runs up to two side tasks in it.
 * ColourTiles groups rectangles into classes without overlaps; RunClasses passes each class to
 * RunRange, which returns before the next class starts. StartFuture and JoinFuture share a slot's
 * flag, task group and gate, and a slot holds one task at a time.
 */
#include "viewer/mapview/PassRunner.h"

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>

#include "viewer/foundation/base/TaskHandOver.h"

namespace tavra::viewer {

// Strict comparisons let rectangles that only touch, such as Right 10 against Left 10, share a
// class.
bool RectsMeet(const TRect& a, const TRect& b) noexcept {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// If tile 1 meets tiles 0 and 2, which are apart, the classes are {0, 2} and {1}, so tile 2 is
// drawn before tile 1 despite the list order.
std::vector<std::vector<std::int32_t>> ColourTiles(std::span<const TRect> reach) {
  std::vector<std::vector<std::int32_t>> classes;
  for (std::size_t i = 0; i < reach.size(); ++i) {
    std::size_t c = 0;
    for (; c < classes.size(); ++c) {
      bool meets = false;
      for (std::int32_t j : classes[c]) {
        if (RectsMeet(reach[i], reach[static_cast<std::size_t>(j)])) {
          meets = true;
          break;
        }
      }
      if (!meets) break;
    }
    if (c == classes.size()) classes.emplace_back();
    classes[c].push_back(static_cast<std::int32_t>(i));
  }
  return classes;
}

namespace {

std::int32_t ArenaThreads(std::int32_t threads) {
  const int available = tbb::info::default_concurrency();
  return threads <= 0 ? available : threads;
}

}  // namespace

// The arena is sized from threads_, which must stay declared before it.
TPassRunner::TPassRunner(std::int32_t threads) : threads_(ArenaThreads(threads)), arena_(threads_) {
  futures_[0] = std::make_unique<tbb::task_group>();
  futures_[1] = std::make_unique<tbb::task_group>();
}

TPassRunner::~TPassRunner() {
  JoinAllQuietly();
}

void TPassRunner::RunRange(std::int32_t count, bool parallel, const std::function<void(std::int32_t)>& body) {
  if (count <= 0) return;
  if (!parallel || threads_ <= 1) {
    for (std::int32_t i = 0; i < count; ++i) body(i);
    return;
  }
  arena_.execute([&] { HandedOverParallelFor(std::int32_t{0}, count, body); });
}

void TPassRunner::RunClasses(const std::vector<std::vector<std::int32_t>>& classes, bool parallel,
                             const std::function<void(std::int32_t)>& body) {
  for (const auto& members : classes) {
    RunRange(static_cast<std::int32_t>(members.size()), parallel,
             [&](std::int32_t k) { body(members[static_cast<std::size_t>(k)]); });
  }
}

// A failure of the slot's previous task is raised here, and the new work is then not started.
void TPassRunner::StartFuture(int which, std::function<void()> work) {
  JoinFuture(which);
  started_[which] = true;
  tbb::task_group& group = *futures_[which];
  auto gate = std::make_shared<THandOver>();
  gate->Publish();
  futureGates_[which] = gate;
  arena_.execute([&] {
    group.run([gate, job = std::move(work)] {
      const THandOver::TTask task(*gate);
      job();
    });
  });
}

void TPassRunner::JoinFuture(int which) {
  if (!started_[which]) return;
  // Cleared before the wait, so a task's failure is raised by one join and later joins return at
  // once.
  started_[which] = false;
  tbb::task_group& group = *futures_[which];
  const std::shared_ptr<THandOver> gate = std::move(futureGates_[which]);
  // The gate is received whether the task ended or raised.
  struct TReceive {
    const THandOver* gate;
    ~TReceive() {
      // The gate is null if StartFuture failed between setting the flag and storing it.
      if (gate != nullptr) gate->Receive();
    }
  } receive{gate.get()};
  arena_.execute([&] { group.wait(); });
}

void TPassRunner::JoinAllQuietly() noexcept {
  for (int which = 0; which < 2; ++which) {
    try {
      JoinFuture(which);
    } catch (...) {
      // The paint is leaving on a failure already reported; the future's own
      // failure adds nothing the user can act on.
    }
  }
}

}  // namespace tavra::viewer
