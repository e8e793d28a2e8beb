/*
 * Keeps a score table and the queue of recordings waiting to be verified in a PostgreSQL database.
 * Public database methods run through With, which borrows a connection from the Pool, runs the
 * work in a transaction and turns database failures into StorageUnavailable or StorageError. A job
 * enters through Enqueue, is leased to a worker by ClaimJob, and leaves through FinishJob or
 * ReturnJob; RequeueExpired takes back jobs whose lease ran out. Row locks and advisory locks held
 * until the transaction ends keep several processes from deciding the same thing at once. A
 * listener thread with its own connection turns the notifications sent on commit into calls of the
 * callback given to OnChange.
 */
#include "pg_storage.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <pqxx/pqxx>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "open_storage.h"
#include "schema.h"

namespace qv::scores {

// Tests just the two URI prefixes, in lower case. A key=value connection string gives false here,
// though ConnectionString can parse one.
bool IsPostgresUri(const std::string& database) {
  return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

namespace {

// --- the connection string ---

// The user's connection string (URI or key=value), with what keeps a call
// from waiting on a database that does not answer added where the user set
// nothing: a connect timeout, TCP keepalives and a TCP send timeout, and
// server-side statement, lock and idle-transaction timeouts.
std::string ConnectionString(const PostgresOptions& o) {
  char* error = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(o.uri.c_str(), &error);
  if (!parsed) {
    // The message is copied before PQfreemem releases it. libpq leaves the pointer null when it
    // had no memory even for the message.
    const std::string why = error ? error : "out of memory";
    PQfreemem(error);
    throw StorageError("the database address is not a PostgreSQL connection string: " + why);
  }
  // PQconninfoParse lists the options it knows, with a null value for those the string did not
  // set. Leaving these out is what lets try_emplace below tell the user's choices from gaps; what
  // it fills in also takes precedence over libpq's environment variables.
  std::map<std::string, std::string> values;
  for (const PQconninfoOption* p = parsed; p->keyword; ++p)
    if (p->val) values[p->keyword] = p->val;
  PQconninfoFree(parsed);
  // The floor of two seconds matters for zero, which libpq would take as no limit at all.
  values.try_emplace("connect_timeout", std::to_string(std::max(2, o.connectTimeoutSeconds)));
  values.try_emplace("application_name", o.application);
  values.try_emplace("keepalives_idle", "10");
  values.try_emplace("keepalives_interval", "5");
  values.try_emplace("keepalives_count", "3");
  // In milliseconds, and twice the connect timeout: 5 seconds give 10000, and 0 or 1 count as 2
  // and give 4000.
  values.try_emplace("tcp_user_timeout", std::to_string(std::max(2, o.connectTimeoutSeconds) * 2000));
  // The server settings are appended to the user's options, which are sent along with them. The
  // lock timeout is half the statement timeout but at least a second: 10000 gives 5000, and 1500
  // gives 1000. Being shorter in such cases, it lets a wait for a lock end with its own error
  // before the statement timeout strikes.
  std::string& server = values["options"];
  server += " -c statement_timeout=" + std::to_string(o.statementTimeoutMs) + " -c lock_timeout=" +
            std::to_string(std::max(1000, o.statementTimeoutMs / 2)) + " -c idle_in_transaction_session_timeout=60000";
  std::string text;
  for (const auto& [key, value] : values) {
    text += key + "='";
    for (char c : value) {
      // Values stand in single quotes, where libpq reads a backslash as an escape. A password a'b
      // is written as 'a\'b'; unescaped, its quote would end the value and the rest would be
      // parsed as further options.
      if (c == '\'' || c == '\\') text += '\\';
      text += c;
    }
    text += "' ";
  }
  return text;
}

// --- the statements ---

constexpr std::string_view kRunColumns = "id, name, score, games, length_ms, submitted_at, verified_at, cpu_ms, sha256, fingerprint";

// The database's clock in milliseconds since 1970: leases, the rate limit and
// the workers' turns are read from it, the same for every process.
#define QV_NOW "(EXTRACT(EPOCH FROM now()) * 1000)::BIGINT"

// Every statement the storage runs, prepared on each connection by name.
const std::vector<std::pair<std::string, std::string>>& Statements() {
  const std::string runColumns(kRunColumns);
  // Built on the first call and shared afterwards. The advisory locks last until their transaction
  // ends; their first number separates the kinds of lock, and hashtext maps the string to 32 bits,
  // so two different strings may share a lock, which costs a wait but no correctness. Results are
  // read by column position, so a changed column list must be matched where its rows are read.
  static const std::vector<std::pair<std::string, std::string>> statements = {
      {"lock_sha", "SELECT pg_advisory_xact_lock(7243, hashtext($1))"},
      // Verdicts of one game, or of names that look alike, are written one at a time.
      {"lock_fingerprint", "SELECT pg_advisory_xact_lock(7244, hashtext($1))"},
      {"lock_skeleton", "SELECT pg_advisory_xact_lock(7245, hashtext($1))"},
      {"lock_address", "SELECT pg_advisory_xact_lock(7246, hashtext($1))"},
      {"prune_submissions", "DELETE FROM submissions WHERE at <= " QV_NOW " - 60000"},
      {"count_submissions", "SELECT COUNT(*) FROM submissions WHERE address = $1"},
      {"count_submission", "INSERT INTO submissions (address, at) VALUES ($1, " QV_NOW ")"},
      {"player_by_key", "SELECT name, key_hash FROM players WHERE name_key = $1"},
      {"players_by_skeleton", "SELECT name, key_hash FROM players WHERE skeleton = $1 ORDER BY created_at"},
      {"add_player", "INSERT INTO players (name_key, skeleton, name, key_hash, created_at) VALUES ($1, $2, $3, $4, " QV_NOW ")"},
      {"removed_by_sha", "SELECT run_id FROM removed WHERE sha256 = $1"},
      {"removed_by_fingerprint", "SELECT run_id FROM removed WHERE fingerprint = $1"},
      {"run_by_sha", "SELECT id FROM runs WHERE sha256 = $1"},
      {"run_by_fingerprint", "SELECT id FROM runs WHERE fingerprint = $1"},
      {"earlier_job",
       "SELECT id, state FROM jobs WHERE sha256 = $1 AND (state IN ('queued', 'running') OR "
       "(state = 'refused' AND (http_status = 422 OR (http_status = 409 AND other_id IN (SELECT id FROM runs))))) ORDER BY id DESC LIMIT 1"},
      {"pending_all", "SELECT COUNT(*) FROM jobs WHERE state IN ('queued', 'running')"},
      {"pending_address", "SELECT COUNT(*) FROM jobs WHERE state IN ('queued', 'running') AND address = $1"},
      {"pending_name", "SELECT COUNT(*) FROM jobs WHERE state IN ('queued', 'running') AND name_key = $1"},
      {"enqueue",
       "INSERT INTO jobs (state, name, sha256, recording, address, submitted_at, name_key, skeleton, key_hash) "
       "VALUES ('queued', $1, $2, $3, $4, $5, $6, $7, $8) RETURNING id"},
      {"get_job",
       "SELECT id, state, name, sha256, submitted_at, attempts, error, http_status, other_id, named, key_hash FROM jobs WHERE id = $1"},
      // A job this worker gave back goes to another worker first, when one is free.
      {"claim",
       "WITH next AS (SELECT j.id FROM jobs j LEFT JOIN submitters s ON s.address = j.address WHERE j.state = 'queued' "
       "ORDER BY CASE WHEN j.last_worker = $1 THEN 1 ELSE 0 END, "
       "(SELECT COUNT(*) FROM jobs r WHERE r.state = 'running' AND r.address = j.address), "
       "COALESCE(s.last_claim, 0), j.id LIMIT 1 FOR UPDATE OF j SKIP LOCKED) "
       "UPDATE jobs SET state = 'running', worker = $1, last_worker = $1, lease_until = " QV_NOW " + $2, attempts = attempts + 1 "
       "FROM next WHERE jobs.id = next.id RETURNING jobs.id, jobs.name, jobs.recording, jobs.attempts, jobs.lease_until, jobs.address"},
      {"take_turn",
       "INSERT INTO submitters (address, last_claim) VALUES ($1, " QV_NOW ") "
       "ON CONFLICT (address) DO UPDATE SET last_claim = excluded.last_claim"},
      {"held",
       "SELECT name, sha256, recording, submitted_at, name_key, skeleton, key_hash, attempts FROM jobs "
       "WHERE id = $1 AND state = 'running' AND worker = $2 FOR UPDATE"},
      {"insert_run",
       "INSERT INTO runs (id, name, score, games, length_ms, submitted_at, verified_at, cpu_ms, sha256, recording, fingerprint) "
       "VALUES ($1, $2, $3, $4, $5, $6, " QV_NOW ", $7, $8, $9, $10) ON CONFLICT DO NOTHING"},
      {"end_job",
       "UPDATE jobs SET state = $1, recording = NULL, worker = NULL, lease_until = NULL, error = $2, http_status = $3, "
       "other_id = $4, named = $5, finished_at = " QV_NOW " WHERE id = $6"},
      {"fail_job",
       "UPDATE jobs SET state = 'failed', recording = NULL, worker = NULL, lease_until = NULL, error = $2, http_status = 503, "
       "finished_at = " QV_NOW " WHERE id = $1"},
      {"requeue_job", "UPDATE jobs SET state = 'queued', worker = NULL, lease_until = NULL, error = $2 WHERE id = $1"},
      {"fail_expired",
       "UPDATE jobs SET state = 'failed', recording = NULL, worker = NULL, lease_until = NULL, "
       "error = 'the verification did not finish; try again', http_status = 503, finished_at = " QV_NOW " "
       "WHERE state = 'running' AND lease_until < " QV_NOW " AND attempts >= $1"},
      {"requeue_expired",
       "UPDATE jobs SET state = 'queued', worker = NULL, lease_until = NULL WHERE state = 'running' AND lease_until < " QV_NOW},
      {"prune_turns", "DELETE FROM submitters WHERE last_claim < " QV_NOW " - 86400000"},
      {"pending", "SELECT COUNT(*) FROM jobs WHERE state IN ('queued', 'running')"},
      {"count_runs", "SELECT COUNT(*) FROM runs"},
      {"list_runs", "SELECT " + runColumns + " FROM runs ORDER BY score DESC, id LIMIT $1 OFFSET $2"},
      {"get_run", "SELECT " + runColumns + " FROM runs WHERE id = $1"},
      {"runs_above", "SELECT COUNT(*) FROM runs WHERE score > $1 OR (score = $1 AND id < $2)"},
      {"get_recording", "SELECT recording FROM runs WHERE id = $1"},
      {"keep_removed",
       "INSERT INTO removed (run_id, fingerprint, sha256, removed_at) SELECT id, fingerprint, sha256, " QV_NOW " FROM runs WHERE id = $1"},
      {"remove_run", "DELETE FROM runs WHERE id = $1"},
      {"runs_after", "SELECT " + runColumns + ", recording FROM runs WHERE id > $1 ORDER BY id LIMIT 64"},
      {"id_taken",
       "SELECT 1 FROM runs WHERE id = $1 OR sha256 = $2 OR fingerprint = $3 UNION SELECT 1 FROM jobs WHERE id = $1"},
      {"import_job",
       "INSERT INTO jobs (id, state, name, sha256, address, submitted_at, attempts, finished_at) "
       "VALUES ($1, 'accepted', $2, $3, '', $4, 1, $5)"},
      {"import_run",
       "INSERT INTO runs (id, name, score, games, length_ms, submitted_at, verified_at, cpu_ms, sha256, recording, fingerprint) "
       "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)"},
      // New jobs are numbered after every imported one.
      {"advance_ids", "SELECT setval(pg_get_serial_sequence('jobs', 'id'), GREATEST((SELECT MAX(id) FROM jobs), 1))"},
      {"ping", "SELECT 1"},
      // Sent when the transaction commits: the listeners of other processes wake.
      {"notify", "SELECT pg_notify('quelvarnostik_jobs', '')"},
      {"lock_schema", "SELECT pg_advisory_xact_lock(7243, 0)"},
      {"schema_version", "SELECT version FROM schema_version"},
  };
  return statements;
}

// Reads by position, so the order must stay that of kRunColumns. Columns past the tenth are
// ignored, which lets ForEachRun append the recording. A run without a fingerprint is null in the
// database and an empty string here.
Run RunFromRow(const pqxx::row& row) {
  Run r;
  r.id = row[0].as<std::int64_t>();
  r.name = row[1].as<std::string>();
  r.score = row[2].as<int>();
  r.games = GamesFromText(row[3].as<std::string>());
  r.lengthMs = row[4].as<std::int64_t>();
  r.submittedAt = row[5].as<std::int64_t>();
  r.verifiedAt = row[6].as<std::int64_t>();
  r.cpuMs = row[7].as<std::int64_t>();
  r.sha256 = row[8].as<std::string>();
  r.fingerprint = row[9].is_null() ? std::string() : row[9].as<std::string>();
  return r;
}

// --- the pool ---

// At most `size` connections; an idle one is reused, a broken one dropped.
// A caller waits for a free connection no longer than the connect timeout.
class Pool {
 public:
  // Whoever holds a lease must hand it to Release on every path. Destroying it closes the
  // connection but does not lower the pool's count, so its slot would be lost.
  struct Lease {
    std::unique_ptr<pqxx::connection> connection;
    bool fresh = false;  // opened for this call (a reused one may have died while idle)
  };

  Pool(std::string connectionString, int size, int waitSeconds)
      : connectionString_(std::move(connectionString)), size_(std::max(1, size)), wait_(std::max(1, waitSeconds)) {}

  // Decides under the mutex whether to reuse an idle connection or reserve a slot for a new one,
  // then connects with the mutex released, so that a slow connect does not hold up callers
  // returning or reusing connections.
  Lease Acquire() {
    {
      std::unique_lock lock(mutex_);
      if (!free_.wait_for(lock, wait_, [&] { return !idle_.empty() || open_ < size_; }))
        throw StorageUnavailable("every database connection is busy", "the database is busy");
      if (!idle_.empty()) {
        // Taken from the end, where Release puts connections, so the one used last goes out first
        // and has had the least time to die while idle.
        Lease lease{std::move(idle_.back()), false};
        idle_.pop_back();
        return lease;
      }
      // Right after a failed connect, callers are answered at once rather
      // than each waiting out a connect timeout of its own.
      if (std::chrono::steady_clock::now() - lastFailure_ < std::chrono::seconds(1))
        throw StorageUnavailable("cannot reach the database: " + lastError_, "the database is away");
      // The slot is counted before the connection exists, so that callers arriving meanwhile
      // cannot exceed size_. The failure path below gives it back through Closed.
      ++open_;
    }
    try {
      auto connection = std::make_unique<pqxx::connection>(connectionString_);
      // An exception thrown while preparing is handled like a failed connect: the slot is freed
      // and the caller gets StorageUnavailable.
      for (const auto& [name, sql] : Statements()) connection->prepare(name, sql);
      return {std::move(connection), true};
    } catch (const std::exception& e) {
      const std::string why = WithoutPassword(FirstLine(e.what()), connectionString_);  // should libpq ever say the password
      {
        std::lock_guard lock(mutex_);
        lastFailure_ = std::chrono::steady_clock::now();
        lastError_ = why;
      }
      Closed();
      throw StorageUnavailable("cannot reach the database: " + why, "the database is away");
    }
  }

  void Release(Lease lease, bool healthy) {
    // A connection that is closed is discarded even when the caller calls it healthy.
    if (healthy && lease.connection->is_open()) {
      std::lock_guard lock(mutex_);
      idle_.push_back(std::move(lease.connection));
      free_.notify_one();
      return;
    }
    // Closed before its slot is given back, so that a waiting caller does not open a replacement
    // while this one still counts at the server.
    lease.connection.reset();
    Closed();
  }

  // Closes every idle connection: after one broke, the others most likely did too.
  void DropIdle() {
    // Declared outside the locked block, so that the connections are closed after the mutex is
    // released. Connections on loan are not touched; their holders find out for themselves.
    std::vector<std::unique_ptr<pqxx::connection>> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(idle_);
      open_ -= static_cast<int>(dropped.size());
    }
    free_.notify_all();
  }

  // Reduces a server message to what fits in one error line: "ERROR: x\nDETAIL: y\n" becomes
  // "ERROR: x". Trailing blanks and newlines go first.
  static std::string FirstLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
    return text;
  }

 private:
  // Gives back one slot and wakes one waiter. It takes mutex_, which is not recursive, so callers
  // must not hold it; Acquire ends its own lock block before calling for this reason.
  void Closed() {
    std::lock_guard lock(mutex_);
    --open_;
    free_.notify_one();
  }

  const std::string connectionString_;
  const int size_;
  const std::chrono::seconds wait_;
  std::mutex mutex_;
  std::condition_variable free_;
  std::vector<std::unique_ptr<pqxx::connection>> idle_;
  // Connections idle, on loan or being opened, guarded by mutex_. It stays between 0 and size_; a
  // caller may open a new one while it is below size_.
  int open_ = 0;
  std::chrono::steady_clock::time_point lastFailure_{};
  std::string lastError_;
};

// SQLSTATE classes that mean the database is away or busy, not that the
// statement is wrong: 08 connection, 53 resources, 57 operator intervention
// (shutdown, statement timeout), 40 rollback, 55P03 lock not available.
bool Transient(const std::string& state) {
  return state.starts_with("08") || state.starts_with("53") || state.starts_with("57") || state.starts_with("40") ||
         state == "55P03";
}
// What a transient SQLSTATE means, in a few words for a client.
std::string ReasonFor(const std::string& state) {
  // The order matters: the full disk, 53100, must be tested before the general 53 prefix. Of class
  // 57, just the 57P codes mean the database is away, so a statement timeout, 57014, falls through
  // to the last line.
  if (state == "53100") return "the database's disk is full";
  if (state == "25006") return "the database is read-only";
  if (state.starts_with("08") || state.starts_with("57P")) return "the database is away";
  if (state.starts_with("53")) return "the database is out of resources";
  return "the database is busy";
}
// Narrower than Transient: these codes mean the session is lost, while a cancelled statement
// (57014) or a lock timeout leaves the connection usable.
bool ConnectionGone(const std::string& state) { return state.starts_with("08") || state.starts_with("57P"); }

// Holds no transaction between calls. The methods rely on a pqxx transaction rolling back when it
// is destroyed without a commit, so an early return from their work leaves the database unchanged.
class PostgresStorage final : public Storage {
 public:
  // Migrates before the object exists, so construction fails with an exception when the database
  // cannot be reached or its schema is newer than this program knows.
  explicit PostgresStorage(const PostgresOptions& o)
      : connectionString_(ConnectionString(o)), pool_(connectionString_, o.connections, o.connectTimeoutSeconds) {
    Migrate();
  }
  // Stops and joins the listener before the members go: the thread uses this object, and
  // destroying a joinable std::thread ends the process.
  ~PostgresStorage() override { OnChange({}); }

