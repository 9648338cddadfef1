// Column fitting on the real grid of a list window, with Qt's own text
// measurement: what the grid keeps measured is what measuring every cell
// gives, also when the list is opened again with its saved view; and every
// fitted column shows its widest value and its caption whole.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "client/ccore/ListDir.h"
#include "client/ccore/TSet.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/base/StyleKeys.h"
#include "client/kd/docs/KDDocFrames.h"
#include "client/kd/docs/KDFrame.h"
#include "client/kd/docs/KDGridPane.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/KDToolBar.h"
#include "client/kd/grid/KDGHeader.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/fileutils.h"
#include "platform/MenuRealize.h"
#include "client/kd/base/command_ids.h"
#include "tests/kd/prompter_script.h"
#include "tests/ccore/listdir_fixture.h"
#include "tests/kd/docs/frame_fixture.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/doc_harness.h"
#include "tests/support/list_files.h"

namespace {

using engine_test::spit;

using Column = test_support::FileColumn;

// A list file "Fit <id>" of the columns with cells(row, column) as texts.
template <class Cells>
std::string list_xml(int id, const std::vector<Column>& cols, int rows, Cells cells) {
  return test_support::one_update_list_xml(id, "Fit " + std::to_string(id), 1, "", cols, rows,
                                           cells);
}

class Fitting : public qtest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_TRUE(grid_test::LoadViewers());
    install_frames_host();
  }

  // Opens the file into its window, shown at the saved or default size.
  CKDGridWindow* open_window(const std::string& file) {
    if (!app->OpenDocumentFile(file)) return nullptr;
    CKDListFrame* lf = test_support::NewestListFrame();
    if (lf == nullptr) return nullptr;
    lf->show();
    QApplication::processEvents();
    frame = lf;
    return test_support::GridWindowOf(*lf);
  }
  void close_windows() {
    test_support::CloseAllFrames();
    frame = nullptr;
  }

  // The column as measuring every live cell afresh gives it: each text's
  // advance in ListFont (NewFont for a row with the "New" mark), rounded
  // up as the grid's measurer does.
  ColumnMeasure every_cell(CKDGridWindow& w, int vield) {
    CKDGrid& grid = w.grid();
    const TSet& table = *grid.table();
    const int field = grid.VieldToField(vield);
    CKDTValViewer& viewer = grid.GetVield(vield).viewer();
    const QFontMetricsF list(w.style().get_font(sk::ListFont));
    const QFontMetricsF fresh(w.style().get_font(sk::NewFont));
    long long count = 0, sum = 0;
    int widest = 0;
    for (int row = table.first_row(); row >= 0;) {
      std::string text;
      if (table.get_row_state(row) == STATE_LIVE &&
          viewer.MakeText(table.get_cell(row, field), table.get_cell_text(row, field), text) &&
          !text.empty()) {
        const QFontMetricsF& fm = table.get_row_flag(row) ? fresh : list;
        const int adv = static_cast<int>(std::ceil(fm.horizontalAdvance(QString::fromUtf8(text))));
        ++count;
        sum += adv;
        widest = std::max(widest, adv);
      }
      if (!table.next_row(row)) break;
    }
    const StyleMetrics& m = grid.style();
    return {true, m.min_width, static_cast<int>(count > 0 ? sum / count : 0) + m.val_margins_h(),
            widest + m.val_margins_h()};
  }

  CKDListFrame* frame = nullptr;
};

// Counts the paints of the grid of frame (its pane and what it holds),
// or of any list window's grid without a frame, while installed.
struct GridPaints : QObject {
  QPointer<CKDListFrame> frame;
  int count = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    auto* w = qobject_cast<QWidget*>(o);
    if (e->type() != QEvent::Paint || w == nullptr) return false;
    for (QWidget* p = w; p != nullptr; p = p->parentWidget()) {
      auto* pane = dynamic_cast<CKDGridWindow*>(p);
      if (pane != nullptr && (frame.isNull() || frame->grid_pane() == pane)) {
        ++count;
        break;
      }
    }
    return false;
  }
};

struct ReadHookScope {
  explicit ReadHookScope(CKDOpenProgress::ReadHook hook) {
    CKDOpenProgress::read_hook() = std::move(hook);
  }
  ~ReadHookScope() { CKDOpenProgress::read_hook() = nullptr; }
};

}  // namespace

