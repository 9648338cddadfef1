// Grouping the rows of a query into clusters.
#include <algorithm>
#include <random>

#include "client/ccore/XPression.h"
#include "tests/ccore/tset_support.h"

namespace tset_test {
namespace {

using Texts = std::vector<std::optional<std::string>>;

struct Row {
  std::optional<std::string> text;
  int state = STATE_LIVE;
};

class ClusterTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    CalendarDate today;
    today.set(2006, 5, 27);  // Tuesday 27 June 2006
    set_today(today);
  }
  void TearDown() override {
    refresh_today();
    TablesTest::TearDown();
  }
};

TEST_F(ClusterTest, ModesTable) {
  const TValInt three(3);
  struct Case {
    const char* what;
    int mode;
    int type;
    int dir;
    const TVal* def;
    std::vector<Row> rows;
    const char* tree;
  };
  const Case cases[] = {
      {"no grouping", kClusterNone, tc_int, 1, nullptr,
       {{"2"}, {"1", STATE_STRUCK}, {"1"}},
       "TCLUSTER_VOID 2 col -1\n"
       "  - [2,0]\n"
       "TCLUSTER_STRUCK 3 col -1\n"
       "  D [1]\n"},
      {"values: rows without a value first, together", kClusterBreak, tc_int,
       1, nullptr,
       {{std::nullopt}, {"3"}, {std::nullopt}, {"1"}, {"3"}, {std::nullopt},
        {"2", STATE_STRUCK}},
       "TCLUSTER_BREAK 5 col 0\n"
       "  S0: [0,2,5]\n"
       "  S0:1 [3]\n"
       "  S0:3 [1,4]\n"
       "TCLUSTER_STRUCK 3 col -1\n"
       "  D [6]\n"},
      {"values: the default joins its group", kClusterBreak, tc_int, 1, &three,
       {{std::nullopt}, {"3"}, {"1"}},
       "TCLUSTER_BREAK 5 col 0\n"
       "  S0:1 [2]\n"
       "  S0:3 [0,1]\n"},
      {"first word", kClusterWord, tc_string, 1, nullptr,
       {{"Smith, John"}, {"Smith"}, {"Smiths"}, {"Smith-Jones"},
        {std::nullopt}, {"2006-06-27 x"}},
       "TCLUSTER_WORD 6 col 0\n"
       "  W0: [4]\n"
       "  W0:2006-06-27 [5]\n"
       "  W0:Smith [1,0]\n"
       "  W0:Smith-Jones [3]\n"
       "  W0:Smiths [2]\n"},
      {"first word is case-sensitive", kClusterWord, tc_string, 1, nullptr,
       {{"smith"}, {"Smith"}},
       "TCLUSTER_WORD 6 col 0\n"
       "  W0:Smith [1]\n"
       "  W0:smith [0]\n"},
      {"age of dates", kClusterAge, tc_date, -1, nullptr,
       {{"2005-05-01"}, {"2006-06-27"}, {std::nullopt}, {"2006-06-26"},
        {"2006-06-27", STATE_STRUCK}},
       "TCLUSTER_DATEGROUP 7 col 0\n"
       "  G0:0 [2]\n"
       "  G0:16 [1]\n"
       "  G0:15 [3]\n"
       "  G0:2 [0]\n"
       "TCLUSTER_STRUCK 3 col -1\n"
       "  D [4]\n"},
      {"age of timepoints", kClusterAge, tc_timepoint, -1, nullptr,
       {{"2006-06-26T12:00:00"}, {"2006-06-27T12:00:00"}},
       "TCLUSTER_DATEGROUP 7 col 0\n"
       "  G0:16 [1]\n"
       "  G0:15 [0]\n"},
      {"age of text is no age", kClusterAge, tc_string, 1, nullptr,
       {{"b"}, {"a"}},
       "TCLUSTER_DATEGROUP 7 col 0\n"
       "  G0:0 [1,0]\n"},
      {"years", kClusterYear, tc_date, 1, nullptr,
       {{"2006-07-01"}, {"2005-12-31"}, {std::nullopt}, {"2006-01-01"}},
       "TCLUSTER?? 8 col 0\n"
       "  S0:0 [2]\n"
       "  S0:2005 [1]\n"
       "  S0:2006 [3,0]\n"},
      {"quarters of three months", kClusterQuarter, tc_date, 1, nullptr,
       {{"2006-01-15"}, {"2006-03-31"}, {"2006-04-01"}, {"2006-05-20"},
        {"2006-12-01"}, {"2006-06-30", STATE_STRUCK}},
       "TCLUSTER?? 9 col 0\n"
       "  S0:2006-Q1 [0,1]\n"
       "  S0:2006-Q2 [2,3]\n"
       "  S0:2006-Q4 [4]\n"
       "TCLUSTER_STRUCK 3 col -1\n"
       "  D [5]\n"},
      {"months", kClusterMonth, tc_date, 1, nullptr,
       {{"2007-03-01"}, {"2006-03-31"}, {"2006-04-01"}, {"2006-03-01"}},
       "TCLUSTER?? 10 col 0\n"
       "  S0:2006-3 [3,1]\n"
       "  S0:2006-4 [2]\n"
       "  S0:2007-3 [0]\n"},
      {"months of days that repeat, one without its day", kClusterMonth, tc_date, 1, nullptr,
       {{"2006-04-01"}, {"2006-03-01"}, {"2006-03"}, {"2006-04-01"}, {"2006-03-01"},
        {"2006-03-31"}},
       "TCLUSTER?? 10 col 0\n"
       "  S0:2006-3 [1,2,4,5]\n"
       "  S0:2006-4 [0,3]\n"},
      {"months of timepoints", kClusterMonth, tc_timepoint, 1, nullptr,
       {{"2006-03-10T12:00:00"}, {"2006-04-10T12:00:00"}},
       "TCLUSTER?? 10 col 0\n"
       "  S0:2006-3 [0]\n"
       "  S0:2006-4 [1]\n"},
      {"weeks begin on Sunday", kClusterWeek, tc_date, 1, nullptr,
       {{"2006-01-08"}, {"2006-01-01"}, {"2006-01-07"}},
       "TCLUSTER?? 11 col 0\n"
       "  S0:2006-1 [1,2]\n"
       "  S0:2006-2 [0]\n"},
  };
  for (const Case& c : cases) {
    TableSet set({c.type});
    for (const Row& r : c.rows) set.add(Texts{r.text}, r.state);
    TQuery q;
    q.sort().add_sortfield(2, 0, c.dir, c.def);
    q.set_mode(c.mode);
    ASSERT_TRUE(set.run_query(q)) << c.what;
    EXPECT_EQ(tree_text(q), c.tree) << c.what;
    // The root holds sets only.
    EXPECT_EQ(q.root().count_clusters(), 0) << c.what;
  }
}

