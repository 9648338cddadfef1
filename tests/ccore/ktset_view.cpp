// An open list seen as a table set.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/KListEngine.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/TQuery.h"
#include "core/tls.h"

namespace {

class Recorder : public AnnoListener {
 public:
  void handle(const Anno& a) override { codes.push_back(a.code); }
  std::vector<int> codes;
};

// What a list holds, in the same form: a set's view built afresh.
std::string rows_of(const KList& list, int ncols) {
  std::string s;
  for (int r = 0; r < list.count_rows(); ++r) {
    const MRow* row = list.get_row(r);
    const bool gone = row->state() == MRow::deleted;
    s += std::to_string(r) + ":" + std::to_string(gone ? STATE_NONE : row->state()) +
         "/" + std::to_string(gone ? 0 : row->pos());
    for (int c = 0; c < ncols; ++c) {
      const char* t = list.get_cell_text(r, c);
      s += std::string(" ") + (gone ? "" : t ? t : "");
    }
    s += "\n";
  }
  return s;
}

// What a set shows of each slot: state, seq and cell texts.
std::string rows_of(const TSet& set, int ncols) {
  std::string s;
  for (int r = 0; r < set.slot_count(); ++r) {
    s += std::to_string(r) + ":" + std::to_string(set.get_row_state(r)) + "/" +
         std::to_string(set.get_row(r).seq());
    for (int c = 0; c < ncols; ++c) {
      const char* t = set.get_cell_text(r, c);
      s += std::string(" ") + (t ? t : "<none>");
    }
    s += "\n";
  }
  return s;
}

class KTSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
    clear_errors();
    list = std::make_unique<KList>();
    list->init_new_local();
    list->add_col(tc_string, nullptr, "Name", -1);
    list->add_col(tc_int, "plain", "Count", -1);
    list->add_col(tc_date, nullptr, nullptr, -1);
    for (int r = 0; r < 3; ++r)
      list->add_row_with_values({0, 1}, {"row " + std::to_string(r), std::to_string(r)});
    set = std::make_unique<KTSet>(*list);
    doc.listen_to(&set->sender());
  }
  void TearDown() override {
    set.reset();
    list.reset();
  }
  std::unique_ptr<KList> list;
  std::unique_ptr<KTSet> set;
  Recorder doc;
};

TEST_F(KTSetTest, DeletedRowsLeaveEmptySlots) {
  ASSERT_TRUE(set->delete_row(1));
  EXPECT_EQ(set->slot_count(), 3);
  EXPECT_EQ(set->row_count(), 2);
  int r = set->first_row();
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(set->next_row(r));
  EXPECT_EQ(r, 2);
  EXPECT_FALSE(set->next_row(r));
  EXPECT_EQ(set->get_row_state(1), STATE_NONE);
  EXPECT_EQ(set->get_row(2).seq(), 2);  // closed up
  EXPECT_THROW(set->set_row_state(0, STATE_DELETED), demand_error);
  EXPECT_TRUE(set->set_row_state(0, STATE_STRUCK));
  EXPECT_EQ(set->get_row_state(0), STATE_STRUCK);
}

TEST_F(KTSetTest, MovedRowsShowTheirNewPositions) {
  // The value a row hands out for its position is the row's own: read
  // again it shows the new one.
  const TVal* pos = set->get_row(2).get_cell(kColSeq);
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(pos->get_text(), "3");
  ASSERT_TRUE(set->move_row(2, 1));
  EXPECT_EQ(set->get_row(2).get_cell(kColSeq), pos);
  EXPECT_EQ(pos->get_text(), "1");
  EXPECT_EQ(set->get_row(0).seq(), 2);
  EXPECT_EQ(set->get_row(1).seq(), 3);
  EXPECT_EQ(set->get_row(2).seq(), 1);
  TQuery q;
  q.sort().add_sortfield(2, kColSeq, 1);
  ASSERT_TRUE(set->run_query(q));
  EXPECT_EQ(q.rows(), (std::vector<int>{2, 0, 1}));
}

