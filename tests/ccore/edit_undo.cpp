// The editing front of an open list: acts, commands, undo and redo.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/xmllist.h"
#include "core/Transaction.h"
#include "core/Tape.h"
#include "core/tls.h"

namespace {

// A list whose redo stack the tests may look at.
class TestList : public KList {
 public:
  // Types in stack order, bottom first: the last number belongs to the act that was pushed last,
  // which is why an undone batch shows act_batch at the end.
  std::vector<int> redo_types() const {
    std::vector<int> v;
    for (const auto& act : m_redo) v.push_back(act->get_type());
    return v;
  }
};

// Keeps a copy of each announcement in the order heard. Nothing empties it by itself, so a test
// clears annos just before the step whose announcements it wants to compare.
class Recorder : public AnnoListener {
 public:
  void handle(const Anno& a) override { annos.push_back(a); }
  std::vector<int> codes() const {
    std::vector<int> v;
    for (const Anno& a : annos) v.push_back(a.code);
    return v;
  }
  std::vector<Anno> annos;
};

// The list's state as one text. Two states count as equal here when their texts are equal, so the
// tests can compare whole lists before and after a step.
std::string face(const MList& list) {
  StrTape t;
  list.dump_face(t);
  return t.text();
}

// Starts each test with a local list of a text, a number and a date column and four rows, from
// "name 0", 0, 2006-06-10 to "name 3", 30, 2006-06-13. Tests rely on these values and on the row
// and column numbers starting at 0.
class EditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The thread's Tls is made once and stays for later tests. Errors are cleared because they
    // outlive a single test, and some tests read the last error code.
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
    clear_errors();
    list = std::make_unique<TestList>();
    list->init_new_local();
    cols.push_back(list->add_col(tc_string, nullptr, "Name", -1));
    cols.push_back(list->add_col(tc_int, nullptr, "Count", -1));
    cols.push_back(list->add_col(tc_date, nullptr, "When", -1));
    for (int r = 0; r < 4; ++r)
      list->add_row_with_values(cols, {"name " + std::to_string(r),
                                       std::to_string(r * 10), "2006-06-1" + std::to_string(r)});
    // Undo stops here, so the columns and rows made above can't be undone. The recorder is
    // attached afterwards and hears nothing of the filling.
    list->set_new_startpoint();
    recorder.listen_to(list.get());
  }
  void TearDown() override {
    // The recorder has to let go of the list before the list is destroyed on the next line.
    recorder.listen_to(nullptr);
    list.reset();
    clear_errors();
  }

  // Runs one command; answers the number of acts it added.
  template <class Fn>
  int command(Fn&& fn) {
    // The command object makes the acts of fn one undo step. The count is taken before end(), so
    // it covers what fn did up to then; 0 tells the caller that there is no new step to undo.
    KListCommand cmd(*list);
    fn();
    int added = list->total_acts() - cmd.mark();
    cmd.end();
    return added;
  }

  std::unique_ptr<TestList> list;
  // Column numbers as add_col answered them, in the order Name, Count, When.
  std::vector<int> cols;
  Recorder recorder;
};

