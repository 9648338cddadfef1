// Quick Account Setup: the fixed page targets, Cancel and its page, the
// clipboard's account section, and the account check against the real list
// server on 127.0.0.1 through the application's RunAccountWizard.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ccore/CredentialStore.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/docs/AccountWizard.h"
#include "client/kd/res/string_ids_accounts.h"
#include "client/kd/res/strings.h"
#include "core/Config.h"
#include "core/fileutils.h"
#include "platform/HtmlPane.h"
#include "tests/kd/docs/account_fixture.h"

namespace {

// Drives the set-up wizard by clicking its own buttons, then reads the active page's template id,
// its controls and the account set to see what each click did. The first tests build the wizard
// themselves and call Prepare() before any click. The WizardCheck tests go through
// RunAccountWizard instead, where the prompter hands the open wizard to a worker and a second
// worker handles the checking dialog that Next opens. Answers and workers must therefore be
// registered before the click or call that needs them.
class Wizard : public qtest::AccountFixture {
 protected:
  // Sends mouse events rather than calling a handler, so a greyed button stays without effect as
  // it would for a user. The id must name a push button, as the cast gives null for anything else.
  static void click(CKDDialog& dlg, int id) {
    QTest::mouseClick(qobject_cast<QPushButton*>(dlg.GetDlgItem(id)), Qt::LeftButton);
  }
  // With no active page the result is 0, so a comparison with a page id fails with a message
  // instead of reading through null.
  static int page(const CKDWizardSheet& w) {
    return w.active_page() != nullptr ? w.active_page()->template_id() : 0;
  }
  // Looks on the details page whichever page is active, so the caller checks page() first when it
  // matters that the user could see the field.
  static QLineEdit* field(const CKDWizardSheet& w, int id) {
    return qobject_cast<QLineEdit*>(w.page(kPageDetails)->Item(id));
  }
  // Returns the markup, not the plain text, so a search for characters such as < must use their
  // escaped form. Only for pages that have the kIdWizText pane.
  static std::string text(const CKDWizardSheet& w) {
    return IsHtmlControl(w.active_page()->Item(kIdWizText))->htmlText();
  }
  void set_startup(bool on) {
    get_config().set_bool(settings::kAcctWizStartup.section, settings::kAcctWizStartup.key, on);
  }
};

// Each case walks a fresh wizard from the start page, so no radio button or page history carries
// over from the case before.
TEST_F(Wizard, PagesGoWhereTheyAreFixedToGo) {
  // Steps: "n" Next, "b" Back, a number checks that radio button first.
  struct Step {
    // 0 leaves the buttons as they are. Any other id must be on the page that is active before the
    // click.
    int radio;
    char button;
    int page;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"signed up", {{0, 'n', kPageCheckMail}, {0, 'b', kPageStart}}},
      {"sign up first", {{1091, 'n', kPageGetService}, {0, 'n', kPageCheckMail}, {0, 'b', kPageStart}}},
      {"get service back", {{1091, 'n', kPageGetService}, {0, 'b', kPageStart}}},
      {"no account", {{1092, 'n', kPageCancelled}, {0, 'b', kPageStart}}},
      {"mail found", {{0, 'n', kPageCheckMail}, {0, 'n', kPageDetails}, {0, 'b', kPageCheckMail}}},
      {"junk mail",
       {{0, 'n', kPageCheckMail}, {1095, 'n', kPageJunkMail}, {0, 'b', kPageCheckMail}}},
      // Reached from the junk-mail page, Back still goes to 230.
      {"found in junk",
       {{0, 'n', kPageCheckMail}, {1095, 'n', kPageJunkMail}, {0, 'n', kPageDetails},
        {0, 'b', kPageCheckMail}}},
      {"new password mail",
       {{0, 'n', kPageCheckMail}, {1095, 'n', kPageJunkMail}, {1097, 'n', kPageNewPassword},
        {0, 'b', kPageJunkMail}, {1097, 'n', kPageNewPassword}, {0, 'n', kPageCheckMail}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKDAccountWizard w(nullptr, nullptr, docs_app());
    w.Prepare();
    ASSERT_EQ(page(w), kPageStart);
    // The start page opens with 1090 checked, which is the choice a first step with radio 0 makes.
    EXPECT_TRUE(qobject_cast<QRadioButton*>(w.active_page()->Item(1090))->isChecked());
    for (const Step& s : c.steps) {
      if (s.radio != 0)
        qobject_cast<QRadioButton*>(w.active_page()->Item(s.radio))->setChecked(true);
      click(w, s.button == 'n' ? kIdWizNext : kIdWizBack);
      // ASSERT, because the next step looks for its radio button on the page this step should have
      // reached.
      ASSERT_EQ(page(w), s.page) << s.button << " " << s.radio;
    }
  }
}

TEST_F(Wizard, EveryChoiceFitsItsPageEvenInALargeFont) {
  const QFont before = QApplication::font();
  QFont large = before;
  // A font of 10 points becomes 16. It is set before the wizard is built, so that the pages are
  // laid out with it.
  large.setPointSizeF(before.pointSizeF() * 1.6);
  QApplication::setFont(large);
  // The font belongs to the whole application. The destructor puts it back even when an ASSERT
  // leaves the test early, so later tests keep their normal size.
  struct Restore {
    QFont font;
    ~Restore() { QApplication::setFont(font); }
  } restore{before};
  CKDAccountWizard w(nullptr, nullptr, docs_app());
  w.Prepare();
  // The pages sit in the stacked widget, so its width is all that a choice can use.
  const int room = w.findChild<QStackedWidget*>()->width();
  for (int id : {kPageStart, kPageCheckMail, kPageJunkMail}) {
    CKDWizardPage* p = w.page(id);
    ASSERT_NE(p, nullptr) << id;
    // sizeHint() is the width the button needs for its text at the current font; anything over
    // room would be cut.
    for (QRadioButton* r : p->findChildren<QRadioButton*>()) {
      EXPECT_LE(r->sizeHint().width(), room) << r->text().toStdString();
      // Wrapping only moves line ends: the words are all still there.
      EXPECT_FALSE(r->text().contains(QStringLiteral("  ")));
    }
  }
  auto* last = qobject_cast<QRadioButton*>(w.page(kPageStart)->Item(1092));
  // simplified() turns the line ends put in by wrapping into single blanks, so the sentence
  // compares equal wherever it was broken.
  EXPECT_EQ(last->text().simplified(),
            QStringLiteral("I don't want to sign up for an account. I don't need to share lists."));
}

TEST_F(Wizard, CancelAsksAndMovesToTheCancelledPage) {
  CKDAccountWizard w(nullptr, nullptr, docs_app());
  w.Prepare();
  click(w, kIdWizNext);
  // The answer is scripted first because the question comes up inside the click. No leaves the
  // page as it was; Yes leads to the cancelled page, with the wizard still open until Finish.
  prompter.answer(IDS_REALLY_CANCEL_SETUP, IDNO);
  click(w, kIdCancel);
  EXPECT_EQ(page(w), kPageCheckMail);
  EXPECT_FALSE(w.ended());
  prompter.answer(IDS_REALLY_CANCEL_SETUP, IDYES);
  click(w, kIdCancel);
  EXPECT_EQ(page(w), kPageCancelled);
  EXPECT_FALSE(w.ended());
  EXPECT_FALSE(w.GetDlgItem(kIdCancel)->isEnabled());
  // A child of a window that is not shown is never visible, so the button is held to this only if
  // the wizard itself is.
  EXPECT_TRUE(w.GetDlgItem(kIdWizFinish)->isVisible() || !w.isVisible());
  click(w, kIdWizBack);
  EXPECT_EQ(page(w), kPageStart);
  EXPECT_TRUE(w.GetDlgItem(kIdCancel)->isEnabled());
}

// Three wizards run one after the other on the same stored setting: the first turns it off, the
// second only reads it, and the third has to turn it on again. The second must not press Finish,
// or the third would not start from the state the first one left.
TEST_F(Wizard, CancelledPageDecidesTheStartupSetting) {
  // No accounts: the box shows; checked, Finish turns the set-up off.
  set_startup(true);
  {
    CKDAccountWizard w(nullptr, nullptr, docs_app());
    w.Prepare();
    qobject_cast<QRadioButton*>(w.active_page()->Item(1092))->setChecked(true);
    click(w, kIdWizNext);
    auto box = qobject_cast<QCheckBox*>(w.active_page()->Item(kIdWizNoStartup));
    // isHidden() tells whether the box itself was hidden, which works even while the wizard is not
    // on the screen; isVisible() would not.
    EXPECT_FALSE(box->isHidden());
    EXPECT_FALSE(box->isChecked());
    box->setChecked(true);
    click(w, kIdWizFinish);
    // Finish on the cancelled page still answers as a cancel, so the caller does not take it for a
    // finished set-up.
    EXPECT_EQ(w.Answer(w.end_code()), IDCANCEL);
  }
  EXPECT_FALSE(GetSetting(settings::kAcctWizStartup));
  // The box shows the setting as it is.
  {
    CKDAccountWizard w(nullptr, nullptr, docs_app());
    w.Prepare();
    qobject_cast<QRadioButton*>(w.active_page()->Item(1092))->setChecked(true);
    click(w, kIdWizNext);
    EXPECT_TRUE(qobject_cast<QCheckBox*>(w.active_page()->Item(kIdWizNoStartup))->isChecked());
  }
  // With accounts the box is hidden and the setting comes back on.
  add_account("One", "http://a.example/q", "a@example.com", "pw");
  {
    CKDAccountWizard w(nullptr, nullptr, docs_app());
    w.Prepare();
    qobject_cast<QRadioButton*>(w.active_page()->Item(1092))->setChecked(true);
    click(w, kIdWizNext);
    EXPECT_TRUE(w.active_page()->Item(kIdWizNoStartup)->isHidden());
    click(w, kIdWizFinish);
  }
  EXPECT_TRUE(GetSetting(settings::kAcctWizStartup));
}

TEST_F(Wizard, ClipboardSectionStartsOnItsOwnPage) {
  // The clipboard is filled before the wizard is built, since the section decides the first page.
  // The <x> in the address tells the two uses apart: escaped in the page's HTML, unchanged in the
  // edit field.
  QGuiApplication::clipboard()->setText(QStringLiteral(
      "[Quarnel Account]\nuserid=a@example.com\npassword=pw-a\naddress=http://h.example/q?<x>\n"));
  CKDAccountWizard w(nullptr, nullptr, docs_app());
  w.Prepare();
  ASSERT_EQ(page(w), kPageStartSniff);
  EXPECT_NE(text(w).find("http://h.example/q?&lt;x&gt;"), std::string::npos) << text(w);
  EXPECT_NE(text(w).find("a@example.com"), std::string::npos);
  EXPECT_FALSE(w.GetDlgItem(kIdWizBack)->isEnabled());
  // One click is enough here: the mail page that normally comes between is skipped.
  click(w, kIdWizNext);
  ASSERT_EQ(page(w), kPageDetails);
  EXPECT_EQ(field(w, kIdWizEmail)->text(), "a@example.com");
  EXPECT_EQ(field(w, kIdWizPassword)->text(), "pw-a");
  EXPECT_EQ(field(w, kIdWizServer)->text(), "http://h.example/q?<x>");
}

TEST_F(Wizard, DetailsNeedEveryFieldAndAnEmailAddress) {
  CKDAccountWizard w(nullptr, nullptr, docs_app());
  w.Prepare();
  click(w, kIdWizNext);
  click(w, kIdWizNext);
  ASSERT_EQ(page(w), kPageDetails);
  EXPECT_EQ(field(w, kIdWizServer)->text().toStdString(), LoadString(IDS_DEFAULT_SERVER));
  QWidget* next = w.GetDlgItem(kIdWizNext);
  // Next needs text in all three fields. The server comes filled in, so here the address and the
  // password are missing; after the address is typed, the password still is.
  EXPECT_FALSE(next->isEnabled());
  field(w, kIdWizEmail)->setText("not an address");
  EXPECT_FALSE(next->isEnabled());
  field(w, kIdWizPassword)->setText("pw");
  // Enabled although the address is not one: its form is looked at only when Next is pressed,
  // which then asks IDS_INVALID_EMAIL and stays on the page.
  EXPECT_TRUE(next->isEnabled());
  field(w, kIdWizServer)->clear();
  EXPECT_FALSE(next->isEnabled());
  field(w, kIdWizServer)->setText("http://127.0.0.1:9/q");
  EXPECT_TRUE(w.GetDlgItem(kIdWizBack)->isEnabled());
  prompter.answer(IDS_INVALID_EMAIL, IDOK);
  click(w, kIdWizNext);
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].id, IDS_INVALID_EMAIL);
  EXPECT_EQ(page(w), kPageDetails);
  EXPECT_EQ(accounts().count(), 0);
}

