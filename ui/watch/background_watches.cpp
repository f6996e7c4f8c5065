#include "ui/watch/background_watches.h"

#include <QTimer>
#include <algorithm>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "app/globals.h"
#include "app/watch_runner.h"
#include "core/model/surface.h"
#include "core/notify/delivery.h"
#include "core/rank/rank_query.h"
#include "core/search/search_collection.h"
#include "core/shop/shop_collection.h"
#include "core/threads/threads.h"
#include "core/watch/watch_run.h"
#include "core/watch/watch_store.h"
#include "ui/window_handle.h"

namespace quillark::ui {

namespace {

// A background run's collection speaks to nobody: end messages and counts
// belong to the runs the user started on the tabs.
class QuietSurface : public Surface {
 public:
  void ShowMessage(const std::string&, const std::string&) override {}
  void SetClipboard(const std::string&) override {}
  void OpenUrl(const std::string&) override {}
};

// Tasks done in order, one at a time, by a worker that lives while the queue
// has work.
class Lane {
 public:
  // Queues `task`; true when no worker is draining, so the caller starts one.
  bool Push(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (busy_) return false;
    busy_ = true;
    return true;
  }
  void Drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) {
          busy_ = false;
          return;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      try {
        task();
      } catch (...) {
        // One task's failure leaves the next ones to run.
      }
    }
  }
  bool Busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
  }
  // No worker could be started: what waited is dropped.
  void Abandon() {
    std::lock_guard lock(mutex_);
    tasks_.clear();
    busy_ = false;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool busy_ = false;
};

}  // namespace

struct BackgroundWatches::Shared : std::enable_shared_from_this<Shared> {
  Shared(std::string historyPath, BackgroundWatches* owner)
      : path(std::move(historyPath)), self(owner), sessions(surface, AppGlobals().Patterns) {}

  const std::string path;
  const WindowHandle<BackgroundWatches> self;
  QuietSurface surface;
  WatchSessions sessions;  // used by the run lane only, one run at a time
  Lane store, runs;

  mutable std::mutex mutex;
  bool closing = false;
  bool patternsReady = false;
  bool dueQueued = false;      // a look for due watches waits in the run lane
  bool refreshQueued = false;  // a plain snapshot waits in the store lane
  int alertRows = 0;           // rows of the alert list shown (0: no window shows it)
  std::vector<std::int64_t> runsAsked;  // 立即运行 while the patterns loaded
  std::shared_ptr<CancelToken> current;
  std::int64_t runningId = 0;
  std::function<std::int64_t()> clock;

  std::int64_t Now() const {
    std::function<std::int64_t()> c;
    {
      std::lock_guard lock(mutex);
      c = clock;
    }
    return c ? c() : static_cast<std::int64_t>(std::time(nullptr));
  }
  bool Closing() const {
    std::lock_guard lock(mutex);
    return closing;
  }

  void Post(Lane& lane, std::function<void()> task) {
    if (!lane.Push(std::move(task))) return;
    if (!RunInWorker([keep = shared_from_this(), &lane] { lane.Drain(); })) lane.Abandon();
  }

  // Store lane: the watches and alerts as the window shows them.
  // `told`: what a change had to say, shown in place of the store's note.
  // Only the rows shown are read: a year of alerts costs a snapshot no more
  // than a page of them.
  void SendSnapshot(WatchStore* store, std::string told = {}) {
    WatchSnapshot snapshot;
    if (store != nullptr) {
      int rows;
      {
        std::lock_guard lock(mutex);
        rows = alertRows;
      }
      snapshot.watches = store->List();
      snapshot.alertsSince = Now() - kListedAlertSeconds;
      snapshot.alertCounts = store->CountAlerts(snapshot.alertsSince);
      snapshot.alerts = store->AlertPage(snapshot.alertsSince, 0, rows);
      snapshot.note = told.empty() ? store->Note() : std::move(told);
    }
    {
      std::lock_guard lock(mutex);
      snapshot.runningId = runningId;
    }
    self.Post([snapshot = std::move(snapshot)](BackgroundWatches& w) mutable { w.Snapshot(std::move(snapshot)); });
  }
  void PostRefresh() {
    {
      std::lock_guard lock(mutex);
      // No window shows the store: nothing is read for it.
      if (refreshQueued || alertRows == 0) return;
      refreshQueued = true;
    }
    Post(store, [this] {
      {
        std::lock_guard lock(mutex);
        refreshQueued = false;
      }
      // Nothing was ever saved: no watch exists, and no file is made for it.
      if (!std::filesystem::exists(path)) return SendSnapshot(nullptr);
      WatchStore opened(path);
      SendSnapshot(&opened);
    });
  }

