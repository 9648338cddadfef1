// The grid's parts on their own: the selection's Shift ranges, range drags
// and cell boxes, the announcement queue's reading of a batch, the row
// drag's drop place and its "stays here" marker, the lines that fill the
// screen from the bottom, and the view states kept per undo step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ccore/TSet.h"
#include "client/kd/grid/model/GridRowDrag.h"
#include "client/kd/grid/model/GridScrollState.h"
#include "client/kd/grid/model/GridSelection.h"
#include "client/kd/grid/model/GridUpdateQueue.h"
#include "client/kd/grid/model/GridViewStates.h"
#include "core/ElementTree.h"

namespace {

std::string indexes(int anchor, int clicked, bool ctrl) {
  std::string s;
  GridSelection::ForShiftRange(anchor, clicked, ctrl, [&](int i) {
    s += std::to_string(i) + " ";
  });
  return s;
}

// The selected cells as "line,vield " in order.
std::string cells_text(const GridSelection& sel) {
  std::string s;
  int l = 0;
  int v = 0;
  for (bool ok = sel.cells().first(l, v); ok; ok = sel.cells().next(l, v))
    s += std::to_string(l) + "," + std::to_string(v) + " ";
  return s;
}

TEST(GridSelectionTest, ShiftRangeTakesTheAnchorButNeverTheClickedIndex) {
  struct Case {
    int anchor, clicked;
    bool ctrl;
    const char* want;
  } cases[] = {
      {2, 5, false, "2 3 4 "}, {5, 2, false, "3 4 5 "},
      {2, 5, true, "3 4 "},    {5, 2, true, "3 4 "},
      {3, 3, false, ""},       {3, 4, true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(indexes(c.anchor, c.clicked, c.ctrl), c.want)
        << c.anchor << "->" << c.clicked << (c.ctrl ? " ctrl" : "");
}

TEST(GridSelectionTest, SelectedByCellLineOrColumnAndCounted) {
  GridSelection sel;
  EXPECT_FALSE(sel.Any());
  sel.rows().set(1);
  sel.columns().set(4);
  sel.cells().set(7, 2);
  EXPECT_TRUE(sel.IsCellSelected(1, 9));
  EXPECT_TRUE(sel.IsCellSelected(5, 4));
  EXPECT_TRUE(sel.IsCellSelected(7, 2));
  EXPECT_FALSE(sel.IsCellSelected(7, 3));
  EXPECT_FALSE(sel.IsCellSelected(-1, -1));
  EXPECT_TRUE(sel.Any());
  EXPECT_EQ(sel.Count(), 3);
  EXPECT_FALSE(sel.HasFocus());
  sel.SetFocus(-1, 4);
  EXPECT_TRUE(sel.HasFocus());
}

TEST(GridSelectionTest, CellRangeReportsTheBoxThatChanged) {
  GridSelection sel;
  GridCellBox changed;
  GridCellBox box;
  EXPECT_FALSE(sel.CellBounds(box));
  // Clipped at 0; every cell new.
  EXPECT_TRUE(sel.SetCellRange({-2, -1, 1, 1}, true, changed));
  EXPECT_EQ(changed, (GridCellBox{0, 0, 1, 1}));
  EXPECT_EQ(cells_text(sel), "0,0 0,1 1,0 1,1 ");
  // Only the cells outside the first box change.
  EXPECT_TRUE(sel.SetCellRange({1, 1, 2, 3}, true, changed));
  EXPECT_EQ(changed, (GridCellBox{1, 1, 2, 3}));
  EXPECT_TRUE(sel.SetCellRange({0, 0, 0, 1}, true, changed) == false);
  EXPECT_TRUE(sel.CellBounds(box));
  EXPECT_EQ(box, (GridCellBox{0, 0, 2, 3}));
  EXPECT_TRUE(sel.SetCellRange({0, 0, 0, 5}, false, changed));
  EXPECT_EQ(changed, (GridCellBox{0, 0, 0, 1}));
}

// A range drag replays ForRangeChange onto the cells as the grid does.
void drag_to(GridSelection& sel, int line, int vield) {
  sel.ForRangeChange(line, vield, [&](const GridCellBox& b, bool value) {
    GridCellBox changed;
    sel.SetCellRange(b, value, changed);
  });
  sel.SetFocus(line, vield);
}

TEST(GridSelectionTest, RangeDragGrowsShrinksAndTurnsAroundTheAnchor) {
  GridSelection sel;
  sel.SetAnchor(2, 2);
  sel.cells().set(2, 2);
  drag_to(sel, 3, 3);
  EXPECT_EQ(cells_text(sel), "2,2 2,3 3,2 3,3 ");
  drag_to(sel, 3, 2);
  EXPECT_EQ(cells_text(sel), "2,2 3,2 ");
  // Past the anchor: the old box goes, the new one comes.
  drag_to(sel, 1, 1);
  EXPECT_EQ(cells_text(sel), "1,1 1,2 2,1 2,2 ");
  drag_to(sel, 2, 2);
  EXPECT_EQ(cells_text(sel), "2,2 ");
  // From an unselected anchor the drag clears.
  GridSelection off;
  off.cells().set(0, 0);
  off.cells().set(1, 1);
  off.SetAnchor(0, 0);
  off.cells().set(0, 0, false);
  drag_to(off, 1, 1);
  EXPECT_EQ(cells_text(off), "");
}

Anno anno(int code, int arg1 = 0, int arg2 = 0) {
  return Anno{code, arg1, arg2, 0};
}

TEST(GridUpdateQueueTest, LastsOfEachSortInABatch) {
  const std::vector<Anno> batch = {
      anno(kAnnoRowAdded, 4),                  // 1
      anno(kAnnoChanged),                      // 2
      anno(kAnnoRowState, 1, STATE_STRUCK),    // 3
      anno(kAnnoRowDeleted, 2),                // 4
      anno(kAnnoRowState, 3, STATE_LIVE),      // 5
      anno(kAnnoRowsMoved, 1),                 // 6: not a reorder
      anno(kAnnoCell, 0, 1),                   // 7
  };
  const GridUpdateQueue::Lasts last = GridUpdateQueue::FindLasts(batch);
  EXPECT_EQ(last.L1, 2);
  EXPECT_EQ(last.LR, 5);
  EXPECT_EQ(last.LC, 4);
  EXPECT_EQ(last.LS, 5);
  EXPECT_EQ(last.LH, 2);
  const GridUpdateQueue::Lasts moved =
      GridUpdateQueue::FindLasts({anno(kAnnoRowsMoved, 0)});
  EXPECT_EQ(moved.LR, 1);
  EXPECT_EQ(moved.LS, 1);
  EXPECT_EQ(moved.L1, 0);
}

TEST(GridUpdateQueueTest, SupersededRecordsNameTheirCellsUnlessRowsMoved) {
  std::vector<AnnoCell> changed = {{9, 9}};
  EXPECT_TRUE(GridUpdateQueue::AddSupersededCells(
      {anno(kAnnoRowValues, 1), anno(kAnnoCell, 2, 3), anno(kAnnoChanged),
       anno(kAnnoCell, 5, 5)},
      3, changed));
  EXPECT_EQ(changed, (std::vector<AnnoCell>{{9, 9}, {1, -1}, {2, 3}}));
  EXPECT_FALSE(GridUpdateQueue::AddSupersededCells(
      {anno(kAnnoRowsMoved, 0), anno(kAnnoChanged)}, 2, changed));
}

TEST(GridUpdateQueueTest, TakeEmptiesTheQueueAndTheCellsKnowledge) {
  GridUpdateQueue q;
  const std::vector<AnnoCell> cells = {{1, 2}};
  q.Push(anno(kAnnoChanged));
  q.NoteChangedCells(&cells);
  q.Push(anno(kAnnoChanged));
  q.NoteChangedCells(&cells);
  EXPECT_EQ(q.size(), 2);
  std::vector<Anno> batch;
  std::vector<AnnoCell> changed;
  EXPECT_TRUE(q.Take(batch, changed));
  EXPECT_EQ(batch.size(), 2u);
  EXPECT_EQ(changed, (std::vector<AnnoCell>{{1, 2}, {1, 2}}));
  EXPECT_TRUE(q.empty());
  // One change without its cells makes them all unknown, until the take.
  q.Push(anno(kAnnoChanged));
  q.NoteChangedCells(&cells);
  q.Push(anno(kAnnoChanged));
  q.NoteChangedCells(nullptr);
  q.Push(anno(kAnnoChanged));
  q.NoteChangedCells(&cells);
  EXPECT_FALSE(q.Take(batch, changed));
  EXPECT_TRUE(changed.empty());
  q.PushUnknownChange();
  q.Push(anno(kAnnoChanged));
  q.NoteChangedCells(&cells);
  EXPECT_FALSE(q.Take(batch, changed));
  EXPECT_EQ(batch.size(), 2u);
  q.Push(anno(kAnnoCell, 1, 1));
  EXPECT_TRUE(q.Take(batch, changed));
}

TEST(GridUpdateQueueTest, BatchRowsShownAfterAddsAndDrops) {
  GridUpdateQueue q;
  EXPECT_TRUE(q.Begin());
  EXPECT_FALSE(q.Begin());
  q.NoteAdded(5);
  q.NoteDropped(6);
  EXPECT_TRUE(q.RowShown(5, false));
  EXPECT_FALSE(q.RowShown(6, true));
  EXPECT_TRUE(q.RowShown(7, true));
  EXPECT_FALSE(q.RowShown(7, false));
  q.NoteDropped(5);
  EXPECT_FALSE(q.RowShown(5, true));
  q.Finish();
  EXPECT_FALSE(q.pending());
  q.ClearRows();
  EXPECT_TRUE(q.RowShown(6, true));
}

TEST(GridRowDragTest, DropPlaceIsBeforeTheTargetUnlessTheRowStays) {
  struct Case {
    int seq, before, want;
  } cases[] = {
      {2, 5, 4},   // down: the places below close up
      {5, 2, 2},   // up
      {1, 9, 8},   // before the end
      {3, 3, -1},  // onto itself
      {3, 4, -1},  // just below itself
      {3, 0, -1},  // no row to go before
  };
  for (const Case& c : cases)
    EXPECT_EQ(GridRowDrag::DropPosition(c.seq, c.before), c.want)
        << c.seq << " before " << c.before;
}

TEST(GridRowDragTest, BackWhereItCameFromOnlyAfterBeingAwayInThisDrag) {
  GridRowDrag drag;
  drag.SetStart(4, 1);
  drag.Begin(RowDragImage());
  drag.SetDropLine(5);
  EXPECT_FALSE(drag.BackWhereItCameFrom());  // never away yet
  drag.SetDropLine(7);
  EXPECT_FALSE(drag.BackWhereItCameFrom());
  drag.SetDropLine(4);
  EXPECT_TRUE(drag.BackWhereItCameFrom());
  drag.SetDropLine(5);
  EXPECT_TRUE(drag.BackWhereItCameFrom());
  // The next drag starts afresh.
  drag.SetStart(2, 1);
  drag.Begin(RowDragImage());
  drag.SetDropLine(2);
  EXPECT_FALSE(drag.BackWhereItCameFrom());
}

}  // namespace

TEST(GridScrollStateTest, LinesFillTheRoomFromTheBottomUp) {
  // Lines 10 high, line 3 is 50.
  const auto height = [](int line) { return line == 3 ? 50 : 10; };
  struct Case {
    int end, used, room, want;
  } cases[] = {
      {6, 0, 30, 4},   // 5 and 4; 3 would overflow
      {6, 0, 80, 2},   // 5, 4, 3 (50) and 2 fill 80 exactly
      {6, 0, 5, 6},    // not even the last fits
      {3, 0, 100, 0},  // all lines fit: the top
      {0, 0, 100, 0},  // no lines
      {4, 50, 55, 4},  // 50 used: no room for line 3 above
      {3, 50, 70, 1},  // 50 used (line 3 shown): 2 and 1 fit above it
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        GridScrollState::FirstLineFilling(c.end, c.used, c.room, height),
        c.want)
        << c.end << " " << c.used << " " << c.room;
}

TEST(GridViewStatesTest, OldestStepsGoWithTheVieldSetsOnlyTheyUsed) {
  GridViewStates states;
  int made = 0;
  // Sets are told apart by their size: a set of n trees matches n.
  const auto keep = [&](size_t n) {
    return states.FindOrKeepVieldSet(
        [n](const CKDGVieldState& set) { return set.size() == n; },
        [&made, n] {
          ++made;
          return CKDGVieldState(n);
        });
  };
  const auto note = [&](int step, size_t n, int max) {
    CKDGViewState state;
    state.line = step;
    state.vield_state = keep(n);
    states.Note(step, std::move(state), max);
  };
  note(1, 1, 3);
  note(2, 2, 3);
  note(3, 1, 3);  // shares step 1's set
  EXPECT_EQ(made, 2);
  EXPECT_EQ(states.size(), 3);
  EXPECT_EQ(states.VieldSetCount(), 2);
  note(4, 3, 3);  // step 1 goes; its set stays for step 3
  EXPECT_FALSE(states.Has(1));
  EXPECT_EQ(states.Find(1), nullptr);
  EXPECT_EQ(states.VieldSetCount(), 3);
  note(5, 3, 3);  // step 2 goes with the only use of its set
  EXPECT_EQ(states.VieldSetCount(), 2);
  EXPECT_EQ(states.VieldSet(1), nullptr);
  // A new set takes the freed slot.
  note(6, 4, 3);
  EXPECT_EQ(states.Find(6)->vield_state, 1);
  ASSERT_NE(states.VieldSet(1), nullptr);
  EXPECT_EQ(states.VieldSet(1)->size(), 4u);
  EXPECT_EQ(states.Find(5)->line, 5);
  EXPECT_EQ(states.VieldSet(-1), nullptr);
  EXPECT_EQ(states.VieldSet(9), nullptr);
  // A max below 1 keeps the newest step.
  note(7, 4, 0);
  EXPECT_EQ(states.size(), 1);
  EXPECT_TRUE(states.Has(7));
  EXPECT_EQ(states.Find(-1), nullptr);
}
