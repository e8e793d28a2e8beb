/*
 * Runs posted jobs in order of arrival on a fixed set of threads, which sleep on one condition
 * variable while the queue is empty.
 */
#include "lanes.h"

namespace qv::scores::http {

Lane::Lane(int threads, std::size_t queueLimit) : queueLimit_(queueLimit) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
}

Lane::~Lane() { Stop(); }

bool Lane::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= queueLimit_) return false;
    queue_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

void Lane::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  // Joining means that a job must not stop its own lane; a second Stop finds no threads left.
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

void Lane::Loop() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Stopping alone does not end a thread: the queue must be empty too.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace qv::scores::http