TEST_F(Fitting, KeptMeasurementsAreThoseOfMeasuringEveryCell) {
  const std::vector<Column> cols = {{"string", nullptr, "Long"},
                                    {"string", nullptr, "Short"},
                                    {"string", nullptr, "Non-Latin"},
                                    {"string", nullptr, "Lines"},
                                    {"string", nullptr, "Same"},
                                    {"int", nullptr, "Count"},
                                    {"date", nullptr, "Due"}};
  const char* const kNonLatin[] = {"東京都千代田区", "Москва", "مرحبا بالعالم", "Ελληνικά",
                                   "e\xCC\x81t\xC3\xA9", "🙂🙂", "한국어 텍스트", "עברית"};
  // A small list is measured row by row; a large one by its distinct
  // texts, on helper threads.
  for (const int rows : {400, 6000}) {
  const std::string file = listdir + "fit" + std::to_string(rows) + ".qns";
  spit(file, list_xml(rows == 400 ? 21 : 25, cols, rows, [&](int r, int c) -> std::string {
         switch (c) {
           case 0: return std::string(static_cast<size_t>(r % 97 + 1), "WiMl."[r % 5]) + " end";
           case 1: return r % 7 == 0 ? "" : std::string(1, static_cast<char>('a' + r % 26));
           case 2: return kNonLatin[r % 8] + std::to_string(r % 3);
           case 3: return "first line " + std::to_string(r) + "\nsecond, longer line\nthird";
           case 4: return r % 2 ? "same text" : "other";
           case 5: return std::to_string(r * 7919);
           default: return "2006-" + std::to_string(1 + r % 12) + "-" + std::to_string(1 + r % 28);
         }
       }));
  for (int round = 0; round < 2; ++round) {
    // The second open applies the view the first one saved.
    CKDGridWindow* w = open_window(file);
    ASSERT_NE(w, nullptr);
    CKDGrid& grid = w->grid();
    ASSERT_EQ(grid.VieldCount(), 8);  // "#" and the seven columns
    for (int v = 0; v < grid.VieldCount(); ++v) {
      if (grid.VieldToField(v) < 0) continue;
      ColumnMeasure kept;
      grid.MeasureColumn(v, kept);
      EXPECT_EQ(kept, every_cell(*w, v))
          << rows << " rows, round " << round << ", " << grid.GetVieldName(v);
    }
    EXPECT_TRUE(no_errors()) << last_error_code();
    close_windows();
  }
  }
}

// An open reads each text column whole once, also when it applies a saved
// view; a refresh later checks every row again, and an edited cell is
// measured anew, the widths still those of measuring every cell.
TEST_F(Fitting, AnOpenReadsEachColumnOnceAndLaterChangesAreMeasured) {
  const std::vector<Column> cols = {{"string", nullptr, "Name"},
                                    {"string", nullptr, "City"},
                                    {"int", nullptr, "Count"}};
  const char* const kCities[] = {"Berlin", "Zürich", "Москва", "東京"};
  const std::string file = listdir + "once.qns";
  spit(file, list_xml(26, cols, 6000, [&](int r, int c) -> std::string {
         switch (c) {
           case 0: return "Person " + std::to_string(r);
           case 1: return kCities[r % 4];
           default: return std::to_string(r * 7919);
         }
       }));
  auto reads = [](CKDGrid& grid) {
    std::vector<int> out;
    for (int v = 0; v < grid.VieldCount(); ++v)
      if (grid.GetVield(v).viewer().HasColumnTexts() && grid.VieldToField(v) >= 0)
        out.push_back(grid.fitter().WholeReads(grid.GetVield(v).viewer(), grid.VieldToField(v)));
    return out;
  };
  auto expect_every_cell = [&](CKDGridWindow& w, const char* when) {
    for (int v = 0; v < w.grid().VieldCount(); ++v) {
      if (w.grid().VieldToField(v) < 0) continue;
      ColumnMeasure kept;
      w.grid().MeasureColumn(v, kept);
      EXPECT_EQ(kept, every_cell(w, v)) << when << ", " << w.grid().GetVieldName(v);
    }
  };
  for (int round = 0; round < 2; ++round) {
    CKDGridWindow* w = open_window(file);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(reads(w->grid()), std::vector<int>(3, 1)) << "round " << round;
    expect_every_cell(*w, "opened");
    if (round == 1) {
      auto* doc = dynamic_cast<CKDListDoc*>(frame->document());
      ASSERT_NE(doc, nullptr);
      const std::string wide = "A far wider name than any other in the list";
      ASSERT_TRUE(doc->SetCellText(17, 0, wide.c_str()));
      QApplication::processEvents();
      expect_every_cell(*w, "edited");
      EXPECT_EQ(reads(w->grid()), std::vector<int>(3, 1));
      doc->UpdateAllViews(nullptr, kHintRefresh);
      QApplication::processEvents();
      expect_every_cell(*w, "refreshed");
      EXPECT_EQ(reads(w->grid()), std::vector<int>(3, 2));
      // Saved, so that the close asks nothing.
      ASSERT_TRUE(doc->OnSaveDocument());
    }
    EXPECT_TRUE(no_errors()) << last_error_code();
    close_windows();
  }
}

