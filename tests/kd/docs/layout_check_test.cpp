// Every dialog, sheet page, wizard page and box the program shows, at the
// default font and at one and a half times its size: each shown, and each
// label, button, check box, radio button and combo box must show its whole
// text (tests/support/clipped_texts.h); no two of a page's labels, buttons,
// group boxes and tabs share a mnemonic. And the wizard's pages take
// typing in their first empty field.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/VSpec.h"
#include "client/kd/people/KDAddrBook.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/net/VersionCheckDlg.h"
#include "client/kd/docs/AccountDlgs.h"
#include "client/kd/docs/AccountWizard.h"
#include "client/kd/docs/KDAboutBox.h"
#include "client/kd/docs/KDAddColumnDlg.h"
#include "client/kd/docs/KDColumnDlgs.h"
#include "client/kd/docs/KDLogDialog.h"
#include "client/kd/docs/KDOptions.h"
#include "client/kd/docs/KDPageDialogs.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "tests/kd/docs/account_fixture.h"
#include "tests/kd/docs/add_column_site.h"
#include "tests/support/clipped_texts.h"
#include "tests/support/mnemonics.h"

namespace {

using test_support::DescribeClippedTexts;
using test_support::FindClippedTexts;

// One thing the program shows: made, then each of its pages in turn.
struct Shown {
  // Heads the entries of a report together with the page number, which counts from 0.
  const char* name;
  // Builds a new dialog at each call, so no test or font size sees the state another one left. The
  // caller owns the result.
  std::function<std::unique_ptr<QDialog>()> make;
  // Shows page i (from 0) and returns true, or false past the last page.
  std::function<bool(QDialog&, int)> page;
};

// For a dialog without pages to turn: page 0 is what show() already brought up, and the false for
// page 1 ends the caller's loop after one round.
bool one_page(QDialog&, int i) { return i == 0; }

// The loops below only call show(), so a dialog that needs Prepare first gets it here, while its
// type is still known. Ownership passes through to the caller as a plain QDialog.
std::unique_ptr<QDialog> prepared(std::unique_ptr<CKDDialog> dlg) {
  dlg->Prepare();
  return dlg;
}

// Runs each of its tests once per font factor. The font belongs to the whole application, so it is
// changed in SetUp and has to be put back in TearDown.
class LayoutCheck : public qtest::AccountFixture,
                    public ::testing::WithParamInterface<double> {
 protected:
  void SetUp() override {
    qtest::AccountFixture::SetUp();
    m_font = QApplication::font();
    QFont scaled = m_font;
    // A factor of 1.5 turns a 10 point font into 15 points; 1.0 leaves the size as it was.
    scaled.setPointSizeF(m_font.pointSizeF() * GetParam());
    QApplication::setFont(scaled);
    // A failed assertion here skips the test body, but TearDown still runs; that is why m_font is
    // saved above and not after this line.
    ASSERT_TRUE(vspec_registry().load("viewers-0409.xml", QUARNEL_SOURCE_DATA_DIR));
    Account* a = add_account("Team lists at work", "https://lists.example.com/", "pat@example.com",
                             "pw");
    // The id is kept instead of the pointer; the dialogs that need an account take the id or look
    // the account up by it.
    m_account = a->id;
  }
  void TearDown() override {
    // Without this the next test would read the enlarged font as the default and scale it once
    // more, 10 points to 15 and then to 22.5.
    QApplication::setFont(m_font);
    qtest::AccountFixture::TearDown();
  }

  // What is cut in the window as shown, page by page.
  std::string check(QDialog& dlg, const Shown& s) {
    // Findings are gathered as text and not asserted one by one, so a single run names the cut
    // texts of all pages.
    std::string report;
    dlg.show();
    for (int i = 0; s.page(dlg, i); ++i) {
      // Lets the event loop run for a moment, so that the page just turned to is laid out before
      // its widgets are measured.
      QTest::qWait(10);
      std::vector<test_support::ClippedText> cut = FindClippedTexts(&dlg);
      if (!cut.empty())
        report += std::string(s.name) + " page " + std::to_string(i) + ":\n" +
                  DescribeClippedTexts(cut);
    }
    dlg.hide();
    return report;
  }

  std::vector<Shown> everything() {
    // The makers run after this function has returned, so they capture copies of these pointers
    // and of the id, never references to the locals. What the pointers lead to lives as long as
    // the fixture.
    FakeSite* site = &m_site;
    const int32_t account = m_account;
    AccountSet* set = &accounts();
    return {
        {"Options", [] { return std::make_unique<CKDOptionsSheet>(214); },
         [](QDialog& d, int i) {
           // The cast holds because a page function is only handed the dialog that its own entry
           // made.
           auto& sheet = static_cast<CKDOptionsSheet&>(d);
           if (i >= sheet.tabs()->count()) return false;
           sheet.SetActivePage(i);
           return true;
         }},
        {"About", [] { return prepared(std::make_unique<CKDAboutBox>()); }, one_page},
        {"Log", [] { return prepared(std::make_unique<CKDLogDialog>()); }, one_page},
        {"Add Column", [site] { return prepared(std::make_unique<CKDAddColumnDlg>(*site)); },
         one_page},
        {"Rename Column",
         [] { return prepared(std::make_unique<CKDRenameColumnDlg>(CKDRenameColumnDlg::kRename)); },
         one_page},
        {"New Column Name",
         [] { return prepared(std::make_unique<CKDRenameColumnDlg>(CKDRenameColumnDlg::kNewName)); },
         one_page},
        {"Sort", [] { return std::make_unique<CKDSortDlg>(); }, one_page},
        {"Go To Line", [] { return std::make_unique<CGotoLineDlg>(); }, one_page},
        {"Message text",
         [] { return prepared(std::make_unique<CKDMsgtextDlg>(nullptr, "Message to the users")); },
         one_page},
        {"Reference", [] { return prepared(std::make_unique<CKDRefchangeDlg>()); }, one_page},
        {"Get List", [] { return std::make_unique<CKDGetListDlg>(); }, one_page},
        {"Users", [] { return prepared(std::make_unique<CKDUserPickerDlg>(
                           nullptr, std::vector<AddrBookUser>{}, 0)); },
         one_page},
        {"Accounts (choose)",
         [set] { return prepared(std::make_unique<CKDChooseAccountDlg>(*set, true)); }, one_page},
        {"Accounts (manage)",
         [set] { return prepared(std::make_unique<CKDChooseAccountDlg>(*set, false)); },
         one_page},
        {"Edit Account",
         [set, account] {
           // Looked up when the dialog is made, not when the table is built. The account from
           // SetUp must still be stored then, since the result is dereferenced at once.
           return prepared(std::make_unique<CKDEditAccountDlg>(*set->find_account(account)));
         },
         one_page},
        {"Enter Password",
         [account] { return prepared(std::make_unique<CKDAskPasswordDlg>(nullptr, account)); },
         one_page},
        {"Checking", [account] { return std::make_unique<CKDAcctWizChecking>(account); },
         one_page},
        {"Account and Server Check",
         [account] { return std::make_unique<CKDCheckAccountDlg>(account); }, one_page},
        {"Quick Account Setup",
         [] { return prepared(std::make_unique<CKDAccountWizard>(nullptr)); },
         [](QDialog& d, int i) {
           // The page number in a report is the place in this array: "page 4" is kPageDetails. The
           // pages are jumped to directly, without going through Next, and a new wizard page is
           // checked only once it is added here.
           const int pages[] = {kPageStart,    kPageStartSniff, kPageGetService, kPageCheckMail,
                                kPageDetails,  kPageCheckFailed, kPageJunkMail,  kPageNewPassword,
                                kPageFinish,   kPageCancelled};
           if (i >= static_cast<int>(std::size(pages))) return false;
           // The result is passed on, so a false from SetActivePage ends the caller's loop just as
           // running off the array does.
           return static_cast<CKDWizardSheet&>(d).SetActivePage(pages[i]);
         }},
        {"Message box",
         [] {
           return prepared(std::make_unique<CKDMessageBox>(
               0, nullptr, "<P>Quarnel couldn't open the list file.</P>", "Quarnel",
               MB_YESNOCANCEL | MB_ICONQUESTION));
         },
         one_page},
        {"Warning box",
         [] {
           return prepared(std::make_unique<CKDWarningBox>(
               nullptr, 4500, "<P>The list has changes that are not posted yet.</P>",
               MB_OKCANCEL | MB_ICONEXCLAMATION));
         },
         one_page},
        {"Version check", [] { return std::make_unique<CKDVersionCheckDlg>(); }, one_page},
    };
  }

  // Lent to the Add Column dialog by reference, so it must outlive that dialog; the tests destroy
  // each dialog within their loop.
  FakeSite m_site;
  int32_t m_account = 0;
  QFont m_font;
};

// A dialog that cannot be made stops the test, while cut texts are only added to the report, which
// is compared once at the end. The trace names the dialog in whatever fails on the way.
TEST_P(LayoutCheck, EveryTextOfEveryDialogIsShownWhole) {
  std::string report;
  for (const Shown& s : everything()) {
    SCOPED_TRACE(s.name);
    std::unique_ptr<QDialog> dlg = s.make();
    ASSERT_NE(dlg, nullptr);
    report += check(*dlg, s);
    // The table hands out plain QDialogs, so the type is asked at run time. A dialog that has not
    // ended yet is cancelled before the unique_ptr destroys it at the end of the round.
    if (auto d = dynamic_cast<CKDDialog*>(dlg.get()); d != nullptr && !d->ended())
      d->EndDialog(IDCANCEL);
  }
  EXPECT_EQ(report, "");
}

// Goes through the same table as the test above, but turns the pages without waiting, because a
// mnemonic is part of the text and does not depend on the layout.
TEST_P(LayoutCheck, NoTwoFieldsOfADialogPageShareAMnemonic) {
  std::string report;
  for (const Shown& s : everything()) {
    std::unique_ptr<QDialog> dlg = s.make();
    ASSERT_NE(dlg, nullptr) << s.name;
    dlg->show();
    for (int i = 0; s.page(*dlg, i); ++i) {
      // Collected anew after each page turn, so a letter counts as shared only within what one
      // page gives.
      const std::string clash = test_support::MnemonicClashes(test_support::MnemonicTexts(dlg.get()));
      if (!clash.empty()) report += std::string(s.name) + " page " + std::to_string(i) + ":\n" + clash;
    }
    dlg->hide();
    if (auto d = dynamic_cast<CKDDialog*>(dlg.get()); d != nullptr && !d->ended())
      d->EndDialog(IDCANCEL);
  }
  EXPECT_EQ(report, "");
}

TEST_P(LayoutCheck, TheDesktopsOwnBoxShowsItsTextWhole) {
  // The HTML box of the desktop (every question goes through the prompter).
  prompter.handle([&](const PromptRequest&, const std::function<int()>& show) {
    std::string report;
    // Has to be set before show(), which returns only when the box is gone: the timer fires in the
    // box's own event loop. Report may be captured by reference for the same reason, as this frame
    // is still alive then.
    QTimer::singleShot(50, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (box == nullptr) {
        report = "no box showing";
        return;
      }
      // Measured before the box is dismissed; dismissing it is what lets show() return.
      report = DescribeClippedTexts(FindClippedTexts(box));
      if (auto b = qobject_cast<QMessageBox*>(box)) b->reject();
      else box->close();
    });
    int code = show();
    EXPECT_EQ(report, "");
    // HtmlMessageBox is waiting for the box's answer, so the code is handed on to it.
    return code;
  });
  HtmlMessageBox(nullptr, "<P>Quarnel couldn't reach the list server at lists.example.com.</P>",
                 "Quarnel", MB_ABORTRETRYIGNORE | MB_ICONHAND, 1);
}

