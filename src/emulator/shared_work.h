#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace fp {

// Hands the items 0 to count - 1 out to up to `threads` threads, the caller's among them, each item
// to one thread: `work(thread, item)`, `thread` below `threads`. No item is taken once `stop` is
// set, or once an item has failed. Every thread has ended when it returns; the first failure is
// raised then.
void ShareOut(std::size_t count, std::size_t threads,
              const std::function<void(std::size_t thread, std::size_t item)>& work,
              const std::atomic<bool>* stop = nullptr);

}  // namespace fp