// Opening a large list from another window shows its progress on the
// status bar of the list's own window, shown at once, with the program's
// timers running meanwhile; the bar is hidden when the grid is there.
TEST_F(Fitting, ALargeListOpensWithItsProgressShownAndTimersRunning) {
  const std::vector<Column> cols = {{"string", nullptr, "Name"},
                                    {"string", nullptr, "Note"},
                                    {"int", nullptr, "Count"}};
  const std::string small = listdir + "small.qns";
  spit(small, list_xml(23, cols, 10, [](int r, int) { return std::to_string(r); }));
  const std::string large = listdir + "large.qns";
  spit(large, list_xml(24, cols, 20000, [](int r, int c) -> std::string {
         switch (c) {
           case 0: return "Person " + std::to_string(r);
           case 1: return "note " + std::to_string(r * 31);
           default: return std::to_string(r * 7919);
         }
       }));
  ASSERT_NE(open_window(small), nullptr);
  CKDListFrame* from = frame;
  from->activateWindow();
  QApplication::processEvents();
  ASSERT_NE(from->progress_bar(), nullptr);
  ASSERT_FALSE(from->progress_bar()->isVisible());

  bool opening = false;
  std::vector<int> seen;  // the bar's value at each tick during the open
  int hidden_ticks = 0, from_shown = 0;
  QPointer<QProgressBar> bar;  // the opened window's
  // Every value the program gives the bar, whether or not a tick saw it:
  // a quick step may end between two ticks.
  std::vector<int> set;
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (!opening) return;
    if (from->progress_bar()->isVisible()) ++from_shown;
    if (bar.isNull()) {
      CKDListFrame* newest = test_support::NewestListFrame();
      if (newest == nullptr || newest == from) return;
      bar = newest->progress_bar();
      QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
        if (opening) set.push_back(v);
      });
    }
    if (bar->isVisible())
      seen.push_back(bar->value());
    else
      ++hidden_ticks;
  });
  // What the list's window shows after each piece of the file: a loaded
  // machine can read the whole file between two ticks.
  std::vector<int> while_read;
  std::set<std::string> status_while_read;
  ReadHookScope hook([&](CKDFrame& reading, int64_t) {
    if (reading.progress_bar() != nullptr && reading.progress_bar()->isVisible())
      while_read.push_back(reading.progress_bar()->value());
    status_while_read.insert(reading.status_label()->text().toStdString());
  });
  ticker.start();
  opening = true;
  ASSERT_TRUE(app->OpenDocumentFile(large));
  opening = false;
  ticker.stop();

  ASSERT_FALSE(bar.isNull());
  ASSERT_GE(seen.size(), 2u) << "the timer fired " << seen.size() + hidden_ticks << " times";
  EXPECT_EQ(hidden_ticks, 0);
  EXPECT_EQ(from_shown, 0);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LT(seen.front(), seen.back());
  EXPECT_GE(seen.front(), 1);
  EXPECT_LT(seen.back(), CKDFrame::kProgressRange);
  // The file's reading fills the bar's first half, the measuring the rest.
  ASSERT_GE(std::filesystem::file_size(large), static_cast<uintmax_t>(CKDFrame::kProgressBytes));
  ASSERT_FALSE(set.empty());
  EXPECT_TRUE(std::is_sorted(set.begin(), set.end())) << ::testing::PrintToString(set);
  ASSERT_FALSE(while_read.empty());
  EXPECT_GE(while_read.front(), 1);
  EXPECT_LT(while_read.front(), CKDFrame::kProgressRange / 2);
  EXPECT_LE(while_read.back(), CKDFrame::kProgressRange / 2);
  // The bar's pane says what is read.
  EXPECT_EQ(status_while_read, std::set<std::string>{"Opening 'large'…"});
  EXPECT_GE(set.back(), CKDFrame::kProgressRange / 2);
  EXPECT_GE(seen.back(), CKDFrame::kProgressRange / 2);
  EXPECT_FALSE(bar->isVisible());
  // The list's window holds the whole list.
  CKDListFrame* opened = test_support::NewestListFrame();
  ASSERT_NE(opened, nullptr);
  ASSERT_NE(opened, from);
  CKDGridWindow* w = test_support::GridWindowOf(*opened);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->grid().table()->row_count(), 20000);
  EXPECT_TRUE(no_errors()) << last_error_code();
  close_windows();
}

