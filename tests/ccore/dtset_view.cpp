// The list directory seen as a table set, with its own undo and redo.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/Accounts.h"
#include "client/ccore/DTSet.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/MList.h"
#include "client/ccore/ccore_hooks.h"
#include "core/tls.h"
#include "tests/support/engine_services.h"

namespace {

// Exercises a DTSet built over a ListDir, covering cell contents, columns, undo and redo, and
// deleting and adding rows. The fixture fills the directory with four summaries first, builds the
// set from it, then subscribes a recorder to the set's sender, so the recorder hears what happens
// after setup. Tests change rows through the set, or the directory beneath it, and compare a
// one-line rendering of the rows with an expected string. Account names come through the installed
// engine services, which lead back to the fixture's own account set.
class Recorder : public AnnoListener {
 public:
  void handle(const Anno& a) override { annos.push_back(a); }
  std::vector<Anno> annos;
};

class DTSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
    clear_errors();
    auto account = std::make_unique<Account>();
    account->name = "Work";
    work = accounts.add_new_account(std::move(account));
    install_engine_services(
        test_support::engine_services_for([this] { return &accounts; }));
    // Rows count from 0 but list ids from 1: row 1 is "List 2" with id 2 and a row count of 20.
    for (int i = 1; i <= 4; ++i) add(i, "List " + std::to_string(i));
    set = std::make_unique<DTSet>(dir);
    doc.listen_to(&set->sender());
  }
  void TearDown() override {
    // The set goes first, while the recorder and the services still exist; left to member
    // destruction, doc would die before it. The services are then replaced because their callback
    // holds this fixture's pointer.
    set.reset();
    install_engine_services({});
  }
  int add(uint32_t n, const std::string& title) {
    auto s = std::make_unique<ListSummary>();
    s->server_id = ID(7);
    s->list_id = ID(n);
    s->title = title;
    s->rows = static_cast<int32_t>(n * 10);
    return dir.add_summary(std::move(s));
  }
  // Uses the same server id 7 as add(), so pair(n) names the list that add(n) made.
  DestID pair(uint32_t n) { return DestID(ID(7), ID(n)); }
  // Each row's state and position.
  std::string rows() {
    std::string s;
    // Walks by row index, not by position, so a moved row keeps its place in the string: "1@3*" is
    // row 1, at position 3, flagged. An "x" marks a nonzero state.
    for (int r = set->first_row(); r >= 0; set->next_row(r))
      s += std::to_string(r) + (set->get_row_state(r) ? "x" : "") + "@" +
           std::to_string(set->get_row(r).seq()) +
           (set->get_row_flag(r) ? "*" : "") + " ";
    return s;
  }

  AccountSet accounts;
  Account* work = nullptr;
  ListDir dir;
  std::unique_ptr<DTSet> set;
  Recorder doc;
};

TEST_F(DTSetTest, CellsShowTheSummary) {
  ListSummary* s = dir.summary_at(1);
  // These writes bypass the directory, so they must come before set_new(), whose announcement
  // makes the row copy them.
  s->posted = UTCtime(1150000000);
  s->role = role_editor;
  s->account_id = work->id;
  dir.set_new(pair(2), true);  // announced: the row refreshes
  EXPECT_STREQ(set->get_cell_text(1, kDirDestid), "M7L2");
  EXPECT_STREQ(set->get_cell_text(1, kDirTitle), "List 2");
  EXPECT_EQ(set->get_cell_payload(1, kDirRows), 20);
  EXPECT_STREQ(set->get_cell_text(1, kDirRole), "editor");
  // Created 0: the posted time stands in.
  const TVal* created = set->get_cell(1, kDirCreated);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(static_cast<const TValTimepoint*>(created)->value(), 1150000000);
  EXPECT_EQ(static_cast<const TValTimepoint*>(set->get_cell(1, kDirPosted))->value(),
            1150000000);
  EXPECT_EQ(set->get_row(1).flag(), 100);
  EXPECT_STREQ(set->get_cell_text(1, kDirAccount), "Work");
  work->name = "Office";  // read each time, without a rebuild
  EXPECT_STREQ(set->get_cell_text(1, kDirAccount), "Office");
  EXPECT_STREQ(set->get_cell_text(0, kDirAccount), "");  // no account

  // The cells are copies: the summary may change without an announcement.
  s->title = "Changed";
  EXPECT_STREQ(set->get_cell_text(1, kDirTitle), "List 2");

  int row = add(0, "No id");
  EXPECT_STREQ(set->get_cell_text(row, kDirDestid), "noid");
}

TEST_F(DTSetTest, Columns) {
  std::vector<int> order;
  set->initial_col_order(order);
  EXPECT_EQ(order, (std::vector<int>{kColSeq, kColNewmark, 2, 12, 17, 9, 4}));
  set->default_col_order(order);
  EXPECT_EQ(order.size(), 20u);
  EXPECT_EQ(set->find_col("checked"), kDirChecked);
  EXPECT_EQ(set->find_col("Checked"), -1);  // keys are case-sensitive
  EXPECT_EQ(set->find_col("seq"), kColSeq);
  EXPECT_EQ(set->get_col_key(kDirOpenct), "openct");
  EXPECT_EQ(set->get_col_type(kDirUpdated), tc_timepoint);
  EXPECT_EQ(set->get_col_type(kDirCols), tc_int);
  EXPECT_EQ(set->get_col_state(kDirFilename), 0);
  EXPECT_EQ(set->get_col_state(kDirColumnCount), kColStateNone);
  EXPECT_EQ(set->class_code(), kSetKindDirectory);
}

