// The grid's painting state without a window: revision stripes (with their
// per-paint cache), focus and the wheel.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/base/StyleKeys.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "core/tls.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace {

// A document whose cells were set by updates of a table.
class RevisionDoc : public grid_test::FakeGridDoc {
 public:
  using FakeGridDoc::FakeGridDoc;
  // Keyed by row alone, since GetCellRevision ignores the column: all cells of a row share one
  // revision.
  std::map<int, int> cell_revision;  // row → revision
  std::map<int, TUpdateInfo> updates;
  // Mutable because the const GetRevisionInfo counts its calls here.
  mutable int lookups = 0;

  int GetCellRevision(int row, int) const override {
    auto it = cell_revision.find(row);
    return it == cell_revision.end() ? -1 : it->second;
  }
  bool GetRevisionInfo(int number, TUpdateInfo& info) const override {
    // Counted before the search, so asking for an unknown revision counts too. In that case `info`
    // is left as it was.
    ++lookups;
    auto it = updates.find(number);
    if (it == updates.end()) return false;
    info = it->second;
    return true;
  }
};

class PaintCoreTest
    : public ::testing::Test,
      protected test_support::GridOverList<grid_test::SpyHost, RevisionDoc, KList> {
 protected:
  void SetUp() override {
    // Thread state outlives a single test, so it is begun only when this thread has none yet.
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
    ASSERT_TRUE(grid_test::LoadViewers());
    NewList();
    list.add_col(tc_string, nullptr, "Name", -1);
    list.add_row_with_values({0}, {"pear"});
    MakeDoc();
    grid = std::make_unique<CKDGrid>(*doc, host, measurer, style);
    grid->BuildDefaultVields();
    grid->RefreshLines(0);
  }
  void TearDown() override { Reset(); }

  test_support::ScopedEngineServices services;
};

TEST_F(PaintCoreTest, RevisionColourByWhoMadeTheUpdate) {
  struct Case {
    const char* name;
    bool own, acknowledged, posted, permanent;
    int key;  // 0: no stripe
  };
  // Own and acknowledged changes follow the same rule: they are striped only while the list is
  // posted and the update is not yet permanent. A change that is neither own nor acknowledged gets
  // the colour for news, whatever the other two flags say.
  const Case cases[] = {
      {"own change of a list never posted", true, false, false, false, 0},
      {"own change not yet permanent", true, false, true, false,
       sk::UnpostedBgColor},
      {"own change made permanent", true, false, true, true, 0},
      {"acknowledged, not permanent", false, true, true, false,
       sk::UnpostedBgColor},
      {"acknowledged and permanent", false, true, true, true, 0},
      {"another member's news", false, false, true, true, sk::NewBgColor},
      {"news on an unposted copy", false, false, false, false,
       sk::NewBgColor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TUpdateInfo info;
    info.own = c.own;
    info.acknowledged = c.acknowledged;
    info.update_permanent = c.permanent;
    doc->updates = {{3, info}};
    doc->cell_revision = {{0, 3}};
    doc->posted = c.posted;
    // Each case gives revision 3 a different meaning. Without the reset, the answer cached for the
    // case before would be used again.
    grid->paint_state().ResetRevisionCache();
    int key = 0;
    EXPECT_EQ(grid->paint_state().GetRevisionColor(0, 0, key), c.key != 0);
    if (c.key != 0) {
      EXPECT_EQ(key, c.key);
    }
  }
}

TEST_F(PaintCoreTest, RevisionInfoFetchedOncePerPaint) {
  TUpdateInfo news;
  doc->updates = {{5, news}};
  // Rows 0 and 1 share revision 5, so the second can be answered from the cache. Row 2 has
  // revision 0, and row 3 names revision 9, which `updates` lacks.
  doc->cell_revision = {{0, 5}, {1, 5}, {2, 0}, {3, 9}};
  int key = 0;
  EXPECT_TRUE(grid->paint_state().GetRevisionColor(0, 0, key));
  EXPECT_TRUE(grid->paint_state().GetRevisionColor(1, 0, key));
  EXPECT_EQ(doc->lookups, 1);
  // No revision, and a revision the list does not know.
  EXPECT_FALSE(grid->paint_state().GetRevisionColor(2, 0, key));
  EXPECT_FALSE(grid->paint_state().GetRevisionColor(3, 0, key));
  // Only one lookup was added for the two rows: revision 9 had to be asked for, while 0 counts as
  // no revision and never reaches the document.
  EXPECT_EQ(doc->lookups, 2);
  grid->paint_state().ResetRevisionCache();
  EXPECT_TRUE(grid->paint_state().GetRevisionColor(0, 0, key));
  EXPECT_EQ(doc->lookups, 3);
}

// A notch is 120 units and parts of it add up between calls: 60 gives nothing, the next 60
// completes a notch and gives -3. Positive turns give negative line counts.
TEST_F(PaintCoreTest, WheelScrollsThreeLinesPerNotchAndDropsTheRest) {
  EXPECT_EQ(grid->paint_state().TakeWheelLines(60), 0);
  EXPECT_EQ(grid->paint_state().TakeWheelLines(60), -3);
  EXPECT_EQ(grid->paint_state().TakeWheelLines(200), -3);  // the 80 left over is dropped
  EXPECT_EQ(grid->paint_state().TakeWheelLines(-100), 0);
  // -100 and -20 make a full notch only because the 80 was dropped; had it been kept, the sum
  // would be -40 and the result 0.
  EXPECT_EQ(grid->paint_state().TakeWheelLines(-20), 3);
  EXPECT_EQ(grid->paint_state().TakeWheelLines(-360), 9);
}

TEST_F(PaintCoreTest, FocusChangeRepaintsOnlyWithSomethingToShow) {
  // Building the grid may already have called the host, so the record is emptied before the first
  // check.
  host.calls.clear();
  grid->SetActive(true);
  EXPECT_TRUE(grid->paint_state().active());
  EXPECT_FALSE(host.Called("InvalidateLines"));
  grid->SetActive(false);
  // Selected while the grid is inactive, so that the next activation has something whose look
  // changes.
  grid->selection().rows().set(0);
  grid->SetActive(true);
  EXPECT_TRUE(host.Called("InvalidateLines"));
  host.calls.clear();
  // The grid is active already, so nothing changes and even a selection causes no repaint.
  grid->SetActive(true);
  EXPECT_FALSE(host.Called("InvalidateLines"));
}

}  // namespace