  // A callback starts the listener if none runs, and otherwise just replaces the old one. An empty
  // function stops the thread and waits for it, which takes up to about a quarter of a second, or
  // longer while it is connecting.
  void OnChange(std::function<void()> wake) override {
    std::unique_lock lock(wakeMutex_);
    wake_ = std::move(wake);
    if (wake_ && !listener_.joinable()) {
      // An earlier stop leaves the flag true, and a new thread would end at once without this.
      stopListening_ = false;
      listener_ = std::thread([this] { Listen(); });
    } else if (!wake_ && listener_.joinable()) {
      stopListening_ = true;
      // Released before the join, because the listener may be waiting for this mutex in Wake and
      // could then not end.
      lock.unlock();
      listener_.join();
    }
  }

  int SchemaVersion() override {
    return With([](pqxx::connection& c) {
      pqxx::read_transaction tx(c);
      const auto r = tx.exec_prepared("schema_version");
      return r.empty() ? 0 : r[0][0].as<int>();
    });
  }

  bool Admit(const std::string& address, int perMinute) override {
    // Zero or less switches the limit off, without a query.
    if (perMinute <= 0) return true;
    return With([&](pqxx::connection& c) {
      pqxx::work tx(c);
      tx.exec_prepared("lock_address", address);  // two front-ends count one address's submissions one at a time
      // Removes rows older than a minute for all addresses, so the count that follows covers the
      // last minute. Both run after the lock, and at the default isolation level a later statement
      // sees what the lock's previous holder committed.
      tx.exec_prepared("prune_submissions");
      // With a limit of 3, two recorded submissions admit a third, and three refuse the next. A
      // refused one is not recorded, so trying again does not prolong the wait; the commit then
      // still keeps the pruning.
      const bool admitted = tx.exec_prepared1("count_submissions", address)[0].as<std::int64_t>() < perMinute;
      if (admitted) tx.exec_prepared("count_submission", address);
      tx.commit();
      return admitted;
    });
  }

