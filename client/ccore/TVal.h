// TVal.h: typed values and the makers that show them.
//
// Every cell of a list, every column of the list directory and every default
// value of a sort field is a TVal: void, string, int, num, time, date or
// timepoint. Url, e-mail and person columns hold string values; their type
// codes only choose the maker and the viewer. eval_str turns typed text into
// a value; a TValMaker turns the values of one type into display text with a
// per-column format. Type codes and names come from one table.
//
// Ownership: whoever creates a value deletes it (values are handed out as
// std::unique_ptr), except the shared empty values of
// emptyval_from_typecode, which live for the whole run. A TValString refers
// to a text that someone else keeps alive; every other string value owns its
// text (TValStringOwned), and so does every duplicate.
//
// Threads: values are plain data. A maker keeps its display text in itself,
// so one maker is used by one thread at a time; the text it answers is valid
// until its next make_str.
//
// Numbers are read and written the same under every locale: the program's
// own files must load wherever they are opened.
#ifndef QUARNEL_CCORE_TVAL_H_
#define QUARNEL_CCORE_TVAL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "client/ccore/timemaker.h"
#include "core/utils.h"

enum TypeCode : int {
  tc_void = 0,
  tc_string = 1,
  tc_int = 2,
  tc_num = 3,
  tc_time = 4,
  tc_date = 5,
  tc_timepoint = 6,
  tc_url = 7,
  tc_email = 8,
  tc_person = 9,
};
inline constexpr int kTypeCodeCount = 10;

// The table's name of a code; NULL when no row has that code.
const char* typename_from_typecode(int code);
// The code whose name equals the text exactly; tc_void when none does.
int typecode_from_typename(NullableText name);

// ---------------------------------------------------------------- values

class TVal {
 public:
  TVal() = default;
  TVal(const TVal&) = delete;
  TVal& operator=(const TVal&) = delete;
  virtual ~TVal() = default;

  // Negative, zero or positive as this value sorts before, with or after
  // other. Values of different type codes sort by type code.
  int compare(const TVal& other) const;
  // The type code; tc_string for every string kind.
  virtual int get_type() const { return tc_void; }
  // A new copy. String kinds give a TValStringOwned.
  // REQUIRES: not a void value (demand failure "TVal::dup() const?").
  virtual std::unique_ptr<TVal> dup() const;
  // The canonical text form, as the list files store it.
  virtual std::string get_text() const { return {}; }

 protected:
  // REQUIRES: other.get_type() == get_type().
  virtual int compare_same(const TVal& other) const;
};

class TValVoid : public TVal {};

// A string that refers to text owned elsewhere; the text may be NULL.
class TValString : public TVal {
 public:
  // REQUIRES: text outlives the value.
  explicit TValString(const char* text) : m_text(text) {}

  const char* text() const { return m_text; }
  int get_type() const override { return tc_string; }
  std::unique_ptr<TVal> dup() const override;
  std::string get_text() const override { return m_text ? m_text : ""; }

 protected:
  int compare_same(const TVal& other) const override;
  const char* m_text;
};

// A string value that owns a copy of its text.
class TValStringOwned : public TValString {
 public:
  explicit TValStringOwned(const char* text);
  explicit TValStringOwned(std::string_view text);

 private:
  std::string m_own;
};

class TValUrl : public TValString {
 public:
  using TValString::TValString;
};
class TValEmail : public TValString {
 public:
  using TValString::TValString;
};
class TValPerson : public TValString {
 public:
  using TValString::TValString;
};

class TValInt : public TVal {
 public:
  explicit TValInt(int32_t n) : m_value(n) {}
  int32_t value() const { return m_value; }
  // In place: a row's pseudo-cells change their number, not their address.
  void set_value(int32_t n) { m_value = n; }
  int get_type() const override { return tc_int; }
  std::unique_ptr<TVal> dup() const override;
  std::string get_text() const override;

 protected:
  int compare_same(const TVal& other) const override;

 private:
  int32_t m_value;
};

class TValNum : public TVal {
 public:
  explicit TValNum(double x) : m_value(x) {}
  double value() const { return m_value; }
  int get_type() const override { return tc_num; }
  std::unique_ptr<TVal> dup() const override;
  // Six decimals: 1.5 gives "1.500000".
  std::string get_text() const override;

 protected:
  int compare_same(const TVal& other) const override;

 private:
  double m_value;
};

