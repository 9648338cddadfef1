/*
 * Checks date and time text in both directions: formats are compiled and rendered, typed dates and
 * times are parsed, and timepoints are split into calendar parts. Most tests run a table of cases
 * through one loop. Rendering, grouping and year completion depend on the cached today, which the
 * fixture pins and puts back. The local split depends on TZ, which its tests set, follow with
 * tzset and restore at the end. CalendarDate counts months from 0 while the tables here count from
 * 1, with date_of converting.
 */
#include "client/ccore/timemaker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "client/ccore/TVal.h"
#include "core/ErrorContext.h"

namespace {

// Takes a month of 1 to 12 and stores 0 to 11, so date_of(2006, 6, 28) holds month 5. A month of 0
// would wrap to 65535 in uint16_t.
CalendarDate date_of(int y, int m, int d) {
  CalendarDate c;
  c.set(uint16_t(y), uint16_t(m - 1), uint16_t(d));
  return c;
}

TimeOfDay time_of(int h, int m, int s = 0) {
  TimeOfDay t;
  t.set(uint16_t(h), uint16_t(m), uint16_t(s));
  return t;
}

std::string render(const char* format, const CalendarDate& d,
                   const TimeOfDay& t) {
  CompiledFormat f{};
  // EXPECT reports a format that does not compile but does not stop, so the rendering below still
  // runs and the caller's comparison is reported as well.
  EXPECT_TRUE(compile_datetime_format(f, format)) << format;
  return render_datetime(f, d, t);
}

// Today is Wednesday 28 June 2006 unless a test says otherwise.
class TimeFormats : public ::testing::Test {
 protected:
  // The cached day is shared by the whole process, so the old value is kept and put back;
  // otherwise later tests would run with a day in 2006.
  void SetUp() override {
    saved_ = cached_today();
    set_today(date_of(2006, 6, 28));
  }
  void TearDown() override { set_today(saved_); }
  CalendarDate saved_;
};

// The backslashes are doubled for C++: "d\\.m\\.yy" reaches the compiler as d\.m\.yy. A condition
// takes at most one else, so the second | in {y?d|dd|ddd} is refused, and a | or } outside a
// condition is refused too.
TEST(TimeFormatCompile, AcceptsAndRefuses) {
  struct Case {
    const char* format;
    bool ok;
  } cases[] = {
      {"yyyy-mm-dd", true},
      {"hh:mm:ss", true},
      {kDefaultTimepointFormat, true},
      {"d\\.m\\.yy", true},
      {"H:mm AM/PM", true},
      {"HH", true},
      {"dddd, mmmm d, yyyy", true},
      {"iy-iww q w ww iw", true},
      {"\"at\" H", true},
      {"yyyy\nmm", true},
      {"{y?yyyy|yy}", true},
      {"{w?{y?dx|yy}|mmmm}", true},
      {"", true},
      {"d.m.yy", false},     // a point must be escaped
      {"yyy", false},        // a year token and a lone y
      {"h", false},
      {".", false},
      {"x", false},
      {"a", false},
      {"\"", false},         // one quote opens nothing
      {"yyyy\\", false},     // backslash without a character
      {"{q?d}", false},
      {"{y?yyyy", false},    // missing }
      {"yyyy|yy", false},    // stray |
      {"yyyy}", false},      // stray }
      {"{y?d|dd|ddd}", false},
      {"{w?{y?d|dd}|ddd", false},
  };
  for (const Case& c : cases) {
    CompiledFormat f{};
    EXPECT_EQ(compile_datetime_format(f, c.format), c.ok) << c.format;
  }
}

TEST(TimeFormatCompile, SizeLimitCountsEveryByte) {
  CompiledFormat f{};
  // 31 literal pairs (62 bytes) and one token: 63 bytes fit.
  EXPECT_TRUE(compile_datetime_format(f, std::string(31, '-') + "d"));
  // One byte must stay free for the ending zero. 32 literals take 32 * 2 = 64 bytes and are
  // refused, and the next case needs 62 + 1 + 2 = 65.
  EXPECT_FALSE(compile_datetime_format(f, std::string(32, '-')));
  EXPECT_FALSE(compile_datetime_format(f, std::string(31, '-') + "d-"));
  // A quoted text counts two bytes per character.
  EXPECT_FALSE(compile_datetime_format(f, "\"" + std::string(32, 'x') + "\""));
  // A caller's smaller buffer is never overrun.
  unsigned char small[4] = {9, 9, 9, 9};
  // The token takes one byte and the dash two, so the zero lands in the fourth. The buffer starts
  // filled with 9, which proves that the zero was written.
  EXPECT_TRUE(compile_datetime_format(small, sizeof small, "yyyy-"));
  EXPECT_EQ(small[3], 0);
  // The extra m makes four bytes of program, which leaves no room for the zero.
  EXPECT_FALSE(compile_datetime_format(small, sizeof small, "yyyy-m"));
}

// The week in use starts on Sunday. With today on Wednesday 28 June, Sunday 25 June is shown by
// its name, while Saturday 24 June falls in the week before and is shown as month and day. Dates
// shown as month and day lose the time, and those of another year gain the year.
TEST_F(TimeFormats, DefaultTimepointFormatIsRelativeToToday) {
  struct Case {
    CalendarDate date;
    const char* expected;
  } cases[] = {
      {date_of(2006, 6, 28), "Today, 3:05 PM"},
      {date_of(2006, 6, 27), "Yesterday, 3:05 PM"},
      {date_of(2006, 6, 29), "Tomorrow, 3:05 PM"},
      {date_of(2006, 6, 25), "Sunday, 3:05 PM"},     // earlier this week
      {date_of(2006, 7, 1), "July 1"},               // later this week
      {date_of(2006, 6, 24), "June 24"},             // last week
      {date_of(2006, 7, 2), "July 2"},               // next week
      {date_of(2005, 6, 27), "June 27, 2005"},
      {date_of(2007, 1, 3), "January 3, 2007"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render(kDefaultTimepointFormat, c.date, time_of(15, 5)),
              c.expected);
}

// An am/pm marker turns the hour before it to the 12-hour clock, so 0:05 gives 12:05 AM and 12:00
// gives 12:00 PM. Quoted text runs from the first quote to the last one in the format, so in the
// case with "of" and "x" the mmmm between them is printed as it stands. The {y?|, yyyy} case
// prints its empty first branch because the date is in today's year.
TEST_F(TimeFormats, RendersTokens) {
  const CalendarDate d = date_of(2006, 6, 27);  // a Tuesday
  struct Case {
    const char* format;
    TimeOfDay time;
    const char* expected;
  } cases[] = {
      {"H:mm AM/PM", time_of(15, 5), "3:05 PM"},
      {"H:mm AM/PM", time_of(0, 5), "12:05 AM"},
      {"H:mm AM/PM", time_of(12, 0), "12:00 PM"},
      {"hh:mm a/p", time_of(9, 5), "09:05 a"},
      {"H\\h am/pm", time_of(23, 0), "11h pm"},
      {"hh:mm", time_of(9, 5), "09:05"},
      {"AM/PM hh", time_of(15, 0), "PM 15"},  // an hour after it stays 24-hour
      {"H:m:s", time_of(7, 8, 9), "7:8:9"},
      {"hh:mm:ss", time_of(7, 8, 9), "07:08:09"},
      {"m/d/yy", time_of(0, 0), "6/27/06"},
      {"mmm mmmmm ddd dddd dd", time_of(0, 0), "Jun J Tue Tuesday 27"},
      {"yyyy q", time_of(0, 0), "2006 2"},
      {"mmm d{y?|, yyyy}", time_of(0, 0), "Jun 27"},
      {"d \"of\" mmmm \"x\"", time_of(0, 0), "27 of\" mmmm \"x"},
      {"\\d\\:d", time_of(0, 0), "d:27"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render(c.format, d, c.time), c.expected) << c.format;
  // The year differs from today's 2006, so y is false and the else branch adds the year.
  EXPECT_EQ(render("mmm d{y?|, yyyy}", date_of(2005, 6, 27), time_of(0, 0)),
            "Jun 27, 2005");
}

// The w condition holds for a date in today's week and y for one in today's year. 1 March 2006
// fails w but meets y, so f gives its outer else, C, while g enters its first branch, takes the
// inner else and then prints the plus that follows the inner condition: B+.
TEST_F(TimeFormats, NestedConditionsTakeTheirOwnElse) {
  const char* f = "{w?{y?\\A|\\B}|\\C}";
  EXPECT_EQ(render(f, date_of(2006, 6, 27), time_of(0, 0)), "A");
  EXPECT_EQ(render(f, date_of(2006, 3, 1), time_of(0, 0)), "C");
  const char* g = "{y?{w?\\A|\\B}\\+|\\C}";
  EXPECT_EQ(render(g, date_of(2006, 3, 1), time_of(0, 0)), "B+");
  EXPECT_EQ(render(g, date_of(2005, 3, 1), time_of(0, 0)), "C");
}

// A token without a value disappears together with a neighbouring separator, so no stray dash or
// comma is left. A weekday cannot be known without the year, which is why dddd vanishes for 6/27,
// and week numbers vanish when the day is missing.
TEST_F(TimeFormats, MissingPartsDropTheirSeparators) {
  CalendarDate yearless;
  ASSERT_TRUE(parse_date("6/27", yearless));
  EXPECT_EQ(render("yyyy-mm-dd", yearless, time_of(0, 0)), "06-27");
  EXPECT_EQ(render("dddd, mmmm d", yearless, time_of(0, 0)), "June 27");
  CalendarDate dayless;
  ASSERT_TRUE(parse_date("June 2006", dayless));
  EXPECT_EQ(render("mmmm d, yyyy", dayless, time_of(0, 0)), "June 2006");
  EXPECT_EQ(render("w iw iy", dayless, time_of(0, 0)), "");
}

// Plain weeks run Sunday to Saturday and week 1 is the one with 1 January, however short: in 2005
// that day is a Saturday, so 2 January already opens week 2. ISO weeks start on Monday and belong
// to the year that holds their Thursday, so Monday 29 December 2008 is in week 1 of 2009.
TEST(CalendarNumbers, WeeksAndQuarters) {
  struct Case {
    CalendarDate date;
    int week, iso_week, iso_year, quarter;
  } cases[] = {
      // 2006 starts on a Sunday: 1 January is in week 1.
      {date_of(2006, 1, 1), 1, 52, 2005, 1},
      {date_of(2006, 1, 7), 1, 1, 2006, 1},
      {date_of(2006, 1, 8), 2, 1, 2006, 1},
      {date_of(2005, 1, 1), 1, 53, 2004, 1},   // a Saturday
      {date_of(2005, 1, 2), 2, 53, 2004, 1},
      {date_of(2008, 12, 29), 53, 1, 2009, 4},
      {date_of(2004, 12, 31), 53, 53, 2004, 4},
      {date_of(2006, 3, 31), 13, 13, 2006, 1},
      {date_of(2006, 4, 1), 13, 13, 2006, 2},
      {date_of(2006, 6, 30), 26, 26, 2006, 2},
      {date_of(2006, 7, 1), 26, 26, 2006, 3},
      {date_of(2006, 9, 30), 39, 39, 2006, 3},
      {date_of(2006, 10, 1), 40, 39, 2006, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.date.year << "-" << c.date.month + 1
                                      << "-" << c.date.day);
    EXPECT_EQ(c.date.week_of_year(), c.week);
    EXPECT_EQ(c.date.iso_week(), c.iso_week);
    EXPECT_EQ(c.date.iso_year(), c.iso_year);
    EXPECT_EQ(c.date.quarter(), c.quarter);
  }
  // Day numbers start at 1 on 1 January 1900. The 70 years to 1970 have 70 * 365 + 17 leap days =
  // 25567 days, which gives 25568. Weekdays count from Sunday as 0, and yeardays from 0 too, so 31
  // December of a common year is 364.
  EXPECT_EQ(date_of(1900, 1, 1).daynum, 1);
  EXPECT_EQ(date_of(1970, 1, 1).daynum, 25568);
  EXPECT_EQ(date_of(2006, 6, 27).weekday, 2);
  EXPECT_EQ(date_of(2006, 12, 31).yearday, 364);
}

// Nearness wins over month and year. Seen from 2 January 2007, 31 December 2006 is this week's
// Sunday, group 8, and not a day of last year. Seen from 28 December 2006, 6 January 2007 still
// counts as next week and only 7 January is after this year.
TEST_F(TimeFormats, DateGroupsAroundBoundaries) {
  struct Case {
    CalendarDate today, date;
    int group;
  } cases[] = {
      // Today Wednesday 28 June 2006.
      {date_of(2006, 6, 28), date_of(2006, 6, 28), dg_today},
      {date_of(2006, 6, 28), date_of(2006, 6, 27), dg_yesterday},
      {date_of(2006, 6, 28), date_of(2006, 6, 29), dg_tomorrow},
      {date_of(2006, 6, 28), date_of(2006, 6, 25), 8},   // last Sunday
      {date_of(2006, 6, 28), date_of(2006, 6, 26), 9},
      {date_of(2006, 6, 28), date_of(2006, 6, 24), dg_last_week},
      {date_of(2006, 6, 28), date_of(2006, 6, 18), dg_two_weeks_ago},
      {date_of(2006, 6, 28), date_of(2006, 6, 11), dg_this_month},
      {date_of(2006, 6, 28), date_of(2006, 5, 31), dg_last_month},
      {date_of(2006, 6, 28), date_of(2006, 4, 30), dg_earlier_this_year},
      {date_of(2006, 6, 28), date_of(2005, 12, 31), dg_last_year},
      {date_of(2006, 6, 28), date_of(2004, 6, 28), dg_older},
      {date_of(2006, 6, 28), date_of(2006, 7, 1), dg_later_this_week},
      {date_of(2006, 6, 28), date_of(2006, 7, 2), dg_next_week},
      {date_of(2006, 6, 28), date_of(2006, 7, 8), dg_next_week},
      {date_of(2006, 6, 28), date_of(2006, 7, 9), dg_later_this_year},
      {date_of(2006, 6, 28), date_of(2007, 1, 1), dg_after_this_year},
      // Across the turn of the year (today Tuesday 2 January 2007).
      {date_of(2007, 1, 2), date_of(2006, 12, 31), 8},
      {date_of(2007, 1, 2), date_of(2006, 12, 30), dg_last_week},
      {date_of(2007, 1, 2), date_of(2006, 12, 1), dg_last_month},
      {date_of(2007, 1, 2), date_of(2006, 11, 30), dg_last_year},
      {date_of(2007, 1, 2), date_of(2005, 12, 31), dg_older},
      // Today Thursday 28 December 2006.
      {date_of(2006, 12, 28), date_of(2006, 12, 30), dg_later_this_week},
      {date_of(2006, 12, 28), date_of(2006, 12, 31), dg_next_week},
      {date_of(2006, 12, 28), date_of(2007, 1, 6), dg_next_week},
      {date_of(2006, 12, 28), date_of(2007, 1, 7), dg_after_this_year},
      // Today Wednesday 6 December 2006.
      {date_of(2006, 12, 6), date_of(2006, 12, 31), dg_later_this_month},
      {date_of(2006, 12, 6), date_of(2006, 11, 1), dg_last_month},
  };
  for (const Case& c : cases) {
    // Each row sets its own today, so the test needs the fixture to put the shared day back at the
    // end.
    set_today(c.today);
    EXPECT_EQ(date_group_of(c.date), c.group)
        << c.date.year << "-" << c.date.month + 1 << "-" << c.date.day;
  }
  CalendarDate yearless;
  ASSERT_TRUE(parse_date("6/27", yearless));
  EXPECT_EQ(date_group_of(yearless), dg_none);
}

// Two-digit years up to 29 fall in the 2000s and from 30 on in the 1900s, as 1/1/29 and 1/1/30
// show. A weekday name must match the date: 27 June 2006 is a Tuesday, so the Wednesday row is
// refused. 29 Feb passes without a year because some years have it, but not with 2005.
TEST(ParseDate, Table) {
  // Marks the part that the text leaves out, which the parser reports as kTimeMissing instead of
  // filling in a value.
  constexpr int M = kTimeMissing;
  struct Case {
    const char* text;
    bool ok;
    int year, month, day;  // month 1..12
  } cases[] = {
      {"6/27/2006", true, 2006, 6, 27},
      {"2006-06-27", true, 2006, 6, 27},
      {"27 June 2006", true, 2006, 6, 27},
      {"June 27 2006", true, 2006, 6, 27},
      {"jun 27, 06", true, 2006, 6, 27},
      {"JUNE 27, 2006", true, 2006, 6, 27},
      {"Tuesday 27 June 2006", true, 2006, 6, 27},
      {"tue, June 27, 2006", true, 2006, 6, 27},
      {" 6 / 27 / 2006 ", true, 2006, 6, 27},
      {"2006.6.27", true, 2006, 6, 27},
      {"27jun2006", true, 2006, 6, 27},
      {"June 2006", true, 2006, 6, M},
      {"6/27", true, M, 6, 27},
      {"29 Feb", true, M, 2, 29},
      {"29 Feb 2004", true, 2004, 2, 29},
      {"1/1/29", true, 2029, 1, 1},
      {"1/1/30", true, 1930, 1, 1},
      {"1/1/00", true, 2000, 1, 1},
      {"12/31/9999", true, 9999, 12, 31},
      {"Wednesday 27 June 2006", false, 0, 0, 0},
      {"27/6/2006", false, 0, 0, 0},   // month 27
      {"2006-06/27", false, 0, 0, 0},  // mixed separators
      {"31 June", false, 0, 0, 0},
      {"29 Feb 2005", false, 0, 0, 0},
      {"13/1/2006", false, 0, 0, 0},
      {"0/1/2006", false, 0, 0, 0},
      {"6/0/2006", false, 0, 0, 0},
      {"6/27/10000", false, 0, 0, 0},
      {"6/27/99999999999999999999", false, 0, 0, 0},
      {"4294967302/1/2006", false, 0, 0, 0},  // would wrap to 6 in 32 bits
      {"6:27", false, 0, 0, 0},
      {"-6/27", false, 0, 0, 0},
      {"Foo 27", false, 0, 0, 0},
      {"June 27 Tuesday", false, 0, 0, 0},
      {"6", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"   ", false, 0, 0, 0},
      {"12345678901234567890123456789012 June", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Parsing into a known date lets the loop prove that refused text leaves the output untouched.
    CalendarDate d = date_of(1900, 1, 1);
    const CalendarDate before = d;
    const bool ok = parse_date(c.text, d);
    EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
    // If either the result or the expectation is a refusal there are no fields to compare. A row
    // accepted by mistake is reported above and again by the check against the earlier value.
    if (!ok || !c.ok) {
      EXPECT_TRUE(d == before) << c.text;
      continue;
    }
    EXPECT_EQ(d.year, c.year) << c.text;
    EXPECT_EQ(d.month + 1, c.month) << c.text;
    EXPECT_EQ(d.day, c.day) << c.text;
  }
}

// A date in the form a list stores reads as the same date written as a
// person does, across the bounds of years, months and days.
TEST(ParseDate, StoredFormAgreesWithWrittenForm) {
  // The ranges go one step past both ends of months and days, so refusals are compared as well as
  // dates: 10 years * 14 months * 33 days = 4620 combinations. 1900, 2100 and 2000 cover the leap
  // year rule for centuries.
  for (int year : {100, 150, 999, 1000, 1900, 2000, 2004, 2005, 2100, 9999}) {
    for (int month = 0; month <= 13; ++month) {
      for (int day = 0; day <= 32; ++day) {
        char stored[32], padded[32], written[32];
        std::snprintf(stored, sizeof stored, "%04d-%d-%d", year, month, day);
        std::snprintf(padded, sizeof padded, "%04d-%02d-%02d", year, month, day);
        std::snprintf(written, sizeof written, "%d/%d/%04d", month, day, year);
        // The written form sets the standard. Both dates start at 1 January 1900, so when both
        // readings refuse, the comparison of the dates still holds.
        CalendarDate want = date_of(1900, 1, 1);
        const bool ok = parse_date(written, want);
        for (const char* text : {stored, padded}) {
          CalendarDate got = date_of(1900, 1, 1);
          // ASSERT ends the test at the first disagreement, since one fault could otherwise repeat
          // for thousands of dates.
          ASSERT_EQ(parse_date(text, got), ok) << text;
          ASSERT_TRUE(got == want) << text;
        }
      }
    }
  }
  // Near that form but not in it: read the general way.
  struct Case {
    const char* text;
    bool ok;
    int year, month, day;
  } cases[] = {
      {"0099-01-05", false, 0, 0, 0},    // not a year first
      {"2006-006-01", true, 2006, 6, 1},  // three digits of month
      {"2006-06-27 ", true, 2006, 6, 27},
      {" 2006-06-27", true, 2006, 6, 27},
      {"2006-06-277", false, 0, 0, 0},
      {"2006-6-x", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CalendarDate d = date_of(1900, 1, 1);
    EXPECT_EQ(parse_date(c.text, d), c.ok) << c.text;
    if (c.ok) {
      EXPECT_TRUE(d == date_of(c.year, c.month, c.day)) << c.text;
    }
  }
}

// An hour alone needs a marker, so 3 is refused and 3pm is not. With a marker the hour must fit
// the 12-hour clock, which refuses 13 am and 15:30 pm; 12 am is hour 0 and 12pm hour 12.
TEST(ParseTime, Table) {
  struct Case {
    const char* text;
    bool ok;
    int h, m, s;
  } cases[] = {
      {"15:30", true, 15, 30, 0},
      {"3:30 pm", true, 15, 30, 0},
      {"3:30PM", true, 15, 30, 0},
      {"3pm", true, 15, 0, 0},
      {"3 P", true, 15, 0, 0},
      {"12 am", true, 0, 0, 0},
      {"12pm", true, 12, 0, 0},
      {"12:15 AM", true, 0, 15, 0},
      {"15:30:45", true, 15, 30, 45},
      {" 7 : 05 ", true, 7, 5, 0},
      {"0:00", true, 0, 0, 0},
      {"3", false, 0, 0, 0},
      {"25:00", false, 0, 0, 0},
      {"3:60", false, 0, 0, 0},
      {"1:2:3:4", false, 0, 0, 0},
      {"15:30 pm", false, 0, 0, 0},
      {"13 am", false, 0, 0, 0},
      {"3 xm", false, 0, 0, 0},
      {"3 pmx", false, 0, 0, 0},
      {"3:", false, 0, 0, 0},
      {"3.30", false, 0, 0, 0},
      {"3 pm 4", false, 0, 0, 0},
      {"3:30 4", false, 0, 0, 0},
      {"pm", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"4294967299:00", false, 0, 0, 0},  // would wrap to 3 in 32 bits
      {"1234567890123456:00", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TimeOfDay t;
    t.set(1, 2, 3);
    const bool ok = parse_time(c.text, t);
    EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
    if (!ok) {
      // Still the preset 1:02:03, that is 3600 + 120 + 3 seconds, so a refusal changed nothing.
      EXPECT_EQ(t.seconds, 3723) << c.text;
      continue;
    }
    EXPECT_EQ(t.hour, c.h) << c.text;
    EXPECT_EQ(t.minute, c.m) << c.text;
    EXPECT_EQ(t.second, c.s) << c.text;
    EXPECT_EQ(t.seconds, c.h * 3600 + c.m * 60 + c.s) << c.text;
  }
}

// The year added is that of the pinned today, joined with the separator the text itself uses. A
// trailing separator is reused and not doubled: 6/27/ becomes 6/27/2006. The result must be a real
// date, or nothing is returned.
TEST_F(TimeFormats, CompleteDateYear) {
  struct Case {
    const char* text;
    const char* expected;  // NULL: nothing to add
  } cases[] = {
      {"6/27", "6/27/2006"},
      {"6/27/", "6/27/2006"},
      {"6-27", "6-27-2006"},
      {"27 June", "27 June 2006"},
      {"June 27, 2005", nullptr},
      {"29 Feb", nullptr},  // 2006 is no leap year
      {"garbage", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = complete_date_year(c.text);
    if (c.expected) {
      // Must stop here when the value is absent, because reading an empty optional is undefined.
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, c.expected);
    } else {
      EXPECT_FALSE(got.has_value()) << c.text;
    }
  }
}

TEST(SplitTimepoint, UtcAndLocal) {
  const char* old_tz = std::getenv("TZ");
  // The text is copied because setenv may overwrite or free what getenv returned. From here on
  // old_tz only tells whether the variable was set at all.
  const std::string saved = old_tz ? old_tz : "";
  // The sign in a TZ rule is what must be added to local time to get UTC, so -2 lies east.
  setenv("TZ", "XXX-2", 1);  // two hours east of UTC, no summer time
  // Makes the C library take up the new TZ; localtime_r alone need not look at the variable again.
  tzset();
  const int64_t t = 1151416800;  // 2006-06-27T14:00:00 UTC
  CalendarDate d;
  TimeOfDay tod;
  ASSERT_TRUE(split_timepoint(t, d, tod, true));
  EXPECT_TRUE(d == date_of(2006, 6, 27));
  EXPECT_EQ(tod.hour, 14);
  ASSERT_TRUE(split_timepoint(t, d, tod, false));
  EXPECT_EQ(tod.hour, 16);
  // Ten hours later it is midnight UTC and 02:00 local, so the date has moved to the 28th as well
  // as the hour.
  ASSERT_TRUE(split_timepoint(t + 10 * 3600, d, tod, false));
  EXPECT_TRUE(d == date_of(2006, 6, 28));
  EXPECT_EQ(tod.hour, 2);
  // Far beyond any four-digit year: refused, nothing changed.
  EXPECT_FALSE(split_timepoint(INT64_MAX / 2, d, tod, true));
  EXPECT_TRUE(d == date_of(2006, 6, 28));
  if (old_tz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(SplitTimepoint, LocalTimeAcrossSummerTimeChanges) {
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  // Central European rules, given whole so that no zone file is needed.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // Each pair is one second apart in UTC. Locally the clock moves by 3601 seconds in March, from
  // 1:59:59 to 3:00:00, and by -3599 in October, so an offset held for a whole day would give
  // wrong hours.
  const struct {
    int64_t utc;
    int day, hour, minute, second;
  } cases[] = {
      {1143334799, 26, 1, 59, 59},  // 2006-03-26T00:59:59Z, last winter second
      {1143334800, 26, 3, 0, 0},    // the clock jumps from 02:00 to 03:00
      {1162083599, 29, 2, 59, 59},  // 2006-10-29T00:59:59Z, last summer second
      {1162083600, 29, 2, 0, 0},    // the clock falls back to 02:00
  };
  for (const auto& c : cases) {
    CalendarDate d;
    TimeOfDay tod;
    ASSERT_TRUE(split_timepoint(c.utc, d, tod, false)) << c.utc;
    EXPECT_EQ(d.day, c.day) << c.utc;
    EXPECT_EQ(tod.hour, c.hour) << c.utc;
    EXPECT_EQ(tod.minute, c.minute) << c.utc;
    EXPECT_EQ(tod.second, c.second) << c.utc;
    // The UTC split is untouched by the local rules.
    ASSERT_TRUE(split_timepoint(c.utc, d, tod, true));
    // Timepoints count UTC seconds, so the remainder within the day gives the hour: 1143334799 %
    // 86400 is 3599, which is hour 0.
    EXPECT_EQ(tod.hour, c.utc % 86400 / 3600) << c.utc;
  }
  if (old_tz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// Every second where a zone's clock changes, and a sweep between, gives
// what localtime_r gives, on a thread that meets each day afresh and again
// on days it has met; a half-hour change and zones west and east of UTC.
TEST(SplitTimepoint, LocalTimeAsLocaltimeRAcrossZoneChanges) {
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe"}) {
    setenv("TZ", zone, 1);
    tzset();
    // An ASSERT inside a lambda leaves only the lambda, so after a failure the sweep carries on
    // with the next second.
    auto check = [&](int64_t t) {
      const std::time_t tt = static_cast<std::time_t>(t);
      std::tm tm{};
      ASSERT_NE(localtime_r(&tt, &tm), nullptr);
      CalendarDate d;
      TimeOfDay tod;
      ASSERT_TRUE(split_timepoint(t, d, tod, false)) << zone << " " << t;
      ASSERT_TRUE(d == date_of(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) &&
                  tod.seconds == tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec)
          << zone << " " << t << ": " << d.year << "-" << d.month + 1 << "-" << d.day << " "
          << tod.hour << ":" << tod.minute << ":" << tod.second;
    };
    int changes = 0;
    // The thread is joined at once, so changes can be captured by reference and read afterwards
    // without a lock.
    std::thread([&] {
      // Six hours and one second: about four samples fall in each day, and they drift by four
      // seconds a day, so the sweep meets varying hours, minutes and seconds.
      constexpr int64_t kStep = 21601;  // not a whole number of minutes
      long prev_offset = 0;
      for (int64_t t = -315619200; t < 2240524800; t += kStep) {  // 1960 to 2041
        const std::time_t tt = static_cast<std::time_t>(t);
        std::tm tm{};
        localtime_r(&tt, &tm);
        // The first sample has no earlier offset to compare with, so it cannot count as a change.
        if (t != -315619200 && tm.tm_gmtoff != prev_offset) {
          ++changes;
          int64_t lo = t - kStep, hi = t;  // the change's first second
          // Bisection keeps lo on a second with the old offset and hi on one with the new, and
          // ends when they are neighbours, with hi as the first new second. A step of 21601
          // seconds takes at most 15 rounds.
          while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            const std::time_t mt = static_cast<std::time_t>(mid);
            std::tm m{};
            localtime_r(&mt, &m);
            (m.tm_gmtoff == prev_offset ? lo : hi) = mid;
          }
          for (int64_t s = hi - 3; s <= hi + 3; ++s) check(s);
        }
        prev_offset = tm.tm_gmtoff;
        check(t);
      }
    }).join();
    // Without changes the comparison would pass while testing nothing of interest. Two a year over
    // some 80 years lie well above this floor.
    EXPECT_GT(changes, 50) << zone;  // the zone's summer time is there
  }
  if (old_tz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// Starting from a day in 1999 makes the first refresh certain to see a change. The test leaves the
// real day in the cache.
TEST(Today, RefreshAnswersWhetherTheDayChanged) {
  set_today(date_of(1999, 1, 1));
  EXPECT_TRUE(refresh_today());
  const CalendarDate now = cached_today();
  const bool changed = refresh_today();
  // Only a midnight between the two calls can change the day.
  if (changed) {
    EXPECT_NE(cached_today().daynum, now.daynum);
  }
  EXPECT_GT(cached_today().year, 2000);
}

}  // namespace