  // An answer for the moment: nothing is locked or reserved. FinishJob asks again under a lock
  // before it gives the name away.
  NameOwner FindNameOwner(const std::string& nameKey, const std::string& skeleton, const std::string& keyHash) override {
    return With([&](pqxx::connection& c) {
      pqxx::read_transaction tx(c);
      return Owner(tx, nameKey, skeleton, keyHash);
    });
  }

  EnqueueResult Enqueue(const Submission& sub, const QueueLimits& limits) override {
    return With([&](pqxx::connection& c) {
      pqxx::work tx(c);
      // Two front-ends given the same recording at once queue it once.
      tx.exec_prepared("lock_sha", sub.sha256);
      // Known recordings are answered before the limits are checked, so that a repeat gets its
      // answer even when the queue is full. The id returned is a run's for Removed and InTable, a
      // job's for Refused, Pending and Queued, and 0 when a limit was reached.
      if (const auto r = tx.exec_prepared("removed_by_sha", sub.sha256); !r.empty())
        return EnqueueResult{EnqueueResult::Kind::Removed, r[0][0].as<std::int64_t>()};
      if (const auto r = tx.exec_prepared("run_by_sha", sub.sha256); !r.empty())
        return EnqueueResult{EnqueueResult::Kind::InTable, r[0][0].as<std::int64_t>()};
      // Finds a job still queued or running, or one whose refusal still holds: a 422, or a 409
      // whose other run is still in the table. Failed jobs and other refusals do not match, so the
      // same recording can be sent again.
      if (const auto r = tx.exec_prepared("earlier_job", sub.sha256); !r.empty()) {
        const bool refused = StateFromName(r[0][1].as<std::string>()) == JobState::Refused;
        return EnqueueResult{refused ? EnqueueResult::Kind::Refused : EnqueueResult::Kind::Pending, r[0][0].as<std::int64_t>()};
      }
      // One address's submissions are counted one at a time, across front-ends.
      tx.exec_prepared("lock_address", sub.address);
      // Running jobs count as well as queued ones. A limit is the number allowed at once: with 2
      // per address, two pending jobs refuse the third. Unlike in Admit, zero lets nothing
      // through.
      if (tx.exec_prepared1("pending_all")[0].as<std::int64_t>() >= limits.total) return EnqueueResult{EnqueueResult::Kind::QueueFull, 0};
      if (tx.exec_prepared1("pending_address", sub.address)[0].as<std::int64_t>() >= limits.perAddress)
        return EnqueueResult{EnqueueResult::Kind::SubmitterBusy, 0};
      // Submissions without a name are exempt, as they would otherwise share one quota under the
      // empty key.
      if (!sub.nameKey.empty() && tx.exec_prepared1("pending_name", sub.nameKey)[0].as<std::int64_t>() >= limits.perName)
        return EnqueueResult{EnqueueResult::Kind::NameBusy, 0};
      const auto id = tx.exec_prepared1("enqueue", sub.name, sub.sha256, sub.recording, sub.address, sub.submittedAt, sub.nameKey,
                                        sub.skeleton, sub.keyHash)[0]
                          .as<std::int64_t>();
      tx.exec_prepared("notify");
      tx.commit();
      return EnqueueResult{EnqueueResult::Kind::Queued, id};
    });
  }

