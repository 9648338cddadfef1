// The grid's model over the list directory: fixed columns, no new rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/ccore/Accounts.h"
#include "client/ccore/DTSet.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/VSpec.h"
#include "client/kd/grid/model/GridDefinition.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "core/ElementTree.h"
#include "core/tls.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace {

// Runs the grid's model over a directory of three lists instead of over a list's own rows. SetUp
// goes from the bottom up: services, summaries, the DTSet over the directory, the document on that
// set, then the grid, which gets its columns from definition message 0 with no tree. The tests
// then act on the grid and read back its lines and vields, and one passes the saved definition
// through a tree to a second grid.
class GridDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_support::ReadyForGrids());
    install_engine_services(
        test_support::engine_services_for([this] { return &accounts; }));
    const char* titles[] = {"Pears", "Apples", "Figs"};
    for (uint32_t n = 1; n <= 3; ++n) {
      auto s = std::make_unique<ListSummary>();
      s->server_id = ID(7);
      s->list_id = ID(n);
      s->title = titles[n - 1];
      s->rows = static_cast<int32_t>(n * 10);
      dir.add_summary(std::move(s));
    }
    set = std::make_unique<DTSet>(dir);
    over.MakeDocOn(*set);
    over.PlaceGrid();
    grid->SetClientWidth(800);
    grid->OnGridDefinitionMessage(0, nullptr);
  }
  void TearDown() override {
    // Takes things down in the reverse order of SetUp: the harness with its grid first, then the
    // set that grid reads. The services go last, because the ones installed hold a lambda that
    // points at this fixture.
    over.Reset();
    set.reset();
    install_engine_services({});
  }
  std::string rows() const {
    std::string s;
    for (int l = 0; l < grid->LineCount(); ++l)
      s += (s.empty() ? "" : " ") + std::to_string(grid->LineToRow(l));
    return s;
  }

  AccountSet accounts;
  ListDir dir;
  std::unique_ptr<DTSet> set;
  // The grid over the directory's set; its parts under the names the tests
  // use.
  test_support::GridOverList<> over;
  // These references bind to members of over, so over has to be declared before them. They refer
  // to the unique_ptr itself, which is why they still work after SetUp fills it.
  std::unique_ptr<grid_test::FakeGridDoc>& doc = over.doc;
  FixedMeasurer& measurer = over.measurer;
  StyleMetrics& style = over.style;
  std::unique_ptr<CKDGrid>& grid = over.grid;
};

TEST_F(GridDirTest, DirectoryShowsItsDefaultColumnsAndRefusesRows) {
  EXPECT_EQ(grid->VieldToField(0), kColSeq);
  EXPECT_EQ(grid->VieldToField(1), kColNewmark);
  EXPECT_EQ(grid->VieldToField(2), kDirTitle);
  EXPECT_EQ(grid->GetVield(1).viewer().kind(), kViewerCell);  // "flag"
  EXPECT_EQ(grid->VieldToField(3), kDirRole);
  EXPECT_EQ(grid->HiddenVieldCount(), kDirColumnCount - 5);
  EXPECT_EQ(rows(), "0 1 2");
  // The directory takes no new rows: the grid stays as it was.
  EXPECT_EQ(grid->InsertRow(1, true), -1);
  grid->EnsureLine(4);
  EXPECT_EQ(grid->LineToRowOrNew(4), -1);
  EXPECT_EQ(set->row_count(), 3);
}

TEST_F(GridDirTest, SortAndDefinitionByFixedKeys) {
  grid->SortByVield(grid->FieldToVield(kDirTitle), 1);
  // Rows 0, 1 and 2 are Pears, Apples and Figs, so ascending titles give 1, 2, 0.
  EXPECT_EQ(rows(), "1 2 0");
  grid->HideVield(grid->FieldToVield(kDirRows));
  ElementTree view("lastview");
  grid->OnGridDefinitionMessage(2, &view);

  grid_test::SpyHost host2;
  CKDGrid other(*doc, host2, measurer, style);
  other.SetTable(set.get());
  other.OnGridDefinitionMessage(1, &view);
  EXPECT_EQ(other.VieldCount(), grid->VieldCount());
  for (int v = 0; v < grid->VieldCount(); ++v)
    EXPECT_EQ(other.VieldToField(v), grid->VieldToField(v));
  EXPECT_TRUE(other.IsFieldHidden(kDirRows));
  EXPECT_EQ(other.query().sort().primary_column(), kDirTitle);
  // Row 1 is Apples, so the imported sort has reordered the lines and not just been stored.
  EXPECT_EQ(other.LineToRow(0), 1);
}

}  // namespace
