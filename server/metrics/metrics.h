// The service's counters, and their text for /metrics (the Prometheus text
// format).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace qv::scores {

class Metrics {
 public:
  void Submitted() { ++submissions_; }
  void Refused(const std::string& reason);
  void Verified(const char* outcome, double seconds, double cpuSeconds);
  void Request(int status);
  // Everything counted, with `pending` jobs (-1: unknown).
  std::string Text(std::int64_t pending);

 private:
  static constexpr std::array<double, 8> kBuckets = {0.05, 0.1, 0.25, 0.5, 1, 2.5, 10, 60};
  std::atomic<std::uint64_t> submissions_{0};
  std::mutex mutex_;
  std::map<std::string, std::uint64_t> refusals_, verifications_;
  std::map<int, std::uint64_t> requests_;
  std::array<std::uint64_t, kBuckets.size()> bucketCounts_{};
  std::uint64_t verifyCount_ = 0;
  double verifySeconds_ = 0, verifyCpuSeconds_ = 0;
};

// The reason label a refusal is counted under.
std::string ReasonLabel(int status, const std::string& error);

}  // namespace qv::scores