// A time or a date refers to a copy shared by every equal one, kept for
// the whole run: a value then fits a cell's room (kTValRoom), and a list
// holds few distinct times and dates however many cells it has.
class TValTime : public TVal {
 public:
  explicit TValTime(const TimeOfDay& t);
  TValTime(uint16_t hour, uint16_t minute, uint16_t second);
  const TimeOfDay& value() const { return *m_value; }
  int get_type() const override { return tc_time; }
  std::unique_ptr<TVal> dup() const override;
  // "hh:mm:ss".
  std::string get_text() const override;

 protected:
  int compare_same(const TVal& other) const override;

 private:
  const TimeOfDay* m_value;
};

class TValDate : public TVal {
 public:
  explicit TValDate(const CalendarDate& d);
  // month is 0..11.
  TValDate(uint16_t year, uint16_t month, uint16_t day);
  const CalendarDate& value() const { return *m_value; }
  int get_type() const override { return tc_date; }
  std::unique_ptr<TVal> dup() const override;
  // "yyyy-mm-dd"; a missing year or day is left out ("06-27", "2006-06"),
  // so that the text reads back as the same date.
  std::string get_text() const override;

 protected:
  int compare_same(const TVal& other) const override;

 private:
  const CalendarDate* m_value;
};

// Seconds since 1970-01-01 00:00:00 UTC; 0 means no time.
class TValTimepoint : public TVal {
 public:
  explicit TValTimepoint(int64_t t) : m_value(t) {}
  int64_t value() const { return m_value; }
  int get_type() const override { return tc_timepoint; }
  std::unique_ptr<TVal> dup() const override;
  // "%Y-%m-%dT%H:%M:%S" in UTC; "" for a time the system cannot convert.
  std::string get_text() const override;

 protected:
  int compare_same(const TVal& other) const override;

 private:
  int64_t m_value;
};

// The shared empty value of a type (not owned).
// REQUIRES: 0 <= code < kTypeCodeCount ("no tval for type code").
const TVal& emptyval_from_typecode(int code);

// A new value parsed from typed text; NULL when the text is NULL or does not
// parse, or the code is tc_void. String kinds copy the text. Int and num go
// through parse_number (an int is truncated toward zero and must fit in 32
// bits); time and date through parse_time and parse_date; a timepoint is
// read as a UTCtime text and must not be 0.
// REQUIRES: 0 <= code < kTypeCodeCount ("unknown type to evaluate").
std::unique_ptr<TVal> eval_str(NullableText text, int code);

// Room enough for any value that eval_str_at builds.
inline constexpr std::size_t kTValRoom = 16;
// eval_str without the heap: builds the value in room (kTValRoom bytes,
// aligned as a pointer) and returns it, or NULL with nothing built. String
// kinds refer to the text, which must outlive the value. The caller ends
// the value with ~TVal().
// REQUIRES: 0 <= code < kTypeCodeCount ("unknown type to evaluate").
TVal* eval_str_at(void* room, const char* text, int code);

// ---------------------------------------------------------------- numbers

// Number-formatting conventions, with the members and meanings of the C
// library's lconv. char members are signed bytes; 127 in a grouping text
// means no (further) grouping.
struct NumLocale {
  std::string decimal_point = ".";
  std::string thousands_sep = ",";
  std::string grouping = "\3";
  std::string int_curr_symbol = "USD";
  std::string currency_symbol = "$";
  std::string mon_decimal_point = ".";
  std::string mon_thousands_sep = ",";
  std::string mon_grouping = "\3";
  std::string positive_sign;
  std::string negative_sign = "-";
  int8_t int_frac_digits = 2;
  int8_t frac_digits = 2;
  int8_t p_cs_precedes = 1;
  int8_t p_sep_by_space = 0;
  int8_t n_cs_precedes = 1;
  int8_t n_sep_by_space = 0;
  int8_t p_sign_posn = 3;
  int8_t n_sign_posn = 0;
};

// The built-in conventions; number parsing always uses them.
const NumLocale& default_numlocale();

// Reads a typed number with the default conventions: a sign or parentheses,
// the currency symbol, thousands separators between groups of three, a
// decimal point, an exponent, a trailing "%" (divides by 100). False when
// the text is not such a number or does not fit a double.
bool parse_number(std::string_view text, double& value);

// ---------------------------------------------------------------- makers

class TValMaker {
 public:
  explicit TValMaker(int typecode) : m_typecode(typecode) {}
  TValMaker(const TValMaker&) = delete;
  TValMaker& operator=(const TValMaker&) = delete;
  virtual ~TValMaker() = default;

