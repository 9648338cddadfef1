// TVal.cpp: typed values. The value classes and their texts first, then
// number parsing and printing, then the makers that render the values of
// one type with a format, and the type table.
#include "client/ccore/TVal.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/ErrorContext.h"
#include "core/utctime.h"

namespace {

struct TypeRow {
  int code;
  const char* name;
};
// Both lookups scan these rows, so a new type code needs its row here as well as a higher
// kTypeCodeCount. Raising the count alone would leave a zeroed row, whose NULL name the search by
// name would then read.
constexpr TypeRow kTypeTable[kTypeCodeCount] = {
    {tc_void, "void"},   {tc_string, "string"},       {tc_int, "int"},
    {tc_num, "num"},     {tc_time, "time"},           {tc_date, "date"},
    {tc_timepoint, "timepoint"}, {tc_url, "url"},     {tc_email, "email"},
    {tc_person, "person"},
};

// Uses nothing but operator<, so it also orders bools and cannot overflow as a subtraction could.
// When neither side is less, as with a NaN, the answer is 0.
template <class T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The width counts digits and not the sign: the minus goes out first and the zeros after it, so 7
// at width 2 gives "07" and -5 gives "-05". A number longer than the width is printed whole.
void append_int(std::string& out, int64_t v, int width = 0) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
  if (v < 0) out += '-';
  for (auto n = r.ptr - buf; n < width; ++n) out += '0';
  out.append(buf, r.ptr);
}

