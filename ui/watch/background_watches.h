// The main window's watches at work. Due watches run in the background, one
// at a time, on a worker with sessions of their own (the tabs' lists are
// never touched), and every read or write of the watch store happens on
// another worker, in order, so the window never waits on the database (a
// lease held by a timer's run, a long save). The window hears what changed on
// its own thread.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/notify/delivery.h"
#include "core/watch/watch.h"
#include "core/watch/watch_store.h"

class QTimer;

namespace quillark::ui {

// What the watch window shows, read at once on the store's worker.
struct WatchSnapshot {
  std::vector<Watch> watches;  // oldest first
  // The first rows of the alert list (alerts since `alertsSince`, unread
  // first, newest first within each), as many as the window asked for, and
  // what the whole list holds.
  std::vector<Alert> alerts;
  AlertCounts alertCounts;
  std::int64_t alertsSince = 0;
  std::int64_t runningId = 0;  // the watch running in the background now (0: none)
  std::string note;            // GBK: what the user should know of the store, empty when nothing
};

class BackgroundWatches : public QObject {
 public:
  // `historyPath`: the file that holds the watches (the collection history).
  explicit BackgroundWatches(std::string historyPath, QObject* parent = nullptr);
  ~BackgroundWatches() override;

  // Runs wait while the pattern table loads: the app scrapers read it.
  void SetPatternsReady(bool ready);
  // Looks for due watches now; a timer does so every minute.
  void CheckDue();
  // 立即运行: the watch runs after the one running now, due or not.
  void RunNow(std::int64_t id);
  // The program is closing: the running watch stops (the core saves it as
  // stopped and it stays due) and no other starts. Its worker ends soon
  // after; whoever closes waits for the workers.
  void Stop();

  // `change` runs on the store's worker with the store and the time now and
  // returns what the user should hear (GBK, empty when nothing); a new
  // snapshot follows, then a look for due watches.
  void Change(std::function<std::string(WatchStore& store, std::int64_t now)> change);
  // `work` runs on the store's worker, in order with every other store task,
  // with the store (none while no watch was ever saved: no file is made for
  // it). What it reads it posts back to its own window.
  void OnStore(std::function<void(WatchStore* store)> work);
  // The channels file of these watches (notify.ini beside the history file).
  std::string ChannelsPath() const;
  // A new snapshot, read on the store's worker (nothing while no window
  // shows the alert list).
  void Refresh();
  // How many rows of the alert list the watch window shows: snapshots read
  // that many. 0 while it is closed: background runs then read no snapshot
  // at all.
  void SetAlertRows(int rows);

  // Heard on the window thread: each snapshot, in the order they were read,
  // and each run's new alerts as stored (none: no call).
  void SetSnapshotListener(std::function<void(WatchSnapshot)> listener);
  void SetAlertListener(std::function<void(const std::vector<Alert>&)> listener);
  // Heard on the window thread: the digests of a cycle that did not reach
  // their channel (each waits in the outbox unless `final`).
  void SetDeliveryListener(std::function<void(const std::vector<DeliveryProblem>&)> listener);

  // A watch is running in the background now.
  bool Running() const;
  // Nothing waits or runs: no run, no look for due watches, no store work.
  bool Idle() const;
  // Seconds since the epoch as runs and due checks see them (tests move time).
  void SetClockForTests(std::function<std::int64_t()> clock);

  static constexpr int kCheckIntervalMs = 60000;

 private:
  struct Shared;
  void Snapshot(WatchSnapshot snapshot) const;
  void NewAlerts(const std::vector<Alert>& alerts) const;
  void DeliveryProblems(const std::vector<DeliveryProblem>& problems) const;

  std::shared_ptr<Shared> shared_;
  QTimer* timer_ = nullptr;
  std::function<void(WatchSnapshot)> onSnapshot_;
  std::function<void(const std::vector<Alert>&)> onAlerts_;
  std::function<void(const std::vector<DeliveryProblem>&)> onDelivery_;
};

}  // namespace quillark::ui
