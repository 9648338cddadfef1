// The grid's commands without a window: copy, paste, delete and undelete
// against a list with undo, the column commands and the command table.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/VSpec.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "client/kd/res/string_ids_gridcmds.h"
#include "core/ErrorContext.h"
#include "core/tls.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace {

using grid_test::FakeGridDoc;
using grid_test::SpyHost;

// Runs grid commands by id against a real list with undo and compares the resulting cells,
// clipboard text, errors and host calls. The fixture fills the list, wraps it in a document that
// opens a list command for each change group, and gives the grid an in-memory clipboard; a test
// then selects, runs a command and reads the outcome, often as one string. That clipboard can
// refuse writes, and it reports empty text as a failed read. The first two tests need no grid and
// check how clipboard text is split into fields and quoted.
struct FakeClipboard : ClipboardPort {
  std::string text;
  bool fail = false;
  bool SetText(const std::string& t) override {
    if (fail) return false;
    text = t;
    return true;
  }
  bool GetText(std::string& t) override {
    t = text;
    return !text.empty();
  }
};

// A document whose change groups are the list's commands, so that undo
// takes back one command at a time.
class UndoDoc : public FakeGridDoc {
 public:
  // Keeps a reference to the list, which must therefore outlive the document.
  UndoDoc(TSet& set, KList& list) : FakeGridDoc(set), m_list(list) {}
  // Opens a list command that lasts as long as its object and returns the nesting depth, 1 for an
  // outermost group. groups only counts up, so a test can tell that one command opened exactly one
  // group.
  int BeginChangeGroup() override {
    ++groups;
    m_commands.push_back(std::make_unique<KListCommand>(m_list));
    return static_cast<int>(m_commands.size());
  }
  // Closes the innermost group whatever number is passed; with none open it does nothing.
  void EndChangeGroup(int) override {
    if (!m_commands.empty()) m_commands.pop_back();
  }
  bool Undo() override { return m_list.undo(); }
  int GetUndoLevel() const override { return m_list.undo_state(); }
  // Zero after a command shows that every group it began was also ended, on its failure paths too.
  int open_groups() const { return static_cast<int>(m_commands.size()); }
  int groups = 0;

 private:
  KList& m_list;
  std::vector<std::unique_ptr<KListCommand>> m_commands;
};

// Columns A, B, C, D (text) and three rows whose cells read "a0", "b0"...
class CommandsTest : public ::testing::Test,
                     protected test_support::GridOverList<SpyHost, UndoDoc> {
 protected:
  // Builds list, document and grid from nothing and may be called again within a test to start
  // over.
  void SetUp() override {
    ASSERT_TRUE(test_support::ReadyForGrids());
    NewList();
    for (const char* name : {"A", "B", "C", "D"})
      list->add_col(tc_string, nullptr, name, -1);
    for (int r = 0; r < 3; ++r) {
      const std::string n = std::to_string(r);
      list->add_row_with_values({0, 1, 2, 3},
                                {"a" + n, "b" + n, "c" + n, "d" + n});
    }
    MakeDoc(*list);
    doc->can_add_rows = true;
    doc->can_add_columns = true;
    doc->can_edit_values = true;
    // The clipboard and the document's view are hooked up through the callback given to OpenGrid,
    // as the grid is only made there.
    OpenGrid(600, -1, [&](CKDGrid& g) {
      g.commands().SetClipboard(&clipboard);
      doc->view = &g;
    });
  }
  void TearDown() override {
    Reset();
    // Pending errors would otherwise still be there when the next test asks for any.
    clear_errors();
  }

  // Every row's cells, "|" between rows, "~" before a struck row.
  std::string cells() const {
    std::string s;
    for (int r = 0; r < set->row_count(); ++r) {
      // Skipped before the separator is written, so a removed row leaves no empty place in the
      // text.
      if (set->get_row_state(r) == STATE_DELETED) continue;
      if (!s.empty()) s += "|";
      if (set->get_row_state(r) == STATE_STRUCK) s += "~";
      for (int c = 0; c < set->col_count(); ++c) {
        if (set->get_col_state(c) == 2) continue;
        // A cell without text counts as empty: a new row with only its first field set reads
        // "x,,,".
        const char* t = set->get_cell_text(r, c);
        s += (c ? "," : "") + std::string(t ? t : "");
      }
    }
    return s;
  }
  // The field behind each vield, from left to right. The sequence column is -4 and the flag column
  // -5, so a fresh grid here reads "-4 0 1 2 3".
  std::string fields() const {
    std::string s;
    for (int v = 0; v < grid->VieldCount(); ++v)
      s += (s.empty() ? "" : " ") + std::to_string(grid->VieldToField(v));
    return s;
  }
  // Asserts only that the command was handled; a command that fails with an error still passes, so
  // its effect needs its own check. A failure here returns from this helper, not from the test.
  void Run(int id) { ASSERT_TRUE(grid->commands().RunCommand(id)); }

  test_support::ScopedEngineServices services;
  FakeClipboard clipboard;
};

