// The storage interface against a real database file: the table's order and
// ranks, the queue's claims, leases and verdicts, and a reopened file. Each
// backend is one more instantiation of the suite (see kSqlite at the end).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <memory>
#include <string>

#include "storage/pg_storage.h"
#include "storage/schema.h"
#include "storage/sqlite_storage.h"
#include "storage/storage.h"
#include "support/scratch_dir.h"
#include "test_database.h"

namespace qv::scores {
namespace {

using namespace std::chrono_literals;

// A submission; its name's forms and key hash only where a test needs them.
Submission Sub(std::string name, std::string recording, std::string sha, std::string address, UnixMs at, std::string nameKey = {},
               std::string skeleton = {}, std::string keyHash = {}) {
  Submission s;
  s.name = std::move(name), s.recording = std::move(recording), s.sha256 = std::move(sha), s.address = std::move(address);
  s.submittedAt = at, s.nameKey = std::move(nameKey), s.skeleton = std::move(skeleton), s.keyHash = std::move(keyHash);
  return s;
}

// A backend for the suite: opens (or reopens) the database kept in `dir`,
// and runs plain SQL on it (to make what an older service left behind).
struct Backend {
  std::string name;
  std::function<std::unique_ptr<Storage>(const test::ScratchDir& dir)> open;
  std::function<void(const test::ScratchDir& dir, const std::string& sql)> exec;
};

void PrintTo(const Backend& backend, std::ostream* os) { *os << backend.name; }

class StorageTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { db_ = GetParam().open(dir_); }
  void Reopen() {
    db_.reset();
    db_ = GetParam().open(dir_);
  }

  // Queues a submission of `recording` and verifies it as `verdict` says; the job's id.
  std::int64_t Verified(const std::string& name, const std::string& recording, const Verdict& verdict, UnixMs at = 1000) {
    const auto queued = db_->Enqueue(Sub(name, recording, "sha-" + recording, "192.0.2.1", at));
    EXPECT_EQ(queued.kind, EnqueueResult::Kind::Queued);
    const auto job = db_->ClaimJob("w", 60s);
    EXPECT_TRUE(job && job->id == queued.id);
    EXPECT_TRUE(db_->FinishJob(queued.id, "w", verdict));
    return queued.id;
  }
  // Queues `sub` and takes it at once as worker "w".
  std::int64_t Claimed(const Submission& sub) {
    const auto queued = db_->Enqueue(sub);
    EXPECT_EQ(queued.kind, EnqueueResult::Kind::Queued);
    const auto job = db_->ClaimJob("w", 60s);
    EXPECT_TRUE(job && job->id == queued.id);
    return queued.id;
  }
  static Verdict Accepted(std::vector<int> games, std::string fingerprint = {}) {
    Verdict v;
    v.state = JobState::Accepted;
    v.games = std::move(games);
    v.lengthMs = 40'000;
    v.cpuMs = 12;
    v.fingerprint = std::move(fingerprint);
    return v;
  }

  test::ScratchDir dir_;
  std::unique_ptr<Storage> db_;
};

TEST_P(StorageTest, TheTableRanksBestFirstAndEqualScoresInSubmissionOrder) {
  const auto a = Verified("ann", "r1", Accepted({10, 40}));
  const auto b = Verified("bob", "r2", Accepted({70}));
  const auto c = Verified("cy", "r3", Accepted({40, 5}));
  const auto d = Verified("<b>&", "r4", Accepted({3}));

  const ScorePage all = db_->ListScores(10, 0);
  EXPECT_EQ(all.total, 4);
  ASSERT_EQ(all.runs.size(), 4u);
  const std::vector<std::int64_t> order = {b, a, c, d};
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(all.runs[i].run.id, order[i]);
    EXPECT_EQ(all.runs[i].rank, static_cast<std::int64_t>(i) + 1);
  }
  EXPECT_EQ(all.runs[1].run.score, 40);  // the best game of the recording
  EXPECT_EQ(all.runs[1].run.games, (std::vector<int>{10, 40}));
  EXPECT_EQ(all.runs[3].run.name, "<b>&");  // stored as given

