// The score service's storage: the table of verified runs and the queue of
// submissions waiting to be verified, behind one interface so that the
// service runs the same on any database that implements it.
//
// Ids: a submission gets its id when it is queued, and the run it becomes
// keeps that id, so the table orders equal scores by submission order and
// `/api/jobs/ID` and `/api/runs/ID` name the same thing.
//
// Every method is safe to call from several threads at once. A method that
// cannot reach the database throws StorageUnavailable (the caller answers
// 503 and tries again later); any other failure throws StorageError.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::scores {

struct StorageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct StorageUnavailable : StorageError {
  using StorageError::StorageError;
  // `reason` says it in a few words fit for any client ("the disk is
  // full"), without paths or addresses; what() is for the operator's log.
  StorageUnavailable(const std::string& what, std::string reason) : StorageError(what), reason(std::move(reason)) {}
  std::string reason;
};

// Milliseconds since 1970 (UTC): every time the storage keeps.
using UnixMs = std::int64_t;

// A verified run, as the table keeps it.
struct Run {
  std::int64_t id = 0;
  std::string name;
  int score = 0;               // the best of `games`
  std::vector<int> games;      // each game's score, in the order played
  std::int64_t lengthMs = 0;   // emulated length of the recording's replay
  UnixMs submittedAt = 0;
  UnixMs verifiedAt = 0;
  std::int64_t cpuMs = 0;      // CPU the verification cost
  std::string sha256;          // of the recording's bytes
};

struct RankedRun {
  Run run;
  std::int64_t rank = 0;  // 1 for the best; equal scores in submission order
};

struct ScorePage {
  std::int64_t total = 0;
  std::vector<RankedRun> runs;
};

// A submission as the front-end takes it, not yet verified.
struct Submission {
  std::string name;
  std::string recording;
  std::string sha256;   // of `recording`
  std::string address;  // the submitter's address (for the operator's logs)
  UnixMs submittedAt = 0;
};

enum class JobState { Queued, Running, Accepted, Refused, Failed };
const char* JobStateName(JobState state);

// What verification concluded about a submission.
struct Verdict {
  JobState state = JobState::Failed;  // Accepted, Refused (the recording's fault) or Failed (the service's)
  std::string error;                  // why, for Refused and Failed
  int httpStatus = 0;                 // the answer a refusal gets (400, 422, ...)
  std::vector<int> games;             // for Accepted
  std::int64_t lengthMs = 0;
  std::int64_t cpuMs = 0;
};

struct Job {
  std::int64_t id = 0;
  JobState state = JobState::Queued;
  std::string name;
  std::string sha256;
  UnixMs submittedAt = 0;
  int attempts = 0;
  std::string error;   // Refused, Failed
  int httpStatus = 0;  // Refused, Failed
};

// A job a worker holds: the recording to verify, until `leaseUntil`.
struct ClaimedJob {
  std::int64_t id = 0;
  std::string name;
  std::string recording;
  int attempts = 0;  // this claim included
  UnixMs leaseUntil = 0;
};

struct EnqueueResult {
  enum class Kind {
    Queued,      // a new job
    Pending,     // the same recording is already queued or being verified: that job
    Refused,     // the same recording was refused before: that job, with its reason
    InTable,     // the same recording is already a run in the table
  } kind = Kind::Queued;
  std::int64_t id = 0;  // the job's, or the run's for InTable
};

class Storage {
 public:
  virtual ~Storage() = default;

  // The schema version the database is at (migrations run when it opens).
  virtual int SchemaVersion() = 0;

  // Queues a submission, unless the same recording (same sha256) is already in the table, queued, or refused.
  virtual EnqueueResult Enqueue(const Submission& submission) = 0;
  // The job with this id, or nothing.
  virtual std::optional<Job> GetJob(std::int64_t id) = 0;
  // Takes the oldest queued job for `worker` until now + `lease`, or nothing when none waits.
  virtual std::optional<ClaimedJob> ClaimJob(const std::string& worker, std::chrono::milliseconds lease, UnixMs now) = 0;
  // Writes the verdict (the run, when accepted) and ends the job in one transaction; false when `worker` no longer holds it.
  virtual bool FinishJob(std::int64_t id, const std::string& worker, const Verdict& verdict, UnixMs now) = 0;
  // Queues again every running job whose lease ended before `now`; one claimed `maxAttempts` times fails instead. Returns how many.
  virtual int RequeueExpired(UnixMs now, int maxAttempts) = 0;
  // How many jobs are queued or running.
  virtual std::int64_t PendingJobs() = 0;

  // A page of the table, best first, equal scores in submission order.
  virtual ScorePage ListScores(std::int64_t limit, std::int64_t offset) = 0;
  // One run with its rank, or nothing.
  virtual std::optional<RankedRun> GetRun(std::int64_t id) = 0;
  // The recording of a run, or nothing.
  virtual std::optional<std::string> GetRecording(std::int64_t id) = 0;
  // Removes a run from the table; false when there was none.
  virtual bool RemoveRun(std::int64_t id) = 0;
  // Calls `each` for every run with its recording, in id order (to copy a table elsewhere).
  virtual void ForEachRun(const std::function<void(const Run&, const std::string& recording)>& each) = 0;
  // Puts a run copied from another table in this one, keeping its id; false when its id or recording is here already.
  virtual bool ImportRun(const Run& run, const std::string& recording) = 0;
  // Whether the database answers (for /healthz).
  virtual bool Healthy() = 0;
  // Empty while the database answers and takes a write; otherwise what is
  // wrong, in a few words fit for /healthz ("the disk is full", "the
  // database file is damaged", ...), without paths or addresses.
  virtual std::string Problem() { return Healthy() ? std::string() : std::string("the database is unavailable"); }
  // Calls `wake` (from a thread of its own) soon after any process queues or
  // ends a job, where the database can tell; an empty `wake` stops the
  // calls, and returns only once none is under way. Where it cannot tell
  // (the default), waiters find new work by asking again now and then.
  virtual void OnChange(std::function<void()> wake) { (void)wake; }
};

}  // namespace qv::scores
