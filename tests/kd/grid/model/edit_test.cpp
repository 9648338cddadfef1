// The grid's in-place editing over a list: opening, committing (one cell
// or every selected one), and what each editor action does.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/Anno.h"
#include "client/ccore/KTSet.h"
#include "client/kd/grid/model/CellEditor.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "core/ErrorContext.h"
#include "core/tls.h"
#include "tests/kd/grid/model/fake_editor.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace {

using grid_test::FakeEditor;
using grid_test::FakeEditorFactory;
using grid_test::FakeGridDoc;

// The model's announcements reach the grid through the document; resort
// adds, after each cell change, the one a list sends when its order
// changed.
class ResortDoc : public FakeGridDoc {
 public:
  using FakeGridDoc::FakeGridDoc;
  bool resort = false;
  // The announcement goes out before this call returns, so the grid reorders its lines while the
  // commit that changed the cell is still running. Line numbers the commit took beforehand may
  // then belong to other rows.
  bool SetCellText(int row, int column, NullableText text) override {
    const bool ok = FakeGridDoc::SetCellText(row, column, text);
    if (resort && view != nullptr) {
      const Anno moved{kAnnoRowsMoved, 0, 0, 0};
      view->OnAnnouncement(moved);
    }
    return ok;
  }
};

// Plays the user and the surrounding window: tests set the answers in advance and read afterwards
// what was asked. The defaults are Yes to warnings, no modifier keys and a refused column dialog.
class EditHost : public grid_test::SpyHost {
 public:
  int answer = 6;  // Yes
  int modifiers = 0;
  // Counts how often the grid gave the focus away to the other pane.
  int left = 0;
  int add_column_answer = 0;
  std::vector<int> add_column_at;
  // A nested struct has no access to the object around it, hence the pointer back to the host. It
  // records the position asked for and returns the prepared answer but adds no column.
  struct AddDialogs : grid_test::SpyHost::Dialogs {
    EditHost* edit = nullptr;
    int RunAddColumnDialog(CKDGrid&, int position) override {
      edit->add_column_at.push_back(position);
      return edit->add_column_answer;
    }
  } add_dialogs;
  EditHost() {
    // The base class's pointer and the one typed as EditHost both have to be set before a dialog
    // runs.
    add_dialogs.host = this;
    add_dialogs.edit = this;
  }

  int ShowWarning(int id, const std::string& text) override {
    warnings.emplace_back(id, text);
    return answer;
  }
  int SelectModifiers() override { return modifiers; }
  void FocusOtherPane() override { ++left; }
  GridDialogs* Dialogs() override { return &add_dialogs; }
};

// Three live rows of (Name, Count, Note); vields seq, Name, Count, Note.
class EditTest : public ::testing::Test,
                 protected test_support::GridOverList<EditHost, ResortDoc> {
 protected:
  // Builds list, document and grid in that order. Vield 0 is the seq column, so the list's field f
  // is vield f + 1: Note is field 2 for cell() and vield 3 for Open().
  void SetUp() override {
    ASSERT_TRUE(test_support::ReadyForGrids());
    NewList();
    list->add_col(tc_string, nullptr, "Name", -1);
    list->add_col(tc_int, nullptr, "Count", -1);
    list->add_col(tc_string, nullptr, "Note", -1);
    const char* names[] = {"pear", "apple", "fig"};
    // Row r gets a name, r + 1 and "n" with the name: row 1 is "apple", "2", "napple".
    for (int r = 0; r < 3; ++r)
      list->add_row_with_values({0, 1, 2}, {names[r], std::to_string(r + 1),
                                            std::string("n") + names[r]});
    MakeDoc();
    doc->can_add_rows = true;
    style.header_height = 20;
    // Columns and lines are made before the grid has a size.
    OpenGrid(0, -1, [&](CKDGrid& g) {
      // Both must be in place before an editor opens: ResortDoc announces through view, and the
      // factory supplies the fakes that the tests inspect.
      doc->view = &g;
      g.edit().set_factory(&editors);
    });
    // Lines 0 to 2 on screen: a page is two lines.
    grid->SetClientSize(600, 20 + 110);
    grid->Layout();
  }
  // Reset comes here, ahead of the members' destruction, because the grid holds a pointer to the
  // editors factory.
  void TearDown() override {
    Reset();
    clear_errors();
  }

  // Checks the grid's own editor first: after a refusal, last() would still return the one made
  // before it.
  FakeEditor* Open(int line, int vield) {
    grid->OpenEditor(line, vield);
    return grid->edit().editor() ? editors.last() : nullptr;
  }
  // A null cell and an empty one both come back as "".
  std::string cell(int row, int field) const {
    const char* t = set->get_cell_text(row, field);
    return t ? t : "";
  }

  test_support::ScopedEngineServices services;
  FakeEditorFactory editors;
};

