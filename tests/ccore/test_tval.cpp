/*
 * Follows typed values through their whole life: text is read by type code into a TVal, which is
 * compared, copied, written as canonical text and shown by a maker that holds a display format.
 * Unreadable text gives a null value, while a value of the wrong type handed to a maker raises
 * demand_error. Equal times and dates share storage across threads, so some tests build them on
 * four threads at once. Tests that depend on today, TZ or another locale change process-wide state
 * and put it back.
 */
#include "client/ccore/TVal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/ErrorContext.h"

namespace {

// Like the application, take the locale from the environment, so that a run
// under another LC_NUMERIC checks every table of this program.
const bool kLocaleFromEnvironment = std::setlocale(LC_ALL, "") != nullptr;

// The text of eval_str's value, or "NULL".
std::string eval_text(const char* text, int code) {
  // A refusal becomes the word NULL, which keeps it apart from the empty text that an empty
  // tc_string value gives.
  auto v = eval_str(text, code);
  return v ? v->get_text() : "NULL";
}

TEST(TypeTable, NamesAndCodesBothWays) {
  const char* names[] = {"void", "string", "int",  "num",   "time",
                         "date", "timepoint", "url", "email", "person"};
  // The position of a name in the array is its code, so reordering the codes breaks this test.
  for (int code = 0; code < kTypeCodeCount; ++code) {
    EXPECT_STREQ(typename_from_typecode(code), names[code]);
    EXPECT_EQ(typecode_from_typename(names[code]), code);
  }
  // A code out of range gives a null name, while an unknown name gives tc_void, which cannot be
  // told from the name "void" itself. Names must match exactly, including case and trailing
  // blanks.
  EXPECT_EQ(typename_from_typecode(10), nullptr);
  EXPECT_EQ(typename_from_typecode(-1), nullptr);
  EXPECT_EQ(typecode_from_typename("Date"), tc_void);
  EXPECT_EQ(typecode_from_typename("date "), tc_void);
  EXPECT_EQ(typecode_from_typename(nullptr), tc_void);
}

// Integers drop the fraction towards zero, so -1.9 gives -1, and what does not fit in 32 bits is
// refused. Parentheses mean a negative number. After the first comma each group needs exactly
// three digits, so 12345,678 is read and 1,23 is not.
TEST(EvalStr, EveryType) {
  struct Case {
    const char* text;
    int code;
    const char* expected;  // canonical text, or "NULL"
  } cases[] = {
      {"", tc_string, ""},
      {"hello", tc_string, "hello"},
      {"http://example.com/", tc_url, "http://example.com/"},
      {"a@example.com", tc_email, "a@example.com"},
      {"Ann <a@example.com>", tc_person, "Ann <a@example.com>"},
      {"anything", tc_void, "NULL"},
      {"1.9", tc_int, "1"},
      {"-1.9", tc_int, "-1"},
      {"  42  ", tc_int, "42"},
      {"1,234", tc_int, "1234"},
      {"(12)", tc_int, "-12"},
      {"2147483647", tc_int, "2147483647"},
      {"-2147483648", tc_int, "-2147483648"},
      {"2147483648", tc_int, "NULL"},
      {"-2147483649", tc_int, "NULL"},
      {"1e10", tc_int, "NULL"},
      {"12abc", tc_int, "NULL"},
      {"50%", tc_num, "0.500000"},
      {"1,234.5", tc_num, "1234.500000"},
      {"1,234,567.25", tc_num, "1234567.250000"},
      {"(12)", tc_num, "-12.000000"},
      {"$12", tc_num, "12.000000"},
      {"-$12", tc_num, "-12.000000"},
      {"+5", tc_num, "5.000000"},
      {".5", tc_num, "0.500000"},
      {"1e3", tc_num, "1000.000000"},
      {"2.5E-1", tc_num, "0.250000"},
      {"12345,678", tc_num, "12345678.000000"},  // the first group is free
      {"1,23", tc_num, "NULL"},
      {"12,3456", tc_num, "NULL"},
      {"1,234,56", tc_num, "NULL"},
      {"1,", tc_num, "NULL"},
      {",123", tc_num, "NULL"},
      {"(12", tc_num, "NULL"},
      {"12)", tc_num, "NULL"},
      {"12 a", tc_num, "NULL"},
      {"12$", tc_num, "NULL"},
      {"$$12", tc_num, "NULL"},
      {"+-5", tc_num, "NULL"},
      {"-(5)", tc_num, "NULL"},
      {"1.2.3", tc_num, "NULL"},
      {"0012.50", tc_num, "12.500000"},
      {"12.5.", tc_num, "NULL"},
      {"1e5e5", tc_num, "NULL"},
      {"1e", tc_num, "NULL"},
      {"1e999", tc_num, "NULL"},
      {"", tc_num, "NULL"},
      {".", tc_num, "NULL"},
      {"-", tc_num, "NULL"},
      {"nan", tc_num, "NULL"},
      {"12345678901234567890123456789012", tc_num, "NULL"},  // 32 characters
      {"15:30", tc_time, "15:30:00"},
      {"3pm", tc_time, "15:00:00"},
      {"3", tc_time, "NULL"},
      {"2006-06-27", tc_date, "2006-06-27"},
      {"6/27", tc_date, "06-27"},
      {"June 2006", tc_date, "2006-06"},
      {"31 June", tc_date, "NULL"},
      {"2006-06-27T14:05:09", tc_timepoint, "2006-06-27T14:05:09"},
      {"never", tc_timepoint, "NULL"},
      {"1970-01-01T00:00:00", tc_timepoint, "NULL"},
      {"garbage", tc_timepoint, "NULL"},
  };
  // Here get_text supplies the expected form, so 50% shows as the fraction 0.500000. The text of
  // the zero timepoint is refused just like "never", although a TValTimepoint(0) can be built
  // directly.
  for (const Case& c : cases)
    EXPECT_EQ(eval_text(c.text, c.code), c.expected)
        << "'" << c.text << "' as " << typename_from_typecode(c.code);

  for (int code = 0; code < kTypeCodeCount; ++code)
    EXPECT_EQ(eval_str(nullptr, code), nullptr) << code;
  // A null text is an ordinary missing value for the codes in the table, but a code outside it is
  // a mistake of the caller and throws.
  EXPECT_THROW(eval_str("1", 10), demand_error);
  EXPECT_THROW(eval_str("1", -1), demand_error);
}

TEST(EvalStr, StringKindsAreStringValuesThatOwnTheirText) {
  for (int code : {tc_string, tc_url, tc_email, tc_person}) {
    std::string text = "typed";
    auto v = eval_str(text.c_str(), code);
    ASSERT_NE(v, nullptr);
    // Overwrites or releases the buffer that the value was read from, so a value that had kept the
    // pointer would no longer show "typed".
    text.assign(100, 'x');  // the caller's text may change or go
    // The code for a url, e-mail or person is not kept in the value: the result reports plain
    // tc_string.
    EXPECT_EQ(v->get_type(), tc_string);
    EXPECT_EQ(v->get_text(), "typed");
  }
}

TEST(EvalStr, PercentIsRoundedToTwelveDecimals) {
  auto v = eval_str("7%", tc_num);
  ASSERT_NE(v, nullptr);
  // Compares the doubles exactly, without a tolerance. The canonical text has only six decimals
  // and would hide a small error.
  EXPECT_EQ(static_cast<TValNum&>(*v).value(), 0.07);
}

// Partial dates survive the round trip as well, and the year 999 keeps its leading zero so that it
// is read as a year again. The number survives because -1234.5 needs no more than the six decimals
// that get_text writes.
TEST(EvalStr, CanonicalTextsReadBack) {
  const char* texts[] = {"2006-06-27", "06-27", "2006-06", "0999-06-27"};
  for (const char* t : texts) {
    auto v = eval_str(t, tc_date);
    ASSERT_NE(v, nullptr) << t;
    auto again = eval_str(v->get_text().c_str(), tc_date);
    ASSERT_NE(again, nullptr) << t;
    EXPECT_EQ(again->compare(*v), 0) << t;
  }
  TValNum n(-1234.5);
  auto back = eval_str(n.get_text().c_str(), tc_num);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->compare(n), 0);
}