TEST_F(Fitting, EveryFittedColumnShowsItsWidestValueAndCaptionWhole) {
  const std::vector<Column> cols = {{"string", nullptr, "Name"},
                                    {"int", "checkbox", "Done"},
                                    {"int", "stars", "Rating"},
                                    {"int", nullptr, "N"}};
  const std::string file = listdir + "whole.qns";
  spit(file, list_xml(22, cols, 10000, [](int r, int c) -> std::string {
         switch (c) {
           case 0: return "Item " + std::to_string(r);
           case 1: return std::to_string(r % 2);
           case 2: return std::to_string(r % 6);
           default: return std::to_string(r);
         }
       }));
  CKDGridWindow* w = open_window(file);
  ASSERT_NE(w, nullptr);
  CKDGrid& grid = w->grid();
  CStyleBox& style = w->style();
  const StyleMetrics& m = grid.style();
  const int mark = w->header().sort_images().image_size().width();
  const QFontMetricsF header(style.get_font(sk::HeaderFont));
  const QFontMetricsF emph(style.get_font(sk::HeaderFontEmph));
  const QFontMetricsF seq(style.get_font(sk::SeqFont));
  ASSERT_EQ(grid.VieldCount(), 5);

  // Each column against what the header and the cells draw, in Qt's own
  // metrics: the caption (with the sort mark of the first sort field) in
  // the header's box, the widest value or the pictures in the cell.
  auto check = [&](const std::string& when, bool narrow = false) {
    for (int v = 0; v < grid.VieldCount(); ++v) {
      const CKDGVield& vield = grid.GetVield(v);
      const std::string name = grid.GetVieldName(v);
      int place = -1, direction = 0;
      const bool marked = grid.GetSortPosition(v, place, direction) && place == 0;
      // The caption box the header draws in: the item less its rule's cut
      // and the margins.
      const int rule = grid.GetRuleWidth(vield.rule);
      const int cut = vield.rule == 1 ? std::max(1, style.get_pen(sk::ColPen).width()) / 2 + 1
                                      : vield.rule == 2 ? style.get_int(sk::DblLineWidth) : 0;
      const int box = vield.width + rule - cut - m.val_margins_h();
      const QString label = QString::fromUtf8(name);
      const double caption = std::max(header.horizontalAdvance(label), emph.horizontalAdvance(label)) +
                             (marked ? mark : 0);
      ColumnMeasure measure;
      grid.MeasureColumn(v, measure);
      // In a window too narrow for all, columns whose text wraps give way
      // down to MinWidth; pictures and numbers keep their width.
      if (!narrow || !measure.flexible) {
        EXPECT_GE(box, std::ceil(caption)) << when << ": caption of " << name;
      }
      // The widest value in the cell less its margins.
      const int inner = vield.width - m.val_margins_h();
      const int field = grid.VieldToField(v);
      if (field == kColSeq) {
        EXPECT_GE(inner, std::ceil(seq.horizontalAdvance("10000"))) << when << ": #";
      } else if (name == "Rating" || name == "Done") {
        EXPECT_GE(vield.width, measure.full) << when << ": pictures of " << name;
      } else if (!narrow) {
        // Text wraps in a narrow window; at the fitted width it does not.
        EXPECT_GE(vield.width, measure.full) << when << ": values of " << name;
      }
    }
  };
  check("at open");
  if (const char* dir = std::getenv("QUARNEL_SCREENSHOT_DIR"))
    frame->grab().save(QString::fromUtf8(dir) + "/fitting-open.png");
  // Sorted by Done, then Rating: only Done shows a mark.
  grid.SortByVield(2, 1);
  grid.SortByVield(1, 1);
  int place = -1, direction = 0;
  ASSERT_TRUE(grid.GetSortPosition(2, place, direction));
  EXPECT_EQ(place, 1);
  grid.FitVields(1);
  check("sorted by Done, then Rating");
  // A second sort field is fitted as it would be unsorted.
  const int rating = grid.GetVield(2).width;
  grid.ResetSort();
  grid.FitVields(1);
  EXPECT_EQ(grid.GetVield(2).width, rating);
  // A narrow window scrolls rather than cutting pictures, "#" and their
  // captions.
  frame->resize(160, frame->height());
  QApplication::processEvents();
  ASSERT_LT(grid.client_width(), 200);
  check("narrow", true);
  if (const char* dir = std::getenv("QUARNEL_SCREENSHOT_DIR"))
    frame->grab().save(QString::fromUtf8(dir) + "/fitting-narrow.png");
  EXPECT_TRUE(no_errors()) << last_error_code();
}

