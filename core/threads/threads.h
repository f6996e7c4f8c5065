// Worker threads, the bounded FIFO pool, the shared lock and the stop flag.
#pragma once

#include <atomic>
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

// One run's own stop (a collection the user stops), beside the process-wide
// stop that only shutdown uses. Shared by the run's scraper and its lookups.
class CancelToken {
 public:
  // Wakes every StoppableSleep so the run's threads notice at once.
  void Cancel();
  // This run was stopped, or the process is closing.
  bool Cancelled() const;

 private:
  std::atomic<bool> cancelled_{false};
};

// Makes `token` the calling thread's current run for the scope's life: its
// StoppableSleep calls and HTTP transfers also end when the token is
// cancelled. Scopes nest; the innermost wins.
class CancelScope {
 public:
  explicit CancelScope(std::shared_ptr<const CancelToken> token);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  std::shared_ptr<const CancelToken> previous_;
};

// The process is closing or the calling thread's current run was stopped.
bool CancelRequested();

// The calling thread's current run (null outside any): work of one run can
// share state across its threads, such as the pacing of its requests.
std::shared_ptr<const CancelToken> CurrentRunToken();

// Sleeps up to `ms`, waking early when a stop is requested or the calling
// thread's run is cancelled. Returns false if it was cut short.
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