  // Run lane: one watch, start to end. The store is the run lane's own connection.
  // Every cycle delivers as `watch run` does: what earlier runs left first,
  // then each run writes its outbox part, then this cycle's digests go.
  std::unique_ptr<Delivery> StartDelivery(WatchStore& watches) {
    auto delivery = std::make_unique<Delivery>(ChannelsFileBeside(path));
    Told(delivery->SendPending(watches));
    return delivery;
  }
  void Told(std::vector<DeliveryProblem> problems) {
    if (!problems.empty())
      self.Post([problems = std::move(problems)](BackgroundWatches& w) { w.DeliveryProblems(problems); });
  }

  void RunOne(WatchStore& watches, std::int64_t id, bool onlyIfDue, const Delivery& delivery) {
    auto token = std::make_shared<CancelToken>();
    {
      std::lock_guard lock(mutex);
      if (closing) return;
      current = token;
      runningId = id;
    }
    PostRefresh();  // the list says which one runs
    WatchRunControl control;
    control.stop = token;
    WatchRunOptions options;
    options.onlyIfDue = onlyIfDue;
    options.clock = [this] { return Now(); };
    delivery.Attach(options);
    WatchRunResult result;
    try {
      result = RunWatchNow(sessions, watches, id, control, options);
    } catch (...) {
      // Recorded as far as the core got; the next look finds it due again.
    }
    {
      std::lock_guard lock(mutex);
      current.reset();
      runningId = 0;
    }
    if (result.outcome == WatchRunOutcome::Ran && !result.alerts.empty())
      self.Post([alerts = std::move(result.alerts)](BackgroundWatches& w) { w.NewAlerts(alerts); });
    PostRefresh();
  }
  void RunDue() {
    {
      std::lock_guard lock(mutex);
      dueQueued = false;
    }
    if (Closing() || !std::filesystem::exists(path)) return;
    WatchStore watches(path);
    if (!watches.Ok()) return;
    // One pass over what is due now: a watch another process holds, or one
    // that became due during the pass, is found by a later look.
    const auto delivery = StartDelivery(watches);
    for (const Watch& w : watches.Due(Now())) {
      if (Closing()) break;
      RunOne(watches, w.id, /*onlyIfDue=*/true, *delivery);
    }
    if (!Closing()) Told(delivery->SendRun(watches));
  }
  void PostRunDue() {
    {
      std::lock_guard lock(mutex);
      if (closing) return;
      // Once the patterns are in, a look follows anyway.
      if (!patternsReady || dueQueued) return;
      dueQueued = true;
    }
    Post(runs, [this] { RunDue(); });
  }
  void PostRunNow(std::int64_t id) {
    {
      std::lock_guard lock(mutex);
      if (closing) return;
      if (!patternsReady) {
        runsAsked.push_back(id);
        return;
      }
    }
    Post(runs, [this, id] {
      if (Closing()) return;
      WatchStore watches(path);
      const auto delivery = StartDelivery(watches);
      RunOne(watches, id, /*onlyIfDue=*/false, *delivery);
      if (!Closing()) Told(delivery->SendRun(watches));
    });
  }
};

