// A grid as a view of its document's set: the set's announcements reach
// the grid from the set, the document's hints through its pane, and the
// view state is the grid's definition.
#include <gtest/gtest.h>

#include <memory>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/docs/DocView.h"
#include "client/kd/grid/model/GridDefinition.h"
#include "client/kd/grid/model/KDGrid.h"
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

TEST(GridViewTest, TheDocumentsHintsReachTheGrid) {
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  ASSERT_TRUE(grid_test::LoadViewers());
  test_support::ScopedEngineServices services;
  test_support::GridOverList<> over;
  KList& list = over.NewList();
  list.add_col(tc_string, nullptr, "Name", -1);
  for (int r = 0; r < 3; ++r) list.add_row_with_values({0}, {"n"});
  over.MakeDoc();
  grid_test::SpyHost& host = over.host;
  CKDGrid grid(*over.doc, host, over.measurer, over.style);
  grid.BuildDefaultVields();
  grid.RefreshLines(0);

  grid.ListenToSet(over.set.get());
  list.add_row_with_values({0}, {"late"});  // heard from the set itself
  EXPECT_EQ(grid.QueuedAnnouncements(), 1);
  EXPECT_EQ(host.posted.size(), 1u);
  grid.OnUpdate(kHintRefresh);  // with what is queued
  EXPECT_EQ(grid.QueuedAnnouncements(), 0);
  EXPECT_EQ(grid.LineCount(), 4);
  grid.ListenToSet(nullptr);
  list.add_row_with_values({0}, {"unheard"});
  EXPECT_EQ(grid.QueuedAnnouncements(), 0);

  static const ElementGrammar* const children[] = {
      &eg_grid, &eg_sort, &eg_focus, &eg_options, nullptr};
  static const ElementGrammar eg_lastview = {"lastview", nullptr, children};
  ElementTree root(eg_lastview);
  grid.OnGridDefinitionMessage(kViewStateSave, &root);
  StrTape text;
  root.emit(text, 0);
  EXPECT_NE(std::string(text.str()).find("<grid"), std::string::npos)
      << text.str();
  clear_errors();
}

}  // namespace