// Random commands, then undo step by step back to the start and redo to
// the end: each step gives back exactly the face it had.
TEST_F(EditTest, RandomCommandsUndoAndRedoExactly) {
  // Fixed seeds draw the same commands on every run of a build, so the seed printed with a failure
  // is enough to repeat it.
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SetUp();
    std::mt19937 rng(seed);
    // Answers 0 to n - 1. The max keeps the modulus above zero, so pick(0) gives 0 instead of
    // dividing by zero.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(std::max(n, 1))); };
    // faces[0] is the start and faces[k] the list after the k-th command that added acts. did is
    // one shorter: did[k - 1] names the command that led from faces[k - 1] to faces[k].
    std::vector<std::string> faces{face(*list)};
    std::vector<std::string> did;
    for (int step = 0; step < 60; ++step) {
      std::string what;
      // Read before the command runs, so the picks inside it range over the rows and columns that
      // existed at its start.
      const int nrows = list->count_rows(), ncols = list->count_cols();
      int added = command([&] {
        switch (pick(14)) {
          case 0:
            what = "cell";
            list->set_cell_text(pick(nrows), pick(ncols), "v" + std::to_string(pick(50)));
            break;
          case 1: {
            what = "paste";
            // Fills one row cell by cell, then writes the first and last column of a second pick,
            // which may be the same row. One command thus mixes both ways of writing and can
            // overwrite its own values.
            const int row = pick(nrows);
            for (int c = 0; c < ncols; ++c)
              list->set_cell_text(row, c, std::to_string(pick(99)));
            list->set_row_values(pick(nrows), {0, ncols - 1}, {"p", "06-27"});
            break;
          }
          case 2:
            what = "append";
            list->add_row_with_values({pick(ncols), pick(ncols)}, {"a", "12"});
            break;
          case 3: {
            what = "insert";
            const int row = list->new_row();
            // Positions count from 1, while row numbers count from 0; position 0 is what a deleted
            // row has. With five live rows the target is 1 to 5.
            list->move_row(row, 1 + pick(list->count_live_rows()));
            list->set_cell_text(row, 0, "inserted");
            break;
          }
          case 4:
            what = "strike";
            // The picked row may already be in the state asked for, here and in the next two
            // cases. A command that adds no act for that reason is sorted out after the switch.
            list->set_row_state(pick(nrows), MRow::struck);
            break;
          case 5:
            what = "delete";
            list->set_row_state(pick(nrows), MRow::deleted);
            break;
          case 6:
            what = "restore";
            list->set_row_state(pick(nrows), MRow::live);
            break;
          case 7:
            what = "move";
            list->move_row(pick(nrows), 1 + pick(list->count_live_rows()));
            break;
          case 8:
            what = "column";
            list->add_col(1 + pick(6), nullptr, "new", pick(4) == 0 ? 1 : -1);
            break;
          case 9:
            what = "column fields";
            list->set_col_name(pick(ncols), "renamed");
            list->set_col_type(pick(ncols), tc_int);
            list->set_col_viewer(pick(ncols), "plain");
            break;
          case 10:
            what = "column state";
            // Draws 0, 1 or 2; elsewhere in these tests 1 hides a column and 2 deletes it.
            list->set_col_state(pick(ncols), pick(3));
            break;
          case 11:
            what = "column pos";
            list->set_col_pos(pick(ncols), 1 + pick(list->max_col_pos()));
            break;
          case 12:
            what = "texts";
            list->set_title("title " + std::to_string(pick(3)));
            list->set_description("about " + std::to_string(pick(3)));
            break;
          // Reached for 13 alone, since pick(14) ends there and 0 to 12 have their own cases.
          default:
            what = "users";
            // Only three addresses are drawn from, so over 60 steps the same user tends to be
            // added again with another number.
            list->add_user("u" + std::to_string(pick(3)) + "@example.com", "U",
                           2 + pick(3));
            list->set_visitor_access(static_cast<int16_t>(pick(4)), -1, 0);
            break;
        }
      });
      // Without an act the face must not have changed either. The step is left out of faces,
      // because an undo for it would take back the command before it and shift all later
      // comparisons.
      if (added == 0) {
        ASSERT_EQ(face(*list), faces.back()) << what;
        continue;
      }
      faces.push_back(face(*list));
      did.push_back(what);
    }
    // Undoing step k must give faces[k - 1]. The loop ends at k = 1, which leads back to the start
    // face, and never lets the unsigned k wrap below zero.
    for (size_t k = faces.size() - 1; k > 0; --k) {
      ASSERT_TRUE(list->undo()) << "seed " << seed << " undo of " << did[k - 1];
      ASSERT_EQ(face(*list), faces[k - 1])
          << "seed " << seed << " undo of step " << k << " " << did[k - 1];
    }
    // Every recorded step is now undone. The list still has its rows and columns from the set-up,
    // but they lie before the start point, so undo refuses and the state is -1.
    EXPECT_FALSE(list->undo()) << "below the start point";
    EXPECT_EQ(list->undo_state(), -1);
    // Runs the same faces forwards: redo number k must give faces[k], and after the last one
    // nothing is left to redo.
    for (size_t k = 1; k < faces.size(); ++k) {
      ASSERT_TRUE(list->redo()) << "seed " << seed;
      ASSERT_EQ(face(*list), faces[k])
          << "seed " << seed << " redo of step " << k << " " << did[k - 1];
    }
    EXPECT_FALSE(list->redo());
    TearDown();
  }
}

