/*
 * Keeps a list of jobs, each a thread with a cancel flag and a done flag that the thread shares.
 * Run joins the finished threads before it starts a new one, and the destructor cancels and joins
 * the rest. The mutex guards the list; joins are made outside it, on jobs already taken out.
 */
#include "viewer/tools/search/BackgroundRequests.h"

#include <utility>

namespace tavra::viewer {

TBackgroundRequests::~TBackgroundRequests() {
  std::list<Job> jobs;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs.swap(jobs_);
  }
  // All flags are set before the first join, so the requests wind down together and not in turn.
  for (Job& job : jobs) job.Cancel->store(true, std::memory_order_release);
  for (Job& job : jobs)
    if (job.Thread.joinable()) job.Thread.join();
}

void TBackgroundRequests::ReapFinished() {
  std::list<Job> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      auto next = std::next(it);
      // Splicing moves the node to the other list, hence `next` is taken beforehand.
      if (it->Done->load(std::memory_order_acquire)) finished.splice(finished.end(), jobs_, it);
      it = next;
    }
  }
  for (Job& job : finished)
    if (job.Thread.joinable()) job.Thread.join();
}

void TBackgroundRequests::Run(std::function<std::function<void()>(const std::atomic<bool>& cancel)> work) {
  ReapFinished();
  Job job;
  auto cancel = job.Cancel;
  auto done = job.Done;
  TPostAnswer post = post_;
  job.Thread = std::jthread([work = std::move(work), cancel, done, post = std::move(post)] {
    std::function<void()> answer;
    try {
      answer = work(*cancel);
    } catch (...) {
      answer = nullptr;  // the work reports its own failures in its answer
    }
    if (answer && !cancel->load(std::memory_order_acquire) && post) post(std::move(answer));
    // Set last, so joining a finished job hardly waits.
    done->store(true, std::memory_order_release);
  });
  std::lock_guard<std::mutex> lock(mutex_);
  jobs_.push_back(std::move(job));
}

void TBackgroundRequests::CancelAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Job& job : jobs_) job.Cancel->store(true, std::memory_order_release);
}

int TBackgroundRequests::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const Job& job : jobs_) n += job.Done->load(std::memory_order_acquire) ? 0 : 1;
  return n;
}

}  // namespace tavra::viewer