// Covers where an editor may open and what a refusal leaves behind: no editor and line() at -1,
// also when the factory itself makes none.
TEST_F(EditTest, OpensOnEditableCellsOnlyWithTheCellsText) {
  FakeEditor* e = Open(1, 3);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text, "napple");
  EXPECT_TRUE(e->shown);
  EXPECT_FALSE(e->modified);
  EXPECT_EQ(grid->selection().focus_line(), 1);
  EXPECT_EQ(grid->selection().focus_vield(), 3);
  EXPECT_EQ(grid->edit().edit_line(), 1);
  EXPECT_EQ(grid->edit().edit_vield(), 3);

  // Opening elsewhere closes the first without a commit (nothing typed).
  FakeEditor* f = Open(4, 1);  // a filler line, appended
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(e->released);
  EXPECT_EQ(f->text, "");
  EXPECT_EQ(grid->LineCount(), 5);

  struct Refused {
    const char* what;
    int line;
    int vield;
  };
  list->set_row_state(2, 1);
  grid->RefreshLines(0);  // lines: 0 1 caption struck-row
  const Refused cases[] = {{"seq column", 0, 0},  {"caption", 2, 1},
                           {"struck row", 3, 1},  {"no vield", 0, 9},
                           {"no line", -1, 1}};
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    grid->OpenEditor(c.line, c.vield);
    EXPECT_EQ(grid->edit().editor(), nullptr);
    EXPECT_EQ(grid->edit().line(), -1);
  }
  doc->can_add_rows = false;
  grid->OpenEditor(6, 1);
  EXPECT_EQ(grid->edit().editor(), nullptr);
  doc->can_add_rows = true;
  // The cell is editable this time and the factory declines; the line noted for the new editor
  // must be given up again.
  editors.refuse = true;
  grid->OpenEditor(0, 1);
  EXPECT_EQ(grid->edit().editor(), nullptr);
  EXPECT_EQ(grid->edit().line(), -1);
}

TEST_F(EditTest, EnterOnTheFillerLineMakesOneRowAndMovesToTheNextFiller) {
  grid->edit().set_edit_column(1);
  FakeEditor* e = Open(3, 1);
  ASSERT_NE(e, nullptr);
  e->Type("kiwi");
  // Drops the calls logged so far, so the list below shows that row and text arrive in one
  // AddRowWithValues rather than an empty row and a later change.
  doc->calls.clear();
  e->NotifyAction(kEditEnter);
  EXPECT_EQ(set->row_count(), 4);
  EXPECT_EQ(cell(3, 0), "kiwi");
  EXPECT_EQ(doc->calls, std::vector<std::string>{"AddRowWithValues"});
  EXPECT_EQ(grid->RowToLine(3), 3);
  ASSERT_NE(grid->edit().editor(), nullptr);
  EXPECT_EQ(grid->edit().line(), 4);
  EXPECT_EQ(grid->edit().vield(), 1);
  EXPECT_EQ(grid->LineToRow(4), -1);
  EXPECT_EQ(editors.last()->text, "");

  // Esc discards what was typed.
  editors.last()->Type("lost");
  editors.last()->NotifyAction(kEditCancel);
  EXPECT_EQ(grid->edit().editor(), nullptr);
  EXPECT_EQ(set->row_count(), 4);
  EXPECT_EQ(grid->edit().edit_line(), -1);
}

