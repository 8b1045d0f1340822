/*
 * Keeps one pending callback and empties its slot before the call, so a swap may itself queue the
 * next one.
 */
#include "viewer/mainwindow/navigation/RuleSwapGate.h"

#include <utility>

namespace tavra::viewer {

void RuleSwapGate::Request(std::function<void()> swap) {
  waiting_ = std::move(swap);
}

bool RuleSwapGate::Apply(bool tasksRunning) {
  if (tasksRunning || !waiting_) return false;
  const std::function<void()> swap = std::exchange(waiting_, nullptr);
  swap();
  return true;
}

}  // namespace tavra::viewer
