// utctime.h: stored times, calendar arithmetic and a stopwatch.
//
// A UTCtime is a count of seconds since 1970-01-01 00:00:00 UTC; 0 means
// "never". Its text form, "%Y-%m-%dT%H:%M:%S" in UTC or "never", is the one
// every XML file and request uses. The calendar helpers (leap years, day
// numbers, week numbers) are what the date formats of the list engine build
// on. All arithmetic is 64-bit, so no date of years 1970..9999 overflows.
//
// Day numbers count from 1900-01-01, which is day 1 (1970-01-01 is 25568);
// the weekday of day n is n % 7 with 0 for Sunday.
//
// Thread safety: UTCtime and the calendar functions are plain values and
// may be used on any thread. A Stopwatch belongs to one thread at a time;
// Stopwatch::text keeps its text per thread.

#ifndef QUARNEL_CORE_UTCTIME_H_
#define QUARNEL_CORE_UTCTIME_H_

#include <chrono>
#include <compare>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "core/utils.h"

class UTCtime {
 public:
  // Never (0).
  UTCtime() = default;
  explicit UTCtime(int64_t seconds) : m_value(seconds) {}
  // The value parse() gives the text; 0 when it does not parse or is NULL.
  explicit UTCtime(NullableText text) { parse(text); }

  // The present time.
  static UTCtime now();

  int64_t value() const { return m_value; }
  void set(int64_t seconds) { m_value = seconds; }
  bool is_never() const { return m_value == 0; }

  // Reads year, month, day, hour, minute and second, each number preceded
  // by any non-digits (so "2006-06-27T14:05:09", "2006/6/27 14:05" and
  // "20060627140509" all work). NULL, "never" and every invalid or
  // pre-1970 date give 0. Returns whether the result is not 0.
  bool parse(NullableText text);

  // The text form, in this object's own buffer: valid until the next call
  // on the same object. "never" for 0.
  // REQUIRES: the value lies in years 1..9999 (a demand failure otherwise).
  const char* get_str() const;

  friend bool operator==(const UTCtime& a, const UTCtime& b) {
    return a.m_value == b.m_value;
  }
  friend std::strong_ordering operator<=>(const UTCtime& a, const UTCtime& b) {
    return a.m_value <=> b.m_value;
  }

 private:
  int64_t m_value = 0;
  mutable char m_text[22] = {};
};

// The value of an XML time attribute: NULL or "" give 0 without a parse.
UTCtime utctime_from_text(const char* text);

bool is_leap_year(int year);

// REQUIRES: 1 <= month <= 12; other months give 0.
int days_in_month(int year, int month);

struct DayNumber {
  int64_t number;  // 1 for 1900-01-01
  int yday;        // 0 for January 1st
  int wday;        // 0 for Sunday
};

// The day number of a date; month is 0..11. A day of month beyond the
// month's end counts on into the next month.
DayNumber day_number(int year, int month, int mday);

// The broken-down time taken as UTC, in seconds since 1970 (tm_year is
// years since 1900, tm_mon 0..11). Only the date and the time of day are
// read; tm_wday, tm_yday and tm_isdst are ignored.
int64_t utc_seconds(const std::tm& t);

// The week of the year of the date in t (tm_year, tm_mon, tm_mday), counted
// from the year's first Sunday, or first Monday when `monday`; days before
// it are week 0. The same numbers as strftime's %U and %W.
int week_of_year(const std::tm& t, bool monday);

// The ISO 8601 week number of the date in t (strftime's %V): 1..53, where
// early January may be in the previous year's last week and late December
// in week 1 of the next year.
int iso_week_of_year(const std::tm& t);

// Measures wall time with a monotonic clock, so that a change of the
// system time or a thread that waits does not distort it.
class Stopwatch {
 public:
  // Started now when `start_now`; otherwise it counts from the moment the
  // first unstarted stopwatch was made (the program's start-up).
  explicit Stopwatch(bool start_now = true);

  void start();
  double elapsed_seconds() const;

  // The elapsed seconds as "%.3f", in storage of the calling thread:
  // valid until that thread's next call.
  const char* text() const;

 private:
  std::chrono::steady_clock::time_point m_start;
};

#endif  // QUARNEL_CORE_UTCTIME_H_
