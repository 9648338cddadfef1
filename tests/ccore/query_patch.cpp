// The incremental patches of a query against fresh runs.
#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "client/ccore/XPression.h"
#include "tests/ccore/tset_support.h"

namespace tset_test {
namespace {

using Texts = std::vector<std::optional<std::string>>;

// A fresh run of a query like q over the set.
struct Fresh {
  TQuery q;
  Fresh(const TSet& set, const TQuery& like) {
    q.sort() = like.sort();
    q.set_mode(like.mode());
    q.set_hide_struck(like.hide_struck());
    set.run_query(q);
  }
};

// The result as text, with the struck rows (which a patch appends in the
// order they were struck) put in the order a fresh run gives them.
std::string result_text(const TSet& set, const TQuery& q) {
  std::vector<int> rows = q.rows();
  auto first_struck = std::stable_partition(rows.begin(), rows.end(), [&](int r) {
    return set.get_row_state(r) == STATE_LIVE;
  });
  std::vector<int> struck(first_struck, rows.end());
  set.sort_rows(struck, q.sort());
  std::copy(struck.begin(), struck.end(), first_struck);
  std::string tree = tree_text(q);
  // The struck cluster likewise.
  for (int i = 0; i < q.root().count_children(); ++i) {
    const TClusterSet& s = *q.root().child(i);
    if (s.kind() != TCLUSTER_STRUCK || s.count_clusters() == 0) continue;
    std::vector<int> in = s.cluster(0)->m_rows;
    std::vector<int> sorted = in;
    set.sort_rows(sorted, q.sort());
    auto at = tree.find("D [" + rows_text(in) + "]");
    if (at != std::string::npos)
      tree.replace(at, rows_text(in).size() + 4, "D [" + rows_text(sorted) + "]");
  }
  return "rows " + rows_text(rows) + "\n" + tree;
}

// The whole date each year, quarter, month or week group holds.
std::string group_dates(const TQuery& q) {
  std::string s;
  if (q.root().count_children() == 0) return s;
  const TClusterSet& set = *q.root().child(0);
  for (int c = 0; c < set.count_clusters(); ++c)
    if (const auto* g = dynamic_cast<const TClusterDateSpace*>(set.cluster(c)))
      s += std::to_string(g->date().year) + "-" + std::to_string(g->date().month) + "-" +
           std::to_string(g->date().day) + " ";
  return s;
}

class PatchTest : public TablesTest {
 protected:
  // Random changes of the set, each followed by the patch the grid makes,
  // and a comparison with a fresh run. `adds` allows rows added without
  // anchor (which a grouped or struck-showing view keeps in a group of new
  // rows, where a fresh run would sort them in).
  void run_sequence(unsigned seed, int mode, bool hide_struck, bool adds) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    TableSet set({tc_int});
    for (int i = 0; i < 12; ++i) set.add(Texts{std::to_string(pick(4))});
    TQuery q;
    if (mode != kClusterNone) q.sort().add_sortfield(1, 0, 1);
    q.sort().add_sortfield(1, kColSeq, 1);
    q.set_mode(mode);
    q.set_hide_struck(hide_struck);
    ASSERT_TRUE(set.run_query(q));

    for (int step = 0; step < 300; ++step) {
      std::vector<int> live;
      for (int r : q.rows())
        if (set.get_row_state(r) == STATE_LIVE) live.push_back(r);
      const int what = pick(adds ? 4 : 3);
      std::string did;
      if (what == 3 || live.empty()) {
        if (!adds) break;
        int row = set.add(Texts{std::to_string(pick(4))});
        did = "add " + std::to_string(row);
        q.patch_add_row(row);
      } else if (what == 0) {
        // A copy of a shown row, placed next to it (as the grid inserts).
        const int anchor = live[static_cast<size_t>(pick(static_cast<int>(live.size())))];
        const bool after = pick(2) == 1;
        const TVal* v = set.get_cell(anchor, 0);
        int row = set.add(Texts{v ? std::optional<std::string>(v->get_text())
                                  : std::nullopt});
        const int apos = set.source(anchor).pos;
        set.move(row, after ? apos + 1 : apos);
        did = "insert " + std::to_string(row) + (after ? " after " : " before ") +
              std::to_string(anchor);
        q.patch_insert_row(row, anchor, after);
      } else if (what == 1) {
        const int row = live[static_cast<size_t>(pick(static_cast<int>(live.size())))];
        set.strike(row);
        did = "strike " + std::to_string(row);
        q.patch_strike_row(row);
      } else {
        std::vector<int> shown = q.rows();
        const int row = shown[static_cast<size_t>(pick(static_cast<int>(shown.size())))];
        set.remove(row);
        did = "drop " + std::to_string(row);
        q.patch_drop_row(row);
      }
      Fresh fresh(set, q);
      ASSERT_EQ(result_text(set, q), result_text(set, fresh.q))
          << "seed " << seed << " step " << step << ": " << did;
      if (::testing::Test::HasFailure()) return;
    }
  }
};

TEST_F(PatchTest, UngroupedWithStruckHiddenEqualsFreshRuns) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) run_sequence(seed, kClusterNone, true, true);
}