  std::optional<Job> GetJob(std::int64_t id) override {
    return With([&](pqxx::connection& c) -> std::optional<Job> {
      pqxx::read_transaction tx(c);
      const auto r = tx.exec_prepared("get_job", id);
      if (r.empty()) return std::nullopt;
      const auto& row = r[0];
      Job j;
      j.id = row[0].as<std::int64_t>();
      j.state = StateFromName(row[1].as<std::string>());
      j.name = row[2].as<std::string>();
      j.sha256 = row[3].as<std::string>();
      j.submittedAt = row[4].as<std::int64_t>();
      j.attempts = row[5].as<int>();
      // These three columns may be null and become an empty string or 0. An error is not proof of
      // an end: a job put back in the queue carries the reason of its last return until an
      // accepted verdict clears it or another ending replaces it.
      j.error = row[6].is_null() ? std::string() : row[6].as<std::string>();
      j.httpStatus = row[7].is_null() ? 0 : row[7].as<int>();
      j.otherId = row[8].is_null() ? 0 : row[8].as<std::int64_t>();
      j.named = row[9].as<int>() != 0;
      j.keyHash = row[10].as<std::string>();
      return j;
    });
  }

  std::optional<ClaimedJob> ClaimJob(const std::string& worker, std::chrono::milliseconds lease) override {
    return With([&](pqxx::connection& c) -> std::optional<ClaimedJob> {
      pqxx::work tx(c);
      // Chooses the job and marks it running in one statement; SKIP LOCKED makes workers claiming
      // at once pass over each other's choice. Jobs this worker had last come last, then addresses
      // with fewer running jobs go first, then those served longest ago, then lower ids. If
      // address A has jobs 1, 2 and 3 and B has 4, job 1 goes out first; A then has one running,
      // so the next is 4.
      const auto r = tx.exec_prepared("claim", worker, static_cast<std::int64_t>(lease.count()));
      if (r.empty()) return std::nullopt;
      ClaimedJob job;
      job.id = r[0][0].as<std::int64_t>();
      job.name = r[0][1].as<std::string>();
      job.recording = r[0][2].as<std::string>();
      // Already includes this claim, so a job's first worker sees 1.
      job.attempts = r[0][3].as<int>();
      // On the database's clock, which may differ from this host's.
      job.leaseUntil = r[0][4].as<std::int64_t>();
      // Recorded in the same transaction as the claim, so that the order of turns and the running
      // jobs cannot disagree.
      tx.exec_prepared("take_turn", r[0][5].as<std::string>());
      tx.commit();
      return job;
    });
  }