// Fixed-point text of a non-negative double; precision -1 prints twelve
// decimals and drops the zeros at the end (and a bare point).
std::string fixed_text(double x, int precision) {
  const int p = precision < 0 ? 12 : precision;
  // Room for the 309 integer digits of the largest double, the point and p
  // decimals, however many decimals a format asks for.
  std::string s(size_t(p) + 320, '\0');
  const auto r = std::to_chars(s.data(), s.data() + s.size(), x,
                               std::chars_format::fixed, p);
  if (r.ec != std::errc()) return "0";  // not reached for finite x
  s.resize(size_t(r.ptr - s.data()));
  // The search from the back stops at the point, so zeros of the integer part stay: 10 is printed
  // as "10.000000000000", cut to "10." and then to "10", while 2.5 ends as "2.5". An infinity
  // comes out of to_chars as "inf", with no point, and is left as it is.
  if (precision < 0 && s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

}  // namespace

const char* typename_from_typecode(int code) {
  for (const TypeRow& row : kTypeTable)
    if (row.code == code) return row.name;
  return nullptr;
}

int typecode_from_typename(NullableText name) {
  // A NULL or unknown name gives the same answer as the name "void", so a caller cannot tell these
  // cases apart from the result.
  if (name.is_null()) return tc_void;
  for (const TypeRow& row : kTypeTable)
    if (name.view() == row.name) return row.code;
  return tc_void;
}

// ---------------------------------------------------------------- values

int TVal::compare(const TVal& other) const {
  // The type check must come before compare_same, because its overrides cast the other value to
  // their own class without looking. All string kinds report tc_string, so a url and a person
  // compare by their texts.
  const int a = get_type(), b = other.get_type();
  if (a != b) return three_way(a, b);
  return compare_same(other);
}

// Reached by void values, which have no override: any two of them are equal.
int TVal::compare_same(const TVal&) const { return 0; }

std::unique_ptr<TVal> TVal::dup() const {
  DEMAND_FAILED("TVal::dup() const?");
}

std::unique_ptr<TVal> TValString::dup() const {
  // The pointer picks the const char* constructor, so a NULL text stays NULL in the copy. The copy
  // is a plain owned string even when this is a url, e-mail or person value; the type code is
  // tc_string in both.
  return std::make_unique<TValStringOwned>(m_text);
}

int TValString::compare_same(const TVal& other) const {
  const char* b = static_cast<const TValString&>(other).m_text;
  // A NULL text sorts before any other text, the empty one included, and two NULL texts are equal.
  // This also keeps NULL away from natural_compare.
  if (!m_text || !b) return three_way(m_text != nullptr, b != nullptr);
  return natural_compare(m_text, b);
}

// With NULL, m_text stays NULL although m_own is an empty string, so the difference between no
// text and an empty text survives.
TValStringOwned::TValStringOwned(const char* text) : TValString(nullptr) {
  if (text) {
    m_own = text;
    // m_text points into this object's own m_own. That holds because TVal forbids copying; a
    // copied object would still point at the first one's buffer.
    m_text = m_own.c_str();
  }
}

TValStringOwned::TValStringOwned(std::string_view text)
    : TValString(nullptr), m_own(text) {
  // Unlike the const char* constructor, this one gives a text in every case: an empty view becomes
  // "" and not NULL.
  m_text = m_own.c_str();
}

std::unique_ptr<TVal> TValInt::dup() const {
  return std::make_unique<TValInt>(m_value);
}
std::string TValInt::get_text() const {
  std::string s;
  append_int(s, m_value);
  return s;
}
int TValInt::compare_same(const TVal& other) const {
  return three_way(m_value, static_cast<const TValInt&>(other).m_value);
}

std::unique_ptr<TVal> TValNum::dup() const {
  return std::make_unique<TValNum>(m_value);
}
std::string TValNum::get_text() const {
  // The digits are made from the magnitude and the sign is put in front afterwards, since
  // fixed_text takes non-negative numbers. The test against 0 makes a negative zero print as
  // "0.000000".
  std::string s = fixed_text(std::fabs(m_value), 6);
  return std::signbit(m_value) && m_value != 0 ? "-" + s : s;
}
int TValNum::compare_same(const TVal& other) const {
  return three_way(m_value, static_cast<const TValNum&>(other).m_value);
}

namespace {

// Every distinct value of T once, for the whole run (never freed: values
// in static storage may refer to it to the end). Any thread may make
// values. A value met before is found without a lock: the values sit in an
// open-addressed table that only grows in place (a slot, once filled,
// keeps its value), read with acquire loads and filled under the lock.
// Past half the table's slots, further values go to a locked map.
template <class T>
class Shared {
 public:
  // Two words that tell values apart: every field.
  struct Key {
    uint64_t a, b;
    bool operator==(const Key&) const = default;
  };
  static const T& get(const T& value, Key key) {
    // Each T has its own pool. It is made on the first call, which the language makes safe between
    // threads, and is left on the heap so that no destructor runs at exit while values still point
    // into it.
    static Pool* const pool = new Pool;
    const size_t h = hash(key);
    // Linear probing from the hashed slot, wrapping round at the end of the table. An empty slot
    // ends the search early, which is valid because entries are not removed: a key stored further
    // on would have taken this slot instead.
    for (size_t i = h & kMask, n = 0; n < kProbes; i = (i + 1) & kMask, ++n) {
      // The acquire load pairs with the release store in add, so a thread that sees the pointer
      // also sees the finished key and value behind it.
      const Entry* e = pool->slots[i].load(std::memory_order_acquire);
      if (e == nullptr) break;
      if (e->key == key) return e->value;
    }
    return pool->add(value, key, h);
  }

 private:
  struct Entry {
    Key key;
    T value;
  };
  static constexpr size_t kSlots = size_t{1} << 16;
  static constexpr size_t kMask = kSlots - 1;
  // A run of filled slots never grows past this: the rest overflow.
  static constexpr size_t kProbes = 64;
  // The low bits choose the slot, so the shifts and multiplications spread every field of the key
  // down into them. Neighbouring times or dates would otherwise form long runs and use up the
  // probes.
  static size_t hash(const Key& k) {
    uint64_t x = k.a * 0x9E3779B97F4A7C15ull ^ (k.b + (k.a >> 29));
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(x ^ x >> 29);
  }
  struct Hash {
    size_t operator()(const Key& k) const { return hash(k); }
  };
  struct Pool {
    std::mutex mutex;
    std::atomic<const Entry*> slots[kSlots] = {};
    size_t filled = 0;
    // Owns the entries that the slots point to. The vector may move its pointers as it grows, but
    // the entries themselves stay where they are, so references handed out earlier remain valid.
    std::vector<std::unique_ptr<Entry>> entries;
    // Nodes keep their place as the map grows.
    std::unordered_map<Key, T, Hash> overflow;

    const T& add(const T& value, const Key& key, size_t h) {
      std::lock_guard<std::mutex> lock(mutex);
      // Probes again under the lock, because another thread may have added the same key since the
      // search in get. Relaxed loads are enough here, as the mutex already orders them after
      // earlier stores.
      size_t i = h & kMask, n = 0;
      for (; n < kProbes; i = (i + 1) & kMask, ++n) {
        const Entry* e = slots[i].load(std::memory_order_relaxed);
        if (e == nullptr) break;
        if (e->key == key) return e->value;
      }
      // Two ways lead to the overflow map: 64 filled slots in a row without a match, or 32768
      // filled slots in all. Keeping half the table empty keeps the searches without a lock short.
      if (n < kProbes && filled < kSlots / 2) {
        if (auto it = overflow.find(key); it != overflow.end()) return it->second;
        entries.push_back(std::make_unique<Entry>(Entry{key, value}));
        ++filled;
        // Publishing comes last, after the entry is complete and owned. Were the pointer stored
        // earlier, a reader without the lock could see a half-built value.
        slots[i].store(entries.back().get(), std::memory_order_release);
        return entries.back()->value;
      }
      // try_emplace returns the value already there when the key is known, so repeated requests
      // for an overflowed value get the same address.
      return overflow.try_emplace(key, value).first->second;
    }
  };
};

const TimeOfDay& shared_time(const TimeOfDay& t) {
  // Hour, minute and second take 16 bits each of the first word; the count of seconds fills the
  // second. Two times are shared only if all four fields agree, not merely the count by which they
  // are compared.
  return Shared<TimeOfDay>::get(
      t, {uint64_t{t.hour} | uint64_t{t.minute} << 16 | uint64_t{t.second} << 32,
          static_cast<uint32_t>(t.seconds)});
}

// Guards the lookup by day number: a date with the same daynum but, say, another weekday must not
// be answered with the stored one.
bool same_fields(const CalendarDate& a, const CalendarDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.weekday == b.weekday &&
         a.yearday == b.yearday && a.daynum == b.daynum;
}

const CalendarDate& shared_date(const CalendarDate& d) {
  // A complete date is kept by its day number, in pages of days one after
  // another, so that the dates of a column lie near each other; a day is
  // written once (empty, being written, kept) and then only read.
  constexpr int32_t kPageDays = 1024;
  constexpr int32_t kPages = 10000 * 366 / kPageDays + 1;  // the years 0..9999
  enum : uint8_t { kEmpty, kWriting, kKept };
  struct Day {
    std::atomic<uint8_t> state{kEmpty};
    CalendarDate date;
  };
  struct Page {
    Day days[kPageDays];
  };
  // Pages start as NULL and are allocated when a date first falls in them. Day number 2500, for
  // example, is day 452 of page 2, since 2500 = 2 * 1024 + 452.
  static std::atomic<Page*> pages[kPages] = {};
  if (d.is_complete() && d.daynum >= 0 && d.daynum < kPages * kPageDays) {
    std::atomic<Page*>& slot = pages[d.daynum / kPageDays];
    Page* page = slot.load(std::memory_order_acquire);
    if (page == nullptr) {
      // Never freed, like the pool's values.
      auto* made = new Page;
      // Several threads may build the same page at once; one exchange wins. A loser deletes its
      // own page and goes on with the winner's, which the failed exchange has put into page.
      if (slot.compare_exchange_strong(page, made, std::memory_order_acq_rel))
        page = made;
      else
        delete made;
    }
    Day& day = page->days[d.daynum % kPageDays];
    uint8_t state = day.state.load(std::memory_order_acquire);
    if (state == kKept && same_fields(day.date, d)) return day.date;
    // The exchange makes one thread the sole writer of the day. A thread that finds the day being
    // written does not wait but goes on to the pool, so equal dates can sit at two addresses:
    // compare dates by their fields, not by their pointers.
    if (state == kEmpty && day.state.compare_exchange_strong(state, kWriting, std::memory_order_acquire)) {
      day.date = d;
      // The release store comes after the copy, so a reader that sees kKept can read the date
      // without a lock.
      day.state.store(kKept, std::memory_order_release);
      return day.date;
    }
  }
  // Takes what the pages cannot: incomplete dates, day numbers outside their range, a day whose
  // stored fields differ and a day that is being written. The key packs all six fields, so a
  // missing part also tells two dates apart.
  return Shared<CalendarDate>::get(
      d, {uint64_t{d.year} | uint64_t{d.month} << 16 | uint64_t{d.day} << 32 |
              uint64_t{d.weekday} << 48,
          uint64_t{d.yearday} | uint64_t{static_cast<uint32_t>(d.daynum)} << 16});
}

std::string time_text(const TimeOfDay& t) {
  std::string s;
  append_int(s, t.hour, 2);
  s += ':';
  append_int(s, t.minute, 2);
  s += ':';
  append_int(s, t.second, 2);
  return s;
}

std::string date_text(const CalendarDate& d) {
  std::string s;
  if (d.year != kTimeMissing) {
    append_int(s, d.year, 4);
    s += '-';
  }
  // Months are held from 0, so June is 5 and prints as "06". The month is written in every case,
  // and each dash goes with the optional part beside it, so no stray dash is left when the year or
  // day is missing.
  append_int(s, d.month + 1, 2);
  if (d.day != kTimeMissing) {
    s += '-';
    append_int(s, d.day, 2);
  }
  return s;
}

}  // namespace

// The value keeps a pointer to the shared copy and not to t, so the argument may be a temporary or
// a local, as in the constructor below.
TValTime::TValTime(const TimeOfDay& t) : m_value(&shared_time(t)) {}
TValTime::TValTime(uint16_t hour, uint16_t minute, uint16_t second) {
  TimeOfDay t;
  t.set(hour, minute, second);
  m_value = &shared_time(t);
}
std::unique_ptr<TVal> TValTime::dup() const {
  // Looks the time up again and finds the shared copy, so a duplicate costs one small object and
  // no second TimeOfDay.
  return std::make_unique<TValTime>(*m_value);
}
std::string TValTime::get_text() const { return time_text(*m_value); }
int TValTime::compare_same(const TVal& other) const {
  return three_way(m_value->seconds,
                   static_cast<const TValTime&>(other).m_value->seconds);
}

TValDate::TValDate(const CalendarDate& d) : m_value(&shared_date(d)) {}
TValDate::TValDate(uint16_t year, uint16_t month, uint16_t day) {
  CalendarDate d;
  d.set(year, month, day);
  m_value = &shared_date(d);
}
std::unique_ptr<TVal> TValDate::dup() const {
  return std::make_unique<TValDate>(*m_value);
}
std::string TValDate::get_text() const { return date_text(*m_value); }
int TValDate::compare_same(const TVal& other) const {
  return three_way(m_value->daynum,
                   static_cast<const TValDate&>(other).m_value->daynum);
}

std::unique_ptr<TVal> TValTimepoint::dup() const {
  return std::make_unique<TValTimepoint>(m_value);
}
std::string TValTimepoint::get_text() const {
  CalendarDate d;
  TimeOfDay t;
  // The last argument asks for UTC here, while TValTimepointMaker passes false for local time.
  // Stored text therefore does not depend on the time zone of the machine that writes it.
  if (!split_timepoint(m_value, d, t, true)) return {};
  return date_text(d) + 'T' + time_text(t);
}
int TValTimepoint::compare_same(const TVal& other) const {
  return three_way(m_value, static_cast<const TValTimepoint&>(other).m_value);
}

const TVal& emptyval_from_typecode(int code) {
  // The first call builds all ten values, whichever code it asks for, and later calls return the
  // same objects. The url, e-mail and person ones still report tc_string from get_type, so the
  // code passed in cannot be read back from them.
  static const TValVoid kVoid;
  static const TValString kString("");
  static const TValUrl kUrl("");
  static const TValEmail kEmail("");
  static const TValPerson kPerson("");
  static const TValInt kInt(0);
  static const TValNum kNum(0.0);
  static const TValTime kTime(0, 0, 0);
  static const TValDate kDate(0, 0, 0);
  static const TValTimepoint kTimepoint(0);
  switch (code) {
    case tc_void: return kVoid;
    case tc_string: return kString;
    case tc_int: return kInt;
    case tc_num: return kNum;
    case tc_time: return kTime;
    case tc_date: return kDate;
    case tc_timepoint: return kTimepoint;
    case tc_url: return kUrl;
    case tc_email: return kEmail;
    case tc_person: return kPerson;
    default: DEMAND_FAILED("no tval for type code");
  }
}

namespace {

// The value of a parsed kind (int, num, time, date, timepoint) built in
// room; NULL when the text does not parse.
TVal* parse_at(void* room, std::string_view text, int code) {
  // Guards the placement new below: a class that outgrew the room would write past the caller's
  // buffer. An owned string is not built here, as its std::string would not fit beside the other
  // members.
  static_assert(sizeof(TValDate) <= kTValRoom && sizeof(TValTime) <= kTValRoom &&
                sizeof(TValTimepoint) <= kTValRoom && sizeof(TValNum) <= kTValRoom &&
                sizeof(TValInt) <= kTValRoom && sizeof(TValString) <= kTValRoom);
  switch (code) {
    case tc_int: {
      double v;
      if (!parse_number(text, v)) return nullptr;
      v = std::trunc(v);
      // The range is tested after truncation, so 2147483647.9 is accepted as 2147483647 and
      // 2147483648 is refused. The test must precede the cast, which is undefined for a double
      // outside the range. Written as a negation, it would turn away a NaN too.
      if (!(v >= -2147483648.0 && v <= 2147483647.0)) return nullptr;
      return new (room) TValInt(static_cast<int32_t>(v));
    }
    case tc_num: {
      double v;
      if (!parse_number(text, v)) return nullptr;
      return new (room) TValNum(v);
    }
    case tc_time: {
      TimeOfDay t;
      if (!parse_time(text, t)) return nullptr;
      return new (room) TValTime(t);
    }
    case tc_date: {
      // Built once and copied into d for each call, so that every parse starts from 1 January 1900
      // and not from what an earlier text left behind.
      static const CalendarDate kStart = [] {
        CalendarDate d;
        d.set(1900, 0, 1);
        return d;
      }();
      CalendarDate d = kStart;
      if (!parse_date(text, d)) return nullptr;
      return new (room) TValDate(d);
    }
    case tc_timepoint: {
      const UTCtime t{NullableText(text)};
      // A result of 0 stands for no time, so a text that names the first second of 1970 is refused
      // just like one that cannot be read.
      if (t.value() == 0) return nullptr;
      return new (room) TValTimepoint(t.value());
    }
    default:
      return nullptr;
  }
}

}  // namespace

TVal* eval_str_at(void* room, const char* text, int code) {
  // The code is checked before the text, so a bad code is a demand failure even when the text is
  // NULL.
  if (code < 0 || code >= kTypeCodeCount)
    DEMAND_FAILED("unknown type to evaluate");
  if (text == nullptr) return nullptr;
  switch (code) {
    case tc_void: return nullptr;
    case tc_string: return new (room) TValString(text);
    case tc_url: return new (room) TValUrl(text);
    case tc_email: return new (room) TValEmail(text);
    case tc_person: return new (room) TValPerson(text);
    default: return parse_at(room, text, code);
  }
}

std::unique_ptr<TVal> eval_str(NullableText text, int code) {
  if (code < 0 || code >= kTypeCodeCount)
    DEMAND_FAILED("unknown type to evaluate");
  if (text.is_null() || code == tc_void) return nullptr;
  switch (code) {
    case tc_string:
    case tc_url:
    case tc_email:
    case tc_person:
      // One class serves all four string kinds: the code leaves no trace in the value, so the
      // caller must remember it to choose the maker.
      return std::make_unique<TValStringOwned>(text.view());
    default: {
      alignas(TVal*) unsigned char room[kTValRoom];
      TVal* v = parse_at(room, text.view(), code);
      if (v == nullptr) return nullptr;
      // The value parsed on the stack is moved to the heap by dup, which lets both eval functions
      // share parse_at. It was made by placement new, so its destructor is called by hand and the
      // room is not deleted.
      std::unique_ptr<TVal> copy = v->dup();
      v->~TVal();
      return copy;
    }
  }
}

// ---------------------------------------------------------------- numbers

const NumLocale& default_numlocale() {
  static const NumLocale kDefault;
  return kDefault;
}

namespace {

bool starts_with_at(std::string_view s, size_t pos, std::string_view p) {
  // Callers step forward by p.size() after a match, so an empty symbol or separator must not
  // match: it would count as read without using up any text. pos must not exceed the length of s,
  // or substr throws.
  return !p.empty() && s.substr(pos, p.size()) == p;
}

// The first group size of a grouping text; 0 when it groups nothing.
int first_group(const std::string& grouping) {
  if (grouping.empty()) return 0;
  // The cast fixes the sign whatever char is on the platform: bytes from 128 up become negative
  // and mean no grouping, as 0 and 127 do. "\3" gives 3.
  const int g = static_cast<signed char>(grouping[0]);
  return (g <= 0 || g == 127) ? 0 : g;
}

}  // namespace

namespace {

// Digits with at most one decimal point between digits, no longer than
// what parse_number reads: the form files hold nearly always, which reads
// to the same value without the buffer. False for anything else.
bool parse_plain_number(std::string_view s, const NumLocale& L,
                        size_t max_chars, double& value) {
  const size_t n = s.size();
  // The length limit matches the one on buf in parse_number, so a long number does not get through
  // here that the full reader would refuse.
  if (n == 0 || n > max_chars || L.decimal_point != ".") return false;
  if (s[0] < '0' || s[0] > '9' || s[n - 1] < '0' || s[n - 1] > '9')
    return false;
  bool point = false;
  // The digits as one integer and the count after the point.
  uint64_t digits = static_cast<uint64_t>(s[0] - '0');
  int decimals = 0;
  for (size_t i = 1; i < n; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
      decimals += point ? 1 : 0;
      continue;
    }
    if (c != '.' || point) return false;
    point = true;
  }
  // Up to 15 digits the integer and the power of ten are exact doubles, and
  // one correctly rounded division gives the double nearest the text, as
  // from_chars does.
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // "12.34" gives digits 1234 and decimals 2, hence 1234 / 100. A digit must stand before the
  // point, so decimals is at most 14 here and stays inside the table.
  if (n - (point ? 1 : 0) <= 15) {
    value = static_cast<double>(digits) / kPowers[decimals];
    return true;
  }
  const auto r = std::from_chars(s.data(), s.data() + n, value);
  return r.ec == std::errc() && r.ptr == s.data() + n;
}

}  // namespace

