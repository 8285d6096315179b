#pragma once

#include <cstddef>
#include <memory_resource>
#include <vector>

namespace fp {

// Large blocks for data that lives as long as a run. Where the system offers it they are backed
// by large pages: the run's tens of megabytes then cost a few dozen page faults instead of
// thousands, which matters on virtual machines where each fault is slow.
inline constexpr std::size_t kLargeBlock = std::size_t{2} << 20;
void* AllocateLargeBlock(std::size_t size);  // raises std::bad_alloc
void FreeLargeBlock(void* block, std::size_t size);

// Hands out memory from large blocks and frees it all at once when it is destroyed; for maps and
// lists that only grow during a run.
class LargeBlockResource final : public std::pmr::memory_resource {
 public:
  LargeBlockResource() = default;
  ~LargeBlockResource() override;
  LargeBlockResource(const LargeBlockResource&) = delete;
  LargeBlockResource& operator=(const LargeBlockResource&) = delete;

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  struct Block {
    void* data;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace fp