// A large list opened with no other window: its window shows painted (menus,
// status bar, the open's progress) before its grid is built, a close asked
// for meanwhile waits for the end of the open, the grid is built once, by
// the view the list saved, and paints again only when it is measured.
TEST_F(Fitting, ALargeListsWindowIsPaintedBeforeItsGridIsBuiltOnce) {
  const std::vector<Column> cols = {{"string", nullptr, "Name"},
                                    {"int", nullptr, "Count"},
                                    {"string", nullptr, "Note"}};
  const std::string file = listdir + "painted.qns";
  spit(file, list_xml(27, cols, 6000, [](int r, int c) -> std::string {
         switch (c) {
           case 0: return "Person " + std::to_string(r);
           case 1: return std::to_string(r * 7919 % 6007);
           default: return r % 40 == 0 ? "a longer note, row " + std::to_string(r) : "note";
         }
       }));
  // The first open saves a view sorted by Count, highest first.
  CKDGridWindow* w = open_window(file);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->grid().rebuild_count(), 1);
  w->grid().SortByVield(2, -1);
  close_windows();

  struct Seen {
    bool ran = false, visible = false, menus = false, status = false, progress = false;
    bool painted = false, changed = false;
    int rebuilds = -1;
  } seen;
  // The grid's paints once the window is painted: none while its columns
  // are measured (their widths would only be painted over).
  GridPaints grid_paints;
  static const char* const kWide = "A far wider name than any other in the list";
  QPointer<CKDListFrame> opened;
  // The first events the open lets run.
  QTimer::singleShot(0, [&] {
    for (CKDFrame* f : CKDFrame::LiveFrames())
      if (auto* lf = dynamic_cast<CKDListFrame*>(f)) opened = lf;
    if (opened.isNull()) return;
    seen.ran = true;
    seen.visible = opened->isVisible();
    seen.menus = opened->menuBar()->isVisible() && !opened->menuBar()->actions().isEmpty();
    seen.status = opened->statusBar()->isVisible();
    seen.progress = opened->progress_bar() != nullptr && opened->progress_bar()->isVisible();
    if (auto* pane = dynamic_cast<CKDGridWindow*>(opened->grid_pane()))
      seen.rebuilds = pane->grid().rebuild_count();
    seen.painted = !opened->grab().isNull();
    // Counted from the next events the open lets run: the window has
    // painted by then.
    QTimer::singleShot(0, [&] {
      grid_paints.frame = opened;
      QApplication::instance()->installEventFilter(&grid_paints);
    });
    // A cell the document changes now is in the grid that is built.
    if (auto* doc = dynamic_cast<CKDListDoc*>(opened->document()))
      seen.changed = doc->SetCellText(17, 0, kWide);
    opened->close();
  });
  ASSERT_TRUE(app->OpenDocumentFile(file));
  QApplication::instance()->removeEventFilter(&grid_paints);
  EXPECT_FALSE(grid_paints.frame.isNull());  // the open let events run again
  EXPECT_EQ(grid_paints.count, 0);
  ASSERT_TRUE(seen.ran);
  EXPECT_TRUE(seen.visible);
  EXPECT_TRUE(seen.menus);
  EXPECT_TRUE(seen.status);
  EXPECT_TRUE(seen.progress);
  EXPECT_TRUE(seen.painted);
  EXPECT_EQ(seen.rebuilds, 0);
  EXPECT_TRUE(seen.changed);
  // The close waited; the grid was built once, sorted as saved, its
  // widths those of measuring every cell.
  ASSERT_FALSE(opened.isNull());
  EXPECT_TRUE(opened->isVisible());
  EXPECT_FALSE(opened->progress_bar()->isVisible());
  auto* pane = dynamic_cast<CKDGridWindow*>(opened->grid_pane());
  ASSERT_NE(pane, nullptr);
  CKDGrid& grid = pane->grid();
  EXPECT_EQ(grid.rebuild_count(), 1);
  ASSERT_EQ(grid.LineCount(), 6000);
  int place = -1, direction = 0;
  EXPECT_TRUE(grid.GetSortPosition(2, place, direction) && place == 0 && direction < 0);
  const TSet& table = *grid.table();
  EXPECT_GE(std::stoi(table.get_cell_text(grid.LineToRow(0), 1)),
            std::stoi(table.get_cell_text(grid.LineToRow(1), 1)));
  for (int v = 0; v < grid.VieldCount(); ++v) {
    if (grid.VieldToField(v) < 0) continue;
    ColumnMeasure kept;
    grid.MeasureColumn(v, kept);
    EXPECT_EQ(kept, every_cell(*pane, v)) << grid.GetVieldName(v);
  }
  EXPECT_STREQ(table.get_cell_text(17, 0), kWide);
  // Saved, so that the close asks nothing.
  auto* doc = dynamic_cast<CKDListDoc*>(opened->document());
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->OnSaveDocument());
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(opened.isNull());
  EXPECT_TRUE(no_errors()) << last_error_code();
}