  const ScorePage second = db_->ListScores(2, 2);
  ASSERT_EQ(second.runs.size(), 2u);
  EXPECT_EQ(second.runs[0].run.id, c);
  EXPECT_EQ(second.runs[0].rank, 3);
  EXPECT_EQ(db_->GetRun(c)->rank, 3);
  EXPECT_EQ(db_->GetRecording(c), "r3");

  EXPECT_TRUE(db_->RemoveRun(b));
  EXPECT_FALSE(db_->RemoveRun(b));
  EXPECT_EQ(db_->GetRun(a)->rank, 1);
  EXPECT_FALSE(db_->GetRun(b));
  EXPECT_FALSE(db_->GetRecording(b));
}

TEST_P(StorageTest, ASubmissionIsQueuedOnceAndItsVerdictRemembered) {
  const Submission sub = Sub("ann", "rec", "sha-a", "192.0.2.1", 5);
  const auto first = db_->Enqueue(sub);
  EXPECT_EQ(first.kind, EnqueueResult::Kind::Queued);
  EXPECT_EQ(db_->GetJob(first.id)->state, JobState::Queued);
  EXPECT_EQ(db_->PendingJobs(), 1);
  // The same bytes again while they wait: the same job.
  const auto again = db_->Enqueue(sub);
  EXPECT_EQ(again.kind, EnqueueResult::Kind::Pending);
  EXPECT_EQ(again.id, first.id);

  const auto job = db_->ClaimJob("w1", 60s);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->recording, "rec");
  EXPECT_EQ(job->attempts, 1);
  EXPECT_FALSE(db_->ClaimJob("w2", 60s));  // nothing else waits
  Verdict refused;
  refused.state = JobState::Refused;
  refused.httpStatus = 422;
  refused.error = "line 3: unknown key 'q!'";
  EXPECT_TRUE(db_->FinishJob(job->id, "w1", refused));
  EXPECT_EQ(db_->PendingJobs(), 0);
  const auto ended = db_->GetJob(first.id);
  EXPECT_EQ(ended->state, JobState::Refused);
  EXPECT_EQ(ended->error, refused.error);
  EXPECT_EQ(ended->httpStatus, 422);
  EXPECT_EQ(db_->ListScores(10, 0).total, 0);
  // Refused bytes are not replayed again.
  EXPECT_EQ(db_->Enqueue(sub).kind, EnqueueResult::Kind::Refused);

  // Accepted bytes are in the table: a second submission of them is refused as such.
  const auto id = Verified("bob", "good", Accepted({9}));
  const auto dup = db_->Enqueue(Sub("cy", "good", "sha-good", "192.0.2.2", 30));
  EXPECT_EQ(dup.kind, EnqueueResult::Kind::InTable);
  EXPECT_EQ(dup.id, id);
  EXPECT_EQ(db_->GetJob(id)->state, JobState::Accepted);
}

// Leases run on the database's clock: these wait for them in real time.
TEST_P(StorageTest, AnExpiredLeaseGoesBackToTheQueueAndTheLateWorkerWritesNothing) {
  const auto queued = db_->Enqueue(Sub("ann", "rec", "sha", "192.0.2.1", 0));
  ASSERT_TRUE(db_->ClaimJob("dead", 300ms));
  EXPECT_EQ(db_->RequeueExpired(3), 0);  // still held
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(db_->RequeueExpired(3), 1);
  EXPECT_EQ(db_->GetJob(queued.id)->state, JobState::Queued);

  const auto retaken = db_->ClaimJob("alive", 60s);
  ASSERT_TRUE(retaken);
  EXPECT_EQ(retaken->attempts, 2);
  EXPECT_FALSE(db_->FinishJob(queued.id, "dead", Accepted({1})));  // its lease is gone
  EXPECT_TRUE(db_->FinishJob(queued.id, "alive", Accepted({5})));
  EXPECT_EQ(db_->ListScores(10, 0).total, 1);
  EXPECT_EQ(db_->GetRun(queued.id)->run.score, 5);

  // A job whose every claim dies fails after the last allowed attempt, as
  // the service's failure (503), never as the recording's refusal.
  const auto poison = db_->Enqueue(Sub("eve", "slow", "sha-slow", "192.0.2.9", 2000));
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(db_->ClaimJob("w", 10ms));
    std::this_thread::sleep_for(30ms);
    db_->RequeueExpired(3);
  }
  const auto failed = db_->GetJob(poison.id);
  EXPECT_EQ(failed->state, JobState::Failed);
  EXPECT_EQ(failed->httpStatus, 503);
  EXPECT_FALSE(db_->ClaimJob("w", 10ms));
  // The same bytes may come again.
  EXPECT_EQ(db_->Enqueue(Sub("eve", "slow", "sha-slow", "192.0.2.9", 3000)).kind, EnqueueResult::Kind::Queued);
}

