/*
 * Runs one watch once under a lease in the watch store. RunWatch takes the lease, reads the watch,
 * and hands it to the collector with a callback that renews the lease. It then saves the
 * collection to history and classifies the run as failed, stopped or finished. A finished run is
 * compared against the watch's base collection for alerts. Finally the alerts are stored and the
 * run is recorded with the next due time and any new base, and LeaseHeld returns the lease on
 * every exit after it is taken.
 */
#include "core/watch/watch_run.h"

#include <ctime>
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
  // Frees the lease once the run's outcome has been recorded, or as soon as an early return or an
  // exception unwinds the run.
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

}  // namespace

WatchRunResult RunWatch(WatchStore& store, std::int64_t watchId, const WatchCollector& collect,
                        const WatchRunOptions& options) {
  // Tests can inject a clock; otherwise the wall clock in seconds since the epoch is used.
  const auto clock = options.clock ? options.clock : [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  WatchRunResult result;
  if (!store.Ok()) {
    result.outcome = WatchRunOutcome::StoreFailed;
    result.note = store.Note();
    return result;
  }
  const std::int64_t started = clock();
  // The lease expires leaseSeconds after the start unless keepAlive renews it. With onlyIfDue, a
  // watch that is not yet due gives NotDue.
  const LeaseTake take =
      store.TakeLease(watchId, options.holder, started, started + options.leaseSeconds, options.onlyIfDue);
  result.outcome = OutcomeOf(take);
  // Only a taken lease goes on; Busy, NotDue and NoWatch carry no store note.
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
  // The collector calls this during long runs to push the lease's expiry forward from the current
  // clock.
  const auto keepAlive = [&store, &options, &clock, watchId] {
    return store.RenewLease(watchId, options.holder, clock() + options.leaseSeconds);
  };
  WatchCollected collected = collect(watch, keepAlive);

  // The next time is measured from the run's start, not its end.
  const std::int64_t next = NextDueAfter(watch.schedule, started);
  std::int64_t nextDue = next, newBase = 0;
  std::string reason;
  if (!collected.notStarted.empty()) {
    result.result = WatchResult::Failed;
    reason = collected.notStarted;
  } else {
    // Keeps the collector's own start time when it gave one, else uses the lease's start.
    collected.entry.startedAt = collected.entry.startedAt != 0 ? collected.entry.startedAt : started;
    result.collectionId = store.History().Save(collected.entry, collected.rows);
    // A save that fails gives id 0, so the comparison below is skipped, but the run is still
    // classified.
    if (result.collectionId == 0) result.note = store.History().Note();
    if (collected.entry.end == CollectionEnd::Failed) {
      result.result = WatchResult::Failed;
      reason = NothingFetchedText();
    } else if (!collected.verificationAddress.empty()) {
      result.result = WatchResult::Failed;
      reason = VerificationNeededText() + collected.verificationAddress;
    } else if (collected.entry.end == CollectionEnd::Stopped) {
      // Stopped by the user or the process closing: nothing is known of the
      // items not reached, so no alert, no new base, and still due.
      result.result = WatchResult::Stopped;
      // Keeps the old due time, which is already past, so the watch is due again at once.
      nextDue = watch.nextDue;
    } else {
      result.result = WatchResult::Finished;
      newBase = result.collectionId;
      if (watch.baseCollection != 0 && result.collectionId != 0) {
        if (const std::optional<HistoryCollection> base = store.History().Load(watch.baseCollection)) {
          // The comparison reads the rows already in memory, stamped with the saved id so alerts
          // point at it.
          HistoryCollection latest{collected.entry, std::move(collected.rows)};
          latest.entry.id = result.collectionId;
          result.alerts = ChangeAlerts(watch, *base, latest);
        }
      }
    }
  }
  // Every failed run, whether it never started, fetched nothing or hit a verification page, adds
  // one failure alert with its reason.
  if (result.result == WatchResult::Failed)
    result.alerts.push_back(FailureAlert(watch, started, reason, result.collectionId));
  std::function<bool(sqlite3*)> along;
  // The caller's hook is given the database handle inside AddAlerts, along with the watch and this
  // run's result.
  if (options.alongAlerts) along = [&](sqlite3* db) { return options.alongAlerts(db, watch, result); };
  if (!store.AddAlerts(result.alerts, along)) result.note = store.Note();
  if (!store.RecordRun(watchId, started, result.result, reason, static_cast<int>(result.alerts.size()), nextDue,
                       newBase))
    result.note = store.Note();
  return result;
}

}  // namespace quillark
