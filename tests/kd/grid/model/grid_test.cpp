// The grid's model over a list: lines, vields, update contexts, sorting
// and the saved definition.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/VSpec.h"
#include "client/kd/grid/model/GridDefinition.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace {

using grid_test::FakeGridDoc;
using grid_test::SpyHost;

// Drives one CKDGrid over a small list, with a fake document and a spy host standing around it.
// GridTest opens the same four rows and three columns at 600 pixels for each test, and its helpers
// turn the shown fields, hidden fields, lines and sort into short strings to compare. Where a test
// changes the list directly, it then calls the grid method that rebuilds what depends on the
// change. Saved definitions travel as element trees, written by one grid and read by the same or
// another.
const char* const kNoAttrs[] = {nullptr};
const ElementGrammar eg_window = {"window", kNoAttrs, nullptr};
// The round-trip test reaches the grid element as child(1), so eg_grid has to stay second in this
// table.
const ElementGrammar* const kLastviewChildren[] = {
    &eg_window, &eg_grid, &eg_sort, &eg_focus, &eg_options, nullptr};
const ElementGrammar eg_lastview = {"lastview", nullptr, kLastviewChildren};

// A list of three columns (Name text, Count int, an unnamed date) and
// four rows.
class GridTest : public ::testing::Test, protected test_support::GridOverList<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_support::ReadyForGrids());
    NewList();
    list->add_col(tc_string, nullptr, "Name", -1);
    list->add_col(tc_int, nullptr, "Count", -1);
    list->add_col(tc_date, nullptr, nullptr, -1);
    const char* names[] = {"pear", "apple", "fig", "apple"};
    // The counts are 10, 9, 8 and 7, and the date cells are left unset. Rows 1 and 3 share the
    // name apple, which gives the sorting tests a tie and the cluster tests a group of two.
    for (int r = 0; r < 4; ++r)
      list->add_row_with_values({0, 1}, {names[r], std::to_string(10 - r)});
    MakeDoc();
    OpenGrid(600);
  }
  // Several tests provoke an error on purpose, such as 2301 for hiding the last column. Clearing
  // here keeps it from showing up in the next test's last_error_code.
  void TearDown() override {
    Reset();
    clear_errors();
  }

  // Gives field numbers in display order. The sequence column is field -4, so vield and field
  // numbers differ by one in the default view: vield 1 is field 0.
  std::string fields() const {
    std::string s;
    for (int v = 0; v < grid->VieldCount(); ++v)
      s += (s.empty() ? "" : " ") + std::to_string(grid->VieldToField(v));
    return s;
  }
  std::string hidden() const {
    std::string s;
    for (int v = 0; v < grid->HiddenVieldCount(); ++v)
      s += (s.empty() ? "" : " ") +
           std::to_string(grid->GetHiddenVield(v).field);
    return s;
  }
  // A row prints as its number, a caption as c and its count, any other line as e. A closed group
  // reads c0 though it has rows, so the count here follows what is shown.
  std::string rows() const {
    std::string s;
    for (int l = 0; l < grid->LineCount(); ++l) {
      const CKDGLine& line = grid->GetLine(l);
      s += (s.empty() ? "" : " ");
      if (line.IsRow()) {
        s += std::to_string(line.Row());
      } else if (line.Kind() == GLINE_CLUSTER) {
        s += "c" + std::to_string(grid->GetClusterLine(l)->count);
      } else {
        s += "e";
      }
    }
    return s;
  }
  // Lists the sort keys with the primary one first, each as field number and direction: "1- -4+"
  // is Count descending, then sequence ascending.
  std::string sort() const {
    std::string s;
    for (const TSortField& f : grid->query().sort().fields())
      s += (s.empty() ? "" : " ") + std::to_string(f.col) +
           (f.dir > 0 ? "+" : "-");
    return s;
  }

  // As a member of the derived class this is destroyed before the GridOverList base. TearDown's
  // Reset therefore closes the grid while the services are still installed.
  test_support::ScopedEngineServices services;
};

