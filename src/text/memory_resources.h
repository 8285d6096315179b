#pragma once

#include <algorithm>
#include <cstddef>
#include <memory_resource>
#include <mutex>
#include <vector>

#include "platform/memory.h"

namespace fp {

// Hands out memory from large blocks and frees it all at once when it is destroyed; for maps and
// lists that only grow during a run.
class LargeBlockResource final : public std::pmr::memory_resource {
 public:
  explicit LargeBlockResource(std::size_t blockSize = kLargeBlock) : blockSize_(blockSize) {}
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
  std::size_t blockSize_;
  std::vector<Block> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

// Large blocks for buffers and tables that grow by doubling, safe to take from several threads:
// small requests share blocks (kept until the resource goes), large ones get blocks of their own
// that go back when let go, so what grew does not keep every size it passed through.
class BufferMemory final : public std::pmr::memory_resource {
 public:
  explicit BufferMemory(std::size_t blockSize = kLargeBlock) : shared_(blockSize) {}
  BufferMemory(const BufferMemory&) = delete;
  BufferMemory& operator=(const BufferMemory&) = delete;

 private:
  static constexpr std::size_t kOwnBlock = kLargeBlock / 2;

  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (bytes >= kOwnBlock) return AllocateLargeBlock(std::max(bytes, kLargeBlock));
    std::lock_guard<std::mutex> lock(mutex_);
    return shared_.allocate(bytes, alignment);
  }
  void do_deallocate(void* data, std::size_t bytes, std::size_t) override {
    if (bytes >= kOwnBlock) FreeLargeBlock(data, std::max(bytes, kLargeBlock));
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::mutex mutex_;
  LargeBlockResource shared_;
};

}  // namespace fp
