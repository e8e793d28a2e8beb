#include "static_files.h"

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

namespace qv::scores::http {

const char* MimeType(const std::filesystem::path& p) {
  static const std::map<std::string, const char*> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".wasm", "application/wasm"},         {".png", "image/png"}, {".gif", "image/gif"},                     {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"}, {".json", "application/json"},             {".BSV", "application/octet-stream"}};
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
}  // namespace

Answer ServeFile(const std::filesystem::path& root, std::string relative) {
  if (relative.empty() || relative.back() == '/') relative += "index.html";
  const std::filesystem::path rel(relative);
  for (const auto& part : rel)
    if (part == ".." || part.string().starts_with(".")) return NoSuchFile();
  const auto path = root / rel;
  std::error_code ec;
  if (root.empty() || !std::filesystem::is_regular_file(path, ec)) return NoSuchFile();
  std::ifstream in(path, std::ios::binary);
  Answer a;
  a.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  a.Set("Cache-Control", "no-cache");
  a.contentType = MimeType(path);
  return a;
}

}  // namespace qv::scores::http