TEST_F(GridTest, DefaultViewShowsSeqAndColumnsInOrder) {
  EXPECT_EQ(fields(), "-4 0 1 2");
  EXPECT_EQ(rows(), "0 1 2 3");
  EXPECT_EQ(grid->FieldToVield(1), 2);
  // The lookups answer -1 for a field that is not shown or a vield out of range, while GetVield
  // treats a bad index as a failed demand and throws.
  EXPECT_EQ(grid->FieldToVield(-5), -1);
  EXPECT_EQ(grid->VieldToField(9), -1);
  EXPECT_EQ(grid->GetVield(0).rule, 2);
  EXPECT_EQ(grid->GetVield(0).viewer().kind(), kViewerSeq);
  EXPECT_THROW(grid->GetVield(4), demand_error);
  // Widths fitted to the window: the rules between four vields count.
  int total = 0;
  for (int v = 0; v < grid->VieldCount(); ++v) total += grid->GetVield(v).width;
  // Four vields have three rules between them: the double one after the sequence column and two
  // single ones. The last vield has none after it, and widths plus rules fill the 600 exactly.
  EXPECT_EQ(total + style.dbl_line_width + 2 * style.col_pen, 600);
  // The title counts columns from 1, so field 2 is called Column 3.
  EXPECT_EQ(grid->GetUnnamedColumnTitle(2), "Unnamed (Column 3)");
}

