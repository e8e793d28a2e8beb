#include "verifier.h"

#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "recording_check.h"

namespace qv::scores {
namespace {

// A fresh private folder under `root`, removed with everything in it when
// this goes.
class RunFolder {
 public:
  explicit RunFolder(const std::filesystem::path& root) {
    std::filesystem::create_directories(root);
    std::string pattern = (root / "run-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "cannot make a folder in " + root.string());
    path_ = pattern;
  }
  ~RunFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_ / "work", std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f.flush()) throw std::runtime_error("cannot write " + path.string());
}

// The runner's working folder: the character set and the recording
// (kRecording), readable by all and written by none, inside the run's
// private folder. The runner reads them by their names in its current
// folder, so it needs no way through the folders above, even as another user.
constexpr const char* kRecording = "recording.txt";
std::filesystem::path MakeWorkFolder(const RunFolder& folder, const VerifierConfig& config, std::string_view recording) {
  namespace fs = std::filesystem;
  const auto work = folder.path() / "work";
  fs::create_directory(work);
  fs::copy_file(config.charset, work / "CHARSET.BSV");
  WriteFile(work / kRecording, recording);
  const auto readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(work / "CHARSET.BSV", readable);
  fs::permissions(work / kRecording, readable);
  fs::permissions(work, readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  return work;
}

// A folder inside the working folder where the replay user may write (the movie).
std::filesystem::path MakeOutputFolder(const std::filesystem::path& work, const VerifierConfig& config) {
  namespace fs = std::filesystem;
  const auto output = work / "out";
  fs::permissions(work, fs::perms::owner_write, fs::perm_options::add);
  fs::create_directory(output);
  fs::permissions(work, fs::perms::owner_write, fs::perm_options::remove);
  if (config.replayUser && geteuid() == 0 && chown(output.c_str(), config.replayUser->uid, config.replayUser->gid) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot give the movie's folder to the replay user");
  return output;
}

Confinement ConfinementFor(const VerifierConfig& config, std::filesystem::path writable = {}) {
  Confinement c;
  c.user = config.replayUser;
  c.writable = std::move(writable);
  return c;
}

ChildLimits LimitsFor(const VerifierConfig& config) {
  ChildLimits limits;
  limits.cpuSeconds = config.cpuSeconds;
#if defined(__SANITIZE_ADDRESS__)
  limits.addressSpace = 0;  // AddressSanitizer's shadow memory is a reservation of terabytes
#else
  limits.addressSpace = config.memoryBytes;
#endif
  limits.wall = config.wall;
  return limits;
}

// The first line of `text`, without the program's name in front.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  const std::string prefix = "quelvarnostik-replay: ";
  if (line.starts_with(prefix)) line.erase(0, prefix.size());
  // The runner names the file it read; the submitter knows it as "line N".
  if (const auto colon = line.find(".txt:"); colon != std::string::npos) line = "line " + line.substr(colon + 5);
  return line;
}

// What the runner's --summary-json line says: each game's score and
// fingerprint, the best game, how long the run was and how it ended.
struct Summary {
  std::vector<int> games;
  std::vector<std::string> fingerprints;
  std::optional<std::size_t> best;
  std::int64_t lengthMs = 0;
  std::string end;
};

std::optional<Summary> ReadSummary(const std::string& out) {
  std::istringstream lines(out);
  std::optional<Summary> found;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("{")) continue;
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("games") || !j["games"].is_array()) continue;
    Summary s;
    try {
      for (const auto& g : j["games"]) {
        s.games.push_back(g.at("score").get<int>());
        s.fingerprints.push_back(g.at("fingerprint").get<std::string>());
      }
      if (j.contains("best") && !j["best"].is_null()) s.best = j["best"].get<std::size_t>();
      s.lengthMs = j.value("length_ms", std::int64_t{0});
      s.end = j.value("end", "");
    } catch (const nlohmann::json::exception&) {
      continue;
    }
    if (s.best && *s.best >= s.games.size()) continue;
    found = std::move(s);
  }
  return found;
}

}  // namespace

