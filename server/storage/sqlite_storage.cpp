/*
 * Keeps the job queue, the verified runs and the owners of names in one SQLite file. A job enters
 * through Enqueue, is leased by ClaimJob and ends in FinishJob, which may add its run; ReturnJob
 * and RequeueExpired queue it again or fail it. The operations share one connection and lock one
 * mutex before touching it. Where several statements must agree they open a Transaction, declared
 * after the lock so that it ends before the lock is let go. Statement reopens the connection when
 * an earlier error asked for it, and turns SQLite's failures into StorageError or
 * StorageUnavailable.
 */
#include "sqlite_storage.h"

#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "schema.h"

namespace qv::scores {

namespace {

// Throws what SQLite's `rc` means: StorageUnavailable, with a reason in a few
// words, for what is the service's own condition and passes (a full disk, a
// file it cannot write or read, a damaged file, a lock held past the busy
// timeout), StorageError for anything else.
[[noreturn]] void ThrowFor(sqlite3* db, int rc, const std::string& doing, const char* ioReason = "the database's disk fails") {
  const std::string why = doing + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  const char* reason = nullptr;
  // Extended result codes are on, so the low byte has to be taken to get the primary code:
  // SQLITE_IOERR_WRITE is 778, and 778 & 0xff is 10, SQLITE_IOERR.
  switch (rc & 0xff) {
    case SQLITE_FULL: reason = "the disk is full"; break;
    case SQLITE_READONLY: reason = "the database is read-only"; break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: reason = "the database file is damaged"; break;
    case SQLITE_CANTOPEN: reason = "the database cannot be opened"; break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: reason = "the database is busy"; break;
    case SQLITE_NOMEM: reason = "the service is out of memory"; break;
    case SQLITE_IOERR: reason = ioReason; break;
    default: throw StorageError("SQLite: " + why);
  }
  // The short reason is passed on its own as well as inside the full message, which also carries
  // SQLite's words.
  throw StorageUnavailable(std::string(reason) + " (SQLite: " + why + ")", reason);
}

// Whether an error `rc` may come from the file itself (damaged, replaced,
// opened read-only): the connection is opened again before the next
// statement, so that the service recovers once the cause goes. A failed
// write (a full disk) needs none: the next one is tried on the same file.
bool ReopenAfter(int rc) {
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY: return true;
    default: return false;
  }
}

// Why a read or write of the database failed, as far as can be seen:
// SQLite keeps no reliable errno for it. A file that cannot be written
// (immutable, a read-only mount), a disk with almost no room or a file at
// the process's file-size limit.
const char* DiagnoseIoError(const std::filesystem::path& file) {
  // The write-ahead log is checked beside the database, since in WAL mode a commit is written
  // there first. A file that does not exist is passed over: the log may simply not be there yet.
  for (const auto& f : {file, std::filesystem::path(file.string() + "-wal")})
    if (access(f.c_str(), F_OK) == 0 && access(f.c_str(), W_OK) != 0) return "the database is read-only";
  struct statvfs disk{};
  // A bare file name has an empty parent path, so the current directory is asked instead. Less
  // than 1 MiB available counts as full: 200 free blocks of 4096 bytes are 819200 bytes, under
  // 1048576. The cast keeps the product in 64 bits.
  if (statvfs(file.parent_path().empty() ? "." : file.parent_path().c_str(), &disk) == 0 &&
      static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < (1u << 20))
    return "the disk is full";
  struct rlimit size{};
  if (getrlimit(RLIMIT_FSIZE, &size) == 0 && size.rlim_cur != RLIM_INFINITY) {
    std::error_code ec;
    // A file within 1 MiB of the limit counts as having reached it. For a missing file file_size
    // returns the largest value, which wraps when 1 MiB is added, so the result counts only when
    // ec is clear; the call must stay left of that test.
    for (const auto& f : {file, std::filesystem::path(file.string() + "-wal")})
      if (std::filesystem::file_size(f, ec) + (1u << 20) > size.rlim_cur && !ec) return "the disk is full";
  }
  return "the database's disk fails";
}

// The connection to the database file.
class Connection {
 public:
  explicit Connection(std::filesystem::path file) : file_(std::move(file)) {
    try {
      Open();
    } catch (...) {
      sqlite3_close_v2(handle_);  // a failed open still holds a handle, and no destructor runs for a constructor that threw
      throw;
    }
  }
  ~Connection() { sqlite3_close_v2(handle_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  operator sqlite3*() const { return handle_; }

  // Before each statement: opened again when an error asked for it and no
  // transaction is under way.
  void Ready() {
    // Reopening inside a transaction would lose its earlier statements and let the later ones run
    // outside it, so the broken handle is kept until the rollback has returned it to autocommit. A
    // null handle has no transaction to protect.
    if (!reopen_ || (handle_ && !sqlite3_get_autocommit(handle_))) return;
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    Open();
  }
  [[noreturn]] void Fail(int rc, const std::string& doing) {
    // Only marks the connection: the handle must stay open here, because ThrowFor still reads its
    // error message and the caller's Statement and Transaction still use it. Ready does the
    // reopening before the next statement.
    if (ReopenAfter(rc)) reopen_ = true;
    ThrowFor(handle_, rc, doing, (rc & 0xff) == SQLITE_IOERR ? DiagnoseIoError(file_) : "");
  }

 private:
  void Open() {
    reopen_ = true;  // until it is whole
    // SQLite may set the handle even when opening fails; it stays in handle_ for the error message
    // and is closed by the constructor's handler or by the next Ready.
    if (const int rc = sqlite3_open_v2(file_.c_str(), &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        rc != SQLITE_OK)
      ThrowFor(handle_, rc, "cannot open the database " + file_.string());
    sqlite3_extended_result_codes(handle_, 1);
    sqlite3_busy_timeout(handle_, 5000);
    for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL",  // an answered submission survives a power cut
                               "PRAGMA foreign_keys = ON"})
      if (const int rc = sqlite3_exec(handle_, pragma, nullptr, nullptr, nullptr); rc != SQLITE_OK) ThrowFor(handle_, rc, pragma);
    reopen_ = false;
  }

  std::filesystem::path file_;
  sqlite3* handle_ = nullptr;
  // True from an error that puts the file in doubt, or from the start of Open, until Open has run
  // to its end. An Open that fails halfway is therefore tried again from the beginning.
  bool reopen_ = false;
};

// One prepared statement: bound by position from 1, stepped, reset on reuse.
class Statement {
 public:
  // Ready comes first because it may replace the handle; the copy in db_ is taken after it, so
  // that the statement is prepared on the current connection.
  Statement(Connection& db, std::string_view sql) : connection_(db) {
    db.Ready();
    db_ = db;
    if (const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr); rc != SQLITE_OK)
      db.Fail(rc, "cannot prepare a statement");
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Ends the current execution, clears the bound values and starts again at position 1. Text and
  // numbers needed from a row must be read before this.
  Statement& Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    next_ = 1;
    return *this;
  }
  Statement& Bind(std::int64_t v) {
    Check(sqlite3_bind_int64(stmt_, next_++, v));
    return *this;
  }
  Statement& Bind(std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so a temporary such as the
    // result of GamesText can be bound.
    Check(sqlite3_bind_text(stmt_, next_++, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindNull() {
    Check(sqlite3_bind_null(stmt_, next_++));
    return *this;
  }
  // True while there is a row.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The failed statement is reset first so that it is no longer running when the exception leads
    // to a rollback. The connection still holds the error's message afterwards.
    sqlite3_reset(stmt_);
    connection_.Fail(rc, "a statement failed");
  }
  // Steps to the end and discards rows. After a RETURNING row has been read it finishes the
  // statement, which COMMIT requires of a write. It must not follow a Step that returned false:
  // stepping again would execute the statement a second time.
  void Run() {
    while (Step()) {
    }
  }
  // A NULL column reads as 0 here, and as an empty string in Text. GetJob relies on this for jobs
  // with no error, status or other run.
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string Text(int column) const {
    // The text is fetched before its byte count, because fetching may convert the column and
    // change its length. Taking the length from SQLite keeps any zero bytes inside the text.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw StorageError(std::string("SQLite cannot bind a value: ") + sqlite3_errmsg(db_));
  }
  Connection& connection_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  // The position the next Bind fills, so binds must follow the order of the question marks in the
  // SQL.
  int next_ = 1;
};

// RunFromRow reads these columns by position, so the two must change together. ForEachRun adds the
// recording after them as column 10.
constexpr std::string_view kRunColumns =
    "id, name, score, games, length_ms, submitted_at, verified_at, cpu_ms, sha256, fingerprint";

// The database's clock in milliseconds since 1970: every time that decides
// is read from it, as on every other database.
#define QV_NOW "CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)"

// Reads the row the statement now stands on and copies everything out, so the run outlives the
// statement. The fingerprint of an older run is NULL and becomes an empty string.
Run RunFromRow(const Statement& s) {
  Run r;
  r.id = s.Int(0);
  r.name = s.Text(1);
  r.score = static_cast<int>(s.Int(2));
  r.games = GamesFromText(s.Text(3));
  r.lengthMs = s.Int(4);
  r.submittedAt = s.Int(5);
  r.verifiedAt = s.Int(6);
  r.cpuMs = s.Int(7);
  r.sha256 = s.Text(8);
  r.fingerprint = s.Text(9);
  return r;
}

class SqliteStorage final : public Storage {
 public:
  // The mutex is not taken for Migrate, since no other thread can have the object before its
  // constructor ends.
  explicit SqliteStorage(const std::filesystem::path& file) : db_(file) { Migrate(); }

  int SchemaVersion() override {
    std::lock_guard lock(mutex_);
    return Version();
  }

  // A sliding window of the last 60 seconds, pruned for all addresses on each call. Refused
  // attempts are not recorded: with perMinute at 3, a fourth request within the minute is refused
  // but does not lengthen the wait. Zero or less switches the limit off. Counting and inserting
  // under one write lock stops two processes from both taking the last place.
  bool Admit(const std::string& address, int perMinute) override {
    if (perMinute <= 0) return true;
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    Statement(db_, "DELETE FROM submissions WHERE at <= " QV_NOW " - 60000").Run();
    Statement count(db_, "SELECT COUNT(*) FROM submissions WHERE address = ?");
    count.Bind(address).Step();
    const bool admitted = count.Int(0) < perMinute;
    count.Reset();
    if (admitted) Statement(db_, "INSERT INTO submissions (address, at) VALUES (?, " QV_NOW ")").Bind(address).Run();
    tx.Commit();
    return admitted;
  }

  NameOwner FindNameOwner(const std::string& nameKey, const std::string& skeleton, const std::string& keyHash) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this, false);
    const NameOwner owner = Owner(nameKey, skeleton, keyHash);
    tx.Commit();
    return owner;
  }