// Every mode over every kind of column, with ties, empty and missing cells,
// struck rows and defaults: a sorted run groups by the keys its sort took
// out exactly as the same rows group when their cells are read again; and
// a group of equal values is a run of rows whose values compare equal.
TEST_F(ClusterTest, SortedRunsGroupAsTheirCells) {
  const std::vector<int> types = {tc_string, tc_int,      tc_num, tc_date,
                                  tc_timepoint, tc_email, tc_time};
  std::mt19937 rng(41);
  auto pick = [&](int n) {
    return static_cast<int>(rng() % static_cast<unsigned>(n));
  };
  auto text_of = [&](int type) -> std::string {
    static const char* kWords[] = {"Smith, John", "Smith", "smith", "Smiths",
                                   "Smith-Jones", "", " x", "2006-06-27 y",
                                   "it\xC3\xA9m 5", "item 05"};
    switch (type) {
      case tc_int: return std::to_string(pick(4));
      case tc_num: return std::to_string(pick(3)) + ".5";
      case tc_date:
        return "200" + std::to_string(5 + pick(2)) + "-0" +
               std::to_string(1 + pick(9)) + "-2" + std::to_string(pick(8));
      case tc_timepoint:
        return pick(5) == 0 ? "0"
                            : "2006-06-2" + std::to_string(pick(8)) + "T1" +
                                  std::to_string(pick(3)) + ":00:00";
      case tc_time: return "1" + std::to_string(pick(3)) + ":00";
      case tc_email: return "a" + std::to_string(pick(3)) + "@b.c";
      default: return kWords[pick(10)];
    }
  };
  TableSet set(types);
  for (int i = 0; i < 300; ++i) {
    Texts t;
    for (int type : types)
      t.push_back(pick(5) == 0 ? Texts::value_type()
                               : Texts::value_type(text_of(type)));
    set.add(t, pick(7) == 0 ? STATE_STRUCK : STATE_LIVE);
  }
  const TValString text_def("Smith");
  const TValInt int_def(2);
  const TValDate date_def(2006, 6, 26);
  const TVal* defs[] = {nullptr, &text_def, &int_def, &date_def};
  for (int round = 0; round < 60; ++round) {
    const int col = pick(static_cast<int>(types.size()));
    TQuery q;
    q.sort().add_sortfield(1, col, pick(2) ? 1 : -1, defs[pick(4)]);
    if (pick(2)) q.sort().add_sortfield(1, (col + 1) % 7, 1);
    for (int mode = 0; mode < kClusterModeCount; ++mode) {
      q.set_mode(mode);
      ASSERT_TRUE(set.run_query(q));
      const std::string sorted = tree_text(q);
      ASSERT_TRUE(set.run_query(q, 1));
      ASSERT_EQ(sorted, tree_text(q)) << "round " << round << " mode " << mode;
    }
    q.set_mode(kClusterBreak);
    ASSERT_TRUE(set.run_query(q));
    const TSortField& f = *q.sort().primary();
    const TClusterSet& groups = *q.root().child(0);
    const TVal* before = nullptr;
    bool first = true;
    for (int c = 0; c < groups.count_clusters(); ++c)
      for (size_t i = 0; i < groups.cluster(c)->m_rows.size(); ++i) {
        const TVal* v = set.get_cell(groups.cluster(c)->m_rows[i], f.col);
        if (v == nullptr) v = f.def;
        const bool same = !first && (v == nullptr) == (before == nullptr) &&
                          (v == nullptr || v->compare(*before) == 0);
        EXPECT_EQ(same, i > 0) << "round " << round << " cluster " << c;
        before = v;
        first = false;
      }
  }
}

