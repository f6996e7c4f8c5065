#include "core/watch/watch_run.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

#include "core/collect/collection_run.h"
#include "core/text/charset.h"
#include "core/watch/watch_alerts.h"

namespace quillark {

namespace {

// The lease goes back however the run ends, an exception included.
class LeaseHeld {
 public:
  LeaseHeld(WatchStore& store, std::int64_t id, std::string holder)
      : store_(store), id_(id), holder_(std::move(holder)) {}
  ~LeaseHeld() { store_.ReleaseLease(id_, holder_); }
  LeaseHeld(const LeaseHeld&) = delete;
  LeaseHeld& operator=(const LeaseHeld&) = delete;

 private:
  WatchStore& store_;
  std::int64_t id_;
  std::string holder_;
};

WatchRunOutcome OutcomeOf(LeaseTake take) {
  switch (take) {
    case LeaseTake::Held: return WatchRunOutcome::Busy;
    case LeaseTake::NotDue: return WatchRunOutcome::NotDue;
    case LeaseTake::NoWatch: return WatchRunOutcome::NoWatch;
    case LeaseTake::Failed: return WatchRunOutcome::StoreFailed;
    case LeaseTake::Taken: break;
  }
  return WatchRunOutcome::Ran;
}

// "有N页未取到商品…" (GBK): the state of a run that missed pages.
std::string MissingPagesText(std::size_t pages) {
  return G("有") + std::to_string(pages) + G("页未取到商品（未能获取或未解析到商品），不作对比基准，不提示新上架和已消失");
}

}  // namespace

WatchRunResult RunWatch(WatchStore& store, std::int64_t watchId, const WatchCollector& collect,
                        const WatchRunOptions& options) {
  const auto clock = options.clock ? options.clock : [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  WatchRunResult result;
  if (!store.Ok()) {
    result.outcome = WatchRunOutcome::StoreFailed;
    result.note = store.Note();
    return result;
  }
  const std::int64_t started = clock();
  const LeaseTake take =
      store.TakeLease(watchId, options.holder, started, started + options.leaseSeconds, options.onlyIfDue);
  result.outcome = OutcomeOf(take);
  if (take != LeaseTake::Taken) {
    if (take == LeaseTake::Failed) result.note = store.Note();
    return result;
  }
  LeaseHeld lease(store, watchId, options.holder);
  // Read under the lease: a run that ended just before moved its base.
  const std::optional<Watch> found = store.Get(watchId);
  if (!found) {
    result.outcome = WatchRunOutcome::NoWatch;
    return result;
  }
  const Watch& watch = *found;
  // A locked file is waited out while the lease has this much left: a
  // busy database is no lost lease, and the lease has minutes to spare.
  const std::int64_t margin = std::max(1, options.leaseSeconds / 10);
  std::int64_t leaseUntil = started + options.leaseSeconds;
  bool lost = false;
  const auto keepAlive = [&] {
    if (lost) return false;
    const std::int64_t until = clock() + options.leaseSeconds;
    switch (store.RenewLease(watchId, options.holder, until)) {
      case LeaseRenew::Renewed: leaseUntil = until; return true;
      case LeaseRenew::Lost: lost = true; return false;
      case LeaseRenew::Busy: break;
    }
    return clock() < leaseUntil - margin;  // tried again at the next call
  };
  WatchCollected collected = collect(watch, keepAlive);
  if (lost) {
    result.outcome = WatchRunOutcome::LeaseLost;
    return result;
  }
  if (collected.stoppedBeforeStart) {
    result.result = WatchResult::Stopped;
    return result;
  }

  WatchRunRecord record;
  record.watchId = watchId;
  record.holder = options.holder;
  record.startedAt = started;
  record.nextDue = NextDueAfter(watch.schedule, started);
  if (!collected.notStarted.empty()) {
    result.result = WatchResult::Failed;
    record.reason = collected.notStarted;
  } else {
    collected.entry.startedAt = collected.entry.startedAt != 0 ? collected.entry.startedAt : started;
    record.entry = &collected.entry;
    record.rows = &collected.rows;
    const std::size_t missing = collected.entry.pagesNotFetched.size() + collected.entry.pagesWithoutItems.size();
    if (collected.entry.end == CollectionEnd::Failed) {
      result.result = WatchResult::Failed;
      record.reason = NothingFetchedText();
    } else if (!collected.verificationAddress.empty()) {
      result.result = WatchResult::Failed;
      record.reason = VerificationNeededText() + collected.verificationAddress;
    } else if (collected.entry.end == CollectionEnd::Stopped) {
      // Stopped by the user or the process closing: nothing is known of the
      // items not reached, so no alert, no new base, and still due.
      result.result = WatchResult::Stopped;
      record.nextDue = watch.nextDue;
    } else {
      // Pages missed say nothing of the items on them: the items seen are
      // compared, none is new or gone, and the old base stays.
      result.result = missing > 0 ? WatchResult::Partial : WatchResult::Finished;
      record.becomesBase = missing == 0;
      if (missing > 0) record.reason = MissingPagesText(missing);
      if (watch.baseCollection != 0) {
        if (const std::optional<HistoryCollection> base = store.History().Load(watch.baseCollection)) {
          const HistoryCollection latest{collected.entry, collected.rows};
          result.alerts = ChangeAlerts(watch, *base, latest);
          if (missing > 0)
            std::erase_if(result.alerts,
                          [](const Alert& a) { return a.kind == AlertKind::NewItem || a.kind == AlertKind::Gone; });
        }
      }
    }
  }
  if (result.result == WatchResult::Failed) result.alerts.push_back(FailureAlert(watch, started, record.reason, 0));
  record.result = result.result;
  result.reason = record.reason;

  std::function<bool(sqlite3*)> along;
  if (options.alongAlerts) along = [&](sqlite3* db) { return options.alongAlerts(db, watch, result); };

  // Recorded at once, under the lease; a locked file is tried again while
  // the lease has its margin left (by the steady clock: tests fix the other).
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::max<std::int64_t>(0, leaseUntil - margin - clock()));
  for (;;) {
    const RecordOutcome recorded = store.RecordLeasedRun(record, result.alerts, result.collectionId, along);
    if (recorded == RecordOutcome::Recorded) break;
    if (recorded == RecordOutcome::LeaseLost) {
      result.outcome = WatchRunOutcome::LeaseLost;
      result.alerts.clear();
      break;
    }
    if (recorded == RecordOutcome::Failed || std::chrono::steady_clock::now() >= deadline) {
      result.outcome = WatchRunOutcome::StoreFailed;
      result.note = store.Note();
      result.alerts.clear();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return result;
}

}  // namespace quillark
