// Windows: see platform.h.
#include "hosts/common/platform.h"

#include <windows.h>

#include <csignal>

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

}  // namespace qv::platform