// One typed value goes to the selected lines after a warning. The edited cell is written whatever
// the answer; No spares just the other lines, giving 9, 2, 3, and Yes gives 9, 9, 9. The struck
// row stays empty in each case.
TEST_F(EditTest, CommitOverSelectedLinesAsksAndSparesStruckRows) {
  // Rows 0..2 live and a struck row 3 (shown under its caption).
  list->add_row_with_values({0}, {"plum"});
  list->set_row_state(3, 1);
  struct Case {
    const char* what;
    int answer;
    bool column;
    std::vector<std::string> counts;  // rows 0..3 afterwards
  };
  const Case cases[] = {
      {"no", 7, false, {"9", "2", "3", ""}},
      {"yes", 6, false, {"9", "9", "9", ""}},
      {"column, yes", 6, true, {"9", "9", "9", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the counts back to 1, 2, 3, since the case before has overwritten them.
    for (int r = 0; r < 3; ++r) set->set_cell_text(r, 1, std::to_string(r + 1).c_str());
    grid->RefreshLines(0);
    ASSERT_EQ(grid->LineCount(), 5);  // 0 1 2 caption 3
    grid->selection().ClearSelections();
    if (c.column) {
      grid->selection().columns().set(2);
    } else {
      // The selection includes the caption and the struck line on purpose: neither may take the
      // value, and the caption must not turn into a row.
      for (int l = 0; l < 5; ++l) grid->selection().rows().set(l);
    }
    host.warnings.clear();
    host.answer = c.answer;
    FakeEditor* e = Open(0, 2);
    ASSERT_NE(e, nullptr);
    e->Type("9");
    const int rows_before = set->row_count();
    EXPECT_EQ(grid->edit().Commit(), 0);
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0].first, 114);
    // The editor is put on hold once and released once during the commit, which here includes the
    // warning.
    EXPECT_EQ(e->holds, (std::vector<bool>{true, false}));
    std::vector<std::string> counts;
    for (int r = 0; r < 4; ++r) counts.push_back(cell(r, 1));
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(set->row_count(), rows_before);
    EXPECT_FALSE(e->modified);
    EXPECT_EQ(grid->edit().Commit(), -1);  // nothing new to commit
    grid->edit().Close();
  }
}

TEST_F(EditTest, SelectedFillerLinesBecomeRowsInOrder) {
  // Filler lines 3 and 5 selected, the editor on row line 1.
  grid->EnsureLine(5);
  grid->selection().rows().set(3);
  grid->selection().rows().set(5);
  FakeEditor* e = Open(1, 1);
  ASSERT_NE(e, nullptr);
  e->Type("x");
  doc->calls.clear();
  EXPECT_EQ(grid->edit().Commit(), 1);
  EXPECT_EQ(doc->calls, (std::vector<std::string>{
                            "AddRowWithValues", "AddRow", "AddRowWithValues"}));
  ASSERT_EQ(set->row_count(), 6);
  EXPECT_EQ(cell(1, 0), "x");
  EXPECT_EQ(cell(3, 0), "x");
  EXPECT_EQ(cell(4, 0), "");
  EXPECT_EQ(cell(5, 0), "x");
}