TEST_P(StorageTest, AJobTheServiceCouldNotVerifyGoesBackToTheQueueNeverRefused) {
  const auto id = Claimed(Sub("ann", "rec", "sha-rec", "192.0.2.1", 0));
  EXPECT_FALSE(db_->ReturnJob(id, "someone else", "killed", 3));
  EXPECT_EQ(db_->ReturnJob(id, "w", "the replay was stopped by signal 9", 3), JobState::Queued);
  const auto again = db_->ClaimJob("w2", 60s);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, id);
  EXPECT_EQ(again->attempts, 2);
  EXPECT_EQ(db_->ReturnJob(id, "w2", "the runner could not start", 2), JobState::Failed);
  const auto failed = db_->GetJob(id);
  EXPECT_EQ(failed->state, JobState::Failed);
  EXPECT_EQ(failed->httpStatus, 503);
  EXPECT_EQ(db_->Enqueue(Sub("ann", "rec", "sha-rec", "192.0.2.1", 5)).kind, EnqueueResult::Kind::Queued);
}

TEST_P(StorageTest, AGameIsEnteredOnceAndWhatTheKeeperRemovesStaysOut) {
  const auto first = Verified("ann", "rec", Accepted({50}, "game-1"));
  // Other bytes, the same game: refused as a copy naming the entry.
  const auto copy = Claimed(Sub("bob", "rec with a comment", "sha-copy", "192.0.2.2", 10));
  ASSERT_TRUE(db_->FinishJob(copy, "w", Accepted({50}, "game-1")));
  auto job = db_->GetJob(copy);
  EXPECT_EQ(job->state, JobState::Refused);
  EXPECT_EQ(job->httpStatus, 409);
  EXPECT_EQ(job->otherId, first);
  EXPECT_EQ(db_->ListScores(10, 0).total, 1);
  // Those bytes are not replayed again; the first's bytes are found in the table.
  EXPECT_EQ(db_->Enqueue(Sub("cy", "rec with a comment", "sha-copy", "192.0.2.3", 20)).kind, EnqueueResult::Kind::Refused);
  EXPECT_EQ(db_->Enqueue(Sub("cy", "rec", "sha-rec", "192.0.2.3", 20)).kind, EnqueueResult::Kind::InTable);

  // Removed: its bytes are refused at once, its game after the replay.
  ASSERT_TRUE(db_->RemoveRun(first));
  const auto resent = db_->Enqueue(Sub("ann", "rec", "sha-rec", "192.0.2.1", 30));
  EXPECT_EQ(resent.kind, EnqueueResult::Kind::Removed);
  EXPECT_EQ(resent.id, first);
  const auto edited = Claimed(Sub("ann", "rec, edited", "sha-edited", "192.0.2.1", 40));
  ASSERT_TRUE(db_->FinishJob(edited, "w", Accepted({50}, "game-1")));
  job = db_->GetJob(edited);
  EXPECT_EQ(job->httpStatus, 410);
  EXPECT_EQ(job->otherId, first);
  // Another game is welcome.
  const auto other = Claimed(Sub("ann", "another", "sha-another", "192.0.2.1", 50));
  ASSERT_TRUE(db_->FinishJob(other, "w", Accepted({20}, "game-2")));
  EXPECT_EQ(db_->GetJob(other)->state, JobState::Accepted);
  EXPECT_EQ(db_->GetRun(other)->run.fingerprint, "game-2");
}

