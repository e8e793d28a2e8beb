// quelvarnostik-replay: the whole program on the emulated PC with no window,
// driven by a script of timed key events and dumps (a recording the window
// saved is one, and so is a replay link); it can print each game's score
// (in English or as one line of JSON, with each game's fingerprint), film the
// run as a GIF and save the run as a recording.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/program.h"
#include "hosts/common/pictures/dump.h"
#include "hosts/common/pictures/movie.h"
#include "hosts/common/scripts/run_end.h"
#include "hosts/common/scripts/run_summary.h"
#include "hosts/headless/headless_host.h"
#include "hosts/common/platform/platform.h"
#include "hosts/common/scripts/script_loader.h"
#include "hosts/common/scripts/script_recorder.h"
#include "machine/port.h"

namespace {

// Also returned when the script cannot be loaded.
constexpr int kUsageStatus = 2;
constexpr int kDumpFailedStatus = 3;  // a dump or the movie was not written (the run's own non-zero status comes first)

// Goes to standard output for --help and to standard error after a mistake on the command line.
void PrintUsage(std::FILE* to) {
  const bool movies = qv::Movie::Available();
  std::fputs(
      "usage: quelvarnostik-replay [--script FILE|LINK] [--final FILE] [--until MS] [--realtime] [--summary]\n"
      "                            [--summary-json] [--record FILE]",
      to);
  // The text above stops without a line break, so this call ends the usage line in both kinds of
  // build.
  std::fputs(movies ? " [--movie FILE.gif [--from MS] [--scale N]]\n" : "\n", to);
  std::fputs(
      "Runs QUELVARNOSTIK on the emulated PC without a window, in the current directory.\n"
      "  --script FILE    timed events, one a line: MS press|release KEY, MS type TEXT,\n"
      "                   MS dump FILE(.pgm|.png|.txt), MS quit; a recording saved in\n"
      "                   the window (Ctrl+F6) is one, and so is a replay link (a URL\n"
      "                   holding #replay=, or a file holding one); a recording or a\n"
      "                   link writes no files (its dump lines are refused)\n"
      "  --final FILE     dump what the display shows when the run ends\n"
      "  --until MS       stop at this emulated time (default 600000, ten minutes)\n"
      "  --realtime       keep the emulated clock in step with real time\n"
      "  --summary        print 'game N: score S, high score H' as each game ends\n"
      "  --summary-json   end with one line of JSON instead of the 'ended:' line (and\n"
      "                   the movie's line): {\"games\":[{\"score\":S,\"frames\":F,\n"
      "                   \"fingerprint\":\"HEX\"},...],\"best\":I,\"length_ms\":MS,\"end\":E}:\n"
      "                   each finished game in the order played, with its frames and\n"
      "                   the SHA-256 of what it depended on (the random source's state\n"
      "                   when it began and the arrow keys each frame read); best, the\n"
      "                   index of the first highest score (null without games); the\n"
      "                   run's emulated length; E is \"exit\" (the program ended\n"
      "                   itself), \"quit\" or \"limit\" (--until)\n"
      "  --record FILE    save the run as a recording: the keys it played and a closing\n"
      "                   quit (the window and the page play it too)\n",
      to);
  std::fputs(movies ? "  --movie FILE.gif film the run as an animated GIF, one frame for each frame shown\n"
                      "  --from MS        start the movie at this emulated time (default 0)\n"
                      "  --scale N        frames of 320 x 240 times N, 1 to 8 (default 1)\n"
                    : "This build makes no GIF movies (it was built without giflib).\n",
             to);
  std::fputs(
      "Exit status: the program's own (0 after quit), 124 at the --until limit, 2 for a\n"
      "bad command line or script, 3 when the movie or the recording was not written,\n"
      "or when the run would end with 0 but a dump was not written (the display's mode\n"
      "cannot give that form, or the file cannot be written).\n",
      to);
}

// The whole text must be digits: an empty text, a sign, a blank, or a number past 64 bits is
// refused. On failure `out` may still have changed ("12x" leaves 12 in it), so callers must go by
// the result.
bool ParseCount(const std::string& text, std::uint64_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool EndsWithGif(const std::string& path) {
  // Asks for at least one character before the ending: "a.GIF" passes, ".gif" alone does not.
  if (path.size() < 5) return false;
  std::string ending = path.substr(path.size() - 4);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending == ".gif";
}

// Returns the status, so that main can report a mistake and leave in a single statement.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "quelvarnostik-replay: %s\n", message.c_str());
  PrintUsage(stderr);
  return kUsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
  qv::platform::InstallStopHandlers();
  qv::platform::BinaryStandardStreams();  // the same bytes on every system
  const std::vector<std::string> args = qv::platform::Utf8Arguments(argc, argv);
  // From here on argc counts the converted arguments, which the loop indexes in place of argv.
  argc = static_cast<int>(args.size());
  std::string scriptPath, finalPath, moviePath, recordPath;
  std::uint64_t untilMs = 600'000;
  std::optional<std::uint64_t> fromMs, scale;
  bool realtime = false, summary = false, summaryJson = false;
  // Options may come in any order, and a repeated one takes its last value. Checks that involve
  // two options therefore wait until the loop is done.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = args[i];
    // Takes the argument after the option and moves i past it, so that the loop does not read the
    // value as an option. False when the option is the last argument.
    const auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = args[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (arg == "--script") {
      if (!value(scriptPath)) return UsageError("--script needs a file");
    } else if (arg == "--final") {
      if (!value(finalPath)) return UsageError("--final needs a file");
      // Checked here, since the dump is made only after the run and a wrong name would otherwise
      // come to light at its end.
      if (!qv::IsDumpPath(finalPath)) return UsageError("--final " + finalPath + " does not end in .pgm, .png or .txt");
    } else if (arg == "--until") {
      std::string ms;
      if (!value(ms)) return UsageError("--until needs a time in milliseconds");
      // No upper bound is needed here: RunnerOptions turns a limit too large for nanoseconds into
      // no limit.
      if (!ParseCount(ms, untilMs)) return UsageError("--until " + ms + " is not a time in milliseconds");
    } else if (arg == "--realtime") {
      realtime = true;
    } else if (arg == "--summary") {
      summary = true;
    } else if (arg == "--summary-json") {
      summaryJson = true;
    } else if (arg == "--record") {
      if (!value(recordPath)) return UsageError("--record needs a file");
    } else if (arg == "--movie") {
      if (!value(moviePath)) return UsageError("--movie needs a file");
      if (!EndsWithGif(moviePath)) return UsageError("--movie " + moviePath + " does not end in .gif");
    } else if (arg == "--from") {
      std::string ms;
      if (!value(ms)) return UsageError("--from needs a time in milliseconds");
      // The parse must come first, as emplace() is what gives fromMs a value to compare. The bound
      // keeps the later multiplication by 1'000'000 from wrapping.
      if (!ParseCount(ms, fromMs.emplace()) || *fromMs > UINT64_MAX / 1'000'000)
        return UsageError("--from " + ms + " is not a time in milliseconds");
    } else if (arg == "--scale") {
      std::string n;
      if (!value(n)) return UsageError("--scale needs a whole number");
      // The range check also makes the later cast of the scale to int lossless.
      if (!ParseCount(n, scale.emplace()) || *scale < 1 || *scale > qv::Movie::kLargestScale)
        return UsageError("--scale " + n + " is not a whole number from 1 to " + std::to_string(qv::Movie::kLargestScale));
    } else {
      return UsageError("unknown argument '" + arg + "'");
    }
  }

  // An optional tells an option that was given from one left at its default, so even --from 0 is
  // refused without --movie. With both given, the message names --from.
  if (moviePath.empty() && (fromMs || scale)) return UsageError(std::string(fromMs ? "--from" : "--scale") + " is for --movie");
  // With the default limit of 600000, --from 599999 is accepted and --from 600000 is not, as no
  // time would be left to film.
  if (fromMs && *fromMs >= untilMs) return UsageError("--from " + std::to_string(*fromMs) + " is not before the end of the run (--until)");

  qv::LoadedScript script;
  if (!scriptPath.empty()) {
    // The user's own scripts may write dumps; a recording or a link never does.
    qv::LoadError error;
    if (!qv::LoadScriptFile(scriptPath, qv::ScriptRules{.dumps = true}, script, error)) {
      std::fprintf(stderr, "quelvarnostik-replay: %s\n", error.message.c_str());
      return kUsageStatus;
    }
  }

  // The host is given plain pointers to the movie and the recorder, so both are declared before it
  // and outlive it.
  std::optional<qv::Movie> movie;
  if (!moviePath.empty()) {
    movie.emplace(moviePath, static_cast<int>(scale.value_or(1)), fromMs.value_or(0) * 1'000'000);
    std::string error;
    // Opened before the PC starts, so a movie that cannot be opened ends the program without a
    // run.
    if (!movie->Open(error)) {
      std::fprintf(stderr, "quelvarnostik-replay: %s\n", error.c_str());
      return kDumpFailedStatus;
    }
  }
  std::optional<qv::ScriptRecorder> recorder;
  if (!recordPath.empty()) recorder.emplace();
  const auto clock = realtime ? qv::HeadlessHost::Clock::RealTime : qv::HeadlessHost::Clock::Free;
  // The events are moved out: script.events must not be read after this.
  qv::HeadlessHost host(std::move(script.events), untilMs, clock, movie ? &*movie : nullptr, recorder ? &*recorder : nullptr);
  qv::Machine pc(&host);
  qv::RunSummary games;
  // The watch is local to this lambda, which runs at once: it lasts for the run and is gone before
  // the code below reads games.
  const qv::RunResult result = [&] {
    // The watch is set up even without --summary, because the JSON line and the recording's header
    // also draw on games.
    const qv::GameWatch watch(pc, games, [&games, summary](const qv::SummaryGame&) {
      if (!summary) return;
      // Takes the game just finished to be the last in the list, so it must have been added before
      // this callback runs.
      std::printf("%s\n", qv::SummaryLine(games, games.games.size() - 1).c_str());
      // Flushed so that each line appears as its game ends, even when standard output is a pipe or
      // a file.
      std::fflush(stdout);
    });
    return qv::RunProgram(pc, qv::QuelvarnostikMain);
  }();
  // The high score as it stood at the last finished game, or 0 when no game was finished.
  const int highScore = games.games.empty() ? 0 : games.games.back().highScore;  // for the recording's header
  // The result is not looked at here: a failure is reported on standard error and picked up
  // through host.dumpFailed() at the end.
  if (!finalPath.empty()) host.Dump(pc, finalPath);
  bool movieFailed = false;
  if (movie) {
    std::string error;
    if (movie->Finish(result.endedAtNs, error)) {
      // The duration is rounded to the nearest hundredth of a second in whole numbers:
      // 1'235'000'000 ns plus 5'000'000, divided by 10'000'000, is 124, shown as 1.24 s.
      if (!summaryJson)
        std::printf("movie: %s, %d frames, %.2f s\n", moviePath.c_str(), movie->frames(),
                    static_cast<double>((movie->durationNs() + 5'000'000) / 10'000'000) / 100.0);
    } else {
      // Nothing was put at the movie's path: a file there before stays.
      std::fprintf(stderr, "quelvarnostik-replay: the movie was not written: %s\n", error.c_str());
      movieFailed = true;
    }
  }

  bool recordFailed = false;
  if (recorder) {
    std::string error;
    // The closing quit comes at the moment the run ended; after a program's
    // own end, in the millisecond after it, so that the replay ends there as
    // well (a quit in the same millisecond would come first).
    const std::uint64_t closingNs =
        result.reason == qv::StopReason::ProgramExit ? (result.endedAtNs / 1'000'000 + 1) * 1'000'000 : result.endedAtNs;
    // Text writes whole milliseconds. A program that ended itself at 1'234'567'890 ns gets a
    // closingNs of 1'235'000'000 and the line "1235 quit"; a run stopped at that moment by a quit
    // or the limit gets "1234 quit". A failure is only noted, so that the run's own result is
    // still printed.
    if (!qv::WriteRecording(qv::platform::PathFromUtf8(recordPath), recorder->Text(highScore, closingNs), error)) {
      std::fprintf(stderr, "quelvarnostik-replay: the recording was not written: %s\n", error.c_str());
      recordFailed = true;
    }
  }

  int status = result.status;  // after a quit: 0 for a scripted quit, 128 + n for signal n
  if (result.reason == qv::StopReason::Limit) status = 124;
  if (summaryJson) {
    std::printf("%s\n", qv::SummaryJson(games, result).c_str());
  } else {
    std::printf("ended: %s\n", qv::DescribeRunEnd(result).c_str());
  }
  std::fflush(stdout);
  // A lost movie or recording replaces any status, while a lost dump replaces only 0: a run that
  // reached the limit with a failed dump still returns 124.
  if (movieFailed || recordFailed || (host.dumpFailed() && status == 0)) return kDumpFailedStatus;
  return status;
}
