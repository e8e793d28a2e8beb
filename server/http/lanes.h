// A lane: a few threads that answer one class of requests, with a bounded
// queue in front, so that no class (GIFs being made, submissions waiting for
// their verdict) holds up another (/healthz, the table).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::scores::http {

class Lane {
 public:
  Lane(int threads, std::size_t queueLimit);
  ~Lane();
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;
  // Queues `job`; false when the queue is full or the lane stopped.
  bool Post(std::function<void()> job);
  // Lets the queued jobs run out, then ends the threads.
  void Stop();

 private:
  void Loop();
  std::size_t queueLimit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qv::scores::http