TEST_F(EditTest, PasteIsOneStepAndRedoKeepsTheBatchOnTop) {
  const std::string before = face(*list);
  command([&] {
    // Writes the cells (0,0), (1,1), (2,2), (3,0) and (0,1): five different cells, hence five
    // act_val on the redo stack after the undo.
    for (int i = 0; i < 5; ++i) list->set_cell_text(i % 4, i % 3, "p" + std::to_string(i));
  });
  const std::string after = face(*list);
  recorder.annos.clear();
  ASSERT_TRUE(list->undo());
  EXPECT_EQ(face(*list), before);
  EXPECT_EQ(list->redo_types(), (std::vector<int>{act_val, act_val, act_val, act_val,
                                                  act_val, act_batch}));
  // The level is 0 although the redo stack holds six acts, because they form a single step. Once
  // that step is redone it is -1.
  EXPECT_EQ(list->get_redo_level(), 0);
  // 36 with the count before, the large change, then the undone batch.
  EXPECT_EQ(recorder.codes(), (std::vector<int>{kAnnoStepBegins, kAnnoChanged, kAnnoUndone}));
  EXPECT_EQ(recorder.annos[2].arg1, act_batch);

  recorder.annos.clear();
  ASSERT_TRUE(list->redo());
  EXPECT_EQ(face(*list), after);
  EXPECT_EQ(list->get_redo_level(), -1);
  // The working update was emptied by the undo, not dropped: no 20.
  EXPECT_EQ(recorder.codes(), (std::vector<int>{kAnnoStepBegins, kAnnoChanged, kAnnoRedone}));
  EXPECT_EQ(recorder.annos[2].arg1, act_val);  // the last act before the batch
  EXPECT_EQ(recorder.annos[2].arg2, 0);        // its row (4 % 4)
  EXPECT_EQ(recorder.annos[2].arg3, 1);        // and column (4 % 3)
}

TEST_F(EditTest, ACommandThatThrowsEndsAsOneStep) {
  const std::string before = face(*list);
  try {
    // No end() is called here. Unwinding destroys the command before the catch block is entered,
    // and that must close the step so that the undo below finds it whole.
    KListCommand cmd(*list);
    list->set_cell_text(0, 0, "half");
    list->set_cell_text(1, 0, "way");
    throw std::runtime_error("the command failed");
  } catch (const std::runtime_error&) {
  }
  // The two acts it made are one step: one undo takes both.
  ASSERT_TRUE(list->undo());
  EXPECT_EQ(face(*list), before);
  EXPECT_EQ(list->redo_types(), (std::vector<int>{act_val, act_val, act_batch}));
}

TEST_F(EditTest, NewActClearsRedoAndRedoDoesNot) {
  command([&] { list->set_cell_text(0, 0, "a"); });
  command([&] { list->set_cell_text(1, 0, "b"); });
  ASSERT_TRUE(list->undo());
  ASSERT_TRUE(list->undo());
  // Redo puts acts back into the list too, but must not count as a new edit: the other undone step
  // has to stay redoable.
  ASSERT_TRUE(list->redo());
  EXPECT_EQ(list->get_redo_level(), 0);  // one left
  command([&] { list->set_cell_text(2, 0, "c"); });
  EXPECT_EQ(list->get_redo_level(), -1);
  EXPECT_FALSE(list->redo());
}

TEST_F(EditTest, UnchangedTextsAddNoActAndAnnounceNothing) {
  list->set_title("Shopping");
  recorder.annos.clear();
  const int before = list->total_acts();
  EXPECT_FALSE(list->set_title("Shopping"));
  // No description was ever set in this list, so an empty one is no change.
  EXPECT_FALSE(list->set_description(""));
  EXPECT_EQ(list->total_acts(), before);
  EXPECT_TRUE(recorder.annos.empty());
}