TEST_P(StorageTest, ANameIsItsFirstPlayersAndALookalikeIsNobodysToTake) {
  using Kind = NameOwner::Kind;
  EXPECT_EQ(db_->FindNameOwner("topper", "topper", "key-a").kind, Kind::Free);
  // Two submissions under a free name: the first accepted takes it.
  const auto a = Claimed(Sub("Topper", "r1", "sha-1", "192.0.2.1", 0, "topper", "topper", "key-a"));
  const auto b = Claimed(Sub("TOPPER", "r2", "sha-2", "192.0.2.2", 0, "topper", "topper", "key-b"));
  ASSERT_TRUE(db_->FinishJob(a, "w", Accepted({10}, "g1")));
  ASSERT_TRUE(db_->FinishJob(b, "w", Accepted({20}, "g2")));
  EXPECT_TRUE(db_->GetJob(a)->named);
  const auto lost = db_->GetJob(b);
  EXPECT_EQ(lost->httpStatus, 403);
  EXPECT_NE(lost->error.find("'Topper'"), std::string::npos) << lost->error;
  EXPECT_EQ(db_->ListScores(10, 0).total, 1);
  // The same bytes under a name of their own are not held against them.
  const auto bee = Claimed(Sub("Bee", "r2", "sha-2", "192.0.2.2", 1, "bee", "bee", "key-b"));
  ASSERT_TRUE(db_->FinishJob(bee, "w", Accepted({20}, "g2")));
  EXPECT_EQ(db_->GetJob(bee)->state, JobState::Accepted);

  EXPECT_EQ(db_->FindNameOwner("topper", "topper", "key-a").kind, Kind::Yours);
  const auto taken = db_->FindNameOwner("topper", "topper", "key-b");
  EXPECT_EQ(taken.kind, Kind::Taken);
  EXPECT_EQ(taken.name, "Topper");
  EXPECT_EQ(db_->FindNameOwner("topper", "topper", "").kind, Kind::Taken);
  // A lookalike: refused, unless the submitter holds the name it looks like.
  const auto alike = db_->FindNameOwner("\xd1\x82opper", "topper", "key-b");
  EXPECT_EQ(alike.kind, Kind::LooksLike);
  EXPECT_EQ(alike.name, "Topper");
  EXPECT_EQ(db_->FindNameOwner("\xd1\x82opper", "topper", "key-a").kind, Kind::Free);
  // A later name of the first player's (their key) is theirs too.
  const auto c = Claimed(Sub("T0pper", "r3", "sha-3", "192.0.2.1", 2, "t0pper", "topper", "key-a"));
  ASSERT_TRUE(db_->FinishJob(c, "w", Accepted({5}, "g3")));
  EXPECT_EQ(db_->GetJob(c)->state, JobState::Accepted);
  EXPECT_EQ(db_->FindNameOwner("t0pper", "topper", "key-a").kind, Kind::Yours);
}

TEST_P(StorageTest, TheQueueHoldsAFewJobsASubmitterAndTakesTurnsBySubmitter) {
  const QueueLimits limits{3, 2, 8};
  const auto sub = [](const std::string& tag, const std::string& address, const std::string& name) {
    return Sub(name, tag, "sha-" + tag, address, 0, name, name, "k");
  };
  std::vector<std::int64_t> flood;
  for (int i = 0; i < 3; ++i) flood.push_back(db_->Enqueue(sub("long" + std::to_string(i), "192.0.2.1", "n" + std::to_string(i)), limits).id);
  EXPECT_EQ(db_->Enqueue(sub("long3", "192.0.2.1", "n3"), limits).kind, EnqueueResult::Kind::SubmitterBusy);
  EXPECT_EQ(db_->Enqueue(sub("x1", "192.0.2.5", "same"), limits).kind, EnqueueResult::Kind::Queued);
  EXPECT_EQ(db_->Enqueue(sub("x2", "192.0.2.6", "same"), limits).kind, EnqueueResult::Kind::Queued);
  EXPECT_EQ(db_->Enqueue(sub("x3", "192.0.2.7", "same"), limits).kind, EnqueueResult::Kind::NameBusy);
  const auto shortGame = db_->Enqueue(sub("short", "198.51.100.1", "quick"), limits).id;

  // The flooder's first job is taken; the next worker takes another
  // submitter's, however many the flooder has waiting ahead of it.
  EXPECT_EQ(db_->ClaimJob("w1", 60s)->id, flood[0]);
  const auto second = db_->ClaimJob("w2", 60s);
  ASSERT_TRUE(second);
  EXPECT_NE(second->id, flood[1]);
  std::vector<std::int64_t> order = {flood[0], second->id};
  while (const auto next = db_->ClaimJob("w3", 60s)) order.push_back(next->id);
  ASSERT_EQ(order.size(), 6u);
  EXPECT_LT(std::find(order.begin(), order.end(), shortGame), std::find(order.begin(), order.end(), flood[1]));
  EXPECT_EQ(order.back(), flood[2]);  // the flooder's turns come last

  // The whole queue: refused at once; a job that ends makes room.
  for (int i = 0; i < 2; ++i) db_->Enqueue(sub("more" + std::to_string(i), "203.0.113." + std::to_string(i), "m" + std::to_string(i)), limits);
  EXPECT_EQ(db_->Enqueue(sub("full", "203.0.113.9", "full"), limits).kind, EnqueueResult::Kind::QueueFull);
  ASSERT_TRUE(db_->FinishJob(flood[0], "w1", Accepted({1}, "f0")));
  EXPECT_EQ(db_->Enqueue(sub("full", "203.0.113.9", "full"), limits).kind, EnqueueResult::Kind::Queued);
}