// Rewrites the typed text into buf in the form from_chars reads, then converts it. "($1,234.50)"
// becomes "-1234.50": the parenthesis gives the minus, the symbol and separator are dropped. value
// is set on success alone, so a caller's earlier value survives a refused text.
bool parse_number(std::string_view s, double& value) {
  const NumLocale& L = default_numlocale();
  constexpr size_t kMaxBuf = 31;
  if (parse_plain_number(s, L, kMaxBuf, value)) return true;
  const int gsize = first_group(L.grouping);
  std::string buf;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && is_white(s[i])) ++i;

  // What may stand before the first digit, each at most once.
  bool sign = false, paren = false, symbol = false;
  // The sign and the symbol may come in either order, so "-$5" and "$-5" both read as -5. A sign
  // and a parenthesis exclude each other, as both would write a minus. A plus is not copied,
  // because from_chars does not take one at the front.
  for (;;) {
    if (i >= n) break;
    if ((s[i] == '+' || s[i] == '-') && !sign && !paren) {
      sign = true;
      if (s[i] == '-') buf += '-';
      ++i;
    } else if (s[i] == '(' && !paren && !sign) {
      paren = true;
      buf += '-';
      ++i;
    } else if (!symbol && L.p_cs_precedes &&
               starts_with_at(s, i, L.currency_symbol)) {
      symbol = true;
      i += L.currency_symbol.size();
    } else {
      break;
    }
  }

  bool digits = false, point = false, exponent = false;
  bool had_sep = false, int_closed = false;
  int group = 0;
  // The integer part ends: the last group after a separator must be full.
  auto close_int = [&] {
    if (int_closed) return true;
    int_closed = true;
    return !had_sep || group == gsize;
  };
  while (i < n) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      buf += c;
      if (!exponent) digits = true;
      if (!point && !exponent) ++group;
      ++i;
    } else if (!exponent && !point && digits && gsize > 0 &&
               starts_with_at(s, i, L.thousands_sep)) {
      // A group between two separators must be full: "1,23,456" fails at its second comma with a
      // group of 2. The first group is not measured, so "1234,567" reads as 1234567. The last
      // group is checked by close_int.
      if (had_sep && group != gsize) return false;
      had_sep = true;
      group = 0;
      i += L.thousands_sep.size();
    } else if (!exponent && !point && starts_with_at(s, i, L.decimal_point)) {
      if (!close_int()) return false;
      buf += '.';
      point = true;
      i += L.decimal_point.size();
    } else if (!exponent && (digits || point) && (c == 'E' || c == 'e')) {
      if (!close_int()) return false;
      buf += 'E';
      exponent = true;
      ++i;
      // Here a plus may be copied, since from_chars accepts a sign of either kind after the
      // exponent mark.
      if (i < n && (s[i] == '+' || s[i] == '-')) buf += s[i++];
    } else {
      break;
    }
  }
  if (!close_int()) return false;

  bool percent = false, closed = false;
  // One kind of ending is accepted, and then the text must stop: "5%" and "5 " are read, but "5% "
  // is refused. An ending without digits before it is refused as well.
  if (i < n) {
    if (!digits) return false;
    const char c = s[i];
    if (is_white(c)) {
      while (i < n && is_white(s[i])) ++i;
    } else if (c == ')' && paren) {
      closed = true;
      ++i;
    } else if (c == '%') {
      percent = true;
      ++i;
    } else if (!symbol && !L.p_cs_precedes &&
               starts_with_at(s, i, L.currency_symbol)) {
      i += L.currency_symbol.size();
    } else {
      return false;
    }
    if (i < n) return false;
  }
  if (paren && !closed) return false;
  if (buf.size() > kMaxBuf) return false;

  double v = 0;
  const auto r = std::from_chars(buf.data(), buf.data() + buf.size(), v);
  // Besides numbers out of range, this refuses an unfinished exponent: for "1E" from_chars reads
  // the 1 and stops before the E, short of the end. An empty text fails here too.
  if (r.ec != std::errc() || r.ptr != buf.data() + buf.size()) return false;
  if (percent) {
    // Re-read at twelve decimals, so that 7% is 0.07 and not 0.07000000001.
    char pbuf[400];
    const auto p = std::to_chars(pbuf, pbuf + sizeof pbuf, v / 100,
                                 std::chars_format::fixed, 12);
    if (p.ec != std::errc()) return false;
    std::from_chars(pbuf, p.ptr, v);
  }
  value = v;
  return true;
}

