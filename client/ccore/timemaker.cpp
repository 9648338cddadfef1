// timemaker.cpp: the date and time format language. A format is lexed,
// compiled into a list of parts and rendered; then the date groups
// ("today", "this week") and the parsers that read typed dates and times
// back.
#include "client/ccore/timemaker.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ErrorContext.h"
#include "core/utctime.h"

// Turns timepoints into local or UTC calendar fields, prints those fields through small compiled
// formats, and reads typed text back into them. The compiler reduces a format to bytes that end in
// tf_end, with each plain character stored as a tf_literal pair, and render_datetime walks those
// bytes without looking at the source text again. Relative days, the conditions and the completion
// of a missing year depend on one shared "today", which is first filled while the scanner
// singleton is built, so its accessors create the scanner first. split_timepoint feeds the
// calendar side and finds zone offsets in a per-thread cache backed by a process-wide table. The
// parsers write their result only on success. Months are 0-11 in CalendarDate but 1-12 inside the
// parsers.
const char* const kMonthNames[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdayNames[7] = {"Sunday",   "Monday", "Tuesday",
                                      "Wednesday", "Thursday", "Friday",
                                      "Saturday"};

namespace {

const char* const kRelDayNames[3] = {"Yesterday", "Today", "Tomorrow"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// The remainder of a negative number is negative in C++, so 7 is added before the second
// remainder: -3 gives -3 + 7 = 4.
int mod7(int32_t n) { return int(((n % 7) + 7) % 7); }

}  // namespace

void TimeOfDay::set(uint16_t h, uint16_t m, uint16_t s) {
  hour = h;
  minute = m;
  second = s;
  // The total since midnight is derived from the three fields, so they should be changed together
  // through this method.
  seconds = int32_t(h) * 3600 + int32_t(m) * 60 + int32_t(s);
}

void CalendarDate::set(uint16_t y, uint16_t m, uint16_t d) {
  year = y;
  month = m;
  day = d;
  const int yy = y == kTimeMissing ? 0 : y;
  const int dd = d == kTimeMissing ? 1 : d;
  const DayNumber dn = day_number(yy, m, dd);
  daynum = int32_t(dn.number);
  // Weekday and day of the year mean nothing without all three fields, so a partial date marks
  // them missing; the renderer and the date groups rely on that.
  if (is_complete()) {
    weekday = uint16_t(dn.wday);
    yearday = uint16_t(dn.yday);
  } else {
    weekday = kTimeMissing;
    yearday = kTimeMissing;
  }
}

// Reads t as UTC, so neither the zone caches nor the TZ variable play a part. When it returns
// false the date is left as it was.
bool CalendarDate::set_from_time(int64_t t) {
  TimeOfDay unused;
  return split_timepoint(t, *this, unused, true);
}

int CalendarDate::week_of_year() const {
  if (!is_complete()) return kTimeMissing;
  // Stepping back yearday days from this weekday gives the weekday of January 1. Weeks start on
  // Sunday and week 1 is the one holding January 1: a Wednesday (3) with yearday 4 gives mod7(-1)
  // = 6, a Saturday, and then (4 + 6) / 7 + 1 = week 2.
  const int jan1 = mod7(int32_t(weekday) - int32_t(yearday));
  return (yearday + jan1) / 7 + 1;
}

namespace {

std::tm to_tm(const CalendarDate& d) {
  std::tm t{};
  // std::tm counts years from 1900, while its month is 0-11 just as in CalendarDate. The callers
  // check is_complete() first, so no missing marker gets in here.
  t.tm_year = d.year - 1900;
  t.tm_mon = d.month;
  t.tm_mday = d.day;
  t.tm_wday = d.weekday;
  t.tm_yday = d.yearday;
  return t;
}

}  // namespace

int CalendarDate::iso_week() const {
  if (!is_complete()) return kTimeMissing;
  return iso_week_of_year(to_tm(*this));
}

int CalendarDate::iso_year() const {
  if (!is_complete()) return kTimeMissing;
  const int w = iso_week();
  // The first days of January can belong to the last ISO week of the year before, and the last
  // days of December to week 1 of the next. 2021-01-01 is in week 53 of 2020, and 2024-12-30 is in
  // week 1 of 2025.
  if (w >= 52 && month == 0) return year - 1;
  if (w == 1 && month == 11) return year + 1;
  return year;
}

int CalendarDate::quarter() const {
  // Months are 0-11, so August (7) gives 7 / 3 + 1 = 3. A month outside that range yields the
  // missing marker.
  return month < 12 ? month / 3 + 1 : kTimeMissing;
}

bool operator==(const CalendarDate& a, const CalendarDate& b) {
  // The other fields are derived from these three by set(), so they need no comparison. Partial
  // dates are equal when the same fields are missing and the rest agree.
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// ---------------------------------------------------------------------------
// Lexer

int Timefmtlexer::next() {
  m_tokentext = {};
  if (m_pos >= m_text.size()) return tf_end;
  const std::string_view s = m_text.substr(m_pos);
  // Consumes n characters and leaves the token text as a view into the format itself, so the
  // format must outlive the lexer's use.
  auto take = [&](size_t n, int code) {
    m_tokentext = s.substr(0, n);
    m_pos += n;
    return code;
  };
  // Counts repeats of c up to max. A longer run is split into several tokens: six m's become a
  // token of five and then a token of one.
  auto run = [&](char c, size_t max) {
    size_t n = 0;
    while (n < s.size() && n < max && s[n] == c) ++n;
    return n;
  };
  auto starts = [&](std::string_view p) { return s.substr(0, p.size()) == p; };

  char c = s[0];
  // A line break in a format acts as a space; only this copy changes, which is why the literal
  // case below emits c and not the source character.
  if (c == '\n') c = ' ';
  switch (c) {
    case 'm': {
      // Indexed by the length of the run. Entry 0 is filler, since the run holds at least the
      // character that chose this case.
      static const int kCodes[] = {0, tf_month, tf_month2, tf_month_abbr,
                                   tf_month_name, tf_month_initial};
      size_t n = run('m', 5);
      return take(n, kCodes[n]);
    }
    case 'd': {
      // Must come before the run of d's is counted, or "dx" would be taken as a plain day followed
      // by a bad x.
      if (starts("dx")) return take(2, tf_relday);
      static const int kCodes[] = {0, tf_day, tf_day2, tf_weekday_abbr,
                                   tf_weekday_name};
      size_t n = run('d', 4);
      return take(n, kCodes[n]);
    }
    case 'y':
      if (starts("yyyy")) return take(4, tf_year4);
      if (starts("yy")) return take(2, tf_year2);
      return take(1, tf_bad);
    case 'i':
      if (starts("iy")) return take(2, tf_iso_year);
      if (starts("iww")) return take(3, tf_iso_week2);
      if (starts("iw")) return take(2, tf_iso_week);
      return take(1, tf_bad);
    case 'w':
      return starts("ww") ? take(2, tf_week2) : take(1, tf_week);
    case 'q':
      return take(1, tf_quarter);
    case 'H':
      // H is the unpadded hour and hh the two-digit one; a lone h is refused. Whether an hour
      // prints on a 12-hour clock is settled later, when the compiler meets an am/pm token.
      return take(1, tf_hour);
    case 'h':
      return starts("hh") ? take(2, tf_hour2) : take(1, tf_bad);
    case 's':
      return starts("ss") ? take(2, tf_second2) : take(1, tf_second);
    case 'a':
      if (starts("am/pm")) return take(5, tf_ampm_lower);
      if (starts("a/p")) return take(3, tf_ap_lower);
      return take(1, tf_bad);
    case 'A':
      if (starts("AM/PM")) return take(5, tf_ampm_upper);
      if (starts("A/P")) return take(3, tf_ap_upper);
      return take(1, tf_bad);
    case '{':
      if (starts("{y?")) return take(3, tf_if_this_year);
      if (starts("{w?")) return take(3, tf_if_this_week);
      return take(1, tf_bad);
    case ' ': case ',': case '-': case '/': case ':':
      // The text points at this member because the character may differ from the source (a line
      // break became a space). The view holds only until a later token overwrites m_char.
      m_char = c;
      m_pos += 1;
      m_tokentext = std::string_view(&m_char, 1);
      return tf_literal;
    case '\\': {
      // A backslash at the very end has nothing to escape and spoils the format.
      if (s.size() < 2) return take(1, tf_bad);
      m_char = s[1] == '\n' ? ' ' : s[1];
      m_pos += 2;
      m_tokentext = std::string_view(&m_char, 1);
      return tf_escaped;
    }
    case '"': {
      // A quoted text runs to the last double quote of the format.
      const size_t last = s.rfind('"');
      // The only quote left is the opening one, so the text is not closed.
      if (last == 0) return take(1, tf_bad);
      // Double quotes between the first and the last stay in the text: "a" b "c" yields a" b "c as
      // one token.
      m_tokentext = s.substr(1, last - 1);
      m_pos += last + 1;
      return tf_quoted;
    }
    case '|':
      return take(1, tf_else);
    case '}':
      return take(1, tf_endif);
    default:
      return take(1, tf_bad);
  }
}

// ---------------------------------------------------------------------------
// Compiler

Timefmtscanner::Timefmtscanner() {
  // The default formats are constants, so a failure here means that a constant or the compiler was
  // changed wrongly, not that a user typed something bad.
  if (!compile(m_date.data(), m_date.size(), kDefaultDateFormat))
    DEMAND_FAILED("can't parse default date format");
  if (!compile(m_time.data(), m_time.size(), kDefaultTimeFormat))
    DEMAND_FAILED("can't parse default time format");
  if (!compile(m_timepoint.data(), m_timepoint.size(),
               kDefaultTimepointFormat))
    DEMAND_FAILED("can't parse default timepointpoint format");
  // Writes the shared day directly. Calling cached_today() or set_today() from here would re-enter
  // timefmt_scanner() while its static object is still being built.
  refresh_today();
}

// Returns false for a bad token, unbalanced conditions or too little room. The output may then
// hold a partial format without its tf_end, so it must not be rendered.
bool Timefmtscanner::compile(unsigned char* out, size_t size,
                             std::string_view text) const {
  if (size == 0) return false;
  // One byte is held back for tf_end, and the length is also capped to what a CompiledFormat can
  // hold. A buffer of 8 bytes leaves 7 for tokens.
  const size_t room = std::min(size - 1, kCompiledFormatSize - 1);
  size_t n = 0;
  // Decides what m and mm mean. Once an hour has appeared they are minutes up to the end of the
  // format: in "m/d H:mm" the first m is a month and the mm are minutes.
  bool seen_hour = false;
  // One entry per open condition: whether its "|" has been seen.
  std::vector<bool> open;
  auto put = [&](unsigned char b) {
    if (n >= room) return false;
    out[n++] = b;
    return true;
  };
  auto put_literal = [&](char c) {
    // The marker byte tells a character apart from a token whose code has the same value, so every
    // walk over the bytes must step over both together.
    return put(tf_literal) && put(static_cast<unsigned char>(c));
  };

  Timefmtlexer lex(text);
  for (;;) {
    int tok = lex.next();
    if (tok == tf_end) break;
    switch (tok) {
      case tf_bad:
        return false;
      case tf_literal:
      case tf_escaped:
        if (!put_literal(lex.text()[0])) return false;
        continue;
      case tf_quoted:
        for (char c : lex.text())
          if (!put_literal(c == '\n' ? ' ' : c)) return false;
        continue;
      case tf_if_this_year:
      case tf_if_this_week:
        open.push_back(false);
        break;
      case tf_else:
        // A "|" needs an open condition that has not had one yet, so each condition has at most
        // one alternative.
        if (open.empty() || open.back()) return false;
        open.back() = true;
        break;
      case tf_endif:
        if (open.empty()) return false;
        open.pop_back();
        break;
      case tf_month:
        if (seen_hour) tok = tf_minute;
        break;
      case tf_month2:
        if (seen_hour) tok = tf_minute2;
        break;
      case tf_hour:
      case tf_hour2:
        seen_hour = true;
        break;
      case tf_ampm_lower:
      case tf_ap_lower:
      case tf_ampm_upper:
      case tf_ap_upper:
        // Every hour written so far becomes a 12-hour hour.
        for (size_t i = 0; i < n; ++i) {
          // Steps over the character after the marker, since its value could equal tf_hour and be
          // rewritten by mistake. Hours that come after the am/pm token are not touched by this
          // loop and keep the 24-hour clock.
          if (out[i] == tf_literal) {
            ++i;
          } else if (out[i] == tf_hour) {
            out[i] = tf_hour12;
          } else if (out[i] == tf_hour2) {
            out[i] = tf_hour2_12;
          }
        }
        break;
      default:
        break;
    }
    if (!put(static_cast<unsigned char>(tok))) return false;
  }
  // An unclosed condition would send skip_branch() into tf_end, which it treats as a fatal error,
  // so it is refused here.
  if (!open.empty()) return false;
  // n never exceeds room, so this index stays inside the buffer even when the tokens filled it.
  out[n] = tf_end;
  return true;
}

Timefmtscanner& timefmt_scanner() {
  // Built on first use, and the language lets only one thread build it. Its construction also
  // fills the shared today.
  static Timefmtscanner scanner;
  return scanner;
}

bool compile_datetime_format(unsigned char* out, size_t size,
                             std::string_view text) {
  return timefmt_scanner().compile(out, size, text);
}

// ---------------------------------------------------------------------------
// Renderer

namespace {

void put_num(std::string& out, int v, int width) {
  char buf[16];
  // Digits are made from the absolute value so that the sign stays outside the width: -5 at width
  // 2 prints -05. Width 0 means no padding, and 16 characters are ample for an int.
  auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
  const size_t len = size_t(r.ptr - buf);
  if (v < 0) out += '-';
  for (size_t i = len; i < size_t(width); ++i) out += '0';
  out.append(buf, len);
}

// Skips from just after a failed condition (to_else true: resume after its
// "|" or its "}") or from just after a "|" reached in normal flow (resume
// after its "}"). Nested conditions are stepped over whole.
size_t skip_branch(const unsigned char* f, size_t i, bool to_else) {
  // Counts the conditions opened since the start, so that a "|" or "}" belonging to a nested one
  // does not end the skip.
  int depth = 0;
  for (;;) {
    const unsigned char b = f[i];
    if (b == tf_end) DEMAND_FAILED("missing } in format");
    if (b == tf_literal) {
      // The character of a literal may have the same value as a condition token, so the pair is
      // stepped over unread.
      i += 2;
      continue;
    }
    ++i;
    if (b == tf_if_this_year || b == tf_if_this_week) {
      ++depth;
    } else if (b == tf_else) {
      if (depth == 0 && to_else) return i;
    } else if (b == tf_endif) {
      if (depth == 0) return i;
      --depth;
    }
  }
}

}  // namespace

std::string& render_datetime(std::string& out, const unsigned char* f,
                             const CalendarDate& date,
                             const TimeOfDay& time) {
  // The caller's string is replaced, not appended to, and keeps its buffer for repeated calls.
  out.clear();
  const bool have_hour = time.hour != kTimeMissing;
  const int h = time.hour;
  // Midnight and noon both print as 12, and 13 becomes 1. With a missing hour this value and pm
  // are meaningless, but every use is guarded by have_hour.
  const int h12 = (h == 0 || h == 12) ? 12 : (h > 12 ? h - 12 : h);
  const bool pm = h >= 12;
  const bool have_month = date.month < 12;
  const bool have_weekday = date.weekday < 7;
  // False just after a value that was missing, which drops the literals following it up to the
  // next token. With no day, "m/d/yyyy" for July 2006 prints 7/2006: the slash after the day goes,
  // the one after the month stays.
  bool present = true;

  size_t i = 0;
  for (;;) {
    const unsigned char b = f[i];
    if (b == tf_end) break;
    if (b == tf_literal) {
      if (present) out += char(f[i + 1]);
      i += 2;
      continue;
    }
    ++i;
    // Each value token either prints a value or finds it missing.
    bool have = true;
    switch (b) {
      case tf_month:
        if ((have = have_month)) put_num(out, date.month + 1, 0);
        break;
      case tf_month2:
        if ((have = have_month)) put_num(out, date.month + 1, 2);
        break;
      case tf_month_abbr:
        if ((have = have_month)) out.append(kMonthNames[date.month], 3);
        break;
      case tf_month_name:
        if ((have = have_month)) out += kMonthNames[date.month];
        break;
      case tf_month_initial:
        if ((have = have_month)) out += kMonthNames[date.month][0];
        break;
      case tf_day:
        if ((have = date.day != kTimeMissing)) put_num(out, date.day, 0);
        break;
      case tf_day2:
        if ((have = date.day != kTimeMissing)) put_num(out, date.day, 2);
        break;
      case tf_weekday_abbr:
        if ((have = have_weekday)) out.append(kWeekdayNames[date.weekday], 3);
        break;
      case tf_weekday_name:
        if ((have = have_weekday)) out += kWeekdayNames[date.weekday];
        break;
      case tf_relday:
        if ((have = have_weekday)) {
          // Days next to today print by their relative name and others by weekday. The subtraction
          // relies on the codes from dg_yesterday to dg_tomorrow being consecutive and in the
          // order of kRelDayNames.
          const int g = date_group_of(date);
          out += (g >= dg_yesterday && g <= dg_tomorrow)
                     ? kRelDayNames[g - dg_yesterday]
                     : kWeekdayNames[date.weekday];
        }
        break;
      case tf_year2:
        // Always two digits, so 2006 prints 06.
        if ((have = date.year != kTimeMissing)) put_num(out, date.year % 100, 2);
        break;
      case tf_year4:
        if ((have = date.year != kTimeMissing)) put_num(out, date.year, 4);
        break;
      case tf_iso_year:
        if ((have = date.is_complete())) put_num(out, date.iso_year(), 4);
        break;
      case tf_week:
        if ((have = date.is_complete())) put_num(out, date.week_of_year(), 0);
        break;
      case tf_week2:
        if ((have = date.is_complete())) put_num(out, date.week_of_year(), 2);
        break;
      case tf_iso_week:
        if ((have = date.is_complete())) put_num(out, date.iso_week(), 0);
        break;
      case tf_iso_week2:
        if ((have = date.is_complete())) put_num(out, date.iso_week(), 2);
        break;
      case tf_quarter:
        if ((have = have_month)) put_num(out, date.quarter(), 0);
        break;
      case tf_hour:
        if ((have = have_hour)) put_num(out, h, 0);
        break;
      case tf_hour12:
        if ((have = have_hour)) put_num(out, h12, 0);
        break;
      case tf_hour2:
        if ((have = have_hour)) put_num(out, h, 2);
        break;
      case tf_hour2_12:
        if ((have = have_hour)) put_num(out, h12, 2);
        break;
      case tf_minute:
        if ((have = time.minute != kTimeMissing)) put_num(out, time.minute, 0);
        break;
      case tf_minute2:
        if ((have = time.minute != kTimeMissing)) put_num(out, time.minute, 2);
        break;
      case tf_second:
        if ((have = time.second != kTimeMissing)) put_num(out, time.second, 0);
        break;
      case tf_second2:
        if ((have = time.second != kTimeMissing)) put_num(out, time.second, 2);
        break;
      case tf_ampm_lower:
        if ((have = have_hour)) out += pm ? "pm" : "am";
        break;
      case tf_ap_lower:
        if ((have = have_hour)) out += pm ? 'p' : 'a';
        break;
      case tf_ampm_upper:
        if ((have = have_hour)) out += pm ? "PM" : "AM";
        break;
      case tf_ap_upper:
        if ((have = have_hour)) out += pm ? 'P' : 'A';
        break;
      case tf_if_this_year:
        // When the condition holds, rendering simply goes on into the first branch. Otherwise it
        // resumes after the "|" or, without one, after the "}". For "{y?m/d|m/d/yy}" a date in
        // another year prints by m/d/yy alone.
        if (date.year != cached_today().year) i = skip_branch(f, i, true);
        break;
      case tf_if_this_week: {
        const int g = date_group_of(date);
        // The test is a range of group codes, so renumbering the groups changes which days count
        // as this week.
        if (g < dg_this_sunday || g > dg_tomorrow) i = skip_branch(f, i, true);
        break;
      }
      case tf_else:
        // Reached only by running through the first branch, so the alternative is skipped to its
        // "}".
        i = skip_branch(f, i, false);
        break;
      case tf_endif:
        break;
      case tf_quoted:
        // The compiler turns quoted text into literal pairs, so this code in the bytes means they
        // did not come from a successful compile.
        DEMAND_FAILED("didn't expect to see this token");
        break;
      default:
        DEMAND_FAILED("unknown token in parsed format");
        break;
    }
    present = have;
  }
  return out;
}

std::string render_datetime(const CompiledFormat& compiled,
                            const CalendarDate& date, const TimeOfDay& time) {
  std::string out;
  render_datetime(out, compiled.data(), date, time);
  return out;
}

// ---------------------------------------------------------------------------
// Date groups and today

namespace {
// The one "today" behind relative days, conditions, date groups and year completion. It stays as
// it is until set_today() or refresh_today() replaces it.
CalendarDate g_today;
}

// The scanner's construction refreshes today, so it is made first.
const CalendarDate& cached_today() {
  timefmt_scanner();
  return g_today;
}

void set_today(const CalendarDate& day) {
  // Without this, a scanner built later for the first time would refresh today and overwrite the
  // day being set here.
  timefmt_scanner();
  g_today = day;
}

// Takes the current local day and tells whether the day number differs from the stored one. If the
// clock cannot be split, the old day stays and the result is false.
bool refresh_today() {
  CalendarDate d;
  TimeOfDay t;
  if (!split_timepoint(int64_t(std::time(nullptr)), d, t, false)) return false;
  const bool changed = d.daynum != g_today.daynum;
  g_today = d;
  return changed;
}

int date_group_of(const CalendarDate& date) {
  if (!date.is_complete()) return dg_none;
  const CalendarDate& today = cached_today();
  const int32_t D = date.daynum;
  const int32_t T = today.daynum;
  const int32_t W = today.weekday;
  // Today and its neighbours are settled before any week is considered, so yesterday is
  // dg_yesterday even when it falls in the previous week.
  if (D == T) return dg_today;
  if (D == T - 1) return dg_yesterday;
  if (D == T + 1) return dg_tomorrow;
  if (D < T) {
    // Days from the date to the Sunday that starts the current week. With today a Wednesday (W =
    // 3), the Sunday three days ago gives 0 and is still in this week, while Saturday gives 1.
    const int32_t back = T - D - W;
    if (back <= 0) return dg_this_sunday + date.weekday;
    if (back <= 6) return dg_last_week;
    if (back <= 13) return dg_two_weeks_ago;
    if (date.year == today.year && date.month == today.month)
      return dg_this_month;
    // Counts whole calendar months across the turn of the year: from December 2006 to January 2007
    // it is 12 + 0 - 11 = 1. It is tested before the years, so that December is last month and not
    // last year.
    const int months = (int(today.year) - int(date.year)) * 12 +
                       int(today.month) - int(date.month);
    if (months == 1) return dg_last_month;
    if (date.year == today.year) return dg_earlier_this_year;
    if (date.year + 1 == today.year) return dg_last_year;
    return dg_older;
  }
  // Days from this week's Sunday to the date, so 0-6 is the current week and 7-13 the next one.
  // With today a Wednesday, the coming Sunday is 4 + 3 = 7.
  const int32_t ahead = D - T + W;
  if (ahead < 7) return dg_later_this_week;
  if (ahead <= 13) return dg_next_week;
  if (date.year == today.year && date.month == today.month)
    return dg_later_this_month;
  if (date.year == today.year) return dg_later_this_year;
  return dg_after_this_year;
}

namespace {

constexpr int64_t kDaySeconds = 86400;

// Plain division rounds toward zero; this rounds down, so that second -1 falls on day -1 and not
// on day 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The proleptic Gregorian date of a count of days since 1970-01-01 (month
// 0-11), by arithmetic: gmtime_r and localtime_r both take glibc's zone lock,
// where the measuring threads of a large open queued behind each other.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Shifts the count to start at 0000-03-01. With years starting in March, the leap day comes last
  // and cannot disturb the month arithmetic.
  z += 719468;
  // The calendar repeats every 400 years, which is 146097 days. Rounding down keeps the day within
  // the era non-negative for early dates too.
  const int64_t era = floor_div(z, 146097);
  const unsigned doe = unsigned(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives the year of the era. For
  // 1970-01-01, doe is 135080 and the result is (135080 - 92 + 3 - 0) / 365 = 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months counted from March, where each five months span 153 days. Day 306 gives 1532 / 153 =
  // 10, which the lines below turn into January, day 1.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 2 : mp - 10;
  // January and February close a March-based year but belong to the next calendar year: 369 + 4 *
  // 400 + 1 = 1970.
  y = int64_t(yoe) + era * 400 + (m < 2 ? 1 : 0);
}

// The local zone's offsets over one UTC day: `before` up to the second
// `change`, `after` from it (equal when the day has no change).
struct DayOffsets {
  int64_t change;
  int32_t before, after;
};

// The number of a zone as the TZ variable names it (unset and each text
// its own), the same on every thread.
uint32_t zone_number(const char* tz) {
  static std::mutex lock;
  static std::vector<std::string> named;
  // Unset is 0 and names count from 1. The list only grows, so a number once given stays valid for
  // the shared table.
  if (tz == nullptr) return 0;
  std::lock_guard<std::mutex> hold(lock);
  for (size_t i = 0; i < named.size(); ++i)
    if (named[i] == tz) return uint32_t(i + 1);
  named.emplace_back(tz);
  return uint32_t(named.size());
}

// The offsets of the days any thread asked for, by zone: a day is asked of
// localtime_r (under glibc's zone lock) about once in the process, not once
// on each measuring thread. Read and written without a lock; a day that
// finds no room is asked again.
class SharedDays {
 public:
  bool find(uint32_t zone, int64_t day, DayOffsets& out) const {
    for (size_t i = 0, at = slot(zone, day); i < kProbes; ++i, at = (at + 1) % kSlots) {
      const Slot& s = m_slots[at];
      const uint32_t state = s.state.load(std::memory_order_acquire);
      // put() takes the first free slot on the same path and no slot becomes free again, so
      // nothing can lie beyond a free one.
      if (state == kFree) return false;
      // The acquire load pairs with the release store in put(), so the fields are complete once
      // kWritten is seen. A slot still being written is passed over; the worst outcome is a
      // repeated look-up.
      if (state == kWritten && s.zone == zone && s.day == day) {
        out = s.offsets;
        return true;
      }
    }
    return false;
  }
  void put(uint32_t zone, int64_t day, const DayOffsets& offsets) {
    for (size_t i = 0, at = slot(zone, day); i < kProbes; ++i, at = (at + 1) % kSlots) {
      Slot& s = m_slots[at];
      uint32_t state = kFree;
      // Only one thread can move a slot out of kFree, and that thread alone fills it. On failure,
      // state receives the slot's current value, which the check below uses.
      if (s.state.compare_exchange_strong(state, kWriting, std::memory_order_acq_rel)) {
        s.zone = zone;
        s.day = day;
        s.offsets = offsets;
        s.state.store(kWritten, std::memory_order_release);
        return;
      }
      // The day is already stored. A thread writing the same day at this moment is not recognised,
      // so a day can end up in two slots; find() returns the first one written on its path.
      if (state == kWritten && s.zone == zone && s.day == day) return;
    }
  }

 private:
  static constexpr size_t kSlots = size_t{1} << 14;
  static constexpr size_t kProbes = 16;
  static constexpr uint32_t kFree = 0, kWriting = 1, kWritten = 2;
  // A slot's day and offsets are written while it is kWriting, read once
  // it is kWritten.
  struct Slot {
    std::atomic<uint32_t> state{kFree};
    uint32_t zone = 0;
    int64_t day = 0;
    DayOffsets offsets{};
  };
  static size_t slot(uint32_t zone, int64_t day) {
    // The shift by 50 leaves 14 bits, matching the 1 << 14 slots. If kSlots grows, the shift must
    // shrink with it, or the added slots are never a starting point.
    return size_t((uint64_t(day) * 0x9E3779B97F4A7C15ULL ^ zone) >> 50) % kSlots;
  }
  Slot m_slots[kSlots];
};

SharedDays& shared_days() {
  static SharedDays days;
  return days;
}

// Per thread, the offsets of the days met so far, for the zone that the TZ
// variable names (as localtime_r reads it after tzset): each distinct day
// asks the days shared by the threads, and localtime_r a few times when no
// thread asked it before; every later time of that day none.
struct LocalZoneCache {
  // Kept apart from tz, because an unset variable and an empty one are different zones to
  // zone_number().
  bool tz_set = false;
  std::string tz;
  uint32_t zone = 0;
  bool valid = false;
  std::unordered_map<int64_t, DayOffsets> days;
  // The most recent day and its offsets, which spare the map look-up when neighbouring times fall
  // on the same day. They count only while valid is true.
  int64_t last_day = 0;
  DayOffsets last{};
};

bool zone_offset(int64_t t, int32_t& offset) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (localtime_r(&tt, &tm) == nullptr) return false;
  // tm_gmtoff is the number of seconds east of UTC, daylight saving included, so adding it to a
  // UTC time gives local time.
  offset = int32_t(tm.tm_gmtoff);
  return true;
}

bool day_offsets(int64_t day, DayOffsets& out) {
  const int64_t start = day * kDaySeconds, end = start + kDaySeconds - 1;
  int32_t a = 0, b = 0;
  if (!zone_offset(start, a) || !zone_offset(end, b)) return false;
  // With change placed after the last second, every time of the day takes the "before" offset.
  out = {end + 1, a, a};
  // Only the two ends of the day are compared, so a day is taken to hold at most one change.
  if (a == b) return true;
  int64_t lo = start, hi = end;  // offset a at lo, not a at hi
  // Halves the range until lo and hi are adjacent, so hi is the first second with the new offset.
  // A day of 86400 seconds takes about 17 steps. A zone going from 3600 to 7200 at 01:00 UTC ends
  // with hi = start + 3600.
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    int32_t o = 0;
    if (!zone_offset(mid, o)) return false;
    (o == a ? lo : hi) = mid;
  }
  out = {hi, a, b};
  return true;
}

bool local_offset(int64_t t, int32_t& offset) {
  thread_local LocalZoneCache cache;
  // Read on each call, so that a change of the variable drops the offsets cached for the former
  // zone.
  const char* tz = std::getenv("TZ");
  if (!cache.valid || cache.tz_set != (tz != nullptr) || (tz != nullptr && cache.tz != tz)) {
    cache.tz_set = tz != nullptr;
    cache.tz = tz != nullptr ? tz : "";
    cache.zone = zone_number(tz);
    cache.days.clear();
    // Forces the branch below even if the day equals last_day, whose offsets belong to the old
    // zone.
    cache.valid = false;
  }
  const int64_t day = floor_div(t, kDaySeconds);
  if (!cache.valid || day != cache.last_day) {
    auto it = cache.days.find(day);
    if (it == cache.days.end()) {
      DayOffsets o{};
      if (!shared_days().find(cache.zone, day, o)) {
        if (!day_offsets(day, o)) return false;
        // Stored only after a successful look-up, so a failure is not remembered and the day is
        // asked again next time.
        shared_days().put(cache.zone, day, o);
      }
      // Bounds the memory of each thread to 65536 days by starting over. It must precede the
      // insertion, or the iterator used below would be lost.
      if (cache.days.size() >= (1u << 16)) cache.days.clear();
      it = cache.days.emplace(day, o).first;
    }
    cache.last_day = day;
    cache.last = it->second;
    cache.valid = true;
  }
  offset = t < cache.last.change ? cache.last.before : cache.last.after;
  return true;
}

}  // namespace

bool split_timepoint(int64_t t, CalendarDate& date, TimeOfDay& time,
                     bool utc) {
  // Beyond four-digit years whatever the zone: refused before any look-up.
  constexpr int64_t kFirst = -62167219200 - 2 * kDaySeconds;  // before 0000-01-01
  constexpr int64_t kLast = 253402300800 + 2 * kDaySeconds;   // after 9999-12-31
  if (t < kFirst || t > kLast) return false;
  int32_t offset = 0;
  if (!utc && !local_offset(t, offset)) return false;
  const int64_t local = t + offset;
  const int64_t days = floor_div(local, kDaySeconds);
  // Rounding down keeps this within 0-86399 before 1970 too: t = -1 in UTC gives day -1 and second
  // 86399, which is 1969-12-31 23:59:59.
  const int64_t secs = local - days * kDaySeconds;
  int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(days, year, month, day);
  // The offset can push a time near the limits out of range. Date and time are not written until
  // this has passed.
  if (year < 0 || year > 9999) return false;
  date.set(uint16_t(year), uint16_t(month), uint16_t(day));
  time.set(uint16_t(secs / 3600), uint16_t(secs / 60 % 60), uint16_t(secs % 60));
  return true;
}

// ---------------------------------------------------------------------------
// Parsers of typed dates and times

namespace {

enum WordKind { wk_nothing, wk_number, wk_name, wk_too_long, wk_punct };

struct DateWord {
  WordKind kind = wk_nothing;
  int32_t value = 0;  // numbers only; capped so that it never overflows
  std::string_view text;
  char sep = 0;  // ' ', a punctuation character, or 0 for the end
};

// Large enough to fail every range check of the callers, and small enough that ten times the cap
// plus a digit still fits in int32_t.
constexpr int32_t kNumberCap = 1000000;

// Reads one run of digits or letters together with the separator after it, and moves pos past
// both. The text is a view into s.
DateWord read_date_word(std::string_view s, size_t& pos, size_t maxlen) {
  DateWord w;
  while (pos < s.size() && is_white(s[pos])) ++pos;
  if (pos >= s.size()) return w;
  const size_t start = pos;
  if (is_digit(s[pos])) {
    w.kind = wk_number;
    while (pos < s.size() && is_digit(s[pos])) {
      w.value = std::min(kNumberCap, w.value * 10 + (s[pos] - '0'));
      ++pos;
    }
  } else if (is_alpha(s[pos])) {
    w.kind = wk_name;
    while (pos < s.size() && is_alpha(s[pos])) ++pos;
  } else {
    w.kind = wk_punct;
    // pos stays on the character, so a caller that went on reading would get the same word again;
    // both parsers stop here.
    return w;
  }
  w.text = s.substr(start, pos - start);
  if (w.text.size() > maxlen) w.kind = wk_too_long;
  // The separator.
  size_t q = pos;
  while (q < s.size() && is_white(s[q])) ++q;
  if (q >= s.size()) {
    w.sep = 0;
    pos = q;
  } else if (is_digit(s[q]) || is_alpha(s[q])) {
    // Also used when no space is there at all: "5pm" is read as the number 5, a space separator
    // and the name pm.
    w.sep = ' ';
    pos = q;
  } else {
    w.sep = s[q];
    // Consumes one separator character, with any white space before it. A second one in a row then
    // starts the next word and comes back as wk_punct.
    pos = q + 1;
  }
  return w;
}

// Full name or its first three letters, in any case.
int match_name(std::string_view word, const char* const* names, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string_view name = names[i];
    // Other lengths are refused, so "Sep" and "September" match but "Sept" does not. It also keeps
    // the comparison below inside the name.
    if (word.size() != 3 && word.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < word.size() && same; ++k)
      same = to_lower(word[k]) == to_lower(name[k]);
    if (same) return i;
  }
  return -1;
}

}  // namespace