// The groups of years, quarters, months and weeks worked out row by row
// from the cells: a row without a date keeps the date of the row before,
// and a group opens where its date's year (and quarter, month or week)
// differs from that of the group's first row, which the group holds.
struct DateGroup {
  CalendarDate date;
  std::vector<int32_t> rows;
};
std::vector<DateGroup> date_groups_by_hand(const TSet& set, const TQuery& q) {
  const TSortField& f = *q.sort().primary();
  std::vector<DateGroup> groups;
  CalendarDate date;
  date.set(0, 0, 0);
  auto parts = [&](const CalendarDate& d) {
    switch (q.mode()) {
      case kClusterYear: return std::vector<int>{d.year};
      case kClusterQuarter: return std::vector<int>{d.year, d.month / 3};
      case kClusterMonth: return std::vector<int>{d.year, d.month};
      default: return std::vector<int>{d.year, d.week_of_year()};
    }
  };
  for (int row : q.rows()) {
    if (set.get_row_state(row) == STATE_STRUCK) continue;
    const TVal* v = set.get_cell(row, f.col);
    if (v == nullptr) v = f.def;
    if (v != nullptr && v->get_type() == tc_date) {
      date = static_cast<const TValDate*>(v)->value();
    } else if (v != nullptr && v->get_type() == tc_timepoint) {
      const int64_t t = static_cast<const TValTimepoint*>(v)->value();
      CalendarDate local;
      TimeOfDay time;
      if (t != 0 && split_timepoint(t, local, time, false)) date = local;
    }
    if (groups.empty() || parts(groups.back().date) != parts(date))
      groups.push_back({date, {}});
    groups.back().rows.push_back(row);
  }
  return groups;
}