#include "tests/kd/grid/model/view_fixture.h"

namespace {

class InvalidateTest : public grid_test::GridViewTest {};

TEST_F(InvalidateTest, FocusLineColumnOrCell) {
  MakeGrid(20);
  SetWidths({40, 100, 60});
  GRect line, cell, column;
  ASSERT_TRUE(grid->GetLineRect(2, line));
  ASSERT_TRUE(grid->GetCellRect(2, 1, cell));
  host.rects.clear();
  // With neither line nor column there is no focus to redraw. Below, -1 for one of the two stands
  // for the whole line or the whole column.
  grid->InvalidateFocus(-1, -1);
  EXPECT_TRUE(host.rects.empty());
  grid->InvalidateFocus(2, -1);
  grid->InvalidateFocus(2, 1);
  grid->InvalidateFocus(-1, 1);
  ASSERT_EQ(host.rects.size(), 3u);
  // A line is drawn with the rule below it, a cell also with the rule to
  // its right, and so they are redrawn: the focus rectangle and the
  // selection's colour reach over those rules.
  const int pen = grid->GetLinePenWidth(2);
  ASSERT_GT(pen, 0);
  line.bottom += pen;
  GRect painted = cell;
  painted.bottom += pen;
  GRect next;
  ASSERT_TRUE(grid->GetCellRect(2, 2, next));
  // The next cell's left edge marks the end of the rule between them, so the rule's width need not
  // be known here.
  painted.right = next.left;
  ASSERT_GT(painted.right, cell.right) << "the fixture's columns have rules";
  EXPECT_EQ(host.rects[0], line);
  EXPECT_EQ(host.rects[1], painted);
  EXPECT_EQ(host.rects[2].left, cell.left);
  EXPECT_EQ(host.rects[2].right, cell.right);
  // The column's rectangle must begin no lower than the end of the header, or its topmost cells
  // would be left undrawn.
  EXPECT_LE(host.rects[2].top, 0 + kHeader);
  // Lines below the screen are not invalidated; a range running past it
  // stops at the window's bottom.
  host.rects.clear();
  grid->InvalidateCells(50, 0, 60, 1);
  EXPECT_TRUE(host.rects.empty());
  grid->InvalidateCells(3, 0, 60, 1);
  ASSERT_EQ(host.rects.size(), 1u);
  GRect last;
  ASSERT_TRUE(grid->GetLineRect(grid->last_line(), last));
  EXPECT_EQ(host.rects[0].bottom, last.bottom + grid->GetLinePenWidth(grid->last_line()));
}

}  // namespace
