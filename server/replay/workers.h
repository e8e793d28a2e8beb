// The verification workers: threads that claim queued jobs, replay them and
// write their verdicts; and the signal that wakes them and the submissions
// waiting for a verdict.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "metrics/metrics.h"
#include "storage/storage.h"
#include "verifier.h"

namespace qv::scores {

// A job was queued or ended (here or in another process), or the service is
// stopping.
class JobSignal {
 public:
  void Notify() { changed_.notify_all(); }
  // Waits for a Notify until `until`; false once the service is stopping.
  bool WaitUntil(std::chrono::steady_clock::time_point until);
  bool Stopping();
  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
};

struct WorkerConfig {
  std::string prefix;  // "host:pid:", before each worker's number: who holds a job
  std::chrono::milliseconds lease{180'000};
  int maxAttempts = 3;
  VerifierConfig verifier;
};

class Workers {
 public:
  Workers(WorkerConfig config, Storage& storage, Metrics& metrics, JobSignal& signal)
      : config_(std::move(config)), storage_(storage), metrics_(metrics), signal_(signal) {}
  void Start(int count);
  // After the signal's Stop: a worker in the middle of a replay finishes it
  // and writes its verdict.
  void Join();

 private:
  void Loop(int index);
  WorkerConfig config_;
  Storage& storage_;
  Metrics& metrics_;
  JobSignal& signal_;
  std::mutex mutex_;  // guards threads_ (Start and Join may come from two threads)
  std::vector<std::thread> threads_;
};

}  // namespace qv::scores
