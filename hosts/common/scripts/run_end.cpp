/*
 * Puts a run's end into one phrase, its emulated nanoseconds cut down to whole milliseconds:
 * 5230999999 ns reads "at 5230 ms".
 */
#include "hosts/common/scripts/run_end.h"

namespace qv {

std::string DescribeRunEnd(const RunResult& result) {
  const std::string at = " at " + std::to_string(result.endedAtNs / 1'000'000) + " ms";
  switch (result.reason) {
    case StopReason::ProgramExit: return "program exit " + std::to_string(result.status) + at;
    case StopReason::Quit: return "quit" + at;
    case StopReason::Limit: return "limit" + at;
  }
  return "ended" + at;
}

}  // namespace qv