  // The display text of a value; never NULL; valid until the next call.
  // REQUIRES: the value is of the maker's value type (a demand failure).
  virtual const char* make_str(const TVal& tval) = 0;
  int type_code() const { return m_typecode; }
  const char* type_name() const { return typename_from_typecode(m_typecode); }
  // Takes a format or option text; NULL or "" selects the default. False,
  // with the previous format kept, when the text is refused. The base
  // accepts only NULL or "".
  virtual bool set_format(const char* format);
  // True for the string makers: an empty cell is then an empty value.
  virtual bool is_textual() const { return false; }

 private:
  int m_typecode;
};

class TValVoidMaker : public TValMaker {
 public:
  TValVoidMaker() : TValMaker(tc_void) {}
  const char* make_str(const TVal&) override { return ""; }
};

// Strings as they are, or upper-cased with the option text "UC".
class TValStringMaker : public TValMaker {
 public:
  explicit TValStringMaker(int typecode = tc_string) : TValMaker(typecode) {}
  const char* make_str(const TVal& tval) override;
  bool set_format(const char* format) override;
  bool is_textual() const override { return true; }

 private:
  enum { opt_upper = 1 };
  std::string m_buf;
  unsigned m_options = 0;
};

class TValUrlMaker : public TValStringMaker {
 public:
  TValUrlMaker() : TValStringMaker(tc_url) {}
};
class TValEmailMaker : public TValStringMaker {
 public:
  TValEmailMaker() : TValStringMaker(tc_email) {}
};
class TValPersonMaker : public TValStringMaker {
 public:
  TValPersonMaker() : TValStringMaker(tc_person) {}
};

// What the int and num makers share: the number format language.
//   [$ | USD] [(] body [%] [)]   body: "#" and "," [. "#"...]
// "," turns on grouping, the "#" after the point are the precision, a point
// alone always shows the point, parentheses show negatives in parentheses,
// "%" multiplies by 100; a currency mark uses the currency conventions.
class TValNumberMaker : public TValMaker {
 public:
  bool set_format(const char* format) override;

 protected:
  explicit TValNumberMaker(int typecode) : TValMaker(typecode) {}
  const char* render(double x, bool integral);

 private:
  enum Flags : unsigned {
    nf_currency = 1,
    nf_intl = 2,
    nf_parens = 4,
    nf_percent = 8,
    nf_grouping = 16,
    nf_point = 32,
  };
  std::string m_buf;
  NumLocale m_locale;
  int m_precision = -1;
  unsigned m_flags = 0;
};

class TValIntMaker : public TValNumberMaker {
 public:
  TValIntMaker() : TValNumberMaker(tc_int) {}
  const char* make_str(const TVal& tval) override;
};

class TValNumMaker : public TValNumberMaker {
 public:
  TValNumMaker() : TValNumberMaker(tc_num) {}
  const char* make_str(const TVal& tval) override;
};

// Makers of times, dates and timepoints: a compiled date and time format.
class TValChronMaker : public TValMaker {
 public:
  bool set_format(const char* format) override;
  virtual const CompiledFormat& default_format() const = 0;

 protected:
  explicit TValChronMaker(int typecode) : TValMaker(typecode) {}
  const char* render(const CalendarDate& date, const TimeOfDay& time);
  // Constructors call this once the default is known.
  void use_default() { m_format = default_format(); }

 private:
  CompiledFormat m_format{};
  std::string m_buf;
};

class TValTimeMaker : public TValChronMaker {
 public:
  TValTimeMaker() : TValChronMaker(tc_time) { use_default(); }
  const char* make_str(const TVal& tval) override;
  const CompiledFormat& default_format() const override;
};

class TValDateMaker : public TValChronMaker {
 public:
  TValDateMaker() : TValChronMaker(tc_date) { use_default(); }
  const char* make_str(const TVal& tval) override;
  const CompiledFormat& default_format() const override;
};

// Shows a timepoint in local time; a timepoint of 0 shows as "".
class TValTimepointMaker : public TValChronMaker {
 public:
  TValTimepointMaker() : TValChronMaker(tc_timepoint) { use_default(); }
  const char* make_str(const TVal& tval) override;
  const CompiledFormat& default_format() const override;
};

// A new maker of that type with its default format.
// REQUIRES: 0 <= code < kTypeCodeCount ("no maker for type code").
std::unique_ptr<TValMaker> maker_from_typecode(int code);

#endif  // QUARNEL_CCORE_TVAL_H_
