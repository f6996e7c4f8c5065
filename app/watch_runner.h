// Running watches with the very sessions the tabs and the search, shop and
// rank commands use: a watch's collection is started, followed to its end
// and gathered exactly as theirs, then handed to the core's RunWatch
// (core/watch/watch_run.h) for the history, the comparison and the alerts.
// No Qt. The window keeps one WatchSessions of its own, apart from the tabs',
// so a background run never touches the lists the user sees.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/rank_session.h"
#include "app/search_session.h"
#include "app/shop_session.h"
#include "core/collect/collection_run.h"
#include "core/model/surface.h"
#include "core/threads/threads.h"
#include "core/watch/watch_run.h"
#include "core/watch/watch_store.h"

namespace quillark {

struct PatternTable;

// One session per kind, used by one watch run at a time. `surface` takes
// the collections' messages; `patterns` must outlive the sessions.
struct WatchSessions {
  WatchSessions(Surface& surface, const PatternTable& patterns);
  WatchSessions(const WatchSessions&) = delete;
  WatchSessions& operator=(const WatchSessions&) = delete;

  SearchSession search;
  ShopSession shop;
  RankSession rank;
};

// How the caller follows and stops a run.
struct WatchRunControl {
  // Cancelled by the caller (the window's 停止, a stop signal): the running
  // collection stops as the tabs' 停止 stops it, and is saved as stopped.
  std::shared_ptr<const CancelToken> stop;
  // Hears the collection's states, page problems and verification pages
  // (a window may pause at one; without an observer that takes it the run
  // stops there and fails). May be null.
  std::shared_ptr<RunObserver> observer;
  // Called about every 200 ms on the running thread with the run, for a
  // progress line. May be empty.
  std::function<void(const CollectionRun& run)> onProgress;
};

// The collection of `watch` with the sessions, to its end (finished,
// stopped through `control.stop`, or failed).
WatchCollected CollectWatch(WatchSessions& sessions, const Watch& watch, const WatchRunControl& control,
                            const std::function<bool()>& keepAlive);

// RunWatch (lease, history, comparison, alerts, next due) with CollectWatch.
WatchRunResult RunWatchNow(WatchSessions& sessions, WatchStore& store, std::int64_t watchId,
                           const WatchRunControl& control, const WatchRunOptions& options = {});

}  // namespace quillark
