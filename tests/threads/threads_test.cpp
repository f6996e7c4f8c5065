#include "core/threads/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quillark {
namespace {

using namespace std::chrono_literals;

// Holds tasks until opened, so tests control what runs at the same time. A
// test that fails before opening it lets its tasks go after 30 s.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, 30s, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Records which tasks ran, in which order, and how many ran at once.
struct Log {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> started;
  int finished = 0;
  int current = 0;
  int peak = 0;
  std::set<std::thread::id> threads;

  void Begin(int key) {
    std::lock_guard<std::mutex> lock(m);
    started.push_back(key);
    threads.insert(std::this_thread::get_id());
    peak = std::max(peak, ++current);
    cv.notify_all();
  }
  void End() {
    std::lock_guard<std::mutex> lock(m);
    --current;
    ++finished;
    cv.notify_all();
  }
  bool WaitStarted(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, 30s, [&] { return started.size() >= n; });
  }
  bool WaitFinished(int n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, 30s, [&] { return finished >= n; });
  }
};

TEST(ThreadPoolTest, AddTaskBeforeCreateFailsAndRunsNothing) {
  ThreadPool pool;
  EXPECT_EQ(pool.AddTask(1), -1);
  EXPECT_EQ(pool.AddTask(2, 7), -1);
  EXPECT_EQ(pool.Outstanding(), 0);
  EXPECT_EQ(pool.WorkersStarted(), 0);
}

TEST(ThreadPoolTest, CreateReturnsDistinctPositiveIdentities) {
  ThreadPool a, b;
  auto first = a.Create([](int, int) {}, 10);
  auto second = a.Create([](int, int) {}, 10);
  auto third = b.Create([](int, int) {}, 10);
  EXPECT_GT(first, 0);
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
}

TEST(ThreadPoolTest, BoundedConcurrencyAndFirstTasksFirst) {
  // 25 tasks on a pool of 10: the first ten all run at once (each waits for
  // the gate), the other fifteen wait until a worker is free.
  Log log;
  Gate gate;
  ThreadPool pool;
  ASSERT_GT(pool.Create(
                [&](int key, int) {
                  log.Begin(key);
                  if (key < 10) gate.Wait();
                  std::this_thread::sleep_for(2ms);
                  log.End();
                },
                10),
            0);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(pool.AddTask(i), i + 1);
  ASSERT_TRUE(log.WaitStarted(10));
  std::this_thread::sleep_for(30ms);  // a wrongly unbounded pool would start more now
  {
    std::lock_guard<std::mutex> lock(log.m);
    EXPECT_EQ(log.started.size(), 10u);
    std::vector<int> first(log.started.begin(), log.started.end());
    std::sort(first.begin(), first.end());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(first[i], i);
  }
  gate.Open();
  ASSERT_TRUE(log.WaitFinished(25));
  pool.WaitIdle();
  EXPECT_EQ(pool.Outstanding(), 0);
  EXPECT_EQ(log.peak, 10);
  EXPECT_EQ(pool.WorkersStarted(), 10);
  EXPECT_EQ(log.threads.size(), 10u);
}

TEST(ThreadPoolTest, TasksStartInTheOrderTheyWereAdded) {
  Log log;
  ThreadPool pool;
  pool.Create([&](int key, int) { log.Begin(key); log.End(); }, 1);
  std::vector<int> keys = {5, 3, 9, 1, 1, 42, 0, -7};
  for (int k : keys) pool.AddTask(k);
  pool.WaitIdle();
  EXPECT_EQ(log.started, keys);
}

TEST(ThreadPoolTest, KeyAndValueReachTheProcedure) {
  std::mutex m;
  std::vector<std::pair<int, int>> seen;
  ThreadPool pool;
  pool.Create([&](int key, int value) {
    std::lock_guard<std::mutex> lock(m);
    seen.emplace_back(key, value);
  }, 1);
  pool.AddTask(4);
  pool.AddTask(8, 15);
  pool.WaitIdle();
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{4, 0}, {8, 15}}));
}