// Runs of digits compare as numbers, so "item 9" comes before "item 10" although the character 9
// sorts after 1. A null text sorts before an empty one, and the blank in "a b" does not count.
TEST(Compare, OrdersWithinAndAcrossKinds) {
  const TValString null_text(nullptr);
  const TValString empty(""), item9("item 9"), item10("item 10");
  EXPECT_LT(item9.compare(item10), 0);
  EXPECT_GT(item10.compare(item9), 0);
  EXPECT_LT(null_text.compare(empty), 0);
  EXPECT_EQ(null_text.compare(TValString(nullptr)), 0);
  EXPECT_EQ(TValString("a b").compare(TValString("ab")), 0);
  EXPECT_EQ(TValUrl("x").compare(TValStringOwned("x")), 0);

  // The difference, 2147483649, does not fit in 32 bits, so a comparison by plain subtraction
  // would get the sign wrong.
  EXPECT_GT(TValInt(2147483647).compare(TValInt(-2)), 0);
  EXPECT_LT(TValInt(-2).compare(TValInt(2147483647)), 0);
  // The difference is -0.75, which would become 0 if it were cut to an integer.
  EXPECT_LT(TValNum(-0.5).compare(TValNum(0.25)), 0);
  EXPECT_EQ(TValNum(0.25).compare(TValNum(0.25)), 0);
  EXPECT_LT(TValTime(9, 0, 0).compare(TValTime(10, 0, 0)), 0);
  EXPECT_GT(TValDate(2006, 0, 1).compare(TValDate(2005, 11, 31)), 0);
  EXPECT_LT(TValTimepoint(-5).compare(TValTimepoint(5)), 0);

  // Different kinds order by type code instead of reading one as the other.
  const TValInt five(5);
  const TValString five_text("5");
  const TValVoid nothing;
  // tc_int is 2, tc_string 1 and tc_void 0, so the integer comes last whatever the texts say.
  EXPECT_GT(five.compare(five_text), 0);
  EXPECT_LT(five_text.compare(five), 0);
  EXPECT_LT(nothing.compare(five_text), 0);
  EXPECT_EQ(nothing.compare(TValVoid()), 0);
  EXPECT_LT(TValDate(9999, 0, 1).compare(TValTimepoint(0)), 0);
}