// Dates at the edges, each several times in a shuffled list with blank
// and unreadable cells and struck rows: every date mode, both directions,
// with and without a default, groups a sorted run and a regrouping of its
// rows exactly as the cells give, and each group holds its first row's
// whole date.
TEST_F(ClusterTest, DateModesAtTheEdges) {
  const std::vector<std::optional<std::string>> dates = {
      "2006-12-31", "2007-01-01", "2006-01-01", "2005-12-31", "2006-03-31",
      "2006-04-01", "2006-06-30", "2006-07-01", "2006-09-30", "2006-10-01",
      "2006-01-07", "2006-01-08", "2000-02-29", "1969-12-31", "1970-01-01",
      "1900-01-01", "0100-03-01", "9999-12-31", "2006-03",    "2006-03-01",
      "March 15",   "March 1",    "March",      "Dec 31",     "Jan 1",
      "Feb 29",     "",           "no date",    std::nullopt};
  const std::vector<std::optional<std::string>> points = {
      "2006-12-31T23:59:59", "2007-01-01T00:00:00", "1969-12-31T23:30:00",
      "1970-01-01T00:00:00", "1970-01-01T12:00:00", "2006-03-31T23:00:00",
      "2006-04-01T01:00:00", "1900-06-15T12:00:00", "0",
      "",                    std::nullopt};
  const TValDate day_def(2006, 2, 15);
  const TValDate yearless_def(kTimeMissing, 11, 31);
  std::mt19937 rng(48);
  for (int type : {tc_date, tc_timepoint}) {
    const auto& texts = type == tc_date ? dates : points;
    std::vector<Row> rows;
    for (int copy = 0; copy < 3; ++copy)
      for (const auto& t : texts)
        rows.push_back({t, rng() % 6 == 0 ? STATE_STRUCK : STATE_LIVE});
    std::shuffle(rows.begin(), rows.end(), rng);
    TableSet set({type, tc_int});
    for (const Row& r : rows) set.add(Texts{r.text, std::to_string(rng() % 3)}, r.state);
    for (int mode : {kClusterYear, kClusterQuarter, kClusterMonth, kClusterWeek})
      for (int dir : {1, -1})
        for (const TVal* def : {static_cast<const TVal*>(nullptr),
                                static_cast<const TVal*>(&day_def),
                                static_cast<const TVal*>(&yearless_def)}) {
          TQuery q;
          q.sort().add_sortfield(1, 0, dir, def);
          q.sort().add_sortfield(1, 1, 1);
          q.set_mode(mode);
          const std::string what = "type " + std::to_string(type) + " mode " +
                                   std::to_string(mode) + " dir " +
                                   std::to_string(dir) + (def ? " default" : "");
          for (int flags : {0, 1}) {
            ASSERT_TRUE(set.run_query(q, flags)) << what;
            const std::vector<DateGroup> want = date_groups_by_hand(set, q);
            ASSERT_GE(q.root().count_children(), 1) << what;
            const TClusterSet& got = *q.root().child(0);
            ASSERT_EQ(got.count_clusters(), static_cast<int>(want.size()))
                << what << " flags " << flags;
            for (int c = 0; c < got.count_clusters(); ++c) {
              const auto* g = dynamic_cast<const TClusterDateSpace*>(got.cluster(c));
              ASSERT_NE(g, nullptr) << what;
              const CalendarDate& d = want[static_cast<size_t>(c)].date;
              EXPECT_EQ(g->date().year, d.year) << what << " group " << c;
              EXPECT_EQ(g->date().month, d.month) << what << " group " << c;
              EXPECT_EQ(g->date().day, d.day) << what << " group " << c;
              EXPECT_EQ(g->m_rows, want[static_cast<size_t>(c)].rows)
                  << what << " flags " << flags << " group " << c;
            }
          }
        }
  }
  // The keys of such months, ascending: blank and unreadable cells first
  // (the date before any), year-less dates (those without a day among
  // them), then by year; a month without its day joins its month.
  TableSet set({tc_date});
  for (const char* t : {"2007-01-01", "March", "2006-03", "", "1969-12-31",
                        "March 15", "2006-12-31", "0100-03-01", "2006-03-01"})
    set.add(Texts{std::string(t)});
  TQuery q;
  q.sort().add_sortfield(2, 0, 1);
  q.set_mode(kClusterMonth);
  ASSERT_TRUE(set.run_query(q));
  EXPECT_EQ(tree_text(q),
            "TCLUSTER?? 10 col 0\n"
            "  S0:0-1 [3]\n"
            "  S0:65535-3 [1,5]\n"
            "  S0:100-3 [7]\n"
            "  S0:1969-12 [4]\n"
            "  S0:2006-3 [2,8]\n"
            "  S0:2006-12 [6]\n"
            "  S0:2007-1 [0]\n");
}