TEST(ThreadPoolTest, WorkerCountFollowsOutstandingTasks) {
  // Each row: tasks added at once (all held by the gate), pool bound,
  // expected threads started.
  struct Case { int tasks; int max; int workers; };
  for (Case c : {Case{1, 10, 1}, Case{3, 10, 3}, Case{10, 10, 10}, Case{12, 4, 4}}) {
    SCOPED_TRACE(testing::Message() << c.tasks << " tasks, max " << c.max);
    Gate gate;
    Log log;
    ThreadPool pool;
    pool.Create([&](int key, int) { log.Begin(key); gate.Wait(); log.End(); }, c.max);
    for (int i = 0; i < c.tasks; ++i) pool.AddTask(i);
    ASSERT_TRUE(log.WaitStarted(static_cast<size_t>(c.workers)));
    EXPECT_EQ(pool.WorkersStarted(), c.workers);
    gate.Open();
    pool.WaitIdle();
    EXPECT_EQ(pool.WorkersStarted(), c.workers);
    EXPECT_EQ(log.finished, c.tasks);
  }
}

TEST(ThreadPoolTest, IdleWorkersStayAndTakeLaterTasks) {
  Log log;
  Gate gate;
  ThreadPool pool;
  pool.Create([&](int key, int) { log.Begin(key); if (key < 3) gate.Wait(); log.End(); }, 10);
  for (int i = 0; i < 3; ++i) pool.AddTask(i);
  ASSERT_TRUE(log.WaitStarted(3));
  gate.Open();
  pool.WaitIdle();
  EXPECT_EQ(pool.LiveWorkers(), 3);  // idle, not ended

  // Later tasks, one at a time and then a burst no larger than the idle
  // workers: no new thread.
  pool.AddTask(10);
  pool.WaitIdle();
  pool.AddTask(11);
  pool.AddTask(12);
  pool.AddTask(13);
  pool.WaitIdle();
  EXPECT_EQ(pool.WorkersStarted(), 3);
  EXPECT_EQ(log.threads.size(), 3u);
  EXPECT_EQ(log.finished, 7);
}

TEST(ThreadPoolTest, RecreatingKeepsEarlierRecordWorking) {
  Log early, late;
  Gate gate;
  ThreadPool pool;
  pool.Create([&](int key, int) { early.Begin(key); gate.Wait(); early.End(); }, 1);
  for (int i = 0; i < 4; ++i) pool.AddTask(i);
  ASSERT_TRUE(early.WaitStarted(1));

  pool.Create([&](int key, int) { late.Begin(key); late.End(); }, 2);
  EXPECT_EQ(pool.Outstanding(), 0);  // the new record starts empty
  for (int i = 100; i < 105; ++i) pool.AddTask(i);
  ASSERT_TRUE(late.WaitFinished(5));  // runs while the earlier one is held

  gate.Open();
  ASSERT_TRUE(early.WaitFinished(4));
  EXPECT_EQ(early.started, (std::vector<int>{0, 1, 2, 3}));
  std::vector<int> lateKeys = late.started;
  std::sort(lateKeys.begin(), lateKeys.end());
  EXPECT_EQ(lateKeys, (std::vector<int>{100, 101, 102, 103, 104}));
}

