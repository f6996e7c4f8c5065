/*
 * Does calendar arithmetic on the lists' local date-time fields through std::chrono day counts,
 * reads GBK date-time texts and formats them back. DayNumber turns a date into a day count for
 * AddDays, DaysBetween and WeekdayName. ParseDateTime chains the Cursor readers to fill a
 * LocalDateTime, then rejects it unless IsRealDate passes and the time parts are in range.
 */
#include "core/analysis/dates.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <initializer_list>

#include "core/text/charset.h"

namespace quillark {

namespace {

namespace chr = std::chrono;

// The hour, minute and second are ignored, so day steps and differences are plain integer
// arithmetic on the count.
chr::sys_days DayNumber(const LocalDateTime& t) {
  return chr::sys_days(chr::year{t.year} / chr::month{static_cast<unsigned>(t.month)} /
                       chr::day{static_cast<unsigned>(t.day)});
}

// ok() rejects days past the month's end: 2016/2/29 passes because 2016 is a leap year, while
// 2017/2/29 and 4/31 fail.
bool IsRealDate(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  const chr::year_month_day ymd{chr::year{y}, chr::month{static_cast<unsigned>(m)}, chr::day{static_cast<unsigned>(d)}};
  return ymd.ok();
}

// A cursor over the text; every reader leaves the position alone on failure.
struct Cursor {
  std::string_view s;
  std::size_t p = 0;

  bool AtEnd() const { return p >= s.size(); }

  // The count is returned so ParseDateTime can tell whether a blank stood between the date and the
  // time.
  int SkipBlanks() {
    int skipped = 0;
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) {
      ++p;
      ++skipped;
    }
    return skipped;
  }

  // Up to `maxDigits` decimal digits, at least one.
  std::optional<int> Number(int maxDigits) {
    int value = 0;
    int digits = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      // Digits are read greedily, so with maxDigits 2 the text 123 fails rather than splitting
      // into 12 and 3; the check before accumulating also keeps the value well inside int.
      if (++digits > maxDigits) return std::nullopt;
      value = value * 10 + (s[p] - '0');
      ++p;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }

  bool Take(std::string_view token) {
    // substr clamps at the end of the text, so a token longer than what is left simply fails to
    // match.
    if (s.substr(p, token.size()) != token) return false;
    p += token.size();
    return true;
  }

  bool TakeAny(std::initializer_list<std::string_view> tokens) {
    // The first token that matches, in the order given, is consumed.
    for (std::string_view t : tokens)
      if (Take(t)) return true;
    return false;
  }
};

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

// localtime_r converts to the machine's zone; tm_year counts from 1900 and tm_mon from 0, hence
// the offsets.
LocalDateTime LocalNow() {
  const std::time_t now = chr::system_clock::to_time_t(chr::system_clock::now());
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

LocalDateTime StartOfDay(const LocalDateTime& t) { return {t.year, t.month, t.day, 0, 0, 0}; }

LocalDateTime AddDays(const LocalDateTime& t, int days) {
  // Month and year roll over through the day count: 2016-12-30 plus 3 days gives 2017-01-02.
  const chr::year_month_day ymd{DayNumber(t) + chr::days{days}};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())), t.hour, t.minute, t.second};
}

int DaysBetween(const LocalDateTime& from, const LocalDateTime& to) {
  return static_cast<int>((DayNumber(to) - DayNumber(from)).count());
}

bool SameDate(const LocalDateTime& a, const LocalDateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Trace of 2016年8月5日9时30分: year 2016, 年, month 8, 月, day 5, then 日 lets the time follow with no
// blank; 9 takes 时 and, with no blank after it, continues to 30 and 分, which ends the text. The
// seconds stay 0.
std::optional<LocalDateTime> ParseDateTime(std::string_view gbkText) {
  Cursor c{gbkText};
  LocalDateTime t;
  c.SkipBlanks();

  const auto year = c.Number(4);
  if (!year || !c.TakeAny({"-", "/", ".", G("年")})) return std::nullopt;
  const auto month = c.Number(2);
  if (!month || !c.TakeAny({"-", "/", ".", G("月")})) return std::nullopt;
  const auto day = c.Number(2);
  if (!day) return std::nullopt;
  const bool dayUnit = c.Take(G("日"));
  t.year = *year;
  t.month = *month;
  t.day = *day;

  const int blanks = c.SkipBlanks();
  if (!c.AtEnd()) {
    // The time needs a blank before it, or directly follows 日.
    if (blanks == 0 && !dayUnit) return std::nullopt;
    int* parts[] = {&t.hour, &t.minute, &t.second};
    const std::string_view units[] = {G("时"), G("分"), G("秒")};
    for (int i = 0; i < 3; ++i) {
      const auto value = c.Number(2);
      if (!value) return std::nullopt;
      *parts[i] = *value;
      if (c.Take(units[i])) {
        // A unit may end the text (9时) or be followed by the next part (9时30分).
        if (c.AtEnd() || c.SkipBlanks() > 0) break;
        continue;
      }
      // A separator is taken only after the hour or the minute, so 9:30: fails: the ':' after 30
      // is consumed, and no third number follows it.
      if (i < 2 && c.TakeAny({":", "/"})) continue;  // a separator needs a next part
      break;
    }
    c.SkipBlanks();
    if (!c.AtEnd()) return std::nullopt;
  }

  // Catches values the shape allowed but the calendar or clock does not, such as 2016/2/30 or
  // 24:00.
  if (!IsRealDate(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  return t;
}

LocalDateTime ListingEndTimeOf(std::string_view gbkText) {
  if (auto t = ParseDateTime(gbkText)) return *t;
  // A default LocalDateTime is 0001-01-01 00:00:00.
  return LocalDateTime{};
}

std::string WeekdayName(const LocalDateTime& t) {
  static const char* const kNames[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
  const chr::weekday wd{DayNumber(t)};
  // c_encoding() gives 0 for Sunday up to 6 for Saturday, the order of kNames.
  return G(kNames[wd.c_encoding()]);
}

std::string FormatDateTime(const LocalDateTime& t, DateStyle style, DatePart part) {
  const std::string sep = style == DateStyle::Slash ? "/" : ":";
  const std::string date = std::to_string(t.year) + sep + TwoDigits(t.month) + sep + TwoDigits(t.day);
  switch (part) {
    case DatePart::Date:
      return date;
    case DatePart::MonthDay:
      return TwoDigits(t.month) + sep + TwoDigits(t.day);
    case DatePart::DateTime:
      return date + " " + TwoDigits(t.hour) + sep + TwoDigits(t.minute) + sep + TwoDigits(t.second);
    case DatePart::MinuteSecond:
      return TwoDigits(t.minute) + sep + TwoDigits(t.second);
  }
  // Reached only for a DatePart value outside the four listed.
  return {};
}

}  // namespace quillark
