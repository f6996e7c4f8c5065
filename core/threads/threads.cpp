#include "core/threads/threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quillark {

namespace {

// Process-wide bookkeeping. Allocated once and never freed, so a detached
// thread finishing after main returned never touches a destroyed object.
struct Globals {
  std::atomic<bool> stop{false};

  // Stop wake-ups for StoppableSleep.
  std::mutex sleepMutex;
  std::condition_variable sleepCv;

  // Every live thread started here (RunInWorker and pool workers).
  std::mutex liveMutex;
  std::condition_variable liveCv;
  int live = 0;

  // Records that may have idle workers to wake on a stop.
  std::mutex recordsMutex;
  std::vector<std::weak_ptr<ThreadPool::Record>> records;

  std::mutex hookMutex;
  std::function<bool(int)> pumpHook;

  std::atomic<std::int64_t> nextRecordId{1};

  std::mutex shared;
};

Globals& G() {
  static Globals* g = new Globals;
  return *g;
}

void LiveAdd() {
  std::lock_guard<std::mutex> lock(G().liveMutex);
  ++G().live;
}

// The last thing a thread does: after this it touches nothing shared.
void LiveRemove() {
  std::lock_guard<std::mutex> lock(G().liveMutex);
  if (--G().live == 0) G().liveCv.notify_all();
}

}  // namespace

struct ThreadPool::Record {
  std::int64_t id = 0;
  Procedure procedure;
  int maxWorkers = 0;

  mutable std::mutex mutex;
  std::condition_variable taskCv;           // workers wait for tasks
  mutable std::condition_variable idleCv;   // WaitIdle waits for outstanding == 0
  std::deque<std::pair<int, int>> queue;
  int outstanding = 0;
  int running = 0;         // live workers, busy or idle
  int workersStarted = 0;  // threads ever started for this record
  bool released = false;   // no pool object refers to it: end once drained
};

namespace {

using RecordPtr = std::shared_ptr<ThreadPool::Record>;

void RegisterRecord(const RecordPtr& record) {
  std::lock_guard<std::mutex> lock(G().recordsMutex);
  auto& list = G().records;
  std::erase_if(list, [](const std::weak_ptr<ThreadPool::Record>& w) { return w.expired(); });
  list.push_back(record);
}

// A stop drops tasks that have not started; they will never finish.
void DropQueuedLocked(ThreadPool::Record& r) {
  r.outstanding -= static_cast<int>(r.queue.size());
  r.queue.clear();
  if (r.outstanding == 0) r.idleCv.notify_all();
}

void WorkerLoop(RecordPtr record) {
  ThreadPool::Record& r = *record;
  std::unique_lock<std::mutex> lock(r.mutex);
  for (;;) {
    r.taskCv.wait(lock, [&] { return StopRequested() || !r.queue.empty() || r.released; });
    if (StopRequested()) {
      DropQueuedLocked(r);
      break;
    }
    if (r.queue.empty()) break;  // released and drained
    auto [key, value] = r.queue.front();
    r.queue.pop_front();
    lock.unlock();
    try {
      r.procedure(key, value);
    } catch (...) {
      // A failing task must not take the worker (or the process) down.
    }
    lock.lock();
    if (--r.outstanding == 0) r.idleCv.notify_all();
    if (r.maxWorkers < r.running) break;
  }
  --r.running;
  lock.unlock();
  record.reset();
  LiveRemove();
}

// Caller holds r.mutex.
bool StartWorkerLocked(const RecordPtr& record) {
  ThreadPool::Record& r = *record;
  ++r.running;
  LiveAdd();
  try {
    std::thread(WorkerLoop, record).detach();
  } catch (const std::system_error&) {
    --r.running;
    LiveRemove();
    return false;
  }
  ++r.workersStarted;
  return true;
}

// The pool's current record, read under the pool's own lock so a concurrent
// Create cannot swap it mid-read.
RecordPtr CurrentRecord(std::mutex& poolMutex, const RecordPtr& current) {
  std::lock_guard<std::mutex> lock(poolMutex);
  return current;
}

// One of a record's counts, read under its lock; 0 when there is no record.
int CountOf(const RecordPtr& record, int ThreadPool::Record::*count) {
  if (!record) return 0;
  std::lock_guard<std::mutex> lock(record->mutex);
  return (*record).*count;
}

void ReleaseRecord(const RecordPtr& record) {
  if (!record) return;
  std::lock_guard<std::mutex> lock(record->mutex);
  record->released = true;
  record->taskCv.notify_all();
}

}  // namespace