TEST_F(KTSetTest, Columns) {
  ASSERT_TRUE(list->set_col_state(1, MCol::deleted));
  std::vector<int> order;
  set->initial_col_order(order);
  EXPECT_EQ(order, (std::vector<int>{kColSeq, 0, 2}));
  ASSERT_TRUE(list->set_col_state(2, MCol::hidden));
  set->default_col_order(order);
  EXPECT_EQ(order, (std::vector<int>{kColSeq, 0, 2}));  // hidden ones too

  EXPECT_EQ(set->get_col_key(0), "TC1");
  EXPECT_EQ(set->get_col_key(kColSeq), "seq");
  EXPECT_EQ(set->find_col("TC3"), 2);
  EXPECT_EQ(set->find_col("C3"), -1);    // no permanent column 3
  EXPECT_EQ(set->find_col("TC3x"), -1);  // not an identifier
  EXPECT_EQ(set->find_col("newmark"), kColNewmark);
  EXPECT_EQ(set->get_col_title(0), "Name");
  EXPECT_EQ(set->get_col_title(2), "");
  EXPECT_STREQ(set->get_col_viewer(1), "plain");
  EXPECT_EQ(set->get_col_viewer(0), nullptr);
  EXPECT_STREQ(set->get_col_viewer(kColNewmark), "flag");
  EXPECT_EQ(set->get_col_type(1), tc_int);
  EXPECT_EQ(set->get_col_type(7), tc_void);
  EXPECT_EQ(set->get_col_type(kColSeq), tc_int);
  EXPECT_EQ(set->get_col_state(7), kColStateNone);
  EXPECT_EQ(set->get_col_state(kColSeq), 0);
  EXPECT_EQ(set->get_col_caps(0), kCapEdit | kCapRename);
  EXPECT_EQ(set->get_col_caps(kColNewmark), 0);
  EXPECT_FALSE(set->set_col_state(kColSeq, 1));
  EXPECT_EQ(set->get_col_pos(kColSeq), -1);
  EXPECT_EQ(set->class_code(), kSetKindList);

  ASSERT_TRUE(set->set_col_title(0, "First"));
  EXPECT_EQ(set->get_col_title(0), "First");
  EXPECT_EQ(set->col_count(), 1);  // live columns: 1 deleted, 2 hidden
}

TEST_F(KTSetTest, CellsReadThroughTheList) {
  EXPECT_STREQ(set->get_cell_text(0, 0), "row 0");
  EXPECT_STREQ(set->get_cell_text(0, 2), "");       // no act
  EXPECT_EQ(set->get_cell_text(0, 3), nullptr);     // no such column
  const TVal* v = set->get_cell(1, 1);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->get_type(), tc_int);
  EXPECT_EQ(set->get_cell_payload(1, 1), 1);
  ASSERT_TRUE(set->set_cell_text(1, 1, "not a number"));
  EXPECT_EQ(set->get_cell(1, 1), nullptr);  // does not parse
  EXPECT_STREQ(set->get_cell_text(1, 1), "not a number");
  EXPECT_EQ(set->get_cell_update(1, 1), 1);  // the first local update
  TUpdateInfo info;
  ASSERT_TRUE(set->get_update_info(1, info));
  EXPECT_FALSE(info.update_permanent);
  EXPECT_FALSE(set->get_update_info(2, info));
}

// Edits through the set, undo and redo through the list: the set's rows
// always equal those of a set built afresh, and the document hears every
// announcement.
TEST_F(KTSetTest, RowsFollowEveryChange) {
  std::mt19937 rng(11);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(std::max(n, 1))); };
  for (int step = 0; step < 200; ++step) {
    const size_t heard = doc.codes.size();
    const int n = list->count_rows();
    KListCommand cmd(*list);
    switch (pick(9)) {
      case 0: set->add_row(); break;
      case 1: set->add_row_with_values({0, 2}, {"new", "2006-01-0" + std::to_string(1 + pick(9))}); break;
      case 2: set->delete_row(pick(n)); break;
      case 3: set->set_row_state(pick(n), pick(2)); break;
      case 4: set->move_row(pick(n), 1 + pick(list->count_live_rows())); break;
      case 5: set->set_row_values(pick(n), {0, 1}, {"v", std::to_string(pick(9))}); break;
      case 6: set->set_cell_text(pick(n), pick(3), "c"); break;
      case 7: list->undo(); break;
      default: list->redo(); break;
    }
    cmd.end();
    EXPECT_GT(doc.codes.size(), heard);
    ASSERT_EQ(rows_of(*set, 3), rows_of(*list, 3)) << "step " << step;
    ASSERT_EQ(set->row_count(), list->count_rows() - list->count_dead_rows());
    ASSERT_EQ(set->col_count(), list->count_live_cols());
  }
}

