// The main window's wait at shutdown: while a tile slot still loads or a
// paint is unfinished, the window keeps handling its events. A task that
// never ends must not keep the program from closing, so the wait gives up
// after a bound and the window closes anyway.
#pragma once

#include <chrono>
#include <functional>

namespace tavra::viewer {

inline constexpr std::chrono::milliseconds kShutdownWaitLimit{10'000};

// The wait's bound and its clock.
struct TShutdownWaitTiming {
  std::chrono::milliseconds Limit = kShutdownWaitLimit;
  std::function<std::chrono::steady_clock::time_point()> Now = [] { return std::chrono::steady_clock::now(); };
};

// Waits while `busy` says a slot loads or a paint is unfinished, calling
// `processMessages` (which handles pending events, waiting a little when there
// are none) in between; true when everything became idle, false when the
// bound ended the wait.
bool WaitUntilIdle(const std::function<bool()>& busy, const std::function<void()>& processMessages,
                   const TShutdownWaitTiming& timing = {});

}  // namespace tavra::viewer
