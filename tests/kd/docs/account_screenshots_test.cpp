// The account dialogs as a user sees them, under a real X server (xvfb-run,
// xcb): the wizard's details page and its finish page, and the chooser in
// manage mode, photographed into build/screenshots/ and checked for what
// each must show.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/kd/docs/AccountDlgs.h"
#include "client/kd/docs/AccountWizard.h"
#include "platform/HtmlPane.h"
#include "tests/kd/docs/account_fixture.h"
#include "tests/support/screenshot.h"

namespace {

using test_support::colours_in;

// The widget's place in its window.
QRect in_window(QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

QImage photograph(QWidget& w, const char* name) { return test_support::photograph(w, name); }

class AccountScreens : public qtest::AccountFixture {};

// No login takes place: two Next clicks lead by way of the mail page to the details, and
// SetActivePage() jumps to the finish page. A failed check there points at layout or painting, not
// at the server.
TEST_F(AccountScreens, WizardDetailsAndFinish) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  CKDAccountWizard w(nullptr, nullptr, docs_app());
  w.Prepare();
  QTest::mouseClick(qobject_cast<QPushButton*>(w.GetDlgItem(kIdWizNext)), Qt::LeftButton);
  QTest::mouseClick(qobject_cast<QPushButton*>(w.GetDlgItem(kIdWizNext)), Qt::LeftButton);
  ASSERT_EQ(w.active_page()->template_id(), kPageDetails);
  auto email = qobject_cast<QLineEdit*>(w.active_page()->Item(kIdWizEmail));
  email->setText("pat@example.com");
  qobject_cast<QLineEdit*>(w.active_page()->Item(kIdWizPassword))->setText("secret");
  QImage details = photograph(w, "account_wizard_details.png");
  // The rectangle is in window coordinates, as photograph() takes the whole window. A picture that
  // failed to load would leave a nearly plain area with few colours.
  EXPECT_GT(colours_in(details, QRect(0, 0, 164, 314)), 16);  // the side picture
  EXPECT_GT(colours_in(details, in_window(email)), 4);          // the typed address
  auto next = qobject_cast<QPushButton*>(w.GetDlgItem(kIdWizNext));
  // isVisible() is true only if the window and every parent are shown too, so this also needs the
  // window to be up.
  EXPECT_TRUE(next->isVisible());
  EXPECT_TRUE(next->isEnabled());
  EXPECT_LE(in_window(next).bottom(), details.height());

  // The greeting uses the display name a login would have filled in, so it is set by hand before
  // the finish page becomes active.
  w.account().dispname = "Pat";
  w.SetActivePage(kPageFinish);
  QImage finish = photograph(w, "account_wizard_finish.png");
  HtmlPane* text = IsHtmlControl(w.active_page()->Item(kIdWizText));
  EXPECT_NE(text->toPlainText().toStdString().find("Welcome to Quarnel, Pat!"), std::string::npos)
      << text->toPlainText().toStdString();
  EXPECT_GT(colours_in(finish, in_window(text)), 4);
  auto done = qobject_cast<QPushButton*>(w.GetDlgItem(kIdWizFinish));
  EXPECT_TRUE(done->isVisible());
  // On the last page Finish takes the place of Next, and Cancel is greyed because there is nothing
  // left to call off.
  EXPECT_FALSE(w.GetDlgItem(kIdWizNext)->isVisible());
  EXPECT_FALSE(w.GetDlgItem(kIdCancel)->isEnabled());
  w.EndDialog(IDCANCEL);
}

TEST_F(AccountScreens, ChooserInManageMode) {
  add_account("Work lists", "https://lists.example.com/quarnel", "pat@example.com", "pw");
  add_account("Club", "http://127.0.0.1:8080/quarnel", "pat@club.example", "pw");
  CKDChooseAccountDlg dlg(accounts(), false, nullptr, docs_app());
  dlg.Prepare();
  QImage image = photograph(dlg, "account_chooser_manage.png");
  EXPECT_EQ(dlg.windowTitle(), "Manage Your Accounts");
  QTreeWidget* list = dlg.list();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_GT(colours_in(image, in_window(list)), 8);
  // The columns fill the list's width.
  int total = 0;
  // The sum is held against the viewport, not the list widget, whose width also counts its frame
  // and a scroll bar if one shows.
  for (int i = 0; i < 4; ++i) total += list->columnWidth(i);
  EXPECT_EQ(total, list->viewport()->width());
  // The id is printed on failure, since the loop would otherwise not tell which button is hidden
  // or reaches below the window.
  for (int id : {kIdAccountNew, kIdAccountEdit, kIdAccountRemove, kIdAccountCheck, kIdOk, kIdCancel}) {
    QWidget* b = dlg.GetDlgItem(id);
    EXPECT_TRUE(b->isVisible()) << id;
    EXPECT_LE(in_window(b).bottom(), image.height()) << id;
  }
  dlg.EndDialog(IDCANCEL);
}

}  // namespace
