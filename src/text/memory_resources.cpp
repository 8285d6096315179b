/*
 * Bump allocation from large blocks: each request is carved from the current block after alignment
 * padding. A new block is taken when the request does not fit, and nothing goes back until the
 * destructor frees every block.
 */
#include "text/memory_resources.h"

#include <cstdint>
#include <new>

namespace fp {

LargeBlockResource::~LargeBlockResource() {
  for (const Block& block : blocks_) FreeLargeBlock(block.data, block.size);
}

void* LargeBlockResource::do_allocate(std::size_t bytes, std::size_t alignment) {
  auto align = [alignment](char* p) {
    auto at = reinterpret_cast<std::uintptr_t>(p);
    // Padding up to the next multiple of alignment: an address of 13 with alignment 8 gives (8 -
    // 13 % 8) % 8 = 3, landing on 16.
    return static_cast<std::size_t>((alignment - at % alignment) % alignment);
  };
  std::size_t pad = next_ ? align(next_) : 0;
  if (next_ == nullptr || pad + bytes > left_) {
    // A request too big for a normal block gets a block of its own, rounded up to whole
    // kLargeBlock units with room for padding; what was left of the previous block stays unused.
    std::size_t size = bytes + alignment <= blockSize_
                           ? blockSize_
                           : (bytes + alignment + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
    void* data = AllocateLargeBlock(size);
    blocks_.push_back({data, size});
    next_ = static_cast<char*>(data);
    left_ = size;
    pad = align(next_);
  }
  char* at = next_ + pad;
  next_ = at + bytes;
  left_ -= pad + bytes;
  return at;
}

}  // namespace fp
