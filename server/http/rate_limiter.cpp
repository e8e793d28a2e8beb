/*
 * Keeps, for each address group, the times of the submissions allowed in the last minute, oldest
 * first, so expired ones leave from the front. A limit of zero or less turns the check off.
 */
#include "rate_limiter.h"

#include "client_address.h"

namespace qv::scores::http {

bool RateLimiter::Allow(const std::string& address) {
  if (perMinute_ <= 0) return true;
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  if (recent_.size() > 100'000) Prune(now);  // bounded however many addresses come
  auto& times = recent_[AddressGroup(address)];  // an IPv6 client is its /64
  while (!times.empty() && now - times.front() >= std::chrono::minutes(1)) times.pop_front();
  // A refused try is not recorded, so retrying does not lengthen the wait.
  if (times.size() >= static_cast<std::size_t>(perMinute_)) return false;
  times.push_back(now);
  return true;
}

void RateLimiter::Prune(Clock::time_point now) {
  for (auto it = recent_.begin(); it != recent_.end();)
    it = (it->second.empty() || now - it->second.back() >= std::chrono::minutes(1)) ? recent_.erase(it) : std::next(it);
}

}  // namespace qv::scores::http
