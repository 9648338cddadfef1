// The template-elements dialog offscreen: which parts can be checked,
// the bits OK gives, and the labels lengthened with what the template
// holds.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/kd/docs/KDWhatTemplateDlg.h"
#include "platform/HtmlPane.h"
#include "tests/kd/docs/opening_support.h"
#include "tests/support/clipped_texts.h"

namespace {

// Drives the template-elements dialog over lists built for each test and checks its check boxes,
// its OK button and its labels. A test makes a list, constructs the dialog on the raw pointer, and
// calls Prepare before it shows the dialog or reads anything from it. The list is declared before
// the dialog, so it is destroyed after it. Results are read from the widgets, from content(), or
// from chosen() once OK has ended the dialog.
class WhatTemplate : public qtest::OpeningTest {
 protected:
  // Columns Name and Note, two rows, users and visitors when asked.
  KListClaim make(const std::string& title, int users, bool visitors) {
    KListClaim list = new_list(title, {{"eggs"}, {"tea"}});
    for (int i = 0; i < users; ++i)
      list->add_user("member" + std::to_string(i) + "@example.com", "", role_editor);
    if (visitors) list->set_visitor_access(3, 0, 0);
    return list;
  }
  // The point near the left edge stays on the box however short its label is. A click on a
  // disabled box changes nothing, so structure must be on before data is clicked.
  void click(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  }
};

TEST_F(WhatTemplate, EnablingRules) {
  KListClaim list = make("Plain Template", 0, false);
  CKDWhatTemplateDlg dlg(list.get());
  dlg.Prepare();
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QCheckBox* users = dlg.check(kIdWhatUsers);
  QCheckBox* structure = dlg.check(kIdWhatStructure);
  QCheckBox* data = dlg.check(kIdWhatData);
  QCheckBox* policy = dlg.check(kIdWhatPolicy);
  QCheckBox* remember = dlg.check(kIdWhatRemember);
  // No users and no visitor access leave these two with nothing to offer.
  EXPECT_FALSE(users->isEnabled());
  EXPECT_FALSE(policy->isEnabled());
  EXPECT_TRUE(structure->isChecked());
  EXPECT_TRUE(data->isChecked());
  EXPECT_TRUE(dlg.ok_button()->isEnabled());

  click(structure);  // off: data goes with it
  EXPECT_FALSE(structure->isChecked());
  EXPECT_FALSE(data->isChecked());
  EXPECT_FALSE(data->isEnabled());
  // With users and policy disabled and structure and data off, nothing is chosen, so there is
  // nothing to confirm or remember.
  EXPECT_FALSE(dlg.ok_button()->isEnabled());
  EXPECT_FALSE(remember->isEnabled());

  click(structure);  // on: data may be checked again
  EXPECT_TRUE(data->isEnabled());
  // Switching structure off cleared data's check, and switching it on again does not bring the
  // check back.
  EXPECT_FALSE(data->isChecked());
  EXPECT_TRUE(dlg.ok_button()->isEnabled());
  EXPECT_TRUE(remember->isEnabled());
  dlg.EndDialog(IDCANCEL);
}

TEST_F(WhatTemplate, RowsWithoutColumnsLeaveDataDisabled) {
  KListClaim list = make("Bare Template", 1, true);
  // With both columns in state 2 the structure drops out of content(), and the data goes with it
  // although the list still has two rows.
  list->set_col_state(0, 2);
  list->set_col_state(1, 2);
  CKDWhatTemplateDlg dlg(list.get());
  dlg.Prepare();
  EXPECT_EQ(dlg.content(), TMPL_USERS | TMPL_VISITORS);
  EXPECT_FALSE(dlg.check(kIdWhatData)->isEnabled());
  EXPECT_FALSE(dlg.check(kIdWhatData)->isChecked());
  EXPECT_FALSE(dlg.check(kIdWhatStructure)->isEnabled());
  dlg.EndDialog(IDCANCEL);
}

TEST_F(WhatTemplate, TheBitsOkGives) {
  struct Case {
    bool users, structure, data, policy, remember;
    // The sum of users 2, structure 4, data 8, policy 16 and remember 1: structure with data gives
    // 4 + 8 = 12, structure with remember 4 + 1 = 5.
    int bits;
  };
  const std::vector<Case> cases = {
      {true, false, false, false, false, 2},   {false, true, false, false, false, 4},
      {false, true, true, false, false, 12},   {false, false, false, true, false, 16},
      {false, true, false, false, true, 5},    {true, true, true, true, true, 31},
  };
  KListClaim list = make("Full Template", 2, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    CKDWhatTemplateDlg dlg(list.get());
    dlg.Prepare();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.content(), 2 | 4 | 8 | 16);
    // Structure before data: data is enabled only with it.
    const std::vector<std::pair<int, bool>> wanted = {
        {kIdWhatUsers, c.users},   {kIdWhatStructure, c.structure}, {kIdWhatData, c.data},
        {kIdWhatPolicy, c.policy}, {kIdWhatRemember, c.remember}};
    // Each box is read at its own turn, because an earlier click can change it: switching
    // structure off also clears data, which then needs no click. Remember comes last, as it is
    // enabled only while something is chosen.
    for (auto [id, on] : wanted)
      if (dlg.check(id)->isChecked() != on) click(dlg.check(id));
    QTest::mouseClick(dlg.ok_button(), Qt::LeftButton);
    ASSERT_TRUE(dlg.ended());
    EXPECT_EQ(dlg.end_code(), IDOK);
    EXPECT_EQ(dlg.chosen(), c.bits);
  }
}

