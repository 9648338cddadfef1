/*
 * Checks calendar arithmetic, the UTCtime value type and the Stopwatch against the C library and
 * against fixed tables. The sweep takes one moment per day, breaks it down with gmtime_r and feeds
 * the same broken-down time to the functions under test, so the C library serves as the reference
 * throughout. The later tests cover what the sweep cannot: refused texts, years far ahead, null
 * input and elapsed time. Value 0 stands for "never" across these tests, so the first second of
 * 1970 has no text form of its own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "core/ErrorContext.h"
#include "core/utctime.h"

namespace {

// Lets the week numbers be compared as integers: strftime pads them, and atoi reads "07" as
// decimal 7.
int strftime_int(const char* format, const std::tm& t) {
  char buffer[16];
  std::strftime(buffer, sizeof buffer, format, &t);
  return std::atoi(buffer);
}

// Every day from 1970 to 2100, at a time of day that varies, against the C
// library's timegm, gmtime and strftime.
TEST(CalendarSweep, AgreesWithCLibrary) {
  std::tm end_tm{};
  end_tm.tm_year = 2100 - 1900;
  end_tm.tm_mon = 11;
  end_tm.tm_mday = 31;
  // Midnight of 31 December 2100 is a whole multiple of 86400, so the division is exact and the
  // loop includes that day.
  const int64_t last_day = timegm(&end_tm) / 86400;
  for (int64_t day = 0; day <= last_day; ++day) {
    // The added part stays below 86400, so the moment never leaves its day: day 1 gets 02:11:59,
    // day 11 wraps round to 00:11:49.
    const int64_t seconds = day * 86400 + (day * 7919) % 86400;
    const std::time_t tt = static_cast<std::time_t>(seconds);
    std::tm t{};
    ASSERT_NE(nullptr, gmtime_r(&tt, &t));
    // timegm may normalise the struct it is given, so it works on a copy and t stays as gmtime_r
    // filled it.
    std::tm copy = t;
    ASSERT_EQ(static_cast<int64_t>(timegm(&copy)), utc_seconds(t)) << day;
    ASSERT_EQ(strftime_int("%U", t), week_of_year(t, false)) << day;
    ASSERT_EQ(strftime_int("%W", t), week_of_year(t, true)) << day;
    ASSERT_EQ(strftime_int("%V", t), iso_week_of_year(t)) << day;
    const DayNumber d = day_number(t.tm_year + 1900, t.tm_mon, t.tm_mday);
    // Day numbers count 1 January 1900 as 1. Up to 1970 there are 70 * 365 + 17 leap days = 25567
    // days, so day 0 here is number 25568.
    ASSERT_EQ(day + 25568, d.number);
    ASSERT_EQ(t.tm_yday, d.yday);
    ASSERT_EQ(t.tm_wday, d.wday);
    // days_in_month counts months from 1, while day_number above takes them from 0 as tm_mon does.
    ASSERT_EQ(t.tm_mday <= days_in_month(t.tm_year + 1900, t.tm_mon + 1),
              true);
    // The text form agrees with strftime and parses back.
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S", &t);
    const UTCtime time(seconds);
    // Day 0 yields second 0, which prints as "never" and not as a date.
    if (seconds != 0) {
      ASSERT_STREQ(expected, time.get_str());
      ASSERT_EQ(time, UTCtime(std::string_view(expected)));
    }
  }
}

TEST(CalendarTest, Basics) {
  EXPECT_EQ(1, day_number(1900, 0, 1).number);
  EXPECT_EQ(25568, day_number(1970, 0, 1).number);
  // 1900 divides by 100 but not by 400, so it is no leap year; 2000 is one.
  EXPECT_EQ(28, days_in_month(1900, 2));
  EXPECT_EQ(29, days_in_month(2000, 2));
  EXPECT_EQ(29, days_in_month(2004, 2));
  EXPECT_EQ(31, days_in_month(2006, 12));
  EXPECT_FALSE(is_leap_year(2100));
  EXPECT_TRUE(is_leap_year(2400));
}

TEST(UtcTimeParse, Table) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: parses to 0
  };
  const Case cases[] = {
      {"never", nullptr},
      {"", nullptr},
      {"garbage", nullptr},
      {"1969-12-31T23:59:59", nullptr},
      {"1970-01-01T00:00:00", nullptr},  // 0 is never, so not a success
      {"1970-01-01T00:00:01", "1970-01-01T00:00:01"},
      {"2004-02-29", "2004-02-29T00:00:00"},
      {"2003-02-29", nullptr},
      {"2006-13-01", nullptr},
      {"2006-00-10", nullptr},
      {"2006-06-00", nullptr},
      {"2006-06-27T24:00:00", nullptr},
      {"2006-06-27T23:60:00", nullptr},
      {"2006-06-27T23:00:60", nullptr},
      {"2006", nullptr},
      {"2006-06", nullptr},
      {"2006-06-27T14:05:09", "2006-06-27T14:05:09"},
      {"2006/6/27 14:05", "2006-06-27T14:05:00"},
      {"20060627140509", "2006-06-27T14:05:09"},
      {"  2006-06-27 14", "2006-06-27T14:00:00"},
      // Beyond 2106: 64-bit seconds hold it.
      {"2200-03-01T12:00:00", "2200-03-01T12:00:00"},
      {"9999-12-31T23:59:59", "9999-12-31T23:59:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UTCtime t;
    const bool ok = t.parse(c.text);
    EXPECT_EQ(c.expected != nullptr, ok);
    if (c.expected == nullptr) {
      EXPECT_EQ(0, t.value());
      EXPECT_STREQ("never", t.get_str());
    } else {
      EXPECT_STREQ(c.expected, t.get_str());
    }
  }
  // The last second of 9999 lies far beyond 32 bits, so this fails if utc_seconds narrows a step
  // of its sum.
  std::tm far{};
  far.tm_year = 9999 - 1900;
  far.tm_mon = 11;
  far.tm_mday = 31;
  far.tm_hour = 23;
  far.tm_min = 59;
  far.tm_sec = 59;
  std::tm copy = far;
  EXPECT_EQ(static_cast<int64_t>(timegm(&copy)), utc_seconds(far));
}

TEST(UtcTimeTest, TextsAndFailures) {
  EXPECT_STREQ("never", UTCtime().get_str());
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so this is June 2006.
  t.tm_year = 106;
  t.tm_mon = 5;
  t.tm_mday = 27;
  t.tm_hour = 14;
  EXPECT_STREQ("2006-06-27T14:00:00", UTCtime(utc_seconds(t)).get_str());
  EXPECT_EQ(0, utctime_from_text(nullptr).value());
  EXPECT_EQ(0, utctime_from_text("").value());
  EXPECT_EQ(0, UTCtime(static_cast<const char*>(nullptr)).value());
  EXPECT_EQ(utc_seconds(t), UTCtime(std::string("2006-06-27 14")).value());
  EXPECT_EQ(utc_seconds(t), utctime_from_text("2006-06-27T14:00:00").value());
  // A value no four-digit year holds is an internal fault, not a text.
  EXPECT_THROW(UTCtime(int64_t{1} << 50).get_str(), demand_error);
  EXPECT_LT(UTCtime(5), UTCtime(6));
  const int64_t now = UTCtime::now().value();
  EXPECT_GT(now, 1600000000);
}

TEST(StopwatchTest, MeasuresWallTimeWhileWaiting) {
  Stopwatch watch;
  // A sleeping thread uses no processor time; a wall clock still moves.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Only a lower bound is checked, with 5 ms of slack, because a sleep may last longer than asked.
  EXPECT_GE(watch.elapsed_seconds(), 0.045);
  const std::string text = watch.text();
  ASSERT_GE(text.size(), 5u);
  // The text has three decimals: in "0.050" the point is at index 5 - 4 = 1.
  EXPECT_EQ('.', text[text.size() - 4]);
  EXPECT_GE(std::stod(text), 0.045);
  const double before = watch.elapsed_seconds();
  // start() begins again from zero, so the next reading falls below the one taken after the sleep.
  watch.start();
  EXPECT_LT(watch.elapsed_seconds(), before);
  EXPECT_GE(Stopwatch(false).elapsed_seconds(), 0.0);
}

}  // namespace