// A regrouping of a few rows of a large set (a filter keeps one in a
// hundred) groups them as the sorted run did, in every mode.
TEST_F(ClusterTest, RegroupingFewRowsOfMany) {
  TableSet set({tc_int, tc_date, tc_string});
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    const bool kept = rng() % 100 == 0;
    set.add(Texts{kept ? "1" : "0",
                  "200" + std::to_string(rng() % 3) + "-0" + std::to_string(1 + rng() % 9) + "-1" +
                      std::to_string(rng() % 9),
                  std::string(rng() % 2 ? "a " : "b ") + std::to_string(rng() % 3)},
            rng() % 5 == 0 ? STATE_STRUCK : STATE_LIVE);
  }
  for (int col : {1, 2})
    for (int mode = 0; mode < kClusterModeCount; ++mode) {
      TQuery q;
      q.filter().add_op(std::make_unique<XOpIntField>(0));
      q.sort().add_sortfield(1, col, 1);
      q.set_mode(mode);
      ASSERT_TRUE(set.run_query(q));
      ASSERT_GT(q.rows().size(), 10u);
      ASSERT_LT(q.rows().size(), 100u);
      const std::string sorted = tree_text(q);
      ASSERT_TRUE(set.run_query(q, 1));
      EXPECT_EQ(tree_text(q), sorted) << "col " << col << " mode " << mode;
    }
}

TEST_F(ClusterTest, EmptyResultAndModesWithoutSortField) {
  TableSet set({tc_date});
  for (int mode = 0; mode < kClusterModeCount; ++mode) {
    TQuery q;
    q.sort().add_sortfield(2, 0, 1);
    q.set_mode(mode);
    ASSERT_TRUE(set.run_query(q));
    ASSERT_EQ(q.root().count_children(), 1) << mode;
    // Only the ungrouped view has its one (empty) group.
    EXPECT_EQ(q.root().child(0)->count_clusters(), mode == 0 ? 1 : 0) << mode;
  }
  set.add(Texts{"2006-01-01"});
  TQuery q;
  q.set_mode(kClusterMonth);  // no sort field: nothing to group by
  ASSERT_TRUE(set.run_query(q));
  EXPECT_EQ(tree_text(q), "TCLUSTER_VOID 2 col -1\n  - [0]\n");
  q.set_mode(kClusterModeCount);
  EXPECT_THROW(set.run_query(q), demand_error);
}

TEST_F(ClusterTest, KeysAreCutToWholeCharacters) {
  TableSet set({tc_string});
  std::string text;
  for (int i = 0; i < 40; ++i) text += "\xC3\x84";  // Ä
  set.add(Texts{text});
  set.add(Texts{"plain"});
  TQuery q;
  q.sort().add_sortfield(2, 0, 1);
  q.set_mode(kClusterBreak);
  ASSERT_TRUE(set.run_query(q));
  std::vector<std::string> keys = keys_of(q);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], "S0:plain");
  std::string cut = "S0:";
  for (int i = 0; i < 28; ++i) cut += "\xC3\x84";
  EXPECT_EQ(keys[1], cut);
  // The cluster keeps its own copy of the value.
  const auto* cluster = dynamic_cast<const TClusterBreak*>(q.root().child(0)->cluster(1));
  ASSERT_NE(cluster, nullptr);
  ASSERT_NE(cluster->value(), nullptr);
  EXPECT_EQ(cluster->value()->get_text(), text);
}

TEST_F(ClusterTest, TreeOperations) {
  TableSet set({tc_int});
  for (const char* v : {"1", "1", "2", "3"}) set.add(Texts{v});
  TQuery q;
  q.sort().add_sortfield(2, 0, 1);
  q.set_mode(kClusterBreak);
  ASSERT_TRUE(set.run_query(q));
  TClusterSet& root = q.root();
  auto place = root.find_row(2);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->set, root.child(0));
  EXPECT_EQ(place->cluster, 1);
  EXPECT_EQ(place->index, 0);
  EXPECT_FALSE(root.find_row(9));

  // A cluster left empty goes; its set stays.
  EXPECT_TRUE(root.remove_row(2));
  EXPECT_FALSE(root.remove_row(2));
  EXPECT_EQ(tree_text(q), "TCLUSTER_BREAK 5 col 0\n  S0:1 [0,1]\n  S0:3 [3]\n");
  root.child(0)->add_struck_row(2);  // reaches the root's struck set
  root.add_struck_row(1);
  EXPECT_EQ(root.count_children(), 2);
  EXPECT_EQ(root.child(1)->kind(), TCLUSTER_STRUCK);
  EXPECT_EQ(rows_text(root.child(1)->cluster(0)->m_rows), "2,1");

  StrTape dump;
  q.dump(dump);
  EXPECT_EQ(dump.text(),
            "  TCLUSTER_BREAK (2 cluster(s))\n  TCLUSTER_STRUCK (1 cluster(s))\n");
}

