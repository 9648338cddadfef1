// The grid's update engine: batches of announcements, view states per undo
// step, the undo fallbacks and opening groups.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/ccore/KListEngine.h"
#include "client/ccore/MList.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "tests/kd/grid/model/view_fixture.h"

namespace {

using grid_test::bits;
using grid_test::cells;
using grid_test::GridViewTest;

// Writes the grid's lines as text to compare: a row as its number, a group caption as "c" and its
// count, another line as "e". "0 1 3 4 c1 2" is four rows, then a caption over one row, row 2.
std::string lines(const CKDGrid& grid) {
  std::string s;
  for (int l = 0; l < grid.LineCount(); ++l) {
    const CKDGLine& line = grid.GetLine(l);
    s += (s.empty() ? "" : " ");
    if (line.IsRow()) {
      s += std::to_string(line.Row());
    } else if (line.Kind() == GLINE_CLUSTER) {
      // The caption data is asked for only after the kind has been checked, since a row line has
      // none.
      s += "c" + std::to_string(grid.GetClusterLine(l)->count);
    } else {
      s += "e";
    }
  }
  return s;
}

// Counts the row measurements (one ListFont line height each).
class CountingMeasurer : public FixedMeasurer {
 public:
  int line_height(int font) override {
    // Other fonts pass through uncounted, so that measuring anything in them does not blur the
    // count of rows.
    if (font == sk::ListFont) ++list_font;
    return FixedMeasurer::line_height(font);
  }
  int list_font = 0;
};

// Records what the editing side is asked.
class EditingGrid : public CKDGrid {
 public:
  using CKDGrid::CKDGrid;
  void EndEdit() override { calls.push_back("EndEdit"); }
  void OpenEditor(int line, int vield) override {
    calls.push_back("OpenEditor " + std::to_string(line) + " " +
                    std::to_string(vield));
  }
  void EditorCaretToEnd() override { calls.push_back("CaretToEnd"); }
  // In call order, so a test can check which requests came last.
  std::vector<std::string> calls;
};

// The grid is the document's view here, so edits of the list reach it as announcements. They wait
// in a batch until Flush runs what the grid posted to the host.
class UpdateTest : public GridViewTest {
 protected:
  void SetUp() override {
    MakeGrid(5);
    doc->view = grid.get();
  }
  // Hands records straight to the grid. The list itself does not change, so a test can announce
  // things that never happened in it.
  void Send(std::initializer_list<Anno> records) {
    for (const Anno& a : records) grid->OnAnnouncement(a);
  }
  // The posted 0x8070: the batch is worked off.
  void Flush() {
    std::vector<std::function<void()>> posted;
    // The swap empties the host's queue first: what a function posts while it runs waits for the
    // next Flush, and the vector in the loop does not change under it.
    posted.swap(host.posted);
    for (auto& fn : posted) fn();
  }
};

// Counts the rebuilds and queries of each batch. Records for single rows are patched into the
// lines without a query; a full change costs one query and makes the records before it needless.
TEST_F(UpdateTest, BatchesDoOnlyTheWorkThatIsNotSuperseded) {
  // Rows the grid has not heard of yet.
  doc->view = nullptr;
  // With no view set, rows 5 and 6 are in the list but unannounced; the batches below announce
  // them by hand.
  list->add_row_with_values({0}, {"r5"});
  list->add_row_with_values({0}, {"r6"});
  doc->view = grid.get();

  struct Case {
    const char* what;
    std::vector<Anno> batch;
    int rebuilds;
    int queries;
    const char* lines;
  };
  // The deletions and strikes are records only, and the list keeps row 1 live. That is why the
  // full rebuild of the fourth case shows row 1 again, and rows 5 and 6 too, without listing 6
  // twice for the record that follows.
  const Case cases[] = {
      {"rows added, then a full rebuild",
       {{kAnnoRowAdded, 5}, {kAnnoRowAdded, 6}, {kAnnoChanged}},
       1, 1, "0 1 2 3 4 5 6"},
      {"rows added: patched, rebuilt once",
       {{kAnnoRowAdded, 5}, {kAnnoRowAdded, 6}, {kAnnoCell, 5, 0}},
       1, 0, "0 1 2 3 4 5 6"},
      {"a row dropped and one added", {{kAnnoRowDeleted, 1}, {kAnnoRowAdded, 5}},
       1, 0, "0 2 3 4 5"},
      {"a full rebuild supersedes the rows before it; it shows the row after",
       {{kAnnoRowDeleted, 1}, {kAnnoChanged}, {kAnnoRowAdded, 6}},
       1, 1, "0 1 2 3 4 5 6"},
      {"a struck row and a new one", {{kAnnoRowState, 2, 1}, {kAnnoRowAdded, 6}},
       1, 0, "0 1 3 4 c1 2 c1 6"},
  };
  for (const Case& c : cases) {
    // Brings every case back to rows 0 to 4: the refresh shows all seven rows again, whatever the
    // last case dropped, and the two drops take out 5 and 6.
    grid->RefreshLines(0);
    grid->DropRow(5);
    grid->DropRow(6);
    // Read after the reset, so that its own rebuild and query are not counted for the batch.
    const int rebuilds = grid->rebuild_count();
    const int queries = doc->queries;
    for (const Anno& a : c.batch) grid->OnAnnouncement(a);
    EXPECT_EQ(host.posted.size(), 1u) << c.what;  // one post per batch
    Flush();
    EXPECT_EQ(grid->QueuedAnnouncements(), 0) << c.what;
    EXPECT_EQ(grid->rebuild_count() - rebuilds, c.rebuilds) << c.what;
    EXPECT_EQ(doc->queries - queries, c.queries) << c.what;
    EXPECT_EQ(lines(*grid), c.lines) << c.what;
  }
}

// Records for the same row are not merged: three changes of one cell measure the row three times.
TEST_F(UpdateTest, CellChangesRemeasureTheirRowEachTime) {
  CountingMeasurer counting;
  // A second grid on the same document, because the counting measurer has to be there from the
  // start. It is not the document's view, so its records are handed over directly.
  CKDGrid g(*doc, host, counting, style);
  g.SetClientSize(300, 120);
  g.BuildDefaultVields();
  g.RefreshLines(0);
  g.Layout();
  bool on_screen = false;
  const int before = counting.list_font;
  // One measurement of row 2 by hand gives the price per row that the batch is compared with.
  g.UpdateRowHeight(2, on_screen);
  const int per_row = counting.list_font - before;
  // At a price of 0 the comparison at the end would hold without any measuring.
  ASSERT_GT(per_row, 0);
  const Anno cell{kAnnoCell, 2, 0, 0};
  for (int i = 0; i < 3; ++i) g.OnAnnouncement(cell);
  // Taken after the records are queued, so only the work of ProcessAnnouncements counts.
  const int start = counting.list_font;
  g.ProcessAnnouncements();
  EXPECT_EQ(counting.list_font - start, 3 * per_row);
}

// The caption of the struck rows must survive the second batch: row 2 leaves the group and row 1
// enters it, so its count is 1 before and after. Row 2 returns to its place between 0 and 3.
TEST_F(UpdateTest, AStrikeAndARevivalInOneBatchShowBoth) {
  list->set_row_state(2, STATE_STRUCK);
  Flush();
  EXPECT_EQ(lines(*grid), "0 1 3 4 c1 2");
  list->set_row_state(1, STATE_STRUCK);
  list->set_row_state(2, STATE_LIVE);
  Flush();
  EXPECT_EQ(lines(*grid), "0 2 3 4 c1 1");
}

TEST_F(UpdateTest, StepBeginsAreNotedAtOnceAndNeverQueued) {
  // A record already waits when the step begins, so the view state is noted ahead of the batch and
  // adds neither a queue entry nor a second post.
  Send({{kAnnoRowAdded, 0}});
  grid->selection().SelectRowsTo(3, 0);
  Send({{kAnnoStepBegins, 7}});
  EXPECT_EQ(grid->QueuedAnnouncements(), 1);
  EXPECT_TRUE(grid->HasViewState(7));
  EXPECT_EQ(host.posted.size(), 1u);
  Flush();

  // Undo puts the selection of the step back.
  grid->selection().SelectRowsTo(1, 0);
  // The undo looks up the view state under the document's change count, so it has to be the 7 that
  // the step was noted with.
  doc->change_count = [] { return 7; };
  Send({{kAnnoUndone, act_val, 1, 0}});
  Flush();
  EXPECT_EQ(bits(grid->selection().rows()), "3");
  // A document without steps (-1) looks nothing up.
  doc->change_count = [] { return -1; };
  EXPECT_FALSE(grid->RestoreViewState(-1));
}

// After every edit, undo and redo the kept column measurements equal
// those of a grid that measures the list afresh, also where the undo puts
// the vields of its step back.
TEST_F(UpdateTest, MeasurementsAfterEditsUndoAndRedoEqualAFreshFit) {
  // 25 more rows of uneven width: row 5 gets 6 letters and "185", row 29 gets 3 letters and
  // "1073".
  for (int r = 5; r < 30; ++r)
    list->add_row_with_values({0, 1}, {std::string(static_cast<size_t>(r % 9 + 1), 'w'),
                                       std::to_string(r * 37)});
  Flush();
  // The number of acts serves as the step number, so each command files its view state under a
  // number of its own and the undo finds it again.
  doc->change_count = [this] { return list->count_acts(); };
  grid->FitVields(1);
  // Measures every vield of a grid; the results can be compared as a whole.
  auto measures = [&](CKDGrid& g) {
    std::vector<ColumnMeasure> m(static_cast<size_t>(g.VieldCount()));
    for (int v = 0; v < g.VieldCount(); ++v) g.MeasureColumn(v, m[static_cast<size_t>(v)]);
    return m;
  };
  // Builds a grid over the same set with a document and host of its own, so nothing kept by the
  // grid under test can slip into the expected values.
  auto fresh = [&] {
    grid_test::FakeGridDoc fresh_doc(*set);
    grid_test::SpyHost fresh_host;
    CKDGrid g(fresh_doc, fresh_host, measurer, style);
    g.SetTable(set.get());
    g.BuildDefaultVields();
    return measures(g);
  };
  // Far wider than the 1 to 9 letters of the added rows, so an edit that brings or removes it
  // changes the widest cell of its column.
  const std::string wide(40, 'W');
  struct Case {
    const char* what;
    std::function<void()> edit;
  };
  // The cases build on each other, since each ends with its redo. The new rows are 30 and 31, so
  // the strike hits the wide row 30, and the delete hits row 8 just after it was made the widest.
  const Case cases[] = {
      {"paste", [&] {
         list->set_cell_text(3, 0, wide);
         list->set_cell_text(7, 1, "123456789012");
         list->set_cell_text(9, 0, "");
       }},
      {"new rows", [&] {
         list->add_row_with_values({0, 1}, {wide + "+", "1"});
         list->add_row_with_values({0}, {"n"});
       }},
      {"strike the widest", [&] { list->set_row_state(30, STATE_STRUCK); }},
      {"row values", [&] { list->set_row_values(8, {0, 1}, {wide + "++", "9"}); }},
      {"delete", [&] { list->set_row_state(8, MRow::deleted); }},
      {"title", [&] { list->set_title("Errands"); }},
  };
  const int name = grid->FieldToVield(0);
  for (const Case& c : cases) {
    {
      // The inner block ends the command before the batch is worked off and before the undo.
      KListCommand command(*list);
      c.edit();
    }
    Flush();
    EXPECT_EQ(measures(*grid), fresh()) << c.what;
    // The address is kept to tell the same viewer, put back with its measurements, from a new one
    // that happens to measure the same.
    const CKDTValViewer* kept = &grid->GetVield(name).viewer();
    ASSERT_TRUE(list->undo()) << c.what;
    Flush();
    EXPECT_EQ(measures(*grid), fresh()) << c.what << " undone";
    // The vields of the step came back with their measurements.
    EXPECT_EQ(&grid->GetVield(name).viewer(), kept) << c.what;
    ASSERT_TRUE(list->redo()) << c.what;
    Flush();
    EXPECT_EQ(measures(*grid), fresh()) << c.what << " redone";
  }
}

// View states of steps share a set of vields as long as the vields do not change, and a set goes
// when the last state that uses it is pruned.
TEST_F(UpdateTest, ViewStatesArePrunedWithTheVieldSetsOnlyTheyUsed) {
  grid->NoteViewState(1);
  grid->HideVield(2);  // other vields from here on
  for (int step = 2; step <= 5; ++step) grid->NoteViewState(step);
  EXPECT_EQ(grid->ViewStateCount(), 5);
  // State 1 has the vields before the hiding; states 2 to 5 share the one set after it.
  EXPECT_EQ(grid->VieldStateCount(), 2);
  // A sixth state exceeds the limit of five in force here, so the oldest, 1, goes and takes the
  // first set of vields with it.
  grid->NoteViewState(6);
  EXPECT_EQ(grid->ViewStateCount(), 5);
  EXPECT_FALSE(grid->HasViewState(1));
  EXPECT_EQ(grid->VieldStateCount(), 1);
  // Noting a step again replaces its state.
  grid->NoteViewState(6);
  EXPECT_EQ(grid->ViewStateCount(), 5);
  EXPECT_TRUE(grid->HasViewState(2));
  // A smaller setting keeps fewer.
  host.settings.set_int("Settings", "ViewStateMax", 2);
  // With the limit at 2, noting 7 prunes several states at once and leaves 6 and 7.
  grid->NoteViewState(7);
  EXPECT_EQ(grid->ViewStateCount(), 2);
  EXPECT_TRUE(grid->HasViewState(6));
}

// Undo on a real list whose view states were pruned: the grid goes to the
// row, column or cell that the undone act touched.
TEST_F(UpdateTest, UndoFallsBackToTheTouchedRowColumnOrCell) {
  // The fixture's grid is detached: the new rows are not announced to it, and the EditingGrid
  // below becomes the view instead.
  doc->view = nullptr;
  for (int r = 5; r < 50; ++r) list->add_row_with_values({0}, {"r"});
  EditingGrid eg(*doc, host, measurer, style);
  eg.SetClientSize(100, 120);
  eg.BuildDefaultVields();
  eg.RefreshLines(0);
  eg.Layout();
  doc->view = &eg;
  doc->change_count = [this] { return list->count_acts(); };
  // Just the newest view state is kept, so each command prunes that of the command before it. Of
  // two undos in a row, the second finds no state and has to use the fallback.
  host.settings.set_int("Settings", "ViewStateMax", 1);
  // Runs the edit as one command, closed by the inner block, and then works off its announcements.
  auto command = [&](auto&& fn) {
    {
      KListCommand c(*list);
      fn();
    }
    Flush();
  };

  // A value: the editor opens on its cell, the caret at the end.
  command([&] { list->set_cell_text(40, 0, "changed"); });
  command([&] { list->set_cell_text(3, 1, "9"); });  // prunes the first
  ASSERT_TRUE(list->undo());
  Flush();
  // Forgets what the first undo asked for; the calls checked below belong to the second alone.
  eg.calls.clear();
  ASSERT_TRUE(list->undo());
  Flush();
  // Other requests may come first, so only the last two are compared: the editor must be open
  // before the caret can go to its end.
  ASSERT_GE(eg.calls.size(), 2u);
  EXPECT_EQ(eg.calls[eg.calls.size() - 2],
            "OpenEditor " + std::to_string(eg.RowToLine(40)) + " " +
                std::to_string(eg.FieldToVield(0)));
  EXPECT_EQ(eg.calls.back(), "CaretToEnd");

  // A row: its line is shown.
  eg.ScrollToLine(0);
  command([&] { list->set_row_state(45, STATE_STRUCK); });
  command([&] { list->set_cell_text(3, 1, "8"); });
  ASSERT_TRUE(list->undo());
  Flush();
  eg.ScrollToLine(0);
  ASSERT_TRUE(list->undo());
  Flush();
  eg.Layout();
  GRect r;
  EXPECT_GT(eg.first_line(), 0);
  EXPECT_TRUE(eg.GetLineRect(eg.RowToLine(45), r));

  // A column: its vield scrolls into view.
  for (int v = 0; v < eg.VieldCount(); ++v) eg.SetVieldWidth(v, 80);
  // Keeps the widths of 80. Three such vields do not fit into 100 pixels, so vield 2 is out of
  // view at offset 0.
  eg.set_auto_fit(false);
  command([&] { list->set_col_name(1, "Amount"); });
  command([&] { list->set_cell_text(3, 1, "7"); });
  ASSERT_TRUE(list->undo());
  Flush();
  eg.SetHorizontalOffset(0);
  ASSERT_TRUE(list->undo());
  Flush();
  int left = 0, right = 0;
  eg.GetVieldExtent(eg.FieldToVield(1), left, right);
  // Both edges must lie in the window, so the vield is shown whole and not just touched.
  EXPECT_GE(left, eg.horizontal_offset());
  EXPECT_LE(right, eg.horizontal_offset() + eg.client_width());
  // The local grid dies before the fixture's document, which would otherwise keep a pointer to it.
  doc->view = nullptr;
}

// Random batches processed with the one rebuild end with the lines,
// selections and focus of the record-by-record order.
TEST(UpdatePropertyTest, OneRebuildEqualsTheStepByStepOrder) {
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  ASSERT_TRUE(grid_test::LoadViewers());
  test_support::ScopedEngineServices services;
  // A fixed seed repeats the same rounds on each run, so a failure can be found again by the round
  // number in its trace.
  std::mt19937 rng(26);
  for (int round = 0; round < 40; ++round) {
    struct Side : test_support::GridOverList<grid_test::SpyHost,
                                             grid_test::FakeGridDoc, KList> {
    } sides[2];
    const int rows = 5 + static_cast<int>(rng() % 20);
    for (Side& s : sides) {
      s.NewList();
      s.list.add_col(tc_string, nullptr, "Name", -1);
      s.list.add_col(tc_int, nullptr, "Count", -1);
      for (int r = 0; r < rows; ++r)
        s.list.add_row_with_values({0, 1}, {"n" + std::to_string(r % 4),
                                             std::to_string(r)});
      s.MakeDoc();
      s.grid = std::make_unique<CKDGrid>(*s.doc, s.host, s.measurer, s.style);
      s.grid->SetClientSize(300, 200);
      s.grid->BuildDefaultVields();
      // Odd rounds are sorted by a vield, so that new and changed rows also have to find places
      // other than the end.
      if (round % 2) s.grid->SortByVield(1, -1);
      s.grid->RefreshLines(0);
      // Set last, so that filling the list queues nothing and the batch holds just the random
      // edits.
      s.doc->view = s.grid.get();
    }
    sides[1].grid->set_batch_updates(false);
    // The same selection on both.
    std::vector<int> sel;
    for (int i = 0; i < 4; ++i) sel.push_back(static_cast<int>(rng() % rows));
    const int fv = static_cast<int>(rng() % 3);
    for (Side& s : sides) {
      // Written straight into the selection, without clicks; a line drawn twice is simply set
      // once.
      for (int line : sel) s.grid->selection().rows().set(line);
      s.grid->selection().cells().set(sel[0], 1);
      s.grid->selection().cells().set(sel[1], 2);
      s.grid->selection().SetFocus(sel[2], fv);
    }
    // One batch of random edits, the same on both lists.
    const int ops = 1 + static_cast<int>(rng() % 12);
    // The numbers are drawn once and replayed, because drawing inside the loop would give each
    // side different edits. An edit takes three: its kind, its row and its argument.
    std::vector<unsigned> script;
    for (int i = 0; i < ops * 3; ++i) script.push_back(rng());
    for (Side& s : sides) {
      // The number of row indexes in the list, used to keep the drawn row in range. It grows with
      // each new row; a deletion does not lower it, since the row keeps its index.
      int count = rows;
      for (int i = 0; i < ops; ++i) {
        const unsigned kind = script[i * 3] % 6;
        const int row = static_cast<int>(script[i * 3 + 1] % count);
        const unsigned arg = script[i * 3 + 2];
        switch (kind) {
          case 0:
          case 1:
            s.list.add_row_with_values({0, 1}, {"x", std::to_string(arg % 9)});
            ++count;
            break;
          case 2:
            // Toggles the strike; a row in any other state, also one deleted earlier in the
            // script, becomes struck.
            s.list.set_row_state(row, s.set->get_row_state(row) == STATE_STRUCK
                                          ? STATE_LIVE
                                          : STATE_STRUCK);
            break;
          case 3:
            s.list.set_row_state(row, STATE_DELETED);
            break;
          case 4:
            s.list.set_cell_text(row, 0, "v" + std::to_string(arg % 5));
            break;
          case 5:
            s.list.move_row(row, static_cast<int>(arg % count));
            break;
        }
      }
      std::vector<std::function<void()>> posted;
      // All edits of the side are done by now, so its grid gets them as one batch.
      posted.swap(s.host.posted);
      for (auto& fn : posted) fn();
    }
    CKDGrid& a = *sides[0].grid;
    CKDGrid& b = *sides[1].grid;
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(lines(a), lines(b));
    EXPECT_EQ(bits(a.selection().rows()), bits(b.selection().rows()));
    EXPECT_EQ(cells(a.selection().cells()), cells(b.selection().cells()));
    EXPECT_EQ(a.selection().focus_line(), b.selection().focus_line());
    EXPECT_EQ(a.selection().focus_vield(), b.selection().focus_vield());
    // Equal counts are allowed: a batch with a single record leaves nothing to save.
    EXPECT_LE(a.rebuild_count(), b.rebuild_count());
    for (Side& s : sides) s.doc->view = nullptr;
  }
}

// Closing a group takes its rows out of the lines and out of the selection; other selected rows
// keep theirs although their lines move.
TEST_F(UpdateTest, OpeningAGroupKeepsTheSelectionOfItsRows) {
  grid->set_cluster_lines(true);
  grid->GetVield(grid->FieldToVield(1)).cluster_mode = kClusterBreak;
  list->set_cell_text(3, 1, "1");  // rows 1 and 3 share a group
  Flush();
  grid->SortByVield(grid->FieldToVield(1), 1);
  // The label names the group by field and value: field 1 with the value 1, shared by rows 1 and
  // 3.
  const int caption = grid->FindClusterLine("S1:1");
  ASSERT_GE(caption, 0);
  EXPECT_EQ(grid->GetClusterLine(caption)->count, 2);
  grid->selection().rows().set(grid->RowToLine(3));
  grid->selection().rows().set(grid->RowToLine(4));

  grid->OpenCluster(caption, 0, 5);  // the button, pressed
  // A closed caption stays as a line but counts 0 rows, and its rows have no line.
  EXPECT_EQ(grid->GetClusterLine(caption)->count, 0);
  EXPECT_EQ(grid->RowToLine(3), -1);
  EXPECT_EQ(bits(grid->GetSelectedRows()), "4");
  grid->OpenCluster(caption, -1);  // toggles
  EXPECT_EQ(grid->GetClusterLine(caption)->count, 2);
  // Opening again does not bring back the selection of row 3, which was lost on closing.
  EXPECT_EQ(bits(grid->GetSelectedRows()), "4");
  grid->selection().rows().set(grid->RowToLine(3));
  grid->SetAllClustersOpen(false);
  EXPECT_EQ(grid->RowToLine(4), -1);
  EXPECT_EQ(grid->GetClusterLine(grid->FindClusterLine("S1:1"))->count, 0);
  grid->SetAllClustersOpen(true);
  EXPECT_GE(grid->RowToLine(4), 0);
  // Only a caption can be opened or closed; the line of a row is refused with an exception.
  EXPECT_THROW(grid->OpenCluster(grid->RowToLine(3), 1), demand_error);

  // The group of new rows stays open.
  grid->OnUpdate(CKDGrid::kHintRefresh);
  list->add_row_with_values({0}, {"new"});
  Flush();
  // The new row is on the last line and its caption on the one above it, hence 2 less than the
  // count.
  const int last = grid->LineCount() - 2;
  ASSERT_EQ(grid->GetLine(last).Kind(), GLINE_CLUSTER);
  ASSERT_FALSE(grid->GetClusterLine(last)->openable);
  // Asks to close a group that is not openable: the call does nothing and the row stays shown.
  grid->OpenCluster(last, 0);
  EXPECT_EQ(grid->GetClusterLine(last)->count, 1);
}

// Undo, redo and arriving updates patch the query for the rows they name;
// the lines, selection, focus and scroll position must stay those of the
// full rebuild, and the lines those of a grid built afresh.
TEST(UpdatePatchTest, PatchedStepsEqualAFullRebuildAndAFreshGrid) {
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  ASSERT_TRUE(grid_test::LoadViewers());
  test_support::ScopedEngineServices services;
  // Grouped by Name, sorted by Name then Count, one group closed.
  auto prepare = [](CKDGrid& g, const std::set<std::string>& closed) {
    g.SetClientSize(300, 200);
    g.BuildDefaultVields();
    g.set_cluster_lines(true);
    g.GetVield(g.FieldToVield(0)).cluster_mode = kClusterBreak;
    // The later sort becomes the first key and the earlier one breaks its ties, so Count has to be
    // sorted before Name.
    g.SortByVield(g.FieldToVield(1), 1);
    g.SortByVield(g.FieldToVield(0), 1);
    for (const std::string& label : closed) g.SetClusterOpen(label, false);
    g.RebuildLines(true);
  };
  // Like lines(), but captions carry their label, so that two groups of equal size cannot be
  // mistaken for each other: the closed group reads "[S0:bee/0]".
  auto shown = [](const CKDGrid& g) {
    std::string s;
    for (int l = 0; l < g.LineCount(); ++l) {
      const CKDGLine& line = g.GetLine(l);
      s += l == 0 ? "" : " ";
      if (line.IsRow())
        s += std::to_string(line.Row());
      else if (line.Kind() == GLINE_CLUSTER)
        s += "[" + g.GetClusterLine(l)->label + "/" +
             std::to_string(g.GetClusterLine(l)->count) + "]";
      else
        s += "e";
    }
    return s;
  };
  struct Side : test_support::GridOverList<grid_test::SpyHost,
                                           grid_test::FakeGridDoc, KList> {
    void Flush() {
      std::vector<std::function<void()>> posted;
      posted.swap(host.posted);
      for (auto& fn : posted) fn();
    }
  } sides[2];
  const char* names[] = {"ant", "bee", "cat"};
  for (Side& s : sides) {
    s.NewList();
    s.list.add_col(tc_string, nullptr, "Name", -1);
    s.list.add_col(tc_int, nullptr, "Count", -1);
    s.list.add_col(tc_string, nullptr, "Note", -1);
    // The names take turns: ant has rows 0, 3, 6 and 9, bee 1, 4, 7 and 10, cat 2, 5, 8 and 11.
    // The steps below pick their rows by this.
    for (int r = 0; r < 12; ++r)
      s.list.add_row_with_values({0, 1, 2}, {names[r % 3], std::to_string(r % 5),
                                             "n" + std::to_string(r)});
    s.MakeDoc();
    s.doc->change_count = [&s] { return s.list.count_acts(); };
    s.grid = std::make_unique<CKDGrid>(*s.doc, s.host, s.measurer, s.style);
    prepare(*s.grid, {"S0:bee"});
    s.doc->view = s.grid.get();
  }
  // Makes side 1 the one that rebuilds in full.
  sides[1].doc->hide_changed_cells = true;
  ASSERT_EQ(sides[0].grid->FindClusterLine("S0:bee") >= 0, true);

  enum Kind { kCommand, kUndo, kRedo, kArrival };
  struct Step {
    const char* what;
    Kind kind;
    // Takes the list as an argument, so the same step runs on both sides.
    std::function<void(KList&)> edit;
  };
  const auto none = [](KList&) {};
  // The steps continue from each other: an undo takes back the latest command still in force, so
  // the count has to be undone before the name can be.
  const Step steps[] = {
      {"a note", kCommand, [](KList& l) { l.set_cell_text(2, 2, "changed"); }},
      {"the note undone", kUndo, none},
      {"the note redone", kRedo, none},
      {"a name", kCommand, [](KList& l) { l.set_cell_text(4, 0, "cat"); }},
      {"a count", kCommand, [](KList& l) { l.set_cell_text(0, 1, "9"); }},
      {"the count undone", kUndo, none},
      {"the name undone", kUndo, none},
      {"the name redone", kRedo, none},
      {"a strike", kCommand, [](KList& l) { l.set_row_state(3, STATE_STRUCK); }},
      {"the strike undone", kUndo, none},
      {"the strike redone", kRedo, none},
      {"new rows", kCommand, [](KList& l) {
         // One row lands in the closed group, where it must not show, and the other opens a new
         // group ahead of ant.
         l.add_row_with_values({0, 1}, {"bee", "0"});
         l.add_row_with_values({0}, {"aardvark"});
       }},
      {"the new rows undone", kUndo, none},
      {"the new rows redone", kRedo, none},
      {"a delete", kCommand, [](KList& l) { l.set_row_state(5, STATE_DELETED); }},
      {"the delete undone", kUndo, none},
      {"the delete redone", kRedo, none},
      {"a row of the closed group renamed", kCommand,
       [](KList& l) { l.set_cell_text(1, 0, "ant"); }},
      {"the rename undone", kUndo, none},
      {"a paste over keys and notes", kCommand, [](KList& l) {
         // Row 6 moves from ant into the closed group, row 7 changes its place inside that group,
         // row 8 changes no key, and row 9 loses its name and so its group.
         l.set_cell_text(6, 0, "bee");
         l.set_cell_text(7, 1, "1");
         l.set_cell_text(8, 2, "pasted");
         l.set_cell_text(9, 0, "");
       }},
      {"the paste undone", kUndo, none},
      {"the paste redone", kRedo, none},
      {"an update of a note", kArrival, [](KList& l) { l.set_cell_text(0, 2, "sent"); }},
      {"an update of keys", kArrival, [](KList& l) {
         // Row 10 leaves the closed group for ant and has to appear; row 11 changes only its place
         // within cat.
         l.set_cell_text(10, 0, "ant");
         l.set_cell_text(11, 1, "4");
       }},
      {"an update with a new and a struck row", kArrival, [](KList& l) {
         l.add_row_with_values({0, 1}, {"cat", "2"});
         l.set_row_state(0, STATE_STRUCK);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int queries = sides[0].doc->queries;
    for (Side& s : sides) {
      // The same selection on both, on a row and on a group caption.
      s.grid->selection().ClearSelections(false);
      s.grid->selection().rows().set(1);
      s.grid->selection().rows().set(5);
      s.grid->selection().cells().set(3, 1);
      s.grid->selection().SetFocus(4, 2);
      switch (step.kind) {
        // The block ends the command before the Flush below.
        case kCommand: {
          KListCommand command(s.list);
          step.edit(s.list);
          break;
        }
        case kUndo:
          ASSERT_TRUE(s.list.undo());
          break;
        case kRedo:
          ASSERT_TRUE(s.list.redo());
          break;
        case kArrival: {
          // The acts of an update come without announcements of their own;
          // its 1 lists the cells they changed.
          s.doc->view = nullptr;
          // The order matters: the edits run between prepare_op and op_done with the view
          // detached, and the view is back before op_done, which is what tells the grid about the
          // update.
          KListEngine::prepare_op(s.list);
          step.edit(s.list);
          s.doc->view = s.grid.get();
          ErrorStack errors;
          KListEngine::op_done(s.list, ListOp::update, ListOp::ok, errors);
          break;
        }
      }
      s.Flush();
    }
    CKDGrid& a = *sides[0].grid;
    CKDGrid& b = *sides[1].grid;
    EXPECT_EQ(shown(a), shown(b));
    EXPECT_EQ(bits(a.selection().rows()), bits(b.selection().rows()));
    EXPECT_EQ(cells(a.selection().cells()), cells(b.selection().cells()));
    EXPECT_EQ(a.selection().focus_line(), b.selection().focus_line());
    EXPECT_EQ(a.selection().focus_vield(), b.selection().focus_vield());
    EXPECT_EQ(a.first_line(), b.first_line());
    // Commands are checked only against the other side; the query count and the fresh grid apply
    // to undo, redo and arrivals.
    if (step.kind == kCommand) continue;
    // The query did not run again, and it placed every row as a run does.
    EXPECT_EQ(sides[0].doc->queries, queries);
    grid_test::FakeGridDoc fresh_doc(*sides[0].set);
    grid_test::SpyHost fresh_host;
    CKDGrid fresh(fresh_doc, fresh_host, sides[0].measurer, sides[0].style);
    // The fresh grid gets the groups closed in side 0, as it would otherwise show their rows.
    prepare(fresh, a.ClosedClusters());
    EXPECT_EQ(shown(a), shown(fresh));
  }
  for (Side& s : sides) s.doc->view = nullptr;
}

}  // namespace
