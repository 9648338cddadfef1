// Sorting, sort specifications and filters of queries.
#include <algorithm>
#include <cmath>
#include <random>

#include "tests/ccore/tset_support.h"

namespace tset_test {
namespace {

using Texts = std::vector<std::optional<std::string>>;
// A missing cell in the row tables below.
constexpr std::nullopt_t none = std::nullopt;

// Columns: 0 int, 1 string, 2 date.
class SortTest : public TablesTest {
 protected:
  // The order of these calls matters: the first add makes row 0, the next row 1, and the expected
  // lists of the tests name rows by these numbers. Rows 0 and 3 share the number 5, rows 1 and 5
  // have no number, rows 1 and 2 share a text, so ties and gaps occur in the columns.
  void SetUp() override {
    TablesTest::SetUp();
    set.add(Texts{"5", "item 10", "2006-03-01"});
    set.add(Texts{none, "item 9", "2006-01-15"});
    set.add(Texts{"3", "item 9", none});
    set.add(Texts{"5", "Item 2", "2005-12-31"});
    // Struck although it has the smallest number and the lowest text: if its state did not count,
    // an ascending sort would put it first. With a sort field it comes last in either direction;
    // without any it stays at its index, 4.
    set.add(Texts{"1", "item 1", "2006-02-01"}, STATE_STRUCK);
    // Has the text and date of row 0 but no number, so only a second sort field can part the two
    // other than by index.
    set.add(Texts{none, "item 10", "2006-03-01"});
  }
  // Each call uses a new query, so no sort or filter of an earlier case carries over. Struck rows
  // are not hidden and show up in the answer. The check is an EXPECT because gtest's ASSERT macros
  // cannot be used in a function that returns a value.
  std::vector<int> run(const TSortSpec& spec) {
    TQuery q;
    q.sort() = spec;
    EXPECT_TRUE(set.run_query(q));
    return q.rows();
  }
  TableSet set{{tc_int, tc_string, tc_date}};
};

TEST_F(SortTest, OrderTable) {
  // Lies between the numbers 3 and 5, so the place of the missing cells shows whether the default
  // was used: ascending gives row 2 (3), rows 1 and 5 (taken as 4), then rows 0 and 3 (5).
  const TValInt four(4);
  struct Field {
    int col, dir;
    // Stands in for a missing cell in the comparison. With null, missing cells come first,
    // ascending and descending alike.
    const TVal* def;
  };
  struct Case {
    const char* what;
    std::vector<Field> fields;
    std::vector<int> order;
  };
  // The natural order reads digit runs as numbers and ignores case: "Item 2" (row 3), "item 9" (1,
  // 2), "item 10" (0, 5). With the number descending as second field, the tie of 0 and 5 turns
  // round, since row 5 has no number and missing comes first, while 1 stays before 2 for the same
  // reason.
  const Case cases[] = {
      {"no fields keep index order", {}, {0, 1, 2, 3, 4, 5}},
      {"missing first ascending", {{0, 1, nullptr}}, {1, 5, 2, 0, 3, 4}},
      {"missing first descending", {{0, -1, nullptr}}, {1, 5, 0, 3, 2, 4}},
      {"default ascending", {{0, 1, &four}}, {2, 1, 5, 0, 3, 4}},
      {"default descending", {{0, -1, &four}}, {0, 3, 1, 5, 2, 4}},
      {"natural text order", {{1, 1, nullptr}}, {3, 1, 2, 0, 5, 4}},
      {"second field breaks ties", {{1, 1, nullptr}, {0, -1, nullptr}},
       {3, 1, 2, 5, 0, 4}},
      {"dates descending", {{2, -1, nullptr}}, {2, 0, 5, 1, 3, 4}},
      {"sequence descending", {{kColSeq, -1, nullptr}}, {5, 3, 2, 1, 0, 4}},
  };
  for (const Case& c : cases) {
    TSortSpec spec;
    // Mode 1 appends, so the first field listed stays the primary one and the later ones only
    // break its ties.
    for (const Field& f : c.fields) spec.add_sortfield(1, f.col, f.dir, f.def);
    EXPECT_EQ(run(spec), c.order) << c.what;
  }
}

// A descending field must reverse the keys only. If the direction were applied to the index
// tie-break too, row 3 would come before row 0.
TEST_F(SortTest, EqualKeysKeepIndexOrderInBothDirections) {
  for (int dir : {1, -1}) {
    TSortSpec spec;
    spec.add_sortfield(1, 0, dir);
    std::vector<int> order = run(spec);
    auto at = [&](int row) { return std::find(order.begin(), order.end(), row); };
    EXPECT_LT(at(0), at(3)) << dir;  // both 5
    EXPECT_LT(at(1), at(5)) << dir;  // both missing
  }
}

// The sort must agree with compare_rows and the index tie-break on any
// data, whatever shortcuts it takes.
TEST_F(TablesTest, SortAgreesWithCompareRows) {
  // The fixed seed repeats the same data from run to run, so a failure can be reproduced.
  std::mt19937 rng(7);
  TableSet set({tc_int, tc_string, tc_date});
  for (int i = 0; i < 400; ++i) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Texts t;
    // Only seven different numbers over 400 rows, so the first key ties often and the later fields
    // get to decide.
    t.push_back(pick(5) == 0 ? Texts::value_type() : std::to_string(pick(7)));
    t.push_back(pick(6) == 0 ? Texts::value_type()
                             : "w" + std::to_string(pick(30)));
    // Month 1 to 9 and day 10 to 19, so the text is a real date whatever is drawn.
    t.push_back(pick(4) == 0 ? Texts::value_type()
                             : "2006-0" + std::to_string(1 + pick(9)) + "-1" +
                                   std::to_string(pick(10)));
    set.add(t, pick(8) == 0 ? STATE_STRUCK : STATE_LIVE);
  }
  // One of the texts the rows can hold ("w0" to "w29"), so missing cells land in the middle of the
  // order and can tie with present ones.
  const TValString def("w15");
  TSortSpec spec;
  spec.add_sortfield(1, 0, -1);
  spec.add_sortfield(1, 1, 1, &def);
  spec.add_sortfield(1, 2, -1);
  std::vector<int> rows;
  for (int r = set.first_row(); r >= 0; set.next_row(r)) rows.push_back(r);
  // Rows handed over in index order could hide a lost tie-break, as equal rows would already stand
  // right.
  std::shuffle(rows.begin(), rows.end(), rng);
  std::vector<int> expected = rows;
  // The index makes this a total order with exactly one right answer, so std::sort will do
  // although it is not stable.
  std::sort(expected.begin(), expected.end(), [&](int a, int b) {
    int c = set.compare_rows(a, b, spec);
    return c != 0 ? c < 0 : a < b;
  });
  set.sort_rows(rows, spec);
  EXPECT_EQ(rows, expected);
}

// Every type, texts with blanks, digit runs and accents, empty and missing
// cells, ties, struck rows, and default values of the same and of another
// type: sort_rows gives exactly the order of compare_rows.
TEST_F(TablesTest, SortOfEveryTypeAgreesWithCompareRows) {
  // A type's place in this list is also its column number in the sort fields below.
  const std::vector<int> types = {tc_string, tc_int,  tc_num,    tc_time,
                                  tc_date,   tc_timepoint, tc_url, tc_email,
                                  tc_person};
  std::mt19937 rng(23);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto text_of = [&](int type) -> std::string {
    // The count must match the pick(10) below. In the accented word the hex escape ends at the
    // "m"; a following letter from a to f would be read as part of it.
    static const char* kWords[] = {"item", "Item", "item ", " item", "it\xC3\xA9m",
                                   "x", "", "05", "5", "a b"};
    switch (type) {
      case tc_int: return std::to_string(pick(7) - 3);
      case tc_num: return std::to_string(pick(5)) + "." + std::to_string(pick(3));
      case tc_time: return "1" + std::to_string(pick(3)) + ":0" + std::to_string(pick(3));
      case tc_date: return "2006-0" + std::to_string(1 + pick(3)) + "-1" + std::to_string(pick(3));
      case tc_timepoint:
        return "2006-01-0" + std::to_string(1 + pick(3)) + "T10:00:0" + std::to_string(pick(2));
      default:
        // Half of the texts get a number from 0 to 11 at the end: "item " and 10 give "item 10",
        // "05" and 5 give "055", a digit run with a leading zero.
        return std::string(kWords[pick(10)]) + (pick(2) ? std::to_string(pick(12)) : "");
    }
  };
  TableSet set(types);
  for (int i = 0; i < 600; ++i) {
    Texts t;
    for (int type : types)
      t.push_back(pick(6) == 0 ? Texts::value_type() : Texts::value_type(text_of(type)));
    set.add(t, pick(6) == 0 ? STATE_STRUCK : STATE_LIVE);
  }
  const TValString text_def("item 3");
  const TValInt int_def(1);
  const TValDate date_def(2006, 1, 11);
  std::vector<int> rows;
  for (int r = set.first_row(); r >= 0; set.next_row(r)) rows.push_back(r);
  for (int round = 0; round < 40; ++round) {
    TSortSpec spec;
    // One to three fields are drawn. A column drawn again loses its earlier field and goes to the
    // end, so a spec can have fewer fields than draws.
    for (int k = 1 + pick(3); k > 0; --k) {
      // The default is drawn without regard to the column, which is how a date column comes to
      // have a text or a number as its default.
      const TVal* defs[] = {nullptr, &text_def, &int_def, &date_def};
      spec.add_sortfield(1, pick(static_cast<int>(types.size())), pick(2) ? 1 : -1,
                         defs[pick(4)]);
    }
    std::shuffle(rows.begin(), rows.end(), rng);
    std::vector<int> expected = rows;
    std::sort(expected.begin(), expected.end(), [&](int a, int b) {
      int c = set.compare_rows(a, b, spec);
      return c != 0 ? c < 0 : a < b;
    });
    std::vector<int> got = rows;
    set.sort_rows(got, spec);
    ASSERT_EQ(got, expected) << "round " << round;
  }
}

// The sort's byte keys against the plain comparison, field by field, on
// the cases where they could part: ties on the first key, missing values
// and defaults (of the field's type, of another type, a string without
// text) in either direction, texts one the start of another, texts equal
// for the first 8 or 16 bytes, digit runs, white space, non-Latin texts,
// extreme and negative numbers, both zeros, struck rows, and two equal rows
// that keep their order. Each spec is checked on shuffled rows by
// sort_rows and on the set's own order by run_query.
TEST_F(TablesTest, SortByBytesAgreesWithCompareRowsOnCases) {
  // Columns: 0 string, 1 int, 2 num, 3 date.
  TableSet set({tc_string, tc_int, tc_num, tc_date});
  // "abcdefgh" is exactly 8 bytes and "abcdefghi" goes on after them; "Nakamura, member " is 17
  // bytes, so those rows first differ past byte 16, and their 12-digit runs do not fit 32 bits.
  // The int column holds both ends of the 32-bit range.
  const Texts rows[] = {
      {"Smith, member 12", "5", "1.5", "2006-03-01"},
      {"Smith, member 12", "5", "1.5", "2006-03-01"},  // equal to the row before
      {"Smith, member 9", "5", "-1.5", "2006-03-01"},
      {"Smith, member 012", none, "0", none},
      {"smith, member 9", "-2147483648", "-0", "2006-01-15"},
      {"Müller", "2147483647", "1e300", "1999-12-31"},
      {"Mü ller", "0", "-1e300", "2006-03-01"},  // equal to "Müller"
      {"Muller", "-1", none, "2020-02-29"},
      {"日本", "7", "2", "2006-03-01"},
      {"日本語", "7", "2", none},
      {"Ωmega", none, "0.1", "2006-03-02"},
      {"", "3", "0.1", "2006-03-02"},
      {none, "3", "3", "2006-03-01"},
      {"ab", "1", "3", "2006-03-01"},
      {"abc", "1", "3", "2006-03-01"},
      {"abcdefgh", "1", none, "2006-03-01"},
      {"abcdefghi", "1", "1.5", "2006-03-01"},
      {"Nakamura, member 100000000002", "2", "1.5", "2006-03-01"},
      {"Nakamura, member 100000000001", "2", "1.5", "2006-03-01"},
      {"Nakamura, member 99", "2", "1.5", none},
      {"Nakamura, member 99 b", "2", "1.5", "2006-03-01"},
      {"Nakamura, member 99 a", "2", "1.5", "2006-03-01"},
  };
  int n = 0;
  // Strikes rows 3, 10 and 17. The equal rows 0 and 1 both stay live, which the neighbour check
  // below relies on.
  for (const Texts& t : rows) set.add(t, n++ % 7 == 3 ? STATE_STRUCK : STATE_LIVE);
  const TValInt int_default(3);
  // Falls between "member 9" and "member 12" in natural order, so missing texts land among the
  // Smith rows.
  const TValString text_default("Smith, member 10");
  const TValString no_text(nullptr);
  // Minus zero equals zero as a number but differs from it in its bytes, so a key built from the
  // raw bytes would split rows that tie; the int field then decides among them.
  const TValNum num_default(-0.0);
  struct Field {
    int col, dir;
    const TVal* def;
  };
  struct Case {
    const char* what;
    std::vector<Field> fields;
  };
  const Case cases[] = {
      {"text ascending", {{0, 1, nullptr}}},
      {"text descending", {{0, -1, nullptr}}},
      {"text descending, then int ascending", {{0, -1, nullptr}, {1, 1, nullptr}}},
      {"int descending, then text ascending", {{1, -1, nullptr}, {0, 1, nullptr}}},
      {"num ascending, then date descending", {{2, 1, nullptr}, {3, -1, nullptr}}},
      {"date descending, num descending, text ascending",
       {{3, -1, nullptr}, {2, -1, nullptr}, {0, 1, nullptr}}},
      {"text with a default of its type, descending", {{0, -1, &text_default}}},
      {"text with an int default, then num", {{0, 1, &int_default}, {2, 1, nullptr}}},
      {"int with a text default, descending", {{1, -1, &text_default}, {0, -1, nullptr}}},
      {"text with a default without text", {{0, 1, &no_text}, {1, -1, nullptr}}},
      {"the same, descending", {{0, -1, &no_text}, {1, 1, nullptr}}},
      {"num with a default of minus zero", {{2, 1, &num_default}, {1, 1, nullptr}}},
      {"position descending", {{kColSeq, -1, nullptr}}},
  };
  std::vector<int> all;
  for (int r = set.first_row(); r >= 0; set.next_row(r)) all.push_back(r);
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSortSpec spec;
    for (const Field& f : c.fields) spec.add_sortfield(1, f.col, f.dir, f.def);
    std::vector<int> expected = all;
    std::sort(expected.begin(), expected.end(), [&](int a, int b) {
      const int k = set.compare_rows(a, b, spec);
      return k != 0 ? k < 0 : a < b;
    });
    std::vector<int> got = all;
    std::shuffle(got.begin(), got.end(), rng);
    set.sort_rows(got, spec);
    EXPECT_EQ(got, expected);
    TQuery q;
    q.sort() = spec;
    ASSERT_TRUE(set.run_query(q));
    EXPECT_EQ(q.rows(), expected);
    // By position, rows 0 and 1 are not equal and the descending case reverses them, so only sorts
    // by a real column are checked. Each case has at least one field, so there is a primary one.
    if (spec.primary()->col >= 0) {
      auto at = [&](int row) { return std::find(got.begin(), got.end(), row) - got.begin(); };
      EXPECT_EQ(at(0) + 1, at(1));  // the equal rows, in index order
    }
  }
  // A value that is not a number has no byte key: the sort compares the
  // values themselves and still gives every row once.
  const TValNum not_a_number(std::nan(""));
  TSortSpec spec;
  spec.add_sortfield(1, 2, 1, &not_a_number);
  spec.add_sortfield(1, 0, 1);
  std::vector<int> got = all;
  set.sort_rows(got, spec);
  // No order is expected, as a NaN is neither less than, greater than nor equal to a number. Back
  // in index order, a lost or doubled row would show as a difference from the full list.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, all);
}