TEST_F(EditTest, AnnouncementsOfEdits) {
  list->wrap_working_update();  // the next edit opens a working update
  struct Case {
    const char* what;
    bool (*edit)(KList&);
    std::vector<int> codes;
  };
  // The cases run in this order on one list, so each edits what the earlier ones left. Only the
  // first opens a working update; the others go into that same update and must not announce
  // another.
  const Case cases[] = {
      {"cell", [](KList& l) { return l.set_cell_text(1, 0, "x"); },
       {kAnnoStepBegins, kAnnoWorkingOpened, kAnnoCell}},
      {"delete", [](KList& l) { return l.set_row_state(2, MRow::deleted); },
       {kAnnoStepBegins, kAnnoRowsMoved, kAnnoRowDeleted}},
      {"strike", [](KList& l) { return l.set_row_state(1, MRow::struck); },
       {kAnnoStepBegins, kAnnoRowState}},
      {"move", [](KList& l) { return l.move_row(0, 3); },
       {kAnnoStepBegins, kAnnoRowsMoved}},
      {"values", [](KList& l) { return l.set_row_values(0, {0, 1}, {"a", "1"}); },
       {kAnnoStepBegins, kAnnoRowValues}},
      {"new row", [](KList& l) { return l.new_row() >= 0; },
       {kAnnoStepBegins, kAnnoRowAdded}},
      {"column", [](KList& l) { return l.add_col(tc_num, "plain", "N", -1) >= 0; },
       {kAnnoStepBegins, kAnnoColAdded}},
      {"hide column", [](KList& l) { return l.set_col_state(0, 1); },
       {kAnnoStepBegins, kAnnoColState}},
      {"delete column", [](KList& l) { return l.set_col_state(1, 2); },
       {kAnnoStepBegins, kAnnoColDeleted}},
      {"viewer", [](KList& l) { return l.set_col_viewer(0, "bold"); },
       {kAnnoStepBegins}},
      {"visitors", [](KList& l) { return l.set_visitor_access(3, 0, 0); },
       {kAnnoStepBegins, kAnnoVisitor}},
  };
  for (const Case& c : cases) {
    recorder.annos.clear();
    {
      // The inner scope ends the command before the codes are compared, so whatever its end
      // announces is compared too.
      KListCommand cmd(*list);
      EXPECT_TRUE(c.edit(*list)) << c.what;
    }
    EXPECT_EQ(recorder.codes(), c.codes) << c.what;
  }
  recorder.annos.clear();
  // Undo takes the latest command first. The viewer edit announced nothing but its step, yet its
  // undo announces a change and an undone act like the others.
  ASSERT_TRUE(list->undo());  // the visitor act
  ASSERT_TRUE(list->undo());  // the viewer act
  EXPECT_EQ(recorder.codes(), (std::vector<int>{kAnnoStepBegins, kAnnoChanged, kAnnoUndone,
                                                kAnnoStepBegins, kAnnoChanged, kAnnoUndone}));
  // Six announcements were recorded, three for each undo, so index 5 is the last one of the
  // viewer's undo; it names the column act and column 0.
  EXPECT_EQ(recorder.annos[5].arg1, act_col);
  EXPECT_EQ(recorder.annos[5].arg2, 0);
}

// What a view of the set learns at each announcement 1: the cells listed
// with it, or that it lists none.
class ChangedCells : public AnnoListener {
 public:
  // Holds a reference, so the set must outlive this listener.
  explicit ChangedCells(const TSet& set) : m_set(set) {}
  void handle(const Anno& a) override {
    if (a.code != kAnnoChanged) return;
    // A null pointer means that any cell may have changed; an empty vector means that none did, as
    // after a title edit. The cells are copied at once, since the set lists nothing between
    // announcements.
    const std::vector<AnnoCell>* listed = m_set.changed_cells();
    known = listed != nullptr;
    cells.clear();
    if (listed != nullptr)
      for (const AnnoCell& c : *listed) cells.insert({c.row, c.col});
  }
  bool known = false;
  std::set<std::pair<int, int>> cells;  // column -1: the whole row

 private:
  const TSet& m_set;
};

