// Local civil date-times as the lists hold them, and the shared date helpers.
// "Now" always comes in as an argument so the analyses can be run (and
// tested) at any fixed moment; LocalNow() reads the machine's clock.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace quillark {

struct LocalDateTime {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  auto operator<=>(const LocalDateTime&) const = default;
};

// The current local date and time of this machine.
LocalDateTime LocalNow();

// The date of `t` at 00:00:00.
LocalDateTime StartOfDay(const LocalDateTime& t);
// `t` moved by whole calendar days; the time of day stays.
LocalDateTime AddDays(const LocalDateTime& t, int days);
// Whole days from the date of `from` to the date of `to` (negative when `to`
// lies on an earlier date); times of day are ignored.
int DaysBetween(const LocalDateTime& from, const LocalDateTime& to);
bool SameDate(const LocalDateTime& a, const LocalDateTime& b);

// Reads a date-time text such as 2016/1/9 21:21:18, 2016-08-05 09:30,
// 2016.8.5 or 2016年8月5日 9时30分0秒: the date parts separated by "-", "/",
// "." or 年 月 (日 may follow the day), then optionally a blank and the time
// parts separated by ":" or "/" or followed by 时 分 秒. Missing time parts
// are 0. Nothing when the text is not such a date-time or names no real one.
std::optional<LocalDateTime> ParseDateTime(std::string_view gbkText);

// The listing-end time of a list cell: a text that does not parse counts as a
// date far in the past (year 1), so every "is it ahead" check leaves it out.
LocalDateTime ListingEndTimeOf(std::string_view gbkText);

// 星期日 … 星期六 (GBK) for the weekday of the date of `t`.
std::string WeekdayName(const LocalDateTime& t);

enum class DateStyle { Slash, Colon };
enum class DatePart { Date, MonthDay, DateTime, MinuteSecond };

// Year with its own digits, every other part with two. The separator between
// parts is "/" for Slash and ":" for Colon; date and time are split by a
// blank. The program's forms: Slash/Date 2016/08/05, Slash/MonthDay 08/05,
// Slash/DateTime 2016/08/05 09/30/00, Colon/MinuteSecond 07:33.
std::string FormatDateTime(const LocalDateTime& t, DateStyle style, DatePart part);

}  // namespace quillark
