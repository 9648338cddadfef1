/*
 * Checks two groups of small core types: identifiers with their text forms, and sets of bits. An
 * ID packs a number in its low 30 bits and a local mark in the top bit, written as a leading T;
 * DestID and ValID each join two of them. The ID tests use tables of texts with the value, stop
 * position or exception expected. Boolset and BoolsetGrid are checked by hand at their edges, then
 * by random operations run side by side on a std::set that serves as the model.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "core/Boolset.h"
#include "core/ErrorContext.h"
#include "core/ids.h"

namespace {

// ---------------------------------------------------------------- ID

struct ParseCase {
  const char* text;
  char letter;
  // A lenient ID reports a failed parse by value 0 and the returned position; a strict one throws.
  bool lenient;
  uint32_t value;   // expected ID (0 for a failed parse)
  int stop;         // expected offset of the returned position
  // When this is set, value and stop are not looked at, since no position is returned.
  bool throws;      // strict parse that must throw
};

// The large numbers are picked for the ways they could pass as something else. 2147483649 is 2^31
// + 1 and would read as local ID 1, 1073741829 is 2^30 + 5 and would carry a stray bit 30, and
// 4294967301 is 2^32 + 5 and would wrap to 5.
TEST(IdParse, Table) {
  const ParseCase cases[] = {
      {"R7", 'R', false, 7, 2, false},
      {"TR7", 'R', false, 0x80000007u, 3, false},
      {"R12C3", 'R', false, 12, 3, false},
      {"R1073741823", 'R', false, 0x3FFFFFFFu, 11, false},
      {"TS1", 'S', false, 0x80000001u, 3, false},
      // Wrong letter, no digits, zero.
      {"C7", 'R', false, 0, 0, true},
      {"r7", 'R', false, 0, 0, true},
      {"TC7", 'R', true, 0, 1, false},
      {"R", 'R', false, 0, 0, true},
      {"R", 'R', true, 0, 1, false},
      {"Rx", 'R', true, 0, 1, false},
      {"R0", 'R', false, 0, 0, true},
      {"TR0", 'R', false, 0, 0, true},
      {"R0", 'R', true, 0, 2, false},
      {"", 'R', true, 0, 0, false},
      {"T", 'R', true, 0, 1, false},
      // Numbers beyond 30 bits are no identifiers: not local, no alias.
      {"R1073741824", 'R', false, 0, 0, true},
      {"R2147483649", 'R', false, 0, 0, true},
      {"R1073741829", 'R', false, 0, 0, true},
      {"R4294967301", 'R', false, 0, 0, true},
      {"R1073741824C1", 'R', true, 0, 11, false},
      {"R99999999999999999999999", 'R', true, 0, 24, false},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    ID id;
    if (c.lenient) id.set_lenient();
    if (c.throws) {
      try {
        id.parse(c.text, c.letter);
        // Reached only if parse returned; without it a missing exception would pass unnoticed.
        ADD_FAILURE() << "no throw";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string("improper ID format - ") + c.text, e.what());
      }
      continue;
    }
    const char* end = id.parse(c.text, c.letter);
    EXPECT_EQ(c.value, id.value());
    // A lenient parse stops after what it could read. "TC7" for letter R stops at 1, behind the T,
    // while "R1073741824C1" stops at 11: the digits are consumed even though the number is too
    // big, so the caller can go on at the C.
    EXPECT_EQ(c.stop, end - c.text);
  }
}

TEST(IdParse, NullText) {
  ID id;
  try {
    id.parse(nullptr, 'R');
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("improper ID format - NULL", e.what());
  }
  id.set_lenient();
  // There is no text to point into, so the null pointer itself comes back.
  EXPECT_EQ(nullptr, id.parse(nullptr, 'R'));
  EXPECT_EQ(0u, id.value());
}

TEST(IdParse, WholeText) {
  struct Case {
    const char* text;
    char letter;
    bool ok;
    uint32_t value;
  };
  const Case cases[] = {
      {"R12", 'R', true, 12},
      {"TC3", 'C', true, 0x80000003u},
      {"R12 ", 'R', false, 0},          // trailing text
      {"R12C3", 'R', false, 0},
      {"C12", 'R', false, 0},           // wrong letter
      {"R0", 'R', false, 0},
      {"R1073741824", 'R', false, 0},   // beyond the number range
      {"", 'R', false, 0},
      {nullptr, 'R', false, 0},
  };
  for (const Case& c : cases) {
    // The 7 is a marker: after a refused text it must still be there, which shows that
    // parse_whole_id writes its result only on success.
    ID id(7);
    EXPECT_EQ(c.ok, parse_whole_id(c.text, c.letter, id)) << (c.text ? c.text : "NULL");
    EXPECT_EQ(c.ok ? c.value : 7u, id.value()) << (c.text ? c.text : "NULL");
  }
}

TEST(IdText, MakeStr) {
  ID row(12);
  ID col;
  col.set(3, true);
  EXPECT_STREQ("R12", row.make_str(nullptr, 'R'));
  EXPECT_STREQ("TC3", col.make_str(nullptr, 'C'));
  EXPECT_EQ("TL1073741823", ID(0x80000000u | 0x3FFFFFFFu).str('L'));
  // Bit 30 is never part of the number.
  EXPECT_EQ("R1", ID(0x40000001u).str('R'));
  try {
    // A default ID has number 0, which has no text form.
    ID().make_str(nullptr, 'R');
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("attempt to make invalid ID", e.what());
  }
  // Round trip through the text.
  for (uint32_t v : {1u, 9u, 10u, 0x3FFFFFFFu, 0x80000001u, 0xBFFFFFFFu}) {
    ID back;
    back.parse(ID(v).str('S').c_str(), 'S');
    EXPECT_EQ(v, back.value());
  }
}

// With a null buffer make_str writes into one of 32 buffers that belong to the calling thread and
// are used in turn. A returned pointer therefore holds its text through the next 31 such calls of
// that thread and is overwritten by the one after.
TEST(IdText, RotatingBuffersArePerThread) {
  const char* first = ID(1).make_str(nullptr, 'R');
  const char* texts[31];
  // With the text in first this fills all 32 buffers, the last one with 100 + 30 = 130.
  for (int i = 0; i < 31; ++i) texts[i] = ID(100 + i).make_str(nullptr, 'R');
  std::thread other([] {
    // A hundred calls would overwrite each buffer several times if the threads shared them.
    for (int i = 0; i < 100; ++i) ID(999).make_str(nullptr, 'M');
  });
  other.join();
  EXPECT_STREQ("R1", first);
  EXPECT_STREQ("R130", texts[30]);
  // The 33rd text reuses the first buffer.
  const char* again = ID(7).make_str(nullptr, 'C');
  EXPECT_EQ(first, again);
}

TEST(DestIdTest, LenientConstructorAndStrictParse) {
  DestID full("M4L17");
  EXPECT_EQ(4u, full.server.value());
  EXPECT_EQ(17u, full.list.value());
  EXPECT_TRUE(full.is_ok());
  EXPECT_TRUE(full.is_perm());
  EXPECT_FALSE(full.is_local());
  EXPECT_EQ("M4L17", full.str());

  // The server part is kept although the list part has no number; is_ok needs both.
  DestID half("M3L");
  EXPECT_EQ(3u, half.server.value());
  EXPECT_EQ(0u, half.list.value());
  EXPECT_FALSE(half.is_ok());

  DestID none("xyz");
  EXPECT_EQ(0u, none.server.value());
  EXPECT_EQ(0u, none.list.value());
  DestID null_text(nullptr);
  EXPECT_FALSE(null_text.is_ok());

  // The constructor ignores what follows the second number, so the x is no error.
  DestID local("TM1TL2x");
  EXPECT_TRUE(local.is_local());
  EXPECT_FALSE(local.is_perm());
  EXPECT_STREQ("TM1TL2", local.make_str());
  EXPECT_EQ(DestID(ID(0x80000001u), ID(0x80000002u)), local);

  DestID strict;
  const char* text = "M4L17rest";
  // "M4L17" is five characters, so parse returns a pointer to "rest" and the caller can read on
  // from there.
  EXPECT_EQ(text + 5, strict.parse(text));
  EXPECT_THROW(strict.parse("M4"), std::runtime_error);
  EXPECT_THROW(DestID(ID(4), ID()).make_str(), std::runtime_error);
}

TEST(ValIdTest, ParseAndText) {
  // Unlike DestID, this constructor is strict: a missing column or a swapped order throws. Text
  // after the column is still allowed.
  ValID cell("R12C3x");
  EXPECT_EQ(12u, cell.row.value());
  EXPECT_EQ(3u, cell.column.value());
  const char* text = "R12C3x";
  ValID again;
  EXPECT_EQ(text + 5, again.parse(text));
  EXPECT_EQ("R5C2", ValID(ID(5), ID(2)).str());
  EXPECT_THROW(ValID("R5"), std::runtime_error);
  EXPECT_THROW(ValID("C2R5"), std::runtime_error);
}

// ---------------------------------------------------------------- Boolset

TEST(BoolsetTest, StorageAndEdges) {
  Boolset s;
  // An index of -1 means that no words are stored.
  EXPECT_EQ(-1, s.last_word_index());
  // set() returns whether the bit changed. Clearing a bit that was never set changes nothing, so
  // it must not allocate words up to bit 100.
  EXPECT_FALSE(s.set(100, false));
  EXPECT_EQ(-1, s.last_word_index());

  EXPECT_TRUE(s.set(-5, true));
  EXPECT_EQ(0, s.last_word_index());
  EXPECT_FALSE(s.set(-5, true));
  int bit = 0;
  ASSERT_TRUE(s.first(bit));
  EXPECT_EQ(-5, bit);

  // -32 is the lowest bit there is. Setting one below it is a caller's error and throws, while
  // test() simply answers false.
  EXPECT_THROW(s.set(-33, true), demand_error);
  EXPECT_EQ(0, s.last_word_index());
  EXPECT_FALSE(s.test(-33));

  s.set(-32, true);
  // next() looks for the first set bit above the given one, so the walk may start below the range
  // to include -32.
  bit = -33;
  ASSERT_TRUE(s.next(bit));
  EXPECT_EQ(-32, bit);
  bit = -5;
  EXPECT_FALSE(s.next(bit));
  // When nothing follows, next() leaves the caller's variable alone.
  EXPECT_EQ(-5, bit);

  // Bits at the top of the range neither wrap nor allocate.
  EXPECT_FALSE(s.test(INT_MAX));
  EXPECT_FALSE(s.set(INT_MAX, false));
  bit = INT_MAX - 1;
  EXPECT_FALSE(s.next(bit));
  EXPECT_EQ(0, s.last_word_index());

  s.clear();
  EXPECT_EQ(-1, s.last_word_index());
  EXPECT_FALSE(s.any());
}

TEST(BoolsetTest, Equality) {
  Boolset empty, zeroed, a, b;
  // After this the set has words but no bit on. It differs from a set without words, even though
  // neither has any bit set.
  zeroed.set(40, true);
  zeroed.set(40, false);
  EXPECT_TRUE(empty.equals(Boolset()));
  EXPECT_FALSE(empty.equals(zeroed));
  EXPECT_FALSE(zeroed.equals(empty));
  a.set(3, true);
  b.set(3, true);
  b.set(200, true);
  b.set(200, false);  // b has trailing zero words
  EXPECT_TRUE(a.equals(b));
  EXPECT_TRUE(b.equals(a));
  b.set(-1, true);
  EXPECT_FALSE(a.equals(b));
  Boolset copy;
  copy = b;
  EXPECT_TRUE(copy.equals(b));
}

// Random operations checked against a std::set model.
TEST(BoolsetTest, AgreesWithModel) {
  // A fixed seed repeats the same operations in each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  // Starts at the lowest legal bit and reaches far enough to need several words.
  std::uniform_int_distribution<int> bits(-32, 160);
  Boolset s;
  std::set<int> model;
  for (int step = 0; step < 4000; ++step) {
    const int b = bits(rng);
    const bool value = rng() % 3 != 0;
    // insert reports whether the bit was new and erase whether it was there, which is just what
    // set() has to return.
    const bool changed = value ? model.insert(b).second : model.erase(b) > 0;
    ASSERT_EQ(changed, s.set(b, value)) << b;
    // The full comparison is slow, so it runs at every 97th step; the return value above is
    // checked at each one.
    if (step % 97 != 0) continue;
    ASSERT_EQ(static_cast<int>(model.size()), s.count());
    ASSERT_EQ(!model.empty(), s.any());
    std::set<int> seen;
    int bit = 0;
    for (bool ok = s.first(bit); ok; ok = s.next(bit)) seen.insert(bit);
    ASSERT_EQ(model, seen);
    int low = 0, high = 0;
    ASSERT_EQ(!model.empty(), s.bounds(low, high));
    if (!model.empty()) {
      EXPECT_EQ(*model.begin(), low);
      EXPECT_EQ(*model.rbegin(), high);
    }
    // Runs past both ends of the random range, where test() must answer false.
    for (int t = -40; t < 170; ++t) ASSERT_EQ(model.count(t) > 0, s.test(t));
  }
}

TEST(BoolsetGridTest, AgreesWithModel) {
  std::mt19937 rng(11);
  BoolsetGrid g;
  std::set<std::pair<int, int>> model;
  for (int step = 0; step < 3000; ++step) {
    const int r = static_cast<int>(rng() % 20);
    // Columns, like the bits of a Boolset, begin at -32: 0 to 79 becomes -32 to 47.
    const int c = static_cast<int>(rng() % 80) - 32;
    const bool value = rng() % 2 == 0;
    const bool changed =
        value ? model.insert({r, c}).second : model.erase({r, c}) > 0;
    ASSERT_EQ(changed, g.set(r, c, value));
  }
  EXPECT_EQ(static_cast<int>(model.size()), g.count());
  std::set<std::pair<int, int>> seen;
  // Sorts before any cell the grid can hold, so the first comparison below passes.
  std::pair<int, int> last{-1, -100};
  int r = 0, c = 0;
  for (bool ok = g.first(r, c); ok; ok = g.next(r, c)) {
    EXPECT_LT(last, std::make_pair(r, c));  // row-major, ascending
    last = {r, c};
    seen.insert({r, c});
  }
  EXPECT_EQ(model, seen);
  // Covers exactly the columns that the random steps could set.
  for (int col = -32; col < 48; ++col) {
    bool any = false;
    for (const auto& cell : model) any = any || cell.second == col;
    EXPECT_EQ(any, g.column_any(col));
  }
  BoolsetGrid copy;
  copy = g;
  EXPECT_TRUE(copy.equals(g));
  EXPECT_EQ(g.count(), copy.count());
}

TEST(BoolsetGridTest, MissingRowsAndEquality) {
  BoolsetGrid a;
  EXPECT_FALSE(a.set(5, 1, false));  // clearing a missing row
  EXPECT_EQ(0, a.row_count());
  EXPECT_FALSE(a.test(5, 1));
  EXPECT_FALSE(a.test(-1, 1));
  EXPECT_TRUE(a.set(0, -4, true));
  EXPECT_TRUE(a.row_any(0));
  EXPECT_FALSE(a.row_any(1));

  EXPECT_THROW(a.set(-1, 0, true), demand_error);
  EXPECT_THROW(a.set(0, -40, true), demand_error);
  // The two refused calls left the grid as it was, with the one cell in row 0.
  EXPECT_EQ(1, a.count());

  BoolsetGrid b;
  b.set(0, -4, true);
  b.set(7, 3, true);
  b.set(7, 3, false);  // trailing row created, then emptied
  // Rows past the end of the shorter grid count as equal when they are empty.
  EXPECT_TRUE(a.equals(b));
  EXPECT_TRUE(b.equals(a));

  // Within the common rows a missing row and a present empty row differ.
  BoolsetGrid c, d;
  // Setting row 1 leaves row 0 missing in c, while d gets a row 0 that is present but has no bit
  // on.
  c.set(1, 0, true);
  d.set(1, 0, true);
  d.set(0, 2, true);
  d.set(0, 2, false);
  EXPECT_FALSE(c.equals(d));

  auto row = std::make_unique<Boolset>();
  row->set(9, true);
  // The grid takes ownership of the row, so row is null after this call. Passing null removes the
  // row that was there.
  c.set_row(3, std::move(row));
  EXPECT_TRUE(c.test(3, 9));
  c.set_row(3, nullptr);
  EXPECT_FALSE(c.test(3, 9));
  c.clear();
  EXPECT_FALSE(c.any());
}

TEST(BoolsetGridTest, Dump) {
  BoolsetGrid g;
  testing::internal::CaptureStderr();
  // The grid is still empty here, which gives the first message; both dumps go to the same
  // captured stream.
  g.dump("sel");
  g.set(2, -4, true);
  g.set(0, 1, true);
  g.dump("sel");
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, out.find("ccore: grid does not have any on"));
  // The cells are listed by row and then column, not in the order in which they were set.
  EXPECT_NE(std::string::npos,
            out.find("ccore: grid sel has (0,1) (2,-4)  -- 2 on; we expect 2"))
      << out;
}

}  // namespace