namespace {

// Clicks the File menu open in a frame's menu bar, then its item of a
// command; false when there is no such item.
bool click_file_menu(QMainWindow& window, int id) {
  QMenuBar* bar = window.menuBar();
  if (bar->actions().isEmpty()) return false;
  QAction* file = bar->actions().front();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
  QMenu* menu = file->menu();
  if (menu == nullptr || !menu->isVisible()) return false;
  for (QAction* a : menu->actions())
    if (menu_action_id(a) == id) {
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
      return true;
    }
  menu->hide();
  return false;
}

// A list file of about 2.5 MB: read in several pieces.
std::string large_list(int id) {
  const std::vector<Column> cols = {{"string", nullptr, "Name"},
                                    {"string", nullptr, "Note"},
                                    {"int", nullptr, "Count"}};
  return list_xml(id, cols, 20000, [](int r, int c) -> std::string {
    switch (c) {
      case 0: return "Person " + std::to_string(r);
      case 1: return "note " + std::to_string(r * 31);
      default: return std::to_string(r * 7919);
    }
  });
}

}  // namespace

// A large list opened with no window yet (as from the command line): its
// window is there, painted, with the read's progress and a Cancel on its
// status bar, while the file is still read; every way a person closes it
// then (the close box, Escape, Cancel, File > Close, Exit) stops the read:
// no window, no document, no error, the file as it was and nothing else
// written.
TEST_F(Fitting, ALargeListsWindowShowsWhileItsFileIsReadAndClosingItCancelsTheRead) {
  // A list of this computer alone, known to My Lists, which opens it by
  // its pair.
  std::string file = listdir + "reading.qns";
  spit(file, large_list(28));
  DestID pair;
  {
    KListClaim local = KListClaim::make_new();
    ASSERT_TRUE(local->load(file));
    ASSERT_TRUE(local->make_local_copy());
    file = local->get_filename();
    pair = local->get_destid();
  }
  ASSERT_TRUE(pair.is_local());
  ASSERT_GE(dir().find_by_filename(file), 0);
  const std::string bytes = engine_test::slurp(file);
  ASSERT_GE(bytes.size(), static_cast<size_t>(CKDFrame::kProgressBytes));
  const auto files_before = [&] {
    std::vector<std::string> names;
    for (const std::string& folder : {listdir, userdir})
      for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  enum How { kCloseBox, kMyListsThenCloseBox, kEscape, kCancelButton, kToolBarClose, kFileClose,
             kExit };
  for (How how : {kCloseBox, kMyListsThenCloseBox, kEscape, kCancelButton, kToolBarClose,
                  kFileClose, kExit}) {
    SCOPED_TRACE(how);
    const std::vector<std::string> before = files_before();
    struct Seen {
      int pieces = 0;
      int64_t read = 0;
      bool visible = false, painted = false, progress = false, cancel = false, grid = true;
      bool save_enabled = true, close_enabled = false, menu = true;
      int value = 0;
    } seen;
    bool asked = false;
    ReadHookScope hook([&](CKDFrame& f, int64_t read) {
      if (++seen.pieces != 2) return;
      seen.read = read;
      seen.visible = f.isVisible();
      seen.painted = !f.grab().isNull();
      seen.progress = f.progress_bar()->isVisible();
      seen.value = f.progress_bar()->value();
      auto* cancel = f.statusBar()->findChild<QToolButton*>(QStringLiteral("cancelrequest"));
      seen.cancel = cancel != nullptr && cancel->isVisible();
      seen.grid = dynamic_cast<CKDGridWindow*>(f.grid_pane()) != nullptr;
      seen.save_enabled = f.UpdateCommand(cmd::kFileSave).enabled;
      seen.close_enabled = f.UpdateCommand(cmd::kFileClose).enabled;
      asked = true;
      switch (how) {
        case kCloseBox:
        case kMyListsThenCloseBox: f.close(); break;
        case kEscape: QTest::keyClick(&f, Qt::Key_Escape); break;
        case kCancelButton: if (cancel != nullptr) QTest::mouseClick(cancel, Qt::LeftButton); break;
        case kToolBarClose: {
          QToolButton* close = f.tool_bar()->ButtonOf(cmd::kFileClose);
          QToolButton* post = f.tool_bar()->ButtonOf(cmd::kListPost);
          seen.menu = close != nullptr && close->isEnabled() && post != nullptr && !post->isEnabled();
          if (close != nullptr) QTest::mouseClick(close, Qt::LeftButton);
          break;
        }
        case kFileClose: seen.menu = click_file_menu(f, cmd::kFileClose); break;
        case kExit: seen.menu = click_file_menu(f, cmd::kAppExit); break;
      }
    });
    // A local list whose read was stopped is not "missing".
    if (how == kMyListsThenCloseBox)
      EXPECT_FALSE(app->OpenList(pair));
    else
      EXPECT_FALSE(app->OpenDocumentFile(file));
    ASSERT_TRUE(asked);
    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.painted);
    EXPECT_TRUE(seen.progress);
    EXPECT_GE(seen.value, 1);
    EXPECT_TRUE(seen.cancel);
    EXPECT_FALSE(seen.grid);  // no grid over the list shown meanwhile
    EXPECT_FALSE(seen.save_enabled);
    EXPECT_TRUE(seen.close_enabled);
    EXPECT_TRUE(seen.menu);
    EXPECT_LT(seen.read, static_cast<int64_t>(bytes.size()));
    test_support::SettleClosedWindows();
    EXPECT_EQ(test_support::NewestListFrame(), nullptr);
    EXPECT_TRUE(no_errors()) << last_error_code();
    clear_errors();  // a failed case spoils no other
    EXPECT_EQ(engine_test::slurp(file), bytes);
    EXPECT_EQ(files_before(), before);
    if (how == kExit) {
      // The program ends: it was asked to, and nothing holds it.
      EXPECT_TRUE(app->quitting());
      break;
    }
  }
}

