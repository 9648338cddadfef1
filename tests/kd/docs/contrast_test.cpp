// The colours a person sees, measured from the pixels of a list window and
// of My Lists under Fusion's light palette and under qt6ct's "darker"
// scheme, as the desktop gives it (the program runs under qt6ct, at the
// default font size and, once more, at a larger one):
// every text (each tab's caption, page labels, tool-bar labels, the grid's
// header and cells, the directory's page) at 4.5:1 against what it is drawn
// on, every tool-bar icon, greyed or not, with ink at 3:1 against the bar,
// the new-update stripe at 3:1 against its cell; and no caption, tool-bar
// label or status text cut.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolButton>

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
#include "client/kd/docs/KDToolBar.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/ui/AutoComplete.h"
#include "client/kd/ui/PaletteColours.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/ui/TrayNotice.h"
#include "client/kd/base/StyleKeys.h"
#include "tests/ccore/listdir_fixture.h"
#include "tests/kd/docs/frame_fixture.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/clipped_texts.h"
#include "tests/support/doc_harness.h"
#include "tests/support/list_files.h"

namespace {

QRgb Opaque(QRgb rgb) { return rgb | 0xFF000000u; }

// The region's most common colour: what its text or icon is drawn on.
QColor Background(const QImage& image, const QRect& region) {
  std::map<QRgb, int> counts;
  const QRect r = region.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++counts[Opaque(image.pixel(x, y))];
  QRgb best = 0;
  int most = -1;
  for (const auto& [rgb, n] : counts)
    if (n > most) best = rgb, most = n;
  return QColor(best);
}

// A text's contrast: the pixel of its region that stands out most from
// the region's background.
double TextContrast(const QImage& image, const QRect& region) {
  const QColor background = Background(image, region);
  const QRect r = region.intersected(image.rect());
  double best = 1;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      best = std::max(best, ContrastRatio(QColor(Opaque(image.pixel(x, y))), background));
  return best;
}

// Pixels of the region at ratio or more against background.
int InkAt(const QImage& image, const QRect& region, const QColor& background, double ratio) {
  const QRect r = region.intersected(image.rect());
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (ContrastRatio(QColor(Opaque(image.pixel(x, y))), background) >= ratio) ++n;
  return n;
}

QRect In(const QWidget* w, const QWidget* frame) {
  return QRect(w->mapTo(frame, QPoint(0, 0)), w->size());
}

// The palettes: the desktop's own (qt6ct's scheme), or Fusion's light one.
enum class Desktop { kLight, kDarker };

class Contrast : public qtest::FrameTest, public ::testing::WithParamInterface<Desktop> {
 protected:
  // The palette the desktop gave as the program started, every role set
  // (a palette of none would stand for Qt's default).
  static const QPalette& DesktopPalette() {
    static const QPalette palette = [] {
      QPalette p = QApplication::palette();
      p.setResolveMask(~QPalette::ResolveMask(0));
      return p;
    }();
    return palette;
  }
  void SetUp() override {
    ASSERT_TRUE(IsDarkPalette(DesktopPalette()))
        << "qt6ct's darker scheme is not in force: is qt6ct installed?";
    if (GetParam() == Desktop::kLight)
      QApplication::setPalette(QApplication::style()->standardPalette());
    FrameTest::SetUp();
    ASSERT_TRUE(grid_test::LoadViewers());
    host = install_frames_host();
  }
  void TearDown() override {
    test_support::CloseAllFrames();
    FrameTest::TearDown();
    QApplication::setPalette(DesktopPalette());
  }

  // Each tab's caption stands out from its tab and fits its height.
  void ExpectTabsReadable(const QImage& shot, CKDHead* head, QWidget* frame) {
    CKDTabCtrl* tabs = head->tab_ctrl();
    const QPoint at = tabs->mapTo(frame, QPoint(0, 0));
    const QFontMetrics fm(tabs->font());
    for (int i = 0; i < tabs->count(); ++i) {
      const QString caption = tabs->tabText(i);
      const QRect tab = tabs->tabRect(i);
      const QRect text(tab.left() + 4, tab.center().y() - fm.ascent() / 2,
                       fm.horizontalAdvance(caption), fm.ascent() / 2 + 1);
      EXPECT_GE(TextContrast(shot, text.translated(at)), kTextContrast)
          << "the tab " << caption.toStdString();
      EXPECT_LE(fm.height(), tab.height()) << "the tab " << caption.toStdString() << " is cut";
    }
  }