TEST_F(GridTest, VieldsOfferTheClusterModesOfTheirType) {
  struct Case {
    int field;
    int type;
    std::vector<int> modes;
    // Dates and timepoints offer the quarter, so it stays. Other types fall back to the first mode
    // they offer, 2 for text and 1 for integers, and the sequence column, which offers none, gets
    // 0.
    int bad_mode_becomes;  // after asking for the quarter
  };
  const Case cases[] = {
      {2, tc_date, {3, 4, 5, 6, 7, 1, 0}, 5},
      {2, tc_timepoint, {3, 4, 5, 6, 7, 1, 0}, 5},
      {0, tc_string, {2, 1, 0}, 2},
      {1, tc_int, {1, 0}, 1},
      {kColSeq, tc_int, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CKDGVield v(c.field, c.type, 1, std::make_unique<CKDTValViewer>(c.type));
    EXPECT_EQ(v.GetClusterModes(), c.modes);
    v.cluster_mode = kClusterQuarter;
    v.ValidateClusterMode();
    EXPECT_EQ(v.cluster_mode, c.bad_mode_becomes);
  }
  // A new type drops the viewer for the type's default, and the mode.
  CKDGVield v(2, tc_date, 1, std::make_unique<CKDTValViewer>(tc_date));
  v.cluster_mode = kClusterMonth;
  v.SetType(tc_string);
  EXPECT_EQ(v.viewer().type(), tc_string);
  EXPECT_EQ(v.cluster_mode, kClusterWord);
}

TEST_F(GridTest, BuildDefaultVieldsFollowsPositionsAndStates) {
  // Stored positions: Count 1, Name 1 (a duplicate), the date hidden.
  list->set_col_pos(1, 1);
  list->set_col_pos(0, 1);
  list->set_col_state(2, 1);
  // Nothing here takes effect on its own: the stored positions and states are read when the
  // default vields are built again.
  grid->BuildDefaultVields();
  // Unpositioned first (seq), then position 1's two columns in default
  // order; the hidden column has its hidden vield at once.
  EXPECT_EQ(fields(), "-4 0 1");
  EXPECT_EQ(hidden(), "2");
  EXPECT_TRUE(grid->IsFieldHidden(2));
}

TEST_F(GridTest, ReviseViewMendsTypesDeadFieldsAndComesBackInPlace) {
  // The result tells whether anything had to be mended. It is false on a view that already agrees
  // with the list, and false again at the end, which shows that one pass settles everything.
  EXPECT_FALSE(grid->ReviseView());
  // A type change keeps the vield and gives it the type's viewer.
  list->set_col_type(1, tc_string);
  EXPECT_TRUE(grid->ReviseView());
  EXPECT_EQ(grid->GetVield(2).type, tc_string);
  EXPECT_EQ(grid->GetVield(2).viewer().type(), tc_string);
  // A dead field goes; its position is remembered.
  list->set_col_state(0, 2);
  EXPECT_TRUE(grid->ReviseView());
  EXPECT_EQ(fields(), "-4 1 2");
  EXPECT_FALSE(grid->ReviseView());
}

TEST_F(GridTest, HidingRefusesTheLastColumnAndWarnsForAnUntitledOne) {
  grid->HideVield(3);  // the unnamed date
  EXPECT_EQ(fields(), "-4 0 1");
  EXPECT_EQ(hidden(), "2");
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_EQ(host.warnings[0].first, 213);
  EXPECT_EQ(host.warnings[0].second, "hid Unnamed (Column 3)");
  EXPECT_EQ(list->get_col_state(2), 1);
  // The vields close up after each hide, so the same index removes Name first and then Count. Both
  // have titles, so the warning count stays at one.
  grid->HideVield(1);
  grid->HideVield(1);
  EXPECT_EQ(host.warnings.size(), 1u);
  EXPECT_EQ(fields(), "-4");
  // The refusal comes as an error code, not an exception, and the view is left as it was.
  grid->HideVield(0);
  EXPECT_EQ(last_error_code(), 2301);
  EXPECT_EQ(fields(), "-4");
}

TEST_F(GridTest, ShiftsMoveVieldsHiddenVieldsSortFieldsAndLabels) {
  grid->HideVield(3);
  grid->SortByVield(2, -1);
  grid->SetClusterOpen("S1:7", false);
  grid->SetClusterOpen("S0:pear", false);
  // Fields from 1 upwards move by 2: Count goes from 1 to 3 and the hidden date from 2 to 4. Name
  // at 0 and the sequence column at -4 stay.
  grid->HandleColShift(1, 2);
  EXPECT_EQ(fields(), "-4 0 3");
  EXPECT_EQ(hidden(), "4");
  EXPECT_EQ(sort(), "3- -4+");
  // The field number is part of a cluster label, so the closed state of S1:7 has to move to S3:7.
  // The old label then reads as open, which is the answer for a label nobody closed.
  EXPECT_FALSE(grid->IsClusterOpen("S3:7"));
  EXPECT_FALSE(grid->IsClusterOpen("S0:pear"));
  EXPECT_TRUE(grid->IsClusterOpen("S1:7"));
  EXPECT_EQ(grid->FieldToVield(3), 2);
}

TEST_F(GridTest, RemapRenumbersAndResetsSortOnADroppedColumn) {
  grid->SortByVield(2, 1);
  // Indexed by the old field, holding the new one, with -1 for a dropped column. Name goes from 0
  // to 1, Count disappears and the date goes from 2 to 0, so the shown order becomes 1 then 0.
  doc->remap = {1, -1, 0};
  grid->RemapFields();
  EXPECT_EQ(fields(), "-4 1 0");
  EXPECT_EQ(sort(), "-4+");  // Count was dropped
  // The map is now the identity for the two fields left, so the sort must come through unchanged.
  doc->remap = {0, 1};
  grid->SortByVield(1, 1);
  grid->RemapFields();
  EXPECT_EQ(sort(), "1+ -4+");
}

TEST_F(GridTest, LineToRowOrNewFillsFillerLinesAndNotCaptions) {
  grid->EnsureLine(6);
  EXPECT_EQ(rows(), "0 1 2 3 e e e");
  const int before = set->row_count();
  EXPECT_EQ(grid->LineToRowOrNew(6), before + 2);
  EXPECT_EQ(set->row_count(), before + 3);
  EXPECT_EQ(grid->LineToRowOrNew(1), 1);
  EXPECT_EQ(grid->LineToRowOrNew(-1), -1);

  grid->set_cluster_lines(true);
  grid->GetVield(1).cluster_mode = kClusterBreak;
  grid->SortByVield(1, 1);
  ASSERT_EQ(grid->GetLine(0).Kind(), GLINE_CLUSTER);
  // The earlier part of the test did add rows, so the log is emptied before checking that a
  // caption never leads to AddRow.
  doc->calls.clear();
  EXPECT_EQ(grid->LineToRowOrNew(0), -1);
  EXPECT_FALSE(doc->Called("AddRow"));
}

TEST_F(GridTest, NewRowsAndARefusingDocument) {
  const std::string lines = rows();
  grid->AcceptNewRow(2, -1, true);  // already shown
  EXPECT_EQ(rows(), lines);
  // When the document refuses the row, InsertRow returns -1 and the lines must be exactly as
  // before, with no half-inserted line.
  doc->refuse = {"AddRow"};
  EXPECT_EQ(grid->InsertRow(1, true), -1);
  EXPECT_EQ(rows(), lines);
  doc->refuse.clear();
  const int row = grid->InsertRow(1, true);
  ASSERT_GE(row, 0);
  EXPECT_EQ(grid->RowToLine(row), 2);
  grid->DropRow(row);
  EXPECT_EQ(grid->RowToLine(row), -1);
}

TEST_F(GridTest, AnchorGivesTheMoveTargetUnderASequenceSort) {
  struct Case {
    int dir;
    bool after;
    int offset;  // the target is the anchor's seq plus this
  };
  // The target depends on both direction and side. With the anchor at seq 2 in a descending sort,
  // a row to be shown after it takes seq 2; the anchor moves to 3 and is shown first, so the
  // offset is 0. To be shown before it, the new row needs 3, an offset of 1.
  const Case cases[] = {{1, true, 1}, {1, false, 0}, {-1, true, 0},
                        {-1, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dir << " " << c.after);
    grid->query().sort().add_sortfield(2, kColSeq, c.dir);
    grid->RefreshLines(0);
    const int row = set->add_row();
    const int target = set->get_row(1).seq() + c.offset;
    doc->calls.clear();
    grid->AcceptNewRow(row, 1, c.after);
    EXPECT_TRUE(doc->Called("MoveRow " + std::to_string(row) + " " +
                            std::to_string(target)));
    // The anchor's line is looked up again because the move may have pushed it down by one.
    const int anchor_line = grid->RowToLine(1);
    EXPECT_EQ(grid->RowToLine(row), anchor_line + (c.after ? 1 : -1));
  }
}

TEST_F(GridTest, UpdateContextsKeepSelectionsAcrossRebuilds) {
  // Rows 0 and 3 selected, column Count, a cell of row 2, focus on row 3.
  grid->selection().rows().set(grid->RowToLine(0));
  grid->selection().rows().set(grid->RowToLine(3));
  grid->selection().columns().set(2);
  grid->selection().cells().set(grid->RowToLine(2), 1);
  grid->selection().SetFocus(grid->RowToLine(3), 1);
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(grid->selection().rows().test(grid->RowToLine(0)));
    EXPECT_TRUE(grid->selection().rows().test(grid->RowToLine(3)));
    // The count catches a stale mark left on an old line, which the two tests above would miss.
    EXPECT_EQ(grid->selection().rows().count(), 2);
    EXPECT_TRUE(grid->selection().cells().test(grid->RowToLine(2),
                                            grid->FieldToVield(0)));
    EXPECT_TRUE(grid->selection().columns().test(grid->FieldToVield(1)));
    EXPECT_EQ(grid->selection().focus_line(), grid->RowToLine(3));
    EXPECT_EQ(grid->selection().focus_vield(), grid->FieldToVield(0));
  };
  grid->SortByVield(1, -1);  // re-sort
  // Pear, fig, then the two apples. The tie between rows 1 and 3 is settled by the ascending
  // sequence key that stays behind the name, so 1 comes before 3 in both directions.
  EXPECT_EQ(rows(), "0 2 1 3");
  check("sorted by name descending");
  grid->SortByVield(1, 1);
  EXPECT_EQ(rows(), "1 3 2 0");
  check("sorted by name");
  grid->MoveVield(2, 1);  // columns move under the selection
  EXPECT_EQ(fields(), "-4 1 0 2");
  check("column moved");

  // A closed group: its caption stays selected by label, its rows go.
  grid->set_cluster_lines(true);
  // Name was moved to vield 2 just above, so it is found through its field and not by a fixed
  // index.
  grid->GetVield(grid->FieldToVield(0)).cluster_mode = kClusterBreak;
  grid->RefreshLines(0);
  // A label is S, the field number, a colon and the group's value. It survives a rebuild, which a
  // caption's line number does not.
  const int caption = grid->FindClusterLine("S0:apple");
  ASSERT_GE(caption, 0);
  grid->selection().rows().clear();
  grid->selection().rows().set(caption);
  grid->selection().rows().set(grid->RowToLine(2));
  grid->selection().SetFocus(caption, -1);
  grid->SetClusterOpen("S0:apple", false);
  grid->RefreshLines(0);
  // The closed apple group keeps its caption but shows neither row 1 nor row 3; fig and pear
  // follow with one row each.
  EXPECT_EQ(rows(), "c0 c1 2 c1 0");
  EXPECT_TRUE(grid->selection().rows().test(grid->FindClusterLine("S0:apple")));
  EXPECT_TRUE(grid->selection().rows().test(grid->RowToLine(2)));
  EXPECT_EQ(grid->selection().focus_line(), grid->FindClusterLine("S0:apple"));
  EXPECT_EQ(grid->selection().focus_vield(), -1);

  // A struck row follows to the struck group.
  grid->SetClusterOpen("S0:apple", true);
  list->set_row_state(2, 1);
  grid->RefreshLines(0);
  // Row 2 is the only struck row, so the line right above it must be the struck group's caption.
  EXPECT_EQ(grid->GetLine(grid->RowToLine(2) - 1).Kind(), GLINE_CLUSTER);
  EXPECT_TRUE(grid->selection().rows().test(grid->RowToLine(2)));
}

