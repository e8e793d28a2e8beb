// The database's address, which may hold a password: taken from the
// environment or a file so that it is never on the command line every local
// user can read, and never said back in a message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "finished_game.h"
#include "running_service.h"
#include "support/http_client.h"
#include "support/scratch_dir.h"
#include "test_database.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// The suite's database for `dir`: a PostgreSQL URI in the PostgreSQL build, an SQLite file otherwise.
std::string DatabaseAddress(const fs::path& dir) {
#ifdef QV_TEST_POSTGRES
  return PostgresDatabase(dir.string());
#else
  return (dir / "elsewhere.sqlite").string();
#endif
}

std::string CommandLineOf(pid_t pid) {
  std::string text = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

std::int64_t RunsInTable(const RunningService& s) {
  const auto r = HttpRequest(s.port(), "GET", "/api/scores");
  if (!r || r->status != 200) return -1;
  return nlohmann::json::parse(r->body)["total"].get<std::int64_t>();
}

TEST(DatabaseAddress, ComesFromTheEnvironmentOrAFileAndStaysOffTheCommandLine) {
  ScratchDir dir;
  const std::string address = DatabaseAddress(dir.path());
  {
    RunningService s(dir / "data", {}, {"QV_DATABASE=" + address});
    EXPECT_EQ(CommandLineOf(s.pid()).find(address), std::string::npos);
    const auto r = HttpRequest(s.port(), "POST", "/api/runs?name=secret-keeper", {}, AFinishedGame(), "text/plain");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body << s.Log();
  }
  // The same table through a file only the service may read...
  const auto file = dir.Write("database", "  " + address + " \n");
  chmod(file.c_str(), 0600);
  {
    RunningService s(dir / "data", {"--database-file", file.string()});
    EXPECT_EQ(RunsInTable(s), 1) << s.Log();
    EXPECT_EQ(CommandLineOf(s.pid()).find(address), std::string::npos);
  }
  // ...and on the command line, still taken, and hidden as soon as read.
  {
    RunningService s(dir / "data", {"--database", address});
    EXPECT_EQ(RunsInTable(s), 1) << s.Log();
    EXPECT_EQ(CommandLineOf(s.pid()).find(address), std::string::npos);
  }
#ifndef QV_TEST_POSTGRES
  EXPECT_FALSE(fs::exists(dir / "data" / "scores.sqlite")) << "the default table was made instead";
#endif
}

#ifndef QV_TEST_POSTGRES
// Runs the service with `args` and `environment` ("NAME=value ..."); its exit status and what it printed.
std::pair<int, std::string> RunService(const std::string& environment, const std::string& args) {
  const std::string command = "env " + environment + " '" + std::string(QV_BUILD_DIR) + "/quelvarnostik-scores' " + args + " 2>&1 </dev/null";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {-1, ""};
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int raw = pclose(p);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

TEST(DatabaseAddress, APasswordIsNeverSaidAndAFileOthersMayReadIsRefused) {
  ScratchDir dir;
  const std::string password = "Pw-7f3k2-never-shown";
  const std::string away = "postgresql://scores:" + password + "@127.0.0.1:1/scores?connect_timeout=2";
  const std::string data = " --port 0 --data '" + (dir / "data").string() + "'";
  {
    const auto [status, out] = RunService("QV_DATABASE='" + away + "'", data);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("cannot reach the database"), std::string::npos) << out;
    EXPECT_EQ(out.find(password), std::string::npos) << out;
  }
  {
    const auto [status, out] = RunService("", data + " --database '" + away + "'");
    EXPECT_NE(status, 0);
    EXPECT_EQ(out.find(password), std::string::npos) << out;
  }
  const auto file = dir.Write("database", away + "\n");
  chmod(file.c_str(), 0644);
  {
    const auto [status, out] = RunService("", data + " --database-file '" + file.string() + "'");
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("readable or writable by every user"), std::string::npos) << out;
    EXPECT_EQ(out.find(password), std::string::npos) << out;
  }
  {
    const auto [status, out] = RunService("", data + " --database-file '" + (dir / "none").string() + "'");
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("--database-file"), std::string::npos) << out;
  }
}
#endif

}  // namespace
}  // namespace qv::test
