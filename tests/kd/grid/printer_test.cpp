// The print job through Qt: a PDF through QPrinter (no printer needed)
// with the page count of the layout, the page variables on every page, and
// the missing print style.
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/grid/GridPrinter.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "core/ErrorContext.h"
#include "core/tls.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace {

// Inherits the grid harness, so the tests use list, doc and grid as their own members. The list is
// held by value, and its 150 rows are enough to need more than one page.
class PrinterTest : public ::testing::Test,
                    protected test_support::GridOverList<grid_test::SpyHost,
                                                         grid_test::FakeGridDoc, KList> {
 protected:
  void SetUp() override {
    // The tests read last_error_code(), so an error left by an earlier test must not show through.
    clear_errors();
    ASSERT_TRUE(grid_test::LoadViewers());
    CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
    NewList();
    list.add_col(tc_string, nullptr, "Name", -1);
    list.add_col(tc_int, nullptr, "Count", -1);
    for (int r = 0; r < 150; ++r)
      list.add_row_with_values({0, 1}, {"row " + std::to_string(r), std::to_string(r)});
    MakeDoc();
    OpenGrid(600, -1, [&](CKDGrid& g) { doc->view = &g; });
  }
  void TearDown() override {
    // Done here and not left to the destructors: services is a member of this class, so it is
    // destroyed before the harness base.
    Reset();
    clear_errors();
  }

  test_support::ScopedEngineServices services;
};

TEST_F(PrinterTest, APdfHasThePagesOfTheLayout) {
  const std::string path = ::testing::TempDir() + "/grid-print.pdf";
  // A PDF left by an earlier run could otherwise be the one counted at the end.
  std::filesystem::remove(path);
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  CKDGridPrinter job(*grid);
  ASSERT_TRUE(job.Begin(printer)) << last_error_code();
  const int pages = job.PageCount();
  // With a single page, the checks on every page would prove little.
  ASSERT_GE(pages, 2);
  // The shipped print style gives every page a column header row.
  const CKDGPrintLayout* layout = grid->print_job().layout();
  ASSERT_NE(layout, nullptr);
  EXPECT_GT(layout->column_header.height(), 0);
  // The footer names the same page count on every page.
  for (int p = 0; p < pages; ++p) {
    // Pages count from 0 here and from 1 in the footer: p = 0 must read "Page 1 of" the total.
    const std::string footer =
        grid->SubstitutePrintVariables(grid->print_job().options().footer_html, p);
    EXPECT_NE(footer.find("Page " + std::to_string(p + 1) + " of " + std::to_string(pages)),
              std::string::npos)
        << footer;
  }
  // A page into an image: the column header's titles and the rows are
  // drawn (dark pixels below the page header).
  QImage image(850, 1100, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The block ends the painter before the image is saved and read.
    QPainter painter(&image);
    job.PrintPage(painter, 0);
  }
  if (const char* dir = std::getenv("QUARNEL_SCREENSHOT_DIR")) image.save(QString(dir) + "/grid-print-page.png");
  int dark = 0;
  // Counts pixels darker than mid-grey across the full width between y = 150 and 899.
  for (int y = 150; y < 900; ++y)
    for (int x = 0; x < 850; ++x)
      if (qGray(image.pixel(x, y)) < 128) ++dark;
  EXPECT_GT(dark, 500);
  // PrintGrid runs a whole job of its own on the same grid and printer, so this one is ended
  // first.
  job.End();
  ASSERT_TRUE(PrintGrid(*grid, printer));
  EXPECT_FALSE(grid->print_job().printing());
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray pdf = file.readAll();
  // The \b keeps "/Type /Pages", the node of the page tree, out of the count. Latin-1 turns each
  // byte into one character, so binary parts of the file do no harm.
  const int page_objects =
      static_cast<int>(QString::fromLatin1(pdf).count(QRegularExpression("/Type\\s*/Page\\b")));
  EXPECT_EQ(page_objects, pages);
}

TEST_F(PrinterTest, AMissingPrintStyleIs1111AndPrintsNothing) {
  const std::string empty = ::testing::TempDir() + "/no-styles";
  std::filesystem::create_directories(empty);
  // Changed only after SetUp has built the grid, so it is the printing that finds no style.
  CStyleBox::set_folder(empty);
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(empty + "/never.pdf"));
  EXPECT_FALSE(PrintGrid(*grid, printer));
  EXPECT_EQ(last_error_code(), 1111);
  EXPECT_FALSE(grid->print_job().printing());
  EXPECT_FALSE(std::filesystem::exists(empty + "/never.pdf"));
  // The folder is shared by the whole process, so it is put back. The checks above use EXPECT,
  // which lets a failing test still get here.
  CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
}

TEST_F(PrinterTest, TheProgressDialogsCancelStopsTheLayout) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(::testing::TempDir() + "/cancelled.pdf"));
  QProgressDialog dialog("Preparing pages...", "Cancel", 0, 1);
  const PrintProgressFn progress = PrintProgressDialog(dialog);
  // The first report also moves the dialog's maximum from 1 to the total, 150, and returns true
  // because nobody has cancelled.
  EXPECT_TRUE(progress(0, 150));
  EXPECT_EQ(dialog.maximum(), 150);
  // Cancelled before the job starts, so Begin must give up and leave the grid not printing.
  dialog.cancel();
  CKDGridPrinter job(*grid);
  EXPECT_FALSE(job.Begin(printer, progress));
  EXPECT_FALSE(grid->print_job().printing());
}

}  // namespace
