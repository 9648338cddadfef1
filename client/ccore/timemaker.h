// timemaker.h: dates, times of day and the small format language that
// shows them.
//
// A format such as "yyyy-mm-dd" or "{w?dx, H:mm AM/PM|mmmm d{y?|, yyyy}}" is
// compiled once into a short byte string (CompiledFormat) and rendered many
// times against a CalendarDate and a TimeOfDay. The same file holds the
// relative date groups (today, last week, ...) that rendering and row
// clustering share, the cached notion of today, and the parsers for dates and
// times that users type.
//
// Threads: the scanner is immutable after construction and may be used from
// any thread. The cached today is a process-wide value meant for the
// user-interface thread; refresh_today and set_today must not race with
// readers.
#ifndef QUARNEL_CCORE_TIMEMAKER_H_
#define QUARNEL_CCORE_TIMEMAKER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A part of a date or time that is not known (a typed date without a year).
inline constexpr uint16_t kTimeMissing = 65535;

// A time of day. `seconds` is always hour * 3600 + minute * 60 + second.
struct TimeOfDay {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  int32_t seconds = 0;

  void set(uint16_t h, uint16_t m, uint16_t s);
};

// A calendar date. month is 0..11; weekday 0 = Sunday; yearday 0 is
// 1 January; daynum 1 is 1 January 1900 (proleptic Gregorian calendar).
// Year or day may be kTimeMissing; weekday and yearday are then missing too
// and daynum is computed with year 0 and day 1 standing in, so that dates
// without a year sort before every complete date.
struct CalendarDate {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t weekday = 0;
  uint16_t yearday = 0;
  int32_t daynum = 0;

  // Stores the three parts and recomputes the derived ones.
  void set(uint16_t y, uint16_t m, uint16_t d);
  // The UTC date of a count of seconds since 1970-01-01 00:00:00 UTC.
  // False, with the date unchanged, outside the years 0..9999.
  bool set_from_time(int64_t t);

  bool is_complete() const {
    return year != kTimeMissing && day != kTimeMissing && month < 12;
  }
  // Week 1 holds 1 January; weeks begin on Sunday. kTimeMissing when the
  // date is incomplete.
  int week_of_year() const;
  // ISO 8601 week and week-numbering year; kTimeMissing when incomplete.
  int iso_week() const;
  int iso_year() const;
  // 1..4 (three months each); kTimeMissing without a month.
  int quarter() const;
};

bool operator==(const CalendarDate& a, const CalendarDate& b);

// Token codes of a compiled format.
enum TimefmtToken : unsigned char {
  tf_end = 0,
  tf_month = 1, tf_month2, tf_month_abbr, tf_month_name, tf_month_initial,
  tf_day = 6, tf_day2, tf_weekday_abbr, tf_weekday_name, tf_relday,
  tf_year2 = 11, tf_year4, tf_iso_year,
  tf_week = 14, tf_week2, tf_iso_week, tf_iso_week2,
  tf_quarter = 18,
  tf_hour = 19, tf_hour12, tf_hour2, tf_hour2_12,
  tf_minute = 23, tf_minute2,
  tf_second = 25, tf_second2,
  tf_ampm_lower = 27, tf_ap_lower, tf_ampm_upper, tf_ap_upper,
  tf_if_this_year = 31, tf_if_this_week,
  tf_literal = 33, tf_escaped, tf_quoted,
  tf_else = 36, tf_endif,
  tf_bad = 38,
};

// A compiled format: token bytes ended by tf_end; a literal character is the
// pair {tf_literal, character}. At most 63 bytes before the terminator.
inline constexpr size_t kCompiledFormatSize = 64;
using CompiledFormat = std::array<unsigned char, kCompiledFormatSize>;

// Splits a format text into tokens, taking the longest match at each place.
// A newline in the text counts as a space.
class Timefmtlexer {
 public:
  explicit Timefmtlexer(std::string_view text) : m_text(text) {}
  Timefmtlexer(const Timefmtlexer&) = delete;
  Timefmtlexer& operator=(const Timefmtlexer&) = delete;