TEST_P(StorageTest, EverySubmissionCountsAgainstItsAddresssLimitForAMinute) {
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(db_->Admit("192.0.2.1", 3)) << i;
  EXPECT_FALSE(db_->Admit("192.0.2.1", 3));
  EXPECT_TRUE(db_->Admit("192.0.2.2", 3));  // another address
  EXPECT_TRUE(db_->Admit("192.0.2.1", 0));  // no limit
  // Another process on the same database counts the same submissions.
  auto other = GetParam().open(dir_);
  EXPECT_FALSE(other->Admit("192.0.2.1", 3));
  EXPECT_TRUE(other->Admit("192.0.2.2", 3));
  EXPECT_FALSE(db_->Admit("192.0.2.2", 2));
}

TEST_P(StorageTest, ADatabaseOfTheFirstSchemaIsUpgradedInPlace) {
  db_.reset();
  test::ScratchDir old;
  // What the first version of the service made: its schema and a run.
  GetParam().exec(old, "CREATE TABLE schema_version (version INTEGER NOT NULL)");
  GetParam().exec(old, "INSERT INTO schema_version (version) VALUES (1)");
  for (std::string_view step : Migrations()[0]) {
    std::string sql(step);
    if (const auto at = sql.find("@ID_COLUMN@"); at != std::string::npos)
      sql.replace(at, 11, GetParam().name == "Sqlite" ? "INTEGER PRIMARY KEY" : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    GetParam().exec(old, sql);
  }
  GetParam().exec(old, "INSERT INTO jobs (id, state, name, sha256, address, submitted_at, attempts) VALUES (7, 'accepted', 'ann', 'sha-old', '', 1, 1)");
  GetParam().exec(old, "INSERT INTO runs (id, name, score, games, length_ms, submitted_at, verified_at, cpu_ms, sha256, recording) "
                       "VALUES (7, 'ann', 30, '30', 1000, 1, 2, 3, 'sha-old', 'old recording')");
  GetParam().exec(old, "INSERT INTO jobs (state, name, sha256, recording, address, submitted_at) VALUES ('queued', 'bob', 'sha-q', 'q', '192.0.2.1', 5)");
  auto upgraded = GetParam().open(old);
  EXPECT_EQ(upgraded->SchemaVersion(), static_cast<int>(Migrations().size()));
  const auto run = upgraded->GetRun(7);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->run.score, 30);
  EXPECT_EQ(run->run.fingerprint, "");
  // The job queued before the upgrade is verified after it.
  const auto job = upgraded->ClaimJob("w", 60s);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->name, "bob");
  EXPECT_TRUE(upgraded->FinishJob(job->id, "w", Accepted({40}, "g")));
  EXPECT_EQ(upgraded->ListScores(10, 0).runs[0].run.name, "bob");
  EXPECT_TRUE(upgraded->RemoveRun(7));
  EXPECT_EQ(upgraded->Enqueue(Sub("ann", "old recording", "sha-old", "192.0.2.1", 9)).kind, EnqueueResult::Kind::Removed);
}