// A set that counts the cells read from it.
class CountingSet : public TableSet {
 public:
  using TableSet::TableSet;
  const TVal* get_cell(int row, int col) const override {
    ++reads;
    return TableSet::get_cell(row, col);
  }
  mutable int reads = 0;
};

// The tree as the grid shows it: per set its kind and column, per cluster
// its value (a whole date for the date groups) and rows.
std::string groups_text(const TQuery& q) {
  std::string s;
  for (int i = 0; i < q.root().count_children(); ++i) {
    const TClusterSet& set = *q.root().child(i);
    s += std::to_string(set.kind()) + " col " + std::to_string(set.value()) + "\n";
    for (int c = 0; c < set.count_clusters(); ++c) {
      const TCluster* cl = set.cluster(c);
      std::string label = "-";
      if (const auto* b = dynamic_cast<const TClusterBreak*>(cl))
        label = b->value() ? "'" + b->value()->get_text() + "'" : "(none)";
      else if (const auto* d = dynamic_cast<const TClusterDateSpace*>(cl))
        label = std::to_string(d->date().year) + "-" + std::to_string(d->date().month) +
                "-" + std::to_string(d->date().day);
      else if (dynamic_cast<const TClusterStruck*>(cl))
        label = "struck";
      s += "  " + label + " [" + rows_text(cl->m_rows) + "]\n";
    }
  }
  return s;
}

// The same text worked out from the cells of the query's rows in their
// order: a group of values opens where a value does not compare equal to
// its group's first; dates as date_groups_by_hand.
std::string groups_by_hand(const TSet& set, const TQuery& q) {
  const TSortField& f = *q.sort().primary();
  std::string s;
  std::vector<int> struck;
  for (int row : q.rows())
    if (set.get_row_state(row) == STATE_STRUCK) struck.push_back(row);
  switch (q.mode()) {
    case kClusterNone: {
      std::vector<int> rows;
      for (int row : q.rows())
        if (set.get_row_state(row) != STATE_STRUCK) rows.push_back(row);
      s = std::to_string(TCLUSTER_VOID) + " col -1\n  - [" + rows_text(rows) + "]\n";
      break;
    }
    case kClusterBreak: {
      s = std::to_string(TCLUSTER_BREAK) + " col " + std::to_string(f.col) + "\n";
      const TVal* first = nullptr;
      std::vector<int> rows;
      auto close = [&] {
        if (rows.empty()) return;
        s += "  " + (first ? "'" + first->get_text() + "'" : std::string("(none)")) + " [" +
             rows_text(rows) + "]\n";
        rows.clear();
      };
      for (int row : q.rows()) {
        if (set.get_row_state(row) == STATE_STRUCK) continue;
        const TVal* v = set.get_cell(row, f.col);
        if (v == nullptr) v = f.def;
        if (rows.empty() || (v == nullptr) != (first == nullptr) ||
            (v != nullptr && v->compare(*first) != 0)) {
          close();
          first = v;
        }
        rows.push_back(row);
      }
      close();
      break;
    }
    default: {
      const int kind = q.mode() == kClusterYear      ? TCLUSTER_YEAR
                       : q.mode() == kClusterQuarter ? TCLUSTER_QUARTER
                                                     : TCLUSTER_MONTH;
      s = std::to_string(kind) + " col " + std::to_string(f.col) + "\n";
      for (const DateGroup& g : date_groups_by_hand(set, q))
        s += "  " + std::to_string(g.date.year) + "-" + std::to_string(g.date.month) + "-" +
             std::to_string(g.date.day) + " [" + rows_text(g.rows) + "]\n";
      break;
    }
  }
  if (!struck.empty())
    s += std::to_string(TCLUSTER_STRUCK) + " col -1\n  struck [" + rows_text(struck) + "]\n";
  return s;
}

