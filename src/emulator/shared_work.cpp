/*
 * Threads share the items through one shared counter, and a single failed flag stops them all. The
 * caller's thread works as thread 0 and then joins every helper before raising a failure.
 */
#include "emulator/shared_work.h"

#include <exception>
#include <future>
#include <vector>

namespace fp {

void ShareOut(std::size_t count, std::size_t threads,
              const std::function<void(std::size_t thread, std::size_t item)>& work,
              const std::atomic<bool>* stop) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto take = [&](std::size_t thread) {
    try {
      // The next item is taken only after both checks pass, so each index goes to one thread, and
      // a counter that runs past count takes nothing.
      for (std::size_t item; !failed && !(stop && *stop) && (item = next++) < count;) {
        work(thread, item);
      }
    } catch (...) {
      failed = true;
      throw;
    }
  };
  std::exception_ptr failure;
  std::vector<std::future<void>> helpers;
  try {
    // No more threads start than there are items.
    for (std::size_t thread = 1; thread < threads && thread < count; ++thread) {
      helpers.push_back(std::async(std::launch::async, take, thread));
    }
    take(0);
  } catch (...) {
    failure = std::current_exception();
    failed = true;
  }
  // Every helper is waited for even after a failure, because each one uses `next` and `failed` on
  // this stack.
  for (std::future<void>& helper : helpers) {
    try {
      helper.get();
    } catch (...) {
      // The caller's own failure comes first, then those of the helpers in their order.
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace fp