BackgroundWatches::BackgroundWatches(std::string historyPath, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>(std::move(historyPath), this)) {
  timer_ = new QTimer(this);
  timer_->setInterval(kCheckIntervalMs);
  connect(timer_, &QTimer::timeout, this, &BackgroundWatches::CheckDue);
  timer_->start();
}

BackgroundWatches::~BackgroundWatches() {
  // A run still under way keeps what it uses (the workers hold the shared
  // part) and ends at its stop.
  Stop();
}

void BackgroundWatches::SetPatternsReady(bool ready) {
  std::vector<std::int64_t> asked;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->patternsReady = ready;
    if (!ready) return;
    asked.swap(shared_->runsAsked);
  }
  for (std::int64_t id : asked) shared_->PostRunNow(id);
  // Watches that fell due while the program was closed run as it starts.
  CheckDue();
}

void BackgroundWatches::CheckDue() { shared_->PostRunDue(); }

void BackgroundWatches::RunNow(std::int64_t id) { shared_->PostRunNow(id); }

void BackgroundWatches::Stop() {
  timer_->stop();
  std::shared_ptr<CancelToken> running;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
    running = shared_->current;
  }
  if (!running) return;
  running->Cancel();
  // Stopped here and now, as a tab's 停止 stops its run: the process-wide
  // stop that follows at close would otherwise end the pages first, and the
  // cut-short run would count as finished.
  WatchSessions& s = shared_->sessions;
  StopSearchCollection(s.search.collection);
  StopEveryShopCollection(s.shop.collection);
  StopRankQuery(s.rank.query);
}

void BackgroundWatches::Change(std::function<std::string(WatchStore&, std::int64_t)> change) {
  Shared* shared = shared_.get();
  shared_->Post(shared_->store, [shared, change = std::move(change)] {
    WatchStore store(shared->path);
    std::string told = change(store, shared->Now());
    shared->SendSnapshot(&store, std::move(told));
    // A watch added or enabled may be due now.
    shared->PostRunDue();
  });
}

void BackgroundWatches::OnStore(std::function<void(WatchStore*)> work) {
  Shared* shared = shared_.get();
  shared_->Post(shared_->store, [shared, work = std::move(work)] {
    if (!std::filesystem::exists(shared->path)) return work(nullptr);
    WatchStore store(shared->path);
    work(&store);
  });
}

std::string BackgroundWatches::ChannelsPath() const { return ChannelsFileBeside(shared_->path); }

void BackgroundWatches::Refresh() { shared_->PostRefresh(); }

void BackgroundWatches::SetAlertRows(int rows) {
  std::lock_guard lock(shared_->mutex);
  shared_->alertRows = std::max(rows, 0);
}

void BackgroundWatches::SetSnapshotListener(std::function<void(WatchSnapshot)> listener) {
  onSnapshot_ = std::move(listener);
}

void BackgroundWatches::SetAlertListener(std::function<void(const std::vector<Alert>&)> listener) {
  onAlerts_ = std::move(listener);
}

bool BackgroundWatches::Running() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->runningId != 0;
}

bool BackgroundWatches::Idle() const { return !shared_->runs.Busy() && !shared_->store.Busy(); }

void BackgroundWatches::SetClockForTests(std::function<std::int64_t()> clock) {
  std::lock_guard lock(shared_->mutex);
  shared_->clock = std::move(clock);
}

void BackgroundWatches::Snapshot(WatchSnapshot snapshot) const {
  if (onSnapshot_) onSnapshot_(std::move(snapshot));
}

void BackgroundWatches::NewAlerts(const std::vector<Alert>& alerts) const {
  if (onAlerts_) onAlerts_(alerts);
}

void BackgroundWatches::SetDeliveryListener(std::function<void(const std::vector<DeliveryProblem>&)> listener) {
  onDelivery_ = std::move(listener);
}

void BackgroundWatches::DeliveryProblems(const std::vector<DeliveryProblem>& problems) const {
  if (onDelivery_) onDelivery_(problems);
}

}  // namespace quillark::ui