TEST(SortSpec, AddSortFieldModes) {
  struct Case {
    // Mode -1 puts the field first, 0 changes it in place or appends it, 1 moves it to the end, 2
    // leaves it as the only one. Direction 0 lets the spec choose: reversed if the column is
    // primary now, else ascending, so column 2, descending but second, turns ascending.
    int mode, col, dir;
    // The direction the field ended up with, for modes -1 to 2. The unknown mode answers 6 here.
    int answer;
    std::vector<std::pair<int, int>> after;  // {col, dir}
  };
  // Each case starts from 1 ascending, 2 descending, 3 ascending.
  const Case cases[] = {
      {-1, 1, 0, -1, {{1, -1}, {2, -1}, {3, 1}}},   // primary again: reversed
      {-1, 3, 0, 1, {{3, 1}, {1, 1}, {2, -1}}},     // new primary, old one gone
      {-1, 2, 1, 1, {{2, 1}, {1, 1}, {3, 1}}},
      {0, 1, 0, -1, {{1, -1}, {2, -1}, {3, 1}}},    // in place, reversed
      {0, 2, 0, 1, {{1, 1}, {2, 1}, {3, 1}}},       // in place, ascending
      {0, 9, -1, -1, {{1, 1}, {2, -1}, {3, 1}, {9, -1}}},  // none: appended
      {1, 2, 0, 1, {{1, 1}, {3, 1}, {2, 1}}},
      {1, 1, 0, -1, {{2, -1}, {3, 1}, {1, -1}}},
      {2, 3, -1, -1, {{3, -1}}},
      {5, 2, 1, 6, {{1, 1}, {3, 1}}},               // unknown mode: only drops
  };
  for (const Case& c : cases) {
    TSortSpec spec;
    spec.add_sortfield(1, 1, 1);
    spec.add_sortfield(1, 2, -1);
    spec.add_sortfield(1, 3, 1);
    EXPECT_EQ(spec.add_sortfield(c.mode, c.col, c.dir), c.answer)
        << c.mode << " " << c.col;
    std::vector<std::pair<int, int>> after;
    for (const TSortField& f : spec.fields()) after.push_back({f.col, f.dir});
    EXPECT_EQ(after, c.after) << c.mode << " " << c.col;
  }
  // Without fields the primary column is -1. Sorting by position counts as a primary column like
  // any other.
  TSortSpec empty;
  EXPECT_EQ(empty.primary_column(), -1);
  empty.add_sortfield(2, kColSeq, 0);
  EXPECT_EQ(empty.primary_column(), kColSeq);
}