// ---------------------------------------------------------------- makers

bool TValMaker::set_format(const char* format) {
  return format == nullptr || *format == '\0';
}

const char* TValStringMaker::make_str(const TVal& tval) {
  // The url, e-mail and person makers inherit this, so they too expect tc_string values and not
  // their own type code.
  DEMAND(tval.get_type() == tc_string);
  const char* text = static_cast<const TValString&>(tval).text();
  if (!text) return "";
  // Without upper-casing, the answer points straight at the value's text and no copy is made, so
  // it lasts no longer than that text does.
  if (!(m_options & opt_upper)) return text;
  m_buf = str_upper(text);
  return m_buf.c_str();
}

bool TValStringMaker::set_format(const char* format) {
  // Any text other than exactly "UC" is accepted and turns upper-casing off, so this maker refuses
  // no format.
  m_options = (format && std::strcmp(format, "UC") == 0) ? opt_upper : 0;
  return true;
}

// Works on local copies and stores them at the end, so each early return leaves the maker as it
// was. "$(#,#.##)" gives currency, parentheses, grouping and precision 2, and -1234.5 then shows
// as "($1,234.50)".
bool TValNumberMaker::set_format(const char* format) {
  NumLocale loc;
  int precision = -1;
  unsigned flags = 0;
  std::string_view s = format ? format : "";
  if (!s.empty()) {
    if (s.front() == '$') {
      flags |= nf_currency;
      s.remove_prefix(1);
    } else if (s.substr(0, 3) == loc.int_curr_symbol.substr(0, 3)) {
      flags |= nf_currency | nf_intl;
      s.remove_prefix(3);
    }
    // A bare "$" or "USD" skips the body and keeps the built-in currency rules: 1234.5 shows as
    // "$1,234.50". With "$#" the body decides, and as it has no comma and no point the same number
    // shows as "$1234.5".
    if (!(flags & nf_currency) || !s.empty()) {
      if (!s.empty() && s.front() == '(') {
        if (s.back() != ')' || s.size() < 2) return false;
        flags |= nf_parens;
        s = s.substr(1, s.size() - 2);
      } else if (!s.empty() && s.back() == ')') {
        return false;
      }
      if (!s.empty() && s.back() == '%') {
        if (flags & nf_currency) return false;
        flags |= nf_percent;
        s.remove_suffix(1);
      }
      size_t k = 0;
      // The number of "#" before the point has no effect, and a comma anywhere among them turns
      // grouping on; group sizes come from the locale.
      for (; k < s.size() && (s[k] == '#' || s[k] == ','); ++k)
        if (s[k] == ',') flags |= nf_grouping;
      if (k < s.size()) {
        if (s[k] != '.') return false;
        ++k;
        int hashes = 0;
        for (; k < s.size() && s[k] == '#'; ++k) ++hashes;
        if (k < s.size()) return false;
        precision = hashes;
        if (hashes == 0) flags |= nf_point;
      }
      if (flags & nf_currency) {
        // The locale fields are signed bytes, so a longer run of "#" is held at 127 instead of
        // wrapping to a negative. The -1 of a body without a point passes through and makes
        // fixed_text drop the zeros at the end.
        const auto digits = static_cast<int8_t>(std::min(precision, 127));
        if (flags & nf_intl) {
          loc.int_frac_digits = digits;
        } else {
          loc.frac_digits = digits;
        }
        if (!(flags & nf_grouping)) loc.mon_grouping = "\x7f";
        // Without parentheses the negative takes over the sign position of the positive, 3, which
        // puts the minus before the symbol: -5 with "$#" shows as "-$5".
        loc.n_sign_posn = (flags & nf_parens) ? 0 : loc.p_sign_posn;
      }
    }
  }
  m_locale = loc;
  m_precision = precision;
  m_flags = flags;
  return true;
}

