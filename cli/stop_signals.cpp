#include "cli/stop_signals.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

#include "core/threads/threads.h"

namespace quillark::cli {
namespace {

std::atomic<int> g_received{0};

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void WatchStopSignals() { WatchStopSignals(&RequestStop); }

void WatchStopSignals(void (*stop)()) {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Detached: it waits until the process ends. Nothing it touches is
  // destroyed before that (an atomic and what `stop` stops).
  std::thread([set, stop] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      int none = 0;
      if (g_received.compare_exchange_strong(none, signal)) stop();
    }
  }).detach();
}

int StopSignalReceived() { return g_received.load(); }

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace quillark::cli
