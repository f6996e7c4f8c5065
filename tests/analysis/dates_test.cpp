/*
 * Tests the date-time helpers. ParseDateTime must accept each separator style and the
 * year/month/day form with Chinese unit characters, and must reject partial, out-of-range or
 * trailing-garbage text. ListingEndTimeOf turns text it cannot read into a time before 1900.
 * WeekdayName, FormatDateTime, DaysBetween and AddDays are checked across month, year and leap-day
 * boundaries. Literal inputs containing Chinese characters are passed through G before they reach
 * the code under test.
 */
#include "core/analysis/dates.h"

#include <gtest/gtest.h>

#include "core/text/charset.h"

namespace quillark {
namespace {

// One parse input and the fields it must produce, in year, month, day, hour, minute, second order.
struct ParseCase {
  const char* utf8;
  LocalDateTime expected;
};

TEST(ParseDateTime, ReadsEveryFormTheSourcesWrite) {
  const ParseCase cases[] = {
      {"2016/1/9 21:21:18", {2016, 1, 9, 21, 21, 18}},        // the lookup's normalised form
      {"2016-08-05 09:30:00", {2016, 8, 5, 9, 30, 0}},
      {"2016.08.05 09:30", {2016, 8, 5, 9, 30, 0}},
      {"2016/08/05 09/30/07", {2016, 8, 5, 9, 30, 7}},         // slashes between the time parts
      {"2016/8/5", {2016, 8, 5, 0, 0, 0}},
      {"2016年8月5日 9时30分7秒", {2016, 8, 5, 9, 30, 7}},
      {"2016年8月5日9时", {2016, 8, 5, 9, 0, 0}},
      {"2016年8月5日", {2016, 8, 5, 0, 0, 0}},
      {"  2016/02/29 23:59:59  ", {2016, 2, 29, 23, 59, 59}},  // leap day, blanks around
      {"1970/1/1 08:00:00", {1970, 1, 1, 8, 0, 0}},
  };
  // ASSERT_TRUE ends the test before `*parsed` is dereferenced if parsing failed, and SCOPED_TRACE
  // tags any failure with the input text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    const auto parsed = ParseDateTime(G(c.utf8));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.expected);
  }
}

// Each case breaks a different rule: empty or non-date words, a missing month or day, month 13, 29
// February in a non-leap year, day 32, hour 24, minute 60, a time glued to the date, fractional
// seconds, a trailing colon, a five-digit year, year 0, and trailing letters.
TEST(ParseDateTime, RejectsTextsThatAreNoDateTime) {
  const char* cases[] = {
      "", "已结束", "abc", "2016", "2016/08", "2016/13/01", "2015/02/29", "2016/08/32",
      "2016/08/05 24:00:00", "2016/08/05 09:60", "2016/08/0509:30",  // no blank before the time
      "2016/08/05 09:30:00.5", "2016/08/05 09:30:", "20160/08/05", "0/01/01", "2016/08/05 xx",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(ParseDateTime(G(c)).has_value());
  }
}

// ListingEndTimeOf never fails. Unreadable text gives a time earlier than any real date, so such
// listings sort as already ended. The second call passes plain ASCII without G.
TEST(ParseDateTime, UnparsableListingEndCountsAsFarPast) {
  const LocalDateTime farPast = ListingEndTimeOf(G("已结束"));
  EXPECT_LT(farPast, (LocalDateTime{1900, 1, 1, 0, 0, 0}));
  EXPECT_EQ(ListingEndTimeOf("2016/8/5 9:30:00"), (LocalDateTime{2016, 8, 5, 9, 30, 0}));
}

// Covers all seven weekdays, plus a leap day in a century year.
TEST(DateHelpers, WeekdayNamesFollowTheCalendar) {
  const struct {
    LocalDateTime date;
    const char* name;
  } cases[] = {
      {{2016, 8, 5}, "星期五"}, {{2016, 8, 6}, "星期六"}, {{2016, 8, 7}, "星期日"},
      {{2016, 8, 8}, "星期一"}, {{2000, 2, 29}, "星期二"}, {{2026, 12, 16}, "星期三"},
      {{2026, 12, 17}, "星期四"},
  };
  for (const auto& c : cases) EXPECT_EQ(WeekdayName(c.date), G(c.name)) << c.name;
}

// Slash style also puts slashes between the time parts, which matches the form the parser accepts.
// Month, day and time fields are zero-padded to two digits.
TEST(DateHelpers, FormatDateTimeForms) {
  const LocalDateTime t{2016, 8, 5, 9, 7, 33};
  EXPECT_EQ(FormatDateTime(t, DateStyle::Slash, DatePart::Date), "2016/08/05");
  EXPECT_EQ(FormatDateTime(t, DateStyle::Slash, DatePart::MonthDay), "08/05");
  EXPECT_EQ(FormatDateTime(t, DateStyle::Slash, DatePart::DateTime), "2016/08/05 09/07/33");
  EXPECT_EQ(FormatDateTime(t, DateStyle::Colon, DatePart::MinuteSecond), "07:33");
  // The year keeps its own number of digits.
  EXPECT_EQ(FormatDateTime({987, 1, 2}, DateStyle::Slash, DatePart::Date), "987/01/02");
}

// DaysBetween counts calendar dates, not elapsed 24-hour spans. From 23:00 to 00:30 seven dates
// later is 7, and one second before midnight of the previous day is -1. AddDays keeps the time of
// day.
TEST(DateHelpers, DayArithmeticCrossesMonthsYearsAndLeapDays) {
  EXPECT_EQ(DaysBetween({2016, 12, 28, 23, 0, 0}, {2017, 1, 4, 0, 30, 0}), 7);
  EXPECT_EQ(DaysBetween({2016, 2, 28}, {2016, 3, 1}), 2);
  EXPECT_EQ(DaysBetween({2016, 8, 5}, {2016, 8, 4, 23, 59, 59}), -1);
  EXPECT_EQ(AddDays({2016, 12, 29, 14, 5, 0}, 7), (LocalDateTime{2017, 1, 5, 14, 5, 0}));
  EXPECT_EQ(AddDays({2016, 3, 1, 0, 0, 0}, -1), (LocalDateTime{2016, 2, 29, 0, 0, 0}));
}

}  // namespace
}  // namespace quillark
