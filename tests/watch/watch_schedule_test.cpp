// Schedules: reading --every and --daily, and when a watch is next due,
// daily times in local time across midnight and under two time zones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/watch/watch.h"

namespace quillark {
namespace {

TEST(WatchSchedule, ReadsEveryAndDailyWithinTheirBounds) {
  const struct {
    const char* text;
    bool daily;
    int minutes;  // -1: refused
  } cases[] = {
      {"30m", false, 30},   {"2h", false, 120},    {"1m", false, 1},     {"168h", false, 10080},
      {"10080m", false, 10080}, {"169h", false, -1}, {"10081m", false, -1}, {"0m", false, -1},
      {"m", false, -1},     {"30", false, -1},     {"-5m", false, -1},   {"1.5h", false, -1},
      {"30s", false, -1},   {"99999999h", false, -1}, {"", false, -1},
      {"08:30", true, 510}, {"00:00", true, 0},    {"23:59", true, 1439}, {"24:00", true, -1},
      {"8:30", true, -1},   {"08:60", true, -1},   {"08-30", true, -1},  {"", true, -1},
  };
  for (const auto& c : cases) {
    const auto s = c.daily ? ParseDaily(c.text) : ParseEvery(c.text);
    if (c.minutes < 0) {
      EXPECT_FALSE(s.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(s.has_value()) << c.text;
    EXPECT_EQ(s->kind, c.daily ? ScheduleKind::Daily : ScheduleKind::Every) << c.text;
    EXPECT_EQ(s->minutes, c.minutes) << c.text;
    // The list shows what the options read back.
    const std::string shown = ScheduleText(*s);
    const auto again = c.daily ? ParseDaily(shown.substr(6)) : ParseEvery(shown.substr(6));
    ASSERT_TRUE(again.has_value()) << shown;
    EXPECT_EQ(again->minutes, c.minutes) << shown;
  }
}

TEST(WatchSchedule, EveryIsOneIntervalAfterTheRunStarted) {
  EXPECT_EQ(NextDueAfter(WatchSchedule{ScheduleKind::Every, 30}, 1'000'000), 1'000'000 + 1800);
  EXPECT_EQ(NextDueAfter(WatchSchedule{ScheduleKind::Every, 10080}, 5), 5 + 7 * 24 * 3600);
}

// Sets TZ for the process for the scope's life (the C library reads it at
// tzset), restoring the test environment's zone afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* was = std::getenv("TZ");
    had_ = was != nullptr;
    if (had_) old_ = was;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Seconds since the epoch of a UTC wall time.
std::int64_t Utc(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return timegm(&tm);
}

TEST(WatchSchedule, DailyIsTheNextLocalTimeAcrossMidnightAndZones) {
  const struct {
    const char* zone;
    const char* daily;
    std::int64_t started, due;
  } cases[] = {
      // Shanghai is UTC+8 all year. 08:30 local is 00:30 UTC.
      {"Asia/Shanghai", "08:30", Utc(2026, 3, 1, 0, 0), Utc(2026, 3, 1, 0, 30)},   // later the same day
      {"Asia/Shanghai", "08:30", Utc(2026, 3, 1, 0, 30), Utc(2026, 3, 2, 0, 30)},  // exactly then: tomorrow
      {"Asia/Shanghai", "00:10", Utc(2026, 3, 1, 15, 55), Utc(2026, 3, 1, 16, 10)},  // 23:55 local: just after midnight
      {"Asia/Shanghai", "23:50", Utc(2026, 2, 28, 16, 5), Utc(2026, 2, 28, 15, 50) + 24 * 3600},  // 00:05 local
      {"Asia/Shanghai", "08:30", Utc(2026, 12, 31, 23, 0), Utc(2027, 1, 1, 0, 30)},  // across the year
      // The same start and time in New York (UTC-5 in winter, -4 in summer).
      {"America/New_York", "08:30", Utc(2026, 3, 1, 0, 0), Utc(2026, 3, 1, 13, 30)},
      {"America/New_York", "00:10", Utc(2026, 3, 2, 4, 55), Utc(2026, 3, 2, 5, 10)},  // 23:55 local
      // Across the spring change (8 March 2026): 08:30 EDT is 12:30 UTC.
      {"America/New_York", "08:30", Utc(2026, 3, 7, 14, 0), Utc(2026, 3, 8, 12, 30)},
      // 02:30 does not exist that night: the wall time moves on to 03:30 EDT.
      {"America/New_York", "02:30", Utc(2026, 3, 8, 5, 0), Utc(2026, 3, 8, 7, 30)},
      // The autumn change (1 November 2026) shows 01:00 to 01:59 twice: 01:30
      // EDT is 05:30 UTC, 01:30 EST 06:30. A run at the first is next due the
      // following night, never at the second; a day is due at its first.
      {"America/New_York", "01:30", Utc(2026, 11, 1, 5, 30), Utc(2026, 11, 2, 6, 30)},
      {"America/New_York", "01:30", Utc(2026, 11, 1, 5, 40), Utc(2026, 11, 2, 6, 30)},
      {"America/New_York", "01:30", Utc(2026, 11, 1, 6, 10), Utc(2026, 11, 2, 6, 30)},  // 01:10 EST, after it
      {"America/New_York", "01:30", Utc(2026, 11, 1, 4, 50), Utc(2026, 11, 1, 5, 30)},
      {"America/New_York", "01:30", Utc(2026, 10, 31, 5, 30), Utc(2026, 11, 1, 5, 30)},
  };
  for (const auto& c : cases) {
    ZoneScope zone(c.zone);
    const auto s = ParseDaily(c.daily);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(NextDueAfter(*s, c.started), c.due) << c.zone << " " << c.daily << " from " << c.started;
  }
}

TEST(WatchSchedule, DailyFollowsAZoneChangeBetweenRuns) {
  const WatchSchedule at0830 = *ParseDaily("08:30");
  const std::int64_t started = Utc(2026, 6, 1, 0, 0);
  std::int64_t inShanghai = 0, inNewYork = 0;
  {
    ZoneScope zone("Asia/Shanghai");
    inShanghai = NextDueAfter(at0830, started);
  }
  {
    ZoneScope zone("America/New_York");
    inNewYork = NextDueAfter(at0830, started);
  }
  EXPECT_EQ(inShanghai, Utc(2026, 6, 1, 0, 30));
  EXPECT_EQ(inNewYork, Utc(2026, 6, 1, 12, 30));  // EDT
}

}  // namespace
}  // namespace quillark