TEST_F(EditTest, UndoAndRedoListExactlyTheCellsTheyChange) {
  recorder.listen_to(nullptr);
  KTSet set(*list);
  ChangedCells heard(set);
  // Listens to the set rather than to the list: the cells are asked of the set while it announces.
  heard.listen_to(&set.sender());
  using Cells = std::set<std::pair<int, int>>;
  struct Case {
    const char* what;
    std::function<void(KList&)> edit;
    bool known;
    Cells cells;
  };
  const Case cases[] = {
      {"paste", [](KList& l) {
         // Cell (0,0) is written twice but expected once, since the listener collects into a
         // std::set.
         l.set_cell_text(0, 0, "a");
         l.set_cell_text(2, 1, "5");
         l.set_cell_text(0, 0, "b");
         l.set_cell_text(3, 2, "2006-07-01");
       }, true, {{0, 0}, {2, 1}, {3, 2}}},
      // New rows come and go whole.
      {"paste on new rows", [](KList& l) {
         // The list has rows 0 to 3, so the new ones are 4 and 5. Each is expected as a whole row,
         // column -1, and also with the cells that got a value.
         l.add_row_with_values({0, 1}, {"x", "1"});
         l.add_row_with_values({0}, {"y"});
       }, true, {{4, -1}, {4, 0}, {4, 1}, {5, -1}, {5, 0}}},
      {"strike", [](KList& l) { l.set_row_state(1, MRow::struck); }, true, {{1, -1}}},
      {"delete", [](KList& l) { l.set_row_state(5, MRow::deleted); }, true, {{5, -1}}},
      {"title", [](KList& l) { l.set_title("Errands"); }, true, {}},
      // A column may change every cell of it.
      {"rename column", [](KList& l) { l.set_col_name(1, "Amount"); }, false, {}},
      {"new column", [](KList& l) { l.add_col(tc_string, nullptr, "Note", -1); }, false, {}},
  };
  // Each case ends with a redo, so its edit stays for the next ones; the "delete" case needs row 5
  // from "paste on new rows".
  for (const Case& c : cases) {
    command([&] { c.edit(*list); });
    for (const char* step : {"undo", "redo"}) {
      // Set to the wrong answer first, so a step that announces no change fails the check instead
      // of passing on an old value.
      heard.known = !c.known;
      ASSERT_TRUE(step[0] == 'u' ? list->undo() : list->redo()) << c.what;
      EXPECT_EQ(heard.known, c.known) << c.what << " " << step;
      EXPECT_EQ(heard.cells, c.cells) << c.what << " " << step;
    }
  }
  // Outside a step nothing is listed: a 1 of any other cause, and the
  // set between announcements.
  heard.known = true;
  list->announce(kAnnoChanged);
  EXPECT_FALSE(heard.known);
  ASSERT_TRUE(list->undo());
  EXPECT_EQ(set.changed_cells(), nullptr);
  heard.listen_to(nullptr);
}