  bool FinishJob(std::int64_t id, const std::string& worker, const Verdict& v) override {
    return With([&](pqxx::connection& c) {
      pqxx::work tx(c);
      const auto held = tx.exec_prepared("held", id, worker);
      // The job was taken back or given to another worker, so this verdict is dropped. A lease
      // that has merely run out does not matter here: until RequeueExpired acts, the worker still
      // holds the job. The row stays locked up to the commit, so it cannot be requeued halfway.
      if (held.empty()) return false;
      const std::string name = held[0][0].as<std::string>(), sha = held[0][1].as<std::string>();
      const std::string recording = held[0][2].as<std::string>();
      const UnixMs submittedAt = held[0][3].as<std::int64_t>();
      const std::string nameKey = held[0][4].as<std::string>(), skeleton = held[0][5].as<std::string>();
      const std::string keyHash = held[0][6].as<std::string>();
      JobState state = v.state;
      std::string error = v.error;
      int status = v.httpStatus;
      std::int64_t other = 0;
      bool named = false;
      // Turns an accepted verdict into a refusal, setting state, code, text and the other run's id
      // together. An id of 0 means that no run is involved.
      const auto refuse = [&](int code, std::string why, std::int64_t run) {
        state = JobState::Refused, status = code, error = std::move(why), other = run;
      };
      const auto first = [](const pqxx::result& r) { return r.empty() ? std::optional<std::int64_t>() : r[0][0].as<std::int64_t>(); };
      if (state == JobState::Accepted) {
        // Fingerprint first, skeleton second: with one fixed order, two verdicts cannot each hold
        // the lock the other wants. The second lock is on the skeleton rather than the name, so
        // that names that look alike are also decided one after the other.
        if (!v.fingerprint.empty()) tx.exec_prepared("lock_fingerprint", v.fingerprint);
        if (!nameKey.empty()) tx.exec_prepared("lock_skeleton", skeleton);
        // Removal is tested before duplication, so a removed game is reported as removed. Without
        // a fingerprint, the results of these two lookups are ignored and the recording's hash
        // decides.
        if (const auto run = first(tx.exec_prepared("removed_by_fingerprint", v.fingerprint)); run && !v.fingerprint.empty()) {
          refuse(410, "this game was removed from the table by its keeper", *run);
        } else if (const auto holder = first(tx.exec_prepared("run_by_fingerprint", v.fingerprint)); holder && !v.fingerprint.empty()) {
          refuse(409, "this game is already in the table", *holder);
        } else if (const auto same = first(tx.exec_prepared("run_by_sha", sha))) {
          refuse(409, "this game is already in the table", *same);
        } else if (!nameKey.empty()) {
          // Asked anew because another player may have taken the name since the submission. Yours
          // needs no action here: the name is already registered to this key.
          const NameOwner owner = Owner(tx, nameKey, skeleton, keyHash);
          if (owner.kind == NameOwner::Kind::Taken) {
            refuse(403, "the name '" + owner.name + "' became another player's while this game was verified", 0);
          } else if (owner.kind == NameOwner::Kind::LooksLike) {
            refuse(403, "the name looks like '" + owner.name + "', another player's name, entered while this game was verified", 0);
          } else if (owner.kind == NameOwner::Kind::Free) {
            // Written in the transaction that writes the run, so that a name is registered
            // together with its first accepted game.
            tx.exec_prepared("add_player", nameKey, skeleton, name, keyHash);
            named = true;
          }
        }
      }
      if (state == JobState::Accepted) {
        // A run is ranked by its best game: 120, 340 and 90 give 340. No games give 0.
        const int best = v.games.empty() ? 0 : *std::max_element(v.games.begin(), v.games.end());
        // A missing fingerprint is stored as null, since null equals nothing in SQL, while two
        // empty strings would count as the same game.
        const auto inserted =
            v.fingerprint.empty()
                ? tx.exec_prepared("insert_run", id, name, best, GamesText(v.games), v.lengthMs, submittedAt, v.cpuMs, sha, recording, nullptr)
                : tx.exec_prepared("insert_run", id, name, best, GamesText(v.games), v.lengthMs, submittedAt, v.cpuMs, sha, recording,
                                   v.fingerprint);
        // ON CONFLICT DO NOTHING reports a duplicate as zero rows. A constraint error would
        // instead abort the transaction, and the refusal could not be recorded in it.
        if (inserted.affected_rows() == 0) {  // the same recording reached the table another way meanwhile
          refuse(409, "this game is already in the table", first(tx.exec_prepared("run_by_sha", sha)).value_or(0));
          // Committing now would keep the player added above without a run. The exception makes
          // With roll back and run the work again from the original verdict, where the earlier
          // checks can find the run before a name is added.
          if (named) throw pqxx::transaction_rollback("the run and its name are written together");
        }
      }
      // An accepted job ends with its error columns null, which also clears the reason of an
      // earlier return. For the others, an id of 0 is stored as null. End_job drops the job's
      // recording as well; for an accepted game the run now holds it.
      if (state == JobState::Accepted) {
        tx.exec_prepared("end_job", JobStateName(state), nullptr, nullptr, nullptr, named ? 1 : 0, id);
      } else if (other) {
        tx.exec_prepared("end_job", JobStateName(state), error, status, other, 0, id);
      } else {
        tx.exec_prepared("end_job", JobStateName(state), error, status, nullptr, 0, id);
      }
      tx.exec_prepared("notify");
      tx.commit();
      return true;
    });
  }