TEST_F(PatchTest, StruckRowsShownEqualFreshRuns) {
  for (unsigned seed : {5u, 6u, 7u}) run_sequence(seed, kClusterNone, false, false);
}

TEST_F(PatchTest, GroupedByValueEqualsFreshRuns) {
  for (unsigned seed : {8u, 9u, 10u}) run_sequence(seed, kClusterBreak, false, false);
  for (unsigned seed : {11u, 12u}) run_sequence(seed, kClusterBreak, true, false);
}

TEST_F(PatchTest, NewRowsOfAGroupedViewGoToTheNewGroup) {
  TableSet set({tc_int});
  for (const char* v : {"2", "1", "2"}) set.add(Texts{v});
  set.add(Texts{"1"}, STATE_STRUCK);
  TQuery q;
  q.sort().add_sortfield(1, 0, 1);
  q.set_mode(kClusterBreak);
  ASSERT_TRUE(set.run_query(q));
  int r4 = set.add(Texts{"1"});
  int r5 = set.add(Texts{"3"});
  q.patch_add_row(r4);
  q.patch_insert_row(r5, -1, true);  // no anchor: as added
  EXPECT_EQ(tree_text(q),
            "TCLUSTER_BREAK 5 col 0\n"
            "  S0:1 [1]\n"
            "  S0:2 [0,2]\n"
            "TCLUSTER_STRUCK 3 col -1\n"
            "  D [3]\n"
            "TCLUSTER_NEW 4 col -1\n"
            "  - [4,5]\n");
  EXPECT_EQ(q.rows(), (std::vector<int>{1, 0, 2, 3, 4, 5}));

  // An anchor the view does not show (filtered out) places the row like an
  // added one; dropping or striking a row the view does not hold changes
  // nothing.
  q.set_hide_struck(true);
  ASSERT_TRUE(set.run_query(q));
  int r6 = set.add(Texts{"2"});
  q.patch_insert_row(r6, 3, false);
  q.patch_drop_row(3);
  q.patch_strike_row(3);
  EXPECT_EQ(q.rows(), (std::vector<int>{1, 4, 0, 2, 5, 6}));
  EXPECT_EQ(tree_text(q),
            "TCLUSTER_BREAK 5 col 0\n"
            "  S0:1 [1,4]\n"
            "  S0:2 [0,2]\n"
            "  S0:3 [5]\n"
            "TCLUSTER_NEW 4 col -1\n"
            "  - [6]\n");
}

TEST_F(PatchTest, RunKeepingRowsOnlyRegroups) {
  TableSet set({tc_int});
  for (const char* v : {"2", "1", "2"}) set.add(Texts{v});
  TQuery q;
  q.sort().add_sortfield(1, 0, 1);
  q.set_mode(kClusterBreak);
  ASSERT_TRUE(set.run_query(q));
  int r3 = set.add(Texts{"1"});
  q.patch_add_row(r3);
  ASSERT_TRUE(set.run_query(q, 1));
  EXPECT_EQ(q.rows(), (std::vector<int>{1, 0, 2, 3}));
  // The list keeps its order, so the late 1 opens a group of its own.
  EXPECT_EQ(tree_text(q),
            "TCLUSTER_BREAK 5 col 0\n"
            "  S0:1 [1]\n"
            "  S0:2 [0,2]\n"
            "  S0:1 [3]\n");
}

