// Submissions a minute from each address: the times of the last ones.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qv::scores::http {

class RateLimiter {
 public:
  explicit RateLimiter(int perMinute) : perMinute_(perMinute) {}
  // True when `address` (an IPv6 one counted with its /64) may submit once
  // more now (and counts it).
  bool Allow(const std::string& address);

 private:
  using Clock = std::chrono::steady_clock;
  void Prune(Clock::time_point now);
  int perMinute_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> recent_;
};

}  // namespace qv::scores::http