TEST(Dup, CopiesOwnTheirText) {
  std::vector<std::unique_ptr<TVal>> originals;
  std::string text = "shared text";
  originals.push_back(std::make_unique<TValString>(text.c_str()));
  originals.push_back(std::make_unique<TValEmail>(text.c_str()));
  originals.push_back(std::make_unique<TValStringOwned>(text.c_str()));
  std::vector<std::unique_ptr<TVal>> copies;
  for (const auto& v : originals) copies.push_back(v->dup());
  // Destroys the originals, and the next line overwrites the text they were made from, so a copy
  // that still pointed at either could not show "shared text".
  originals.clear();
  text.assign(64, '#');
  for (const auto& c : copies) {
    EXPECT_EQ(c->get_type(), tc_string);
    EXPECT_EQ(c->get_text(), "shared text");
  }
  auto null_copy = TValString(nullptr).dup();
  // A null text must stay null in the copy and not turn into an empty one, since the two compare
  // as different.
  EXPECT_EQ(static_cast<TValString&>(*null_copy).text(), nullptr);

  const TValInt i(7);
  const TValNum n(2.5);
  const TValTime t(1, 2, 3);
  const TValDate d(2006, 5, 27);
  const TValTimepoint p(1151416800);
  // The list type is spelled out because the addresses have different pointer types, from which no
  // common type can be deduced.
  for (const TVal* v : std::initializer_list<const TVal*>{&i, &n, &t, &d, &p}) {
    auto c = v->dup();
    EXPECT_EQ(c->get_type(), v->get_type());
    EXPECT_EQ(c->compare(*v), 0);
    EXPECT_EQ(c->get_text(), v->get_text());
  }
  try {
    TValVoid().dup();
    FAIL() << "void values have no copy";
  } catch (const demand_error& e) {
    EXPECT_EQ(e.message_text(), "TVal::dup() const?");
  }
}

