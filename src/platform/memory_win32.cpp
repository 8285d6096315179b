#include <windows.h>

#include <psapi.h>

#include <new>

#include "platform/memory.h"

namespace fp {

// Large pages on Windows need a privilege ordinary users lack: ordinary memory it is.
void* AllocateLargeBlock(std::size_t size) {
  return ::operator new(size);
}

void FreeLargeBlock(void* block, std::size_t) {
  ::operator delete(block);
}

std::size_t PeakMemoryBytes() {
  // Asked by name: the call lives in psapi.dll on older systems and is not linked against, so
  // that nothing beyond the usual system DLLs is imported.
  using Ask = BOOL(WINAPI*)(HANDLE, PPROCESS_MEMORY_COUNTERS, DWORD);
  const HMODULE psapi = ::LoadLibraryA("psapi.dll");
  const auto ask = psapi ? reinterpret_cast<Ask>(reinterpret_cast<void*>(
                               ::GetProcAddress(psapi, "GetProcessMemoryInfo")))
                         : nullptr;
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  const bool known = ask != nullptr && ask(::GetCurrentProcess(), &counters, sizeof counters);
  if (psapi) ::FreeLibrary(psapi);
  return known ? counters.PeakWorkingSetSize : 0;
}

}  // namespace fp