namespace {

// Inserts separators into the integer part of a plain digit text.
std::string group_digits(const std::string& digits, const std::string& grouping,
                         const std::string& sep) {
  std::string out;
  int size = first_group(grouping);
  if (size == 0 || sep.empty()) return digits;
  size_t gi = 0;
  int count = 0;
  for (size_t k = digits.size(); k-- > 0;) {
    // The separator goes in when a further digit is about to be placed, so "123" gets no leading
    // comma and "1234567" becomes "1,234,567". A size of 0 ends the grouping for the remaining
    // digits.
    if (size > 0 && count == size) {
      out.insert(0, sep);
      count = 0;
      // The last group size repeats; 127 stops grouping.
      if (gi + 1 < grouping.size() && grouping[gi + 1] != 0) {
        ++gi;
        const int g = static_cast<signed char>(grouping[gi]);
        size = (g == 127 || g < 0) ? 0 : g;
      }
    }
    out.insert(out.begin(), digits[k]);
    ++count;
  }
  return out;
}

}  // namespace

const char* TValNumberMaker::render(double x, bool integral) {
  const NumLocale& L = m_locale;
  const bool currency = m_flags & nf_currency;
  const bool intl = m_flags & nf_intl;
  int precision;
  const std::string* point;
  const std::string* sep;
  const std::string* grouping;
  static const std::string kNoGrouping = "\x7f";
  if (currency) {
    // The currency branch ignores integral, so an int of 5 under "$" shows as "$5.00". In the
    // other branch an int has no decimals, whatever precision the format gave.
    precision = intl ? L.int_frac_digits : L.frac_digits;
    point = &L.mon_decimal_point;
    sep = &L.mon_thousands_sep;
    grouping = &L.mon_grouping;
  } else {
    if (m_flags & nf_percent) x *= 100;
    precision = integral ? 0 : m_precision;
    point = &L.decimal_point;
    sep = &L.thousands_sep;
    grouping = (m_flags & nf_grouping) ? &L.grouping : &kNoGrouping;
  }

  std::string body;
  const bool finite = std::isfinite(x);
  const std::string text = fixed_text(std::fabs(x), precision);
  const size_t dot = text.find('.');
  std::string int_part = text.substr(0, dot);
  std::string frac_part =
      dot == std::string::npos ? std::string() : text.substr(dot + 1);
  // Magnitudes whose integer part would not fit are shown in exponent form.
  constexpr size_t kMaxIntPart = 31;
  bool negative = std::signbit(x) && x != 0;
  std::string grouped = group_digits(int_part, *grouping, *sep);
  // The length includes the separators: 24 digits with 7 commas make 31 characters and stay, 25
  // digits with 8 commas make 33 and change form. Infinities and NaN take this branch too and come
  // out as "inf" or "nan".
  if (!finite || grouped.size() > kMaxIntPart) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x),
                                 std::chars_format::scientific, 6);
    body.assign(buf, r.ptr);
  } else {
    body = std::move(grouped);
    if (!frac_part.empty() || (m_flags & nf_point)) body += *point;
    body += frac_part;
    // A value that rounds to zero shows no sign.
    if (int_part.find_first_not_of('0') == std::string::npos &&
        frac_part.find_first_not_of('0') == std::string::npos)
      negative = false;
  }

  std::string& out = m_buf;
  out.clear();
  if (!currency) {
    if (negative) {
      out = (m_flags & nf_parens) ? "(" + body + ")" : "-" + body;
    } else {
      out = body;
    }
    if (m_flags & nf_percent) out += '%';
    return out.c_str();
  }

  const std::string& symbol = intl ? L.int_curr_symbol : L.currency_symbol;
  const bool precedes = negative ? L.n_cs_precedes : L.p_cs_precedes;
  const bool spaced = intl || (negative ? L.n_sep_by_space : L.p_sep_by_space);
  const int posn = negative ? L.n_sign_posn : L.p_sign_posn;
  const std::string& sign = negative ? L.negative_sign : L.positive_sign;
  const std::string space = spaced ? " " : "";
  // Positions 3 and 4 tie the sign to the symbol, before or after it, and so are settled before
  // the symbol joins the number. Positions 0 to 2 wrap the whole text in the switch below:
  // parentheses, sign in front, sign behind.
  std::string sym = symbol;
  if (posn == 3) sym = sign + symbol;
  if (posn == 4) sym = symbol + sign;
  const std::string both = precedes ? sym + space + body : body + space + sym;
  switch (posn) {
    case 0: out = "(" + both + ")"; break;
    case 1: out = sign + both; break;
    case 2: out = both + sign; break;
    default: out = both; break;
  }
  return out.c_str();
}

