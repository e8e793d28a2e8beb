// Windows: see platform.h.
#include "hosts/common/platform/platform.h"

#include <windows.h>
// after windows.h:
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

namespace qv::platform {
namespace {

// Zero until a stop is asked for, then SIGINT or SIGTERM. Windows runs the console handler on a
// thread of its own, hence the interlocked write.
volatile LONG stopSignal = 0;
// Set with the stop signal: a sleep waits on it, and so ends at once.
HANDLE stopEvent = nullptr;

// The number is stored before the event is set, so a sleeper woken by the event already finds it
// in StopSignal().
void Stopped(LONG signal) {
  InterlockedExchange(&stopSignal, signal);
  if (stopEvent) SetEvent(stopEvent);
}

// TRUE marks the event as handled, so Ctrl+C does not reach the default handler, which would end
// the process.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: Stopped(SIGINT); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: Stopped(SIGTERM); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void InstallStopHandlers() {
  // Made before the handler is registered, so the handler can find it; a second call keeps the
  // first event. Without one, SleepUntil falls back to plain sleeps.
  if (!stopEvent) stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // manual reset: stays set
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int StopSignal() { return static_cast<int>(stopSignal); }

int StopSignalDescriptor() { return -1; }

void SleepUntil(std::int64_t deadlineNs) {
  using std::chrono::steady_clock;
  const steady_clock::time_point deadline{std::chrono::nanoseconds(deadlineNs)};
  // With 2.5 ms left, the event is waited on for 2 ms, then the loop measures again and sleeps the
  // remaining fraction. A stop during the wait returns at once.
  while (stopSignal == 0) {
    const std::int64_t left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return;
    // The event's wait knows whole milliseconds: the rest is slept plainly.
    if (!stopEvent || left < 1'000'000) {
      std::this_thread::sleep_until(deadline);
      return;
    }
    if (WaitForSingleObject(stopEvent, static_cast<DWORD>(left / 1'000'000)) == WAIT_OBJECT_0) return;
  }
}

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

std::optional<std::filesystem::path> PicturesFolder() {
  PWSTR folder = nullptr;
  std::optional<std::filesystem::path> found;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_DEFAULT, nullptr, &folder))) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) found = std::filesystem::path(folder);
  }
  // Freed whether or not the call succeeded, null included. `found` holds its own copy of the
  // text.
  CoTaskMemFree(folder);
  return found;
}

void BinaryStandardStreams() {
  // Text already buffered goes out under the old mode, before \n stops being turned into CR LF.
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// argv comes in the ANSI code page, which cannot hold every name, so the wide command line is
// split again; argv is only the fallback.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    // `size` counts the closing NUL because of the -1: "é" gives 3, so the string gets 2 bytes and
    // the NUL lands on its terminator. An argument that fails to convert becomes empty, which
    // keeps the later ones in place.
    std::string arg(size > 1 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
    out.push_back(std::move(arg));
  }
  LocalFree(wide);
  return out;
}

std::filesystem::path PathFromUtf8(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

namespace {

// The system's reason for error `code`, in UTF-8.
std::string Reason(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason;
  if (length > 0 && text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    reason.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), reason.data(), n, nullptr, nullptr);
  }
  LocalFree(text);
  // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
  // is denied (5)".
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  return (reason.empty() ? "Windows error" : reason) + " (" + std::to_string(code) + ")";
}

}  // namespace

std::FILE* CreateNewFile(const std::filesystem::path& path, bool& exists, std::string& reason) {
  exists = false;
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    reason = Reason(code);
    return nullptr;
  }
  // Ownership moves up with each step: the descriptor takes over the handle, then the FILE takes
  // over the descriptor. A failure therefore closes just the newest owner.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    reason = "cannot open the file";
    CloseHandle(handle);
    DeleteFileW(path.c_str());
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) {
    reason = "cannot open the file";
    _close(fd);
    // Deleted after the close, as the file was opened without sharing.
    DeleteFileW(path.c_str());
  }
  return file;
}

Placed PlaceFile(const std::filesystem::path& from, const std::filesystem::path& to, bool replace, std::string& reason) {
  // Without the replace flag the move itself fails on a taken target, so no separate look is
  // needed.
  if (MoveFileExW(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return Placed::Done;
  const DWORD code = GetLastError();
  if (!replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) return Placed::Exists;
  reason = Reason(code);
  return Placed::Failed;
}

void RemoveFile(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }

}  // namespace qv::platform