bool parse_time(std::string_view s, TimeOfDay& time) {
  // The state names what the next number means, and a colon is what asks for another one. "5:30
  // pm" goes from want_hour to want_minute to after_number, and the word then makes the hour 17.
  enum { want_hour, want_minute, want_second, after_number } state = want_hour;
  int32_t hour = 0, minute = 0, second = 0;
  bool got_minutes = false, got_half = false;
  size_t pos = 0;
  for (;;) {
    const DateWord w = read_date_word(s, pos, 15);
    if (w.kind == wk_nothing) break;
    if (w.kind == wk_punct || w.kind == wk_too_long) return false;
    if (w.sep != ' ' && w.sep != ':' && w.sep != 0) return false;
    if (got_half) return false;  // nothing after the day-half word
    if (w.kind == wk_number) {
      switch (state) {
        case want_hour:
          hour = w.value;
          state = w.sep == ':' ? want_minute : after_number;
          break;
        case want_minute:
          minute = w.value;
          got_minutes = true;
          state = w.sep == ':' ? want_second : after_number;
          break;
        case want_second:
          if (w.sep == ':') return false;
          second = w.value;
          state = after_number;
          break;
        case after_number:
          return false;
      }
      continue;
    }
    // A day-half word: only after an hour without ":" or the last number.
    if (state != after_number || w.sep == ':') return false;
    const std::string_view n = w.text;
    // Accepts a, am, p and pm in any case; the first letter is checked below.
    if (n.size() > 2 || (n.size() == 2 && to_lower(n[1]) != 'm')) return false;
    const char half = to_lower(n[0]);
    if (half == 'a') {
      // 12 am is midnight, so it becomes 0, while 13 am is refused.
      if (hour == 12) hour = 0;
      if (hour >= 12) return false;
    } else if (half == 'p') {
      // 12 pm is noon and stays 12. Other hours move up by 12, so 13 pm becomes 25 and is refused.
      if (hour != 12) hour += 12;
      if (hour >= 24) return false;
    } else {
      return false;
    }
    got_half = true;
  }
  // The text ended after a colon, as in "5:".
  if (state == want_minute || state == want_second) return false;
  // A bare number such as "5" is too vague to be a time; it needs minutes or a day-half word.
  if (!got_minutes && !got_half) return false;
  if (hour >= 24 || minute >= 60 || second >= 60) return false;
  time.set(uint16_t(hour), uint16_t(minute), uint16_t(second));
  return true;
}