// The same file opened again, read to its end with the window live: the
// grid comes with the list, built once; a file broken half-way gives its
// error box over the window, which goes when the box is clicked away.
TEST_F(Fitting, ALargeListReadInItsWindowShowsItsGridOrItsError) {
  const std::string file = listdir + "whole-read.qns";
  spit(file, large_list(29));
  int pieces = 0;
  std::vector<int> values;
  // The window is painted while the file is read: its grid, once built,
  // paints when its columns are measured, after the open, not before.
  GridPaints grid_paints;
  QApplication::instance()->installEventFilter(&grid_paints);
  {
    ReadHookScope hook([&](CKDFrame& f, int64_t) {
      ++pieces;
      values.push_back(f.progress_bar()->value());
    });
    const bool opened = app->OpenDocumentFile(file);
    EXPECT_EQ(grid_paints.count, 0);
    QApplication::processEvents();
    QApplication::instance()->removeEventFilter(&grid_paints);
    ASSERT_TRUE(opened);
  }
  EXPECT_GE(grid_paints.count, 1);
  EXPECT_GE(pieces, 3);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_LE(values.back(), CKDFrame::kProgressRange / 2);
  CKDListFrame* opened = test_support::NewestListFrame();
  ASSERT_NE(opened, nullptr);
  CKDGridWindow* w = test_support::GridWindowOf(*opened);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->grid().rebuild_count(), 1);
  EXPECT_EQ(w->grid().LineCount(), 20000);
  EXPECT_EQ(opened->UpdateCommand(cmd::kFileClose).enabled, true);
  EXPECT_TRUE(opened->splitter()->isEnabled());
  EXPECT_EQ(opened->document()->GetTitle(), "Fit 29");
  EXPECT_TRUE(no_errors()) << last_error_code();
  // Placed by the person, closed: opened again, the window shows where it
  // was left while its file is still read.
  const QRect placed(60, 40, 720, 530);
  opened->setGeometry(placed);
  QApplication::processEvents();
  const QRect left = opened->geometry();
  close_windows();
  QRect reading_at;
  QString reading_title;
  {
    ReadHookScope hook([&](CKDFrame& f, int64_t) {
      if (reading_at.isNull()) reading_at = f.geometry();
      reading_title = f.windowTitle();
    });
    ASSERT_TRUE(app->OpenDocumentFile(file));
  }
  EXPECT_EQ(reading_at.size(), left.size());
  EXPECT_EQ(reading_at.topLeft(), left.topLeft());
  EXPECT_TRUE(reading_title.startsWith(QLatin1String("whole-read"))) << reading_title.toStdString();
  close_windows();

  // Broken after half its cells: a tag that is never closed.
  std::string text = large_list(30);
  const size_t half = text.find("<val", text.size() / 2);
  ASSERT_NE(half, std::string::npos);
  text.insert(half, "<val <broken");
  const std::string broken = listdir + "broken.qns";
  spit(broken, text);
  bool shown_meanwhile = false;
  {
    ReadHookScope hook([&](CKDFrame& f, int64_t) { shown_meanwhile = f.isVisible(); });
    EXPECT_FALSE(app->OpenDocumentFile(broken));
  }
  EXPECT_TRUE(shown_meanwhile);
  test_support::SettleClosedWindows();
  EXPECT_EQ(test_support::NewestListFrame(), nullptr);
  ASSERT_TRUE(any_errors());
  // The error box, answered OK.
  ScriptedPrompter prompter;
  std::string box_text;
  prompter.handle([&](const PromptRequest& request, const std::function<int()>&) {
    box_text = request.text;
    return IDOK;
  });
  app->ReportPendingErrors();
  EXPECT_NE(box_text.find("broken.qns"), std::string::npos) << box_text;
  EXPECT_EQ(prompter.asked().size(), 1u);
  EXPECT_TRUE(no_errors());
  EXPECT_EQ(engine_test::slurp(broken), text);
}

