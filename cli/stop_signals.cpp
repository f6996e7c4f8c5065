#include "cli/stop_signals.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

#include "core/io/write_all.h"
#include "core/threads/threads.h"

namespace quillark::cli {
namespace {

std::atomic<int> g_received{0};
// Every stop signal taken (the first and the later ones), and the count when
// writes were last let be ended by the next one.
std::atomic<int> g_taken{0};
std::atomic<int> g_takenBeforeWrites{0};
std::atomic<int> g_lastSignal{0};

const char* WriteStop() {
  if (g_taken.load() <= g_takenBeforeWrites.load()) return nullptr;
  switch (g_lastSignal.load()) {
    case SIGINT:
      return "stopped by SIGINT";
    case SIGTERM:
      return "stopped by SIGTERM";
    case SIGHUP:
      return "stopped by SIGHUP";
    default:
      return "stopped by a signal";
  }
}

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
      g_lastSignal.store(signal);
      g_taken.fetch_add(1);
      int none = 0;
      if (g_received.compare_exchange_strong(none, signal)) stop();
    }
  }).detach();
}

int StopSignalReceived() { return g_received.load(); }

void LetNextStopSignalEndWrites() {
  g_takenBeforeWrites.store(g_taken.load());
  SetWriteInterrupt(&WriteStop);
}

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