// Runs work(seed, &ok) on four threads at once, seeds 0 to 3; each must
// leave its ok true.
template <class Work>
void expect_on_four_threads(const Work& work) {
  // Each thread writes only its own flag and the flags are read after the joins, so no lock is
  // needed. The workers report through the flags, which leaves the test assertions on the calling
  // thread.
  bool ok[4] = {true, true, true, true};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(work, i, &ok[i]);
  for (std::thread& th : threads) th.join();
  for (bool b : ok) EXPECT_TRUE(b);
}

// Times and dates share one copy of each distinct value, made by any
// thread: every thread reads back the fields its own value was made of.
TEST(SharedValues, TimesAndDatesFromManyThreadsKeepTheirFields) {
  auto work = [](int seed, bool* ok) {
    for (int k = 0; k < 2000; ++k) {
      // 7 and 500 share no factor, so 2000 rounds pass four times through all 500 indexes. The
      // seed shifts the start, so the threads meet the same values at different moments.
      const int i = (k * 7 + seed) % 500;
      const uint16_t year = static_cast<uint16_t>(2000 + i % 30);
      const uint16_t month = static_cast<uint16_t>(i % 12);
      // Days stop at 28, which exists in every month, so each combination is a valid date.
      const uint16_t day = static_cast<uint16_t>(1 + i % 28);
      CalendarDate d;
      d.set(year, month, day);
      // The same date is built from its fields and from a CalendarDate, and the two values must
      // compare equal.
      const TValDate v(year, month, day);
      const TValDate copy(d);
      TimeOfDay t;
      t.set(static_cast<uint16_t>(i % 24), static_cast<uint16_t>(i % 60), 7);
      const TValTime w(t);
      if (v.value().daynum != d.daynum || v.value().weekday != d.weekday ||
          v.value().yearday != d.yearday || v.value().day != day ||
          copy.compare(v) != 0 || w.value().seconds != t.seconds ||
          w.value().minute != t.minute || w.dup()->compare(w) != 0)
        *ok = false;
    }
  };
  expect_on_four_threads(work);
}

// More distinct values than the shared table holds: every one, whether
// found in the table or beyond it, keeps its own fields.
TEST(SharedValues, EveryTimeOfADayKeepsItsFields) {
  auto work = [](int seed, bool* ok) {
    for (int k = 0; k < 86400; ++k) {
      // The threads start six hours apart, since 21600 is a quarter of a day. At first each one
      // adds values new to the others, and later it comes to those that another thread has made;
      // each still covers all 86400 seconds.
      const int s = (k + seed * 21600) % 86400;
      const TValTime v(static_cast<uint16_t>(s / 3600), static_cast<uint16_t>(s / 60 % 60),
                       static_cast<uint16_t>(s % 60));
      if (v.value().seconds != s || v.value().hour != s / 3600 ||
          v.value().minute != s / 60 % 60 || v.value().second != s % 60)
        *ok = false;
    }
  };
  expect_on_four_threads(work);
}

// A plain number reads as the double nearest its text, as from_chars
// reads it, up to the longest texts read as plain.
TEST(ParseNumber, PlainTextsAreTheNearestDouble) {
  // The locale comes from the environment, so its decimal point may be a comma; the test is then
  // skipped and does not fail.
  if (std::strcmp(std::localeconv()->decimal_point, ".") != 0)
    GTEST_SKIP() << "the decimal point here is not a full stop";
  // The fixed seed gives the same 200000 texts in each run, so a failure can be repeated.
  std::mt19937_64 rng(64);
  // 9007199254740993 is 2^53 + 1, which no double can hold, so it checks that the rounding agrees
  // with from_chars.
  std::vector<std::string> texts = {"0", "0.0", "007", "0.1", "0.3", "9007199254740993",
                                    "999999999999999", "0.000000000000001",
                                    "123456789012345.6", "1.7976931348623157"};
  for (int i = 0; i < 200000; ++i) {
    const int length = 1 + static_cast<int>(rng() % 18);
    std::string t;
    for (int k = 0; k < length; ++k) t += static_cast<char>('0' + rng() % 10);
    // The position may come out as 0 or as the full length, and then no point is put in. That
    // leaves whole numbers in the mix and avoids texts that begin or end with a point.
    const int point = static_cast<int>(rng() % (length + 1));
    if (point > 0 && point < length) t.insert(static_cast<size_t>(point), 1, '.');
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    // The two start out different, so a reader that reported success without storing a value would
    // be caught.
    double want = 0, got = -1;
    ASSERT_EQ(std::from_chars(t.data(), t.data() + t.size(), want).ec, std::errc()) << t;
    ASSERT_TRUE(parse_number(t, got)) << t;
    ASSERT_EQ(got, want) << t;
  }
}

