// Watches: a collection the user wants repeated on a schedule (a keyword
// search, a shop, a rank query), with the rules that say which changes
// between two of its collections are worth an alert. A watch is a saved job;
// each of its runs is an ordinary collection in the history.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/history_store.h"
#include "core/model/search_options.h"
#include "core/rank/rank_query.h"

namespace quillark {

// Every N minutes after the last run started, or daily at a local time. The
// daily time is local wall time, so it follows the machine's time zone (and
// its daylight-saving changes) as they are when the next time is computed.
enum class ScheduleKind { Every, Daily };
struct WatchSchedule {
  ScheduleKind kind = ScheduleKind::Every;
  int minutes = 60;  // Every: the interval; Daily: minutes after local midnight
};

// The longest interval an `Every` schedule takes: a week. Beyond it the user
// means a daily (or no) watch, and a typo like 9999h is caught.
constexpr int kMaxEveryMinutes = 7 * 24 * 60;

// "30m", "2h" (whole minutes or hours, 1 minute to kMaxEveryMinutes); none
// for anything else.
std::optional<WatchSchedule> ParseEvery(std::string_view text);
// "HH:MM", 00:00 to 23:59; none for anything else.
std::optional<WatchSchedule> ParseDaily(std::string_view text);
// "every 30m", "every 2h", "daily 08:30" (ASCII), as ParseEvery and
// ParseDaily read it back after the word.
std::string ScheduleText(const WatchSchedule& schedule);

// When a run started at `startedAt` (seconds since the epoch) is followed
// by the next: one interval later, or the first HH:MM local time after it.
// Reads the C library's local time (TZ as set now).
std::int64_t NextDueAfter(const WatchSchedule& schedule, std::int64_t startedAt);

// Which changes between two collections become alerts. Thresholds are
// inclusive: a price moving by exactly pricePercent alerts.
struct AlertRules {
  bool newAndGone = true;      // 新上架 and 已消失 (one switch for both)
  double pricePercent = 5;     // sale price moved by at least this, either way
  double salesPercent = 20;    // sales moved by at least this, either way
  int rankPlaces = 5;          // 总排名 moved by at least this; entering or leaving always alerts
};

// A shop watch's job: the address as typed and tab 5's option boxes (the
// thumbnails are never fetched for a watch: nobody looks at them).
struct ShopWatchJob {
  std::string address;  // GBK
  bool category = false, stock = false, attributes = false, rating = false;
};

// How a watch's last run ended, as its list shows it.
enum class WatchResult {
  None,      // never ran
  Finished,  // collected; compared with the previous collection when there was one
  Stopped,   // stopped by the user (or the process closing): stays due
  Failed,    // no page fetched, or stopped at a login or verification page
};

// Where a watch's alerts are delivered (channels of core/notify, by name):
// every channel there is, or only the ones named (none when empty).
struct WatchChannels {
  bool all = true;
  std::vector<std::string> names;
};

struct Watch {
  std::int64_t id = 0;  // given by WatchStore::Add
  CollectionKind kind = CollectionKind::Search;
  // The job; only the part of `kind` is used.
  SearchRequest search;
  LookupChoices lookups;
  ShopWatchJob shop;
  RankRequest rank;

  WatchSchedule schedule;
  AlertRules rules;
  bool enabled = true;

  std::int64_t createdAt = 0;
  std::int64_t nextDue = 0;    // a new watch is due at once (its creation time)
  std::int64_t lastRunAt = 0;  // start of the last run; 0: never ran
  WatchResult lastResult = WatchResult::None;
  std::string lastReason;      // GBK: why the last run failed (empty otherwise)
  int lastAlerts = 0;          // alerts the last run gave
  // The collection the next run compares with: the last one that finished.
  // A stopped or failed collection never becomes it (it would show items
  // as gone that were only not reached). 0: none yet, the next run only
  // records its base.
  std::int64_t baseCollection = 0;
  WatchChannels channels;
};

// The watch's query as the history saves it (GBK): the keyword, the shop's
// label, the rank query's item id or seller.
std::string WatchQuery(const Watch& watch);

// What a run found worth telling, as users see the kinds (GBK names from
// AlertKindName).
enum class AlertKind {
  NewItem,  // 新上架
  Gone,     // 已消失
  Price,    // 价格变动
  Sales,    // 销量变动
  Rank,     // 排名变动
  Failed,   // 采集失败
};
const std::string& AlertKindName(AlertKind kind);
// "new", "gone", "price", "sales", "rank", "failed": as the database keeps them.
const char* AlertKindKey(AlertKind kind);
std::optional<AlertKind> AlertKindOfKey(std::string_view key);

struct Alert {
  std::int64_t id = 0;  // given when stored
  std::int64_t at = 0;  // the run's start, seconds since the epoch
  std::int64_t watchId = 0;
  AlertKind kind = AlertKind::NewItem;
  // GBK. `query` is the watch's query when the alert was made, so an alert
  // still reads whole after its watch is removed. For a rank alert `itemId`
  // is the item found (or sought) and `title` names the keyword and end.
  // `change`: "+6.2%" for a price or sales change, the rank comparison's
  // word (上升, 下降, 新进入, 跌出) for a rank one, the reason of a failure.
  std::string query, itemId, change, oldValue, newValue, title;
  bool read = false;
  std::int64_t collectionId = 0;  // the collection that gave it (0: none saved)
};

}  // namespace quillark