TEST_F(GridTest, EditingQueriesSkipStruckRowsCaptionsAndFixedColumns) {
  list->set_row_state(1, 1);
  grid->RefreshLines(0);
  EXPECT_EQ(rows(), "0 2 3 c1 1");
  EXPECT_FALSE(grid->IsLineEditable(3));  // caption
  EXPECT_FALSE(grid->IsLineEditable(4));  // struck
  EXPECT_TRUE(grid->IsLineEditable(9));   // an empty line below
  // The last argument says whether the starting line itself may be the answer. From 2 onwards the
  // search passes the caption and the struck row and lands on 5, the first empty line past the
  // end.
  EXPECT_EQ(grid->NextEditableLine(2, 1, false), 5);
  EXPECT_EQ(grid->NextEditableLine(4, -1, true), 2);
  EXPECT_EQ(grid->NextEditableLine(0, -1, false), -1);
  // The start is included here, but the sequence column cannot be edited, so the search moves on
  // to vield 1.
  EXPECT_EQ(grid->NextEditableVield(0, 1, true), 1);  // not the seq column
  EXPECT_EQ(grid->LastEditableVield(), 3);
  EXPECT_EQ(grid->NextEditableVield(1, -1, false), -1);
}

TEST_F(GridTest, SortingBySeqReplacesAndAnotherColumnGoesFirst) {
  grid->SortByVield(1, 1);
  grid->SortByVield(2, -1);
  // The column sorted last becomes the primary key and the earlier ones slide back, with the
  // sequence as the final key. Places count from 0, so Name is now at 1.
  EXPECT_EQ(sort(), "1- 0+ -4+");
  EXPECT_TRUE(host.Called("UpdateSortMarks"));
  int place = -1;
  int dir = 0;
  EXPECT_TRUE(grid->GetSortPosition(1, place, dir));
  EXPECT_EQ(place, 1);
  EXPECT_EQ(dir, 1);
  EXPECT_FALSE(grid->GetSortPosition(3, place, dir));
  // The sequence is still in the sort, but only as the tie-breaker behind other columns, and that
  // does not count as a sequence sort.
  EXPECT_EQ(grid->GetSeqSortDirection(), 0);
  grid->SortByVield(0, -1);
  EXPECT_EQ(sort(), "-4-");
  EXPECT_EQ(grid->GetSeqSortDirection(), -1);
  EXPECT_FALSE(grid->IsSeqSortAscending());
  EXPECT_EQ(rows(), "3 2 1 0");
}