  // Every label of the tool bar stands out; every icon, greyed or not,
  // has ink at 3:1 against the bar.
  void ExpectToolBarReadable(const QImage& shot, CKDFrame* frame) {
    CKDToolBar* bar = frame->tool_bar();
    ASSERT_NE(bar, nullptr);
    const QColor background = Background(shot, In(bar, frame));
    int buttons = 0;
    for (int command : bar->Commands()) {
      QToolButton* button = bar->ButtonOf(command);
      if (button == nullptr || !button->isVisible()) continue;
      ++buttons;
      const std::string what = button->text().toStdString();
      const QRect r = In(button, frame);
      const QFontMetrics fm(button->font());
      const QSize icon = bar->iconSize();
      const QRect icon_rect(r.center().x() - icon.width() / 2, r.top() + 2, icon.width(),
                            std::min(icon.height(), r.height() - fm.height() - 4));
      EXPECT_GE(InkAt(shot, icon_rect, background, kMarkContrast),
                icon.width() * icon.height() / 20)
          << "the icon of " << what << (button->isEnabled() ? "" : " (greyed)");
      if (button->isEnabled()) {
        EXPECT_GE(TextContrast(shot, QRect(r.left(), r.bottom() - fm.height() - 2, r.width(),
                                           fm.height())),
                  kTextContrast)
            << "the label " << what;
      }
    }
    EXPECT_GT(buttons, 4);
  }

  // No label, button or status text of the window is cut.
  void ExpectNothingCut(QWidget* frame) {
    const std::vector<test_support::ClippedText> cut = test_support::FindClippedTexts(frame);
    EXPECT_TRUE(cut.empty()) << test_support::DescribeClippedTexts(cut);
  }

  KDFramesHost* host = nullptr;
};

TEST_P(Contrast, TextsIconsAndTheNewUpdateStripeStandOutFromTheirBackgrounds) {
  // Row 2 comes in ann's update, not seen yet: its cells carry the stripe.
  const std::string file = listdir + "contrast.qns";
  engine_test::spit(file, test_support::posted_list_xml(1, 31, "Contrast", "editor", 2));
  ASSERT_TRUE(app->OpenDocumentFile(file));
  CKDListFrame* frame = test_support::NewestListFrame();
  ASSERT_NE(frame, nullptr);
  frame->resize(1400, 700);
  frame->show();
  QApplication::processEvents();
  CKDGridWindow* window = test_support::GridWindowOf(*frame);
  ASSERT_NE(window, nullptr);
  const QImage shot = frame->grab().toImage();

  ExpectTabsReadable(shot, frame->head(), frame);
  ExpectToolBarReadable(shot, frame);
  ExpectNothingCut(frame);
  struct Seen {
    std::string what;
    QRect where;
  };
  std::vector<Seen> texts;
  for (QLabel* l : frame->head()->findChildren<QLabel*>())
    if (l->isVisible() && l->text() == "Title:") texts.push_back({"the Title label", In(l, frame)});
  texts.push_back({"the grid's header", In(&window->header(), frame)});
  EXPECT_GE(window->header().height(),
            QFontMetrics(window->style().get_font(sk::HeaderFont)).height())
      << "the grid's captions are cut";
  CKDGrid& grid = window->grid();
  const int name = grid.FieldToVield(0);
  ASSERT_GE(name, 0);
  GRect cell;
  ASSERT_TRUE(grid.GetCellRect(0, name, cell));
  const QPoint origin = window->viewport()->mapTo(frame, QPoint(0, 0));
  texts.push_back({"a cell", QRect(cell.left, cell.top, cell.right - cell.left,
                                   cell.bottom - cell.top).translated(origin)});
  for (const Seen& s : texts) EXPECT_GE(TextContrast(shot, s.where), kTextContrast) << s.what;

  // The stripe at the left of the new row's cell, against the cell.
  const int line = grid.RowToLine(1);
  ASSERT_GE(line, 0);
  ASSERT_TRUE(grid.GetCellRect(line, name, cell));
  const int mid = (cell.top + cell.bottom) / 2;
  const QColor stripe = shot.pixelColor(origin + QPoint(cell.left + 1, mid));
  const QColor inside = shot.pixelColor(origin + QPoint(cell.right - 3, mid));
  EXPECT_GE(ContrastRatio(stripe, inside), kMarkContrast)
      << stripe.name().toStdString() << " on " << inside.name().toStdString();

  // My Lists: its tabs, tool bar and page.
  auto* dir = qobject_cast<CKDDirFrame*>(host->ShowDirectoryWindow());
  ASSERT_NE(dir, nullptr);
  dir->resize(1000, 600);
  dir->show();
  QApplication::processEvents();
  const QImage dir_shot = dir->grab().toImage();
  CKDHead* head = dir->head();
  ASSERT_NE(head, nullptr);
  ExpectTabsReadable(dir_shot, head, dir);
  ExpectToolBarReadable(dir_shot, dir);
  ExpectNothingCut(dir);
  EXPECT_GE(TextContrast(dir_shot, In(head->Page(head->shown_page()), dir)), kTextContrast)
      << "My Lists' page";
  // Its links, each where its text shows on one line.
  int links = 0;
  for (QTextBrowser* pane : head->Page(head->shown_page())->findChildren<QTextBrowser*>()) {
    if (!pane->isVisible()) continue;
    QTextDocument* doc = pane->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (!f.charFormat().isAnchor()) continue;
        QTextCursor cursor(doc);
        cursor.setPosition(f.position());
        const QRect from = pane->cursorRect(cursor);
        cursor.setPosition(f.position() + f.length());
        const QRect to = pane->cursorRect(cursor);
        if (from.top() != to.top()) continue;
        const QPoint at = pane->viewport()->mapTo(dir, QPoint(0, 0));
        ++links;
        EXPECT_GE(TextContrast(dir_shot, QRect(from.left() + 1, from.top(), to.left() - from.left() - 2,
                                               from.height()).translated(at)),
                  kTextContrast)
            << "the link " << f.text().toStdString();
      }
    }
  }
  EXPECT_GT(links, 0);
}

