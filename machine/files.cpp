#include "files.h"

#include <algorithm>
#include <cctype>

#include "host_files.h"

namespace qv {
namespace fs = std::filesystem;
namespace {

char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

bool GlobMatch(std::string_view p, std::string_view n) {
  std::size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || Fold(p[pi]) == Fold(n[ni]))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (starP != std::string_view::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool IsOrdinaryFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // follows links; directories, devices and FIFOs are not
}

// Sorted names in dir, so that "first" is the same on every host.
std::vector<std::string> ListDirectory(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Where host paths have drive letters (Windows), a DOS drive letter names
// that drive; elsewhere every drive is the one host file system.
const bool kHostHasDrives = fs::path("C:").has_root_name();

// Splits a DOS path into the drive, the host directory part and the last name.
struct SplitPath {
  std::string drive;      // "D:" on hosts with drives, else empty
  std::string directory;  // with "/" separators, drive removed; may be empty
  std::string name;
};

SplitPath Split(std::string_view dosPath) {
  std::string s(dosPath);
  std::replace(s.begin(), s.end(), '\\', '/');
  std::string drive;
  if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) {
    if (kHostHasDrives) drive = s.substr(0, 2);
    s.erase(0, 2);
  }
  const auto slash = s.rfind('/');
  if (slash == std::string::npos) return {drive, "", s};
  return {drive, s.substr(0, slash + 1), s.substr(slash + 1)};
}

// Resolves the directory part one component at a time.
std::optional<fs::path> ResolveDirectory(const std::string& drive, const std::string& directory) {
  fs::path current = directory.starts_with('/') ? fs::path(drive + "/") : fs::path(drive);
  std::size_t pos = 0;
  while (pos < directory.size()) {
    auto next = directory.find('/', pos);
    if (next == std::string::npos) next = directory.size();
    const std::string part = directory.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty()) continue;
    const fs::path exact = current / part;
    std::error_code ec;
    if (fs::is_directory(exact, ec)) {
      current = exact;
      continue;
    }
    bool found = false;
    for (const auto& entry : ListDirectory(current)) {
      if (EqualsNoCase(entry, part) && fs::is_directory(current / entry, ec)) {
        current /= entry;
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  return current;
}

}  // namespace

bool MatchesDosWildcard(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  // "X.*" also matches "X": on DOS an empty extension matches "*".
  if (pattern.size() >= 2 && pattern.ends_with(".*") && name.find('.') == std::string_view::npos)
    return GlobMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

std::string FindFirstFile(std::string_view pattern) {
  std::string full(pattern);
  if (full.empty()) return "";
  if (full.back() == ':' || full.back() == '\\' || full.back() == '/') full += "*.*";
  const SplitPath split = Split(full);
  const auto directory = ResolveDirectory(split.drive, split.directory);
  if (!directory || split.name.empty()) return "";
  const auto names = ListDirectory(*directory);
  if (!HasWildcards(split.name)) {
    const fs::path exact = *directory / split.name;
    if (IsOrdinaryFile(exact) && !IsHiddenEntry(exact)) {
      // The name as the directory stores it: on a case-insensitive file
      // system "charset.bsv" finds "CHARSET.BSV".
      if (std::find(names.begin(), names.end(), split.name) != names.end()) return split.name;
      for (const auto& entry : names)
        if (EqualsNoCase(entry, split.name)) return entry;
      return split.name;
    }
  }
  for (const auto& entry : names) {
    if (IsHiddenEntry(*directory / entry)) continue;
    if (MatchesDosWildcard(split.name, entry) && IsOrdinaryFile(*directory / entry)) return entry;
  }
  return "";
}

std::optional<fs::path> ResolveDosPath(std::string_view dosPath) {
  const SplitPath split = Split(dosPath);
  const auto directory = ResolveDirectory(split.drive, split.directory);
  if (!directory || split.name.empty()) return std::nullopt;
  // An ordinary file wins over anything else of the same name, as in
  // FindFirstFile, so that the file a look-up found is the one opened.
  const fs::path exact = *directory / split.name;
  if (IsOrdinaryFile(exact)) return exact;
  const auto names = ListDirectory(*directory);
  for (const auto& entry : names)
    if (EqualsNoCase(entry, split.name) && IsOrdinaryFile(*directory / entry)) return *directory / entry;
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact;
  for (const auto& entry : names)
    if (EqualsNoCase(entry, split.name)) return *directory / entry;
  return std::nullopt;
}

std::int16_t Files::Open(std::string_view dosPath, FileError& error) {
  error = FileError::None;
  const auto path = ResolveDosPath(dosPath);
  if (!path) {
    error = FileError::NotFound;
    return 0;
  }
  // DOS gave a program 15 handles of its own; a closed one is free again.
  std::size_t slot = 0;
  while (slot < handles.size() && handles[slot].file) ++slot;
  if (slot >= 15) {
    error = FileError::TooManyOpen;
    return 0;
  }
  std::uint64_t size = 0;
  HostOpenError openError = HostOpenError::None;
  Handle h;
  h.file = OpenForReading(*path, size, openError);
  if (!h.file) {
    error = openError == HostOpenError::NotFound ? FileError::NotFound : FileError::AccessDenied;
    return 0;
  }
  h.length = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
  if (slot == handles.size()) handles.emplace_back();
  handles[slot] = std::move(h);
  return static_cast<std::int16_t>(slot + 1);
}

Files::Handle* Files::Find(std::int16_t handle) {
  if (handle < 1 || static_cast<std::size_t>(handle) > handles.size()) return nullptr;
  Handle& h = handles[static_cast<std::size_t>(handle) - 1];
  return h.file ? &h : nullptr;
}

std::int16_t Files::ReadWord(std::int16_t handle, FileError& error) {
  error = FileError::None;
  Handle* h = Find(handle);
  if (!h) {
    error = FileError::BadHandle;
    return 0;
  }
  unsigned char bytes[2] = {0, 0};
  const std::size_t got = std::fread(bytes, 1, 2, h->file.get());
  if (got < 2 && std::ferror(h->file.get())) {
    error = FileError::ReadFailed;
    return 0;
  }
  return static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
}

void Files::Close(std::int16_t handle) {
  if (Handle* h = Find(handle)) h->file.reset();
}

}  // namespace qv
