// The template-elements dialog as a user sees it, under a real X server
// (xvfb-run, xcb): photographed into build/screenshots/, with every label
// whole inside its check box and the question drawn.
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/kd/docs/KDWhatTemplateDlg.h"
#include "tests/kd/docs/opening_support.h"
#include "tests/support/screenshot.h"

namespace {

class WhatTemplateScreen : public qtest::OpeningTest {};

TEST_F(WhatTemplateScreen, LabelsFitTheirBoxes) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  KListClaim list = new_list("Club Outing Template", {{"tents", "four"}, {"stoves"}});
  for (int i = 0; i < 30; ++i)
    list->add_user("someone.with.a.long.name" + std::to_string(i) + "@example.com", "", role_editor);
  list->set_visitor_access(2, 1, 0);
  CKDWhatTemplateDlg dlg(list.get());
  ASSERT_FALSE(dlg.Prepare());
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QTest::qWait(100);
  QImage image = dlg.grab().toImage();
  EXPECT_TRUE(test_support::save_screenshot(image, "what_template.png"));

  // The fitted labels and the fixed one (the policy's is not fitted: it is
  // short).
  for (int id : {kIdWhatUsers, kIdWhatStructure, kIdWhatData, kIdWhatRemember}) {
    QCheckBox* box = dlg.check(id);
    SCOPED_TRACE(box->text().toStdString());
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    EXPECT_LE(box->fontMetrics().horizontalAdvance(box->text()), text.width());
  }
  EXPECT_NE(dlg.check(kIdWhatUsers)->text().indexOf("..."), -1);
  // The question pane is drawn: more than a flat background.
  std::set<QRgb> seen;
  QWidget* pane = dlg.GetDlgItem(kIdWhatPane);
  QRect r(pane->mapTo(&dlg, QPoint(0, 0)), pane->size());
  r = r.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) seen.insert(image.pixel(x, y));
  EXPECT_GT(seen.size(), 4u);
  dlg.EndDialog(IDCANCEL);
}

}  // namespace
