// The watches, their alerts and their leases, kept in the collection
// history's SQLite file (tables added by the history's schema migration),
// so a watch's runs, its collections and its alerts live and go together and
// the window and a timer-started quillark-cli share them.
//
// One WatchStore is one connection (its HistoryStore's); use it from one
// thread at a time. Stores in other threads or processes may work on the same
// file at once: the lease decides who runs a watch.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/history/history_store.h"
#include "core/watch/watch.h"

namespace quillark {

struct AlertFilter {
  bool unreadOnly = false;
  std::int64_t since = 0;    // only alerts at or after this time (0: any)
  std::int64_t watchId = 0;  // only this watch's (0: any)
};

// The window's alert list shows the alerts of this many days back; older ones
// stay in the history (and in Alerts) until the user deletes them.
inline constexpr std::int64_t kListedAlertDays = 180;
inline constexpr std::int64_t kListedAlertSeconds = kListedAlertDays * 24 * 3600;

// What the alert list holds in all, counted without reading it.
struct AlertCounts {
  int listed = 0;             // alerts at or after the list's start
  int unread = 0;             // of those, unread
  std::int64_t newestId = 0;  // the highest id stored (0: none)
};

// What TakeLease found.
enum class LeaseTake {
  Taken,    // ours until the expiry we gave (or we already held it)
  Held,     // another holder's lease has not expired
  NotDue,   // asked for a due watch, and it is no longer due (another run did it)
  NoWatch,  // no such watch
  Failed,   // the database could not be read or written (Note says why)
};

class WatchStore {
 public:
  // Opens the history file at `path` as HistoryStore does (creating it,
  // migrating an older file, setting a damaged one aside). Never throws.
  explicit WatchStore(std::string path);

  bool Ok() const { return history_.Ok(); }
  // GBK, one line: why the store cannot be used or the last write failed,
  // or that a damaged file was set aside. Empty when none.
  const std::string& Note() const;
  // The same connection, for the runs' collections.
  HistoryStore& History() { return history_; }

  // Stores a new watch (its id, creation and next due are set here: due at
  // `now`). Returns its id, 0 on failure.
  std::int64_t Add(const Watch& watch, std::int64_t now);
  // Oldest first.
  std::vector<Watch> List();
  std::optional<Watch> Get(std::int64_t id);
  // Removes the watch and its lease; its alerts and collections stay as
  // records. False when there is no such watch.
  bool Remove(std::int64_t id);
  bool SetEnabled(std::int64_t id, bool enabled);
  // The channels the watch's alerts go to.
  bool SetChannels(std::int64_t id, const WatchChannels& channels);
  // A removed channel is taken off every watch that names it (a watch that
  // named only it then goes to none). False when the store failed.
  bool DropChannel(const std::string& name);
  // Enabled watches due at `now`, the longest overdue first.
  std::vector<Watch> Due(std::int64_t now);

  // What a run changes on its watch. `nextDue` unchanged for a stopped run;
  // `baseCollection` 0 keeps the old base.
  bool RecordRun(std::int64_t id, std::int64_t startedAt, WatchResult result, const std::string& reason,
                 int alerts, std::int64_t nextDue, std::int64_t baseCollection);

  // Stores the alerts (unread), setting their ids. `alsoWrite`, when given,
  // runs in the same transaction after them (even for no alert) and writes
  // what must stand or fall with them (the delivery's outbox); its false
  // rolls everything back. False on failure.
  bool AddAlerts(std::vector<Alert>& alerts, const std::function<bool(sqlite3* db)>& alsoWrite = {});
  // Unread first, then by time and id (oldest first within each).
  std::vector<Alert> Alerts(const AlertFilter& filter = {});
  // Marks the alerts read; returns how many were unread.
  int MarkRead(const std::vector<std::int64_t>& ids);

  // The alert list as the window shows it, one page at a time: alerts at or
  // after `since`, unread first, the newest first within each; `count` of
  // them from position `offset`. Reads only the rows it returns (the index
  // on read, time and id), however many alerts the file holds.
  std::vector<Alert> AlertPage(std::int64_t since, int offset, int count);
  AlertCounts CountAlerts(std::int64_t since);
  // 标记已读 with nothing selected: every unread alert at or after `since`
  // up to `upToId` (the newest the user was shown, so one stored meanwhile
  // stays unread). Returns how many it marked.
  int MarkAllRead(std::int64_t since, std::int64_t upToId);

  // The watch's lease: taken in one write transaction (BEGIN IMMEDIATE), so
  // of two processes asking at once exactly one gets it. An expired lease
  // (its holder killed, or hung past the expiry) is taken over. With
  // `onlyIfDue` the watch must still be enabled and due at `now`, checked in
  // the same transaction: a run that finished meanwhile elsewhere moved its
  // due time, and this process then leaves it.
  LeaseTake TakeLease(std::int64_t id, const std::string& holder, std::int64_t now, std::int64_t expiresAt,
                      bool onlyIfDue);
  // Pushes our lease's expiry on while the run goes; false when it is no
  // longer ours.
  bool RenewLease(std::int64_t id, const std::string& holder, std::int64_t expiresAt);
  void ReleaseLease(std::int64_t id, const std::string& holder);

 private:
  HistoryStore history_;
  std::string note_;
};

// A lease holder name unique to this process: host, pid and a random part
// (a pid is reused after a reboot; two machines may share a home folder).
std::string LeaseHolderName();

}  // namespace quillark