// ------------------------------------------------------------ server

class WizardCheck : public Wizard {
 protected:
  // Runs the wizard through the application up to page 231, enters the
  // details and presses Next; then more(w) on the page it reached.
  int32_t run(const std::string& url, const std::string& password,
              const std::function<void(CKDAccountWizard&)>& more) {
    // The prompter knows the wizard by its start page's id. The worker keeps references to run's
    // arguments, so it is good only until run returns; the next run replaces it.
    prompter.on(kPageStart, [&](CKDDialog& dlg) {
      auto& w = static_cast<CKDAccountWizard&>(dlg);
      click(w, kIdWizNext);
      click(w, kIdWizNext);
      field(w, kIdWizEmail)->setText("a@example.com");
      field(w, kIdWizPassword)->setText(QString::fromStdString(password));
      field(w, kIdWizServer)->setText(QString::fromStdString(url));
      click(w, kIdWizNext);
      // By now the checking dialog has come and gone inside the click, so the account made for the
      // check must be gone whether the login worked or not.
      EXPECT_EQ(accounts().count(), 0) << "the temporary account is dropped";
      more(w);
      // The prompter reports a dialog left open as a failure, so a wizard that more() did not
      // finish is cancelled here.
      if (!w.ended()) w.EndDialog(IDCANCEL);
    });
    return app->RunAccountWizard(nullptr, nullptr);
  }
  // Lets the checking dialog run until it ends by itself, so the server's answer decides the next
  // page. Call it before run(); it then serves every later run in the test.
  void check_normally() {
    prompter.on(kTemplateAcctWizChecking, [](CKDDialog& dlg) {
      EXPECT_TRUE(qtest::pump_until([&] { return dlg.ended(); }));
    });
  }
};

