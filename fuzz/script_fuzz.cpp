// libFuzzer target: any bytes as a script, a recording or a replay link, read
// the way every host reads them (script_loader.h). Refusing the input is a
// fine outcome; what must never happen is a crash, a sanitizer report, a
// loaded replay that writes files, or more events than the bounds allow.
// The link codec also gets the bytes: as a link to unpack (never more than
// its bound), and as a recording to pack and unpack again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hosts/common/scripts/replay_link.h"
#include "hosts/common/scripts/script.h"
#include "hosts/common/scripts/script_loader.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const bool dumps : {true, false}) {
    qv::LoadedScript loaded;
    qv::LoadError error;
    if (qv::LoadScriptText(bytes, "fuzz.txt", qv::ScriptRules{dumps}, loaded, error)) {
      // A line adds at most four events a byte beyond the bound it is checked against.
      Check(loaded.events.size() <= qv::kMostScriptEvents + 4 * qv::kLongestScriptLine);
      for (const qv::ScriptEvent& ev : loaded.events)
        Check(ev.kind != qv::ScriptEvent::Kind::Dump || (dumps && !loaded.replay));
    } else {
      Check(!error.why.empty() && error.message.ends_with(error.why));
    }
  }
  std::string recording, error;
  if (qv::DecodeReplayLink(bytes, recording, error)) Check(recording.size() <= qv::kLargestLinkedRecording);
  std::string encoded, decoded;
  if (qv::EncodeReplayLink(bytes, encoded, error)) {
    Check(qv::DecodeReplayLink(encoded, decoded, error) == (size <= qv::kLargestLinkedRecording));
    Check(size > qv::kLargestLinkedRecording || decoded == bytes);
  }
  return 0;
}