TEST_F(WhatTemplate, LabelsNameWhatTheTemplateHolds) {
  KListClaim list = make("Shop <1> Template", 40, true);
  // The 1 is the remember bit. The choice is stored before the dialog is made, so that Prepare
  // finds it.
  ASSERT_TRUE(dir().set_template(list->get_destid(), 1 | TMPL_USERS));
  CKDWhatTemplateDlg dlg(list.get());
  dlg.Prepare();
  const std::string users = dlg.check(kIdWhatUsers)->text().toStdString();
  // rfind from position 0 tests for a prefix. Forty addresses are too many for the label, so it
  // starts with member0, ends in "...)" and never reaches member39.
  EXPECT_EQ(users.rfind("Users (member0@example.com", 0), 0u) << users;
  EXPECT_NE(users.find("...)"), std::string::npos) << users;
  EXPECT_EQ(users.find("member39"), std::string::npos) << users;
  EXPECT_EQ(dlg.check(kIdWhatStructure)->text().toStdString(), "Structure (Name, Note)");
  EXPECT_EQ(dlg.check(kIdWhatPolicy)->text().toStdString().rfind("Publishing policy (anyone can read", 0), 0u);
  // The remembered choice, limited to what there is.
  EXPECT_TRUE(dlg.check(kIdWhatRemember)->isChecked());
  EXPECT_TRUE(dlg.check(kIdWhatUsers)->isChecked());
  EXPECT_FALSE(dlg.check(kIdWhatStructure)->isChecked());
  auto* pane = qobject_cast<QTextBrowser*>(dlg.GetDlgItem(kIdWhatPane));
  ASSERT_NE(pane, nullptr);
  // The title must come through the pane's rich text literally, with <1> not taken for markup.
  EXPECT_NE(pane->toPlainText().toStdString().find("\"Shop <1> Template\""), std::string::npos)
      << pane->toPlainText().toStdString();
  dlg.EndDialog(IDCANCEL);
}

// Its labels, lengthened with what the template holds, are shown whole at
// the default font and at one and a half times it.
TEST_F(WhatTemplate, EveryTextIsShownWhole) {
  KListClaim list = make("Full Template", 2, true);
  const QFont normal = QApplication::font();
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    QFont f = normal;
    f.setPointSizeF(normal.pointSizeF() * scale);
    // Set before the dialog is constructed, so that its labels are fitted in this font; the inner
    // block destroys the dialog before the normal font returns.
    QApplication::setFont(f);
    {
      CKDWhatTemplateDlg dlg(list.get());
      dlg.Prepare();
      dlg.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
      // Compared as text, so that a failure prints which labels are cut.
      EXPECT_EQ(test_support::DescribeClippedTexts(test_support::FindClippedTexts(&dlg)), "");
      dlg.EndDialog(IDCANCEL);
    }
    QApplication::setFont(normal);
  }
}

}  // namespace