TEST_F(WizardCheck, GoodLoginNamesTheAccountAndTheApplicationKeepsIt) {
  start_server("Pat");
  check_normally();
  int32_t id = run(server_url(), "pw-a", [](CKDAccountWizard& w) {
    ASSERT_EQ(page(w), kPageFinish);
    EXPECT_NE(text(w).find("Welcome to Quarnel, Pat!"), std::string::npos) << text(w);
    EXPECT_FALSE(w.GetDlgItem(kIdCancel)->isEnabled());
    click(w, kIdWizFinish);
  });
  ASSERT_NE(id, 0);
  ASSERT_EQ(accounts().count(), 1);
  Account* a = accounts().find_account(id);
  EXPECT_EQ(a->name, "Pat at Quarnel");
  EXPECT_EQ(a->dispname, "Pat");
  EXPECT_FALSE(a->temporary);
  // Saving is where the two parts separate: the name goes into the file and the password into the
  // credential store, under the account's key.
  ASSERT_TRUE(accounts().save());
  EXPECT_EQ(accounts().credentials().lookup(AccountSet::password_key(id)),
            std::optional<std::string>("pw-a"));
  std::string file = dir.read("accounts.xml");
  EXPECT_NE(file.find("Pat at Quarnel"), std::string::npos) << file;
  EXPECT_EQ(file.find("pw-a"), std::string::npos) << file;
}