// A value typed into a cell and undone leaves the cell as it was: a blank
// cell has no act and no value again, not an empty text, and the list
// writes and reads back as before. Redo brings the typed value back.
TEST(EditCells, UndoAndRedoOfATypedValueGiveBackTheCell) {
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  struct Case {
    int type;
    const char* before;  // nullptr: a blank cell
    const char* typed;
  };
  const Case cases[] = {
      {tc_string, nullptr, "typed"}, {tc_string, "was", "typed"},
      {tc_int, nullptr, "42"},       {tc_int, "7", "42"},
      {tc_num, nullptr, "2.5"},      {tc_num, "1.25", "2.5"},
      {tc_date, nullptr, "2006-07-04"}, {tc_date, "2006-06-01", "2006-07-04"},
  };
  auto written = [](const MList& l) {
    StrTape t;
    write_list(l, t);
    return t.text();
  };
  // Reads the text back through a tape in memory, as a list from a file, so what was written can
  // be checked without touching the disk.
  auto reread = [](const std::string& text, KList& into) {
    OutTape in;
    in.puts(text);
    TapeTransIO io(&in, nullptr);
    return read_list(into, io, ListSource::file, "undo.qns");
  };
  for (const Case& c : cases) {
    const std::string what = std::string(typename_from_typecode(c.type)) +
                             (c.before != nullptr ? " holding a value" : " blank");
    KList list;
    list.init_new_local();
    const int name = list.add_col(tc_string, nullptr, "Name", -1);
    const int col = list.add_col(c.type, nullptr, "Field", -1);
    list.add_row_with_values({name}, {"first"});
    list.add_row_with_values({name}, {"second"});
    // Written before the start point, so the value belongs to the state that undo returns to and
    // can't be undone itself.
    if (c.before != nullptr) list.set_cell_text(0, col, c.before);
    list.set_new_startpoint();
    const std::string file_before = written(list);
    const std::string face_before = face(list);

    ASSERT_TRUE(list.set_cell_text(0, col, c.typed)) << what;
    const std::string file_typed = written(list);
    const std::string face_typed = face(list);
    ASSERT_NE(list.get_cell_value(0, col), nullptr) << what;

    ASSERT_TRUE(list.undo()) << what;
    EXPECT_EQ(face(list), face_before) << what;
    // A blank cell must lose its act, its text and its value. An empty text left behind would make
    // it a different cell from the one before typing.
    if (c.before == nullptr) {
      EXPECT_EQ(list.get_cell(0, col), nullptr) << what;
      EXPECT_EQ(list.get_cell_text(0, col), nullptr) << what;
      EXPECT_EQ(list.get_cell_value(0, col), nullptr) << what;
    } else {
      EXPECT_STREQ(list.get_cell_text(0, col), c.before) << what;
      EXPECT_NE(list.get_cell_value(0, col), nullptr) << what;
    }
    EXPECT_EQ(written(list), file_before) << what;
    EXPECT_EQ(list.undo_state(), -1) << what;
    EXPECT_EQ(list.get_redo_level(), 0) << what;
    EXPECT_EQ(list.count_rows(), 2) << what;

    // The file written after the undo reads back to the same cells.
    KList back;
    ASSERT_TRUE(reread(written(list), back)) << what;
    EXPECT_EQ(face(back), face_before) << what;
    EXPECT_EQ(written(back), file_before) << what;

    ASSERT_TRUE(list.redo()) << what;
    EXPECT_EQ(face(list), face_typed) << what;
    EXPECT_EQ(written(list), file_typed) << what;
    EXPECT_EQ(list.get_redo_level(), -1) << what;
    ASSERT_TRUE(list.undo()) << what;
    EXPECT_EQ(written(list), file_before) << what;

    // Typed and saved, then undone: the file must be written again, and
    // what it then holds reads back to the cells from before.
    auto save = [&list] {
      // Stands in for a save without writing a file: closes the working update, marks every update
      // as saved and clears the modified mark. A slot may hold no update, so the pointer is
      // tested.
      list.wrap_working_update();
      for (int i = 0; i < list.count_update_slots(); ++i)
        if (MUpdate* u = list.update_at(i)) u->set_saved(true);
      list.set_modified(false);
    };
    save();  // the value typed alone in the update saved next
    ASSERT_TRUE(list.redo()) << what;
    save();
    // Makes sure the list counts as saved, so that the need to save seen after the undo can come
    // only from the undo.
    ASSERT_FALSE(list.needs_save()) << what;
    ASSERT_TRUE(list.undo()) << what;
    EXPECT_TRUE(list.needs_save()) << what;
    EXPECT_EQ(face(list), face_before) << what;
    KList saved;
    ASSERT_TRUE(reread(written(list), saved)) << what;
    EXPECT_EQ(face(saved), face_before) << what;
  }
}

TEST_F(EditTest, DeletedRowComesBackInPlace) {
  // Puts the rows in the order 3, 0, 1, 2, so row 1 stands at position 3 and not at its original
  // 2. The undo below must bring back the position it had when deleted.
  command([&] { list->move_row(3, 1); });
  const std::string before = face(*list);
  const int pos = list->get_row(1)->pos();
  command([&] { list->set_row_state(1, MRow::deleted); });
  EXPECT_EQ(list->get_row(1)->state(), MRow::deleted);
  EXPECT_EQ(list->get_row(1)->pos(), 0);
  EXPECT_EQ(list->count_dead_rows(), 1);
  ASSERT_TRUE(list->undo());
  EXPECT_EQ(list->get_row(1)->state(), MRow::live);
  EXPECT_EQ(list->get_row(1)->pos(), pos);
  EXPECT_EQ(list->count_dead_rows(), 0);
  EXPECT_EQ(face(*list), before);
}