namespace {

// The form a list stores, "2006-07-05" (month and day of one or two digits),
// read as the general reader below reads it: the year, then the month, then
// the day. Unset when the text has any other form.
std::optional<bool> parse_iso_date(std::string_view s, CalendarDate& date) {
  const size_t n = s.size();
  // The shortest form is "2006-7-5" and the longest has two digits for month and day. The length
  // is tested first so that s[4] exists.
  if (n < 8 || n > 10 || s[4] != '-') return std::nullopt;
  int year = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    year = year * 10 + (s[i] - '0');
  }
  // A smaller first number is not a year to the general reader.
  if (year < 100) return std::nullopt;
  size_t pos = 5;
  auto two_digits = [&](int& value) {
    const size_t start = pos;
    value = 0;
    while (pos < n && pos - start < 2 && is_digit(s[pos])) value = value * 10 + (s[pos++] - '0');
    return pos > start;
  };
  int month, day;
  if (!two_digits(month) || pos >= n || s[pos] != '-') return std::nullopt;
  ++pos;
  if (!two_digits(day) || pos != n) return std::nullopt;
  // The form fits but the day does not exist, so the answer is false and not unset; parse_date()
  // then stops without trying the general reader. Month is still 1-12 here.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  CalendarDate d;
  d.set(uint16_t(year), uint16_t(month - 1), uint16_t(day));
  date = d;
  return true;
}

}  // namespace

