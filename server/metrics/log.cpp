/*
 * Stamps a line with the UTC time and writes it to standard error. Log turns control bytes,
 * newlines included, into '?' before adding its own newline, so one call makes one line whatever
 * the text holds.
 */
#include "log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace qv::scores {

UnixMs NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string IsoTime(UnixMs ms) {
  // Drops the milliseconds: 1999 becomes second 1.
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

void Log(const std::string& line) {
  std::string text = IsoTime(NowMs()) + " ";
  for (const char c : line) {
    const auto u = static_cast<unsigned char>(c);
    text += u < 0x20 || u == 0x7F ? '?' : c;
  }
  text += "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace qv::scores
