// Requests that run off the GUI thread: each on a thread of its own, its
// answer handed back through the poster the window gives (the window runs it
// on its own thread, never blocking the worker). Dropping the runner cancels
// the requests in flight and waits for their threads; the transfers check
// their cancel flag at least once a second.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tavra::viewer {

// Hands a piece of work to the thread that owns the answers (the GUI thread).
using TPostAnswer = std::function<void(std::function<void()>)>;

class TBackgroundRequests {
 public:
  explicit TBackgroundRequests(TPostAnswer post) : post_(std::move(post)) {}
  ~TBackgroundRequests();
  TBackgroundRequests(const TBackgroundRequests&) = delete;
  TBackgroundRequests& operator=(const TBackgroundRequests&) = delete;

  // Runs `work` on a thread of its own with the request's cancel flag; the
  // function it returns runs through the poster (none when cancelled).
  void Run(std::function<std::function<void()>(const std::atomic<bool>& cancel)> work);
  // Cancels every request in flight; their answers are not posted.
  void CancelAll();
  // Requests whose threads are still running.
  int Running() const;

 private:
  struct Job {
    std::shared_ptr<std::atomic<bool>> Cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> Done = std::make_shared<std::atomic<bool>>(false);
    std::jthread Thread;
  };
  void ReapFinished();

  TPostAnswer post_;
  mutable std::mutex mutex_;
  std::list<Job> jobs_;
};

}  // namespace tavra::viewer
