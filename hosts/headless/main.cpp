// quelvarnostik-replay: the whole program on the emulated PC with no window,
// driven by a script of timed key events and dumps.
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "game/program.h"
#include "hosts/common/dump.h"
#include "hosts/common/run_end.h"
#include "hosts/headless/headless_host.h"
#include "hosts/common/platform.h"
#include "hosts/common/script.h"
#include "machine/port.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kDumpFailedStatus = 3;  // a dump was not written (the run's own non-zero status comes first)

void PrintUsage(std::FILE* to) {
  std::fputs(
      "usage: quelvarnostik-replay [--script FILE] [--final FILE] [--until MS] [--realtime]\n"
      "Runs QUELVARNOSTIK on the emulated PC without a window, in the current directory.\n"
      "  --script FILE  timed events, one a line: MS press|release KEY, MS type TEXT,\n"
      "                 MS dump FILE(.pgm|.png|.txt), MS quit\n"
      "  --final FILE   dump what the display shows when the run ends\n"
      "  --until MS     stop at this emulated time (default 600000, ten minutes)\n"
      "  --realtime     keep the emulated clock in step with real time\n"
      "Exit status: the program's own (0 after quit), 124 at the --until limit, 2 for a\n"
      "bad command line or script, 3 when the run would end with 0 but a dump was not\n"
      "written (the display's mode cannot give that form, or the file cannot be written).\n",
      to);
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "quelvarnostik-replay: %s\n", message.c_str());
  PrintUsage(stderr);
  return kUsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
  qv::platform::InstallStopHandlers();
  qv::platform::BinaryStandardStreams();  // the same bytes on every system
  std::string scriptPath, finalPath;
  std::uint64_t untilMs = 600'000;
  bool realtime = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (arg == "--script") {
      if (!value(scriptPath)) return UsageError("--script needs a file");
    } else if (arg == "--final") {
      if (!value(finalPath)) return UsageError("--final needs a file");
      if (!qv::IsDumpPath(finalPath)) return UsageError("--final " + finalPath + " does not end in .pgm, .png or .txt");
    } else if (arg == "--until") {
      std::string ms;
      if (!value(ms)) return UsageError("--until needs a time in milliseconds");
      const auto [end, ec] = std::from_chars(ms.data(), ms.data() + ms.size(), untilMs);
      if (ec != std::errc() || end != ms.data() + ms.size()) return UsageError("--until " + ms + " is not a time in milliseconds");
    } else if (arg == "--realtime") {
      realtime = true;
    } else {
      return UsageError("unknown argument '" + arg + "'");
    }
  }

  std::vector<qv::ScriptEvent> events;
  if (!scriptPath.empty()) {
    std::ifstream in(scriptPath);
    if (!in) {
      std::fprintf(stderr, "quelvarnostik-replay: cannot read script %s: %s\n", scriptPath.c_str(), std::strerror(errno));
      return kUsageStatus;
    }
    qv::ScriptError error;
    if (!qv::ParseScript(in, events, error)) {
      std::fprintf(stderr, "quelvarnostik-replay: %s:%llu: %s\n", scriptPath.c_str(), static_cast<unsigned long long>(error.line),
                   error.message.c_str());
      return kUsageStatus;
    }
    if (in.bad()) {  // a directory opens, then fails to read
      std::fprintf(stderr, "quelvarnostik-replay: cannot read script %s\n", scriptPath.c_str());
      return kUsageStatus;
    }
  }

  qv::HeadlessHost host(std::move(events), untilMs, realtime);
  qv::Machine pc(&host);
  const qv::RunResult result = qv::RunProgram(pc, qv::QuelvarnostikMain);
  if (!finalPath.empty()) host.Dump(pc, finalPath);

  int status = result.status;  // after a quit: 0 for a scripted quit, 128 + n for signal n
  if (result.reason == qv::StopReason::Limit) status = 124;
  std::printf("ended: %s\n", qv::DescribeRunEnd(result).c_str());
  std::fflush(stdout);
  if (host.dumpFailed() && status == 0) return kDumpFailedStatus;
  return status;
}