  // Answers for known bytes come before the limits, so sending the same recording again finds its
  // run or job even while the queue is full. The early returns have written nothing and leave the
  // transaction to roll back. The write lock, held from the start, keeps the counts true until the
  // insert.
  EnqueueResult Enqueue(const Submission& sub, const QueueLimits& limits) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    Statement removed(db_, "SELECT run_id FROM removed WHERE sha256 = ?");
    if (removed.Bind(sub.sha256).Step()) return {EnqueueResult::Kind::Removed, removed.Int(0)};
    Statement inTable(db_, "SELECT id FROM runs WHERE sha256 = ?");
    if (inTable.Bind(sub.sha256).Step()) return {EnqueueResult::Kind::InTable, inTable.Int(0)};
    // Bytes refused for what they hold (or as a copy) are refused again
    // without a replay; a refusal for the name or the service's failure is not the bytes'.
    Statement earlier(db_,
                      "SELECT id, state FROM jobs WHERE sha256 = ? AND (state IN ('queued', 'running') OR "
                      "(state = 'refused' AND (http_status = 422 OR (http_status = 409 AND other_id IN (SELECT id FROM runs))))) ORDER BY id DESC LIMIT 1");
    // The newest matching job decides. A job refused as a copy matches only while the run it
    // copied is still in the table; once that run is gone, the bytes may be queued again.
    if (earlier.Bind(sub.sha256).Step()) {
      const JobState state = StateFromName(earlier.Text(1));
      return {state == JobState::Refused ? EnqueueResult::Kind::Refused : EnqueueResult::Kind::Pending, earlier.Int(0)};
    }
    // Running jobs count as well as queued ones, and the limit is the most there may be at once:
    // with a total of 100, the job that would be the 101st is turned away.
    if (Count("SELECT COUNT(*) FROM jobs WHERE state IN ('queued', 'running')", {}) >= limits.total) return {EnqueueResult::Kind::QueueFull, 0};
    if (Count("SELECT COUNT(*) FROM jobs WHERE state IN ('queued', 'running') AND address = ?", sub.address) >= limits.perAddress)
      return {EnqueueResult::Kind::SubmitterBusy, 0};
    // Submissions without a name key skip this test; otherwise they would all be counted together
    // as one name.
    if (!sub.nameKey.empty() &&
        Count("SELECT COUNT(*) FROM jobs WHERE state IN ('queued', 'running') AND name_key = ?", sub.nameKey) >= limits.perName)
      return {EnqueueResult::Kind::NameBusy, 0};
    Statement insert(db_,
                     "INSERT INTO jobs (state, name, sha256, recording, address, submitted_at, name_key, skeleton, key_hash) "
                     "VALUES ('queued', ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
    insert.Bind(sub.name).Bind(sub.sha256).Bind(sub.recording).Bind(sub.address).Bind(sub.submittedAt).Bind(sub.nameKey)
        .Bind(sub.skeleton).Bind(sub.keyHash);
    if (!insert.Step()) throw StorageError("the new job has no id");
    const std::int64_t id = insert.Int(0);
    // The RETURNING row leaves the insert unfinished, and an unfinished write makes COMMIT fail,
    // so it is run to its end after the id is read.
    insert.Run();
    tx.Commit();
    return {EnqueueResult::Kind::Queued, id};
  }