TEST_F(EditTest, UndoCrossesAnEmptyLocalUpdate) {
  command([&] { list->set_cell_text(0, 0, "saved"); });
  const std::string before_saved = face(*list);
  list->wrap_working_update();
  // The update just closed is in the last slot. Marking it saved turns the undo state from 0, an
  // unsaved local step, to 1.
  list->update_at(list->count_update_slots() - 1)->set_saved(true);
  EXPECT_EQ(list->undo_state(), 1);  // saved: the user is asked first
  command([&] { list->set_cell_text(1, 0, "working"); });
  EXPECT_EQ(list->undo_state(), 0);
  ASSERT_TRUE(list->undo());
  // The working update is empty now; the next undo passes over it.
  EXPECT_EQ(list->undo_state(), 1);
  const int slots = list->count_update_slots();
  ASSERT_TRUE(list->undo());
  // One slot goes, that of the empty working update. Its value was taken back by the first undo,
  // so this second undo reaches the saved edit and gives back "name 0".
  EXPECT_EQ(list->count_update_slots(), slots - 1);
  EXPECT_NE(face(*list), before_saved);
  EXPECT_EQ(list->get_cell_text(0, 0), std::string("name 0"));
}

TEST_F(EditTest, RefusedEdits) {
  const std::string before = face(*list);
  const int acts = list->total_acts();
  // A local list's owner can only be the account's user (none here).
  EXPECT_FALSE(list->set_owner("someone@example.com"));
  EXPECT_EQ(last_error_code(), 1106);
  clear_errors();
  // The empty owner is accepted and adds an act, so it is undone at once; otherwise the act count
  // at the end would be one too high.
  EXPECT_TRUE(list->set_owner(""));
  ASSERT_TRUE(list->undo());
  EXPECT_EQ(list->add_row_with_values({0, 7}, {"a", "b"}), -1);  // no column 7
  EXPECT_EQ(list->add_row_with_values({-1}, {"a"}), -1);
  EXPECT_FALSE(list->set_row_values(99, {0}, {"a"}));
  // Column 0 exists and column 5 doesn't. The whole call must be refused, without writing "a" to
  // column 0, or the face compared at the end would differ.
  EXPECT_FALSE(list->set_row_values(0, {0, 5}, {"a", "b"}));
  EXPECT_FALSE(list->set_cell_text(-1, 0, "a"));
  // The columns are 0 to 2, so 3 is the first number past the end.
  EXPECT_FALSE(list->set_cell_text(0, 3, "a"));
  EXPECT_FALSE(list->set_row_state(0, 3));
  EXPECT_FALSE(list->add_user("", "Nobody", 2));
  EXPECT_EQ(list->add_col(99, nullptr, "x", -1), -1);
  EXPECT_FALSE(list->set_col_type(0, tc_void));
  EXPECT_EQ(face(*list), before);
  EXPECT_EQ(list->total_acts(), acts);
}

TEST_F(EditTest, DatesWithoutYearGetTheCurrentOne) {
  CalendarDate today;
  // A fixed day makes the expected year 2006 whatever the clock says.
  today.set(2006, 5, 27);
  set_today(today);
  ASSERT_TRUE(list->set_cell_text(0, 2, "06-30"));
  EXPECT_STREQ(list->get_cell_text(0, 2), "06-30-2006");
  ASSERT_TRUE(list->set_cell_text(0, 0, "06-30"));  // not a date column
  EXPECT_STREQ(list->get_cell_text(0, 0), "06-30");
  refresh_today();
}

