/*
 * Keeps running totals in memory and writes them out as Prometheus text. Callers report one event
 * at a time, and Text reads the totals without resetting them. One mutex guards the maps and the
 * timing totals, so a scrape cannot see a verification half counted; the submissions counter is
 * atomic and is raised without it. ReasonLabel reduces a refusal's status and message to a fixed
 * word, which keeps the number of series small.
 */
#include "metrics.h"

#include <cstdio>

namespace qv::scores {
namespace {

// %.6g drops trailing zeros, so bucket bounds read 0.05 and 60, not 0.050000 and 60.000000.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace

void Metrics::Refused(const std::string& reason) {
  std::lock_guard lock(mutex_);
  ++refusals_[reason];
}

void Metrics::Verified(const char* outcome, double seconds, double cpuSeconds) {
  std::lock_guard lock(mutex_);
  ++verifications_[outcome];
  verifySeconds_ += seconds;
  verifyCpuSeconds_ += cpuSeconds;
  ++verifyCount_;
  // Buckets are cumulative: 0.3 s raises those for 0.5, 1, 2.5, 10 and 60, while 90 s raises none
  // and shows only under +Inf, which Text takes from verifyCount_.
  for (std::size_t i = 0; i < kBuckets.size(); ++i)
    if (seconds <= kBuckets[i]) ++bucketCounts_[i];
}

void Metrics::Request(int status) {
  std::lock_guard lock(mutex_);
  ++requests_[status];
}

std::string Metrics::Text(std::int64_t pending) {
  std::lock_guard lock(mutex_);
  std::string t;
  t += "# HELP qv_submissions_total Submissions received (before any check).\n# TYPE qv_submissions_total counter\n";
  t += "qv_submissions_total " + std::to_string(submissions_.load()) + "\n";
  t += "# HELP qv_refusals_total Submissions refused, by reason.\n# TYPE qv_refusals_total counter\n";
  // The reason goes in unescaped, so it must hold no quote, backslash or newline.
  for (const auto& [reason, n] : refusals_) t += "qv_refusals_total{reason=\"" + reason + "\"} " + std::to_string(n) + "\n";
  t += "# HELP qv_verifications_total Replays run by this process's workers, by outcome.\n# TYPE qv_verifications_total counter\n";
  for (const auto& [outcome, n] : verifications_)
    t += "qv_verifications_total{outcome=\"" + outcome + "\"} " + std::to_string(n) + "\n";
  t += "# HELP qv_verification_seconds Wall-clock time of a verification.\n# TYPE qv_verification_seconds histogram\n";
  for (std::size_t i = 0; i < kBuckets.size(); ++i)
    t += "qv_verification_seconds_bucket{le=\"" + Number(kBuckets[i]) + "\"} " + std::to_string(bucketCounts_[i]) + "\n";
  t += "qv_verification_seconds_bucket{le=\"+Inf\"} " + std::to_string(verifyCount_) + "\n";
  t += "qv_verification_seconds_sum " + Number(verifySeconds_) + "\n";
  t += "qv_verification_seconds_count " + std::to_string(verifyCount_) + "\n";
  t += "# HELP qv_verification_cpu_seconds_total CPU time the replays used.\n# TYPE qv_verification_cpu_seconds_total counter\n";
  t += "qv_verification_cpu_seconds_total " + Number(verifyCpuSeconds_) + "\n";
  t += "# HELP qv_http_requests_total HTTP requests answered, by status.\n# TYPE qv_http_requests_total counter\n";
  for (const auto& [status, n] : requests_) t += "qv_http_requests_total{code=\"" + std::to_string(status) + "\"} " + std::to_string(n) + "\n";
  t += "# HELP qv_jobs_pending Submissions queued or being verified.\n# TYPE qv_jobs_pending gauge\n";
  t += "qv_jobs_pending " + std::to_string(pending) + "\n";
  return t;
}

// The first match wins, status before wording, so rewording a message can move its count:
// CheckRecording's "runs past" gives too_long, and its 400 for an empty recording falls through to
// refused.
std::string ReasonLabel(int status, const std::string& error) {
  if (status == 413) return "too_large";
  if (status == 409) return "duplicate";
  if (status == 429) return "rate_limited";
  if (error.find("CPU") != std::string::npos || error.find("longer than") != std::string::npos) return "replay_limits";
  if (error.find("runs past") != std::string::npos) return "too_long";
  if (error.find("name") != std::string::npos) return "bad_name";
  if (error.starts_with("line ")) return "bad_recording";
  return status >= 500 ? "service_error" : "refused";
}

}  // namespace qv::scores