// Patching the rows a change names gives exactly the run's result, in
// every mode, with struck rows shown or hidden and with a filter: rows
// added, struck, revived, removed, moved and given other keys.
TEST_F(PatchTest, PatchedRowsEqualARunInEveryMode) {
  struct Case {
    int mode;
    int primary;  // the grouping column; the second sort field is col 1
    bool hide_struck;
    bool filter;  // only rows with a count other than 0
    int start = 10;  // rows at the start
  };
  const Case cases[] = {
      {kClusterNone, 0, false, false}, {kClusterBreak, 0, false, false},
      {kClusterBreak, 0, true, true},  {kClusterWord, 0, false, true},
      {kClusterAge, 2, false, false},  {kClusterMonth, 2, true, false},
      {kClusterYear, 2, false, true},  {kClusterQuarter, 2, false, false},
      {kClusterWeek, 2, true, true},   {kClusterMonth, 2, false, false},
      // The one plain group of an empty list.
      {kClusterNone, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    for (unsigned seed : {21u, 22u, 23u}) {
      SCOPED_TRACE("mode " + std::to_string(c.mode) + " seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
      auto text = [&](int col) -> std::optional<std::string> {
        if (pick(6) == 0) return std::nullopt;
        switch (col) {
          case 0: return std::string(pick(2) ? "a" : "b") + " w" + std::to_string(pick(3));
          case 1: return std::to_string(pick(3));
          default:
            // Now and then a date without its day or its year.
            switch (pick(8)) {
              case 0: return "200" + std::to_string(pick(3)) + "-0" + std::to_string(1 + pick(9));
              case 1: return "March 1" + std::to_string(pick(9));
              default:
                return "200" + std::to_string(pick(3)) + "-0" +
                       std::to_string(1 + pick(9)) + "-1" + std::to_string(pick(9));
            }
        }
      };
      TableSet set({tc_string, tc_int, tc_date});
      for (int i = 0; i < c.start; ++i) set.add(Texts{text(0), text(1), text(2)});
      auto make = [&](TQuery& q) {
        q.sort().add_sortfield(1, c.primary, 1);
        q.sort().add_sortfield(1, 1, -1);
        q.set_mode(c.mode);
        q.set_hide_struck(c.hide_struck);
        if (c.filter) q.filter().add_op(std::make_unique<XOpIntField>(1));
      };
      TQuery q;
      make(q);
      ASSERT_TRUE(set.run_query(q));
      for (int step = 0; step < 120; ++step) {
        std::vector<int> rows;
        for (int r = set.first_row(); r >= 0; set.next_row(r)) rows.push_back(r);
        const int row = rows.empty() ? -1 : rows[static_cast<size_t>(pick(static_cast<int>(rows.size())))];
        std::vector<int> named{row};
        switch (row < 0 ? 0 : pick(6)) {
          case 0: named = {set.add(Texts{text(0), text(1), text(2)})}; break;
          case 1: set.strike(row); break;
          case 2: set.restore(row); break;
          case 3: set.remove(row); break;
          case 4: set.move(row, 1 + pick(set.live_count())); break;
          default: {
            // Two rows at once, one of them perhaps unchanged.
            const int col = pick(3);
            set.set_text(row, col, text(col));
            named.push_back(rows[static_cast<size_t>(pick(static_cast<int>(rows.size())))]);
            break;
          }
        }
        set.patch_query_rows(q, named);
        TQuery fresh;
        make(fresh);
        set.run_query(fresh);
        ASSERT_EQ(q.rows(), fresh.rows()) << "step " << step;
        ASSERT_EQ(tree_text(q), tree_text(fresh)) << "step " << step;
        ASSERT_EQ(group_dates(q), group_dates(fresh)) << "step " << step;
      }
    }
  }
}

// An edit moves a row from one month's group to another's and its undo
// moves it back: a group left empty goes, it comes back with its title, the
// counts follow; patches in a row without the list read in between.
TEST_F(PatchTest, AnEditMovesARowBetweenMonthGroupsAndItsUndoBack) {
  TableSet set({tc_date});
  for (const char* d : {"2005-01-10", "2005-01-20", "2005-03-05", "2005-02-14", "2005-03-01"})
    set.add(Texts{d});
  set.add(Texts{"2005-02-01"}, STATE_STRUCK);
  TQuery q;
  q.sort().add_sortfield(1, 0, 1);
  q.set_mode(kClusterMonth);
  ASSERT_TRUE(set.run_query(q));
  const std::string before =
      "TCLUSTER?? 10 col 0\n"
      "  S0:2005-1 [0,1]\n"
      "  S0:2005-2 [3]\n"
      "  S0:2005-3 [4,2]\n"
      "TCLUSTER_STRUCK 3 col -1\n"
      "  D [5]\n";
  ASSERT_EQ(tree_text(q), before);
  auto same_as_a_run = [&](const char* step) {
    TQuery fresh;
    fresh.sort().add_sortfield(1, 0, 1);
    fresh.set_mode(kClusterMonth);
    set.run_query(fresh);
    EXPECT_EQ(tree_text(q), tree_text(fresh)) << step;
    EXPECT_EQ(group_dates(q), group_dates(fresh)) << step;
    EXPECT_EQ(q.rows(), fresh.rows()) << step;
  };

  set.set_text(3, 0, "2005-03-03");
  set.patch_query_rows(q, {3});
  set.set_text(0, 0, "2005-03-10");
  set.patch_query_rows(q, {0});
  EXPECT_EQ(tree_text(q),
            "TCLUSTER?? 10 col 0\n"
            "  S0:2005-1 [1]\n"
            "  S0:2005-3 [4,3,2,0]\n"
            "TCLUSTER_STRUCK 3 col -1\n"
            "  D [5]\n");
  EXPECT_EQ(group_dates(q), "2005-0-20 2005-2-1 ");
  EXPECT_EQ(q.rows(), (std::vector<int>{1, 4, 3, 2, 0, 5}));
  same_as_a_run("edits");

  set.set_text(0, 0, "2005-01-10");
  set.patch_query_rows(q, {0});
  set.set_text(3, 0, "2005-02-14");
  set.patch_query_rows(q, {3});
  EXPECT_EQ(tree_text(q), before);
  EXPECT_EQ(group_dates(q), "2005-0-10 2005-1-14 2005-2-1 ");
  EXPECT_EQ(q.rows(), (std::vector<int>{0, 1, 3, 4, 2, 5}));
  same_as_a_run("undos");

  // The struck row revived joins its month; struck again it leaves it.
  set.restore(5);
  set.patch_query_rows(q, {5});
  EXPECT_EQ(tree_text(q),
            "TCLUSTER?? 10 col 0\n"
            "  S0:2005-1 [0,1]\n"
            "  S0:2005-2 [5,3]\n"
            "  S0:2005-3 [4,2]\n");
  same_as_a_run("revived");
  set.strike(5);
  set.patch_query_rows(q, {5});
  EXPECT_EQ(tree_text(q), before);
  same_as_a_run("struck");
}

// Sorted by position, a move changes the positions of the rows between
// too, which the patch does not name: they are read afresh.
TEST_F(PatchTest, AMoveInAViewSortedByPositionEqualsARun) {
  TableSet set({tc_int});
  for (int i = 0; i < 12; ++i) set.add(Texts{std::to_string(i % 3)});
  TQuery q;
  q.sort().add_sortfield(1, kColSeq, 1);
  q.set_mode(kClusterNone);
  ASSERT_TRUE(set.run_query(q));
  for (const auto& [row, pos] : {std::pair{9, 2}, {1, 11}, {4, 4}, {11, 1}}) {
    set.move(row, pos);
    set.patch_query_rows(q, {row});
    TQuery fresh;
    fresh.sort().add_sortfield(1, kColSeq, 1);
    fresh.set_mode(kClusterNone);
    set.run_query(fresh);
    ASSERT_EQ(q.rows(), fresh.rows()) << row << " to " << pos;
    ASSERT_EQ(tree_text(q), tree_text(fresh)) << row << " to " << pos;
  }
}

}  // namespace
}  // namespace tset_test
