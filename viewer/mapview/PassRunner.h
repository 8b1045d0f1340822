// The threads of the map view's passes: one task arena sized by a setting,
// the loops over ready tiles (class after class, each class in parallel) and
// the paint's two futures (labels and contours), which a scope guard joins on
// every way out of the paint.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include "viewer/foundation/base/TaskHandOver.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

// Greedy classes of tiles in list order: a tile joins the first class in
// which no tile's reach rectangle meets its own, so the tiles of one class
// never write the same pixel and may be drawn at the same time. Drawing the
// classes one after another in this order gives the same pixels on one
// thread and on many.
std::vector<std::vector<std::int32_t>> ColourTiles(std::span<const TRect> reach);

// True when the two rectangles (right and bottom exclusive) share a pixel.
bool RectsMeet(const TRect& a, const TRect& b) noexcept;

class TPassRunner {
 public:
  // threads <= 0: as many as the machine has.
  explicit TPassRunner(std::int32_t threads);
  ~TPassRunner();
  TPassRunner(const TPassRunner&) = delete;
  TPassRunner& operator=(const TPassRunner&) = delete;

  std::int32_t Threads() const noexcept { return threads_; }

  // body(i) for every index of every class, class after class; a class runs
  // as a parallel loop when `parallel`, else in order on the calling thread.
  // The first exception of a class ends the loop and is raised again here.
  void RunClasses(const std::vector<std::vector<std::int32_t>>& classes, bool parallel,
                  const std::function<void(std::int32_t)>& body);
  // body(i) for i in [0, count): in parallel when `parallel`, else in order.
  void RunRange(std::int32_t count, bool parallel, const std::function<void(std::int32_t)>& body);

  // A task beside the paint (labels or contours); Join waits for it and
  // raises what it raised.
  void StartFuture(int which, std::function<void()> work);
  void JoinFuture(int which);
  bool FutureStarted(int which) const noexcept { return started_[which]; }
  // Waits for both futures and swallows what they raised (the paint's way out after a failure).
  void JoinAllQuietly() noexcept;

 private:
  std::int32_t threads_;
  tbb::task_arena arena_;
  std::unique_ptr<tbb::task_group> futures_[2];
  std::shared_ptr<THandOver> futureGates_[2];
  bool started_[2] = {false, false};
};

inline constexpr int kLabelFuture = 0;
inline constexpr int kContourFuture = 1;

// Joins the paint's futures when the paint leaves, whichever way it leaves.
class TFutureJoinGuard {
 public:
  explicit TFutureJoinGuard(TPassRunner& runner) noexcept : runner_(runner) {}
  ~TFutureJoinGuard() { runner_.JoinAllQuietly(); }
  TFutureJoinGuard(const TFutureJoinGuard&) = delete;
  TFutureJoinGuard& operator=(const TFutureJoinGuard&) = delete;

 private:
  TPassRunner& runner_;
};

}  // namespace tavra::viewer
