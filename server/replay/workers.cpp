/*
 * Runs the verification threads and the signal that paces them. Each thread loops: it claims a
 * queued job from the storage, replays its recording with Verify, then writes the verdict or gives
 * the job back, all within a lease it does not renew. With no job to claim it waits on the
 * JobSignal it shares with the rest of the service. Stop on that signal has to come before Join,
 * since a thread leaves its loop only once it sees the signal stopped.
 */
#include "workers.h"

#include <algorithm>
#include <cstdio>

#include "metrics/log.h"

namespace qv::scores {

using Clock = std::chrono::steady_clock;

// Returns true after a Notify, a spurious wake-up or the deadline alike, and a Notify sent before
// the wait is not remembered, so callers look again at what they wait for and keep the deadline
// near.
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
    // Set under the mutex, so a waiter that has just read stopping_ as false is already waiting
    // when the notify comes and cannot sleep through it.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

void Workers::Start(int count) {
  std::lock_guard lock(mutex_);
  // Checked under the lock Join takes: once Stop was called, a late Start makes no threads, and an
  // earlier one has left them where Join finds them.
  if (signal_.Stopping()) return;
  for (int i = 0; i < count; ++i) threads_.emplace_back([this, i] { Loop(i); });
}

void Workers::Join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // The swap leaves threads_ empty, so a second Join has nothing to join twice, and the long
    // wait below happens outside the lock.
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

namespace {

std::string Describe(const ClaimedJob& job, const Verdict& verdict, double seconds) {
  char line[512];
  std::snprintf(line, sizeof line, "job %lld: %s, %zu game(s), score %d, %lld ms emulated, cpu %lld ms, wall %.0f ms, attempt %d",
                static_cast<long long>(job.id), JobStateName(verdict.state), verdict.games.size(),
                verdict.games.empty() ? 0 : *std::max_element(verdict.games.begin(), verdict.games.end()),
                static_cast<long long>(verdict.lengthMs), static_cast<long long>(verdict.cpuMs), seconds * 1000, job.attempts);
  return std::string(line) + (verdict.error.empty() ? "" : ": " + verdict.error);
}

}  // namespace

void Workers::Loop(int index) {
  const std::string me = config_.prefix + std::to_string(index);
  auto lastRequeue = Clock::time_point{};
  while (!signal_.Stopping()) {
    std::optional<ClaimedJob> job;
    try {
      if (Clock::now() - lastRequeue > std::chrono::seconds(5)) {
        // Set before the call, so a requeue that throws is not repeated for five seconds either
        // and the next round can go straight to ClaimJob.
        lastRequeue = Clock::now();
        if (const int n = storage_.RequeueExpired(config_.maxAttempts)) Log("requeued " + std::to_string(n) + " expired job(s)");
      }
      job = storage_.ClaimJob(me, config_.lease);
    } catch (const StorageError& e) {
      Log(std::string("worker ") + me + ": " + e.what());
    }
    if (!job) {
      signal_.WaitUntil(Clock::now() + std::chrono::seconds(1));  // another process may queue jobs too
      continue;
    }
    // The job is this worker's until its lease ends (a little before, on this clock).
    const auto started = Clock::now();
    // For a lease of 180 s the margin is the smaller of 18 s and 5 s, so retries end 175 s after
    // the claim; for 20 s it is 2 s.
    const auto leaseEnd = started + config_.lease - std::min<std::chrono::milliseconds>(config_.lease / 10, std::chrono::seconds(5));
    // Nothing renews the lease during the replay, so config_.lease has to outlast the verifier's
    // wall limit (180 s against 120 s by default).
    const Verdict verdict = Verify(config_.verifier, job->recording);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    metrics_.Verified(JobStateName(verdict.state), seconds, static_cast<double>(verdict.cpuMs) / 1000.0);
    const std::string what = Describe(*job, verdict, seconds);

    // A verdict is written, or, when the database refuses it, the job goes
    // back to the queue at once; while the database is away, both are tried
    // again until the lease ends. A fault of the service's own is never a
    // verdict: the job goes back to the queue (failing, 503, after its last attempt).
    bool giveBack = verdict.state == JobState::Failed;
    std::string why = verdict.error;
    for (int attempt = 0;; ++attempt) {
      try {
        if (giveBack) {
          const auto state = storage_.ReturnJob(job->id, me, why, config_.maxAttempts);
          if (!state) {
            Log(what + " (lease lost: another worker has it)");
          } else {
            Log(what + (*state == JobState::Failed ? " (a fault of the service's own; attempts used up: failed, 503)"
                                                   : " (a fault of the service's own: queued again)"));
          }
        } else if (!storage_.FinishJob(job->id, me, verdict)) {
          Log(what + " (lease lost, verdict dropped: another worker has the job)");
        } else {
          Log("verified " + what);
        }
        break;
      } catch (const StorageUnavailable& e) {
        Log("worker " + me + ": cannot write job " + std::to_string(job->id) + (giveBack ? " back to the queue" : "'s verdict") +
            " (" + e.what() + "); trying again");
        // Looked at only after a failed try, so the result is offered to the storage at least once
        // even when the lease has run out.
        if (Clock::now() >= leaseEnd || signal_.Stopping()) {
          Log("job " + std::to_string(job->id) + ": not written; it is verified again when its lease ends");
          break;
        }
        // Waits 250, 500, 1000, then 2000 ms each time; Stop does not cut this sleep short.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(250 << std::min(attempt, 4), 2000)));
      } catch (const StorageError& e) {
        if (giveBack) {
          Log("job " + std::to_string(job->id) + ": cannot be given back (" + e.what() + "); it is verified again when its lease ends");
          break;
        }
        Log("job " + std::to_string(job->id) + ": the verdict cannot be written (" + e.what() + "): " + what + "; the job goes back to the queue");
        giveBack = true;
        why = "the verdict could not be written";
      }
    }
    signal_.Notify();
    // After a fault of its own, this worker lets another take the job first.
    if (verdict.state == JobState::Failed) signal_.WaitUntil(Clock::now() + std::chrono::seconds(1));
  }
}

}  // namespace qv::scores