// TValDate takes months from 0, so month 5 prints as 06. Negative zero prints without its sign. A
// timepoint too far away for a calendar date gives an empty text, whereas zero is written as a
// normal date here.
TEST(CanonicalText, EachKind) {
  EXPECT_EQ(TValInt(-42).get_text(), "-42");
  EXPECT_EQ(TValNum(1.5).get_text(), "1.500000");
  EXPECT_EQ(TValNum(-0.0).get_text(), "0.000000");
  EXPECT_EQ(TValTime(9, 5, 0).get_text(), "09:05:00");
  EXPECT_EQ(TValDate(2006, 5, 27).get_text(), "2006-06-27");
  EXPECT_EQ(TValTimepoint(1151416800).get_text(), "2006-06-27T14:00:00");
  EXPECT_EQ(TValTimepoint(0).get_text(), "1970-01-01T00:00:00");
  EXPECT_EQ(TValTimepoint(INT64_MAX).get_text(), "");
  EXPECT_EQ(TValVoid().get_text(), "");
  EXPECT_EQ(TValString(nullptr).get_text(), "");
}

TEST(EmptyValues, OnePerType) {
  // Indexed by type code. The last three entries are tc_string because url, e-mail and person have
  // no value type of their own.
  const int types[] = {tc_void, tc_string, tc_int,    tc_num,   tc_time,
                       tc_date, tc_timepoint, tc_string, tc_string, tc_string};
  for (int code = 0; code < kTypeCodeCount; ++code) {
    const TVal& v = emptyval_from_typecode(code);
    EXPECT_EQ(v.get_type(), types[code]) << code;
    // Two calls return the very same object, so callers share one empty value for each code.
    EXPECT_EQ(&v, &emptyval_from_typecode(code));
  }
  EXPECT_EQ(emptyval_from_typecode(tc_email).get_text(), "");
  EXPECT_EQ(emptyval_from_typecode(tc_int).get_text(), "0");
  EXPECT_EQ(emptyval_from_typecode(tc_time).get_text(), "00:00:00");
  EXPECT_THROW(emptyval_from_typecode(10), demand_error);
}

TEST(Makers, FromTypeCode) {
  for (int code = 0; code < kTypeCodeCount; ++code) {
    auto m = maker_from_typecode(code);
    ASSERT_NE(m, nullptr);
    // Unlike values, makers keep the exact code: the e-mail maker reports tc_email although the
    // values it shows are tc_string.
    EXPECT_EQ(m->type_code(), code);
    EXPECT_STREQ(m->type_name(), typename_from_typecode(code));
    const bool textual = code == tc_string || code >= tc_url;
    EXPECT_EQ(m->is_textual(), textual) << code;
    // Every maker shows its type's empty value.
    EXPECT_NE(m->make_str(emptyval_from_typecode(code)), nullptr);
  }
  EXPECT_THROW(maker_from_typecode(10), demand_error);
  EXPECT_FALSE(TValVoidMaker().set_format("x"));
  EXPECT_TRUE(TValVoidMaker().set_format(""));
}