TEST_F(WizardCheck, WithoutADisplayNameTheAddressNamesTheAccount) {
  // The real server's answers with the display name taken out.
  start_server("Pat");
  qtest::HttpFixture fx;
  fx.server().Post("/quarnel", [this](const httplib::Request& req, httplib::Response& res) {
    std::string answer = server->post(req.body);
    // The searched text is 11 characters long, so p + 11 is the first character of the value and
    // the next quote closes it. For dispname="Pat" with its leading blank, the quote is at p + 14
    // and 15 characters go. The search repeats until no such attribute is left.
    for (std::size_t p = answer.find(" dispname=\""); p != std::string::npos;
         p = answer.find(" dispname=\""))
      answer.erase(p, answer.find('"', p + 11) + 1 - p);
    res.set_content(answer, "text/xml");
  });
  ASSERT_TRUE(fx.start());
  check_normally();
  int32_t id = run(fx.url("/quarnel"), "pw-a", [](CKDAccountWizard& w) {
    ASSERT_EQ(page(w), kPageFinish);
    EXPECT_NE(text(w).find("Welcome to Quarnel!"), std::string::npos) << text(w);
    click(w, kIdWizFinish);
  });
  ASSERT_NE(id, 0);
  // With no display name the login address takes its place in the account's name, while dispname
  // itself stays empty.
  EXPECT_EQ(accounts().find_account(id)->name, "a@example.com at Quarnel");
  EXPECT_EQ(accounts().find_account(id)->dispname, "");
}