  // The next token code, tf_end at the end of the text. After a literal
  // token text() is its character; after tf_quoted it is the quoted text.
  int next();
  std::string_view text() const { return m_tokentext; }

 private:
  std::string_view m_text;
  size_t m_pos = 0;
  std::string_view m_tokentext;
  char m_char = 0;
};

// The compiler of format texts, with the three default formats compiled at
// construction. One instance exists for the process (timefmt_scanner()).
class Timefmtscanner {
 public:
  Timefmtscanner();
  Timefmtscanner(const Timefmtscanner&) = delete;
  Timefmtscanner& operator=(const Timefmtscanner&) = delete;

  // Compiles text into out (size bytes, at least 1). False, with out
  // unspecified, when the format is refused: an unknown token, unbalanced
  // conditions, or a compiled form that does not fit.
  bool compile(unsigned char* out, size_t size, std::string_view text) const;

  const CompiledFormat& date_default() const { return m_date; }
  const CompiledFormat& time_default() const { return m_time; }
  const CompiledFormat& timepoint_default() const { return m_timepoint; }

 private:
  CompiledFormat m_date{};
  CompiledFormat m_time{};
  CompiledFormat m_timepoint{};
};

Timefmtscanner& timefmt_scanner();

inline constexpr const char* kDefaultDateFormat = "yyyy-mm-dd";
inline constexpr const char* kDefaultTimeFormat = "hh:mm:ss";
inline constexpr const char* kDefaultTimepointFormat =
    "{w?dx, H:mm AM/PM|mmmm d{y?|, yyyy}}";

bool compile_datetime_format(unsigned char* out, size_t size,
                             std::string_view text);
inline bool compile_datetime_format(CompiledFormat& out,
                                    std::string_view text) {
  return compile_datetime_format(out.data(), out.size(), text);
}

// Renders a compiled format. out is replaced; the result is returned.
// REQUIRES: compiled comes from compile_datetime_format.
std::string& render_datetime(std::string& out, const unsigned char* compiled,
                             const CalendarDate& date, const TimeOfDay& time);
std::string render_datetime(const CompiledFormat& compiled,
                            const CalendarDate& date, const TimeOfDay& time);

// Relative date groups, 0..22, in caption order.
enum DateGroup {
  dg_none = 0, dg_older, dg_last_year, dg_earlier_this_year, dg_last_month,
  dg_this_month, dg_two_weeks_ago, dg_last_week,
  dg_this_sunday = 8,  // 8..14: earlier this week, by weekday
  dg_yesterday = 15, dg_today, dg_tomorrow,
  dg_later_this_week = 18, dg_next_week, dg_later_this_month,
  dg_later_this_year, dg_after_this_year,
};
// The group of a date relative to the cached today; dg_none for an
// incomplete date.
int date_group_of(const CalendarDate& date);

// The cached local today. refresh_today reads the clock and answers whether
// the day changed; set_today puts in a given day (tests, and callers that
// know better than the clock).
bool refresh_today();
void set_today(const CalendarDate& day);
const CalendarDate& cached_today();

extern const char* const kMonthNames[12];
extern const char* const kWeekdayNames[7];

// Parse what a user typed. On success the value is replaced and true is
// answered; on failure the value is left as it was. A date may lack its year
// or its day (they are then kTimeMissing); two-digit years below 30 are
// 20xx, others 19xx.
bool parse_date(std::string_view text, CalendarDate& date);
bool parse_time(std::string_view text, TimeOfDay& time);

// For a date typed into a date cell without a year: the text with the
// current year added, when that still reads as the same day and month.
// nullopt when nothing is to be added. The caller knows the cell is a date
// cell.
std::optional<std::string> complete_date_year(std::string_view text);

// The local (utc false) or UTC calendar date and time of day of a count of
// seconds since 1970. False when the system cannot convert it. Any thread;
// takes no process-wide lock once a thread has met a day: the local zone's
// offsets are asked of localtime_r once per distinct day and thread.
bool split_timepoint(int64_t t, CalendarDate& date, TimeOfDay& time, bool utc);

#endif  // QUARNEL_CCORE_TIMEMAKER_H_
