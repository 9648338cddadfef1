// The sort dialog: its keys and directions, and the grid running it.
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/docs/KDGridDialogs.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "client/kd/docs/KDColumnDlgs.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/grid_harness.h"
#include "tests/kd/docs/dialogs_support.h"

namespace {

using dialogs_test::Answers;
using dialogs_test::DialogsTest;
using dialogs_test::text_of;

// ------------------------------------------------------------ sort

TEST_F(DialogsTest, SortKeysFollowTheSequenceRule) {
  // Names: 0 "(none)", 1 "#" (the sequence column), 2 "Name", 3 "Due".
  struct Case {
    const char* what;
    int key, pick;                 // the user picks entry `pick` in key's combo
    bool enabled1, enabled2;       // combos of the second and third key after
    int index0;                    // the first key's selection after
    int up0;                       // 1 when the first key's Ascending is checked
  } cases[] = {
      {"sequence first disables both", 0, 1, false, false, 1, 1},
      {"(none) clears and leaves the others", 0, 0, true, true, -1, 0},
      {"a real column keeps both", 0, 2, true, true, 2, 1},
      {"sequence second disables the third", 1, 1, true, false, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CKDSortDlg dlg;
    dlg.m_names = {"(none)", "#", "Name", "Due"};
    dlg.m_sequence_names.set(1);
    dlg.m_keys[0] = {3, -1};
    dlg.m_keys[1] = {-1, 0};
    dlg.Prepare();
    EXPECT_TRUE(dlg.descending(0)->isChecked());
    EXPECT_FALSE(dlg.ascending(1)->isEnabled());  // no selection, no direction
    QComboBox* combo = dlg.combo(c.key);
    combo->setCurrentIndex(c.pick);
    Q_EMIT combo->activated(c.pick);
    EXPECT_EQ(dlg.combo(1)->isEnabled(), c.enabled1);
    EXPECT_EQ(dlg.combo(2)->isEnabled(), c.enabled2);
    EXPECT_EQ(dlg.combo(0)->currentIndex(), c.key == 0 ? c.index0 : 3);
    if (c.key == 0 && c.pick == 0) {
      EXPECT_FALSE(dlg.ascending(0)->isEnabled());
    }
    if (c.key == 1) {
      // The key got a selection without a direction: Ascending.
      EXPECT_TRUE(dlg.ascending(1)->isChecked());
      EXPECT_FALSE(dlg.descending(1)->isChecked());
    }
  }
}

TEST_F(DialogsTest, SortOkGivesIndexesAndDirections) {
  CKDSortDlg dlg;
  dlg.m_names = {"(none)", "#", "Name", "Due", "Notes (hidden)"};
  dlg.m_keys[0] = {2, 1};
  dlg.Prepare();
  // The user picks "Due" in the second key, then clicks Descending.
  QTest::keyClick(dlg.combo(1), Qt::Key_End);
  EXPECT_EQ(dlg.combo(1)->currentIndex(), 4);
  EXPECT_TRUE(dlg.ascending(1)->isChecked());
  dlg.descending(1)->click();
  EXPECT_FALSE(dlg.ascending(1)->isChecked());
  dlg.descending(1)->click();  // a checked button stays checked
  EXPECT_TRUE(dlg.descending(1)->isChecked());
  // A preset key whose direction is cleared (the pair is exclusive, so
  // only the program can clear it) reports 0.
  dlg.ascending(0)->group()->setExclusive(false);
  dlg.ascending(0)->setChecked(false);
  qobject_cast<QPushButton*>(FindControl(&dlg, IDOK))->click();
  EXPECT_EQ(dlg.result(), IDOK);
  EXPECT_EQ(dlg.m_keys[0].index, 2);
  EXPECT_EQ(dlg.m_keys[0].direction, 0);
  EXPECT_EQ(dlg.m_keys[1].index, 4);
  EXPECT_EQ(dlg.m_keys[1].direction, -1);
  EXPECT_EQ(dlg.m_keys[2].index, -1);
  EXPECT_EQ(dlg.m_keys[2].direction, 0);
}

// The grid's seam: the real grid runs the sort dialog, the user changes
// the keys, the grid sorts by them.
TEST_F(DialogsTest, SortDialogThroughTheGrid) {
  ASSERT_TRUE(grid_test::LoadViewers());
  struct Host : grid_test::SpyHost {
    CKDGridDialogs real{nullptr};
    GridDialogs* Dialogs() override { return &real; }
  };
  test_support::GridOverList<Host> harness;
  KList& list = harness.NewList();
  list.add_col(tc_string, nullptr, "Name", -1);
  list.add_col(tc_int, nullptr, "Count", -1);
  list.add_col(tc_date, nullptr, nullptr, -1);
  const char* names[] = {"pear", "apple", "fig", "apple"};
  for (int r = 0; r < 4; ++r) list.add_row_with_values({0, 1}, {names[r], std::to_string(10 - r)});
  harness.MakeDoc();
  CKDGrid& grid = harness.OpenGrid(600);
  grid.SortByVield(1, -1);  // Name, descending

  Answers answers;
  bool worked = false;
  answers.handle([&](const PromptRequest& request, const std::function<int()>& show) {
    EXPECT_EQ(request.id, kTemplateSort);
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<CKDSortDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      EXPECT_EQ(dlg->combo(0)->currentText(), "Name");
      EXPECT_TRUE(dlg->descending(0)->isChecked());
      // The grid breaks ties by the sequence column: nothing after it.
      EXPECT_EQ(dlg->combo(1)->currentIndex(), 1);
      EXPECT_TRUE(dlg->ascending(1)->isChecked());
      EXPECT_FALSE(dlg->combo(2)->isEnabled());
      QComboBox* second = dlg->combo(1);
      second->setCurrentIndex(second->findText("Count"));
      Q_EMIT second->activated(second->currentIndex());
      EXPECT_TRUE(dlg->combo(2)->isEnabled());
      dlg->descending(1)->click();
      qobject_cast<QPushButton*>(FindControl(dlg, IDOK))->click();
      worked = true;
    });
    return show();
  });
  EXPECT_EQ(grid.RunSortDialog(1), 1);
  EXPECT_TRUE(worked);
  std::string sort;
  for (const TSortField& f : grid.query().sort().fields())
    sort += (sort.empty() ? "" : " ") + std::to_string(f.col) + (f.dir > 0 ? "+" : "-");
  EXPECT_EQ(sort, "0- 1-");
}

}  // namespace