// A permanent list with local rows: commands of several acts, undo and
// redo (which refresh only the rows they touch), arriving updates (new
// permanent rows renumber the local ones), and a large paste (a full pass).
// After every step the set equals one built afresh.
TEST(KTSetRefresh, ConfinedRefreshesEqualARebuild) {
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  clear_errors();
  auto list = std::make_unique<KList>();
  uint32_t seq = 0;
  uint32_t perm_rows = 0;
  auto arrive = [&](int rows, int edits, std::mt19937& rng) {
    ++seq;
    auto u = std::make_unique<MUpdate>(ID(seq), UTCtime(1150000000 + seq),
                                       "other@example.com");
    if (seq == 1)
      for (uint32_t c = 1; c <= 3; ++c) {
        auto col = std::make_unique<MActCol>(ID(c));
        col->set_type(std::string(c == 2 ? "int" : "string"));
        u->add_act(std::move(col));
      }
    for (int r = 0; r < rows; ++r) {
      ++perm_rows;
      u->add_act(std::make_unique<MActVal>(ValID(ID(perm_rows), ID(1)),
                                           "p" + std::to_string(perm_rows)));
    }
    for (int e = 0; e < edits && perm_rows > 0; ++e) {
      const ID row(1 + static_cast<uint32_t>(rng() % perm_rows));
      if (rng() % 3 == 0)
        u->add_act(std::make_unique<MActRow>(row, static_cast<int>(rng() % 3)));
      else
        u->add_act(std::make_unique<MActVal>(ValID(row, ID(2)), std::to_string(rng() % 50)));
    }
    KListEngine::prepare_op(*list);
    list->add_update(std::move(u));
    list->refresh_updates();
    ErrorStack errors;
    KListEngine::op_done(*list, ListOp::update, ListOp::ok, errors);
  };
  std::mt19937 rng(5);
  arrive(20, 0, rng);
  ASSERT_TRUE(list->set_destid(ID(1), ID(77)));
  KTSet set(*list);
  Recorder doc;
  doc.listen_to(&set.sender());
  auto pick = [&](int n) {
    return static_cast<int>(rng() % static_cast<unsigned>(std::max(n, 1)));
  };
  for (int step = 0; step < 300; ++step) {
    const int n = list->count_rows();
    const int what = pick(12);
    if (step % 50 == 49) {
      // More rows than are worth refreshing one by one.
      KListCommand cmd(*list);
      for (int k = 0; k < 300; ++k) set.add_row_with_values({0, 1}, {"big", "1"});
    } else if (what <= 1) {
      arrive(1 + pick(3), pick(4), rng);
    } else if (what <= 3) {
      list->undo();
    } else if (what == 4) {
      list->redo();
    } else {
      KListCommand cmd(*list);
      for (int k = 1 + pick(3); k > 0; --k) {
        switch (pick(6)) {
          case 0: set.add_row_with_values({0}, {"new"}); break;
          case 1: set.delete_row(pick(n)); break;
          case 2: set.set_row_state(n - 1 - pick(5), pick(2)); break;
          case 3: set.move_row(pick(n), 1 + pick(list->count_live_rows())); break;
          default: set.set_cell_text(pick(n), pick(3), std::to_string(pick(99))); break;
        }
      }
    }
    ASSERT_EQ(rows_of(set, 3), rows_of(*list, 3)) << "step " << step;
    ASSERT_EQ(set.row_count(), list->count_rows() - list->count_dead_rows());
    ASSERT_EQ(set.col_count(), list->count_live_cols());
  }
  doc.listen_to(nullptr);
}