// The act count is kept as acts come and go: after every kind of step it
// equals a count of every update's acts.
TEST_F(EditTest, TheActCountFollowsEveryStep) {
  // Counts afresh by walking the slots, passing over those without an update. It is the
  // independent number that the kept count is held against.
  auto recount = [&] {
    int n = 0;
    for (int pos = 0; pos < list->count_update_slots(); ++pos)
      if (const MUpdate* u = list->update_at(pos)) n += u->count_acts();
    return n;
  };
  // Adds an update by another user, with a sequence number as the server gives it, and then
  // refreshes. A second call with the same number but fewer acts, 1 after 3, shows whether a
  // repeated update upsets the count.
  auto arriving = [&](uint32_t seq, int acts) {
    auto u = std::make_unique<MUpdate>(ID(seq), UTCtime(1150000000 + seq), "bob@example.com");
    for (int k = 0; k < acts; ++k)
      u->add_act(std::make_unique<MActVal>(ValID(ID(1), ID(1)), "from bob " + std::to_string(k)));
    list->add_update(std::move(u));
    list->refresh_updates();
  };
  // The steps build on each other and must stay in this order: "redo" needs the undo before it,
  // and "undo of a saved update" needs the wrap.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"cell", [&] { list->set_cell_text(0, cols[0], "edited"); }},
      {"paste", [&] { command([&] {
         list->set_row_values(1, cols, {"a", "1", "2006-01-02"});
         list->set_row_values(2, cols, {"b", "2", "2006-01-03"});
       }); }},
      {"undo", [&] { ASSERT_TRUE(list->undo()); }},
      {"redo", [&] { ASSERT_TRUE(list->redo()); }},
      {"wrap", [&] { list->wrap_working_update(); }},
      {"undo of a saved update", [&] { ASSERT_TRUE(list->undo()); }},
      {"arriving update", [&] { arriving(1, 3); }},
      {"undo state", [&] { EXPECT_EQ(list->undo_state(), 0); }},
      {"the same update again", [&] { arriving(1, 1); }},
      {"refused server document", [&] {
         OutTape in;
         in.puts("<?xml version=\"1.0\"?><list id=\"L1\" serverid=\"M1\"><history>"
                 "<update seq=\"S2\"/></history></list>");
         TapeTransIO io(&in, nullptr);
         // A document that is refused must not leave acts counted from the part already read.
         EXPECT_FALSE(read_list(*list, io, ListSource::server, "answer"));
         clear_errors();
       }},
      {"local updates dropped", [&] {
         list->drop_local_updates();
         list->refresh_updates();
       }},
      {"edit after the drop", [&] { list->set_title("again"); }},
      {"flatten", [&] { list->flatten(); }},
      {"edit after flattening", [&] { list->set_cell_text(0, 0, "flat"); }},
  };
  for (const auto& [what, step] : steps) {
    // An ASSERT that fails inside a step only leaves that step's lambda, so the counts below are
    // compared even then.
    step();
    ASSERT_EQ(list->count_acts(), recount()) << "after " << what;
    ASSERT_EQ(list->total_acts(), list->count_acts()) << "after " << what;
  }
}

TEST(EditStart, StartPointAndPristine) {
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  KList list;
  EXPECT_EQ(list.undo_state(), -1);
  list.init_new_local();
  list.add_col(tc_string, nullptr, "First", -1);  // a new list's first column
  list.set_new_startpoint();
  EXPECT_TRUE(list.is_pristine());
  EXPECT_EQ(list.undo_state(), -1);
  EXPECT_FALSE(list.undo());
  EXPECT_EQ(list.count_cols(), 1);
  // No command surrounds these two calls, yet a single undo below removes both the value and the
  // new row.
  list.set_cell_text(list.new_row(), 0, "x");
  EXPECT_FALSE(list.is_pristine());
  EXPECT_EQ(list.undo_state(), 0);
  ASSERT_TRUE(list.undo());
  EXPECT_TRUE(list.is_pristine());
  EXPECT_EQ(list.count_rows(), 0);  // the new row went with its value
  EXPECT_FALSE(list.undo());
  EXPECT_EQ(list.count_cols(), 1);
}

TEST(EditStart, PermanentUpdatesAreNotUndone) {
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  KList list;
  // An update with a sequence number from the server is permanent: the undo state is -2, unlike
  // the -1 of a list at its start point.
  auto u = std::make_unique<MUpdate>(ID(1), UTCtime(1150000000), "ann@example.com");
  u->add_act(std::make_unique<MActTitle>("From the server"));
  list.add_update(std::move(u));
  list.refresh_updates();
  EXPECT_EQ(list.undo_state(), -2);
  EXPECT_FALSE(list.undo());
  EXPECT_EQ(list.title().get_text(), "From the server");
  list.set_title("Mine");
  EXPECT_EQ(list.undo_state(), 0);
  // Takes back only the local title. The server's title was never removed, so it shows again, and
  // the state returns to -2.
  ASSERT_TRUE(list.undo());
  EXPECT_EQ(list.title().get_text(), "From the server");
  EXPECT_EQ(list.undo_state(), -2);
}

}  // namespace
