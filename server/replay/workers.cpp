#include "workers.h"

#include <algorithm>
#include <cstdio>

#include "metrics/log.h"

namespace qv::scores {

using Clock = std::chrono::steady_clock;

bool JobSignal::WaitUntil(Clock::time_point until) {
  std::unique_lock lock(mutex_);
  if (stopping_) return false;
  changed_.wait_until(lock, until);
  return !stopping_;
}

bool JobSignal::Stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void JobSignal::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

void Workers::Start(int count) {
  std::lock_guard lock(mutex_);
  if (signal_.Stopping()) return;
  for (int i = 0; i < count; ++i) threads_.emplace_back([this, i] { Loop(i); });
}

void Workers::Join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

void Workers::Loop(int index) {
  const std::string me = config_.prefix + std::to_string(index);
  auto lastRequeue = Clock::time_point{};
  while (!signal_.Stopping()) {
    std::optional<ClaimedJob> job;
    try {
      if (Clock::now() - lastRequeue > std::chrono::seconds(5)) {
        lastRequeue = Clock::now();
        if (const int n = storage_.RequeueExpired(NowMs(), config_.maxAttempts)) Log("requeued " + std::to_string(n) + " expired job(s)");
      }
      job = storage_.ClaimJob(me, config_.lease, NowMs());
    } catch (const StorageError& e) {
      Log(std::string("worker ") + me + ": " + e.what());
    }
    if (!job) {
      signal_.WaitUntil(Clock::now() + std::chrono::seconds(1));  // another process may queue jobs too
      continue;
    }
    const auto started = Clock::now();
    const Verdict verdict = Verify(config_.verifier, job->recording);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    metrics_.Verified(JobStateName(verdict.state), seconds, static_cast<double>(verdict.cpuMs) / 1000.0);
    bool written = false;
    for (int attempt = 0; attempt < 20 && !written; ++attempt) {
      try {
        if (!storage_.FinishJob(job->id, me, verdict, NowMs())) Log("job " + std::to_string(job->id) + ": lease lost, result dropped");
        written = true;
      } catch (const StorageError& e) {
        Log(std::string("worker ") + me + ": cannot write job " + std::to_string(job->id) + ": " + e.what());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    }
    char line[512];
    std::snprintf(line, sizeof line, "verified job %lld: %s, %zu game(s), score %d, %lld ms emulated, cpu %lld ms, wall %.0f ms",
                  static_cast<long long>(job->id), JobStateName(verdict.state), verdict.games.size(),
                  verdict.games.empty() ? 0 : *std::max_element(verdict.games.begin(), verdict.games.end()),
                  static_cast<long long>(verdict.lengthMs), static_cast<long long>(verdict.cpuMs), seconds * 1000);
    Log(std::string(line) + (verdict.error.empty() ? "" : ": " + verdict.error));
    signal_.Notify();
  }
}

}  // namespace qv::scores
