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

}  // namespace fp