  std::optional<Job> GetJob(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "SELECT id, state, name, sha256, submitted_at, attempts, error, http_status, other_id, named, key_hash FROM jobs WHERE id = ?");
    if (!s.Bind(id).Step()) return std::nullopt;
    Job j;
    j.id = s.Int(0);
    j.state = StateFromName(s.Text(1));
    j.name = s.Text(2);
    j.sha256 = s.Text(3);
    j.submittedAt = s.Int(4);
    j.attempts = static_cast<int>(s.Int(5));
    j.error = s.Text(6);
    j.httpStatus = static_cast<int>(s.Int(7));
    j.otherId = s.Int(8);
    j.named = s.Int(9) != 0;
    j.keyHash = s.Text(10);
    return j;
  }

  // Picking and marking the job happen under one write lock, so two workers cannot claim the same
  // one. Nothing is returned when no job is queued.
  std::optional<ClaimedJob> ClaimJob(const std::string& worker, std::chrono::milliseconds lease) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    // A job this worker gave back goes to another worker first, when one is free.
    Statement next(db_,
                   "SELECT j.id, j.name, j.recording, j.attempts, j.address FROM jobs j "
                   "LEFT JOIN submitters s ON s.address = j.address WHERE j.state = 'queued' "
                   "ORDER BY CASE WHEN j.last_worker = ? THEN 1 ELSE 0 END, "
                   "(SELECT COUNT(*) FROM jobs r WHERE r.state = 'running' AND r.address = j.address), "
                   "COALESCE(s.last_claim, 0), j.id LIMIT 1");
    // The order is: jobs this worker did not hold last, then addresses with the fewest running
    // jobs, then the address served longest ago (0 for one without a turn), then the lowest id. If
    // A has one job running and two queued, and B has one queued later, B's goes first. The worker
    // still gets its own returned job when nothing else is queued.
    if (!next.Bind(worker).Step()) return std::nullopt;
    ClaimedJob job;
    job.id = next.Int(0);
    job.name = next.Text(1);
    job.recording = next.Text(2);
    // The row was read before the update below adds this attempt, so one is added here to match
    // what the table will hold.
    job.attempts = static_cast<int>(next.Int(3)) + 1;
    const std::string address = next.Text(4);
    next.Reset();
    Statement take(db_,
                   "UPDATE jobs SET state = 'running', worker = ?, last_worker = ?, lease_until = " QV_NOW " + ?, "
                   "attempts = attempts + 1 WHERE id = ? RETURNING lease_until");
    take.Bind(worker).Bind(worker).Bind(static_cast<std::int64_t>(lease.count())).Bind(job.id);
    // The database computes the lease's end from its own clock, and the worker is told exactly the
    // value that RequeueExpired will compare.
    if (take.Step()) job.leaseUntil = take.Int(0);
    take.Run();
    Statement turn(db_,
                   "INSERT INTO submitters (address, last_claim) VALUES (?, " QV_NOW ") "
                   "ON CONFLICT (address) DO UPDATE SET last_claim = excluded.last_claim");
    // Records the address's turn in the same transaction as the claim, so that the next claim
    // already sees it.
    turn.Bind(address).Run();
    tx.Commit();
    return job;
  }

  // Returns false and changes nothing unless this worker still holds the job. The lease's end is
  // not looked at: a late verdict counts as long as RequeueExpired has not taken the job back.
  bool FinishJob(std::int64_t id, const std::string& worker, const Verdict& v) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    Statement held(db_,
                   "SELECT name, sha256, recording, submitted_at, name_key, skeleton, key_hash FROM jobs "
                   "WHERE id = ? AND state = 'running' AND worker = ?");
    if (!held.Bind(id).Bind(worker).Step()) return false;
    const std::string name = held.Text(0), sha = held.Text(1), recording = held.Text(2);
    const UnixMs submittedAt = held.Int(3);
    const std::string nameKey = held.Text(4), skeleton = held.Text(5), keyHash = held.Text(6);
    held.Reset();
    JobState state = v.state;
    std::string error = v.error;
    int status = v.httpStatus;
    std::int64_t other = 0;
    bool named = false;
    // Only an accepted verdict is checked again, because other runs, removals and names may have
    // been entered since Enqueue looked. The first reason found wins, and it turns the verdict
    // into a refusal.
    if (state == JobState::Accepted) {
      const auto refuse = [&](int code, std::string why, std::int64_t run) {
        state = JobState::Refused, status = code, error = std::move(why), other = run;
      };
      // Removal is tested before the table, so that a game the keeper removed gets 410. An empty
      // fingerprint identifies no game and is left out of both fingerprint tests.
      if (const auto run = RunWhere("SELECT run_id FROM removed WHERE fingerprint = ?", v.fingerprint); run && !v.fingerprint.empty()) {
        refuse(410, "this game was removed from the table by its keeper", *run);
      } else if (const auto holder = RunWhere("SELECT id FROM runs WHERE fingerprint = ?", v.fingerprint); holder && !v.fingerprint.empty()) {
        // Catches the same game sent in different bytes; the sha256 test after it catches the same
        // bytes when there is no fingerprint to compare.
        refuse(409, "this game is already in the table", *holder);
      } else if (const auto same = RunWhere("SELECT id FROM runs WHERE sha256 = ?", sha)) {
        refuse(409, "this game is already in the table", *same);
      } else if (!nameKey.empty()) {
        // Yours needs no step here. Free enters the name now, in the same transaction as the run,
        // so a name gains its owner only through an accepted game.
        const NameOwner owner = Owner(nameKey, skeleton, keyHash);
        if (owner.kind == NameOwner::Kind::Taken) {
          refuse(403, "the name '" + owner.name + "' became another player's while this game was verified", 0);
        } else if (owner.kind == NameOwner::Kind::LooksLike) {
          refuse(403, "the name looks like '" + owner.name + "', another player's name, entered while this game was verified", 0);
        } else if (owner.kind == NameOwner::Kind::Free) {
          Statement player(db_, "INSERT INTO players (name_key, skeleton, name, key_hash, created_at) VALUES (?, ?, ?, ?, " QV_NOW ")");
          player.Bind(nameKey).Bind(skeleton).Bind(name).Bind(keyHash).Run();
          named = true;
        }
      }
    }
    if (state == JobState::Accepted) {
      // The score is the best single game, not the sum: games of 120, 340 and 90 give 340, and the
      // stored text is "120 340 90". Without games it is 0.
      int best = 0;
      for (int g : v.games) best = std::max(best, g);
      Statement insert(db_,
                       "INSERT INTO runs (id, name, score, games, length_ms, submitted_at, verified_at, cpu_ms, sha256, recording, "
                       "fingerprint) VALUES (?, ?, ?, ?, ?, ?, " QV_NOW ", ?, ?, ?, ?)");
      // The run takes the job's id. The binds skip verified_at, which the SQL fills from the
      // database's clock.
      insert.Bind(id).Bind(name).Bind(best).Bind(GamesText(v.games)).Bind(v.lengthMs).Bind(submittedAt).Bind(v.cpuMs).Bind(sha)
          .Bind(recording);
      if (v.fingerprint.empty()) {
        // The index on fingerprints is unique. NULLs do not collide in it, while a second empty
        // string would.
        insert.BindNull();
      } else {
        insert.Bind(v.fingerprint);
      }
      insert.Run();
    }
    // Ends the job whatever the verdict and drops its recording; an accepted one has just been
    // copied into runs. All of it commits together, so a job is not seen as accepted without its
    // run.
    Statement end(db_,
                  "UPDATE jobs SET state = ?, recording = NULL, worker = NULL, lease_until = NULL, error = ?, http_status = ?, "
                  "other_id = ?, named = ?, finished_at = " QV_NOW " WHERE id = ?");
    end.Bind(JobStateName(state));
    if (state == JobState::Accepted) {
      end.BindNull().BindNull();
    } else {
      end.Bind(error).Bind(status);
    }
    // Zero means that no other run was involved and is stored as NULL.
    if (other) {
      end.Bind(other);
    } else {
      end.BindNull();
    }
    end.Bind(named ? 1 : 0).Bind(id).Run();
    tx.Commit();
    return true;
  }

  std::optional<JobState> ReturnJob(std::int64_t id, const std::string& worker, const std::string& why, int maxAttempts) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    Statement held(db_, "SELECT attempts FROM jobs WHERE id = ? AND state = 'running' AND worker = ?");
    if (!held.Bind(id).Bind(worker).Step()) return std::nullopt;
    // ClaimJob has already counted the present attempt: with maxAttempts at 3, a job given back on
    // its third claim fails, and on its second is queued again. The worker stays in last_worker,
    // which ClaimJob uses to offer the job elsewhere first.
    const bool last = held.Int(0) >= maxAttempts;
    held.Reset();
    if (last) {
      Statement fail(db_,
                     "UPDATE jobs SET state = 'failed', recording = NULL, worker = NULL, lease_until = NULL, error = ?, "
                     "http_status = 503, finished_at = " QV_NOW " WHERE id = ?");
      fail.Bind(why).Bind(id).Run();
    } else {
      Statement again(db_, "UPDATE jobs SET state = 'queued', worker = NULL, lease_until = NULL, error = ? WHERE id = ?");
      again.Bind(why).Bind(id).Run();
    }
    tx.Commit();
    return last ? JobState::Failed : JobState::Queued;
  }

  // Jobs out of attempts must be failed first, since the second update queues every expired job
  // still running, whatever its attempts. The result counts both kinds, but not the submitters
  // cleared afterwards.
  int RequeueExpired(int maxAttempts) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    Statement fail(db_,
                   "UPDATE jobs SET state = 'failed', recording = NULL, worker = NULL, lease_until = NULL, "
                   "error = 'the verification did not finish; try again', http_status = 503, finished_at = " QV_NOW " "
                   "WHERE state = 'running' AND lease_until < " QV_NOW " AND attempts >= ?");
    fail.Bind(maxAttempts).Run();
    int changed = sqlite3_changes(db_);
    Statement again(db_,
                    "UPDATE jobs SET state = 'queued', worker = NULL, lease_until = NULL "
                    "WHERE state = 'running' AND lease_until < " QV_NOW);
    again.Run();
    changed += sqlite3_changes(db_);
    // Turns of addresses that sent nothing for a day start afresh.
    Statement(db_, "DELETE FROM submitters WHERE last_claim < " QV_NOW " - 86400000").Run();
    tx.Commit();
    return changed;
  }

  std::int64_t PendingJobs() override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT COUNT(*) FROM jobs WHERE state IN ('queued', 'running')");
    s.Step();
    return s.Int(0);
  }

  ScorePage ListScores(std::int64_t limit, std::int64_t offset) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this, false);  // the count and the page from one snapshot
    ScorePage page;
    Statement count(db_, "SELECT COUNT(*) FROM runs");
    count.Step();
    page.total = count.Int(0);
    Statement list(db_, "SELECT " + std::string(kRunColumns) + " FROM runs ORDER BY score DESC, id LIMIT ? OFFSET ?");
    list.Bind(limit).Bind(offset);
    // Ranks go on from the offset: with an offset of 20 the first row has rank 21. Equal scores
    // get different ranks, the lower id first.
    std::int64_t rank = offset;
    while (list.Step()) page.runs.push_back({RunFromRow(list), ++rank});
    tx.Commit();
    return page;
  }

  // The rank is one more than the number of runs ahead, under the same order as ListScores. With
  // scores 500 (id 3), 400 (id 5) and 400 (id 9), two runs are ahead of id 9, so its rank is 3.
  // One transaction keeps the run and the count in step.
  std::optional<RankedRun> GetRun(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this, false);
    Statement s(db_, "SELECT " + std::string(kRunColumns) + " FROM runs WHERE id = ?");
    if (!s.Bind(id).Step()) return std::nullopt;
    RankedRun r{RunFromRow(s), 0};
    Statement above(db_, "SELECT COUNT(*) FROM runs WHERE score > ? OR (score = ? AND id < ?)");
    above.Bind(r.run.score).Bind(r.run.score).Bind(id).Step();
    r.rank = above.Int(0) + 1;
    tx.Commit();
    return r;
  }

  std::optional<std::string> GetRecording(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT recording FROM runs WHERE id = ?");
    if (!s.Bind(id).Step()) return std::nullopt;
    return s.Text(0);
  }

  // The run's marks are copied to removed before the row is deleted, since they come from that
  // row. Enqueue then knows the bytes and FinishJob the game. For an unknown id both statements
  // touch nothing and the result is false.
  bool RemoveRun(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    Statement keep(db_, "INSERT INTO removed (run_id, fingerprint, sha256, removed_at) SELECT id, fingerprint, sha256, " QV_NOW
                        " FROM runs WHERE id = ?");
    keep.Bind(id).Run();
    Statement s(db_, "DELETE FROM runs WHERE id = ?");
    s.Bind(id).Run();
    // sqlite3_changes speaks of the latest write, so it has to be read straight after the DELETE.
    const bool removed = sqlite3_changes(db_) > 0;
    tx.Commit();
    return removed;
  }

  // The callback runs with the mutex held and the snapshot open, so it must not call this storage:
  // the mutex is not recursive. Rows are handed over one at a time, and an exception from the
  // callback ends the walk and the transaction.
  void ForEachRun(const std::function<void(const Run&, const std::string&)>& each) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this, false);
    Statement s(db_, "SELECT " + std::string(kRunColumns) + ", recording FROM runs ORDER BY id");
    while (s.Step()) each(RunFromRow(s), s.Text(10));
    tx.Commit();
  }

  // Returns false, changing nothing, when the id, bytes or fingerprint are already in runs or the
  // id belongs to a job. Importing the same run twice is therefore harmless.
  bool ImportRun(const Run& run, const std::string& recording) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    Statement taken(db_,
                    "SELECT 1 FROM runs WHERE id = ? OR sha256 = ? OR fingerprint = ? UNION SELECT 1 FROM jobs WHERE id = ?");
    if (taken.Bind(run.id).Bind(run.sha256).Bind(run.fingerprint).Bind(run.id).Step()) return false;
    taken.Reset();
    // The job the run came from, ended, so that new jobs are numbered after it.
    Statement job(db_,
                  "INSERT INTO jobs (id, state, name, sha256, address, submitted_at, attempts, finished_at) "
                  "VALUES (?, 'accepted', ?, ?, '', ?, 1, ?)");
    // SQLite gives a new row the highest id plus one, so after importing run 41 into an empty
    // database the next job is 42 and cannot clash with it.
    job.Bind(run.id).Bind(run.name).Bind(run.sha256).Bind(run.submittedAt).Bind(run.verifiedAt).Run();
    Statement insert(db_,
                     "INSERT INTO runs (id, name, score, games, length_ms, submitted_at, verified_at, cpu_ms, sha256, recording, "
                     "fingerprint) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(run.id).Bind(run.name).Bind(run.score).Bind(GamesText(run.games)).Bind(run.lengthMs).Bind(run.submittedAt)
        .Bind(run.verifiedAt).Bind(run.cpuMs).Bind(run.sha256).Bind(recording);
    if (run.fingerprint.empty()) {
      insert.BindNull();
    } else {
      insert.Bind(run.fingerprint);
    }
    insert.Run();
    tx.Commit();
    return true;
  }

  // A write committed, as a submission's would be: a full disk or a file
  // that cannot be written shows here, not only one that cannot be read.
  void ProbeWrite() override {
    std::lock_guard lock(mutex_);
    // SQLite skips writing a row that does not change, so the check
    // changes the one value nothing else uses: the file's user version.
    Transaction tx(*this);
    Statement read(db_, "PRAGMA user_version");
    const std::int64_t version = read.Step() ? read.Int(0) : 0;
    read.Reset();
    Exec("PRAGMA user_version = " + std::to_string((version + 1) & 0xffff));
    tx.Commit();
  }

 private:
  // A transaction that rolls back unless committed; a writing one takes the
  // write lock at once, so that two processes on one file never deadlock.
  class Transaction {
   public:
    // If BEGIN itself fails the constructor throws, so no destructor runs and nothing is rolled
    // back.
    explicit Transaction(SqliteStorage& s, bool writes = true) : s_(s) { s_.Exec(writes ? "BEGIN IMMEDIATE" : "BEGIN"); }
    ~Transaction() {
      // The rollback goes straight to SQLite and ignores its result: a Statement could throw, and
      // a destructor may be running because of another exception.
      if (!done_) sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
      s_.Exec("COMMIT");
      // Set only after COMMIT has succeeded, so a failed commit is still rolled back by the
      // destructor.
      done_ = true;
    }

   private:
    SqliteStorage& s_;
    bool done_ = false;
  };

  // Whose the name is (the caller holds the lock, in a transaction).
  NameOwner Owner(const std::string& nameKey, const std::string& skeleton, const std::string& keyHash) {
    Statement same(db_, "SELECT name, key_hash FROM players WHERE name_key = ?");
    // An exact match of the name key settles it. An empty key hash owns nothing, so without a key
    // a name already entered is Taken.
    if (same.Bind(nameKey).Step())
      return {same.Text(1) == keyHash && !keyHash.empty() ? NameOwner::Kind::Yours : NameOwner::Kind::Taken, same.Text(0)};
    Statement alike(db_, "SELECT name, key_hash FROM players WHERE skeleton = ? ORDER BY created_at");
    alike.Bind(skeleton);
    std::optional<std::string> imitated;
    // All names with this skeleton are read, because one belonging to the submitter makes the new
    // name Free even when an older one is another player's. Otherwise the oldest is reported as
    // the name imitated.
    while (alike.Step()) {
      if (alike.Text(1) == keyHash && !keyHash.empty()) return {NameOwner::Kind::Free, {}};  // a name of the submitter's own
      if (!imitated) imitated = alike.Text(0);
    }
    if (imitated) return {NameOwner::Kind::LooksLike, *imitated};
    return {NameOwner::Kind::Free, {}};
  }

  // The id the query finds for `value`, or nothing (the caller holds the lock).
  std::optional<std::int64_t> RunWhere(std::string_view sql, const std::string& value) {
    Statement s(db_, sql);
    if (!s.Bind(value).Step()) return std::nullopt;
    return s.Int(0);
  }

  // A count, of rows matching `value` when the query takes one.
  std::int64_t Count(std::string_view sql, std::optional<std::string> value) {
    Statement s(db_, sql);
    // Callers pass {} for a query without a parameter; that is no value at all, unlike an empty
    // string, which would be bound.
    if (value) s.Bind(*value);
    s.Step();
    return s.Int(0);
  }

  // Runs one fixed statement (no values in it), prepared like any other.
  void Exec(std::string_view sql) { Statement(db_, sql).Run(); }

  int Version() {
    Statement s(db_, "SELECT version FROM schema_version");
    return s.Step() ? static_cast<int>(s.Int(0)) : 0;
  }

  // The version is read under the write lock, so of several processes starting together one
  // migrates and the others then find the work done. All steps commit together: a failure leaves
  // the schema as it was.
  void Migrate() {
    Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    const auto& steps = Migrations();
    const int known = static_cast<int>(steps.size());
    Transaction tx(*this);
    int version = Version();
    if (version > known)
      throw StorageError("the database is at schema version " + std::to_string(version) + ", newer than this service's " +
                         std::to_string(known) + ": upgrade the service");
    // Leaves exactly one row for the UPDATE below to change; a new table has none.
    if (version == 0) {
      Statement(db_, "DELETE FROM schema_version").Run();
      Statement(db_, "INSERT INTO schema_version (version) VALUES (0)").Run();
    }
    // The version is also the index of the next step: at version 1 of 2, steps[1] runs and 2 is
    // stored.
    for (; version < known; ++version) {
      for (std::string_view step : steps[static_cast<std::size_t>(version)]) {
        std::string sql(step);
        const std::string_view placeholder = "@ID_COLUMN@";
        // INTEGER PRIMARY KEY makes the column SQLite's row id, which numbers new jobs by itself.
        if (const auto at = sql.find(placeholder); at != std::string::npos) sql.replace(at, placeholder.size(), "INTEGER PRIMARY KEY");
        Exec(sql);
      }
      Statement(db_, "UPDATE schema_version SET version = ?").Bind(version + 1).Run();
    }
    tx.Commit();
  }

  Connection db_;
  // Held through each operation, since statements and transactions share the one connection. The
  // private helpers expect it to be held and must not lock it again.
  std::mutex mutex_;
};

}  // namespace

// Opening and migrating happen in the constructor, so their exceptions reach the caller and a
// returned storage is at the current schema.
std::unique_ptr<Storage> OpenSqliteStorage(const std::filesystem::path& file) { return std::make_unique<SqliteStorage>(file); }

}  // namespace qv::scores