Verdict Verify(const VerifierConfig& config, std::string_view recording) {
  Verdict v;
  if (const auto refusal = CheckRecording(recording, config.untilMs)) {
    v.state = JobState::Refused;
    v.httpStatus = refusal->httpStatus;
    v.error = refusal->error;
    return v;
  }
  // Only what the recording did is its refusal; anything else is the
  // service's failure, tried again and never held against the recording.
  const auto refuse = [&](int status, std::string why) {
    v.state = JobState::Refused, v.httpStatus = status, v.error = std::move(why);
    return v;
  };
  const auto fail = [&](std::string why) {
    v.state = JobState::Failed, v.httpStatus = 503, v.error = std::move(why);
    return v;
  };
  try {
    RunFolder folder(config.scratch);
    const auto work = MakeWorkFolder(folder, config, recording);
    const ChildResult r = RunChild({config.runner.string(), "--script", kRecording, "--summary-json", "--until",
                                    std::to_string(config.untilMs)},
                                   work, LimitsFor(config), ConfinementFor(config));
    v.cpuMs = r.cpuMs;
    if (!r.started) return fail("the verifier cannot run: " + r.startError);
    // The CPU limit stops a replay with SIGXCPU, then SIGKILL a second
    // later; either is the recording's own doing only when the replay did
    // use its CPU time (a signal from anyone else comes sooner).
    const std::int64_t cpuLimitMs = static_cast<std::int64_t>(config.cpuSeconds) * 1000;
    if ((r.signal == SIGXCPU || r.signal == SIGKILL) && r.cpuMs >= cpuLimitMs - 100)
      return refuse(422, "the replay used more than " + std::to_string(config.cpuSeconds) + " s of CPU and was stopped");
    if (r.timedOut)
      return fail("the replay passed its wall-clock limit of " + std::to_string(config.wall.count() / 1000) + " s after " +
                  std::to_string(r.cpuMs) + " ms of CPU");
    if (r.signal != 0)
      return fail("the replay was stopped by signal " + std::to_string(r.signal) + " after " + std::to_string(r.cpuMs) + " ms of CPU");
    if (r.exitStatus == 127) return fail("the runner could not start (status 127): " + FirstLine(r.err));
    // The runner names the recording's faults as "recording.txt:LINE: why";
    // any other status 2 is a command line it did not take.
    if (r.exitStatus == 2) {
      if (r.err.find(std::string(kRecording) + ":") != std::string::npos) return refuse(422, FirstLine(r.err));
      return fail("the runner refused its command line: " + FirstLine(r.err));
    }
    const auto summary = ReadSummary(r.out);
    if (summary) v.lengthMs = summary->lengthMs;
    if (r.exitStatus == 124)
      return refuse(422, "the recording runs past " + std::to_string(config.untilMs / 60000) +
                             " minutes of play, the longest replay verified here");
    if (!summary)
      return fail("the replay ended with status " + std::to_string(r.exitStatus) + " and no summary" +
                  (r.err.empty() ? std::string() : ": " + FirstLine(r.err)));
    if (!summary->best) return refuse(422, "the recording holds no finished game (it ended: " + summary->end + ")");
    v.games = summary->games;
    v.fingerprint = summary->fingerprints[*summary->best];
    v.state = JobState::Accepted;
    return v;
  } catch (const std::exception& e) {
    return fail(std::string("the verifier failed: ") + e.what());
  }
}

std::optional<std::string> MakeMovie(const VerifierConfig& config, std::string_view recording, std::uint64_t untilMs,
                                     const std::filesystem::path& out) {
  try {
    RunFolder folder(config.scratch);
    const auto work = MakeWorkFolder(folder, config, recording);
    const auto output = MakeOutputFolder(work, config);
    const auto movie = output / "movie.gif";
    ChildLimits limits = LimitsFor(config);
    limits.fileSize = 64ull << 20;
    const ChildResult r = RunChild({config.runner.string(), "--script", kRecording, "--until", std::to_string(untilMs),
                                    "--movie", "out/movie.gif"},
                                   work, limits, ConfinementFor(config, output));
    if (!r.started) return "the movie maker cannot run: " + r.startError;
    if (r.timedOut || r.signal) return std::string("the movie could not be made within the limits");
    if (r.exitStatus != 0 && r.exitStatus != 124) return "the movie was not made: " + FirstLine(r.err);
    std::filesystem::create_directories(out.parent_path());
    const auto part = out.parent_path() / (out.filename().string() + ".part");
    std::filesystem::copy_file(movie, part, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(part, out);
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string("the movie was not made: ") + e.what();
  }
}

}  // namespace qv::scores