TEST_F(WizardCheck, FailuresShowTheirPageAndBackReturnsToTheDetails) {
  start_server("Pat");
  check_normally();
  struct Case {
    const char* name;
    std::string url, password;
    const char* expect;
  } cases[] = {
      {"bad login", server_url(), "wrong", "The login was refused"},
      {"no server", "http://127.0.0.1:" + std::to_string(qtest::closed_port()) + "/quarnel", "pw-a",
       "The server did not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases end on the same page and differ only in its text: the first reaches the server
    // with a wrong password, the second a port where nothing listens.
    int32_t id = run(c.url, c.password, [&](CKDAccountWizard& w) {
      ASSERT_EQ(page(w), kPageCheckFailed);
      EXPECT_NE(text(w).find(c.expect), std::string::npos) << text(w);
      // The failure is told on the page alone; nothing may stay behind in the wizard's errors.
      EXPECT_TRUE(w.errors().empty());
      click(w, kIdWizBack);
      EXPECT_EQ(page(w), kPageDetails);
      EXPECT_EQ(field(w, kIdWizEmail)->text(), "a@example.com");
    });
    EXPECT_EQ(id, 0);
    EXPECT_EQ(accounts().count(), 0);
  }
}

TEST_F(WizardCheck, CancelDuringTheCheckStaysOnTheDetails) {
  start_server("Pat");
  prompter.on(kTemplateAcctWizChecking, [](CKDDialog& dlg) {
    auto& c = static_cast<CKDAcctWizChecking&>(dlg);
    // A task index of 0 or more shows that the check had really been started, so Cancel stops a
    // running task and not an idle dialog.
    EXPECT_GE(c.task_index(), 0);
    click(c, kIdCancel);
  });
  int32_t id = run(server_url(), "pw-a", [](CKDAccountWizard& w) {
    // A cancelled check is not a failed one: the user is back at the fields, not on the page that
    // explains a failure.
    EXPECT_EQ(page(w), kPageDetails);
  });
  EXPECT_EQ(id, 0);
  EXPECT_EQ(accounts().count(), 0);
  EXPECT_EQ(dir.read("accounts.xml").find("temporary"), std::string::npos);
}

}  // namespace
