// What a user sees of the boxes, under a real X server (xvfb-run, xcb):
// each box is shown, photographed into build/screenshots/ and checked for
// what the picture must hold.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/kd/ui/KDMessageBox.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "tests/support/screenshot.h"

namespace {

using test_support::colours_in;

// Shows the box as the user would get it and photographs it.
QImage photograph(CKDDialog& box, const char* name) {
  // ASSERT macros need a void function, so failures here are only recorded and the callers check
  // the returned image for null before they use it.
  box.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
  // Keeps the event loop running a little after the window is exposed, so that pending layout and
  // paint events are handled before the picture is taken.
  QTest::qWait(100);
  QImage image = box.grab().toImage();
  EXPECT_TRUE(test_support::save_screenshot(image, QString(name) + ".png"));
  return image;
}

TEST(Screenshots, MessageBoxWithThreeButtonsAndALongText) {
  // Ends the test under another Qt platform, such as offscreen, where no X server shows the
  // window.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  std::string text =
      "<p><b>The list \"Groceries\" has changes that are not posted.</b></p><p>";
  for (int i = 0; i < 6; ++i)
    text += "Posting sends your changes to the list server, where every "
            "member of the list receives them with their next update. ";
  text += "</p><p>Post the changes now?</p>";
  CKDMessageBox box(0, nullptr, text, "Post changes",
                    MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
  // Prepare() comes before the box is shown and its controls are looked up; the test goes on only
  // if it returns false.
  ASSERT_FALSE(box.Prepare());
  QImage image = photograph(box, "message_box_three_buttons");
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(box.height(), 200);  // grown to the text
  for (int id : {kIdYes, kIdNo, kIdCancel}) {
    QWidget* button = box.GetDlgItem(id);
    ASSERT_TRUE(button->isVisible());
    // A blank area has hardly more than its background colour, so more than four colours mean
    // something was drawn. geometry() is relative to the parent, which fits the picture for
    // controls placed directly in the box.
    EXPECT_GT(colours_in(image, button->geometry()), 4) << id;
    EXPECT_LE(button->geometry().bottom(), box.height());
  }
  HtmlPane* pane = IsHtmlControl(box.GetDlgItem(kIdText));
  EXPECT_GT(colours_in(image, pane->geometry()), 4);
  EXPECT_EQ(pane->verticalScrollBar()->maximum(), 0);  // the whole text shows
  EXPECT_GT(colours_in(image, box.GetDlgItem(kIdIcon)->geometry()), 4);
  EXPECT_EQ(box.windowTitle(), "Post changes");
}

TEST(Screenshots, WarningBoxWithItsCheckBoxAndCombo) {
  CKDWarningBox box(nullptr, 4712,
                    "<p>Removing <b>3 rows</b> cannot be undone once the list "
                    "is posted.</p>",
                    MB_OKCANCEL | MB_ICONEXCLAMATION);
  ASSERT_FALSE(box.Prepare());
  auto check = static_cast<QCheckBox*>(box.GetDlgItem(kIdRememberCheck));
  // click() emits clicked() as a user's click does, which setChecked() would not.
  check->click();
  auto combo = static_cast<QComboBox*>(box.GetDlgItem(kIdRememberCombo));
  combo->setCurrentIndex(1);
  QImage image = photograph(box, "warning_box_remember");
  ASSERT_FALSE(image.isNull());
  EXPECT_TRUE(combo->isVisible());
  EXPECT_EQ(combo->currentText(), "today");
  EXPECT_GT(colours_in(image, check->geometry()), 4);
  EXPECT_GT(colours_in(image, combo->geometry()), 4);
  // The check box's words fit beside the combo.
  EXPECT_LE(check->geometry().right(), combo->geometry().left());
  // A check box narrower than its size hint would have its label cut off.
  EXPECT_GE(check->width(), check->sizeHint().width());
  for (int id : {kIdOk, kIdCancel})
    EXPECT_GT(colours_in(image, box.GetDlgItem(id)->geometry()), 4) << id;
  // The constructor was given no title, so this is the box's own default.
  EXPECT_EQ(box.windowTitle(), "Quarnel Notice");
}

}  // namespace
