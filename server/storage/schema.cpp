#include "schema.h"

#include <sstream>

namespace qv::scores {

const std::vector<std::vector<std::string_view>>& Migrations() {
  static const std::vector<std::vector<std::string_view>> steps = {
      // 1: the queue of submissions and the table of verified runs. A run
      // keeps its job's id; a job's recording is dropped once it ends.
      {
          R"(CREATE TABLE jobs (
               id @ID_COLUMN@,
               state TEXT NOT NULL,
               name TEXT NOT NULL,
               sha256 TEXT NOT NULL,
               recording TEXT,
               address TEXT NOT NULL,
               submitted_at BIGINT NOT NULL,
               worker TEXT,
               lease_until BIGINT,
               attempts INTEGER NOT NULL DEFAULT 0,
               error TEXT,
               http_status INTEGER,
               finished_at BIGINT))",
          "CREATE INDEX jobs_by_state ON jobs (state, id)",
          "CREATE INDEX jobs_by_sha256 ON jobs (sha256)",
          R"(CREATE TABLE runs (
               id BIGINT PRIMARY KEY,
               name TEXT NOT NULL,
               score INTEGER NOT NULL,
               games TEXT NOT NULL,
               length_ms BIGINT NOT NULL,
               submitted_at BIGINT NOT NULL,
               verified_at BIGINT NOT NULL,
               cpu_ms BIGINT NOT NULL,
               sha256 TEXT NOT NULL UNIQUE,
               recording TEXT NOT NULL))",
          "CREATE INDEX runs_by_rank ON runs (score DESC, id)",
      },
      // 2: a game is entered once, by its player; the queue takes turns.
      // Each run keeps its best game's fingerprint (the runs entered before
      // have none); what the keeper removes is remembered; each name keeps
      // the hash of its player's key and its skeleton; each job keeps what
      // its verdict is checked against, and each address when its last job
      // was taken, for the workers' turns; each submission is counted for the
      // rate limit, in the database that every front-end shares.
      {
          "ALTER TABLE runs ADD COLUMN fingerprint TEXT",
          "CREATE UNIQUE INDEX runs_by_fingerprint ON runs (fingerprint)",
          "ALTER TABLE jobs ADD COLUMN name_key TEXT NOT NULL DEFAULT ''",
          "ALTER TABLE jobs ADD COLUMN skeleton TEXT NOT NULL DEFAULT ''",
          "ALTER TABLE jobs ADD COLUMN key_hash TEXT NOT NULL DEFAULT ''",
          "ALTER TABLE jobs ADD COLUMN other_id BIGINT",
          "ALTER TABLE jobs ADD COLUMN named INTEGER NOT NULL DEFAULT 0",
          "ALTER TABLE jobs ADD COLUMN last_worker TEXT",
          "CREATE INDEX jobs_by_address ON jobs (state, address)",
          "CREATE INDEX jobs_by_name ON jobs (state, name_key)",
          R"(CREATE TABLE players (
               name_key TEXT PRIMARY KEY,
               skeleton TEXT NOT NULL,
               name TEXT NOT NULL,
               key_hash TEXT NOT NULL,
               created_at BIGINT NOT NULL))",
          "CREATE INDEX players_by_skeleton ON players (skeleton)",
          R"(CREATE TABLE removed (
               run_id BIGINT NOT NULL,
               fingerprint TEXT,
               sha256 TEXT NOT NULL,
               removed_at BIGINT NOT NULL))",
          "CREATE INDEX removed_by_fingerprint ON removed (fingerprint)",
          "CREATE INDEX removed_by_sha256 ON removed (sha256)",
          "CREATE TABLE submitters (address TEXT PRIMARY KEY, last_claim BIGINT NOT NULL)",
          "CREATE TABLE submissions (address TEXT NOT NULL, at BIGINT NOT NULL)",
          "CREATE INDEX submissions_by_address ON submissions (address, at)",
          "CREATE INDEX submissions_by_time ON submissions (at)",
      },
  };
  return steps;
}

const char* JobStateName(JobState state) {
  switch (state) {
    case JobState::Queued: return "queued";
    case JobState::Running: return "running";
    case JobState::Accepted: return "accepted";
    case JobState::Refused: return "refused";
    case JobState::Failed: return "failed";
  }
  return "failed";
}

JobState StateFromName(std::string_view name) {
  for (JobState s : {JobState::Queued, JobState::Running, JobState::Accepted, JobState::Refused, JobState::Failed})
    if (name == JobStateName(s)) return s;
  return JobState::Failed;
}

std::string GamesText(const std::vector<int>& games) {
  std::string text;
  for (int g : games) text += (text.empty() ? "" : " ") + std::to_string(g);
  return text;
}

std::vector<int> GamesFromText(const std::string& text) {
  std::vector<int> games;
  std::istringstream in(text);
  for (int g; in >> g;) games.push_back(g);
  return games;
}

}  // namespace qv::scores
