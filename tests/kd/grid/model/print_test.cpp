// The grid on paper without a printer: pagination, blank lines, struck
// rows and the page variables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/grid/model/GridLayout.h"
#include "client/kd/grid/model/GridPrint.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "core/tls.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace {

using grid_test::FakeGridDoc;
using grid_test::SpyHost;

// Lines of 20 with a pen of 1: five lines to a page of 105.
constexpr GSize kPage{1000, 105};

class PrintTest : public ::testing::Test,
                  protected test_support::GridOverList<SpyHost, FakeGridDoc, KList> {
 protected:
  void SetUp() override {
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
    ASSERT_TRUE(grid_test::LoadViewers());
    NewList();
    list.add_col(tc_string, nullptr, "Name", -1);
    for (int r = 0; r < 3; ++r) list.add_row_with_values({0}, {"n" + std::to_string(r)});
    MakeDoc();
    doc->can_add_rows = true;
    OpenGrid(600, -1, [&](CKDGrid& g) { doc->view = &g; });
    options.metrics = StyleMetrics();
    options.metrics.val_margins = {0, 2, 0, 2};
  }
  void TearDown() override { Reset(); }

  // Needs a job that has begun, as it reads that job's layout. The result is a zero-based index
  // that includes the line itself and counts blank lines too.
  int LastPrintedLine() const {
    const CKDGPrintLayout* l = grid->print_job().layout();
    return l->Page(l->PageCount() - 1)->last_line;
  }

  test_support::ScopedEngineServices services;
  PrintOptions options;
};

TEST(Paginate, ALineTallerThanAPageStandsAlone) {
  CKDGPrintLayout layout;
  layout.BeginPrint(kPage, StyleMetrics(), 0);
  const std::vector<int> heights = {20, 500, 20, 20};
  ASSERT_TRUE(PaginateLines(
      layout, 4, [&](int line, int& gap) { gap = 1; return heights[line]; },
      false, 20, 0, false, nullptr));
  ASSERT_EQ(layout.PageCount(), 3);
  EXPECT_EQ(layout.Page(0)->last_line, 0);
  EXPECT_EQ(layout.Page(1)->first_line, 1);
  EXPECT_EQ(layout.Page(1)->last_line, 1);
  EXPECT_EQ(layout.Page(2)->first_line, 2);
  EXPECT_EQ(layout.Page(2)->last_line, 3);
}

TEST_F(PrintTest, BlankLinesForHandwrittenAdditions) {
  struct Case {
    const char* name;
    bool can_add_rows;
    int min_extra;
    int fill;
    int last_line;
    int pages;
  };
  const Case cases[] = {
      {"none asked", true, 0, 0, 2, 1},
      {"exactly three", true, 3, 0, 5, 2},
      {"the last page filled", true, 3, 1, 9, 2},
      {"fill alone fills the first page", true, 0, 1, 4, 1},
      {"the directory gets none", false, 3, 1, 2, 1},
  };
  for (const Case& c : cases) {
    doc->can_add_rows = c.can_add_rows;
    options.min_extra_lines = c.min_extra;
    options.fill_last_page = c.fill;
    ASSERT_TRUE(grid->print_job().Begin(options, kPage, measurer, 0)) << c.name;
    EXPECT_EQ(LastPrintedLine(), c.last_line) << c.name;
    EXPECT_EQ(grid->print_job().PageCount(), c.pages) << c.name;
    grid->print_job().End();
  }
}

TEST_F(PrintTest, StruckRowsAreLeftOutAndComeBackAfterACancelToo) {
  set->set_row_state(1, STATE_STRUCK);
  // Striking reaches the grid as an announcement; its lines take it in only when the queue is
  // processed.
  grid->ProcessAnnouncements();
  const int shown = grid->LineCount();
  ASSERT_GE(shown, 3);
  ASSERT_TRUE(grid->print_job().Begin(options, kPage, measurer, 0));
  // While the job runs the grid itself holds only the lines to be printed, rows 0 and 2. End has
  // to bring the screen's lines back.
  EXPECT_EQ(grid->LineCount(), 2);
  EXPECT_EQ(LastPrintedLine(), 1);
  grid->print_job().End();
  EXPECT_EQ(grid->LineCount(), shown);
  EXPECT_TRUE(grid->show_struck());

  // The callback returns false on its first call, which cancels the print. Begin then fails and
  // has restored the lines itself, so no End follows.
  int calls = 0;
  EXPECT_FALSE(grid->print_job().Begin(options, kPage, measurer, 0,
                                   [&](int, int) { return ++calls < 1; }));
  EXPECT_FALSE(grid->print_job().printing());
  EXPECT_EQ(grid->LineCount(), shown);
  EXPECT_TRUE(grid->show_struck());

  // With struck rows hidden already nothing is switched back on.
  grid->set_show_struck(false);
  grid->RebuildLines(true);
  ASSERT_TRUE(grid->print_job().Begin(options, kPage, measurer, 0));
  grid->print_job().End();
  EXPECT_FALSE(grid->show_struck());
}

TEST_F(PrintTest, PageVariables) {
  // Nine more rows make twelve lines, which at five to a page gives pages of 5, 5 and 2.
  for (int r = 3; r < 12; ++r) list.add_row_with_values({0}, {"m"});
  grid->ProcessAnnouncements();
  ASSERT_EQ(grid->LineCount(), 12);
  // The print time is given in seconds: 365 days after the start of 1970 is the start of 1971 in
  // UTC, the year looked for below.
  ASSERT_TRUE(grid->print_job().Begin(options, kPage, measurer, 86400 * 365));
  ASSERT_EQ(grid->print_job().PageCount(), 3);
  const std::string footer = "$page$ of $npages$: $firstitem$-$lastitem$";
  // The page is passed counting from 0, but pages and items are printed counting from 1.
  EXPECT_EQ(grid->SubstitutePrintVariables(footer, 0), "1 of 3: 1-5");
  EXPECT_EQ(grid->SubstitutePrintVariables(footer, 1), "2 of 3: 6-10");
  EXPECT_EQ(grid->SubstitutePrintVariables(footer, 2), "3 of 3: 11-12");
  const std::string date = grid->SubstitutePrintVariables("$printdate$", 0);
  EXPECT_NE(date.find("1971"), std::string::npos) << date;
  EXPECT_NE(date.find(", "), std::string::npos) << date;
  // The fit is the print's own: the screen's widths stay.
  std::vector<int> widths;
  // Read while the job is still open, so the comparison after End shows that ending it changes no
  // width.
  for (int v = 0; v < grid->VieldCount(); ++v) widths.push_back(grid->GetVield(v).width);
  grid->print_job().End();
  for (int v = 0; v < grid->VieldCount(); ++v) EXPECT_EQ(grid->GetVield(v).width, widths[v]);
}

}  // namespace
