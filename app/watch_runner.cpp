#include "app/watch_runner.h"

#include <chrono>
#include <ctime>

#include "app/search_history.h"
#include "core/rank/rank_query.h"
#include "core/search/search_collection.h"
#include "core/shop/shop_collection.h"
#include "core/shop/shop_listing.h"
#include "core/text/charset.h"

namespace quillark {

namespace {

// The lease is renewed this often while a run goes: far inside its expiry.
constexpr auto kKeepAliveEvery = std::chrono::seconds(30);

std::shared_ptr<CollectionRun> StartSearch(SearchSession& s, const Watch& w, const WatchRunControl& c) {
  s.list.Clear();  // only the watch's rows: the sessions are the watches' own
  s.options.SetRequest(w.search);
  s.options.SetLookup(w.lookups);
  // With both lookups off every row's task returns at once: one worker runs
  // them, where the tab's pool would start ten threads for nothing each run.
  static const int kTabWorkers = s.collection.poolWorkers;
  s.collection.poolWorkers = w.lookups.collectListingEnd || w.lookups.collectShopAddress ? kTabWorkers : 1;
  s.collection.observer = c.observer;
  return StartSearchCollection(s.collection) ? s.collection.CurrentRun() : nullptr;
}

std::shared_ptr<CollectionRun> StartShop(ShopSession& s, const Watch& w, const WatchRunControl& c) {
  s.ClearList();
  s.options.category = w.shop.category;
  s.options.stock = w.shop.stock;
  s.options.attributes = w.shop.attributes;
  s.options.rating = w.shop.rating;
  s.options.thumbnails = false;
  s.collection.observer = c.observer;
  return StartShopCollection(s.collection, w.shop.address) == ShopStart::Started ? s.collection.CurrentRun()
                                                                                   : nullptr;
}

std::shared_ptr<CollectionRun> StartRank(RankSession& s, const Watch& w, const WatchRunControl& c) {
  s.list.Clear();
  s.query.observer = c.observer;
  return StartRankQuery(s.query, w.rank) ? s.query.CurrentRun() : nullptr;
}

}  // namespace

WatchSessions::WatchSessions(Surface& surface, const PatternTable& patterns)
    : search(surface, patterns), shop(surface), rank(surface, patterns) {
  shop.collection.revealPaceMs = -1;  // no thumbnails shown for a watch
}

WatchCollected CollectWatch(WatchSessions& sessions, const Watch& watch, const WatchRunControl& control,
                            const std::function<bool()>& keepAlive) {
  WatchCollected out;
  // No collection starts once a stop is set (the window closing, a stop
  // signal): an empty one would read as a market emptied.
  if (StopRequested() || (control.stop && control.stop->Cancelled())) {
    out.stoppedBeforeStart = true;
    return out;
  }
  const std::int64_t started = std::time(nullptr);
  std::shared_ptr<CollectionRun> run;
  const TextTable* list = nullptr;
  switch (watch.kind) {
    case CollectionKind::Search:
      run = StartSearch(sessions.search, watch, control);
      list = &sessions.search.list;
      break;
    case CollectionKind::Shop:
      run = StartShop(sessions.shop, watch, control);
      list = &sessions.shop.list;
      break;
    case CollectionKind::Rank:
      run = StartRank(sessions.rank, watch, control);
      list = &sessions.rank.list;
      break;
  }
  if (run == nullptr) {
    out.notStarted = G("采集未能开始：") + WatchQuery(watch);
    return out;
  }

  // Followed as the commands follow theirs: the run's own stop for the
  // caller's, the lease renewed as it goes.
  bool stoppedHere = false;
  auto renewed = std::chrono::steady_clock::now();
  for (;;) {
    const bool finished = run->WaitFinished(200);
    if (control.onProgress) control.onProgress(*run);
    if (finished) break;
    const bool closing = StopRequested();
    if (!stoppedHere && (closing || (control.stop && control.stop->Cancelled()))) {
      stoppedHere = true;
      run->Stop();
    }
    if (closing) break;  // WaitFinished no longer waits
    if (std::chrono::steady_clock::now() - renewed >= kKeepAliveEvery) {
      renewed = std::chrono::steady_clock::now();
      if (!keepAlive() && !stoppedHere) {
        // Another runner took the watch over: this run's result is not ours to record.
        stoppedHere = true;
        run->Stop();
      }
    }
  }

  const std::int64_t ended = std::time(nullptr);
  // Only a run the engine ended as finished is one; a run left while the
  // process closes has not ended at all.
  const bool stopped = run->State() != RunState::Finished;
  const CollectionProgress progress = run->Progress();
  switch (watch.kind) {
    case CollectionKind::Search:
      out.entry = SearchHistoryEntry(watch.search, watch.lookups, started, ended, stopped, progress);
      break;
    case CollectionKind::Shop:
      out.entry = ShopHistoryEntry(ShopLabelOf(watch.shop.address), sessions.shop.options, started, ended, stopped,
                                   progress);
      break;
    case CollectionKind::Rank:
      out.entry = RankHistoryEntry(watch.rank, started, ended, stopped, progress);
      break;
  }
  out.rows = RowsOfRun(*list, *run);
  // A run that stopped by itself stopped at a login or verification page.
  if (stopped && !stoppedHere) out.verificationAddress = progress.verificationAddress;
  return out;
}

WatchRunResult RunWatchNow(WatchSessions& sessions, WatchStore& store, std::int64_t watchId,
                           const WatchRunControl& control, const WatchRunOptions& options) {
  return RunWatch(
      store, watchId,
      [&sessions, &control](const Watch& watch, const std::function<bool()>& keepAlive) {
        return CollectWatch(sessions, watch, control, keepAlive);
      },
      options);
}

}  // namespace quillark