  std::optional<JobState> ReturnJob(std::int64_t id, const std::string& worker, const std::string& why, int maxAttempts) override {
    return With([&](pqxx::connection& c) -> std::optional<JobState> {
      pqxx::work tx(c);
      const auto held = tx.exec_prepared("held", id, worker);
      if (held.empty()) return std::nullopt;
      // Attempts are counted when a job is claimed. With a maximum of 3, a job returned after its
      // third claim has 3 and fails, while one returned after its second is queued again. Failing
      // drops the recording; queueing keeps it for the next worker.
      const bool last = held[0][7].as<int>() >= maxAttempts;
      tx.exec_prepared(last ? "fail_job" : "requeue_job", id, why);
      tx.exec_prepared("notify");
      tx.commit();
      return last ? JobState::Failed : JobState::Queued;
    });
  }

  int RequeueExpired(int maxAttempts) override {
    return With([&](pqxx::connection& c) {
      pqxx::work tx(c);
      // Must come before requeue_expired, which takes expired jobs whatever their attempts and
      // would put the exhausted ones back in the queue. Both read the same now(), fixed at the
      // start of the transaction, so they agree on what has expired.
      const auto failed = tx.exec_prepared("fail_expired", maxAttempts).affected_rows();
      const auto again = tx.exec_prepared("requeue_expired").affected_rows();
      // Forgets addresses not served for a day. The claim counts a missing address as served at 0,
      // which puts it ahead of those with a recorded turn when their running jobs are equal.
      tx.exec_prepared("prune_turns");
      // A sweep that changed nothing wakes nobody.
      if (failed + again > 0) tx.exec_prepared("notify");
      tx.commit();
      return static_cast<int>(failed + again);
    });
  }

  std::int64_t PendingJobs() override {
    return With([](pqxx::connection& c) {
      pqxx::read_transaction tx(c);
      return tx.exec_prepared1("pending")[0].as<std::int64_t>();
    });
  }

  ScorePage ListScores(std::int64_t limit, std::int64_t offset) override {
    return With([&](pqxx::connection& c) {
      // The count and the page from one snapshot.
      pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> tx(c);
      ScorePage page;
      page.total = tx.exec_prepared1("count_runs")[0].as<std::int64_t>();
      // Ranks follow the position in the order: offset 20 makes the first row 21. Equal scores get
      // different ranks, the lower id first, which GetRun must match.
      std::int64_t rank = offset;
      for (const auto& row : tx.exec_prepared("list_runs", limit, offset)) page.runs.push_back({RunFromRow(row), ++rank});
      tx.commit();
      return page;
    });
  }

  std::optional<RankedRun> GetRun(std::int64_t id) override {
    return With([&](pqxx::connection& c) -> std::optional<RankedRun> {
      pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> tx(c);
      const auto r = tx.exec_prepared("get_run", id);
      if (r.empty()) return std::nullopt;
      RankedRun ranked{RunFromRow(r[0]), 0};
      // Counts the runs with a higher score, or the same score and a lower id. Among 90 (id 5), 90
      // (id 7) and 80, run 7 has one above it and is second. The shared snapshot keeps the score
      // just read consistent with the count.
      ranked.rank = tx.exec_prepared1("runs_above", ranked.run.score, id)[0].as<std::int64_t>() + 1;
      tx.commit();
      return ranked;
    });
  }

  std::optional<std::string> GetRecording(std::int64_t id) override {
    return With([&](pqxx::connection& c) -> std::optional<std::string> {
      pqxx::read_transaction tx(c);
      const auto r = tx.exec_prepared("get_recording", id);
      if (r.empty()) return std::nullopt;
      return r[0][0].as<std::string>();
    });
  }

