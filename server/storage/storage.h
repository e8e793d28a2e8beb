// The score service's storage: the table of verified runs and the queue of
// submissions waiting to be verified, behind one interface so that the
// service runs the same on any database that implements it.
//
// Ids: a submission gets its id when it is queued, and the run it becomes
// keeps that id, so the table orders equal scores by submission order and
// `/api/jobs/ID` and `/api/runs/ID` name the same thing.
//
// A game is in the table once: each run keeps the fingerprint of its best
// game (the runner's), and no two runs share one; a run the table's keeper
// removes leaves its fingerprint behind, and that game stays out. A name is
// its first player's: the table keeps, for each name, the hash of the key
// that player holds. Times that decide (leases, the rate limit) are the
// database's own clock, so that every process sharing it agrees.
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
  std::string fingerprint;     // of its best game; empty for runs entered before games had one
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
  std::string address;  // the submitter's address (for the rate limit, the queue's turns and the logs)
  UnixMs submittedAt = 0;
  std::string nameKey;   // the name's forms (names.h); empty: not checked against the players
  std::string skeleton;
  std::string keyHash;   // SHA-256 of the player key the submitter holds or was given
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
  std::string fingerprint;            // of the best game, for Accepted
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
  std::int64_t otherId = 0;  // the run holding this game (409) or that held it (410)
  bool named = false;  // Accepted: this run gave its name to the submitter (the name's first)
  std::string keyHash;  // of the key the submitter held or was given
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
    Removed,     // the same recording was removed from the table by its keeper: the run's id
    SubmitterBusy,  // the address has its most jobs waiting already
    NameBusy,    // the name has its most jobs waiting already
    QueueFull,   // the queue holds its most jobs
  } kind = Kind::Queued;
  std::int64_t id = 0;  // the job's, or the run's for InTable and Removed
};

// How many jobs may wait (queued or being verified) at once.
struct QueueLimits {
  int perAddress = 3;
  int perName = 3;
  int total = 200;
};

// Whose a name is, for a submitter holding the key whose hash is given.
struct NameOwner {
  enum class Kind {
    Free,       // nobody's: the first run accepted under it makes it the submitter's
    Yours,      // the submitter's (the key matches the name's, or the name it looks like)
    Taken,      // another player's
    LooksLike,  // free, but it looks like another player's name: `name`
  } kind = Kind::Free;
  std::string name;  // the name as its player entered it (Taken, LooksLike)
};

class Storage {
 public:
  virtual ~Storage() = default;

  // The schema version the database is at (migrations run when it opens).
  virtual int SchemaVersion() = 0;

  // Counts a submission from `address` against `perMinute` a minute;
  // false (not counted) when the address has had as many in the last minute.
  virtual bool Admit(const std::string& address, int perMinute) = 0;
  // Whose the name is for a submitter whose key hashes to `keyHash` (empty: holds none).
  virtual NameOwner FindNameOwner(const std::string& nameKey, const std::string& skeleton, const std::string& keyHash) = 0;
  // Queues a submission, unless the same recording (same sha256) is already in the table, removed, queued, or
  // refused for what it holds, or the queue has no room for it.
  virtual EnqueueResult Enqueue(const Submission& submission, const QueueLimits& limits = {}) = 0;
  // The job with this id, or nothing.
  virtual std::optional<Job> GetJob(std::int64_t id) = 0;
  // Takes a queued job for `worker` until the database's now + `lease`, or
  // nothing when none waits. Turns go round the submitters: the job taken is
  // the oldest of the address with the fewest jobs being verified, and of
  // those, the one whose last job was taken longest ago.
  virtual std::optional<ClaimedJob> ClaimJob(const std::string& worker, std::chrono::milliseconds lease) = 0;
  // Writes the verdict and ends the job in one transaction; false when
  // `worker` no longer holds it. An accepted verdict becomes a run unless its
  // game was removed (a 410 refusal naming the removed run), is in the table
  // (409 naming the run), or its name became another player's meanwhile (403).
  virtual bool FinishJob(std::int64_t id, const std::string& worker, const Verdict& verdict) = 0;
  // Gives back a job `worker` could not verify for a fault of the service's
  // own: queued again at once, or, once claimed `maxAttempts` times, failed
  // with 503 and `why` (never a refusal: the same recording may come again).
  // Returns the job's state afterwards (nothing when `worker` no longer holds it).
  virtual std::optional<JobState> ReturnJob(std::int64_t id, const std::string& worker, const std::string& why, int maxAttempts) = 0;
  // Queues again every running job whose lease has ended; one claimed `maxAttempts` times fails (503) instead. Returns how many.
  virtual int RequeueExpired(int maxAttempts) = 0;
  // How many jobs are queued or running.
  virtual std::int64_t PendingJobs() = 0;

  // A page of the table, best first, equal scores in submission order.
  virtual ScorePage ListScores(std::int64_t limit, std::int64_t offset) = 0;
  // One run with its rank, or nothing.
  virtual std::optional<RankedRun> GetRun(std::int64_t id) = 0;
  // The recording of a run, or nothing.
  virtual std::optional<std::string> GetRecording(std::int64_t id) = 0;
  // Removes a run from the table, keeping its game's fingerprint and its
  // recording's sha256 so that neither comes in again; false when there was none.
  virtual bool RemoveRun(std::int64_t id) = 0;
  // Calls `each` for every run with its recording, in id order (to copy a table elsewhere).
  virtual void ForEachRun(const std::function<void(const Run&, const std::string& recording)>& each) = 0;
  // Puts a run copied from another table in this one, keeping its id; false when its id or recording is here already.
  virtual bool ImportRun(const Run& run, const std::string& recording) = 0;
  // Writes as a submission would, and throws as any method does when it cannot (for /healthz).
  virtual void ProbeWrite() = 0;
  // Empty while the database answers and takes a write; otherwise what is
  // wrong, in a few words fit for /healthz ("the disk is full", "the
  // database file is damaged", ...), without paths or addresses.
  std::string Problem() {
    try {
      ProbeWrite();
      return {};
    } catch (const StorageUnavailable& e) {
      return e.reason.empty() ? "the database is unavailable" : e.reason;
    } catch (const StorageError&) {
      return "the database is unavailable";
    }
  }
  // Calls `wake` (from a thread of its own) soon after any process queues or
  // ends a job, where the database can tell; an empty `wake` stops the
  // calls, and returns only once none is under way. Where it cannot tell
  // (the default), waiters find new work by asking again now and then.
  virtual void OnChange(std::function<void()> wake) { (void)wake; }
};

}  // namespace qv::scores