TEST(GridText, LinesEndAtAnyLineEndAndOneTrailingEndAddsNoLine) {
  struct Case {
    const char* text;
    std::vector<std::vector<std::string>> lines;
  };
  // One line end at the very end is dropped, a second one counts: "a\n\n" is the line "a" and an
  // empty line. Empty text has no lines, but a single tab makes two empty fields.
  const Case cases[] = {
      {"", {}},
      {"a", {{"a"}}},
      {"a\tb\n", {{"a", "b"}}},
      {"a\r\nb\r\n", {{"a"}, {"b"}}},
      {"a\rb\r", {{"a"}, {"b"}}},
      {"a\n\nb", {{"a"}, {""}, {"b"}}},
      {"\t\n", {{"", ""}}},
      {"a\n\n", {{"a"}, {""}}},
      // Quoted fields keep their tabs, line ends and doubled quotes.
      {"\"a\tb\"\tc\n", {{"a\tb", "c"}}},
      {"\"two\nlines\"\n\"x\"\"y\"", {{"two\nlines"}, {"x\"y"}}},
      {"\"a\r\nb\"", {{"a\nb"}}},
      {"\"\"\"\"", {{"\""}}},
      // A quote that does not close a field is text.
      {"\"open", {{"\"open"}}},
      {"\"q\" rest\tz", {{"\"q\" rest", "z"}}},
      {"5\" floppy", {{"5\" floppy"}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitGridText(c.text), c.lines) << c.text;
}

TEST(GridText, QuotedFieldsReadBackAsTheCellsWere) {
  const std::vector<std::string> cells = {
      "plain", "a\tb", "two\nlines", "cr\r\nlf", "say \"hi\"", "\"", "\"\"",
      "  blanks  ", "", "Ωμέγα 漢字", "end\n", "\"lead", "trail\""};
  std::string text;
  for (size_t i = 0; i < cells.size(); ++i) {
    text += QuoteGridField(cells[i]);
    // A tab after even and a line end after odd places, so two fields share a line and both
    // separators follow quoted and plain fields.
    text += i % 2 == 0 ? '\t' : '\n';
  }
  const std::vector<std::vector<std::string>> lines = SplitGridText(text);
  std::vector<std::string> back;
  for (const auto& line : lines)
    for (const std::string& field : line) back.push_back(field);
  // Thirteen cells end on an even place, so the text ends with a tab and reads back with one more
  // empty field, which is not a cell.
  if (back.size() > cells.size() && back.back().empty()) back.pop_back();
  std::vector<std::string> expected = cells;
  // The list holds LF line ends.
  expected[3] = "cr\nlf";
  EXPECT_EQ(back, expected);
  EXPECT_EQ(QuoteGridField("plain"), "plain");
  EXPECT_EQ(QuoteGridField("say \"hi\""), "\"say \"\"hi\"\"\"");
}

TEST_F(CommandsTest, CopyWritesTheSelectedCellsOfRowLines) {
  struct Case {
    const char* name;
    std::function<void(CKDGrid&)> select;
    const char* text;
  };
  const Case cases[] = {
      {"two rows, every editable column",
       [](CKDGrid& g) {
         g.selection().rows().set(0);
         g.selection().rows().set(2);
       },
       "a0\tb0\tc0\td0\na2\tb2\tc2\td2\n"},
      {"B1 and D1: the vields are those with a selected cell",
       [](CKDGrid& g) {
         // Vield 0 is the sequence column, so vield 2 is B and vield 4 is D. C has no selected
         // cell and gets no field.
         g.selection().cells().set(0, 2);
         g.selection().cells().set(0, 4);
       },
       "b0\td0\n"},
      {"cells of two lines in different columns keep their fields",
       [](CKDGrid& g) {
         g.selection().cells().set(0, 1);
         g.selection().cells().set(1, 3);
       },
       "a0\n\tc1\n"},
      {"a column: every row line",
       [](CKDGrid& g) { g.selection().columns().set(2); }, "b0\nb1\nb2\n"},
  };
  for (const Case& c : cases) {
    grid->selection().ClearSelections();
    c.select(*grid);
    clipboard.text.clear();
    Run(gcmd::kEditCopy);
    EXPECT_EQ(clipboard.text, c.text) << c.name;
  }
  // Filler lines are never copied.
  grid->selection().ClearSelections();
  // Adds lines past the three rows, so that the selected column also runs over lines without a
  // row.
  grid->EnsureLine(4);
  grid->selection().columns().set(1);
  Run(gcmd::kEditCopy);
  EXPECT_EQ(clipboard.text, "a0\na1\na2\n");
}

TEST_F(CommandsTest, CopyUsesTheViewersText) {
  // A raw column copies the text as typed; an empty strip cell copies
  // nothing.
  list->add_col(tc_int, nullptr, "N", -1);
  // The leading zeros show which text is copied: a number formatted anew would lose them.
  list->set_cell_text(0, 4, "0012");
  grid->FullRebuild();
  const int v = grid->FieldToVield(4);
  ASSERT_GE(v, 0);
  grid->GetVield(v).SetViewer(std::make_unique<CKDTValTextRawViewer>(tc_int));
  grid->selection().cells().set(0, v);
  grid->selection().cells().set(1, v);
  Run(gcmd::kEditCopy);
  // Row 1 has no value in this column but still gives its own, empty line.
  EXPECT_EQ(clipboard.text, "0012\n\n");
}

TEST_F(CommandsTest, CopyToAFailingClipboardIsError1210) {
  clipboard.fail = true;
  grid->selection().rows().set(0);
  // The command counts as handled even though the copy fails; the failure travels as a pending
  // error that the host is asked to report.
  Run(gcmd::kEditCopy);
  EXPECT_TRUE(any_errors());
  EXPECT_EQ(last_error_code(), 1210);
  EXPECT_TRUE(host.Called("ReportPendingErrors"));
}

TEST_F(CommandsTest, PastePlacesLinesIntoRowsAndAppendsTheRest) {
  struct Case {
    const char* name;
    int line;
    int vield;
    const char* text;
    const char* cells;
  };
  // The base is the selected cell. In the second case it is row 2, field B: "p" and "q" go to B
  // and C, and "r", with no row left, becomes B of a new row. In the third, "m\rn\r\r" is three
  // lines, the last of them empty, so it clears A of row 2.
  const Case cases[] = {
      {"three lines on the filler line", 3, 1, "x\ny\nz\n",
       "a0,b0,c0,d0|a1,b1,c1,d1|a2,b2,c2,d2|x,,,|y,,,|z,,,"},
      {"two lines with one row after the base", 2, 2, "p\tq\r\nr\r\n",
       "a0,b0,c0,d0|a1,b1,c1,d1|a2,p,q,d2|,r,,"},
      {"CR line ends; an empty line clears its first field", 0, 1, "m\rn\r\r",
       "m,b0,c0,d0|n,b1,c1,d1|,b2,c2,d2"},
      {"a base on the sequence column pastes into the first editable", 1, 0,
       "k", "a0,b0,c0,d0|k,b1,c1,d1|a2,b2,c2,d2"},
  };
  for (const Case& c : cases) {
    // Each case needs an untouched list and a document whose group count starts at zero.
    SetUp();
    grid->selection().cells().set(c.line, c.vield);
    clipboard.text = c.text;
    Run(gcmd::kEditPaste);
    EXPECT_EQ(cells(), c.cells) << c.name;
    EXPECT_EQ(doc->groups, 1) << c.name;
    EXPECT_EQ(doc->open_groups(), 0) << c.name;
    EXPECT_TRUE(no_errors()) << c.name;
  }
}

TEST_F(CommandsTest, CopyThenPasteOntoTheSameRowsChangesNothing) {
  const std::string before = cells();
  grid->selection().rows().set(0);
  grid->selection().rows().set(1);
  Run(gcmd::kEditCopy);
  Run(gcmd::kEditPaste);
  EXPECT_EQ(cells(), before);
  // The copied text ends with a line end, which must not be taken for one more row.
  EXPECT_EQ(set->row_count(), 3);
}

TEST_F(CommandsTest, PasteStartsBelowACaption) {
  grid->SortByVield(1, 1);
  grid->set_cluster_lines(true);
  grid->GetVield(1).cluster_mode = 1;
  grid->RefreshLines(0);
  ASSERT_EQ(grid->GetLine(0).Kind(), GLINE_CLUSTER);
  // Looked up before the paste, because the pasted text changes the sorted column and the row may
  // then stand on another line.
  const int row = grid->LineToRow(1);
  grid->selection().rows().set(0);
  clipboard.text = "new\n";
  Run(gcmd::kEditPaste);
  EXPECT_EQ(set->get_cell_text(row, 0), std::string("new"));
  EXPECT_EQ(set->row_count(), 3);
}

TEST_F(CommandsTest, PasteAddsColumnsOnlyWhereTheDocumentCan) {
  // Two fields from D on: one new column.
  grid->selection().cells().set(0, 4);
  // The base is D, the last column: "x" goes there and "y" needs a fifth column.
  clipboard.text = "x\ty\n";
  Run(gcmd::kEditPaste);
  EXPECT_EQ(set->col_count(), 5);
  EXPECT_EQ(set->get_cell_text(0, 4), std::string("y"));
  EXPECT_TRUE(host.warnings.empty());

  // Where columns cannot be added the fields beyond are left out, with a
  // warning.
  doc->can_add_columns = false;
  grid->selection().ClearSelections();
  grid->selection().cells().set(1, 4);
  // From D there is room for two fields, D itself and the column added above, so "r" is dropped.
  // However many fields are dropped from a line, the user should get one message, hence the count
  // of one.
  clipboard.text = "p\tq\tr\n";
  Run(gcmd::kEditPaste);
  EXPECT_EQ(set->col_count(), 5);
  EXPECT_EQ(set->get_cell_text(1, 3), std::string("p"));
  EXPECT_EQ(set->get_cell_text(1, 4), std::string("q"));
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_EQ(host.warnings[0].first, IDS_GRID_PASTE_DROPPED);

  // 10,000 tabs add at most 64 columns.
  doc->can_add_columns = true;
  grid->selection().ClearSelections();
  grid->selection().cells().set(2, 1);
  // The text makes 10,001 fields, far more than the cap, and starts at A. The five columns there
  // are used first and only kMaxPastedColumns are added, so "end" finds no place.
  clipboard.text = "z" + std::string(10000, '\t') + "end\n";
  Run(gcmd::kEditPaste);
  EXPECT_EQ(set->col_count(), 5 + kMaxPastedColumns);
  EXPECT_EQ(set->get_cell_text(2, 0), std::string("z"));
  EXPECT_EQ(doc->open_groups(), 0);
}

TEST_F(CommandsTest, PasteWithNothingEditablePastesNothing) {
  // Columns in state 2 are left out of the grid, as they are in cells(). With all four gone and
  // none to be added, no field can land anywhere, and no empty row may be appended either.
  list->set_col_state(0, 2);
  list->set_col_state(1, 2);
  list->set_col_state(2, 2);
  list->set_col_state(3, 2);
  grid->FullRebuild();
  doc->can_add_columns = false;
  grid->selection().rows().set(0);
  clipboard.text = "x\n";
  Run(gcmd::kEditPaste);
  EXPECT_EQ(set->row_count(), 3);
  EXPECT_EQ(doc->open_groups(), 0);
}

TEST_F(CommandsTest, ARefusedRowIsAnErrorNotADemand) {
  doc->refuse.insert("AddRowWithValues");
  // The base is the last row: "x" fits there, while "y" needs a new row, which the document
  // refuses. What was already pasted stays and the change group is still closed.
  grid->selection().cells().set(2, 1);
  clipboard.text = "x\ny\n";
  Run(gcmd::kEditPaste);
  EXPECT_EQ(set->get_cell_text(2, 0), std::string("x"));
  ASSERT_TRUE(any_errors());
  EXPECT_EQ(last_error_code(), 2150);
  EXPECT_EQ(doc->open_groups(), 0);
}

TEST_F(CommandsTest, PasteIntoAnOpenEditor) {
  // Claims to have an open editor and records what would be sent to it, so no window is needed.
  struct EditingGrid : CKDGrid {
    using CKDGrid::CKDGrid;
    bool HasEditor() const override { return true; }
    void EditorReplaceSelection(const std::string& t) override { text = t; }
    void EditorReport(int action) override { report = action; }
    std::string text;
    int report = 0;
  };
  EditingGrid editing(*doc, host, measurer, style);
  // The document has to speak to this grid now, not to the fixture's own.
  doc->view = &editing;
  editing.commands().SetClipboard(&clipboard);
  editing.BuildDefaultVields();
  editing.RefreshLines(0);
  editing.edit().SetEditCell(0, 1);
  struct Case {
    const char* clip;
    const char* text;
    int report;
  };
  // A tab or line end at the end of the text is not inserted; it tells the editor where to move
  // next.
  const Case cases[] = {
      {"plain", "plain", 0},
      {"moves on\t", "moves on", kEditorNextCell},
      {"next line\n", "next line", kEditorNextLine},
  };
  for (const Case& c : cases) {
    // Cleared for each case, as a paste without a trailing separator must leave it at 0.
    editing.report = 0;
    clipboard.text = c.clip;
    editing.commands().RunCommand(gcmd::kEditPaste);
    EXPECT_EQ(editing.text, c.text);
    EXPECT_EQ(editing.report, c.report) << c.clip;
  }
  // The first eleven characters are the whole of row 0, the row being edited: the text went to the
  // editor and not into the list.
  EXPECT_EQ(cells().substr(0, 11), "a0,b0,c0,d0");
}

TEST_F(CommandsTest, DeleteStrikesThenRemovesInOneUndoStep) {
  // A selected row is struck, while a selected cell in another row is only emptied. Both changes
  // fall in one group, so a single undo takes back the two together.
  grid->selection().rows().set(0);
  grid->selection().cells().set(1, 2);
  Run(gcmd::kEditDelete);
  EXPECT_EQ(cells(), "~a0,b0,c0,d0|a1,,c1,d1|a2,b2,c2,d2");
  EXPECT_FALSE(grid->selection().rows().any());
  EXPECT_EQ(doc->groups, 1);
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(cells(), "a0,b0,c0,d0|a1,b1,c1,d1|a2,b2,c2,d2");

  // A struck row goes for good.
  set->set_row_state(2, STATE_STRUCK);
  grid->RefreshLines(0);
  // Looked up after the refresh, since a struck row may stand on another line than before.
  grid->selection().rows().set(grid->RowToLine(2));
  Run(gcmd::kEditDelete);
  EXPECT_EQ(cells(), "a0,b0,c0,d0|a1,b1,c1,d1");
}

TEST_F(CommandsTest, CutThroughAFailingClipboardDeletesNothing) {
  clipboard.fail = true;
  grid->selection().rows().set(1);
  Run(gcmd::kEditCut);
  // The cut copies first and deletes only when the copy succeeded, so a refused clipboard loses no
  // data.
  EXPECT_EQ(cells(), "a0,b0,c0,d0|a1,b1,c1,d1|a2,b2,c2,d2");
  EXPECT_TRUE(any_errors());

  clear_errors();
  clipboard.fail = false;
  // Runs without selecting again: the failed cut has left the row selected.
  Run(gcmd::kEditCut);
  EXPECT_EQ(clipboard.text, "a1\tb1\tc1\td1\n");
  EXPECT_EQ(cells(), "a0,b0,c0,d0|~a1,b1,c1,d1|a2,b2,c2,d2");
}

TEST_F(CommandsTest, UndeleteBringsStruckRowsBack) {
  set->set_row_state(1, STATE_STRUCK);
  grid->RefreshLines(0);
  GridCommandState state;
  grid->selection().rows().set(grid->RowToLine(0));
  ASSERT_TRUE(grid->commands().UpdateCommand(gcmd::kEditUndelete, state));
  EXPECT_FALSE(state.enabled);
  // Added to the selection beside the unstruck row 0. One struck row among those selected is
  // enough to enable the command, and row 0 comes through it unchanged.
  grid->selection().rows().set(grid->RowToLine(1));
  grid->commands().UpdateCommand(gcmd::kEditUndelete, state);
  EXPECT_TRUE(state.enabled);
  Run(gcmd::kEditUndelete);
  EXPECT_EQ(cells(), "a0,b0,c0,d0|a1,b1,c1,d1|a2,b2,c2,d2");
  EXPECT_FALSE(grid->selection().rows().any());
}

TEST_F(CommandsTest, UpdateRulesGiveTheirReasons) {
  struct Case {
    int id;
    bool select_column;
    bool enabled;
    int reason;
  };
  const Case cases[] = {
      {gcmd::kEditDelete, false, false, gcmd::kReasonNothingSelected},
      {gcmd::kEditClearSelection, false, false, gcmd::kReasonNothingSelected},
      {gcmd::kEditCopy, false, false, gcmd::kReasonNothingSelected},
      {gcmd::kSortAscending, false, false, gcmd::kReasonNoColumn},
      {gcmd::kRename, false, false, gcmd::kReasonNoColumn},
      {gcmd::kSortAscending, true, true, 0},
      {gcmd::kEditDelete, true, true, 0},
      {gcmd::kEditSelectAll, false, true, 0},
  };
  for (const Case& c : cases) {
    grid->selection().ClearSelections();
    if (c.select_column) grid->selection().columns().set(1);
    // A new state for each case, so nothing carries over from the case before.
    GridCommandState s;
    // True means that the command is known, even when it is disabled; an unknown id such as the
    // one below gives false.
    ASSERT_TRUE(grid->commands().UpdateCommand(c.id, s));
    EXPECT_EQ(s.enabled, c.enabled) << c.id;
    EXPECT_EQ(s.reason, c.reason) << c.id;
  }
  GridCommandState s;
  EXPECT_FALSE(grid->commands().UpdateCommand(12345, s));
  // Ids inside a generated range have no entry of their own to point at in the menu code, yet they
  // are still found.
  EXPECT_NE(FindGridCommand(gcmd::kShowHiddenFirst + 3), nullptr);
}

TEST_F(CommandsTest, HiddenSequenceAndFlagColumnsComeBack) {
  grid->InsertVield(grid->MakeVield(kColNewmark), 1);
  ASSERT_EQ(fields(), "-4 -5 0 1 2 3");
  grid->HideVield(0);
  // The second call hides the flag column, which moved to place 0 when the sequence column went.
  grid->HideVield(0);
  EXPECT_EQ(fields(), "0 1 2 3");
  // The last hidden (the flag column) first, then the sequence column by
  // the show-hidden menu: each back at its own place.
  Run(gcmd::kViewRestoreColumn);
  EXPECT_EQ(fields(), "-5 0 1 2 3");
  // With the flag column back, the sequence column is the only hidden one left and so the first
  // entry.
  Run(gcmd::kShowHiddenFirst);
  EXPECT_EQ(fields(), "-4 -5 0 1 2 3");
  EXPECT_EQ(grid->HiddenVieldCount(), 0);

  // A real column comes back through the document.
  grid->selection().columns().set(3);
  Run(gcmd::kHide);
  EXPECT_EQ(fields(), "-4 -5 0 2 3");
  Run(gcmd::kViewRestoreColumn);
  EXPECT_EQ(fields(), "-4 -5 0 1 2 3");
}

TEST_F(CommandsTest, RenameAsksThroughTheDialogsOrIsRefused) {
  grid->selection().columns().set(2);
  host.rename_answer = 1;
  host.rename_text = "Bee";
  Run(gcmd::kRename);
  EXPECT_EQ(set->get_col_title(1), "Bee");
  // Mode 0 is a rename; a new column asks for its name with mode 1.
  EXPECT_EQ(host.rename_mode, 0);
  EXPECT_TRUE(host.Called("RunRenameDialog B"));
  ASSERT_EQ(host.remembered.size(), 1u);
  EXPECT_EQ(host.remembered[0].second, "Bee");
  EXPECT_FALSE(grid->selection().columns().any());

  // The sequence column has no name to change: 2104, and no dialog.
  host.calls.clear();
  grid->selection().columns().set(0);
  Run(gcmd::kRename);
  EXPECT_FALSE(host.Called("RunRenameDialog"));
  ASSERT_TRUE(any_errors());
  EXPECT_EQ(last_error_code(), 2104);
}

TEST_F(CommandsTest, InsertColumnAsksItsNameAndSelectsIt) {
  // The name only tells whether the definitions are loaded; the index used is the one found by
  // type, and -1 stops the test at the assertion.
  const int text = vspec_registry().find_by_name("text") != nullptr
                       ? vspec_registry().find_by_type(tc_string)
                       : -1;
  ASSERT_GE(text, 0);
  // Filled by hand here, as no menu is built: the first map ties a command id to a viewer
  // definition, the second to a suggested name.
  grid->commands().menu_spec_map() = {{gcmd::kInsertColumnFirst, text},
                           {gcmd::kInsertColumnFirst + 1, text}};
  grid->commands().menu_name_map() = {{gcmd::kInsertColumnFirst + 1, "Given"}};
  grid->selection().columns().set(2);
  host.rename_answer = 1;
  host.rename_text = "Typed";
  Run(gcmd::kInsertColumnFirst);
  EXPECT_EQ(host.rename_mode, 1);
  EXPECT_EQ(set->col_count(), 5);
  EXPECT_EQ(set->get_col_title(4), "Typed");
  // The new field is the last in the list, number 4, but is shown at vield 2, where the selected
  // column stood.
  EXPECT_EQ(grid->VieldToField(2), 4);
  EXPECT_TRUE(host.Called("PlaySoundEffect 357"));

  // A suggested name needs no dialog; Cancel adds nothing.
  host.calls.clear();
  Run(gcmd::kInsertColumnFirst + 1);
  EXPECT_FALSE(host.Called("RunRenameDialog"));
  EXPECT_EQ(set->get_col_title(5), "Given");
  host.rename_answer = 2;
  Run(gcmd::kInsertColumnFirst);
  EXPECT_EQ(set->col_count(), 6);

  // A refused column is an error, not a demand.
  doc->refuse.insert("AddColumn");
  // Called directly to see the result: -1, together with a pending error.
  EXPECT_EQ(grid->commands().InsertColumn(nullptr, 1, "x"), -1);
  EXPECT_EQ(last_error_code(), 2151);
}

TEST_F(CommandsTest, ShowAsKeepsTheAlignmentGroupByKeepsTheDirection) {
  // A definition without an alignment keeps the column's own; one with
  // an alignment brings it.
  const std::string folder = ::testing::TempDir();
  {
    // The inner block closes the file, so that its text is written out before the registry reads
    // it.
    std::ofstream out(folder + "/viewers-plain.xml");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<viewers>\n"
           "<viewer class=\"text\" type=\"string\" name=\"plain\" "
           "description=\"Plain\"/>\n"
           "<viewer class=\"text\" type=\"string\" name=\"centred\" "
           "description=\"Centred\" align=\"center\"/>\n</viewers>\n";
  }
  ASSERT_TRUE(vspec_registry().load("viewers-plain.xml", folder));
  // Both columns start right aligned, so a kept alignment can be told from one brought by a
  // definition.
  grid->GetVield(2).viewer().SetAlignment(kAlignRight);
  grid->GetVield(3).viewer().SetAlignment(kAlignRight);
  grid->commands().menu_spec_map() = {{gcmd::kShowAsFirst, 0}, {gcmd::kShowAsFirst + 1, 1}};
  grid->selection().columns().set(2);
  Run(gcmd::kShowAsFirst);
  grid->selection().ClearSelections();
  grid->selection().columns().set(3);
  Run(gcmd::kShowAsFirst + 1);
  // Copied out before the usual definitions are loaded again, which happens ahead of the checks so
  // that later tests find them in place.
  const std::string plain_name = grid->GetVield(2).viewer().name();
  const int plain_align = grid->GetVield(2).viewer().GetAlignment();
  const int centred_align = grid->GetVield(3).viewer().GetAlignment();
  ASSERT_TRUE(vspec_registry().load("viewers-0409.xml", QUARNEL_SOURCE_DATA_DIR));
  EXPECT_EQ(plain_name, "plain");
  EXPECT_EQ(plain_align, kAlignRight);
  EXPECT_EQ(centred_align, kAlignCenter);

  // Group by on the primary sort column keeps its direction.
  grid->SortByVield(1, -1);
  grid->selection().ClearSelections();
  grid->selection().columns().set(1);
  // The primary sort is already A, descending. Grouping must keep the -1 rather than start again
  // in ascending order.
  Run(gcmd::kGroupByFirst + 1);
  ASSERT_NE(grid->query().sort().primary(), nullptr);
  EXPECT_EQ(grid->query().sort().primary()->col, 0);
  EXPECT_EQ(grid->query().sort().primary()->dir, -1);
  EXPECT_NE(grid->query().mode(), 0);
}

TEST_F(CommandsTest, GotoLineClampsToTheFillerLine) {
  struct Case {
    int64_t typed;
    int line;
  };
  const Case cases[] = {{2, 1}, {0, 0}, {-5, 0}, {4, 3}, {3000000000LL, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(grid->commands().GotoLineTarget(c.typed), c.line) << c.typed;
  doc->can_add_rows = false;
  EXPECT_EQ(grid->commands().GotoLineTarget(99), 2);

  // Records the cell an editor would be opened on, in place of opening one.
  struct OpeningGrid : CKDGrid {
    using CKDGrid::CKDGrid;
    void OpenEditor(int line, int vield) override {
      opened = std::to_string(line) + "," + std::to_string(vield);
    }
    std::string opened;
  };
  doc->can_add_rows = true;
  OpeningGrid g(*doc, host, measurer, style);
  doc->view = &g;
  g.BuildDefaultVields();
  g.RefreshLines(0);
  host.goto_answer = 1;
  host.goto_line = 1000000000;
  g.commands().RunCommand(gcmd::kEditGoto);
  EXPECT_EQ(g.opened, "3,1");
  // Three rows and one filler line: a huge number must not make the grid grow up to it.
  EXPECT_EQ(g.LineCount(), 4);
}

TEST_F(CommandsTest, SelectAllSelectsRowLinesAndAlignSetsTheViewers) {
  // Adds a filler line, which Select all has to leave out: three lines are selected, not four.
  grid->EnsureLine(3);
  Run(gcmd::kEditSelectAll);
  EXPECT_EQ(grid->selection().rows().count(), 3);
  grid->selection().ClearSelections();
  grid->selection().columns().set(1);
  grid->selection().columns().set(3);
  Run(gcmd::kAlignCenter);
  EXPECT_EQ(grid->GetVield(1).viewer().GetAlignment(), kAlignCenter);
  EXPECT_EQ(grid->GetVield(3).viewer().GetAlignment(), kAlignCenter);
  EXPECT_NE(grid->GetVield(2).viewer().GetAlignment(), kAlignCenter);
  // Sets the selected columns to the smallest width and locks them there.
  Run(gcmd::kShrink);
  EXPECT_TRUE(grid->GetVield(1).lock);
  EXPECT_EQ(grid->GetVield(1).width, style.min_width);
}

TEST_F(CommandsTest, RowDropsMoveThroughTheDocument) {
  list->add_row_with_values({0}, {"a3"});
  list->add_row_with_values({0}, {"a4"});
  // The rows were added to the list behind the grid's back; it takes them in here.
  grid->ProcessAnnouncements();
  // The row numbers in line order, filler lines left out; one digit a row is enough for five rows.
  auto order = [&] {
    std::string s;
    for (int l = 0; l < grid->LineCount(); ++l)
      if (grid->GetLine(l).IsRow()) s += std::to_string(grid->LineToRow(l));
    return s;
  };
  ASSERT_EQ(order(), "01234");
  struct Case {
    const char* name;
    int drag;
    int drop;
    const char* order;
    bool sound;
  };
  const Case cases[] = {
      {"just below itself moves nothing", 1, 2, "01234", true},
      {"onto itself moves nothing", 1, 1, "01234", true},
      {"onto the filler line: to the end", 0, 5, "12340", false},
      {"up", 3, 1, "14230", false},
      {"down", 0, 3, "42130", false},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    grid->row_drag().SetStart(c.drag, 1);
    grid->row_drag().ShowDropLine(c.drop);
    grid->row_drag().End();
    EXPECT_EQ(order(), c.order) << c.name;
    EXPECT_EQ(host.Called("PlaySoundEffect 268"), c.sound) << c.name;
    EXPECT_EQ(grid->row_drag().drop_line(), -1) << c.name;
  }
  EXPECT_TRUE(host.warnings.empty());

  // Sorted by another column: the warning, and its answer 10 resets the
  // sort.
  grid->SortByVield(1, -1);
  grid->row_drag().SetStart(0, 1);
  grid->row_drag().ShowDropLine(0);
  grid->row_drag().End();
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_EQ(host.warnings[0].first, IDS_GRID_NODRAG_WARNING);
  // With the default answer the drag is given up and the sort by A stays.
  EXPECT_EQ(grid->query().sort().primary()->col, 0);
  host.warning_answer = 10;
  // The drag is started afresh, because End has finished the one before.
  grid->row_drag().SetStart(0, 1);
  grid->row_drag().ShowDropLine(0);
  grid->row_drag().End();
  EXPECT_EQ(grid->query().sort().primary()->col, kColSeq);
  EXPECT_GT(grid->GetSeqSortDirection(), 0);
}

}  // namespace