TEST(Makers, RefuseValuesOfAnotherType) {
  TValStringMaker s;
  try {
    s.make_str(TValInt(1));
    FAIL();
  } catch (const demand_error& e) {
    // The text of the failed condition is compared literally, so rewording that check in the maker
    // also means changing this line.
    EXPECT_EQ(e.condition(), "tval.get_type() == tc_string");
  }
  EXPECT_THROW(TValIntMaker().make_str(TValNum(1)), demand_error);
  EXPECT_THROW(TValNumMaker().make_str(TValInt(1)), demand_error);
  EXPECT_THROW(TValDateMaker().make_str(TValTime(1, 0, 0)), demand_error);
  EXPECT_THROW(TValTimeMaker().make_str(TValDate(2006, 0, 1)), demand_error);
  EXPECT_THROW(TValTimepointMaker().make_str(TValInt(1)), demand_error);
  // Url, e-mail and person makers take string values.
  EXPECT_STREQ(TValUrlMaker().make_str(TValString("u")), "u");
}

// "UC" turns capitals on and "uc" turns them off again, giving the text back as it was. Letters
// beyond ASCII are raised too, except ß, which stays as it is.
TEST(Makers, StringOptions) {
  TValStringMaker m;
  const TValString v("Grüße, été");
  EXPECT_STREQ(m.make_str(v), "Grüße, été");
  EXPECT_TRUE(m.set_format("UC"));
  EXPECT_STREQ(m.make_str(v), "GRÜßE, ÉTÉ");
  EXPECT_TRUE(m.set_format("uc"));
  EXPECT_STREQ(m.make_str(v), "Grüße, été");
  EXPECT_STREQ(m.make_str(TValString(nullptr)), "");
}

// Marks after the point fix the number of decimals; without a point as many are shown as the value
// needs, so #,### gives 1,234.5. A percent format multiplies by 100 and puts its sign outside the
// parentheses. A $ alone brings grouping, two decimals and parentheses for negatives. 2.005 gives
// 2.00 because the nearest double lies just below it, and -0.001 rounds to 0.00 without a minus.
TEST(Makers, NumberFormats) {
  struct Case {
    int type;
    const char* format;
    double value;
    const char* expected;
  } cases[] = {
      {tc_num, "#,###.##", 1234.5, "1,234.50"},
      {tc_num, "#,###.##", -1234.5, "-1,234.50"},
      {tc_num, "(#,###.##)", -1234.5, "(1,234.50)"},
      {tc_num, "(#,###.##)", 1234.5, "1,234.50"},
      {tc_num, "#.##%", 0.125, "12.50%"},
      {tc_num, "(#.#%)", -0.125, "(12.5)%"},
      {tc_num, "#.", 5, "5."},
      {tc_num, "", 2.5, "2.5"},
      {tc_num, "", 3.0, "3"},
      {tc_num, "", -0.25, "-0.25"},
      {tc_num, "", 1234567.125, "1234567.125"},
      {tc_num, "#,###", 1234.5, "1,234.5"},
      {tc_num, "#,###", 1234567890.0, "1,234,567,890"},
      {tc_num, "#.##", -0.001, "0.00"},
      {tc_num, "#.##", 2.005, "2.00"},
      {tc_num, "$#,###.##", 1234.5, "$1,234.50"},
      {tc_num, "$#,###.##", -1234.5, "-$1,234.50"},
      {tc_num, "$(#,###.##)", -1234.5, "($1,234.50)"},
      {tc_num, "$", 1234.5, "$1,234.50"},
      {tc_num, "$", -1234.5, "($1,234.50)"},
      {tc_num, "$###.##", 1234.5, "$1234.50"},
      {tc_num, "$#,###", 1234.5, "$1,234.5"},
      {tc_num, "USD#,###.##", 1234.5, "USD 1,234.50"},
      {tc_num, "USD#,###.##", -1234.5, "-USD 1,234.50"},
      {tc_int, "$#,###.##", 1234, "$1,234.00"},
      {tc_int, "#,###", 1234567, "1,234,567"},
      {tc_int, "#,###", -1234567, "-1,234,567"},
      {tc_int, "", -42, "-42"},
      {tc_int, "#.##", 5, "5"},
      {tc_int, "#.", 5, "5."},
      {tc_int, "#%", 3, "300%"},
  };
  for (const Case& c : cases) {
    // A new maker for each row keeps one format from affecting the next.
    auto m = maker_from_typecode(c.type);
    ASSERT_TRUE(m->set_format(c.format)) << c.format;
    const char* got =
        c.type == tc_int ? m->make_str(TValInt(static_cast<int32_t>(c.value)))
                         : m->make_str(TValNum(c.value));
    EXPECT_STREQ(got, c.expected) << c.format << " " << c.value;
  }
}

