#include <sys/mman.h>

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

}  // namespace fp