// A list of a server account this home does not have, opened once from a
// folder of its own and closed: My Lists knows it by its pair and keeps its
// saved view. Opened again from its file (as from the command line) and by
// its pair (as from My Lists), its window shows live while the file is read
// every time and the grid comes with the list; Escape then stops the read,
// leaving no window, no document, no error and the file as it was.
TEST_F(Fitting, AKnownListWithASavedViewShowsLiveEveryTimeItIsOpened) {
  std::string text = large_list(31);
  const std::string file = elsewhere + "known.qns";
  spit(file, text);
  ASSERT_TRUE(app->OpenDocumentFile(file));
  const int row = dir().find_by_filename(canonical_file_path(file));
  ASSERT_GE(row, 0);
  const DestID pair = dir().need_summary_at(row).get_destid();
  ASSERT_EQ(pair.str(), "M1L31");
  close_windows();
  ASSERT_TRUE(file_exists(make_fullpath(userdir, make_view_filename(pair))));
  EXPECT_TRUE(no_errors()) << last_error_code();

  // Read whole from its file, then by its pair; stopped last, as a stop
  // with no other window left begins the program's end.
  enum How { kFile, kPair };
  const std::pair<How, bool> cases[] = {{kFile, false}, {kPair, false}, {kFile, true}};
  for (const auto& [how, escape] : cases) {
    SCOPED_TRACE(std::to_string(how) + (escape ? " escape" : " whole"));
    int pieces = 0;
    bool visible = false, progress = false, grid = true;
    int64_t read = 0;
    {
      ReadHookScope hook([&, escape = escape](CKDFrame& f, int64_t done) {
        if (++pieces != 1) return;
        read = done;
        visible = f.isVisible();
        progress = f.progress_bar()->isVisible();
        grid = dynamic_cast<CKDGridWindow*>(f.grid_pane()) != nullptr;
        if (escape) QTest::keyClick(&f, Qt::Key_Escape);
      });
      const bool opened = how == kFile ? app->OpenDocumentFile(file) : app->OpenList(pair);
      EXPECT_EQ(opened, !escape);
    }
    EXPECT_GE(pieces, 1);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(progress);
    EXPECT_FALSE(grid);
    EXPECT_LT(read, static_cast<int64_t>(text.size()));
    test_support::SettleClosedWindows();
    CKDListFrame* shown = test_support::NewestListFrame();
    if (escape) {
      EXPECT_EQ(shown, nullptr);
    } else {
      CKDGridWindow* w = shown != nullptr ? test_support::GridWindowOf(*shown) : nullptr;
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->grid().LineCount(), 20000);
    }
    EXPECT_TRUE(no_errors()) << last_error_code();
    clear_errors();
    close_windows();
    EXPECT_EQ(engine_test::slurp(file), text);
  }
}
