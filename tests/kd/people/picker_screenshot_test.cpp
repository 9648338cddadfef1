// The user picker as a user sees it, under a real X server (xvfb-run,
// xcb): photographed into build/screenshots/ and checked for its wells,
// their labels and the people to pick from.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/kd/people/KDAddrBook.h"
#include "client/kd/people/UserList.h"
#include "tests/kd/kd_test_dir.h"
#include "tests/support/screenshot.h"

namespace {

using test_support::colours_in;

QRect in_dialog(QWidget* dlg, QWidget* w) {
  return QRect(w->mapTo(dlg, QPoint(0, 0)), w->size());
}

TEST(Screenshots, UserPicker) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  ensure_thread_record();
  theUserList().Add(UserSpec("lee@example.com", "Ann Lee"));
  theUserList().Add(UserSpec("bob@example.com", ""));
  const std::vector<AddrBookUser> current = {
      {UserSpec("mia@example.com", "Mia Berg"), kRoleManager},
      {UserSpec("ren@example.com", ""), kRoleReader}};
  CKDUserPickerDlg dlg(nullptr, current, kRoleEditor);
  EXPECT_FALSE(dlg.Prepare());
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QTest::qWait(100);
  const QImage image = dlg.grab().toImage();
  EXPECT_TRUE(test_support::save_screenshot(image, "user_picker.png"));

  std::set<std::string> labels;
  for (QLabel* l : dlg.findChildren<QLabel*>())
    if (l->isVisible()) labels.insert(l->text().toStdString());
  for (const char* want : {"Managers:", "Editors:", "Readers:"})
    EXPECT_EQ(labels.count(want), 1u) << want;
  EXPECT_EQ(dlg.windowTitle(), "Select List Users");
  EXPECT_EQ(dlg.people()->count(), 2);
  EXPECT_EQ(dlg.well(kRoleManager)->toPlainText(), "Mia Berg <mia@example.com>\n");
  EXPECT_EQ(dlg.focusWidget(), dlg.well(kRoleEditor));
  // The wells and the list are drawn with their texts.
  EXPECT_GT(colours_in(image, in_dialog(&dlg, dlg.people())), 4);
  EXPECT_GT(colours_in(image, in_dialog(&dlg, dlg.well(kRoleManager))), 4);
  for (int role : {kRoleManager, kRoleEditor, kRoleReader})
    EXPECT_TRUE(dlg.rect().contains(in_dialog(&dlg, dlg.well(role)))) << role;
}

}  // namespace
