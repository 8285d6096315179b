#include <windows.h>

#include <cstdlib>

#include "platform/leftovers.h"
#include "platform/stop.h"

namespace fp {
namespace {

void (*reportStop)(const char*) = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  const char* name = nullptr;
  switch (event) {
    case CTRL_C_EVENT:
      name = "Ctrl-C";
      break;
    case CTRL_BREAK_EVENT:
      name = "Ctrl-Break";
      break;
    case CTRL_CLOSE_EVENT:
      name = "the console closed";
      break;
    default:
      return FALSE;  // logging off and shutting down end the process as the system does
  }
  EndLeftoversToStop();
  if (reportStop != nullptr) reportStop(name);
  // The status a console program ended by Ctrl-C has.
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

void EndCleanlyOnStopRequests(void (*report)(const char* request)) {
  reportStop = report;
  ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  std::atexit([] {
    HoldWhileStopping();
    EndLeftovers();
  });
}

}  // namespace fp
