// What every table set answers: pseudo-columns, empty slots, forwarding.
#include "client/ccore/ccore_hooks.h"
#include "tests/ccore/tset_support.h"
#include "tests/support/engine_services.h"

namespace tset_test {
namespace {

using Texts = std::vector<std::optional<std::string>>;

// Keeps the codes of the announcements that reach it, in order of arrival, so a test can compare
// the whole sequence at once.
class Recorder : public AnnoListener {
 public:
  void handle(const Anno& anno) override { codes.push_back(anno.code); }
  std::vector<int> codes;
};

// Removing index 1 empties that slot but leaves the other indexes alone, so row 2 stays row 2
// while its position drops from 3 to 2.
TEST_F(TablesTest, EmptySlotsReadAsTheEmptyRow) {
  TableSet set({tc_string});
  set.add(Texts{"a"});
  set.add(Texts{"b"});
  set.add(Texts{"c"});
  set.remove(1);
  EXPECT_EQ(set.row_count(), 2);
  EXPECT_EQ(set.first_row(), 0);
  int r = 0;
  // next_row steps over the empty slot, from 0 straight to 2, and leaves -1 in r when no row
  // follows.
  EXPECT_TRUE(set.next_row(r));
  EXPECT_EQ(r, 2);
  EXPECT_FALSE(set.next_row(r));
  EXPECT_EQ(r, -1);
  // A start below -1 ends the walk as well, rather than beginning it at row 0.
  r = -7;
  EXPECT_FALSE(set.next_row(r));
  // One index before the first row, the emptied slot and one index past the end must be
  // indistinguishable to a reader.
  for (int row : {-1, 1, 3}) {
    EXPECT_EQ(set.get_row_state(row), STATE_NONE) << row;
    EXPECT_STREQ(set.get_cell_text(row, 0), "") << row;
    EXPECT_EQ(set.get_cell(row, 0), nullptr) << row;
    EXPECT_EQ(set.get_cell_payload(row, 0), 0) << row;
  }
  // The payload of a text cell is the address of its characters, while that of the sequence column
  // is the number itself.
  EXPECT_STREQ(reinterpret_cast<const char*>(set.get_cell_payload(2, 0)), "c");
  EXPECT_EQ(set.get_cell_payload(2, kColSeq), 2);  // its position
}

// The qualified TSet:: calls pin the base's own answers, even where TableSet overrides the method.
// The set has no rows, so these answers depend on the column alone.
TEST_F(TablesTest, PseudoColumns) {
  test_support::ScopedEngineServices services;
  TableSet set({tc_string});
  // What the base should answer for one pseudo-column; a null viewer means that none is expected.
  struct Case {
    int col;
    const char* key;
    int state, type, caps;
    const char* viewer;
  };
  const Case cases[] = {
      {kColSeq, "seq", 0, tc_int, 0, "seq"},
      {kColNewmark, "newmark", 0, tc_int, kCapEdit, "flag"},
      {kColExtra, "extra", kColStateNone, tc_void, 0, nullptr},
      {kColFake, "fake", kColStateNone, tc_void, 0, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set.TSet::get_col_key(c.col), c.key);
    EXPECT_EQ(set.find_col(c.key), c.col);
    EXPECT_EQ(set.get_col_state(c.col), c.state) << c.key;
    EXPECT_EQ(set.TSet::get_col_type(c.col), c.type) << c.key;
    EXPECT_EQ(set.get_col_caps(c.col), c.caps) << c.key;
    if (c.viewer)
      EXPECT_STREQ(set.get_col_viewer(c.col), c.viewer);
    else
      EXPECT_EQ(set.get_col_viewer(c.col), nullptr);
  }
  // An unknown key and a null key both give -1, which therefore must not be the index of a
  // pseudo-column.
  EXPECT_EQ(set.find_col("nothing"), -1);
  EXPECT_EQ(set.find_col(nullptr), -1);
  EXPECT_EQ(set.get_col_title(kColFake), "?");
}

// The text goes through set_row_flag, which stores only 0 or 1 and builds the row again. That is
// why "2" reads back as "1".
TEST_F(TablesTest, NewmarkCellSetsTheFlag) {
  TableSet set({tc_string});
  int row = set.add(Texts{"a"});
  EXPECT_TRUE(set.set_cell_text(row, kColNewmark, "2"));
  EXPECT_TRUE(set.get_row_flag(row));
  EXPECT_STREQ(set.get_cell_text(row, kColNewmark), "1");
  EXPECT_TRUE(set.set_cell_text(row, kColNewmark, "0"));
  EXPECT_FALSE(set.get_row_flag(row));
  // The flag is raised again first, so that the null text below has something to clear.
  EXPECT_TRUE(set.set_cell_text(row, kColNewmark, "1"));
  EXPECT_TRUE(set.set_cell_text(row, kColNewmark, nullptr));
  EXPECT_FALSE(set.get_row_flag(row));
  EXPECT_FALSE(set.set_cell_text(row, 0, "x"));  // the base edits nothing else
}

// Each row keeps its pseudo-cells in place: a value handed out stays the
// row's, and its flag reads back as a decimal whatever its size.
TEST_F(TablesTest, PseudoCellsKeepTheirPlaceAndReadBackTheirNumbers) {
  // The lowest value is written as a subtraction because 2147483648 does not fit an int, and the
  // list needs elements of one type.
  for (int32_t flag : {0, 1, -1, 2147483647, -2147483647 - 1}) {
    TableRow row({tc_string}, Texts{"a"}, 7, STATE_LIVE, flag);
    const TVal* seq = row.get_cell(kColSeq);
    const TVal* mark = row.get_cell(kColNewmark);
    ASSERT_NE(seq, nullptr);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(row.seq(), 7);
    EXPECT_EQ(row.flag(), flag);
    EXPECT_EQ(static_cast<const TValInt*>(mark)->value(), flag);
    EXPECT_STREQ(row.get_cell_text(kColNewmark), std::to_string(flag).c_str());
    EXPECT_EQ(mark->get_text(), std::to_string(flag));
    // Both this text and the mark cell are fetched before the reset, to be read again after it.
    const char* text = row.get_cell_text(kColNewmark);
    row.reset();
    // The sequence cell is overwritten in place: same address, now 0. The flag cell is exchanged
    // for another one instead, so mark still holds the old flag.
    EXPECT_EQ(row.get_cell(kColSeq), seq);
    EXPECT_EQ(static_cast<const TValInt*>(seq)->value(), 0);
    // A flag's value and text are shared by every row with that flag, and
    // stay as they were for whoever still holds them.
    EXPECT_EQ(static_cast<const TValInt*>(row.get_cell(kColNewmark))->value(), 0);
    EXPECT_STREQ(row.get_cell_text(kColNewmark), "0");
    EXPECT_EQ(static_cast<const TValInt*>(mark)->value(), flag);
    EXPECT_STREQ(text, std::to_string(flag).c_str());
    // Text, sequence number and state all differ here; the equal flag alone makes the two rows
    // share one cell.
    TableRow same({tc_string}, Texts{"b"}, 8, STATE_STRUCK, flag);
    EXPECT_EQ(same.get_cell(kColNewmark), mark);
    EXPECT_EQ(same.state(), STATE_STRUCK);
    EXPECT_EQ(same.seq(), 8);
  }
}

TEST_F(TablesTest, AnnouncementsKeepRowsAndPassOn) {
  TableSet set({tc_string});
  Recorder doc;
  // Only announcements passed to handle_anno are expected in doc.codes, so add and put_row must
  // not send any themselves.
  doc.listen_to(&set.sender());
  int row = set.add(Texts{"a"});
  set.put_row(row, nullptr);  // the row object is gone; the source row is not
  // The source row is still live, so the announcement builds the missing row object again through
  // new_row.
  set.handle_anno(Anno{kAnnoRowAdded, row, 0, 0});
  EXPECT_EQ(set.row_count(), 1);
  // Here the slot empties on the strength of the announcement, although the source still has the
  // row.
  set.handle_anno(Anno{kAnnoRowDeleted, row, 0, 0});
  EXPECT_EQ(set.row_count(), 0);
  EXPECT_EQ(set.get_row_state(row), STATE_NONE);
  // A general change takes all rows from the source again, which brings back the row that was
  // dropped above.
  set.handle_anno(Anno{kAnnoChanged, 0, 0, 0});
  EXPECT_EQ(set.row_count(), 1);
  set.handle_anno(Anno{kAnnoTitle, 0, 0, 0});
  EXPECT_EQ(doc.codes, (std::vector<int>{kAnnoRowAdded, kAnnoRowDeleted,
                                         kAnnoChanged, kAnnoTitle}));
}

}  // namespace
}  // namespace tset_test