// Gives each TEST_P above two runs, one per factor.
INSTANTIATE_TEST_SUITE_P(Fonts, LayoutCheck, ::testing::Values(1.0, 1.5),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so "1.5"
                           // itself cannot be used. Comparing with == is exact here, as the
                           // parameter is the very constant listed above.
                           return std::string(info.param == 1.0 ? "Default" : "OneAndAHalf");
                         });

// A fixture of its own, without the font parameter, so the typing test runs once at the default
// font.
class WizardFocus : public qtest::AccountFixture {};

// What a person types after each page comes up lands in the first field.
TEST_F(WizardFocus, TypingGoesIntoTheFirstEmptyField) {
  CKDAccountWizard w(nullptr, nullptr, docs_app());
  w.Prepare();
  w.show();
  // Keys go to the focus widget, and there is one only while a window of the application is
  // active; hence the wait before the first click.
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  // Fetched once from the wizard itself and used on several pages.
  auto next = qobject_cast<QPushButton*>(w.GetDlgItem(kIdWizNext));
  QTest::mouseClick(next, Qt::LeftButton);  // signed up: check the e-mail
  QTest::mouseClick(next, Qt::LeftButton);  // it came
  ASSERT_EQ(w.active_page()->template_id(), kPageDetails);
  // The keys go to whatever has the focus, and the field is then read by its id. Typing straight
  // into the field would pass even if the page had put the focus elsewhere.
  QTest::keyClicks(QApplication::focusWidget(), "pat@example.com");
  auto email = qobject_cast<QLineEdit*>(w.active_page()->Item(kIdWizEmail));
  EXPECT_EQ(email->text(), "pat@example.com");
  // Covers the tab order too: one Tab from the e-mail must reach the password.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClicks(QApplication::focusWidget(), "secret");
  EXPECT_EQ(qobject_cast<QLineEdit*>(w.active_page()->Item(kIdWizPassword))->text(), "secret");

  // Back and again: the e-mail is filled, so the next empty field (the
  // server's address, when none is set) or else the first takes the typing.
  QTest::mouseClick(qobject_cast<QPushButton*>(w.GetDlgItem(kIdWizBack)), Qt::LeftButton);
  QTest::mouseClick(next, Qt::LeftButton);
  ASSERT_EQ(w.active_page()->template_id(), kPageDetails);
  auto* focus = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(focus, nullptr);
  // Which of the two holds depends on whether a server address is already filled in, so both are
  // accepted.
  EXPECT_TRUE(focus->text().isEmpty() || focus == email);
  w.EndDialog(IDCANCEL);
}

}  // namespace