bool RunInWorker(std::function<void()> procedure) {
  LiveAdd();
  try {
    std::thread([procedure = std::move(procedure)]() mutable {
      try {
        procedure();
      } catch (...) {
        // Exceptions stop at the thread boundary.
      }
      procedure = nullptr;  // release captured state before we report done
      LiveRemove();
    }).detach();
  } catch (const std::system_error&) {
    LiveRemove();
    return false;
  }
  return true;
}

void RequestStop() {
  G().stop.store(true);
  {
    std::lock_guard<std::mutex> lock(G().sleepMutex);
    G().sleepCv.notify_all();
  }
  std::vector<RecordPtr> records;
  {
    std::lock_guard<std::mutex> lock(G().recordsMutex);
    for (auto& w : G().records)
      if (auto r = w.lock()) records.push_back(std::move(r));
  }
  for (auto& r : records) {
    std::lock_guard<std::mutex> lock(r->mutex);
    DropQueuedLocked(*r);
    r->taskCv.notify_all();
    r->idleCv.notify_all();
  }
}

bool StopRequested() { return G().stop.load(); }

void ResetStopForTests() { G().stop.store(false); }

namespace {
thread_local std::shared_ptr<const CancelToken> tCurrentRun;
}  // namespace

void CancelToken::Cancel() {
  cancelled_.store(true);
  std::lock_guard<std::mutex> lock(G().sleepMutex);
  G().sleepCv.notify_all();
}

bool CancelToken::Cancelled() const { return cancelled_.load() || StopRequested(); }

CancelScope::CancelScope(std::shared_ptr<const CancelToken> token) : previous_(std::move(tCurrentRun)) {
  tCurrentRun = std::move(token);
}

CancelScope::~CancelScope() { tCurrentRun = std::move(previous_); }

bool CancelRequested() { return StopRequested() || (tCurrentRun && tCurrentRun->Cancelled()); }

std::shared_ptr<const CancelToken> CurrentRunToken() { return tCurrentRun; }

bool StoppableSleep(int ms) {
  if (CancelRequested()) return false;
  if (ms <= 0) return true;
  std::unique_lock<std::mutex> lock(G().sleepMutex);
  return !G().sleepCv.wait_for(lock, std::chrono::milliseconds(ms), [] { return CancelRequested(); });
}

void PumpingWait(int ms) {
  std::function<bool(int)> hook;
  {
    std::lock_guard<std::mutex> lock(G().hookMutex);
    hook = G().pumpHook;
  }
  if (hook && hook(ms)) return;
  StoppableSleep(ms);
}

void SetPumpingWaitHook(std::function<bool(int ms)> hook) {
  std::lock_guard<std::mutex> lock(G().hookMutex);
  G().pumpHook = std::move(hook);
}

bool WaitForWorkers(int ms) {
  std::unique_lock<std::mutex> lock(G().liveMutex);
  return G().liveCv.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                             [] { return G().live == 0; });
}

ThreadPool::ThreadPool() = default;

ThreadPool::~ThreadPool() {
  ReleaseRecord(record_);
}

std::int64_t ThreadPool::Create(Procedure procedure, int maxWorkers) {
  auto record = std::make_shared<Record>();
  record->id = G().nextRecordId.fetch_add(1);
  record->procedure = std::move(procedure);
  // A bound below one would queue tasks that never run.
  record->maxWorkers = maxWorkers < 1 ? 1 : maxWorkers;
  RegisterRecord(record);
  std::shared_ptr<Record> earlier;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    earlier = std::exchange(record_, record);
  }
  // The earlier record's workers finish its queue, then end.
  ReleaseRecord(earlier);
  return record->id;
}

int ThreadPool::AddTask(int key, int value) {
  const RecordPtr record = CurrentRecord(mutex_, record_);
  if (!record || StopRequested()) return -1;
  Record& r = *record;
  std::lock_guard<std::mutex> lock(r.mutex);
  r.queue.emplace_back(key, value);
  int result = ++r.outstanding;
  // Idle workers count in `running`, so a new thread starts only when every
  // live worker already has a task.
  if (r.running < r.maxWorkers && r.running < r.outstanding) StartWorkerLocked(record);
  r.taskCv.notify_one();
  return result;
}

int ThreadPool::Outstanding() const { return CountOf(CurrentRecord(mutex_, record_), &Record::outstanding); }

void ThreadPool::WaitIdle() const {
  const RecordPtr record = CurrentRecord(mutex_, record_);
  if (!record) return;
  std::unique_lock<std::mutex> lock(record->mutex);
  record->idleCv.wait(lock, [&] { return record->outstanding == 0 || StopRequested(); });
}

int ThreadPool::WorkersStarted() const { return CountOf(CurrentRecord(mutex_, record_), &Record::workersStarted); }

int ThreadPool::LiveWorkers() const { return CountOf(CurrentRecord(mutex_, record_), &Record::running); }

std::mutex& SharedLock() { return G().shared; }

}  // namespace quillark
