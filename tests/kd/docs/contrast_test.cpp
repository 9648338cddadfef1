// The colours a person sees, measured from the pixels of a list window and
// of My Lists under the desktop's default palette and a dark one: every
// text (tab captions, page labels, the grid's header and cells, the
// directory's page) at 4.5:1 against its background, the new-update stripe
// at 3:1 against its cell.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/kd/docs/KDDirPages.h"
#include "client/kd/docs/KDDocFrames.h"
#include "client/kd/docs/KDFrame.h"
#include "client/kd/docs/KDFramesHost.h"
#include "client/kd/docs/KDGridPane.h"
#include "client/kd/docs/KDHead.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/ui/PaletteColours.h"
#include "tests/ccore/listdir_fixture.h"
#include "tests/kd/docs/frame_fixture.h"
#include "tests/kd/grid/fake_grid_doc.h"
#include "tests/support/doc_harness.h"
#include "tests/support/list_files.h"

namespace {

// The region's most common colour is its background; its text is the
// colour that stands out most from it.
double TextContrast(const QImage& image, const QRect& region) {
  std::map<QRgb, int> counts;
  const QRect r = region.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  if (counts.empty()) return 0;
  QRgb background = counts.begin()->first;
  for (const auto& [rgb, n] : counts)
    if (n > counts[background]) background = rgb;
  double best = 1;
  for (const auto& [rgb, n] : counts)
    best = std::max(best, ContrastRatio(QColor(rgb), QColor(background)));
  return best;
}

QRect In(QWidget* w, QWidget* frame) { return QRect(w->mapTo(frame, QPoint(0, 0)), w->size()); }

QPalette Dark() {
  QPalette p;
  const QColor window(0x2d, 0x2d, 0x30), base(0x1e, 0x1e, 0x1e), text(0xe6, 0xe6, 0xe6);
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Base, base);
    p.setColor(group, QPalette::AlternateBase, window);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::Button, QColor(0x3c, 0x3c, 0x3f));
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::Highlight, QColor(0x26, 0x4f, 0x78));
    p.setColor(group, QPalette::HighlightedText, Qt::white);
    p.setColor(group, QPalette::Mid, QColor(0x55, 0x55, 0x58));
  }
  return p;
}

class Contrast : public qtest::FrameTest,
                 public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) QApplication::setPalette(Dark());
    FrameTest::SetUp();
    ASSERT_TRUE(grid_test::LoadViewers());
    InstallPageFactories();
    host = install_frames_host();
  }
  void TearDown() override {
    test_support::CloseAllFrames();
    FrameTest::TearDown();
    QApplication::setPalette(QPalette());
  }
  KDFramesHost* host = nullptr;
};

TEST_P(Contrast, TextsAndTheNewUpdateStripeStandOutFromTheirBackgrounds) {
  // Row 2 comes in ann's update, not seen yet: its cells carry the stripe.
  const std::string file = listdir + "contrast.qns";
  engine_test::spit(file, test_support::posted_list_xml(1, 31, "Contrast", "editor", 2));
  ASSERT_TRUE(app->OpenDocumentFile(file));
  CKDListFrame* frame = test_support::NewestListFrame();
  ASSERT_NE(frame, nullptr);
  frame->resize(800, 600);
  frame->show();
  QApplication::processEvents();
  CKDGridWindow* window = test_support::GridWindowOf(*frame);
  ASSERT_NE(window, nullptr);
  const QImage shot = frame->grab().toImage();

  struct Seen {
    std::string what;
    QRect where;
  };
  std::vector<Seen> texts;
  texts.push_back({"the tab bar", In(frame->head()->tab_ctrl(), frame)});
  for (QLabel* l : frame->head()->findChildren<QLabel*>())
    if (l->isVisible() && l->text() == "Title:") texts.push_back({"the Title label", In(l, frame)});
  texts.push_back({"the grid's header", In(&window->header(), frame)});
  CKDGrid& grid = window->grid();
  const int name = grid.FieldToVield(0);
  ASSERT_GE(name, 0);
  GRect cell;
  ASSERT_TRUE(grid.GetCellRect(0, name, cell));
  const QPoint origin = window->viewport()->mapTo(frame, QPoint(0, 0));
  texts.push_back({"a cell", QRect(cell.left, cell.top, cell.right - cell.left,
                                   cell.bottom - cell.top).translated(origin)});
  for (const Seen& s : texts)
    EXPECT_GE(TextContrast(shot, s.where), kTextContrast) << s.what << (GetParam() ? " (dark)" : "");

  // The stripe at the left of the new row's cell, against the cell.
  const int line = grid.RowToLine(1);
  ASSERT_GE(line, 0);
  ASSERT_TRUE(grid.GetCellRect(line, name, cell));
  const int mid = (cell.top + cell.bottom) / 2;
  const QColor stripe = shot.pixelColor(origin + QPoint(cell.left + 1, mid));
  const QColor inside = shot.pixelColor(origin + QPoint(cell.right - 3, mid));
  EXPECT_GE(ContrastRatio(stripe, inside), kMarkContrast)
      << stripe.name().toStdString() << " on " << inside.name().toStdString();

  // My Lists: its page's texts.
  auto* dir = qobject_cast<CKDDirFrame*>(host->ShowDirectoryWindow());
  ASSERT_NE(dir, nullptr);
  dir->resize(800, 600);
  dir->show();
  QApplication::processEvents();
  const QImage dir_shot = dir->grab().toImage();
  CKDHead* head = dir->head();
  ASSERT_NE(head, nullptr);
  EXPECT_GE(TextContrast(dir_shot, In(head->tab_ctrl(), dir)), kTextContrast) << "My Lists' tabs";
  EXPECT_GE(TextContrast(dir_shot, In(head->Page(head->shown_page()), dir)), kTextContrast)
      << "My Lists' page";
}

INSTANTIATE_TEST_SUITE_P(Palettes, Contrast, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
