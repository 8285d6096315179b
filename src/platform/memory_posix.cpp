#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdlib>
#include <new>

#include "platform/memory.h"

namespace fp {

void* AllocateLargeBlock(std::size_t size) {
  if (size < kLargeBlock) return ::operator new(size);
  const std::size_t rounded = (size + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
  void* block = std::aligned_alloc(kLargeBlock, rounded);
  if (block == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  // Only a hint: without large pages the block is ordinary memory.
  ::madvise(block, rounded, MADV_HUGEPAGE);
#endif
  return block;
}

void FreeLargeBlock(void* block, std::size_t size) {
  if (size < kLargeBlock) {
    ::operator delete(block);
  } else {
    std::free(block);
  }
}

std::size_t PeakMemoryBytes() {
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // in KiB on Linux
}

}  // namespace fp
