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

namespace qv::platform {
namespace {

volatile LONG stopSignal = 0;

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
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_DEFAULT, nullptr, &folder))) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) found = std::filesystem::path(folder);
  }
  CoTaskMemFree(folder);
  return found;
}

void BinaryStandardStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace qv::platform
