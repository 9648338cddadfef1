// The about box, the get-list dialog, and the shell's host that runs the
// about box, the options sheet and the log viewer.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "client/ccore/MRequest.h"
#include "client/kd/docs/DocsDialogHost.h"
#include "client/kd/docs/KDAboutBox.h"
#include "client/kd/docs/KDLogDialog.h"
#include "tests/kd/docs/dialogs_support.h"

namespace {

using dialogs_test::Answers;
using dialogs_test::DialogsTest;
using dialogs_test::text_of;

// ------------------------------------------------------------ about, get list

TEST_F(DialogsTest, AboutBoxFillsTheProgramsFacts) {
  CKDAboutBox box;
  EXPECT_FALSE(box.Prepare());
  std::string about = text_of(box.GetDlgItem(kIdAboutText));
  for (std::string want : {std::string(GetVersionText()), std::string(GetBuildNumber()),
                           std::string(GetBuildConfiguration()), std::string(GetBuildDate()),
                           "kd-linux-release-" + std::string(GetVersionText()),
                           std::string("Quarnel Desktop Software"), std::string(qVersion())})
    EXPECT_NE(about.find(want), std::string::npos) << want << " in " << about;
  EXPECT_EQ(about.find('$'), std::string::npos) << about;
  EXPECT_EQ(client_name(), "kd-linux-release-" + std::string(GetVersionText()));
  EXPECT_EQ(text_of(box.GetDlgItem(kIdAboutThanks)), theSysCatalog().Lookup("THANKS"));
}

TEST_F(DialogsTest, GetListReadsBothFieldsAfterOk) {
  CKDGetListDlg dlg;
  dlg.m_email = "ann@example.com";
  QTimer::singleShot(0, &dlg, [&] {
    EXPECT_EQ(dlg.email_edit()->text(), "ann@example.com");
    // The address is known: typing names the list.
    EXPECT_EQ(dlg.focusWidget(), dlg.refname_edit());
    QTest::keyClicks(dlg.focusWidget(), "Team-Tasks");
    dlg.email_edit()->setText("bob@example.com");
    qobject_cast<QPushButton*>(FindControl(&dlg, IDOK))->click();
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_email, "bob@example.com");
  EXPECT_EQ(dlg.m_refname, "Team-Tasks");
}

// The shell's About, Options and View Log reach these dialogs; the host
// takes the mailed copies of the log with it.
TEST_F(DialogsTest, TheShellsHostRunsTheDialogs) {
  Answers answers;
  answers.answer(kTemplateAbout, IDOK).answer(214, IDCANCEL).answer(kTemplateLogDialog, IDOK);
  std::string copy;
  {
    KDDocsDialogHost host;
    host.About(nullptr);
    host.Options(nullptr);
    host.ViewLog(nullptr);
    ASSERT_EQ(answers.asked().size(), 3u);
    EXPECT_EQ(answers.asked()[0].id, kTemplateAbout);
    EXPECT_NE(answers.asked()[0].text.find("kd-linux-release-"), std::string::npos);
    EXPECT_EQ(answers.asked()[1].id, 214);
    EXPECT_EQ(answers.asked()[1].caption, "Options");
    EXPECT_EQ(answers.asked()[2].id, kTemplateLogDialog);
    copy = WriteLogMailCopy();
    ASSERT_FALSE(copy.empty());
    EXPECT_TRUE(std::filesystem::exists(copy));
  }
  EXPECT_FALSE(std::filesystem::exists(copy));
}

}  // namespace
