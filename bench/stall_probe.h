// The window-thread stall probe of the window benchmarks: a 5 ms precise
// timer on the window thread; how late it fires is how long the window could
// not answer, and the thread's own CPU time between two ticks is the longest
// stretch of work it did at once (on a loaded machine the lateness also
// holds time the thread waited for a core).
#pragma once

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <functional>

namespace quillark::bench {

inline qint64 ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<qint64>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

class StallProbe {
 public:
  StallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_ - 5'000'000);
      last_ = now;
      const qint64 cpu = ThreadCpuNs();
      longestBusy_ = std::max(longestBusy_, cpu - lastCpu_);
      lastCpu_ = cpu;
    });
  }
  void Start() {
    lastCpu_ = ThreadCpuNs();
    clock_.start();
    timer_.start();
  }
  void Stop() { timer_.stop(); }
  double Seconds() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; }
  void Report(benchmark::State& state, const char* prefix = "") const {
    state.counters[std::string(prefix) + "longest_stall_ms"] = static_cast<double>(longest_) / 1e6;
    state.counters[std::string(prefix) + "longest_busy_ms"] = static_cast<double>(longestBusy_) / 1e6;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0, longest_ = 0, lastCpu_ = 0, longestBusy_ = 0;
};

// Runs the window thread's event loop under `probe`: `start` begins the work,
// then `done` is asked every `pollMs` until it holds or `timeoutMs` passed.
// The probe is stopped on return (its Seconds() is the time the run took);
// returns whether `done` held.
inline bool RunUnderProbe(StallProbe& probe, const std::function<void()>& start, const std::function<bool()>& done,
                          int timeoutMs, int pollMs = 20) {
  QEventLoop loop;
  bool held = false;
  QTimer poll;
  poll.setInterval(pollMs);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    held = done();
    if (held) loop.quit();
  });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  probe.Start();
  poll.start();
  start();
  loop.exec();
  probe.Stop();
  return held;
}

}  // namespace quillark::bench