TEST(Makers, RefusedNumberFormatsKeepThePreviousOne) {
  const char* refused[] = {"$%",  "$#%",  "(#.##", "#.##)", "abc", "#.#,#",
                           "%%",  "#..#", "# ",    "(",     "USD%", "#.##$"};
  TValNumMaker m;
  ASSERT_TRUE(m.set_format("#.##"));
  // A refusal must leave the maker as it was, so 1.5 keeps showing as 1.50 through the whole list.
  // A null format, in contrast, is accepted and brings back the default.
  for (const char* f : refused) {
    EXPECT_FALSE(m.set_format(f)) << f;
    EXPECT_STREQ(m.make_str(TValNum(1.5)), "1.50") << f;
  }
  EXPECT_TRUE(m.set_format(nullptr));
  EXPECT_STREQ(m.make_str(TValNum(2.5)), "2.5");
}

TEST(Makers, HugeNumbersStayBounded) {
  TValNumMaker m;
  for (const char* f : {"", "#,###.##", "$#,###.##"}) {
    ASSERT_TRUE(m.set_format(f));
    // Written out in full, 1e300 has 301 digits, so the limit of 64 characters shows that huge
    // values take a shorter form. Infinity and NaN must give some text as well.
    for (double x : {1e300, -1e300, HUGE_VAL, std::nan("")}) {
      const std::string s = m.make_str(TValNum(x));
      EXPECT_FALSE(s.empty());
      EXPECT_LT(s.size(), 64u) << f << " " << s;
    }
  }
  // However many decimals a format asks for, every one is printed.
  ASSERT_TRUE(m.set_format(("#." + std::string(400, '#')).c_str()));
  // 1e20 is held exactly by a double, so the 400 decimals are all true zeros.
  EXPECT_EQ(std::string(m.make_str(TValNum(1e20))),
            "100000000000000000000." + std::string(400, '0'));
}

// Pins the day and the time zone, because the default timepoint format speaks of yesterday and
// shows local time. With TZ at UTC0 the local clock equals UTC and the expected texts hold on any
// machine.
class ChronMakers : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_today_ = cached_today();
    CalendarDate d;
    d.set(2006, 5, 28);  // Wednesday 28 June 2006
    set_today(d);
    const char* tz = std::getenv("TZ");
    // Remembers whether TZ was set at all, since an empty TZ and an unset one can mean different
    // zones; TearDown removes the variable in the second case.
    had_tz_ = tz != nullptr;
    if (tz) saved_tz_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    set_today(saved_today_);
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  CalendarDate saved_today_;
  bool had_tz_ = false;
  std::string saved_tz_;
};

TEST_F(ChronMakers, DefaultsAndFormats) {
  TValDateMaker date;
  EXPECT_STREQ(date.make_str(TValDate(2006, 5, 27)), "2006-06-27");
  ASSERT_TRUE(date.set_format("mmmm d, yyyy"));
  EXPECT_STREQ(date.make_str(TValDate(2006, 5, 27)), "June 27, 2006");
  // An unescaped point is refused, and the format set before it stays in force.
  EXPECT_FALSE(date.set_format("d.m.yy"));
  EXPECT_STREQ(date.make_str(TValDate(2006, 5, 27)), "June 27, 2006");
  EXPECT_TRUE(date.set_format(""));
  EXPECT_STREQ(date.make_str(TValDate(2006, 5, 27)), "2006-06-27");

  TValTimeMaker time;
  EXPECT_STREQ(time.make_str(TValTime(9, 5, 3)), "09:05:03");
  ASSERT_TRUE(time.set_format("H:mm AM/PM"));
  EXPECT_STREQ(time.make_str(TValTime(15, 5, 0)), "3:05 PM");

  TValTimepointMaker point;
  const int64_t t = 1151416800;  // 2006-06-27T14:00:00 UTC, yesterday
  EXPECT_STREQ(point.make_str(TValTimepoint(t)), "Yesterday, 2:00 PM");
  // Going back 365 days lands on the same day of 2005, as no 29 February lies between. The year is
  // no longer today's, so it is shown and the time is dropped.
  EXPECT_STREQ(point.make_str(TValTimepoint(t - 86400 * 365)),
               "June 27, 2005");
  // The maker shows nothing for the zero timepoint, although its canonical text is a full date. A
  // timepoint beyond the calendar is shown as empty too.
  EXPECT_STREQ(point.make_str(TValTimepoint(0)), "");
  EXPECT_STREQ(point.make_str(TValTimepoint(INT64_MAX)), "");
  ASSERT_TRUE(point.set_format("yyyy-mm-dd hh:mm"));
  EXPECT_STREQ(point.make_str(TValTimepoint(t)), "2006-06-27 14:00");
}