const char* TValIntMaker::make_str(const TVal& tval) {
  DEMAND(tval.get_type() == tc_int);
  return render(static_cast<const TValInt&>(tval).value(), true);
}

const char* TValNumMaker::make_str(const TVal& tval) {
  DEMAND(tval.get_type() == tc_num);
  return render(static_cast<const TValNum&>(tval).value(), false);
}

bool TValChronMaker::set_format(const char* format) {
  if (format == nullptr || *format == '\0') {
    m_format = default_format();
    return true;
  }
  // Compiled into a local first, so that a refused format leaves m_format usable and unchanged.
  CompiledFormat compiled{};
  if (!compile_datetime_format(compiled, format)) return false;
  m_format = compiled;
  return true;
}

const char* TValChronMaker::render(const CalendarDate& date,
                                   const TimeOfDay& time) {
  render_datetime(m_buf, m_format.data(), date, time);
  return m_buf.c_str();
}

// Each derived constructor calls use_default itself. While the base constructor runs, a virtual
// call would not reach this override, so the default cannot be fetched there.
const CompiledFormat& TValTimeMaker::default_format() const {
  return timefmt_scanner().time_default();
}
const CompiledFormat& TValDateMaker::default_format() const {
  return timefmt_scanner().date_default();
}
const CompiledFormat& TValTimepointMaker::default_format() const {
  return timefmt_scanner().timepoint_default();
}

