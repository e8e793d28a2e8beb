// Replay links in a build without zlib: none are read or made (see replay_link.h).
#include "hosts/common/replay_link.h"

namespace qv {
namespace {
constexpr const char* kNoLinks = "this build of the program reads and makes no replay links (it was built without zlib)";
}

bool ReplayLinksWork() { return false; }

bool EncodeReplayLink(std::string_view, std::string&, std::string& error) {
  error = kNoLinks;
  return false;
}

bool DecodeReplayLink(std::string_view, std::string&, std::string& error) {
  error = kNoLinks;
  return false;
}

}  // namespace qv
