#pragma once

#include <cstddef>

namespace fp {

// Large blocks for data that lives as long as a run. Where the system offers it they are backed
// by large pages: the run's tens of megabytes then cost a few dozen page faults instead of
// thousands, which matters on virtual machines where each fault is slow.
// A block smaller than kLargeBlock is ordinary memory: small structures stay small.
inline constexpr std::size_t kLargeBlock = std::size_t{2} << 20;
inline constexpr std::size_t kSmallBlock = std::size_t{64} << 10;
void* AllocateLargeBlock(std::size_t size);          // raises std::bad_alloc
void FreeLargeBlock(void* block, std::size_t size);  // `size` as allocated

// The most memory the process has held in real memory so far (its peak resident set or working
// set), in bytes; 0 where the system cannot tell.
std::size_t PeakMemoryBytes();

}  // namespace fp
