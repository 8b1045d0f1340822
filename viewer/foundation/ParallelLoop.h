// A loop over [0, count) that its owner may run on several threads: the map's
// pass runner lends itself through it to the drawing objects, which split a
// wide stroke into bands of canvas rows.
#pragma once

#include <cstdint>
#include <functional>

namespace tavra::viewer {

class TParallelLoop {
 public:
  virtual ~TParallelLoop() = default;
  // How many threads Run may use; 1 runs the loop on the calling thread.
  virtual std::int32_t Threads() const noexcept = 0;
  // body(i) for every i in [0, count), at once where threads allow; returns
  // when all are done and raises the first exception a body raised.
  virtual void Run(std::int32_t count, const std::function<void(std::int32_t)>& body) = 0;
};

}  // namespace tavra::viewer
