#include "core/utctime.h"

#include <cstdio>
#include <initializer_list>

#include "core/ErrorContext.h"

namespace {

constexpr int64_t kUnixEpochDay = 25568;  // day number of 1970-01-01

// Days from 1970-01-01 to a proleptic Gregorian date (month 1..12); exact
// for every year, with the month-day counted on linearly past the month.
int64_t days_from_civil(int64_t y, int m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The ISO week from the date's year, day of year and Sunday-based weekday.
int iso_week(int year, int month, int mday, int yday, int wday) {
  const int monday_wday = (wday + 6) % 7;
  int week = (yday - monday_wday + 7) / 7;
  const int jan1 = ((wday - yday % 7) % 7 + 7) % 7;
  if (week == 0 && (jan1 == 5 || jan1 == 6 || jan1 == 0)) {
    // The last week of the previous year. Its December 31st is a Thursday,
    // Friday or Saturday, so the December rule below cannot apply.
    const int prev_yday = is_leap_year(year - 1) ? 365 : 364;
    return iso_week(year - 1, 11, 31, prev_yday, (jan1 + 6) % 7);
  }
  if (jan1 >= 2 && jan1 <= 4) ++week;
  if (month == 11) {
    if ((wday == 1 && mday >= 29) || (wday == 2 && mday >= 30) ||
        (wday == 3 && mday == 31))
      week = 1;
  }
  return week;
}

// The origin of a stopwatch that was not started: the first time any code
// asks for it, which for the program's run clock is start-up.
std::chrono::steady_clock::time_point process_start() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}

// A month counted from 0 that may lie outside its year, as the year it
// falls in and its month there. Every date a list holds names a month of
// its year, which costs no division.
struct YearMonth {
  int64_t year;
  int month;
};
YearMonth month_in_year(int64_t year, int month) {
  const int64_t carry = month >= 0 && month < 12 ? 0 : floor_div(month, 12);
  return {year + carry, static_cast<int>(month - carry * 12)};
}

}  // namespace

UTCtime UTCtime::now() {
  return UTCtime(static_cast<int64_t>(std::time(nullptr)));
}

bool UTCtime::parse(NullableText nullable) {
  m_value = 0;
  const std::string_view text = nullable.view();
  if (text == "never") return false;
  size_t pos = 0;
  auto read_number = [&](int max_digits) -> int {
    while (pos < text.size() && !is_digit(text[pos])) ++pos;
    if (pos >= text.size()) return -1;
    int value = 0;
    for (int n = 0; n < max_digits && pos < text.size() && is_digit(text[pos]);
         ++n, ++pos)
      value = value * 10 + (text[pos] - '0');
    return value;
  };
  int year, month, day, hour, minute, second;
  auto two = [&text](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  auto digits_at = [&text](std::initializer_list<size_t> at) {
    for (size_t i : at)
      if (!is_digit(text[i])) return false;
    return true;
  };
  // The form times are written in, read in place: what the general reading
  // below makes of it.
  if (text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
      text[13] == ':' && text[16] == ':' &&
      digits_at({0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})) {
    year = two(0) * 100 + two(2);
    month = two(5);
    day = two(8);
    hour = two(11);
    minute = two(14);
    second = two(17);
  } else {
    year = read_number(4);
    month = read_number(2);
    day = read_number(2);
    hour = read_number(2);
    minute = read_number(2);
    second = read_number(2);
  }
  if (hour < 0) hour = 0;
  if (minute < 0) minute = 0;
  if (second < 0) second = 0;
  if (year < 1970 || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    return false;
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  m_value = utc_seconds(t);
  return m_value != 0;
}

const char* UTCtime::get_str() const {
  if (m_value == 0) return "never";
  const std::time_t t = static_cast<std::time_t>(m_value);
  std::tm tm{};
  // Four-digit years only: that is what the text form and parse() hold.
  if (gmtime_r(&t, &tm) == nullptr || tm.tm_year + 1900 < 1 ||
      tm.tm_year + 1900 > 9999)
    demand_failed(__FILE__, "UTCtime::get_str", __DATE__, __LINE__, "",
                  "bogus time");
  std::strftime(m_text, sizeof m_text, "%Y-%m-%dT%H:%M:%S", &tm);
  return m_text;
}

UTCtime utctime_from_text(const char* text) {
  if (text == nullptr || *text == '\0') return UTCtime();
  return UTCtime(NullableText(text));
}

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30,
                                    31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

DayNumber day_number(int year, int month, int mday) {
  const YearMonth ym = month_in_year(year, month);
  const int64_t number = days_from_civil(ym.year, ym.month + 1, mday) + kUnixEpochDay;
  const int64_t jan1 = days_from_civil(ym.year, 1, 1) + kUnixEpochDay;
  DayNumber d;
  d.number = number;
  d.yday = static_cast<int>(number - jan1);
  d.wday = static_cast<int>(((number % 7) + 7) % 7);
  return d;
}

int64_t utc_seconds(const std::tm& t) {
  // day_number's count, without the day of the year it also works out.
  const YearMonth ym = month_in_year(t.tm_year + 1900, t.tm_mon);
  const int64_t days = days_from_civil(ym.year, ym.month + 1, t.tm_mday);
  return ((days * 24 + t.tm_hour) * 60 + t.tm_min) * 60 + t.tm_sec;
}

int week_of_year(const std::tm& t, bool monday) {
  const DayNumber d = day_number(t.tm_year + 1900, t.tm_mon, t.tm_mday);
  const int wday = monday ? (d.wday + 6) % 7 : d.wday;
  return (d.yday - wday + 7) / 7;
}

int iso_week_of_year(const std::tm& t) {
  const DayNumber d = day_number(t.tm_year + 1900, t.tm_mon, t.tm_mday);
  // A day number normalises an out-of-range month-day; use its own month.
  const int64_t y = t.tm_year + 1900 + floor_div(t.tm_mon, 12);
  int month = 0;
  int mday = static_cast<int>(d.yday) + 1;
  while (month < 11 && mday > days_in_month(static_cast<int>(y), month + 1)) {
    mday -= days_in_month(static_cast<int>(y), month + 1);
    ++month;
  }
  return iso_week(static_cast<int>(y), month, mday, d.yday, d.wday);
}

Stopwatch::Stopwatch(bool start_now)
    : m_start(start_now ? std::chrono::steady_clock::now() : process_start()) {}

void Stopwatch::start() { m_start = std::chrono::steady_clock::now(); }

double Stopwatch::elapsed_seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                       m_start)
      .count();
}

const char* Stopwatch::text() const {
  thread_local char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", elapsed_seconds());
  return buffer;
}
