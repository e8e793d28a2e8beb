/*
 * Maps a relative request path to a regular file under a root folder and returns an answer that
 * names it, without reading its contents here. ServeFile checks twice: PlainRelative refuses bad
 * text before the disk is touched, then Inside compares resolved paths, which catches a symbolic
 * link leading out of the root. Every refusal is the same JSON 404, so a client cannot tell a
 * forbidden path from an absent one.
 */
#include "static_files.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>

namespace qv::scores::http {

const char* MimeType(const std::filesystem::path& p) {
  static const std::map<std::string, const char*> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".wasm", "application/wasm"},         {".png", "image/png"}, {".gif", "image/gif"},                     {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"}, {".json", "application/json"},             {".BSV", "application/octet-stream"}};
  // The match is case-sensitive: ".BSV" is found, but ".PNG" falls to the octet-stream default.
  const auto it = types.find(p.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

namespace {

Answer NoSuchFile() {
  Answer a;
  a.status = 404;
  a.contentType = "application/json";
  a.body = nlohmann::json({{"error", "no such file"}}).dump();
  return a;
}

// Every segment a plain name: not empty, not "." or "..", not hidden.
bool PlainRelative(std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return false;
  if (relative.find('\0') != std::string_view::npos || relative.find('\\') != std::string_view::npos) return false;
  while (true) {
    const auto slash = relative.find('/');
    const std::string_view segment = relative.substr(0, slash);
    if (segment.empty() || segment.front() == '.') return false;
    if (slash == std::string_view::npos) return true;
    relative.remove_prefix(slash + 1);
  }
}

bool Inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // Compares whole path components, not characters: with folder /srv/a, the path /srv/ab/x stops
  // at "a" against "ab" and is refused. The folder itself is refused too.
  const auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end() && p != path.end();
}

}  // namespace

Answer ServeFile(const std::filesystem::path& root, std::string relative) {
  if (root.empty()) return NoSuchFile();
  if (relative.empty() || relative.back() == '/') relative += "index.html";
  if (!PlainRelative(relative)) return NoSuchFile();
  std::error_code ec;
  const auto realRoot = std::filesystem::canonical(root, ec);
  if (ec) return NoSuchFile();
  // Resolves even when the last components do not exist, so an absent file is turned away by
  // is_regular_file below.
  const auto real = std::filesystem::weakly_canonical(realRoot / relative, ec);
  if (ec || !Inside(real, realRoot) || !std::filesystem::is_regular_file(real, ec)) return NoSuchFile();
  Answer a;
  a.file = real;
  a.contentType = MimeType(real);
  a.Set("Cache-Control", "no-cache");
  return a;
}

}  // namespace qv::scores::http
