/*
 * Keeps watches, their alerts and their run leases as rows in the history store's SQLite file, on
 * that store's one connection. Text is held as GBK in memory and converted to UTF-8 on every write
 * and back on every read. Each method first asks for the connection and, when there is none,
 * returns its neutral value (0, empty, false, nullopt or Failed). Writes that touch several rows
 * run in one BEGIN IMMEDIATE transaction, and failed writes leave their reason in `note_`. A run
 * uses the leases in order: TakeLease before collecting, RenewLease while it goes, ReleaseLease at
 * the end.
 */
#include "core/watch/watch_store.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <utility>

#include "core/history/sqlite_statement.h"
#include "core/text/charset.h"

namespace quillark {

namespace {

// ReadWatch reads these columns by position, so a new column is appended here and read at its
// index; the numbers in ReadWatch and the column order must match.
constexpr const char* kWatchColumns =
    "SELECT id, kind, query, source, sort, pages, listing_end, shop_address, shop_flags, rank_mode, keywords, "
    "schedule, schedule_minutes, alert_new, alert_price, alert_sales, alert_rank, enabled, created_at, next_due, "
    "last_run_at, last_result, last_reason, last_alerts, base_collection, channels FROM watches";

// Bits packed into the shop_flags column; for example, category with rating is stored as 1 | 8 =
// 9, and ReadWatch tests each bit back.
enum ShopFlag { kCategory = 1, kStock = 2, kAttributes = 4, kRating = 8 };

// None has no name, so a watch that never ran stores an empty last_result, and ResultNamed reads
// that back as None.
const char* ResultName(WatchResult r) {
  switch (r) {
    case WatchResult::Finished: return "finished";
    case WatchResult::Stopped: return "stopped";
    case WatchResult::Failed: return "failed";
    case WatchResult::None: break;
  }
  return "";
}

// Any text that is not one of the three names, the empty text included, reads as None.
WatchResult ResultNamed(const std::string& name) {
  for (WatchResult r : {WatchResult::Finished, WatchResult::Stopped, WatchResult::Failed})
    if (name == ResultName(r)) return r;
  return WatchResult::None;
}

// Keywords are joined by newlines, so {"a", "b"} is stored as "a\nb" and SplitKeywords gives the
// same two back.
std::string JoinKeywords(const std::vector<std::string>& keywords) {
  std::string s;
  for (const std::string& k : keywords) s += (s.empty() ? "" : "\n") + k;
  return s;
}

// An empty text gives no keywords, and a trailing newline adds none. Two newlines in a row keep an
// empty keyword: "a\n\nb" gives "a", "" and "b".
std::vector<std::string> SplitKeywords(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t end = s.find('\n', at);
    if (end == std::string::npos) end = s.size();
    out.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// '*' for every channel, else the names joined by ','; names hold no ','
// (letters, digits, '-' and '_').
std::string ChannelsText(const WatchChannels& c) {
  if (c.all) return "*";
  std::string s;
  for (const std::string& n : c.names) s += (s.empty() ? "" : ",") + n;
  return s;
}

// Anything other than "*" becomes a named list with `all` false. Empty pieces are skipped, so ""
// gives no channels at all and "a,,b" gives a and b.
WatchChannels ChannelsOfText(const std::string& s) {
  WatchChannels c;
  if (s == "*") return c;
  c.all = false;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t end = s.find(',', at);
    if (end == std::string::npos) end = s.size();
    if (end > at) c.names.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return c;
}

// Column 2 holds the search keyword, the shop address or the rank target, depending on the kind.
// Only the kind's own columns are read; the other kinds' parts stay at Watch's defaults. An
// unknown kind text reads as Search.
Watch ReadWatch(const SqlStatement& s) {
  Watch w;
  w.id = s.ColumnInt(0);
  w.kind = KindNamed(s.ColumnText(1)).value_or(CollectionKind::Search);
  const std::string query = Utf8ToGbk(s.ColumnText(2));
  // The pages column is shared by search and rank; a shop watch stores 0 there.
  const int pages = static_cast<int>(s.ColumnInt(5));
  switch (w.kind) {
    case CollectionKind::Search:
      w.search.keyword = query;
      w.search.source = static_cast<SearchSource>(s.ColumnInt(3));
      w.search.sort = static_cast<SearchSort>(s.ColumnInt(4));
      w.search.pageCount = pages;
      w.lookups.collectListingEnd = s.ColumnInt(6) != 0;
      w.lookups.collectShopAddress = s.ColumnInt(7) != 0;
      break;
    case CollectionKind::Shop: {
      w.shop.address = query;
      const std::int64_t flags = s.ColumnInt(8);
      w.shop.category = (flags & kCategory) != 0;
      w.shop.stock = (flags & kStock) != 0;
      w.shop.attributes = (flags & kAttributes) != 0;
      w.shop.rating = (flags & kRating) != 0;
      break;
    }
    case CollectionKind::Rank:
      w.rank.target = query;
      w.rank.mode = s.ColumnInt(9) != 0 ? RankMode::Seller : RankMode::Item;
      w.rank.keywords = SplitKeywords(Utf8ToGbk(s.ColumnText(10)));
      w.rank.pages = pages;
      break;
  }
  // Any schedule text other than "daily", the empty text included, reads as Every.
  w.schedule.kind = s.ColumnText(11) == "daily" ? ScheduleKind::Daily : ScheduleKind::Every;
  w.schedule.minutes = static_cast<int>(s.ColumnInt(12));
  w.rules.newAndGone = s.ColumnInt(13) != 0;
  w.rules.pricePercent = s.ColumnReal(14);
  w.rules.salesPercent = s.ColumnReal(15);
  w.rules.rankPlaces = static_cast<int>(s.ColumnInt(16));
  w.enabled = s.ColumnInt(17) != 0;
  w.createdAt = s.ColumnInt(18);
  w.nextDue = s.ColumnInt(19);
  w.lastRunAt = s.ColumnInt(20);
  w.lastResult = ResultNamed(s.ColumnText(21));
  w.lastReason = Utf8ToGbk(s.ColumnText(22));
  w.lastAlerts = static_cast<int>(s.ColumnInt(23));
  w.baseCollection = s.ColumnInt(24);
  w.channels = ChannelsOfText(s.ColumnText(25));
  return w;
}

constexpr const char* kAlertColumns =
    "SELECT id, at, watch_id, kind, query, item_id, change, old_value, new_value, title, read, collection_id "
    "FROM alerts";

Alert ReadAlert(const SqlStatement& s) {
  Alert a;
  a.id = s.ColumnInt(0);
  a.at = s.ColumnInt(1);
  a.watchId = s.ColumnInt(2);
  // An alert kind text that is not known reads as Failed.
  a.kind = AlertKindOfKey(s.ColumnText(3)).value_or(AlertKind::Failed);
  a.query = Utf8ToGbk(s.ColumnText(4));
  a.itemId = Utf8ToGbk(s.ColumnText(5));
  a.change = Utf8ToGbk(s.ColumnText(6));
  a.oldValue = Utf8ToGbk(s.ColumnText(7));
  a.newValue = Utf8ToGbk(s.ColumnText(8));
  a.title = Utf8ToGbk(s.ColumnText(9));
  a.read = s.ColumnInt(10) != 0;
  a.collectionId = s.ColumnInt(11);
  return a;
}

}  // namespace

WatchStore::WatchStore(std::string path) : history_(std::move(path)) {}

// A failure of this store takes precedence over the history's own note. Only a successful Add
// clears `note_`, so an earlier write failure stays shown until then.
const std::string& WatchStore::Note() const { return note_.empty() ? history_.Note() : note_; }

// Every write says why it failed in the note; reads that fail give nothing.
#define QUILLARK_WATCH_DB(db, failure) \
  sqlite3* db = history_.Connection(); \
  if (db == nullptr) return failure

std::int64_t WatchStore::Add(const Watch& w, std::int64_t now) {
  QUILLARK_WATCH_DB(db, 0);
  SqlStatement s(db,
                 "INSERT INTO watches(kind, query, source, sort, pages, listing_end, shop_address, shop_flags, "
                 "rank_mode, keywords, schedule, schedule_minutes, alert_new, alert_price, alert_sales, alert_rank, "
                 "enabled, created_at, next_due, channels) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  if (!s.Ok()) return 0;
  // Every column is bound before the kind's switch. The other kinds' columns get 0 or "", and the
  // switch then overwrites the ones that belong to this kind.
  s.Text(1, KindName(w.kind));
  // The columns of the other kinds hold their defaults.
  for (int column : {3, 4, 6, 7, 8, 9}) s.Int(column, 0);
  s.Text(10, "");
  // Stays 0 for a shop watch, which has no page count.
  int pages = 0;
  switch (w.kind) {
    case CollectionKind::Search:
      s.Text(2, GbkToUtf8(w.search.keyword));
      s.Int(3, static_cast<int>(w.search.source));
      s.Int(4, static_cast<int>(w.search.sort));
      pages = w.search.pageCount;
      s.Int(6, w.lookups.collectListingEnd ? 1 : 0);
      s.Int(7, w.lookups.collectShopAddress ? 1 : 0);
      break;
    case CollectionKind::Shop:
      s.Text(2, GbkToUtf8(w.shop.address));
      s.Int(8, (w.shop.category ? kCategory : 0) | (w.shop.stock ? kStock : 0) |
                   (w.shop.attributes ? kAttributes : 0) | (w.shop.rating ? kRating : 0));
      break;
    case CollectionKind::Rank:
      s.Text(2, GbkToUtf8(w.rank.target));
      s.Int(9, w.rank.mode == RankMode::Seller ? 1 : 0);
      s.Text(10, GbkToUtf8(JoinKeywords(w.rank.keywords)));
      pages = w.rank.pages;
      break;
  }
  s.Int(5, pages);
  s.Text(11, w.schedule.kind == ScheduleKind::Daily ? "daily" : "every");
  s.Int(12, w.schedule.minutes);
  s.Int(13, w.rules.newAndGone ? 1 : 0);
  s.Real(14, w.rules.pricePercent);
  s.Real(15, w.rules.salesPercent);
  s.Int(16, w.rules.rankPlaces);
  s.Int(17, w.enabled ? 1 : 0);
  s.Int(18, now);
  // next_due is set to the creation time, so an enabled new watch is listed by Due at once.
  s.Int(19, now);
  s.Text(20, ChannelsText(w.channels));
  if (s.Step() != SQLITE_DONE) {
    note_ = G("监控未能保存：") + sqlite3_errmsg(db);
    return 0;
  }
  note_.clear();
  return sqlite3_last_insert_rowid(db);
}

std::vector<Watch> WatchStore::List() {
  std::vector<Watch> out;
  QUILLARK_WATCH_DB(db, out);
  SqlStatement s(db, (std::string(kWatchColumns) + " ORDER BY id").c_str());
  if (!s.Ok()) return out;
  while (s.Step() == SQLITE_ROW) out.push_back(ReadWatch(s));
  return out;
}

std::optional<Watch> WatchStore::Get(std::int64_t id) {
  QUILLARK_WATCH_DB(db, std::nullopt);
  SqlStatement s(db, (std::string(kWatchColumns) + " WHERE id = ?").c_str());
  if (!s.Ok()) return std::nullopt;
  s.Int(1, id);
  if (s.Step() != SQLITE_ROW) return std::nullopt;
  return ReadWatch(s);
}

std::vector<Watch> WatchStore::Due(std::int64_t now) {
  std::vector<Watch> out;
  QUILLARK_WATCH_DB(db, out);
  // The comparison is `<=`, so a watch due exactly at `now` is included. Ties in next_due go to
  // the lower id, the one added first.
  SqlStatement s(db, (std::string(kWatchColumns) + " WHERE enabled = 1 AND next_due <= ? ORDER BY next_due, id").c_str());
  if (!s.Ok()) return out;
  s.Int(1, now);
  while (s.Step() == SQLITE_ROW) out.push_back(ReadWatch(s));
  return out;
}

bool WatchStore::Remove(std::int64_t id) {
  QUILLARK_WATCH_DB(db, false);
  // Only the lease row and the watch row are deleted. Alerts and collections keep their watch_id.
  return DeleteWithDependents(db, id,
                              {"DELETE FROM watch_leases WHERE watch_id = ?", "DELETE FROM watches WHERE id = ?"});
}

bool WatchStore::SetEnabled(std::int64_t id, bool enabled) {
  QUILLARK_WATCH_DB(db, false);
  SqlStatement s(db, "UPDATE watches SET enabled = ? WHERE id = ?");
  if (!s.Ok()) return false;
  s.Int(1, enabled ? 1 : 0);
  s.Int(2, id);
  // Checking sqlite3_changes makes an unknown id return false even though the UPDATE itself
  // succeeded.
  return s.Step() == SQLITE_DONE && sqlite3_changes(db) > 0;
}

bool WatchStore::SetChannels(std::int64_t id, const WatchChannels& channels) {
  QUILLARK_WATCH_DB(db, false);
  SqlStatement s(db, "UPDATE watches SET channels = ? WHERE id = ?");
  if (!s.Ok()) return false;
  s.Text(1, ChannelsText(channels));
  s.Int(2, id);
  return s.Step() == SQLITE_DONE && sqlite3_changes(db) > 0;
}

bool WatchStore::DropChannel(const std::string& name) {
  QUILLARK_WATCH_DB(db, false);
  // The read and the rewrites share one write transaction, so no other writer can change a watch's
  // channels between the read and the write-back.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  bool ok = true;
  {
    // Watches set to every channel ('*') name no single channel, so they are skipped.
    SqlStatement read(db, "SELECT id, channels FROM watches WHERE channels <> '*'");
    SqlStatement write(db, "UPDATE watches SET channels = ? WHERE id = ?");
    ok = read.Ok() && write.Ok();
    while (ok && read.Step() == SQLITE_ROW) {
      WatchChannels c = ChannelsOfText(read.ColumnText(1));
      const auto before = c.names.size();
      std::erase(c.names, name);
      // A watch that does not name the channel is left as it is. Dropping "a" turns "a,b" into
      // "b", and turns "a" into "", which then reads back as no channels.
      if (c.names.size() == before) continue;
      write.Text(1, ChannelsText(c));
      write.Int(2, read.ColumnInt(0));
      ok = write.Step() == SQLITE_DONE;
      write.Reset();
    }
  }
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  // Any failed step or commit rolls back every rewrite, so the channel is either gone from all
  // watches or from none.
  if (!ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return ok;
}

bool WatchStore::RecordRun(std::int64_t id, std::int64_t startedAt, WatchResult result, const std::string& reason,
                           int alerts, std::int64_t nextDue, std::int64_t baseCollection) {
  QUILLARK_WATCH_DB(db, false);
  SqlStatement s(db,
                 "UPDATE watches SET last_run_at = ?, last_result = ?, last_reason = ?, last_alerts = ?, "
                 "next_due = ?, base_collection = CASE WHEN ? = 0 THEN base_collection ELSE ? END WHERE id = ?");
  if (!s.Ok()) return false;
  s.Int(1, startedAt);
  s.Text(2, ResultName(result));
  s.Text(3, GbkToUtf8(reason));
  s.Int(4, alerts);
  s.Int(5, nextDue);
  s.Int(6, baseCollection);
  s.Int(7, baseCollection);
  s.Int(8, id);
  if (s.Step() == SQLITE_DONE) return true;
  note_ = G("监控的运行结果未能保存：") + sqlite3_errmsg(db);
  return false;
}

bool WatchStore::AddAlerts(std::vector<Alert>& alerts, const std::function<bool(sqlite3*)>& alsoWrite) {
  QUILLARK_WATCH_DB(db, false);
  // With no alerts and no extra write there is nothing to store, so no transaction is opened.
  if (alerts.empty() && !alsoWrite) return true;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    note_ = G("提醒未能保存：") + sqlite3_errmsg(db);
    return false;
  }
  bool ok;
  {
    SqlStatement s(db,
                   "INSERT INTO alerts(at, watch_id, kind, query, item_id, change, old_value, new_value, title, read, "
                   "collection_id) VALUES(?,?,?,?,?,?,?,?,?,0,?)");
    ok = s.Ok();
    for (std::size_t i = 0; ok && i < alerts.size(); ++i) {
      Alert& a = alerts[i];
      s.Int(1, a.at);
      s.Int(2, a.watchId);
      s.Text(3, AlertKindKey(a.kind));
      s.Text(4, GbkToUtf8(a.query));
      s.Text(5, GbkToUtf8(a.itemId));
      s.Text(6, GbkToUtf8(a.change));
      s.Text(7, GbkToUtf8(a.oldValue));
      s.Text(8, GbkToUtf8(a.newValue));
      s.Text(9, GbkToUtf8(a.title));
      s.Int(10, a.collectionId);
      ok = s.Step() == SQLITE_DONE;
      // The id is read right after each insert, before Reset, so every alert gets its own row id.
      // `alsoWrite` runs later and can therefore use these ids.
      a.id = sqlite3_last_insert_rowid(db);
      a.read = false;
      s.Reset();
    }
  }
  // The extra write runs after all the inserts and inside the same transaction, so a false from it
  // rolls back the alerts too.
  ok = ok && (!alsoWrite || alsoWrite(db));
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) {
    note_ = G("提醒未能保存：") + sqlite3_errmsg(db);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    // After a rollback no stored row has these ids, so they go back to 0.
    for (Alert& a : alerts) a.id = 0;
  }
  return ok;
}

std::vector<Alert> WatchStore::Alerts(const AlertFilter& f) {
  std::vector<Alert> out;
  QUILLARK_WATCH_DB(db, out);
  // A 0 in ?1 drops the unread test and a 0 in ?3 drops the watch test. ORDER BY read puts unread
  // rows (0) first.
  SqlStatement s(db, (std::string(kAlertColumns) +
                      " WHERE (?1 = 0 OR read = 0) AND at >= ?2 AND (?3 = 0 OR watch_id = ?3) ORDER BY read, at, id")
                         .c_str());
  if (!s.Ok()) return out;
  s.Int(1, f.unreadOnly ? 1 : 0);
  s.Int(2, f.since);
  s.Int(3, f.watchId);
  while (s.Step() == SQLITE_ROW) out.push_back(ReadAlert(s));
  return out;
}

int WatchStore::MarkRead(const std::vector<std::int64_t>& ids) {
  QUILLARK_WATCH_DB(db, 0);
  // One transaction wraps every update, so all ids are marked together.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return 0;
  int marked = 0;
  {
    SqlStatement s(db, "UPDATE alerts SET read = 1 WHERE id = ? AND read = 0");
    const bool prepared = s.Ok();  // Ok() reads the last step's code
    for (std::size_t i = 0; prepared && i < ids.size(); ++i) {
      s.Int(1, ids[i]);
      // The `read = 0` condition makes an already-read, unknown or repeated id add 0, so the count
      // covers only the alerts this call changed from unread.
      if (s.Step() == SQLITE_DONE) marked += sqlite3_changes(db);
      s.Reset();
    }
  }
  // A failed commit rolls everything back and returns 0, even if rows were counted.
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return 0;
  }
  return marked;
}

std::vector<Alert> WatchStore::AlertPage(std::int64_t since, int offset, int count) {
  std::vector<Alert> out;
  QUILLARK_WATCH_DB(db, out);
  // A negative offset is treated as 0.
  if (count <= 0) return out;
  offset = std::max(offset, 0);
  // One walk of the index per read flag: unread ones, then read ones, each
  // newest first (a single ORDER BY read, at DESC would sort every row).
  SqlStatement unread(db, "SELECT count(*) FROM alerts WHERE read = 0 AND at >= ?");
  if (!unread.Ok()) return out;
  unread.Int(1, since);
  const int unreadCount = unread.Step() == SQLITE_ROW ? static_cast<int>(unread.ColumnInt(0)) : 0;
  SqlStatement page(db, (std::string(kAlertColumns) +
                         " WHERE read = ? AND at >= ? ORDER BY at DESC, id DESC LIMIT ? OFFSET ?")
                            .c_str());
  if (!page.Ok()) return out;
  for (int read = 0; read <= 1 && static_cast<int>(out.size()) < count; ++read) {
    // The unread rows sit before the read ones, so the read walk skips what the offset has left
    // after the unread count. With 5 unread, offset 3 and count 4, it takes unread rows 4 and 5,
    // then the first 2 read rows; with offset 7 it skips the unread walk and skips 2 read rows.
    const int skip = read == 0 ? offset : std::max(0, offset - unreadCount);
    if (read == 0 && skip >= unreadCount) continue;
    page.Int(1, read);
    page.Int(2, since);
    // The limit shrinks by what the unread walk already returned, so the page never holds more
    // than `count` alerts.
    page.Int(3, count - static_cast<int>(out.size()));
    page.Int(4, skip);
    while (page.Step() == SQLITE_ROW) out.push_back(ReadAlert(page));
    page.Reset();
  }
  return out;
}

AlertCounts WatchStore::CountAlerts(std::int64_t since) {
  AlertCounts counts;
  QUILLARK_WATCH_DB(db, counts);
  SqlStatement s(db,
                 "SELECT (SELECT count(*) FROM alerts WHERE read = 0 AND at >= ?1), "
                 "(SELECT count(*) FROM alerts WHERE read = 1 AND at >= ?1), (SELECT max(id) FROM alerts)");
  if (!s.Ok()) return counts;
  s.Int(1, since);
  if (s.Step() != SQLITE_ROW) return counts;
  counts.unread = static_cast<int>(s.ColumnInt(0));
  // `listed` is the unread count plus the read count, both limited to alerts at or after `since`.
  counts.listed = counts.unread + static_cast<int>(s.ColumnInt(1));
  counts.newestId = s.ColumnInt(2);
  return counts;
}

int WatchStore::MarkAllRead(std::int64_t since, std::int64_t upToId) {
  QUILLARK_WATCH_DB(db, 0);
  // The `id <= ?` bound leaves alerts stored after the user's view unread, as their ids are
  // higher.
  SqlStatement s(db, "UPDATE alerts SET read = 1 WHERE read = 0 AND at >= ? AND id <= ?");
  if (!s.Ok()) return 0;
  s.Int(1, since);
  s.Int(2, upToId);
  return s.Step() == SQLITE_DONE ? sqlite3_changes(db) : 0;
}

LeaseTake WatchStore::TakeLease(std::int64_t id, const std::string& holder, std::int64_t now, std::int64_t expiresAt,
                                bool onlyIfDue) {
  QUILLARK_WATCH_DB(db, LeaseTake::Failed);
  // The write lock first: of two takers the second reads what the first wrote.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    note_ = G("监控的运行权未能取得：") + sqlite3_errmsg(db);
    return LeaseTake::Failed;
  }
  LeaseTake taken = LeaseTake::Failed;
  {
    SqlStatement watch(db, "SELECT enabled, next_due FROM watches WHERE id = ?");
    SqlStatement lease(db, "SELECT holder, expires_at FROM watch_leases WHERE watch_id = ?");
    SqlStatement put(db, "INSERT OR REPLACE INTO watch_leases(watch_id, holder, expires_at) VALUES(?,?,?)");
    if (watch.Ok() && lease.Ok() && put.Ok()) {
      watch.Int(1, id);
      lease.Int(1, id);
      // The checks run in this order: a missing watch, then a watch that is not due (only with
      // onlyIfDue), then another holder's lease that has not expired. A lease whose expiry is at
      // or before `now` counts as expired and is replaced.
      if (watch.Step() != SQLITE_ROW) {
        taken = LeaseTake::NoWatch;
      } else if (onlyIfDue && (watch.ColumnInt(0) == 0 || watch.ColumnInt(1) > now)) {
        taken = LeaseTake::NotDue;
      } else if (lease.Step() == SQLITE_ROW && lease.ColumnText(0) != holder && lease.ColumnInt(1) > now) {
        taken = LeaseTake::Held;
      } else {
        put.Int(1, id);
        put.Text(2, holder);
        put.Int(3, expiresAt);
        if (put.Step() == SQLITE_DONE) taken = LeaseTake::Taken;
      }
    }
  }
  // Only Taken commits; every other outcome has written nothing and rolls back. A failed commit
  // turns Taken into Failed.
  if (sqlite3_exec(db, taken == LeaseTake::Taken ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK &&
      taken == LeaseTake::Taken) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    taken = LeaseTake::Failed;
  }
  // The note is set only on Failed. Held, NotDue and NoWatch are answers, not store failures.
  if (taken == LeaseTake::Failed) note_ = G("监控的运行权未能取得：") + sqlite3_errmsg(db);
  return taken;
}

