/*
 * Chooses a storage backend from one database string, masks that string's password in logs and
 * messages, and copies one table into another. A string that is not a PostgreSQL URI is taken as
 * an SQLite file. DatabaseForLog masks the string itself, while WithoutPassword first collects the
 * passwords in it and then masks them in another text. CopyTable imports first and then reads both
 * tables through ForEachRanked, so its report is returned only when ids, ranks and totals agree.
 */
#include "open_storage.h"

#include <vector>

#include "pg_storage.h"
#include "sqlite_storage.h"

namespace qv::scores {

std::unique_ptr<Storage> OpenStorage(const std::string& database, const OpenOptions& options) {
  if (!IsPostgresUri(database)) return OpenSqliteStorage(database);
  PostgresOptions pg;
  pg.uri = database;
  pg.connections = options.connections;
  pg.application = options.application;
  return OpenPostgresStorage(pg);
}

std::string DatabaseForLog(const std::string& database) {
  if (!IsPostgresUri(database)) return database;
  std::string text = database;
  const auto start = text.find("://") + 3;
  const auto end = text.find_first_of("/?", start);
  // The last @ before the path or query ends the user part, so a password may hold an @ itself. In
  // ann@db:5432 the colon follows the @ and belongs to the port, so it is left alone.
  const auto at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at != std::string::npos && at >= start) {
    const auto colon = text.find(':', start);
    if (colon != std::string::npos && colon < at) text.replace(colon, at - colon, ":***");
  }
  for (auto p = text.find("password="); p != std::string::npos; p = text.find("password=", p + 1)) {
    const auto stop = text.find('&', p);
    text.replace(p + 9, (stop == std::string::npos ? text.size() : stop) - p - 9, "***");
  }
  return text;
}

std::string WithoutPassword(std::string text, const std::string& database) {
  // A URI's user:password@, and password=... in a URI's query or a
  // keyword/value connection string (quoted or not).
  std::vector<std::string> secrets;
  if (IsPostgresUri(database)) {
    const auto start = database.find("://") + 3;
    const auto end = database.find_first_of("/?", start);
    const auto at = database.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= start) {
      const auto colon = database.find(':', start);
      if (colon != std::string::npos && colon < at) secrets.push_back(database.substr(colon + 1, at - colon - 1));
    }
  }
  for (auto p = database.find("password="); p != std::string::npos; p = database.find("password=", p + 1)) {
    std::size_t from = p + 9;
    const bool quoted = from < database.size() && database[from] == '\'';
    if (quoted) ++from;
    // From password='a b' this takes a b, up to the closing quote; an unquoted value stops at a
    // space or &.
    const auto stop = database.find_first_of(quoted ? "'" : "& ", from);
    secrets.push_back(database.substr(from, (stop == std::string::npos ? database.size() : stop) - from));
  }
  for (const auto& secret : secrets) {
    // An empty secret would match at each position while each replacement lengthens the text, so
    // the loop below would not end.
    if (secret.empty()) continue;
    // The search goes on past the three stars just written; otherwise a password of * would be
    // found in them again without end.
    for (auto p = text.find(secret); p != std::string::npos; p = text.find(secret, p + 3)) text.replace(p, secret.size(), "***");
  }
  return text;
}

namespace {

// Every entry of a table in rank order, a page at a time.
void ForEachRanked(Storage& s, const std::function<void(const ScorePage&, const RankedRun&)>& each) {
  constexpr std::int64_t kPage = 500;
  for (std::int64_t offset = 0;; offset += kPage) {
    // A short page ends the walk: 1200 runs take pages of 500, 500 and 200, and exactly 1000 take
    // a third, empty one.
    const ScorePage page = s.ListScores(kPage, offset);
    for (const auto& r : page.runs) each(page, r);
    if (static_cast<std::int64_t>(page.runs.size()) < kPage) return;
  }
}

}  // namespace

CopyReport CopyTable(Storage& from, Storage& to) {
  CopyReport report;
  from.ForEachRun([&](const Run& run, const std::string& recording) {
    ++report.total;
    if (to.ImportRun(run, recording)) {
      ++report.copied;
      return;
    }
    // The run was not imported: it counts as present only if the destination holds the same sha256
    // under the same id. The same recording under another id is a conflict too.
    const auto there = to.GetRun(run.id);
    if (!there || there->run.sha256 != run.sha256)
      throw StorageError("run " + std::to_string(run.id) + " cannot be copied: the destination holds another run with its id or recording");
    ++report.present;
  });
  // Rank for rank, the two tables must now read the same.
  std::vector<std::pair<std::int64_t, std::int64_t>> source;  // id, rank
  std::int64_t sourceTotal = 0, destinationTotal = 0;
  ForEachRanked(from, [&](const ScorePage& page, const RankedRun& r) {
    sourceTotal = page.total;
    source.emplace_back(r.run.id, r.rank);
  });
  std::size_t i = 0;
  ForEachRanked(to, [&](const ScorePage& page, const RankedRun& r) {
    destinationTotal = page.total;
    // Entries past the source's end are passed over here and left to the totals: with 3 runs
    // against 4, the fourth is skipped and the unequal totals throw below.
    if (i < source.size() && (source[i].first != r.run.id || source[i].second != r.rank))
      throw StorageError("after the copy, rank " + std::to_string(r.rank) + " is run " + std::to_string(r.run.id) +
                         " in the destination but run " + std::to_string(source[i].first) + " in the source");
    ++i;
  });
  if (sourceTotal != destinationTotal)
    throw StorageError("after the copy the destination holds " + std::to_string(destinationTotal) + " runs, the source " +
                       std::to_string(sourceTotal) + ": it held runs of its own before");
  return report;
}

}  // namespace qv::scores