TEST_F(EditTest, ActionsMoveTheEditorByTheirCode) {
  const int none = -1;
  const int end = CellEditor::kTextEnd;
  struct Case {
    int line, vield, code;
    int to_line, to_vield;  // none: no editor afterwards
    // What the editor at the target was told to select: 0, 0 puts the caret at the start, end, end
    // at the end, and 0, end takes the whole text, as after Tab and Enter. The -2 pairs belong to
    // the cases where the editor stays in its cell.
    int sel_start, sel_end;
  };
  const Case cases[] = {
      {1, 2, kEditLeft, 1, 1, end, end},
      {1, 1, kEditLeft, 1, 1, -2, -2},  // nothing to the left: stays
      {1, 1, kEditRight, 1, 2, 0, 0},
      {1, 3, kEditRight, none, none, 0, 0},
      {0, 2, kEditUp, 0, 2, -2, -2},
      {2, 2, kEditUp, 1, 2, 0, 0},
      {2, 2, kEditDown, 3, 2, 0, 0},
      {2, 2, kEditPageUp, 0, 2, 0, 0},
      {0, 2, kEditPageDown, 2, 2, 0, 0},
      {2, 3, kEditFirstLine, 0, 3, 0, 0},
      {0, 1, kEditAfterLast, 3, 1, 0, 0},
      {1, 3, kEditFirstVield, 1, 1, 0, 0},
      {1, 1, kEditLastVield, 1, 3, 0, 0},
      {2, 3, kEditTopLeft, 0, 1, 0, 0},
      {0, 1, kEditBottomRight, 2, 3, 0, 0},
      {1, 1, kEditBackTab, 0, 3, end, end},
      {0, 1, kEditBackTab, none, none, 0, 0},  // leaves the grid
      {0, 3, kEditTab, 1, 1, 0, end},
      {0, 3, kEditTabAfterDitto, 1, 1, 0, end},
      {0, 3, kEditEnter, 1, 2, 0, end},  // the edit column
      {1, 2, kEditFocusToGrid, none, none, 0, 0},
      {1, 2, kEditFocusElsewhere, none, none, 0, 0},
      {1, 2, kEditCommitStay, 1, 2, -2, -2},
      {1, 2, kEditNothing, 1, 2, -2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " from " << c.line
                                    << "," << c.vield);
    grid->edit().set_edit_column(2);
    host.left = 0;
    // An earlier case may have scrolled the grid, and the page moves depend on what is on screen.
    grid->ScrollToLine(0);
    grid->Layout();
    FakeEditor* e = Open(c.line, c.vield);
    ASSERT_NE(e, nullptr);
    e->NotifyAction(c.code);
    if (c.to_line == none) {
      EXPECT_EQ(grid->edit().editor(), nullptr);
      EXPECT_TRUE(e->released);
      // Stepping back past the first cell gives the focus to the other pane; the other codes that
      // close the editor must not.
      EXPECT_EQ(host.left, c.code == kEditBackTab ? 1 : 0);
      continue;
    }
    ASSERT_NE(grid->edit().editor(), nullptr);
    EXPECT_EQ(grid->edit().line(), c.to_line);
    EXPECT_EQ(grid->edit().vield(), c.to_vield);
    FakeEditor* now = editors.last();
    EXPECT_EQ(now->sel_start, c.sel_start);
    EXPECT_EQ(now->sel_end, c.sel_end);
    // A different object means that the editor moved, since a move makes a new one. The selection
    // must then be exactly the target cell.
    if (now != e) {
      // The selection followed the editor.
      EXPECT_TRUE(grid->selection().cells().test(c.to_line, c.to_vield));
      EXPECT_EQ(grid->selection().cells().count(), 1);
    }
    grid->edit().Close();
  }
}

