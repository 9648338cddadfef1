// The log viewer, the options sheet and the about box as a user sees them,
// under a real X server (xvfb-run, xcb): each is shown, photographed into
// build/screenshots/ and checked for what the picture must hold.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "client/kd/text/TextCatalog.h"
#include "client/ccore/VSpec.h"
#include "client/kd/docs/KDAboutBox.h"
#include "client/kd/docs/KDAddColumnDlg.h"
#include "client/kd/docs/KDLogDialog.h"
#include "client/kd/docs/KDOptions.h"
#include "core/jsyslog.h"
#include "platform/HtmlPane.h"
#include "tests/kd/docs/add_column_site.h"
#include "tests/kd/docs/screen_support.h"
#include "tests/support/screenshot.h"

namespace {

using qtest::colours_in;
using qtest::photograph;



// Binary mode hands the catalog the file's bytes as they stand, and the added newline ends a last
// line that has none.
void load_catalog() {
  std::ifstream in(std::string(QUARNEL_SOURCE_DATA_DIR) + "/qnsys-0409.txt", std::ios::binary);
  theSysCatalog().LoadText(std::string(std::istreambuf_iterator<char>(in), {}) + "\n");
}

TEST(Screenshots, LogViewer) {
  // On another platform plugin the pictures would not come from the X server, so the test stops
  // before it draws.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  load_catalog();
  // The count of three below holds just when nothing logged earlier in the process is left over.
  jsyslog_clear();
  jsyslog_text(kLogNotice, "kd: startup of the log viewer's picture");
  jsyslog_text(kLogError, "ccore: the server refused the request (error 1000)");
  jsyslog_text(kLogInfo, "kd: 3 lists checked");
  CKDLogDialog dlg;
  ASSERT_FALSE(dlg.Prepare());
  QImage image = photograph(dlg, "log_viewer");
  QTreeWidget* list = dlg.list();
  // A notice, an error and an info entry were logged, so a count of 3 shows that the viewer leaves
  // out none of these levels.
  EXPECT_EQ(list->topLevelItemCount(), 3);
  // Date, time and level are shown whole.
  for (int c = 0; c < 3; ++c)
    EXPECT_GE(list->columnWidth(c),
              list->fontMetrics().horizontalAdvance(list->topLevelItem(1)->text(c)) + 8)
        << c;
  // Every column, the message's too, is on the screen and wide enough.
  EXPECT_LE(list->columnViewportPosition(3) + 100, list->viewport()->width());
  // The bound of four colours is there to catch an area that came out blank: a flat fill would not
  // pass it.
  EXPECT_GT(colours_in(image, &dlg, list), 4);
  EXPECT_GT(colours_in(image, &dlg, dlg.GetDlgItem(kIdLogPane)), 4);
  for (int id : {kIdSaveLog, kIdMailLog, kIdClearLog}) {
    QWidget* b = dlg.GetDlgItem(id);
    EXPECT_TRUE(b->isVisible());
    EXPECT_LE(b->geometry().bottom(), dlg.height());
    EXPECT_GT(colours_in(image, &dlg, b), 4);
  }
  // Leaves no entries for later tests. A failed ASSERT above returns before this line, which is
  // why the test also clears the log at its start.
  jsyslog_clear();
}

TEST(Screenshots, OptionsSheet) {
  CKDOptionsSheet sheet(214);
  QImage misc = photograph(sheet, "options_misc");
  EXPECT_GT(colours_in(misc, &sheet, sheet.misc()), 4);
  sheet.SetActivePage(1);
  // Lets the event loop lay out and paint the page just switched to before it is grabbed.
  QTest::qWait(50);
  QImage log = sheet.grab().toImage();
  EXPECT_TRUE(test_support::save_screenshot(log, "options_logging.png"));
  CKDOptionsPageLog* page = sheet.logging();
  // The four controls have different classes, and a braced list in a for loop needs one type,
  // hence the casts to QWidget*.
  for (QWidget* w : {static_cast<QWidget*>(page->file_level()), static_cast<QWidget*>(page->folder()),
                     static_cast<QWidget*>(page->host()), static_cast<QWidget*>(page->protocol())}) {
    EXPECT_TRUE(w->isVisible());
    EXPECT_GT(colours_in(log, &sheet, w), 2);
    // Inside the page, not cut off.
    QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
    // The rectangle was mapped to the page's coordinates, since geometry() would be relative to
    // the control's direct parent, which need not be the page.
    EXPECT_TRUE(page->rect().contains(r)) << w->metaObject()->className();
  }
  sheet.reject();
}

TEST(Screenshots, AboutBox) {
  load_catalog();
  CKDAboutBox box;
  ASSERT_FALSE(box.Prepare());
  QImage image = photograph(box, "about_box");
  // The result is null when the control is no HTML pane, so it is asserted before use.
  HtmlPane* text = IsHtmlControl(box.GetDlgItem(kIdAboutText));
  ASSERT_NE(text, nullptr);
  EXPECT_GT(colours_in(image, &box, text), 4);
  // Just the fixed start of the client name is looked for, so a new version number does not break
  // this test.
  EXPECT_NE(text->toPlainText().toStdString().find("kd-linux-release-"), std::string::npos);
  EXPECT_LE(box.GetDlgItem(1)->geometry().bottom(), box.height());
}


TEST(Screenshots, AddColumnAfterOneAdd) {
  load_catalog();
  // The column kinds must be in the registry before Prepare sets up the dialog.
  ASSERT_TRUE(vspec_registry().load("viewers-0409.xml", QUARNEL_SOURCE_DATA_DIR));
  FakeSite site;
  CKDAddColumnDlg dlg(site);
  ASSERT_FALSE(dlg.Prepare());
  // The click comes before the picture, so the picture shows the state after one add: the message,
  // the Close caption and the next name.
  qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdAddButton))->click();
  QImage image = photograph(dlg, "add_column");
  HtmlPane* picture = IsHtmlControl(dlg.GetDlgItem(kIdAddPicture));
  HtmlPane* pane = IsHtmlControl(dlg.GetDlgItem(kIdAddPane));
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(pane, nullptr);
  EXPECT_GT(colours_in(image, &dlg, picture), 4);  // the picture is drawn
  // Plain text drops the pane's markup, so a bold Name followed by "was added" reads as "Name was
  // added".
  EXPECT_NE(pane->toPlainText().toStdString().find("Name was added"), std::string::npos)
      << pane->toPlainText().toStdString();
  auto* close = qobject_cast<QPushButton*>(dlg.GetDlgItem(2));
  EXPECT_EQ(close->text(), "Close");
  EXPECT_GT(colours_in(image, &dlg, close), 4);
  EXPECT_LE(close->geometry().bottom(), dlg.height());
  // The add used up "Name", so the dialog now offers the next free one.
  EXPECT_EQ(dlg.names()->currentText(), "Name 2");
  for (QWidget* w : {static_cast<QWidget*>(dlg.kinds()), static_cast<QWidget*>(dlg.names()),
                     static_cast<QWidget*>(dlg.positions())})
    EXPECT_LE(w->geometry().right(), dlg.width());
  // Ends the dialog with 2, the same number as the id of its Close button.
  dlg.EndDialog(2);
}

}  // namespace