  bool RemoveRun(std::int64_t id) override {
    return With([&](pqxx::connection& c) {
      pqxx::work tx(c);
      // Copies the ids and hashes from the run, so it must precede the deletion. The kept row is
      // what makes Enqueue and FinishJob turn the same game away later. For an unknown id it
      // inserts nothing, and the method returns false.
      tx.exec_prepared("keep_removed", id);
      const bool removed = tx.exec_prepared("remove_run", id).affected_rows() > 0;
      tx.commit();
      return removed;
    });
  }

  void ForEachRun(const std::function<void(const Run&, const std::string&)>& each) override {
    // A page at a time, so that a large table is never held in memory whole.
    for (std::int64_t after = -1;;) {
      // Asks for the 64 runs after the last id seen, starting from -1 so that id 0 is included.
      // With 130 runs the pages hold 64, 64 and 2, and a fourth, empty one ends the loop. Pages
      // are separate transactions, so the walk is not one snapshot.
      const auto page = With([&](pqxx::connection& c) {
        pqxx::read_transaction tx(c);
        std::vector<std::pair<Run, std::string>> rows;
        for (const auto& row : tx.exec_prepared("runs_after", after)) rows.emplace_back(RunFromRow(row), row[10].as<std::string>());
        return rows;
      });
      if (page.empty()) return;
      // Called after With has returned: a slow callback occupies no connection, and a retried
      // query does not pass a run on twice.
      for (const auto& [run, recording] : page) each(run, recording);
      after = page.back().first.id;
    }
  }

  bool ImportRun(const Run& run, const std::string& recording) override {
    return With([&](pqxx::connection& c) {
      pqxx::work tx(c);
      tx.exec_prepared("lock_sha", run.sha256);
      // True if the id, the recording or the fingerprint is already present, or a job has the id.
      // Nothing is written then, so repeating an import skips the runs it already brought in.
      if (!tx.exec_prepared("id_taken", run.id, run.sha256, run.fingerprint).empty()) return false;
      // The job the run came from, ended, so that new jobs are numbered after it.
      tx.exec_prepared("import_job", run.id, run.name, run.sha256, run.submittedAt, run.verifiedAt);
      if (run.fingerprint.empty()) {
        tx.exec_prepared("import_run", run.id, run.name, run.score, GamesText(run.games), run.lengthMs, run.submittedAt, run.verifiedAt,
                         run.cpuMs, run.sha256, recording, nullptr);
      } else {
        tx.exec_prepared("import_run", run.id, run.name, run.score, GamesText(run.games), run.lengthMs, run.submittedAt, run.verifiedAt,
                         run.cpuMs, run.sha256, recording, run.fingerprint);
      }
      // Sets the sequence to the highest job id: after importing run 40 into an empty database,
      // the next job is 41. The inserts above give their ids explicitly and do not move the
      // sequence themselves.
      tx.exec_prepared("advance_ids");
      tx.commit();
      return true;
    });
  }

  // A write, rolled back: a database that answers but takes no writes (a
  // standby, a read-only default, a full disk) shows here too.
  void ProbeWrite() override {
    With([](pqxx::connection& c) {
      pqxx::work tx(c);
      // Sets the version to itself, which PostgreSQL still carries out as a write.
      tx.exec0("UPDATE schema_version SET version = version");
      tx.abort();
      // With stores the result of its work in a variable, so the work must return something.
      return 0;
    });
  }

 private:
  // Runs `work` on a pooled connection, turning the database's failures into
  // StorageUnavailable (away, busy, timed out: try again later) or
  // StorageError. A reused connection found broken is replaced and the work
  // run once more (its transaction never committed); a rollback forced by a
  // conflict is retried a few times.
  template <typename Work>
  auto With(Work&& work) -> decltype(work(std::declval<pqxx::connection&>())) {
    // Handlers that neither throw nor return fall through to another attempt. The work may
    // therefore run more than once and must have no effects outside its transaction.
    for (int attempt = 0;; ++attempt) {
      // Outside the try block, so that the pool's own StorageUnavailable reaches the caller as it
      // is, with no lease to give back.
      Pool::Lease lease = pool_.Acquire();
      // Copied now because the handlers move the lease away before they need it.
      const bool fresh = lease.fresh;
      try {
        // By the time this returns, the transaction inside the work has been destroyed, so the
        // connection goes back to the pool without one open.
        auto result = work(*lease.connection);
        pool_.Release(std::move(lease), true);
        return result;
      } catch (const pqxx::in_doubt_error& e) {
        // The connection broke during the commit, so nobody knows whether it took effect. Running
        // the work again could do it twice, so the caller is told instead.
        pool_.Release(std::move(lease), false);
        throw StorageUnavailable(std::string("the database went away while committing: ") + Pool::FirstLine(e.what()),
                                 "the database is away");
      } catch (const pqxx::broken_connection& e) {
        pool_.Release(std::move(lease), false);
        pool_.DropIdle();
        // A new connection that breaks means the database itself is in trouble. A reused one may
        // just have died while idle, so it earns one more try, with the other idle ones already
        // dropped.
        if (fresh || attempt > 0)
          throw StorageUnavailable(std::string("lost the database: ") + Pool::FirstLine(e.what()), "the database is away");
      } catch (const pqxx::transaction_rollback& e) {
        // This type derives from sql_error, so it must be caught before it. The session survives a
        // rollback, and its connection is kept.
        pool_.Release(std::move(lease), true);
        // Attempts count from 0, so the work runs at most four times when conflicts cause the
        // repeats.
        if (attempt >= 3)
          throw StorageUnavailable(std::string("the database is busy: ") + Pool::FirstLine(e.what()), "the database is busy");
      } catch (const pqxx::sql_error& e) {
        const std::string state = e.sqlstate();
        // A read-only session (a standby, or read-only by default) stays so: a new one may not.
        const bool gone = ConnectionGone(state) || state == "25006";
        // An ordinary statement error, such as a violated constraint, leaves the connection fit
        // for reuse.
        pool_.Release(std::move(lease), !gone);
        if (gone) {
          pool_.DropIdle();
          if (!fresh && attempt == 0) continue;
        }
        if (Transient(state) || state == "25006")
          throw StorageUnavailable("the database cannot answer now (" + state + "): " + Pool::FirstLine(e.what()), ReasonFor(state));
        throw StorageError("PostgreSQL (" + state + "): " + Pool::FirstLine(e.what()));
      } catch (const pqxx::failure& e) {
        // The base class of the pqxx errors above, hence caught after them. What remains is not
        // known to be temporary, so it is reported as StorageError and the connection is not
        // reused.
        pool_.Release(std::move(lease), false);
        throw StorageError(std::string("PostgreSQL: ") + Pool::FirstLine(e.what()));
      } catch (...) {  // the work's own refusal, or a value it could not read: the connection goes too
        pool_.Release(std::move(lease), false);
        throw;
      }
    }
  }

