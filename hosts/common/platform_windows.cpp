// Windows: see platform.h.
#include "hosts/common/platform.h"

#include <windows.h>
// after windows.h:
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <csignal>
#include <cstdio>
#include <vector>

namespace qv::platform {
namespace {

// Written by the console handler on another thread and read by StopSignal(); zero means no stop
// yet.
volatile LONG stopSignal = 0;

// Console events are mapped to the C signal numbers, so callers see the same values as on POSIX.
// FALSE passes an event on to the next handler.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: InterlockedExchange(&stopSignal, SIGINT); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: InterlockedExchange(&stopSignal, SIGTERM); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void InstallStopHandlers() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int StopSignal() { return static_cast<int>(stopSignal); }

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

std::optional<std::filesystem::path> PicturesFolder() {
  PWSTR folder = nullptr;
  std::optional<std::filesystem::path> found;
  // A folder that is set but missing gives no result; the error code overload keeps a failed look
  // from throwing.
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_DEFAULT, nullptr, &folder))) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) found = std::filesystem::path(folder);
  }
  // The system allocated the text, and it is released on failure as well.
  CoTaskMemFree(folder);
  return found;
}

void BinaryStandardStreams() {
  // Output buffered so far must leave before the mode changes, or it would be written
  // untranslated.
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// Creates, fills and closes the file in one call. A taken name returns Exists with `error`
// untouched; a failure after the creation removes the file again.
NewFile WriteNewFile(const std::string& path, std::string_view bytes, std::string& error) {
  // The -1 makes the length include the closing NUL, so "ab" gives 3 and the buffer can go
  // straight to CreateFileW.
  const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> wide(static_cast<std::size_t>(length > 0 ? length : 1));
  if (length <= 0 || MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length) <= 0) {
    error = "cannot write " + path + ": the name is not valid UTF-8";
    return NewFile::Failed;
  }
  const HANDLE file = CreateFileW(wide.data(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return NewFile::Exists;
    error = "cannot write " + path + " (Windows error " + std::to_string(code) + ")";
    return NewFile::Failed;
  }
  DWORD written = 0;
  // A short write counts as a failure. The comparison also catches a size too large for a DWORD,
  // as the truncated count cannot equal it.
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  // Read before CloseHandle, which may change the last error.
  const DWORD code = GetLastError();
  const bool closed = CloseHandle(file);
  if (!ok || !closed) {
    error = "cannot write " + path + " (Windows error " + std::to_string(code) + ")";
    // Comes after the close because the handle was opened without sharing, which would block the
    // deletion.
    DeleteFileW(wide.data());
    return NewFile::Failed;
  }
  return NewFile::Written;
}

}  // namespace qv::platform
