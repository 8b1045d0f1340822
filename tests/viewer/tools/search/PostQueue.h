// The GUI thread's side of background requests in tests: answers posted by
// worker threads wait in a queue until the test runs them on its own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "viewer/tools/search/BackgroundRequests.h"

namespace tavra::testing {

class PostQueue {
 public:
  viewer::TPostAnswer Poster() {
    return [this](std::function<void()> work) {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(work));
      cv_.notify_all();
    };
  }
  // Runs the next posted answer; false when none came within `timeout`.
  bool RunNext(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!cv_.wait_for(lock, timeout, [this] { return !queue_.empty(); })) return false;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace tavra::testing