// Regrouping a query's rows gives the groups of their cells, whether it
// groups by the keys the run kept or reads the cells again: right after a
// run (reading no more than a cell per group where the kept keys tell the
// groups), after changes the query was patched for (then also the groups
// of a fresh run), and after changes it was not told of, which it must
// not group by the keys kept before them.
TEST_F(ClusterTest, RegroupingTheKeptRowsGroupsAsTheirCells) {
  using Pool = std::vector<std::optional<std::string>>;
  const Pool dates = {"2005-12-31", "2006-01-01", "2006-01-31", "2006-02-01", "2006-03-31",
                      "2006-04-01", "2006-12-15", "2007-01-02", "1999-12-31", "2000-01-01",
                      "2000-02-29", "2006-03",    "March 15",   "Dec 31",     "",
                      "no date",    std::nullopt};
  // Natural order skips blanks and reads digits as numbers; case and
  // accents tell texts apart.
  const Pool texts = {"Smith", "smith", "SMITH",   "M\xC3\xBCller", "Muller", "a b",
                      "ab",    " ab",   "item 5",  "item 05",       "item 5 ", "\xC3\x89mile",
                      "emile", "",      std::nullopt};
  const Pool ints = {"1", "2", "-3", "0", "10", "", std::nullopt};
  const Pool nums = {"1.5", "1.50", "2", "-0.25", "0", "1e3", std::nullopt};
  const Pool points = {"2006-12-31T23:59:59", "2007-01-01T00:00:00", "2006-03-31T23:00:00",
                       "0", std::nullopt};
  const TValDate date_def(2006, 2, 15);
  const TValString text_def("smith");
  struct Case {
    const char* what;
    int type;
    const Pool* pool;
    int mode;
    int dir;
    const TVal* def;
    bool kept;  // the kept keys tell this mode's groups
  };
  const Case cases[] = {
      {"months", tc_date, &dates, kClusterMonth, 1, nullptr, true},
      {"months, descending", tc_date, &dates, kClusterMonth, -1, nullptr, true},
      {"months with a default", tc_date, &dates, kClusterMonth, 1, &date_def, true},
      {"quarters", tc_date, &dates, kClusterQuarter, -1, nullptr, true},
      {"years", tc_date, &dates, kClusterYear, 1, &date_def, true},
      {"dates by value", tc_date, &dates, kClusterBreak, 1, nullptr, true},
      {"texts by value", tc_string, &texts, kClusterBreak, 1, nullptr, true},
      {"texts by value, descending, default", tc_string, &texts, kClusterBreak, -1, &text_def,
       true},
      {"texts ungrouped", tc_string, &texts, kClusterNone, 1, nullptr, true},
      {"integers by value", tc_int, &ints, kClusterBreak, -1, nullptr, true},
      {"numbers by value", tc_num, &nums, kClusterBreak, 1, nullptr, true},
      {"months of points in time", tc_timepoint, &points, kClusterMonth, 1, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(4821);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    auto text = [&] { return (*c.pool)[pick(c.pool->size())]; };
    CountingSet set({c.type, tc_int});
    for (int i = 0; i < 120; ++i)
      set.add(Texts{text(), std::to_string(pick(3))}, pick(6) == 0 ? STATE_STRUCK : STATE_LIVE);
    TQuery q;
    q.sort().add_sortfield(1, 0, c.dir, c.def);
    q.sort().add_sortfield(1, 1, 1);
    q.set_mode(c.mode);
    auto fresh_text = [&] {
      TQuery fresh;
      fresh.sort() = q.sort();
      fresh.set_mode(c.mode);
      set.run_query(fresh);
      return std::make_pair(fresh.rows(), groups_text(fresh));
    };
    std::vector<int> unpatched;  // rows changed since the last run or patch
    for (int step = 0; step < 80; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      if (step % 20 == 0) {
        ASSERT_TRUE(set.run_query(q));
        unpatched.clear();
        const std::string run = groups_text(q);
        set.reads = 0;
        ASSERT_TRUE(set.run_query(q, 1));
        if (c.kept) {
          EXPECT_LE(set.reads, q.root().child(0)->count_clusters());
        }
        EXPECT_EQ(groups_text(q), run);
        EXPECT_EQ(groups_text(q), groups_by_hand(set, q));
      }
      const int row = static_cast<int>(pick(120));
      switch (pick(4)) {
        case 0: set.strike(row); break;
        case 1: set.restore(row); break;
        default: set.set_text(row, 0, text()); break;
      }
      unpatched.push_back(row);
      // The grid names every row it changed; told of none, the query keeps
      // its rows where they were.
      if (pick(2) == 0) {
        set.patch_query_rows(q, unpatched);
        unpatched.clear();
      }
      ASSERT_TRUE(set.run_query(q, 1));
      ASSERT_EQ(groups_text(q), groups_by_hand(set, q));
      if (unpatched.empty()) {
        const auto [rows, groups] = fresh_text();
        ASSERT_EQ(q.rows(), rows);
        ASSERT_EQ(groups_text(q), groups);
      }
    }
  }
}

// Grouping a sorted run by value, where the sort tells which keys equal
// the one before, gives the groups of the cells compared one by one, for
// texts that part late or only in case, accents, digits, blanks or bytes
// that are no UTF-8, and for texts that differ but compare equal; in
// either direction, with defaults of the column's type, without text and
// of another type, with a second sort field or none, with struck rows and
// rows of a state ranked after them.
TEST_F(ClusterTest, GroupsByValueOfTrickyTextsAsTheirCells) {
  const std::vector<std::optional<std::string>> texts = {
      "Smith", "smith", "SMITH", "Smith ", " Smith", "Sm ith", "Smiths",
      "M\xC3\xBCller", "Muller", "M\xC3\xBC ller", "\xC3\x89mile", "\xC3\xA9mile", "emile",
      "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
      "\xFF", "\xC3\xBF", "\xC3", "\xC3 ",
      "item 5", "item 05", "item 005", "item5", "item 50", "item 5a", "item 5 a",
      "0", "00", "0\x01", "\x01", "123456789", "0123456789", "1234567890", "12345678 9",
      "abcdefg", "abcdefgh", "abcdefghi", "abcdefghXYZ1", "abcdefghXYZ2",
      "Nakamura, member 100000000001", "Nakamura, member 100000000002",
      "Nakamura, member  100000000001", "", " ", "\t", std::nullopt};
  std::mt19937 rng(64);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  // Columns: 0 the texts, 1 a second sort field.
  TableSet set({tc_string, tc_int});
  for (int i = 0; i < 240; ++i) {
    const size_t kind = pick(12);
    const int state = kind == 0 ? STATE_STRUCK : kind == 1 ? STATE_NONE : STATE_LIVE;
    set.add(Texts{texts[pick(texts.size())],
                  pick(4) == 0 ? std::nullopt : std::optional<std::string>(std::to_string(pick(3)))},
            state);
  }
  const TValString same_type("smith");
  const TValString no_text(nullptr);
  const TValInt other_type(3);
  const TVal* defaults[] = {nullptr, &same_type, &no_text, &other_type};
  for (const TVal* def : defaults)
    for (int dir : {1, -1})
      for (int second : {0, 1, -1}) {
        SCOPED_TRACE("default " + std::string(def ? def->get_text() : "none") + ", dir " +
                     std::to_string(dir) + ", second field " + std::to_string(second));
        TQuery q;
        q.sort().add_sortfield(1, 0, dir, def);
        if (second != 0) q.sort().add_sortfield(1, 1, second);
        q.set_mode(kClusterBreak);
        ASSERT_TRUE(set.run_query(q));
        EXPECT_EQ(groups_text(q), groups_by_hand(set, q));
      }
  // The first row after the struck ones joins the last group before them
  // by its own value, not by the struck rows'.
  TableSet few({tc_string});
  for (const char* text : {"b", "a"}) few.add(Texts{text});
  few.add(Texts{"a"}, STATE_STRUCK);
  few.add(Texts{"a"}, STATE_NONE);
  few.add(Texts{"b"}, STATE_NONE);
  for (int dir : {1, -1}) {
    TQuery q;
    q.sort().add_sortfield(1, 0, dir);
    q.set_mode(kClusterBreak);
    ASSERT_TRUE(few.run_query(q));
    EXPECT_EQ(groups_text(q), groups_by_hand(few, q)) << "dir " << dir;
  }
}

}  // namespace
}  // namespace tset_test