TEST(ThreadPoolTest, TwoPoolsEachKeepTheirOwnBound) {
  // The search and shop pools run side by side: each fills its own bound,
  // neither takes the other's place nor its tasks.
  Gate gate;
  Log both;
  std::atomic<int> shopInSearch{0}, searchInShop{0};
  ThreadPool search, shop;
  search.Create([&](int key, int) {
    if (key >= 100) ++shopInSearch;
    both.Begin(key);
    gate.Wait();
    both.End();
  }, 2);
  shop.Create([&](int key, int) {
    if (key < 100) ++searchInShop;
    both.Begin(key);
    gate.Wait();
    both.End();
  }, 3);
  for (int i = 0; i < 6; ++i) {
    search.AddTask(i);
    shop.AddTask(100 + i);
  }
  ASSERT_TRUE(both.WaitStarted(5));  // 2 + 3 held at once
  EXPECT_EQ(search.WorkersStarted(), 2);
  EXPECT_EQ(shop.WorkersStarted(), 3);
  EXPECT_EQ(search.Outstanding(), 6);
  EXPECT_EQ(shop.Outstanding(), 6);
  gate.Open();
  search.WaitIdle();
  shop.WaitIdle();
  EXPECT_EQ(both.finished, 12);
  EXPECT_EQ(both.peak, 5);
  EXPECT_EQ(shopInSearch.load(), 0);
  EXPECT_EQ(searchInShop.load(), 0);
}

TEST(ThreadPoolTest, TasksAddedWhileThePoolIsRecreatedRunOnce) {
  // Scrapers add tasks from their threads while a new collection may create
  // the pool again: each task lands on one record and runs exactly once.
  constexpr int kAdders = 4;
  constexpr int kPerAdder = 400;
  std::vector<std::atomic<int>> runs(kAdders * kPerAdder);
  std::atomic<int> refused{0};
  auto procedure = [&](int key, int) { runs[static_cast<std::size_t>(key)].fetch_add(1); };
  {
    ThreadPool pool;
    pool.Create(procedure, 3);
    std::vector<std::thread> adders;
    for (int t = 0; t < kAdders; ++t) {
      adders.emplace_back([&, t] {
        for (int i = 0; i < kPerAdder; ++i)
          if (pool.AddTask(t * kPerAdder + i) < 1) ++refused;
      });
    }
    for (int r = 0; r < 20; ++r) {
      pool.Create(procedure, 1 + r % 4);
      std::this_thread::yield();
    }
    for (auto& a : adders) a.join();
  }
  // Every record works off its queue once released, then its workers end.
  ASSERT_TRUE(WaitForWorkers(30000));
  EXPECT_EQ(refused.load(), 0);
  for (std::size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].load(), 1) << "task " << k;
}

TEST(ThreadPoolTest, ThrowingTaskDoesNotEndItsWorker) {
  Log log;
  ThreadPool pool;
  pool.Create([&](int key, int) {
    log.Begin(key);
    log.End();
    if (key % 2) throw std::runtime_error("task failed");
  }, 1);
  for (int i = 0; i < 6; ++i) pool.AddTask(i);
  pool.WaitIdle();
  EXPECT_EQ(log.finished, 6);
  EXPECT_EQ(pool.Outstanding(), 0);
  EXPECT_EQ(pool.WorkersStarted(), 1);
  EXPECT_EQ(pool.LiveWorkers(), 1);
}

TEST(RunInWorkerTest, RunsDetachedAndSwallowsExceptions) {
  std::atomic<int> ran{0};
  EXPECT_TRUE(RunInWorker([&] { ++ran; throw std::logic_error("boom"); }));
  EXPECT_TRUE(RunInWorker([&] { ++ran; throw 42; }));
  EXPECT_TRUE(RunInWorker([&] { ++ran; }));
  EXPECT_TRUE(WaitForWorkers(30000));
  EXPECT_EQ(ran.load(), 3);
}

TEST(RunInWorkerTest, WaitForWorkersReportsAThreadStillRunning) {
  Gate gate;
  ASSERT_TRUE(RunInWorker([&] { gate.Wait(); }));
  EXPECT_FALSE(WaitForWorkers(30));
  gate.Open();
  EXPECT_TRUE(WaitForWorkers(30000));
}