TEST_F(GridTest, SortDialogPresetsAndNoneKeys) {
  grid->HideVield(3);
  grid->SortByVield(1, -1);
  SortDialogData seen;
  host.sort_dialog = [&](SortDialogData& d) {
    // The copy is taken before the answers are filled in, so seen holds what the grid preset.
    seen = d;
    // Keys are indexes into the dialog's names, not fields: 0 is none, 1 the sequence, 2 Name, 3
    // Count and 4 the hidden date.
    d.keys[0] = 3;  // Count
    d.dirs[0] = -1;
    d.keys[1] = 0;  // (none)
    d.keys[2] = 1;  // seq
    d.dirs[2] = 1;
    return 1;
  };
  EXPECT_EQ(grid->RunSortDialog(1), 1);
  ASSERT_EQ(seen.names.size(), 5u);  // none, 3 shown, the hidden one
  EXPECT_EQ(seen.names[0], "(none)");
  EXPECT_EQ(seen.fields[0], -1);
  EXPECT_EQ(seen.names[4], "Column 3 (hidden)");
  EXPECT_TRUE(seen.seq[1]);
  // Preset from the sort: Name descending, then seq.
  EXPECT_EQ(seen.keys[0], 2);
  EXPECT_EQ(seen.dirs[0], -1);
  EXPECT_EQ(seen.keys[1], 1);
  EXPECT_EQ(seen.keys[2], 0);
  // The none key in the middle is skipped and the third key moves up, leaving Count descending and
  // then the sequence.
  EXPECT_EQ(sort(), "1- -4+");

  // Preset from three selected columns, each with the given direction.
  grid->selection().columns().set(0);
  grid->selection().columns().set(1);
  grid->selection().columns().set(2);
  host.sort_dialog = [&](SortDialogData& d) {
    seen = d;
    // Zero stands for a cancelled dialog; the preset can still be examined in seen.
    return 0;
  };
  EXPECT_EQ(grid->RunSortDialog(-1), 0);
  EXPECT_EQ(seen.keys[0], 1);
  EXPECT_EQ(seen.keys[2], 3);
  EXPECT_EQ(seen.dirs[1], -1);
  EXPECT_EQ(sort(), "1- -4+");  // cancelled: unchanged
}

