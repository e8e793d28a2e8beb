/*
 * Keeps one total and one count per client group under a single mutex; each successful Open needs
 * one Close with the same group, and a group's entry goes when its count reaches zero.
 */
#include "connection_limits.h"

namespace qv::scores::http {

bool ConnectionLimits::Open(const std::string& group, bool unlimited) {
  std::lock_guard lock(mutex_);
  if (open_ >= total_) return false;
  int& mine = byClient_[group];
  if (!unlimited && mine >= perClient_) {
    if (mine == 0) byClient_.erase(group);
    return false;
  }
  ++mine;
  ++open_;
  return true;
}

void ConnectionLimits::Close(const std::string& group) {
  std::lock_guard lock(mutex_);
  --open_;
  const auto it = byClient_.find(group);
  if (it != byClient_.end() && --it->second <= 0) byClient_.erase(it);
}

}  // namespace qv::scores::http
