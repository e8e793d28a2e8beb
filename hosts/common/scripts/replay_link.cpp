// Replay links with zlib's raw deflate (see replay_link.h).
#include "hosts/common/scripts/replay_link.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdint>

namespace qv {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr int kRawDeflate = -15;  // negative window bits: raw deflate, no wrapper

// Takes three bytes as one 24-bit number and cuts it into four 6-bit indexes, highest first: "Man"
// is 0x4D616E, whose top six bits are 19, so it starts with T and gives "TWFu".
std::string ToBase64Url(std::string_view bytes) {
  std::string out;
  // Rounds up to the exact unpadded length: 1 byte gives 6 / 3 = 2 characters, 2 bytes give 3, and
  // 3 give 4.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                            (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) | static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
  }
  if (const std::size_t left = bytes.size() - i) {  // no padding: 2 or 3 characters for the last 1 or 2 bytes
    std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (left == 2) v |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    // The bytes sit at the top of the 24 bits, so left + 1 characters cover them, the last one
    // filled out with zero bits: the single byte 0x4D becomes "TQ".
    for (std::size_t k = 0; k <= left; ++k) out += kAlphabet[(v >> (18 - 6 * k)) & 63];
  }
  return out;
}

// A character of the link as a message shows it.
std::string Shown(char c) {
  // Unsigned, so that a byte from 0x80 up fails the range test and prints as two hex digits even
  // where char is signed.
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7F) return std::string("'") + c + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", u);
  return hex;
}

// Appends to `bytes`, and on a bad character leaves there what was decoded before it, so the
// caller passes an empty string and drops it on failure.
bool FromBase64Url(std::string_view text, std::string& bytes, std::string& error) {
  std::array<int, 256> value{};
  value.fill(-1);
  for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = i;
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);  // padding, though links go without
  // A character carries 6 bits, so a remainder of 1 leaves 6 bits that fill no byte; remainders of
  // 2 and 3 stand for 1 and 2 last bytes.
  if (text.size() % 4 == 1) {
    error = "the link is damaged or cut short: its " + std::to_string(text.size()) + " characters of data cannot be whole bytes";
    return false;
  }
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int v = value[static_cast<unsigned char>(text[i])];
    if (v < 0) {
      error = "the link is damaged: character " + std::to_string(i + 1) + " of its data, " + Shown(text[i]) +
              ", is not one base64url uses";
      return false;
    }
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // At most 6 bits wait between characters, so one character completes at most one byte: the
    // count goes 6, 12 down to 4, 10 down to 2, 8 down to 0. Bits still waiting at the end are
    // dropped.
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return true;
}

}  // namespace

bool EncodeReplayLink(std::string_view recording, std::string& encoded, std::string& error) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, kRawDeflate, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    error = "the link could not be made (zlib: " + std::string(z.msg ? z.msg : "no memory") + ")";
    return false;
  }
  // deflateBound gives room for the whole result, which lets the single Z_FINISH call end the
  // stream; total_out then cuts the buffer to the bytes written.
  std::string packed(deflateBound(&z, static_cast<uLong>(recording.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(recording.data()));
  z.avail_in = static_cast<uInt>(recording.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  const int result = deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) {
    error = "the link could not be made (zlib status " + std::to_string(result) + ")";
    return false;
  }
  encoded = ToBase64Url(packed);
  return true;
}

bool DecodeReplayLink(std::string_view link, std::string& recording, std::string& error) {
  // The mark comes off before the '&' is looked for, since a URL's query may hold one too:
  // "p?a=1&b=2#replay=XYZ&t=3" becomes "XYZ&t=3", then "XYZ".
  if (const auto mark = link.find(kReplayLinkMark); mark != std::string_view::npos) link.remove_prefix(mark + kReplayLinkMark.size());
  link = link.substr(0, link.find('&'));
  while (!link.empty() && (link.back() == '\n' || link.back() == '\r' || link.back() == ' ' || link.back() == '\t'))
    link.remove_suffix(1);
  if (link.empty()) {
    error = "the link holds no recording after " + std::string(kReplayLinkMark);
    return false;
  }
  std::string packed;
  if (!FromBase64Url(link, packed, error)) return false;

  z_stream z{};
  if (inflateInit2(&z, kRawDeflate) != Z_OK) {
    error = "the link could not be read (zlib: " + std::string(z.msg ? z.msg : "no memory") + ")";
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  char chunk[16384];
  int result = Z_OK;
  // Each pass unpacks at most 16384 bytes and then checks the total, so no more than one chunk
  // beyond the limit is held; exactly 1048576 bytes still pass.
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) break;
    out.append(chunk, sizeof chunk - z.avail_out);
    if (out.size() > kLargestLinkedRecording) {
      inflateEnd(&z);
      error = "the link unpacks to more than " + std::to_string(kLargestLinkedRecording) + " bytes, more than any recording";
      return false;
    }
    if (result == Z_BUF_ERROR) break;  // no progress: the data ran out before its end
  }
  const std::string why = z.msg ? z.msg : "";
  // inflate stops at the stream's own end and leaves what follows unread, so input left over here
  // belongs to no recording.
  const bool trailing = result == Z_STREAM_END && z.avail_in != 0;
  inflateEnd(&z);
  if (result == Z_BUF_ERROR || (result == Z_OK && z.avail_in == 0)) {
    error = "the link's data ends before the recording does: the link looks cut short";
    return false;
  }
  if (result != Z_STREAM_END) {
    error = "the link's data does not unpack" + (why.empty() ? std::string() : " (" + why + ")") + ": the link is damaged";
    return false;
  }
  if (trailing) {
    error = "the link's data goes on past the end of the recording: the link is damaged";
    return false;
  }
  // Set only on success: a failed decode leaves the caller's string as it was.
  recording = std::move(out);
  return true;
}

}  // namespace qv