bool parse_date(std::string_view s, CalendarDate& date) {
  if (const std::optional<bool> iso = parse_iso_date(s, date)) return *iso;
  // -1 means not seen yet. pending holds a small first number whose role is open: it becomes the
  // month in "7/5" and the day in "5 July".
  int32_t year = -1, month = -1, day = -1, pending = -1;
  int weekday = -1;
  char fixed_sep = 0;
  size_t pos = 0;
  bool first = true;
  while (year < 0 || month < 0 || day < 0) {
    const DateWord w = read_date_word(s, pos, 31);
    if (w.kind == wk_nothing) break;
    if (w.kind == wk_punct || w.kind == wk_too_long) return false;
    if (w.sep == ',' || w.sep == '-' || w.sep == '.' || w.sep == '/') {
      // The first punctuation fixes the separator for the rest, while spaces may be mixed in
      // freely: "July 5, 2006" is fine and "7/5-2006" is not.
      if (!fixed_sep) fixed_sep = w.sep;
      if (w.sep != fixed_sep) return false;
    } else if (w.sep != ' ' && w.sep != 0) {
      return false;
    }
    if (first) {
      first = false;
      if (w.kind == wk_name) {
        const int m = match_name(w.text, kMonthNames, 12);
        if (m >= 0) {
          month = m + 1;
        } else {
          weekday = match_name(w.text, kWeekdayNames, 7);
          if (weekday < 0) return false;
        }
      } else if (w.value >= 100) {
        year = w.value;
      } else if (w.value >= 1) {
        pending = w.value;
      } else {
        return false;
      }
      continue;
    }
    if (w.kind == wk_name) {
      const int m = match_name(w.text, kMonthNames, 12);
      if (m < 0) return false;
      if (month < 0) {
        if (pending >= 0) day = pending;
        pending = -1;
      } else {
        // The number taken as the month turns out to be the day once a name follows: "2006 5 July"
        // first has month 5, then day 5 and month 7.
        day = month;
      }
      month = m + 1;
      continue;
    }
    const int32_t n = w.value;
    // A small number fills the month or day while one of them is open, and is a year otherwise. In
    // "7/5/06", 7 is pending, 5 settles month 7 and day 5, and 6 falls through to the year.
    if (n < 100 && (month < 0 || day < 0)) {
      if (year < 0 && pending >= 0) {
        month = pending;
        day = n;
        pending = -1;
      } else if (month < 0) {
        month = n;
      } else {
        day = n;
      }
    } else {
      if (year >= 0) return false;
      year = n;
      // A year right after a single small number makes that number a month, so "7/2006" is July
      // 2006 without a day.
      if (pending >= 0) {
        month = pending;
        pending = -1;
      }
    }
  }
  // Either nothing was read, or a lone small number never found its role.
  if (first || pending >= 0) return false;
  // Short years below 30 belong to the 2000s and the others to the 1900s: 06 becomes 2006 and 85
  // becomes 1985.
  if (year >= 0 && year < 100) year += year < 30 ? 2000 : 1900;
  if (year > 9999) return false;
  if (month < 1 || month > 12) return false;
  if (day >= 0) {
    // Without a year, February 29 is allowed, as some year has it. The other months have the same
    // length in every year, so any year serves for them.
    const int dim = year >= 0 ? days_in_month(year, month)
                              : (month == 2 ? 29 : days_in_month(2001, month));
    if (day < 1 || day > dim) return false;
  }
  CalendarDate d;
  d.set(year < 0 ? kTimeMissing : uint16_t(year), uint16_t(month - 1),
        day < 0 ? kTimeMissing : uint16_t(day));
  // The typed weekday can be checked only against a full date; for a partial one it is accepted
  // unchecked.
  if (weekday >= 0 && d.is_complete() && d.weekday != weekday) return false;
  date = d;
  return true;
}

std::optional<std::string> complete_date_year(std::string_view text) {
  if (text.empty()) return std::nullopt;
  CalendarDate d;
  // Returns nothing if the text is no date or already names a year, so only texts such as "7/5" or
  // "July 5" go on.
  if (!parse_date(text, d) || d.year != kTimeMissing) return std::nullopt;
  // Repeats the separator of the text, because parse_date() refuses mixed punctuation: with today
  // in 2006, "7/5" becomes "7/5/2006" and "July 5" becomes "July 5 2006".
  const char sep = text.find('-') != std::string_view::npos   ? '-'
                   : text.find('/') != std::string_view::npos ? '/'
                                                              : ' ';
  std::string out(text);
  if (out.back() != sep) out += sep;
  put_num(out, cached_today().year, 0);
  CalendarDate full;
  // The longer text is read again to make sure the year did not change the meaning of the rest. It
  // also refuses "2/29" when the current year has no such day.
  if (!parse_date(out, full) || full.day != d.day || full.month != d.month)
    return std::nullopt;
  return out;
}