  // Whose the name is, read in `tx`.
  static NameOwner Owner(pqxx::transaction_base& tx, const std::string& nameKey, const std::string& skeleton, const std::string& keyHash) {
    // An exact match decides first; look-alikes matter only for a name nobody has registered.
    if (const auto same = tx.exec_prepared("player_by_key", nameKey); !same.empty()) {
      // An empty key hash proves nothing: without this test, a submitter with no key would own a
      // name stored with an empty hash.
      const bool mine = !keyHash.empty() && same[0][1].as<std::string>() == keyHash;
      return {mine ? NameOwner::Kind::Yours : NameOwner::Kind::Taken, same[0][0].as<std::string>()};
    }
    std::optional<std::string> imitated;
    // The loop must reach the submitter's own names before it can refuse. If A registered first
    // and B later under the same skeleton, B entering a third such name passes over A's row,
    // matches the second and gets Free. Without a match, the oldest name is reported.
    for (const auto& row : tx.exec_prepared("players_by_skeleton", skeleton)) {
      if (!keyHash.empty() && row[1].as<std::string>() == keyHash) return {NameOwner::Kind::Free, {}};  // a name of the submitter's own
      if (!imitated) imitated = row[0].as<std::string>();
    }
    if (imitated) return {NameOwner::Kind::LooksLike, *imitated};
    return {NameOwner::Kind::Free, {}};
  }

  // The same steps as every other database's, in one transaction under a
  // lock, so that processes starting together migrate once.
  void Migrate() {
    With([](pqxx::connection& c) {
      pqxx::work tx(c);
      // Taken before the version is read, so that a second process waits here and then sees the
      // version the first one left. It comes before the timeout is lifted, so the wait itself
      // stays limited.
      tx.exec_prepared("lock_schema");
      // A migration may rewrite a large table: no statement timeout for it.
      tx.exec_params("SET LOCAL statement_timeout = 0");
      tx.exec_params("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
      const auto r = tx.exec_params("SELECT version FROM schema_version");
      int version = r.empty() ? 0 : r[0][0].as<int>();
      const auto& steps = Migrations();
      const int known = static_cast<int>(steps.size());
      if (version > known)
        throw StorageError("the database is at schema version " + std::to_string(version) + ", newer than this service's " +
                           std::to_string(known) + ": upgrade the service");
      // The update at the end of each step changes an existing row, so a new database needs one to
      // start with.
      if (r.empty()) tx.exec_params("INSERT INTO schema_version (version) VALUES (0)");
      // The version doubles as the index of the next step: a database at 2 with 5 steps known runs
      // steps 2, 3 and 4 and ends at 5. A failure on the way undoes them all, since PostgreSQL
      // rolls back schema changes too.
      for (; version < known; ++version) {
        for (std::string_view step : steps[static_cast<std::size_t>(version)]) {
          std::string sql(step);
          // Steps leave the id column open because its definition differs between databases. BY
          // DEFAULT lets ImportRun insert ids of its own; ALWAYS would refuse them. One occurrence
          // per statement is replaced.
          const std::string_view placeholder = "@ID_COLUMN@";
          if (const auto at = sql.find(placeholder); at != std::string::npos)
            sql.replace(at, placeholder.size(), "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
          tx.exec_params(sql);
        }
        tx.exec_params("UPDATE schema_version SET version = $1", version + 1);
      }
      tx.commit();
      return 0;
    });
  }

  // The listener: one connection of its own that waits for the other
  // processes' notifications, made again whenever it breaks.
  void Listen() {
    class Receiver final : public pqxx::notification_receiver {
     public:
      Receiver(pqxx::connection& c, PostgresStorage& s) : notification_receiver(c, "quelvarnostik_jobs"), s_(s) {}
      // Payload and sender are ignored: a notification just says that something changed, and this
      // process's own arrive here too.
      void operator()(const std::string&, int) override { s_.Wake(); }

     private:
      PostgresStorage& s_;
    };
    while (!stopListening_) {
      try {
        // Opened directly rather than taken from the pool, so that listening does not use up a
        // slot.
        pqxx::connection c(connectionString_);
        Receiver receiver(c, *this);
        // Must follow the receiver, which starts the listening. Called earlier, it would leave a
        // gap in which a notification is missed by both. The wait below ends every quarter of a
        // second to look at the stop flag.
        Wake();  // what came while nobody listened
        while (!stopListening_) c.await_notification(0, 250'000);
      } catch (const std::exception&) {
        // Waits about a second before connecting again, in four parts so that a stop is noticed
        // within a quarter of a second.
        for (int i = 0; i < 4 && !stopListening_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    }
  }
  void Wake() {
    // Held during the callback, so that OnChange cannot replace it in mid-call. The callback must
    // therefore not call OnChange itself, or it would wait for this mutex forever.
    std::lock_guard lock(wakeMutex_);
    if (wake_) wake_();
  }

  // Declared before pool_, because members are initialized in this order and the pool is built
  // from it.
  const std::string connectionString_;
  Pool pool_;
  std::mutex wakeMutex_;
  std::function<void()> wake_;
  std::thread listener_;
  // Atomic because the listener reads it without holding wakeMutex_.
  std::atomic<bool> stopListening_{false};
};

}  // namespace

std::unique_ptr<Storage> OpenPostgresStorage(const PostgresOptions& options) { return std::make_unique<PostgresStorage>(options); }

}  // namespace qv::scores