// The pop-up notice's border is a boundary: at 3:1 against the notice's
// own ground inside and against the windows it shows over.
TEST_P(Contrast, ThePopUpNoticesBorderStandsOut) {
  ASSERT_TRUE(ShowTrayMessage("<b>Groceries</b> was posted.", 0, 0));
  CTrayMessageWnd* notice = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* n = dynamic_cast<CTrayMessageWnd*>(w)) notice = n;
  ASSERT_NE(notice, nullptr);
  const QImage shot = notice->grab().toImage();
  const QColor window = QApplication::palette().color(QPalette::Window);
  const QColor inside = Background(shot, shot.rect().adjusted(2, 2, -2, -2));
  const int mid_y = shot.height() / 2;
  const int mid_x = shot.width() / 2;
  for (const QPoint at : {QPoint(0, mid_y), QPoint(shot.width() - 1, mid_y), QPoint(mid_x, 0),
                          QPoint(mid_x, shot.height() - 1)}) {
    const QColor border(Opaque(shot.pixel(at)));
    EXPECT_GE(ContrastRatio(border, inside), kMarkContrast)
        << border.name().toStdString() << " on " << inside.name().toStdString();
    EXPECT_GE(ContrastRatio(border, window), kMarkContrast)
        << border.name().toStdString() << " by " << window.name().toStdString();
  }
  CloseTrayMessages();
}

// The completion drop-down's frame is a boundary too: typing a name's
// first letters drops it over the dialog.
TEST_P(Contrast, TheCompletionListsFrameStandsOut) {
  class Names : public CAutoCompleter {
   protected:
    void FillCandidates(CAcListBox& list, const std::string& token, int) override {
      for (const char* n : {"anna@example.com", "anne@example.com"})
        if (std::string(n).rfind(token, 0) == 0) list.addItem(QString::fromLatin1(n));
    }
  } completer;
  QDialog dialog;
  auto* edit = new QLineEdit;
  (new QVBoxLayout(&dialog))->addWidget(edit);
  QObject::connect(edit, &QLineEdit::textEdited, [&] { completer.OnEditChange(); });
  completer.Attach(edit);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  edit->setFocus();
  QTest::keyClicks(edit, "an");
  ASSERT_TRUE(completer.dropped());
  const QImage shot = completer.list()->grab().toImage();
  const QColor window = dialog.palette().color(QPalette::Window);
  const QColor inside = Background(shot, shot.rect().adjusted(2, 2, -2, -2));
  const QColor border(Opaque(shot.pixel(0, shot.height() / 2)));
  EXPECT_GE(ContrastRatio(border, inside), kMarkContrast)
      << border.name().toStdString() << " on " << inside.name().toStdString();
  EXPECT_GE(ContrastRatio(border, window), kMarkContrast)
      << border.name().toStdString() << " by " << window.name().toStdString();
  completer.Attach(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Palettes, Contrast, ::testing::Values(Desktop::kLight, Desktop::kDarker),
                         [](const auto& info) {
                           return info.param == Desktop::kLight ? "Light" : "Darker";
                         });

}  // namespace