const char* TValTimeMaker::make_str(const TVal& tval) {
  DEMAND(tval.get_type() == tc_time);
  CalendarDate date;
  // render takes both a date and a time, so a fixed date fills in for the missing half;
  // TValDateMaker does the same with midnight.
  date.set(1900, 0, 0);
  return render(date, static_cast<const TValTime&>(tval).value());
}

const char* TValDateMaker::make_str(const TVal& tval) {
  DEMAND(tval.get_type() == tc_date);
  TimeOfDay time;
  time.set(0, 0, 0);
  return render(static_cast<const TValDate&>(tval).value(), time);
}

const char* TValTimepointMaker::make_str(const TVal& tval) {
  DEMAND(tval.get_type() == tc_timepoint);
  const int64_t t = static_cast<const TValTimepoint&>(tval).value();
  CalendarDate date;
  TimeOfDay time;
  // Zero is caught before the split, which would otherwise turn the mark for no time into a date
  // around the start of 1970.
  if (t == 0 || !split_timepoint(t, date, time, false)) return "";
  return render(date, time);
}

std::unique_ptr<TValMaker> maker_from_typecode(int code) {
  std::unique_ptr<TValMaker> m;
  switch (code) {
    case tc_void: m = std::make_unique<TValVoidMaker>(); break;
    case tc_string: m = std::make_unique<TValStringMaker>(); break;
    case tc_int: m = std::make_unique<TValIntMaker>(); break;
    case tc_num: m = std::make_unique<TValNumMaker>(); break;
    case tc_time: m = std::make_unique<TValTimeMaker>(); break;
    case tc_date: m = std::make_unique<TValDateMaker>(); break;
    case tc_timepoint: m = std::make_unique<TValTimepointMaker>(); break;
    case tc_url: m = std::make_unique<TValUrlMaker>(); break;
    case tc_email: m = std::make_unique<TValEmailMaker>(); break;
    case tc_person: m = std::make_unique<TValPersonMaker>(); break;
    default: DEMAND_FAILED("no maker for type code");
  }
  // Runs through the virtual set_format, so each kind resets itself to its own default: no flags
  // for numbers, no upper-casing for strings, the scanner's default for times and dates.
  m->set_format(nullptr);
  return m;
}
