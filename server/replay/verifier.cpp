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

}  // namespace

Verdict Verify(const VerifierConfig& config, std::string_view recording) {
  Verdict v;
  if (const auto refusal = CheckRecording(recording)) {
    v.state = JobState::Refused;
    v.httpStatus = refusal->httpStatus;
    v.error = refusal->error;
    return v;
  }
  try {
    RunFolder folder(config.scratch);
    const auto work = MakeWorkFolder(folder, config, recording);
    const ChildResult r = RunChild({config.runner.string(), "--script", kRecording, "--summary", "--until",
                                    std::to_string(config.untilMs)},
                                   work, LimitsFor(config), ConfinementFor(config));
    v.cpuMs = r.cpuMs;
    if (!r.started) {
      v.state = JobState::Failed, v.httpStatus = 500, v.error = "the verifier cannot run: " + r.startError;
      return v;
    }
    const auto refuse = [&](int status, std::string why) {
      v.state = JobState::Refused, v.httpStatus = status, v.error = std::move(why);
      return v;
    };
    if (r.timedOut)
      return refuse(422, "the replay took longer than " + std::to_string(config.wall.count() / 1000) + " s and was stopped");
    if (r.signal == SIGXCPU || r.signal == SIGKILL)
      return refuse(422, "the replay used more than " + std::to_string(config.cpuSeconds) + " s of CPU and was stopped");
    if (r.signal != 0) return refuse(422, "the replay ended with signal " + std::to_string(r.signal));
    // "game N: score S, high score H" per game, then "ended: HOW at MS ms".
    std::istringstream out(r.out);
    std::string ended;
    for (std::string line; std::getline(out, line);) {
      int n = 0, score = 0, high = 0;
      if (std::sscanf(line.c_str(), "game %d: score %d, high score %d", &n, &score, &high) == 3) {
        v.games.push_back(score);
      } else if (line.starts_with("ended: ")) {
        ended = line.substr(7);
      }
    }
    if (const auto at = ended.rfind(" at "); at != std::string::npos) v.lengthMs = std::atoll(ended.c_str() + at + 4);
    if (r.exitStatus == 2) return refuse(422, FirstLine(r.err));
    if (r.exitStatus == 124)
      return refuse(422, "the recording runs past " + std::to_string(config.untilMs / 60000) +
                             " minutes of play, the longest replay verified here (" + ended + ")");
    if (r.exitStatus != 0 || ended.empty())
      return refuse(422, "the replay ended with status " + std::to_string(r.exitStatus) + (ended.empty() ? "" : " (" + ended + ")"));
    if (v.games.empty()) return refuse(422, "the recording holds no finished game (" + ended + ")");
    v.state = JobState::Accepted;
    return v;
  } catch (const std::exception& e) {
    v.state = JobState::Failed, v.httpStatus = 500, v.error = std::string("the verifier failed: ") + e.what();
    return v;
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