TEST(PumpingWaitTest, HookDecidesAndSleepIsTheFallback) {
  // A sleep lasts at least its time, whatever the load. When the hook did
  // the wait the sleep must not follow: that case asks for a wait so long
  // that only a wrong fallback sleep could come near it.
  struct Case { bool installed; bool answer; int ms; bool slept; };
  for (Case c : {Case{false, false, 300, true}, Case{true, false, 300, true},
                 Case{true, true, 60000, false}}) {
    SCOPED_TRACE(testing::Message() << "hook " << c.installed << " answers " << c.answer);
    std::atomic<int> hookMs{-1};
    if (c.installed)
      SetPumpingWaitHook([&, answer = c.answer](int ms) { hookMs = ms; return answer; });
    auto t0 = std::chrono::steady_clock::now();
    PumpingWait(c.ms);
    auto elapsed = std::chrono::steady_clock::now() - t0;
    SetPumpingWaitHook(nullptr);
    EXPECT_EQ(hookMs.load(), c.installed ? c.ms : -1);
    if (c.slept) {
      EXPECT_GE(elapsed, std::chrono::milliseconds(c.ms));
    } else {
      EXPECT_LT(elapsed, 30s);
    }
  }
}

// Stop tests leave the process-wide flag as they found it.
class StopTest : public testing::Test {
 protected:
  void TearDown() override { ResetStopForTests(); }
};

TEST_F(StopTest, StopEndsIdleWorkersDropsQueuedTasksAndWakesSleepers) {
  Log log;
  std::atomic<bool> sleepCutShort{false};
  Gate gate;
  Log held;
  ThreadPool idle;
  idle.Create([&](int key, int) { held.Begin(key); gate.Wait(); held.End(); }, 10);
  for (int i = 0; i < 3; ++i) idle.AddTask(i);
  ASSERT_TRUE(held.WaitStarted(3));
  gate.Open();
  idle.WaitIdle();
  ASSERT_EQ(idle.LiveWorkers(), 3);

  ThreadPool busy;
  busy.Create([&](int key, int) {
    log.Begin(key);
    if (!StoppableSleep(60000)) sleepCutShort = true;
    log.End();
  }, 1);
  for (int i = 0; i < 5; ++i) busy.AddTask(i);
  ASSERT_TRUE(log.WaitStarted(1));

  std::atomic<bool> workerSleepReturned{false};
  RunInWorker([&] { workerSleepReturned = !StoppableSleep(60000); });

  auto t0 = std::chrono::steady_clock::now();
  RequestStop();
  EXPECT_TRUE(StopRequested());
  EXPECT_TRUE(WaitForWorkers(40000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 45s);  // below the 60 s sleeps it cut short
  EXPECT_EQ(log.started, std::vector<int>{0});  // queued tasks never start
  EXPECT_TRUE(sleepCutShort);
  EXPECT_TRUE(workerSleepReturned);
  EXPECT_EQ(idle.LiveWorkers(), 0);
  EXPECT_EQ(busy.AddTask(9), -1);
  busy.WaitIdle();  // returns at once after a stop
  EXPECT_FALSE(StoppableSleep(10));
}

TEST_F(StopTest, PoolWorksAgainAfterReset) {
  RequestStop();
  ResetStopForTests();
  EXPECT_TRUE(StoppableSleep(1));
  std::atomic<int> ran{0};
  ThreadPool pool;
  pool.Create([&](int, int) { ++ran; }, 2);
  pool.AddTask(1);
  pool.WaitIdle();
  EXPECT_EQ(ran.load(), 1);
}

TEST(ThreadPoolTest, DestroyedPoolLetsItsWorkersEnd) {
  std::atomic<int> ran{0};
  {
    ThreadPool pool;
    pool.Create([&](int, int) { std::this_thread::sleep_for(5ms); ++ran; }, 3);
    for (int i = 0; i < 6; ++i) pool.AddTask(i);
  }
  // The queue is still worked off; then every worker ends.
  EXPECT_TRUE(WaitForWorkers(30000));
  EXPECT_EQ(ran.load(), 6);
}

}  // namespace
}  // namespace quillark