// ---------------------------------------------------------------- filters

TEST_F(SortTest, HideStruckAndFilterThatKeepsNothing) {
  TQuery q;
  q.set_hide_struck(true);
  ASSERT_TRUE(set.run_query(q));
  EXPECT_EQ(q.rows(), (std::vector<int>{0, 1, 2, 3, 5}));

  // Column 0 of no row holds 7: the match pushes 0 for every row.
  q.filter().add_op(std::make_unique<XOpStringField>(0));
  q.filter().add_op(std::make_unique<XOpMatch>("^7$", 0));
  ASSERT_TRUE(set.run_query(q));
  EXPECT_TRUE(q.rows().empty());
  EXPECT_EQ(tree_text(q), "TCLUSTER_VOID 2 col -1\n");
  // The query keeps its filter and hidden struck rows, so the result is still empty; only the
  // shape differs: a grouped view gives its cluster set without groups instead of the void one.
  q.set_mode(kClusterBreak);
  q.sort().add_sortfield(2, 0, 1);
  ASSERT_TRUE(set.run_query(q));
  EXPECT_EQ(tree_text(q), "TCLUSTER_BREAK 5 col 0\n");
}

TEST_F(SortTest, FiltersReadCellsByType) {
  struct Case {
    const char* what;
    // A function that builds the operations, not a list of them: unique_ptr cannot be copied out
    // of an initializer list, and lambdas without captures convert to a plain function pointer.
    std::vector<std::unique_ptr<XOp>> (*ops)();
    std::vector<int> rows;
  };
  const Case cases[] = {
      {"text of a string cell",
       [] {
         std::vector<std::unique_ptr<XOp>> v;
         v.push_back(std::make_unique<XOpStringField>(1));
         v.push_back(std::make_unique<XOpMatch>("^item 1", 0));
         return v;
       },
       {0, 4, 5}},
      {"caseless match",
       [] {
         std::vector<std::unique_ptr<XOp>> v;
         v.push_back(std::make_unique<XOpStringField>(1));
         // The flag lets "Item 2" of row 3 match; the case above, without it, goes by exact case.
         v.push_back(std::make_unique<XOpMatch>("^item [29]", Regex::kCaseless));
         return v;
       },
       {1, 2, 3}},
      {"an int cell matches by its text",
       [] {
         std::vector<std::unique_ptr<XOp>> v;
         v.push_back(std::make_unique<XOpStringField>(0));
         v.push_back(std::make_unique<XOpMatch>("^5$", 0));
         return v;
       },
       {0, 3}},
      {"a missing cell is the empty text",
       [] {
         std::vector<std::unique_ptr<XOp>> v;
         v.push_back(std::make_unique<XOpStringField>(2));
         v.push_back(std::make_unique<XOpMatch>("^$", 0));
         return v;
       },
       {2}},
      {"a missing int reads as 0",
       [] {
         std::vector<std::unique_ptr<XOp>> v;
         // The number itself is the verdict, with no match after it: rows 1 and 5 read as 0 and
         // drop out.
         v.push_back(std::make_unique<XOpIntField>(0));
         return v;
       },
       {0, 2, 3, 4}},
      {"the top decides; leftovers do not pile up",
       [] {
         std::vector<std::unique_ptr<XOp>> v;
         // Ten texts and a number make 11 entries for one row. The stack holds 16, so leftovers of
         // one row would overflow it on the second.
         for (int i = 0; i < 10; ++i)
           v.push_back(std::make_unique<XOpStringField>(1));
         v.push_back(std::make_unique<XOpIntField>(0));
         return v;
       },
       {0, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    TQuery q;
    // The operations are moved into the filter; the temporary vector lives until the loop ends.
    for (auto& op : c.ops()) q.filter().add_op(std::move(op));
    // Two runs: whatever one row leaves must not reach the next.
    for (int run = 0; run < 2; ++run) {
      ASSERT_TRUE(set.run_query(q)) << c.what;
      EXPECT_EQ(q.rows(), c.rows) << c.what;
    }
  }
}

TEST(XStackTest, BoundsAreDemands) {
  // There is no fixture here to set up the thread's Tls, and an earlier test in the same process
  // may have left one.
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  XStack stack(nullptr);
  for (int i = 0; i < XSTACKSIZE; ++i)
    stack.push(std::make_unique<TValInt>(i), tc_int);
  EXPECT_THROW(stack.push(std::make_unique<TValInt>(0), tc_int), demand_error);
  // Entry 0 is the top. The last value pushed was XSTACKSIZE - 1, so 15 pins the size at 16 and
  // shows that the refused push left the stack as it was.
  EXPECT_EQ(static_cast<const TValInt*>(stack.get(0).value)->value(), 15);
  // Taking off exactly as many as are held is allowed and empties the stack; the next read or pop
  // must throw.
  stack.pop(XSTACKSIZE);
  EXPECT_THROW(stack.get(0), demand_error);
  EXPECT_THROW(stack.pop(1), demand_error);
}

}  // namespace
}  // namespace tset_test