// The groups of a query by value or by month, as the set's cells give
// them in the query's order: the struck rows apart; a group of values opens
// where a value differs from its group's first, one of months where the
// month of the last date met (none before the first) changes.
std::vector<std::vector<int>> groups_by_cells(const TSet& set, const TQuery& q, int col) {
  std::vector<std::vector<int>> groups(1);  // the struck rows first
  const TVal* first = nullptr;
  int month = -1, group_month = -1;
  for (int row : q.rows()) {
    if (set.get_row_state(row) == STATE_STRUCK) {
      groups[0].push_back(row);
      continue;
    }
    const TVal* v = set.get_cell(row, col);
    bool open = groups.size() == 1;
    if (q.mode() == kClusterMonth) {
      if (v != nullptr && v->get_type() == tc_date) {
        const CalendarDate& d = static_cast<const TValDate*>(v)->value();
        month = d.year * 12 + d.month;
      }
      open = open || month != group_month;
      group_month = month;
    } else {
      open = open || (v == nullptr) != (first == nullptr) ||
             (v != nullptr && v->compare(*first) != 0);
      if (open) first = v;
    }
    if (open) groups.emplace_back();
    groups.back().push_back(row);
  }
  return groups;
}

std::vector<std::vector<int>> groups_of(const TQuery& q) {
  std::vector<std::vector<int>> groups(1);
  for (int i = 0; i < q.root().count_children(); ++i) {
    const TClusterSet& set = *q.root().child(i);
    for (int c = 0; c < set.count_clusters(); ++c) {
      const std::vector<int32_t>& rows = set.cluster(c)->m_rows;
      if (set.kind() == TCLUSTER_STRUCK)
        groups[0].insert(groups[0].end(), rows.begin(), rows.end());
      else
        groups.emplace_back(rows.begin(), rows.end());
    }
  }
  return groups;
}

// Every change of the list counts as a change of the set, so that a
// regrouping that nobody told of the change reads the cells again rather
// than group by the keys the run kept: cell edits, strikes, undo and redo,
// in views grouped by text and by the months of dates.
TEST_F(KTSetTest, ARegroupingAfterAnUntoldChangeGroupsByTheCells) {
  for (int r = 0; r < 3; ++r) ASSERT_TRUE(set->set_cell_text(r, 0, r == 1 ? "b" : "a"));
  for (int r = 0; r < 9; ++r)
    set->add_row_with_values({0, 2}, {std::string(1, "abc"[r % 3]),
                                      "2006-0" + std::to_string(1 + r % 4) + "-1" +
                                          std::to_string(r)});
  std::mt19937 rng(9);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (const auto& [col, mode] : {std::pair{0, kClusterBreak}, std::pair{2, kClusterMonth}}) {
    TQuery q;
    q.sort().add_sortfield(1, col, 1);
    q.set_mode(mode);
    ASSERT_TRUE(set->run_query(q));
    for (int step = 0; step < 40; ++step) {
      const int row = pick(set->slot_count());
      KListCommand cmd(*list);
      switch (pick(5)) {
        case 0: set->set_row_state(row, pick(2)); break;
        case 1: list->undo(); break;
        case 2: list->redo(); break;
        default:
          set->set_cell_text(row, col,
                             col == 0 ? std::string(1, "abc"[pick(3)])
                                      : "2005-1" + std::to_string(pick(3)) + "-01");
          break;
      }
      cmd.end();
      ASSERT_TRUE(set->run_query(q, 1));
      ASSERT_EQ(groups_of(q), groups_by_cells(*set, q, col))
          << "col " << col << " step " << step;
      if (step % 8 == 7) {
        ASSERT_TRUE(set->run_query(q));
      }
    }
  }
}

TEST_F(KTSetTest, ListDeletedUnderTheSet) {
  // The list goes first (its last release): the set stops listening and the
  // document is told.
  KListClaim(list.release()).reset();
  EXPECT_EQ(doc.codes.back(), kAnnoReleasedUnlisted);
  set.reset();  // unlinked already: nothing of the list is touched
}

}  // namespace