TEST_F(GridTest, DefinitionRoundTripsAndMendsChangedTypes) {
  grid->HideVield(3);
  grid->GetVield(1).width = 140;
  grid->GetVield(1).lock = true;
  grid->GetVield(1).cluster_mode = kClusterWord;
  grid->SortByVield(2, -1);
  grid->SetClusterOpen("S0:fig", false);
  grid->set_show_struck(false);
  grid->set_cluster_lines(true);

  ElementTree view(eg_lastview);
  EXPECT_EQ(grid->OnGridDefinitionMessage(2, &view), 0);
  StrTape first;
  view.emit(first, 0);

  // A fresh grid reads it back and writes the same XML.
  CKDGrid other(*doc, host, measurer, style);
  other.SetTable(set.get());
  other.SetClientWidth(600);
  ASSERT_TRUE(other.ImportTree(&view));
  ElementTree view2(eg_lastview);
  other.ExportTree(&view2);
  StrTape second;
  view2.emit(second, 0);
  // Comparing the emitted text covers everything the definition holds, including parts that the
  // single checks below do not name.
  EXPECT_STREQ(second.str(), first.str());
  EXPECT_EQ(other.GetVield(1).width, 140);
  EXPECT_TRUE(other.GetVield(1).lock);
  EXPECT_EQ(other.GetVield(1).cluster_mode, kClusterWord);
  EXPECT_FALSE(other.IsClusterOpen("S0:fig"));
  EXPECT_FALSE(other.show_struck());
  EXPECT_TRUE(other.cluster_lines());

  // Name became a number: default viewer, width 0 before measuring.
  list->set_col_type(0, tc_int);
  // The second shown vield in the saved tree is Name, after the sequence column. It was saved as
  // locked text of width 140; as the type no longer agrees, neither the width nor the lock is
  // taken over.
  std::unique_ptr<CKDGVield> v = other.VieldFromTree(
      ReadVieldElement(*view.child(1)->child(ve_grid_shown)->child(0)->next()));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, tc_int);
  EXPECT_EQ(v->width, 0);
  EXPECT_FALSE(v->lock);
}

