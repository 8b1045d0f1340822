// oneTBB hands a task to a worker, and a finished task back to the waiting
// thread, inside its own library, where ThreadSanitizer does not look. The
// checker would then take data written by a worker and read by the waiting
// thread after the loop (or freed by it) for a race. `THandOver` states the
// same order in our code: whoever starts the work publishes, each task
// receives before it begins and publishes when it ends (also by an
// exception), and whoever waited receives again. The real order comes from
// oneTBB; the gate costs one atomic operation per task.
#pragma once

#include <atomic>
#include <cstdint>

#include <oneapi/tbb/parallel_for.h>

namespace tavra::viewer {

class THandOver {
 public:
  void Publish() noexcept { state_.fetch_add(1, std::memory_order_release); }
  void Receive() const noexcept { (void)state_.load(std::memory_order_acquire); }

  // Receives on entry and publishes on every way out of a task.
  class TTask {
   public:
    explicit TTask(THandOver& gate) noexcept : gate_(gate) { gate_.Receive(); }
    ~TTask() { gate_.Publish(); }
    TTask(const TTask&) = delete;
    TTask& operator=(const TTask&) = delete;

   private:
    THandOver& gate_;
  };

 private:
  std::atomic<std::uint32_t> state_{0};
};

// tbb::parallel_for over [first, last) with the hand-over stated around it.
template <class Index, class Body>
void HandedOverParallelFor(Index first, Index last, const Body& body) {
  THandOver gate;
  gate.Publish();
  struct TReceive {
    const THandOver& gate;
    ~TReceive() { gate.Receive(); }
  } receive{gate};
  tbb::parallel_for(first, last, [&](Index i) {
    const THandOver::TTask task(gate);
    body(i);
  });
}

}  // namespace tavra::viewer
