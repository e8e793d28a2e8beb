#include "hosts/common/scripts/replay_rules.h"

namespace qv {
namespace {

constexpr std::string_view kRulesHeader = "# QUELVARNOSTIK replay, rules ";
// Recordings made before the rules had a number of their own named the
// program's release instead; release 1.0 played the keys under rules 1.
constexpr std::string_view kReleaseHeader = "# QUELVARNOSTIK replay, version ";
struct Release {
  std::string_view release;
  int rules;
};
constexpr Release kReleases[] = {{"1.0", 1}};

// A version as a message quotes it: printable ASCII only, and short.
std::string Quoted(std::string_view text) {
  std::string shown = "'";
  for (const char c : text.substr(0, 20)) shown += c >= 0x20 && c < 0x7F ? c : '?';
  return shown + (text.size() > 20 ? "...'" : "'");
}

std::string OtherRules(std::string_view made) {
  return "a recording made " + std::string(made) + "; this program plays the keys by replay rules " +
         std::to_string(kReplayRules) + ", and its games would not play the same";
}

}  // namespace

std::string RecordingHeader() { return std::string(kRulesHeader) + std::to_string(kReplayRules); }

RecordingHeaderCheck CheckRecordingHeader(std::string_view line, std::string& why) {
  if (line.starts_with(kRulesHeader)) {
    const std::string_view rules = line.substr(kRulesHeader.size());
    if (rules == std::to_string(kReplayRules)) return RecordingHeaderCheck::Playable;
    why = OtherRules("by replay rules " + Quoted(rules));
    return RecordingHeaderCheck::OtherRules;
  }
  if (line.starts_with(kReleaseHeader)) {
    const std::string_view release = line.substr(kReleaseHeader.size());
    for (const Release& r : kReleases)
      if (release == r.release && r.rules == kReplayRules) return RecordingHeaderCheck::Playable;
    why = OtherRules("by version " + Quoted(release) + " of the program");
    return RecordingHeaderCheck::OtherRules;
  }
  return RecordingHeaderCheck::NotARecording;
}

}  // namespace qv
