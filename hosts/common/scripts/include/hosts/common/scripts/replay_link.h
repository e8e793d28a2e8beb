// Replay links: a recording carried in the fragment of a URL, `#replay=`
// followed by the recording compressed with raw deflate (RFC 1951, no zlib
// or gzip wrapper) and written in base64url (RFC 4648 section 5) without
// padding. A browser never sends a URL's fragment to a server, so sharing a
// game this way sends it nowhere.
//
// The codec is zlib's (every build links it: libpng needs it too).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view kReplayLinkMark = "#replay=";
// The most a link may unpack to: far more than any game's recording, and
// little enough that a link made to unpack without end stops early.
inline constexpr std::size_t kLargestLinkedRecording = std::size_t{1} << 20;

// What follows `#replay=` in a link to `recording`; false with `error` set
// when the link cannot be made.
bool EncodeReplayLink(std::string_view recording, std::string& encoded, std::string& error);

// The recording a link carries: `link` is a whole URL, or its fragment, or
// only what follows `#replay=` (anything after a following '&' is no part
// of it). False with `error` set when the data is not base64url, does not
// unpack, or unpacks to more than kLargestLinkedRecording bytes.
bool DecodeReplayLink(std::string_view link, std::string& recording, std::string& error);

}  // namespace qv
