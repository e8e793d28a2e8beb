/*
 * Turns a file's bytes or a replay link into script events, with failures worded in one place. A
 * path is first told apart from a link, then read whole up to a size bound, and its text goes the
 * same way as text given directly: a link is unpacked first, and the result is parsed as a script.
 * The loading functions return false with `error` filled in when they fail.
 */
#include "hosts/common/scripts/script_loader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "hosts/common/scripts/replay_link.h"

namespace qv {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

// The byte-order mark goes first: it is not among the blanks and would otherwise stop the trimming
// at the front.
std::string_view Trimmed(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte-order mark
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool Fail(std::string_view source, std::uint64_t line, std::string why, LoadError& error) {
  error.line = line;
  error.message = source.empty() ? why : std::string(source) + (line ? ":" + std::to_string(line) : std::string()) + ": " + why;
  error.why = std::move(why);
  return false;
}

}  // namespace

bool IsReplayLink(std::string_view text) {
  text = Trimmed(text);
  return text.find(kReplayLinkMark) != std::string_view::npos && text.find_first_of("\r\n") == std::string_view::npos;
}

bool LoadScriptText(std::string_view text, std::string_view source, const ScriptRules& rules, LoadedScript& loaded,
                    LoadError& error) {
  // Declared out here because `text` and `source` are views that may come to point into these two
  // strings and are used until the function returns.
  std::string unpacked;
  std::string linkSource;
  const bool link = IsReplayLink(text);
  if (link) {
    std::string why;
    if (!DecodeReplayLink(Trimmed(text), unpacked, why)) return Fail(source, 0, why, error);
    text = unpacked;
    // The lines a message names are those of the recording the link holds.
    linkSource = "the recording in " + (source.empty() ? std::string("the link") : std::string(source));
    source = linkSource;
  }
  loaded = {};
  loaded.replay = link || IsRecording(text);
  ScriptError parseError;
  // What a link holds is parsed with dumps off, whatever the caller's rules say.
  if (!ParseScript(text, loaded.events, parseError, ScriptRules{rules.dumps && !link}))
    return Fail(source, parseError.line, parseError.message, error);
  return true;
}

bool LoadScriptFile(const std::string& path, const ScriptRules& rules, LoadedScript& loaded, LoadError& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // An existing file wins even when its name holds the mark; symlink_status counts a symbolic link
  // as existing though its target is gone.
  if (path.find(kReplayLinkMark) != std::string::npos && !fs::exists(fs::symlink_status(path, ec)))
    return LoadScriptText(path, "", rules, loaded, error);  // the link's own messages say "the link"
  if (fs::is_directory(path, ec)) return Fail("cannot read " + path, 0, "it is a folder", error);
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read " + path, 0, std::strerror(errno), error);
  // Read in pieces up to the bound: a file may be a pipe, whose size nobody knows.
  std::string text;
  char piece[65536];
  // The last, short read fails yet still delivers bytes, hence the gcount test: 70000 bytes come
  // as 65536, then 4464, then a read of 0 that ends the loop.
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    text.append(piece, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLargestScriptFile)
      return Fail(path, 0,
                  "the file is larger than " + std::to_string(kLargestScriptFile >> 20) + " MiB: no script or recording is that long",
                  error);
  }
  // Reaching the end of the file sets other flags than bad(), which tells a real read error from a
  // normal end.
  if (in.bad()) return Fail("cannot read " + path, 0, "the file could not be read to its end", error);
  return LoadScriptText(text, path, rules, loaded, error);
}

}  // namespace qv
