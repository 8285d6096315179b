// Loaded ahead of the C library into a program under test: thread starts are refused as on a
// system that has run out of threads, after the number of starts FP_THREADS_ALLOWED allows.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<long> allowed{-1};  // -1 until the first start reads the variable

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  if (allowed.load() < 0) {
    const char* value = std::getenv("FP_THREADS_ALLOWED");
    allowed.store(value != nullptr ? std::atol(value) : 0);
  }
  if (allowed.fetch_sub(1) <= 0) return EAGAIN;
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  return create(thread, attributes, start, argument);
}
