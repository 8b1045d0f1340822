// Style rules, symbols and margins are replaced only while no tile task runs:
// a task classifying a tile reads the rule tables. A loaded configuration
// waits here until the map is idle; a newer one replaces a waiting one.
#pragma once

#include <functional>

namespace tavra::viewer {

class RuleSwapGate {
 public:
  // Queues the swap, run by the next Apply that finds no task running.
  void Request(std::function<void()> swap);
  // Runs the waiting swap when `tasksRunning` is false; returns whether it ran.
  // A swap that raises stays dropped: the error goes to the caller.
  bool Apply(bool tasksRunning);
  bool Waiting() const noexcept { return static_cast<bool>(waiting_); }

 private:
  std::function<void()> waiting_;
};

}  // namespace tavra::viewer
