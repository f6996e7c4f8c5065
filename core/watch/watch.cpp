#include "core/watch/watch.h"

#include <ctime>

#include "core/shop/shop_listing.h"
#include "core/text/charset.h"

namespace quillark {

namespace {

// Digits only, at most `maxDigits`: the number; -1 otherwise.
int ReadNumber(std::string_view text, std::size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits) return -1;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string TwoDigits(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

}  // namespace

std::optional<WatchSchedule> ParseEvery(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  const char unit = text.back();
  if (unit != 'm' && unit != 'h') return std::nullopt;
  const int n = ReadNumber(text.substr(0, text.size() - 1), 6);
  if (n <= 0) return std::nullopt;
  const long minutes = unit == 'h' ? 60L * n : n;
  if (minutes > kMaxEveryMinutes) return std::nullopt;
  return WatchSchedule{ScheduleKind::Every, static_cast<int>(minutes)};
}

std::optional<WatchSchedule> ParseDaily(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  const int h = ReadNumber(text.substr(0, 2), 2), m = ReadNumber(text.substr(3, 2), 2);
  if (h < 0 || h > 23 || m < 0 || m > 59) return std::nullopt;
  return WatchSchedule{ScheduleKind::Daily, h * 60 + m};
}

std::string ScheduleText(const WatchSchedule& s) {
  if (s.kind == ScheduleKind::Daily) return "daily " + TwoDigits(s.minutes / 60) + ":" + TwoDigits(s.minutes % 60);
  if (s.minutes % 60 == 0) return "every " + std::to_string(s.minutes / 60) + "h";
  return "every " + std::to_string(s.minutes) + "m";
}

namespace {

// The first instant the local wall clock shows `wall` (its date, hour and
// minute): of two (the autumn change repeats an hour) the earlier, of none
// (the spring gap) the moved-on time mktime gives. -1 when the zone cannot
// tell.
std::time_t FirstInstantOf(const std::tm& wall) {
  std::time_t first = -1;
  for (int dst : {1, 0}) {
    std::tm at = wall;
    at.tm_isdst = dst;
    const std::time_t t = std::mktime(&at);
    if (t == static_cast<std::time_t>(-1)) continue;
    std::tm back{};
    localtime_r(&t, &back);
    const bool same = back.tm_year == wall.tm_year && back.tm_mon == wall.tm_mon && back.tm_mday == wall.tm_mday &&
                      back.tm_hour == wall.tm_hour && back.tm_min == wall.tm_min;
    if (same && (first == -1 || t < first)) first = t;
  }
  if (first != -1) return first;
  std::tm at = wall;
  at.tm_isdst = -1;
  return std::mktime(&at);
}

}  // namespace

std::int64_t NextDueAfter(const WatchSchedule& s, std::int64_t startedAt) {
  if (s.kind == ScheduleKind::Every) return startedAt + 60LL * s.minutes;
  const auto start = static_cast<std::time_t>(startedAt);
  std::tm day{};
  localtime_r(&start, &day);
  // Wall times are compared, not instants: a run at the first 01:30 of an
  // autumn night is not due again at the second one. The day's HH:MM when
  // the start's wall time is before it, else a later day's, at its first
  // instant.
  const bool laterToday = day.tm_hour * 60 + day.tm_min < s.minutes;
  for (int plus = laterToday ? 0 : 1; plus < 4; ++plus) {
    std::tm at = day;
    at.tm_mday += plus;
    at.tm_hour = 12;  // noon is never in a gap: only the date moves
    at.tm_min = 0;
    at.tm_isdst = -1;
    std::mktime(&at);  // the date normalized (31 March + 1 is 1 April)
    at.tm_hour = s.minutes / 60;
    at.tm_min = s.minutes % 60;
    at.tm_sec = 0;
    const std::time_t t = FirstInstantOf(at);
    if (t != static_cast<std::time_t>(-1) && t > start) return t;
  }
  return startedAt + 24 * 3600;  // a zone mktime cannot read: a day on
}

std::string WatchQuery(const Watch& w) {
  switch (w.kind) {
    case CollectionKind::Shop: return ShopLabelOf(w.shop.address);
    case CollectionKind::Rank: return w.rank.target;
    case CollectionKind::Search: break;
  }
  return w.search.keyword;
}

const std::string& AlertKindName(AlertKind kind) {
  static const std::string names[] = {G("新上架"), G("已消失"), G("价格变动"), G("销量变动"), G("排名变动"), G("采集失败")};
  return names[static_cast<int>(kind)];
}

const char* AlertKindKey(AlertKind kind) {
  static const char* const keys[] = {"new", "gone", "price", "sales", "rank", "failed"};
  return keys[static_cast<int>(kind)];
}

std::optional<AlertKind> AlertKindOfKey(std::string_view key) {
  for (int k = 0; k <= static_cast<int>(AlertKind::Failed); ++k)
    if (key == AlertKindKey(static_cast<AlertKind>(k))) return static_cast<AlertKind>(k);
  return std::nullopt;
}

}  // namespace quillark