// An arrow key with an x position asks the new editor which character lies there: at y 0 when
// coming from above, at the bottom pixel when coming from below. With x at 0 it isn't asked, which
// leaves asked_y at -1.
TEST_F(EditTest, VerticalMovesPlaceTheCaretAtTheSameX) {
  // The character index the fake editors report, so a caret at 4 shows that the answer was used.
  editors.char_at = 4;
  Open(1, 1)->NotifyAction(kEditDown, 30, 0);
  FakeEditor* down = editors.last();
  EXPECT_EQ(down->asked_y, 0);  // the first text line
  EXPECT_EQ(down->sel_start, 4);
  EXPECT_EQ(down->sel_end, 4);
  down->NotifyAction(kEditUp, 30, 0);
  FakeEditor* up = editors.last();
  ASSERT_NE(up, down);
  EXPECT_EQ(up->asked_y, up->rect.height() - 1);  // the last text line
  EXPECT_EQ(up->sel_start, 4);
  up->NotifyAction(kEditDown, 0, 0);  // no x: the caret goes to the start
  EXPECT_EQ(editors.last()->asked_y, -1);
  EXPECT_EQ(editors.last()->sel_start, 0);
}

TEST_F(EditTest, EnterInsertsBeforeACaptionAndARefusedRowKeepsTheEditor) {
  list->add_row_with_values({0}, {"plum"});
  list->set_row_state(3, 1);
  grid->RefreshLines(0);  // 0 1 2 caption 3
  grid->edit().set_edit_column(1);
  FakeEditor* e = Open(2, 1);
  ASSERT_NE(e, nullptr);
  e->Type("figs");
  e->NotifyAction(kEditEnter);
  EXPECT_EQ(set->row_count(), 5);
  EXPECT_EQ(cell(2, 0), "figs");
  EXPECT_EQ(grid->LineToRow(3), 4);  // the new row, before the caption
  EXPECT_EQ(grid->edit().line(), 3);

  struct Case {
    int code;
    int line;  // where the editor is afterwards
  };
  // Line 3 (row 4) has the caption below it.
  const Case cases[] = {{kEditEnter, 3}, {kEditInsertBefore, 3},
                        {kEditInsertAfter, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Makes the document turn down new rows while cell changes still go through.
    doc->refuse = {"AddRow"};
    FakeEditor* f = Open(3, 1);
    ASSERT_NE(f, nullptr);
    f->Type("pears");
    const int rows = set->row_count();
    f->NotifyAction(c.code);
    EXPECT_EQ(set->row_count(), rows);
    EXPECT_EQ(cell(4, 0), "pears");
    ASSERT_NE(grid->edit().editor(), nullptr);
    EXPECT_EQ(grid->edit().line(), c.line);
    // The same object, not a new editor opened on the same line.
    EXPECT_EQ(editors.last(), f);
    grid->edit().Close();
  }
  doc->refuse.clear();

  // Ctrl+Shift+Enter: a row before, the editor stays on the line (now it).
  FakeEditor* g = Open(1, 1);
  g->NotifyAction(kEditInsertBefore);
  EXPECT_EQ(grid->edit().line(), 1);
  EXPECT_EQ(grid->LineToRow(1), 5);
  EXPECT_EQ(grid->LineToRow(2), 1);
  // Ctrl+Enter: a row after, the editor moves into it.
  editors.last()->NotifyAction(kEditInsertAfter);
  EXPECT_EQ(grid->edit().line(), 2);
  EXPECT_EQ(grid->LineToRow(2), 6);
}

TEST_F(EditTest, AfterAResortTheEditorFollowsItsRow) {
  grid->SortByVield(1, 1);  // by Name: apple fig pear
  doc->resort = true;
  ASSERT_EQ(grid->LineToRow(0), 1);
  FakeEditor* e = Open(0, 1);
  ASSERT_NE(e, nullptr);
  e->Type("zebra");
  e->NotifyAction(kEditCommitStay);
  ASSERT_NE(grid->edit().editor(), nullptr);
  EXPECT_EQ(grid->LineToRow(2), 1);
  EXPECT_EQ(grid->edit().line(), 2);
  EXPECT_EQ(editors.last()->text, "zebra");

  // Tab moves on from where the row went.
  editors.last()->Type("yak");
  // Tab must start from the row's line after the sort, not from the line noted before the commit;
  // otherwise vield 2 would open on a different row.
  editors.last()->NotifyAction(kEditTab);
  EXPECT_EQ(cell(1, 0), "yak");
  EXPECT_EQ(grid->edit().line(), grid->RowToLine(1));
  EXPECT_EQ(grid->edit().vield(), 2);
}

// Dragging out of the text closes the editor and goes on as a mouse selection, anchored at the
// cell that was being edited. With Ctrl held, the cell selected earlier is kept.
TEST_F(EditTest, DragOutHandsOverToARangeSelection) {
  grid->selection().cells().set(0, 1);
  host.modifiers = 1;  // Ctrl: the other cell stays
  FakeEditor* e = Open(1, 2);
  e->NotifyAction(kEditDragOut, 5, 5);
  EXPECT_EQ(grid->edit().editor(), nullptr);
  EXPECT_EQ(grid->mouse().mode(), 2);
  EXPECT_TRUE(grid->selection().cells().test(1, 2));
  EXPECT_TRUE(grid->selection().cells().test(0, 1));
  EXPECT_EQ(grid->selection().anchor_line(), 1);
  EXPECT_EQ(grid->selection().anchor_vield(), 2);
}

// The new column is asked for right after the edited one: 2 + 1 = 3. The dialog here adds nothing,
// so the accepted case lands on the existing vield 3, which is enough to show where the editor
// goes.
TEST_F(EditTest, QuickAddColumnGoesToTheNewColumn) {
  FakeEditor* e = Open(1, 2);
  e->NotifyAction(kEditAddColumn);
  EXPECT_EQ(host.add_column_at, std::vector<int>{3});
  EXPECT_EQ(grid->edit().vield(), 2);  // refused: stays
  host.add_column_answer = 1;
  editors.last()->NotifyAction(kEditAddColumn);
  EXPECT_EQ(grid->edit().vield(), 3);
}

TEST_F(EditTest, DittoQuoteTakesTheCellAboveAndEditColumnSkipsFixedOnes) {
  FakeEditor* e = Open(1, 3);
  e->NotifyQuote();
  EXPECT_EQ(e->text, "npear");
  EXPECT_TRUE(e->modified);
  FakeEditor* top = Open(0, 3);  // the quote was committed on the way
  EXPECT_EQ(cell(1, 2), "npear");
  top->NotifyQuote();
  EXPECT_EQ(top->text, "");

  EXPECT_EQ(grid->edit().EditColumn(), 1);  // unset: the first editable
  // A column that can't be edited isn't taken as the edit column; EditColumn() falls back to the
  // first editable one, as it does when none is set.
  grid->edit().set_edit_column(0);               // the seq column
  EXPECT_EQ(grid->edit().EditColumn(), 1);
  grid->edit().set_edit_column(3);
  EXPECT_EQ(grid->edit().EditColumn(), 3);
}

// The grid's clipboard, for showing that nothing reached it.
struct Clipboard : ClipboardPort {
  std::string text;
  // Counts calls, so even a copy of empty text would be noticed.
  int sets = 0;
  bool SetText(const std::string& t) override {
    ++sets;
    text = t;
    return true;
  }
  bool GetText(std::string& t) override {
    t = text;
    return !text.empty();
  }
};

// While an editor is open, the edit commands belong to its text, not to the selected lines. Row 2
// is selected as a bait: a cut or delete that reached the list would strike or remove it.
TEST_F(EditTest, EditCommandsGoToTheOpenEditorAndLeaveTheListAlone) {
  Clipboard clipboard;
  grid->commands().SetClipboard(&clipboard);
  FakeEditor* e = Open(1, 1);
  ASSERT_NE(e, nullptr);
  // Of these commands undo alone depends on this set when run; the others reach the editor
  // although the set doesn't name them.
  e->can = {kEditorUndo};
  grid->selection().rows().set(2);
  const int commands[] = {gcmd::kEditCut, gcmd::kEditCopy, gcmd::kEditDelete,
                          gcmd::kEditUndo, gcmd::kEditSelectAll};
  for (int id : commands) ASSERT_TRUE(grid->commands().RunCommand(id)) << id;
  EXPECT_EQ(e->done, (std::vector<int>{kEditorCut, kEditorCopy, kEditorClear,
                                       kEditorUndo, kEditorSelectAll}));
  EXPECT_EQ(grid->edit().editor(), e);
  EXPECT_EQ(clipboard.sets, 0);
  EXPECT_EQ(doc->GetRowState(2), STATE_LIVE);
  EXPECT_EQ(cell(2, 0), "fig");
  EXPECT_TRUE(grid->selection().rows().test(2));
  EXPECT_FALSE(grid->selection().rows().test(0));
  // An undo the editor cannot take is the document's.
  e->can.clear();
  grid->commands().RunCommand(gcmd::kEditUndo);
  // Still the five from before: this undo passed the editor by.
  EXPECT_EQ(e->done.size(), 5u);
}

// Cut, copy and undo are enabled when the editor says it can do them. Paste, hide, ditto and
// select all are enabled with an empty set too, since the open editor is enough for them.
TEST_F(EditTest, CommandRulesAskTheOpenEditor) {
  struct Case {
    int id;
    std::set<int> can;
    bool enabled;
  };
  const Case cases[] = {
      {gcmd::kEditCut, {}, false},
      {gcmd::kEditCut, {kEditorCut}, true},
      {gcmd::kEditCopy, {kEditorCut}, false},
      {gcmd::kEditCopy, {kEditorCopy}, true},
      {gcmd::kEditPaste, {}, true},
      {gcmd::kEditUndo, {}, false},
      {gcmd::kEditUndo, {kEditorUndo}, true},
      {gcmd::kViewHideColumn, {}, true},
      {gcmd::kEditDitto, {}, true},
      {gcmd::kEditSelectAll, {}, true},
  };
  doc->can_edit_values = true;
  FakeEditor* e = Open(1, 1);
  ASSERT_NE(e, nullptr);
  // With no selection left, an enabled command owes it to the open editor, not to selected cells.
  grid->selection().ClearSelections();
  for (const Case& c : cases) {
    e->can = c.can;
    GridCommandState state;
    ASSERT_TRUE(grid->commands().UpdateCommand(c.id, state));
    EXPECT_EQ(state.enabled, c.enabled) << c.id << " with " << c.can.size();
  }
  // Without the editor and a selection, paste and hide have nothing to act on.
  grid->edit().Close();
  for (int id : {gcmd::kEditPaste, gcmd::kViewHideColumn}) {
    GridCommandState state;
    grid->commands().UpdateCommand(id, state);
    EXPECT_FALSE(state.enabled) << id;
  }
}

TEST_F(EditTest, DittoAndAOneValuePasteFillTheEditorAndMoveOn) {
  Clipboard clipboard;
  grid->commands().SetClipboard(&clipboard);
  Open(1, 3);
  grid->commands().RunCommand(gcmd::kEditDitto);
  EXPECT_EQ(cell(1, 2), "npear");
  EXPECT_EQ(grid->edit().line(), 2);
  EXPECT_EQ(grid->edit().vield(), 1);

  // A single value with a tab after it still counts as one value: it goes into the editor without
  // the tab.
  clipboard.text = "kiwi\t";
  grid->commands().RunCommand(gcmd::kEditPaste);
  // The move after the paste made another editor, so the one that took the text is the last but
  // one.
  EXPECT_EQ(editors.made[editors.made.size() - 2]->replaced, "kiwi");
  EXPECT_EQ(cell(2, 0), "kiwi");
  EXPECT_EQ(grid->edit().line(), 2);
  EXPECT_EQ(grid->edit().vield(), 2);
}

}  // namespace