// Numbers read and print the same under a locale whose decimal point is a
// comma. The locale is made on the fly when the system has none installed.
class OtherNumericLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!use_comma_locale()) GTEST_SKIP() << "no comma-decimal locale here";
  }
  // Returns to the environment's locale, or to "C" if that cannot be set. It also runs after a
  // skip in SetUp, so a directory left by a failed attempt is removed too.
  void TearDown() override {
    if (!kLocaleFromEnvironment || !std::setlocale(LC_ALL, ""))
      std::setlocale(LC_ALL, "C");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  bool comma_now() {
    return std::strcmp(std::localeconv()->decimal_point, ",") == 0;
  }
  bool try_locale(const char* name) {
    // It is not enough that the name is accepted: the locale must also use a comma. setlocale has
    // to run first, because comma_now reads the locale in force.
    return std::setlocale(LC_ALL, name) != nullptr && comma_now();
  }
  // Tries the environment, then installed locales, and only then builds one in a temporary
  // directory, which is the slowest way. It returns false when no way works, and SetUp then skips
  // the test.
  bool use_comma_locale() {
    // The environment's own choice first (LC_NUMERIC=de_DE.UTF-8 ctest ...).
    if (try_locale("")) return true;
    for (const char* n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
      if (try_locale(n)) return true;
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) return false;
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/quarnel-locale-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    // Stored before localedef runs, so that TearDown removes the directory even when the build
    // fails.
    dir_ = tmpl;
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + dir_ +
                            "/de_DE.UTF-8 >/dev/null 2>&1";
    // localedef can end with a non-zero status for mere warnings and still write the locale, so
    // the attempt fails only if the output is absent too.
    if (std::system(cmd.c_str()) != 0 &&
        !std::filesystem::exists(dir_ + "/de_DE.UTF-8"))
      return false;
    // Points the C library at the new directory. It is needed only while setlocale loads the
    // locale, so it is removed again straight after.
    setenv("LOCPATH", dir_.c_str(), 1);
    const bool ok = try_locale("de_DE.UTF-8");
    unsetenv("LOCPATH");
    return ok;
  }
  std::string dir_;
};

TEST_F(OtherNumericLocale, ResultsUnchanged) {
  // Confirms that the comma is really in force; otherwise the checks below would pass without
  // testing anything.
  ASSERT_TRUE(comma_now());
  EXPECT_EQ(eval_text("1,234.5", tc_num), "1234.500000");
  EXPECT_EQ(eval_text("0.25", tc_num), "0.250000");
  EXPECT_EQ(eval_text("1.9", tc_int), "1");
  EXPECT_EQ(eval_text("50%", tc_num), "0.500000");
  // Even here the comma only separates thousands, so 1,5 is refused and not read as one and a
  // half.
  EXPECT_EQ(eval_text("1,5", tc_num), "NULL");
  EXPECT_EQ(TValNum(2.5).get_text(), "2.500000");
  TValNumMaker m;
  EXPECT_STREQ(m.make_str(TValNum(2.5)), "2.5");
  ASSERT_TRUE(m.set_format("$#,###.##"));
  EXPECT_STREQ(m.make_str(TValNum(-1234.5)), "-$1,234.50");
}

}  // namespace