TEST_F(GridTest, ImportSkipsUnknownColumnsAndMendsABadViewer) {
  // Definitions name columns by key and not by number, so the XML has to be put together from the
  // set's own keys. C999 is a key this list does not have.
  const std::string name = set->get_col_key(0);
  const std::string count = set->get_col_key(1);
  const std::string xml =
      "<lastview><grid><shown><vield source='seq' type='int' rule='2'/>"
      "<vield source='" + name + "' type='string' width='60'>"
      "<viewer class='bogus' type='string'/></vield>"
      "<vield source='C999' type='string'/></shown></grid><sort>"
      "<sortby source='" + count + "' order='-1' param='0'/>"
      "<sortby source='C999' order='1' param='0'/>"
      "<sortby source='seq' order='1' param='0'/></sort></lastview>";
  auto root = read_element_tree(eg_any, xml);
  ASSERT_TRUE(root);
  ASSERT_TRUE(grid->ImportTree(root->child(0)));
  clear_errors();  // the factory's complaint about the class
  EXPECT_EQ(fields(), "-4 0");
  // A viewer class the factory does not know costs only the viewer: the vield stays and gets the
  // default for text.
  EXPECT_EQ(grid->GetVield(1).viewer().kind(), kViewerText);
  EXPECT_EQ(grid->GetVield(1).viewer().type(), tc_string);
  // The unknown key drops out and the others keep their order. Count remains a sort key although
  // the imported definition does not show it.
  EXPECT_EQ(sort(), "1- -4+");
  // ReviseView brings back what the definition did not know.
  EXPECT_TRUE(grid->ReviseView());
  EXPECT_EQ(fields(), "-4 0 1 2");
}

TEST_F(GridTest, SavedVieldStatesMatchUntilOneChanges) {
  std::vector<std::unique_ptr<ElementTree>> saved = grid->ExportVields();
  std::vector<const ElementTree*> list;
  // These pointers are borrowed from saved, which must stay alive as long as list is used.
  for (const auto& e : saved) list.push_back(e.get());
  EXPECT_TRUE(grid->VieldsMatch(list));
  grid->GetVield(2).width += 1;
  EXPECT_FALSE(grid->VieldsMatch(list));
  const int width = grid->GetVield(2).width;
  grid->ImportVields(list);
  // Widths are the view's: an undo step's columns come back at the width
  // they have now.
  EXPECT_EQ(grid->GetVield(2).width, width);
  // Taking back the one pixel makes the vields equal to the saved ones again, which shows that the
  // import changed nothing besides keeping the width.
  grid->GetVield(2).width -= 1;
  EXPECT_TRUE(grid->VieldsMatch(list));
  // A shorter list must fail too, even though the elements left in it all agree.
  list.pop_back();
  EXPECT_FALSE(grid->VieldsMatch(list));
}

TEST_F(GridTest, DefinitionMessageFallsBackToDefaults) {
  grid->HideVield(3);
  grid->SortByVield(1, 1);
  host.calls.clear();
  // Reading a definition with no tree is not an error: the default style is loaded and the sort
  // goes back to the sequence.
  EXPECT_EQ(grid->OnGridDefinitionMessage(1, nullptr), 0);
  EXPECT_TRUE(host.Called("LoadStyle disp-default"));
  EXPECT_TRUE(host.Called("ReportPendingErrors"));
  EXPECT_EQ(sort(), "-4+");
  EXPECT_EQ(fields(), "-4 0 1");  // the column stays hidden in the list
  host.has_default_style = false;
  grid->OnGridDefinitionMessage(0, nullptr);
  EXPECT_EQ(last_error_code(), 1111);
  clear_errors();
  // An unknown wparam does nothing but report.
  host.calls.clear();
  grid->OnGridDefinitionMessage(7, nullptr);
  // The whole log is compared, so a call of any other kind would fail the test.
  EXPECT_EQ(host.calls, std::vector<std::string>{"ReportPendingErrors"});
}

}  // namespace
