// What a build run needs of whoever started it: a step log, progress and the
// cancel request. The window, the batch tool and the tests each provide one, so
// every stage runs headless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavra::builder {

class BuildHost {
 public:
  virtual ~BuildHost() = default;
  // Appends one line to the step log.
  virtual void Log(std::string_view line) = 0;
  // Replaces the last line of the step log (progress texts).
  virtual void ReplaceLastLog(std::string_view line) = 0;
  // Progress of the current step, 0 .. 100.
  virtual void Progress(int percent) = 0;
  // True once the user asked to cancel; looked at between steps only.
  virtual bool Cancelled() const = 0;
};

// The run's clock: a monotonic 64-bit millisecond counter.
std::int64_t ClockMs();

// Seconds of a millisecond duration as the step log prints them ("12.345").
std::string LogSeconds(std::int64_t milliseconds);

// A host that ignores everything and never cancels.
class SilentHost final : public BuildHost {
 public:
  void Log(std::string_view) override {}
  void ReplaceLastLog(std::string_view) override {}
  void Progress(int) override {}
  bool Cancelled() const override { return false; }
};

}  // namespace tavra::builder
