/*
 * Alternates the busy test with message handling until the test clears or the deadline passes; an
 * already idle window returns true at once.
 */
#include "viewer/mainwindow/ShutdownWait.h"

namespace tavra::viewer {

bool WaitUntilIdle(const std::function<bool()>& busy, const std::function<void()>& processMessages,
                   const TShutdownWaitTiming& timing) {
  const auto deadline = timing.Now() + timing.Limit;
  while (busy()) {
    if (timing.Now() >= deadline) return false;
    if (processMessages) processMessages();
  }
  return true;
}

}  // namespace tavra::viewer