TEST_P(StorageTest, AReopenedDatabaseKeepsItsTableAndNumbersOnFromIt) {
  const auto a = Verified("ann", "r1", Accepted({10}));
  const auto pending = db_->Enqueue(Sub("bob", "r2", "sha-r2", "192.0.2.1", 5));
  const int version = db_->SchemaVersion();
  EXPECT_GE(version, 1);
  Reopen();
  EXPECT_EQ(db_->SchemaVersion(), version);
  EXPECT_EQ(db_->GetRun(a)->run.name, "ann");
  EXPECT_EQ(db_->GetJob(pending.id)->state, JobState::Queued);  // nothing accepted is lost
  const auto next = db_->Enqueue(Sub("cy", "r3", "sha-r3", "192.0.2.1", 6));
  EXPECT_GT(next.id, pending.id);
}

TEST_P(StorageTest, RunsCopiedIntoAnotherTableKeepTheirIdsAndRanks) {
  Verified("ann", "r1", Accepted({10}));
  Verified("bob", "r2", Accepted({30, 2}));
  test::ScratchDir otherDir;
  auto other = GetParam().open(otherDir);
  int copied = 0;
  db_->ForEachRun([&](const qv::scores::Run& run, const std::string& recording) { copied += other->ImportRun(run, recording) ? 1 : 0; });
  EXPECT_EQ(copied, 2);
  db_->ForEachRun([&](const qv::scores::Run& run, const std::string& recording) { EXPECT_FALSE(other->ImportRun(run, recording)); });
  const auto mine = db_->ListScores(10, 0), theirs = other->ListScores(10, 0);
  ASSERT_EQ(theirs.runs.size(), mine.runs.size());
  for (std::size_t i = 0; i < mine.runs.size(); ++i) {
    EXPECT_EQ(theirs.runs[i].run.id, mine.runs[i].run.id);
    EXPECT_EQ(theirs.runs[i].rank, mine.runs[i].rank);
    EXPECT_EQ(theirs.runs[i].run.games, mine.runs[i].run.games);
    EXPECT_EQ(other->GetRecording(mine.runs[i].run.id), db_->GetRecording(mine.runs[i].run.id));
  }
  // New submissions are numbered after the copied runs.
  EXPECT_GT(other->Enqueue(Sub("cy", "r3", "sha-r3", "192.0.2.1", 6)).id, mine.runs[0].run.id);
}

#ifdef QV_TEST_POSTGRES
const Backend kPostgres{"Postgres",
                        [](const test::ScratchDir& dir) { return OpenPostgresStorage({test::PostgresDatabase(dir.path().string()), 4}); },
                        [](const test::ScratchDir& dir, const std::string& sql) {
                          pqxx::connection c(test::PostgresDatabase(dir.path().string()));
                          pqxx::nontransaction tx(c);
                          tx.exec0(sql);
                        }};
INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::Values(kPostgres), [](const auto& info) { return info.param.name; });
#else
const Backend kSqlite{"Sqlite", [](const test::ScratchDir& dir) { return OpenSqliteStorage(dir / "scores.sqlite"); },
                      [](const test::ScratchDir& dir, const std::string& sql) {
                        sqlite3* db = nullptr;
                        ASSERT_EQ(sqlite3_open((dir / "scores.sqlite").c_str(), &db), SQLITE_OK);
                        char* error = nullptr;
                        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
                        sqlite3_free(error);
                        sqlite3_close(db);
                      }};
INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::Values(kSqlite), [](const auto& info) { return info.param.name; });

#endif

#ifndef QV_TEST_POSTGRES
TEST(SqliteStorage, RefusesADatabaseFromANewerServiceAndAFileThatIsNotOne) {
  test::ScratchDir dir;
  { OpenSqliteStorage(dir / "new.sqlite"); }
  {
    // What a later version of the service would leave behind.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "new.sqlite").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 999", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  try {
    OpenSqliteStorage(dir / "new.sqlite");
    FAIL() << "a newer schema was opened";
  } catch (const StorageError& e) {
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
  dir.Write("junk.sqlite", std::string(4096, 'x'));
  EXPECT_THROW(OpenSqliteStorage(dir / "junk.sqlite"), StorageError);
}
#endif

}  // namespace
}  // namespace qv::scores