bool WatchStore::RenewLease(std::int64_t id, const std::string& holder, std::int64_t expiresAt) {
  QUILLARK_WATCH_DB(db, false);
  SqlStatement s(db, "UPDATE watch_leases SET expires_at = ? WHERE watch_id = ? AND holder = ?");
  if (!s.Ok()) return false;
  s.Int(1, expiresAt);
  s.Int(2, id);
  s.Text(3, holder);
  // A lease taken over by another holder no longer matches `holder`, so nothing is changed and the
  // result is false, which tells the run its lease is lost.
  return s.Step() == SQLITE_DONE && sqlite3_changes(db) > 0;
}

void WatchStore::ReleaseLease(std::int64_t id, const std::string& holder) {
  QUILLARK_WATCH_DB(db, );
  // The holder condition keeps a lease that another process took over after ours expired.
  SqlStatement s(db, "DELETE FROM watch_leases WHERE watch_id = ? AND holder = ?");
  if (!s.Ok()) return;
  s.Int(1, id);
  s.Text(2, holder);
  s.Step();
}

#undef QUILLARK_WATCH_DB

std::string LeaseHolderName() {
  char host[256] = {};
  // Reading at most size - 1 bytes into a zeroed buffer keeps the name zero-terminated. On failure
  // the host part is empty, and the pid and random number still tell holders apart.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::random_device random;
  return std::string(host) + ":" + std::to_string(getpid()) + ":" + std::to_string(random());
}

}  // namespace quillark
