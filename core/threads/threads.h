// Worker threads, the bounded FIFO pool, the shared lock and the stop flag.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace quillark {

// Starts `procedure` on a new detached thread. Exceptions stop at the thread
// boundary. Returns false when the thread could not be started.
bool RunInWorker(std::function<void()> procedure);

// Process-wide stop: ends idle pool workers, lets running work end early and
// makes transfers abort. Never reset during a process except by tests.
void RequestStop();
bool StopRequested();
void ResetStopForTests();

// Sleeps up to `ms`, waking early when a stop is requested. Returns false if
// it was cut short by a stop.
bool StoppableSleep(int ms);

// Waits `ms` milliseconds. On the window thread the installed hook keeps the
// window's events flowing; everywhere else it is StoppableSleep.
void PumpingWait(int ms);
void SetPumpingWaitHook(std::function<bool(int ms)> hook);  // hook returns false when not on its thread

// Waits until every thread started by RunInWorker and every pool worker has
// finished, or `ms` passed. Returns true when none is left. Used at exit after
// RequestStop so no thread touches freed state.
bool WaitForWorkers(int ms);

class ThreadPool {
 public:
  using Procedure = std::function<void(int key, int value)>;
  ThreadPool();
  ~ThreadPool();  // detaches: the record works off its queue, then its workers end
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Builds a new record; the earlier one (if any) finishes its queue. Returns
  // the record's identity (> 0), or -1 when it could not be started.
  std::int64_t Create(Procedure procedure, int maxWorkers);
  // Returns the new outstanding count, or -1 when the pool was never created.
  int AddTask(int key, int value = 0);
  // Tasks added to the current record and not yet finished.
  int Outstanding() const;
  // Blocks until the current record has no outstanding task (or stop). For
  // the command line and tests.
  void WaitIdle() const;
  // Observation hooks for tests: threads ever started for the current record,
  // and its live (busy or idle) workers.
  int WorkersStarted() const;
  int LiveWorkers() const;

  struct Record;

 private:
  std::shared_ptr<Record> record_;
  mutable std::mutex mutex_;
};

// The program's single critical section (shop list appends and cells).
std::mutex& SharedLock();

}  // namespace quillark