TEST_F(DTSetTest, CommandOfTwoStrikesIsOneStep) {
  const std::string before = rows();
  int depth = set->undo_depth();
  ASSERT_TRUE(set->set_row_state(0, STATE_STRUCK));
  ASSERT_TRUE(set->set_row_state(2, STATE_STRUCK));
  // Joins what was recorded above the mark into one step: depth was taken before both strikes, so
  // a single undo reverts the two.
  set->end_command(depth);
  const std::string struck = rows();
  EXPECT_EQ(struck, "0x@1 1@2 2x@3 3@4 ");
  doc.annos.clear();
  ASSERT_TRUE(set->undo());
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(set->undo_level(), -1);
  EXPECT_EQ(set->redo_level(), 0);
  ASSERT_FALSE(doc.annos.empty());
  EXPECT_EQ(doc.annos.back().code, kAnnoUndone);
  EXPECT_EQ(doc.annos.back().arg1, act_row);
  // Undo runs through the batch backwards, row 2 and then row 0, so the last announcement names
  // row 0.
  EXPECT_EQ(doc.annos.back().arg2, 0);  // the last record handled
  ASSERT_TRUE(set->redo());
  EXPECT_EQ(rows(), struck);
  EXPECT_EQ(doc.annos.back().code, kAnnoRedone);
  ASSERT_TRUE(set->undo());
  EXPECT_EQ(rows(), before);
  EXPECT_FALSE(set->undo());
}

TEST_F(DTSetTest, FlagsMovesAndTheirUndo) {
  const int depth = set->undo_depth();
  EXPECT_TRUE(set->set_row_flag(1, false));  // unchanged: nothing recorded
  EXPECT_EQ(set->undo_depth(), depth);
  EXPECT_TRUE(set->set_row_state(3, STATE_LIVE));
  EXPECT_EQ(set->undo_depth(), depth);

  ASSERT_TRUE(set->set_row_flag(1, true));
  // The target is a position counted from 1: row 3 goes from 4 to 1, and rows 0, 1 and 2 each
  // shift down by one.
  ASSERT_TRUE(set->move_row(3, 1));
  EXPECT_EQ(rows(), "0@2 1@3* 2@4 3@1 ");
  ASSERT_TRUE(set->move_row(0, 99));  // beyond the last: the last
  EXPECT_EQ(rows(), "0@4 1@2* 2@3 3@1 ");
  // Without end_command() the flag and the two moves stay three separate steps, undone newest
  // first.
  ASSERT_TRUE(set->undo());
  EXPECT_EQ(rows(), "0@2 1@3* 2@4 3@1 ");
  ASSERT_TRUE(set->undo());
  EXPECT_EQ(rows(), "0@1 1@2* 2@3 3@4 ");
  ASSERT_TRUE(set->undo());
  EXPECT_EQ(rows(), "0@1 1@2 2@3 3@4 ");
  ASSERT_TRUE(set->redo());
  EXPECT_EQ(rows(), "0@1 1@2* 2@3 3@4 ");
  // A new change empties the redo stack.
  ASSERT_TRUE(set->set_row_state(2, STATE_STRUCK));
  // Two undone moves were still waiting here; the new strike discarded them.
  EXPECT_FALSE(set->redo());
  EXPECT_THROW(set->set_row_state(2, STATE_DELETED), demand_error);
}

TEST_F(DTSetTest, CommandsWithinACommandUndoAsOne) {
  ASSERT_TRUE(set->set_row_state(1, STATE_STRUCK));
  set->end_command(-5);  // a mark from before the stack began
  EXPECT_EQ(set->undo_depth(), 1);  // one change: no batch
  ASSERT_TRUE(set->set_row_state(3, STATE_STRUCK));
  // Two strikes now lie above mark 0 and become one batch, which the next end_command(0) wraps
  // together with the flag.
  set->end_command(0);
  ASSERT_TRUE(set->set_row_flag(0, true));
  set->end_command(0);  // the whole: the first batch inside the second
  EXPECT_EQ(rows(), "0@1* 1x@2 2@3 3x@4 ");
  ASSERT_TRUE(set->undo());
  EXPECT_EQ(rows(), "0@1 1@2 2@3 3@4 ");
  EXPECT_FALSE(set->undo());
  ASSERT_TRUE(set->redo());
  EXPECT_EQ(rows(), "0@1* 1x@2 2@3 3x@4 ");
  EXPECT_FALSE(set->redo());
}

TEST_F(DTSetTest, RowsFollowTheDirectory) {
  // Deleting leaves an empty slot: rows 2 and 3 keep their indexes while their positions close up
  // to 2 and 3.
  ASSERT_TRUE(set->delete_row(1));  // not undoable
  EXPECT_EQ(set->undo_depth(), 0);
  EXPECT_EQ(set->row_count(), 3);
  EXPECT_EQ(set->get_row_state(1), STATE_NONE);
  EXPECT_EQ(rows(), "0@1 2@2 3@3 ");
  EXPECT_EQ(set->row_of_list(pair(3)), 2);
  EXPECT_FALSE(set->list_id_at(1).is_ok());
  EXPECT_EQ(set->list_id_at(3).list, ID(4));
  int row = add(9, "Nine");
  // The new row takes the next index, 4, and does not reuse slot 1.
  EXPECT_EQ(row, 4);
  EXPECT_EQ(rows(), "0@1 2@2 3@3 4@4 ");
  EXPECT_FALSE(set->delete_row(1));  // an empty slot
  // The document heard every change.
  std::vector<int> codes;
  for (const Anno& a : doc.annos) codes.push_back(a.code);
  // The refused second delete announces nothing, so it adds no code here.
  EXPECT_EQ(codes, (std::vector<int>{kAnnoRowDeleted, kAnnoRowsMoved, kAnnoRowAdded}));
}

}  // namespace
