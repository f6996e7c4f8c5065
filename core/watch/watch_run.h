// One run of one watch: lease, collection, history save, comparison,
// alerts, next due. The collection itself is done by the caller's collector
// (the same sessions the search, shop and rank commands and tabs use; see
// app/watch_runner.h), so this part knows nothing of pages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/history/history_store.h"
#include "core/model/text_table.h"
#include "core/watch/watch.h"
#include "core/watch/watch_store.h"

namespace quillark {

// What a collector hands back: the history entry as the kind's command
// records it (its end says finished, stopped or failed) and the run's rows.
struct WatchCollected {
  HistoryEntry entry;
  std::vector<TextTable::Row> rows;
  // The run stopped at a page asking for a login or a human check (its
  // address); empty when none did.
  std::string verificationAddress;
  // The collection could not start at all (GBK reason, e.g. an address
  // the shop tab refuses); then `entry` and `rows` are unused.
  std::string notStarted;
};

// Runs the watch's collection to its end on the calling thread. It calls
// `keepAlive` now and then while it waits (at least once a minute); a false
// answer means the lease is lost and the collector should stop its run.
using WatchCollector = std::function<WatchCollected(const Watch& watch, const std::function<bool()>& keepAlive)>;

struct WatchRunResult;

struct WatchRunOptions {
  std::string holder = LeaseHolderName();
  // The lease outlives a run's longest quiet stretch by far: it is renewed
  // at every keepAlive, so only a killed or hung process lets it expire.
  int leaseSeconds = 600;
  // Only run the watch if it is (still) enabled and due: `watch run --due`
  // and the window's background runs. False: run it now (`watch run ID`,
  // 立即运行).
  bool onlyIfDue = false;
  // Seconds since the epoch; tests move time.
  std::function<std::int64_t()> clock;
  // Written in the transaction that stores the run's alerts (they have their
  // ids by then), whether the run gave any or not: the delivery's outbox
  // (core/notify). `watch` is as it was before this run. False rolls the
  // alerts back with it. Empty: nothing more is written.
  std::function<bool(sqlite3* db, const Watch& watch, const WatchRunResult& run)> alongAlerts;
};

enum class WatchRunOutcome {
  Ran,       // collected (finished, stopped or failed) and recorded
  Busy,      // another process or thread holds the lease
  NotDue,    // onlyIfDue, and it was not due (or disabled) any more
  NoWatch,   // no such watch
  StoreFailed,  // the database could not be used (note says why)
};

struct WatchRunResult {
  WatchRunOutcome outcome = WatchRunOutcome::NoWatch;
  WatchResult result = WatchResult::None;
  std::int64_t collectionId = 0;  // the saved collection (0: not saved)
  std::vector<Alert> alerts;      // as stored, with their ids
  std::string note;               // GBK: a store problem worth a word
};

// Takes the lease, collects through `collect`, saves the collection,
// compares it with the watch's base (a first finished run only becomes the
// base), stores the alerts and moves the watch's next due: one schedule
// step after this run's start, except after a stopped run, which stays due.
// A failed run (no page fetched, a verification page) stores one 采集失败
// alert and is due again at its next time. The lease is released however
// the run ends.
WatchRunResult RunWatch(WatchStore& store, std::int64_t watchId, const WatchCollector& collect,
                        const WatchRunOptions& options = {});

}  // namespace quillark
