#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

#include "platform/leftovers.h"
#include "platform/stop.h"

namespace fp {
namespace {

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "SIGHUP";
  }
}

}  // namespace

void EndCleanlyOnStopRequests(void (*report)(const char* request)) {
  // The three signals are held back in every thread (threads started later inherit the mask)
  // and taken by one thread of their own, which may then do what a signal handler may not.
  sigset_t stops;
  ::sigemptyset(&stops);
  ::sigaddset(&stops, SIGINT);
  ::sigaddset(&stops, SIGTERM);
  ::sigaddset(&stops, SIGHUP);
  ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread([stops, report] {
    int signal = 0;
    while (::sigwait(&stops, &signal) != 0) {
    }
    EndLeftoversToStop();
    report(SignalName(signal));
    // Ended by the signal itself, so that whoever started the tool learns how it ended.
    ::signal(signal, SIG_DFL);
    sigset_t taken;
    ::sigemptyset(&taken);
    ::sigaddset(&taken, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);
  }).detach();
  std::atexit([] {
    HoldWhileStopping();
    EndLeftovers();
  });
}

}  // namespace fp
