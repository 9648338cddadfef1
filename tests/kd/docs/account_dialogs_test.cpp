// The account dialogs: the clipboard's account section, the account form's
// validation and its OK, the chooser's modes and buttons, Enter Password
// and the account check against the real list server on 127.0.0.1.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/Accounts.h"
#include "client/ccore/CredentialStore.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/ui/WndHelpers.h"
#include "client/kd/docs/AccountDlgs.h"
#include "client/kd/docs/DocsDialogHost.h"
#include "client/kd/res/string_ids_accounts.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "tests/kd/docs/account_fixture.h"
#include "tests/kd/prompter_script.h"
#include "tests/kd/thread_support.h"
#include "tests/platform/http_fixture.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// ------------------------------------------------------------ clipboard

TEST(ClipboardSection, ReadsTheNamedSectionOnly) {
  // A section counts as found only if it yields at least one pair, so a header alone gives false.
  // Names keep the case they were written in, and spaces around name and value are dropped:
  // "userid = b " becomes {"userid", "b"}.
  struct Case {
    const char* name;
    const char* text;
    bool found;
    Pairs pairs;
  } cases[] = {
      {"header on the last line", "x\n[Quarnel Account]", false, {}},
      {"header and a line end only", "[Quarnel Account]\n", false, {}},
      {"names in mixed case", "[Quarnel Account]\nUserID=a@example.com\nPassWord=pw\n", true,
       {{"UserID", "a@example.com"}, {"PassWord", "pw"}}},
      {"empty name dropped, empty value kept", "[Quarnel Account]\n=x\nyourname=\nuserid = b \n",
       true, {{"yourname", ""}, {"userid", "b"}}},
      {"next section ends it", "[Quarnel Account]\nuserid=a\n[Other]\npassword=no\n", true,
       {{"userid", "a"}}},
      {"text before the header", "Welcome!\nCopy this:\n[Quarnel Account]\naddress=http://h/q\n",
       true, {{"address", "http://h/q"}}},
      {"no section", "userid=a\n", false, {}},
      {"header not alone on its line", "see [Quarnel Account]\nuserid=a\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pairs got;
    EXPECT_EQ(read_section_from_text(c.text, "Quarnel Account", got), c.found);
    // Compared in the failing cases too: when nothing is found, the output must be left empty.
    EXPECT_EQ(got, c.pairs);
  }
  Pairs mixed = {{"UserID", "a"}};
  // The lookup ignores case, which is why the reader can hand names on as they were written.
  EXPECT_EQ(section_value(mixed, "userid"), "a");
}

TEST(AccountColumns, SharesOfTheListWidth) {
  // The first three columns get 25, 30 and 35 percent, rounded down, and the last takes what is
  // left, so the sum is always the full width. For 399 that is 99, 119 and 139, leaving 399 - 357
  // = 42.
  struct Case {
    int width;
    std::array<int, 4> widths;
  } cases[] = {
      {400, {100, 120, 140, 40}},
      {399, {99, 119, 139, 42}},
      {3, {0, 0, 1, 2}},
      {0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(AccountColumnWidths(c.width), c.widths);
  }
}

// ------------------------------------------------------------ dialogs

class AccountDialogs : public qtest::AccountFixture {};

// The id must belong to a line edit; for another kind of control the cast gives null.
QLineEdit* edit(const CKDDialog& dlg, int id) {
  return qobject_cast<QLineEdit*>(dlg.GetDlgItem(id));
}

// Sets the fields in the order given and leaves the others as they are. setText() emits
// textChanged, so whatever the dialog hangs on that signal runs as it would after typing.
void fill(CKDDialog& dlg, const std::vector<std::pair<int, std::string>>& values) {
  for (const auto& [id, text] : values) edit(dlg, id)->setText(QString::fromStdString(text));
}

TEST_F(AccountDialogs, ValidationStopsAtTheFirstFault) {
  // The fields are laid over a form that is otherwise valid. The first two rows carry two faults
  // each, to show the order of the checks: name before server, server before user.
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> fields;
    int message;  // 0: valid
  } cases[] = {
      {"no name", {{kIdEditName, ""}, {kIdEditServer, ""}}, IDS_NEED_ACCOUNT_NAME},
      {"no server", {{kIdEditServer, ""}, {kIdEditUser, ""}}, IDS_NEED_SERVER_ADDRESS},
      {"no user", {{kIdEditUser, ""}}, IDS_NEED_USER_ID},
      {"no second entry", {{kIdEditPassword, "pw"}, {kIdEditPassword2, ""}}, IDS_NEED_PASSWORD_AGAIN},
      {"entries differ", {{kIdEditPassword, "pw"}, {kIdEditPassword2, "px"}}, IDS_PASSWORDS_DIFFER},
      {"second without first", {{kIdEditPassword, ""}, {kIdEditPassword2, "pw"}}, IDS_PASSWORDS_DIFFER},
      {"no password at all", {{kIdEditPassword, ""}, {kIdEditPassword2, ""}}, 0},
      {"all there", {{kIdEditPassword, "pw"}, {kIdEditPassword2, "pw"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Account a;
    // A new dialog for each case, so no field or message of the case before can have an effect.
    CKDEditAccountDlg dlg(a, nullptr, docs_app());
    dlg.Prepare();
    fill(dlg, {{kIdEditName, "Work"}, {kIdEditServer, "http://127.0.0.1:9/q"},
               {kIdEditUser, "a@example.com"}});
    // Must come after the valid values, as it overwrites some of them with the faults of the case.
    fill(dlg, c.fields);
    // Drops the questions of earlier cases, so that the count of one below belongs to this case
    // alone.
    prompter.clear();
    prompter.answer(255, IDOK);
    EXPECT_EQ(dlg.UpdateAndValidate(), c.message == 0);
    if (c.message == 0) {
      EXPECT_TRUE(prompter.asked().empty());
    } else {
      ASSERT_EQ(prompter.asked().size(), 1u);
      EXPECT_NE(prompter.asked()[0].text.find(LoadString(c.message)), std::string::npos)
          << prompter.asked()[0].text;
    }
  }
}

TEST_F(AccountDialogs, OkWithANewAddressForgetsTheServerAndTheCheck) {
  Account a;
  a.name = "Work";
  a.serverurl = "http://old.example/q";
  a.serverid = "M3";
  a.username = "a@example.com";
  a.password = "pw";
  a.checked = UTCtime(1000);
  a.max_body = 65536;
  {
    // The dialog works on the caller's account, and OK writes the form back into it. That is why
    // the results are read from the account once the dialog is gone.
    CKDEditAccountDlg dlg(a, nullptr, docs_app());
    dlg.Prepare();
    EXPECT_EQ(dlg.pane_key(), "EDIT_ACCOUNT");
    EXPECT_EQ(dlg.windowTitle().toStdString(), LoadString(IDS_EDIT_ACCOUNT_TITLE));
    // Only the display name changes, which has no bearing on which server answers or who logs in.
    fill(dlg, {{kIdEditDispName, "Pat"}});
    QTest::mouseClick(qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdOk)), Qt::LeftButton);
    EXPECT_EQ(dlg.end_code(), IDOK);
  }
  // Same address and user: the server and the check stay.
  EXPECT_EQ(a.serverid, "M3");
  EXPECT_EQ(a.checked, UTCtime(1000));
  EXPECT_EQ(a.max_body, 65536u);
  EXPECT_EQ(a.dispname, "Pat");
  {
    CKDEditAccountDlg dlg(a, nullptr, docs_app());
    dlg.Prepare();
    // The server id, the time of the check and the body limit were learned from the old address,
    // so a new one must reset all three. Emptying both password fields is valid and leaves the
    // account without a password.
    fill(dlg, {{kIdEditServer, "http://new.example/q"}, {kIdEditPassword, ""},
               {kIdEditPassword2, ""}});
    QTest::mouseClick(qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdOk)), Qt::LeftButton);
    EXPECT_EQ(dlg.end_code(), IDOK);
  }
  EXPECT_EQ(a.serverurl, "http://new.example/q");
  EXPECT_EQ(a.serverid, "");
  EXPECT_EQ(a.checked, UTCtime());
  EXPECT_EQ(a.max_body, 0u);  // the old server's limit, learned again from the new one
  EXPECT_FALSE(a.has_password);
}

TEST_F(AccountDialogs, ClipboardSectionFillsANewAccountAndClearEmptiesIt) {
  // Has to be on the clipboard before Prepare(), after which the form is already expected to be
  // filled. The CRLF line ends must not turn up in the fields.
  QGuiApplication::clipboard()->setText(QStringLiteral(
      "Your account:\r\n[Quarnel Account]\r\naccountname=Team\r\naddress=http://h.example/q\r\n"
      "userid=a@example.com\r\npassword=secret\r\n"));
  Account a;
  // A leftover server id: the section brings another address, so the form has to show an empty id
  // instead of this one.
  a.serverid = "M9";
  CKDEditAccountDlg dlg(a, nullptr, docs_app());
  dlg.Prepare();
  EXPECT_EQ(dlg.pane_key(), "CLIP_ACCOUNT");
  EXPECT_EQ(dlg.windowTitle().toStdString(), LoadString(IDS_ENTER_ACCOUNT_TITLE));
  EXPECT_EQ(edit(dlg, kIdEditName)->text(), "Team");
  EXPECT_EQ(edit(dlg, kIdEditServer)->text(), "http://h.example/q");
  EXPECT_EQ(edit(dlg, kIdEditUser)->text(), "a@example.com");
  EXPECT_EQ(edit(dlg, kIdEditPassword)->text(), "secret");
  // The section has one password, and it goes into both entries; otherwise validation would report
  // that they differ.
  EXPECT_EQ(edit(dlg, kIdEditPassword2)->text(), "secret");
  EXPECT_EQ(dlg.server_id_field(), "");
  // With everything filled in, the focus starts on the password; in the emptied form below it
  // returns to the name.
  EXPECT_EQ(dlg.focusWidget(), edit(dlg, kIdEditPassword));

  // Follows the pane's own link as a click would. Besides emptying the fields it must switch pane
  // and title from the clipboard form to the plain new account.
  IsHtmlControl(dlg.GetDlgItem(kIdEditPane))->activateLink("clear:");
  for (int id : {kIdEditName, kIdEditServer, kIdEditUser, kIdEditDispName, kIdEditPassword,
                 kIdEditPassword2})
    EXPECT_TRUE(edit(dlg, id)->text().isEmpty()) << id;
  EXPECT_EQ(dlg.pane_key(), "NEW_ACCOUNT");
  EXPECT_EQ(dlg.windowTitle().toStdString(), LoadString(IDS_CREATE_ACCOUNT_TITLE));
  EXPECT_EQ(dlg.focusWidget(), edit(dlg, kIdEditName));

  // An account being edited (it has a name) ignores the clipboard.
  a.name = "Mine";
  // The clipboard still holds the section at this point, so the name is the only thing that keeps
  // it out of the form.
  CKDEditAccountDlg again(a, nullptr, docs_app());
  again.Prepare();
  EXPECT_EQ(again.pane_key(), "EDIT_ACCOUNT");
  EXPECT_EQ(edit(again, kIdEditName)->text(), "Mine");
}

TEST_F(AccountDialogs, CheckButtonNeedsAddressAndUser) {
  Account a;
  CKDEditAccountDlg dlg(a, nullptr, docs_app());
  // Set before Prepare(), since the pane is expected to be chosen by the time that returns.
  dlg.SetFirstAccount(true);
  dlg.Prepare();
  EXPECT_EQ(dlg.pane_key(), "FIRST_ACCOUNT");
  QWidget* check = dlg.GetDlgItem(kIdAccountCheck);
  EXPECT_FALSE(check->isEnabled());
  // The button follows the text as it changes, with no OK in between. Address and user are both
  // needed; the name and password, still empty here, are not.
  fill(dlg, {{kIdEditServer, "http://h/q"}});
  EXPECT_FALSE(check->isEnabled());
  fill(dlg, {{kIdEditUser, "a@example.com"}});
  EXPECT_TRUE(check->isEnabled());
}

TEST_F(AccountDialogs, CancelAnswersCloseOnlyAfterAChangeInManageMode) {
  // Both modes take the same steps, so the text of the button and the end code can differ only
  // because of the mode.
  for (bool pick : {false, true}) {
    SCOPED_TRACE(pick ? "pick" : "manage");
    add_account("One", "http://a.example/q", "a@example.com", "pw");
    add_account("Two", "http://b.example/q", "b@example.com", "pw");
    CKDChooseAccountDlg dlg(accounts(), pick, nullptr, docs_app());
    dlg.Prepare();
    EXPECT_EQ(dlg.windowTitle().toStdString(),
              pick ? "Choose an Account" : LoadString(IDS_MANAGE_ACCOUNTS_TITLE));
    ASSERT_EQ(dlg.list()->topLevelItemCount(), 2);
    dlg.list()->topLevelItem(0)->setSelected(true);
    // The answer is laid ready before the click, because the question comes up while the click is
    // being handled.
    prompter.answer(IDS_REALLY_REMOVE_ACCOUNT, IDYES);
    QTest::mouseClick(qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdAccountRemove)), Qt::LeftButton);
    // The removal takes effect at once, not when the dialog closes. Cancel could not undo it, so
    // in manage mode the button now reads as Close and ends with IDCLOSE.
    EXPECT_EQ(accounts().count(), 1);
    EXPECT_EQ(dlg.list()->topLevelItemCount(), 1);
    auto cancel = qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdCancel));
    EXPECT_EQ(cancel->text().toStdString(), pick ? "Cancel" : LoadString(IDS_CLOSE));
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(dlg.end_code(), pick ? IDCANCEL : IDCLOSE);
    while (accounts().count() > 0) accounts().drop_account(accounts().account_at(0)->id);
  }
}

TEST_F(AccountDialogs, WantedServerPreselectsItsAccount) {
  // The other account is the preferred one, so finding "Two" selected below proves that the wanted
  // address outranks the preference.
  add_account("One", "http://a.example/q", "a@example.com", "pw")->preferred = true;
  add_account("Two", "http://b.example/q?x=<1>", "b@example.com", "pw");
  CKDChooseAccountDlg dlg(accounts(), true, nullptr, docs_app());
  dlg.SetWantedAddress("http://b.example/q?x=<1>");
  dlg.Prepare();
  EXPECT_EQ(dlg.windowTitle().toStdString(), LoadString(IDS_CHOOSE_REPLACEMENT_TITLE));
  const std::string& pane = IsHtmlControl(dlg.GetDlgItem(kIdChoosePane))->htmlText();
  // The address is put into HTML, so its angle brackets must arrive escaped; unescaped, "<1>"
  // would be read as a tag.
  EXPECT_NE(pane.find("http://b.example/q?x=&lt;1&gt;"), std::string::npos) << pane;
  ASSERT_EQ(dlg.list()->selectedItems().size(), 1);
  EXPECT_EQ(dlg.list()->selectedItems()[0]->text(0), "Two");
  EXPECT_TRUE(dlg.GetDlgItem(kIdOk)->isEnabled());
  QTest::mouseClick(qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdOk)), Qt::LeftButton);
  EXPECT_EQ(dlg.GetChosenAccountId(), accounts().account_at(1)->id);

  // Without a wanted address the preferred account is chosen; a wanted
  // server id hides the accounts of other servers.
  accounts().account_at(1)->serverid = "M7";
  CKDChooseAccountDlg plain(accounts(), true, nullptr, docs_app());
  plain.Prepare();
  EXPECT_EQ(plain.list()->selectedItems()[0]->text(0), "One");
  CKDChooseAccountDlg other(accounts(), true, nullptr, docs_app());
  ID m8;
  m8.set(8, false);
  // "Two" is bound to M7 by now and drops out of the list. "One" has learned no server id yet, so
  // nothing rules it out and it stays.
  other.SetWantedServer(m8);
  other.Prepare();
  ASSERT_EQ(other.list()->topLevelItemCount(), 1);
  EXPECT_EQ(other.list()->topLevelItem(0)->text(0), "One");
}

TEST_F(AccountDialogs, NewAsksFirstWhenAccountsExist) {
  add_account("One", "http://a.example/q", "a@example.com", "pw");
  CKDChooseAccountDlg dlg(accounts(), false, nullptr, docs_app());
  dlg.Prepare();
  // After No there must be one question and no new account.
  prompter.answer(IDS_REALLY_NEW_ACCOUNT, IDNO);
  QTest::mouseClick(qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdAccountNew)), Qt::LeftButton);
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].id, IDS_REALLY_NEW_ACCOUNT);
  EXPECT_EQ(accounts().count(), 1);

  // Yes: the account form, then the new row selected.
  prompter.answer(IDS_REALLY_NEW_ACCOUNT, IDYES);
  // Plays the user in the form that opens during the click on New, so it has to be registered
  // before that click.
  prompter.on(kTemplateEditAccount, [](CKDDialog& form) {
    fill(form, {{kIdEditName, "Two"}, {kIdEditServer, "http://b.example/q"},
                {kIdEditUser, "b@example.com"}});
    QTest::mouseClick(qobject_cast<QPushButton*>(form.GetDlgItem(kIdOk)), Qt::LeftButton);
  });
  QTest::mouseClick(qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdAccountNew)), Qt::LeftButton);
  EXPECT_EQ(accounts().count(), 2);
  ASSERT_EQ(dlg.list()->topLevelItemCount(), 2);
  EXPECT_TRUE(dlg.list()->topLevelItem(1)->isSelected());
  EXPECT_TRUE(dlg.changed());
}

TEST_F(AccountDialogs, EmptySetSaysSo) {
  CKDChooseAccountDlg dlg(accounts(), true, nullptr, docs_app());
  dlg.Prepare();
  const std::string& pane = IsHtmlControl(dlg.GetDlgItem(kIdChoosePane))->htmlText();
  EXPECT_NE(pane.find("You have no account yet"), std::string::npos) << pane;
  // With no account there is nothing to choose or edit, so both buttons stay disabled.
  EXPECT_FALSE(dlg.GetDlgItem(kIdOk)->isEnabled());
  EXPECT_FALSE(dlg.GetDlgItem(kIdAccountEdit)->isEnabled());
}

TEST_F(AccountDialogs, TheNoteOfNoAccountGoesWithTheFirstAndComesBackWithTheLastRemoved) {
  CKDChooseAccountDlg dlg(accounts(), false, nullptr, docs_app());
  dlg.Prepare();
  // Needed for scrolls(): isVisible() is false for any child of a window that is not shown, and
  // the checks would then pass whatever the text.
  dlg.show();
  HtmlPane* shown = IsHtmlControl(dlg.GetDlgItem(kIdChoosePane));
  // Reads the text anew on each call, since the same pane changes its content as accounts come and
  // go.
  auto pane = [&] { return shown->htmlText(); };
  // Both texts fit the pane as it shows them: no scroll bar beside them.
  auto scrolls = [&] {
    // Lets pending layout and resize events run first, as the scroll bar is shown or hidden only
    // when they are handled.
    QApplication::processEvents();
    return shown->verticalScrollBar()->isVisible();
  };
  ASSERT_NE(pane().find("You have no account yet"), std::string::npos) << pane();
  EXPECT_FALSE(scrolls());
  // The set is still empty, so New opens the form without asking first, and no answer has to be
  // prepared for that question.
  prompter.on(kTemplateEditAccount, [](CKDDialog& form) {
    fill(form, {{kIdEditName, "One"}, {kIdEditServer, "http://a.example/q"},
                {kIdEditUser, "a@example.com"}});
    QTest::mouseClick(qobject_cast<QPushButton*>(form.GetDlgItem(kIdOk)), Qt::LeftButton);
  });
  QTest::mouseClick(qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdAccountNew)), Qt::LeftButton);
  ASSERT_EQ(dlg.list()->topLevelItemCount(), 1);
  EXPECT_EQ(pane().find("You have no account yet"), std::string::npos) << pane();
  EXPECT_NE(pane().find("These are your Quarnel accounts"), std::string::npos) << pane();
  EXPECT_FALSE(scrolls());

  prompter.answer(IDS_REALLY_REMOVE_ACCOUNT, IDYES);
  // No row is selected by hand here: Remove acts on the new account's row, which New left
  // selected.
  QTest::mouseClick(qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdAccountRemove)), Qt::LeftButton);
  ASSERT_EQ(dlg.list()->topLevelItemCount(), 0);
  EXPECT_NE(pane().find("You have no account yet"), std::string::npos) << pane();
  EXPECT_FALSE(scrolls());
}

// ------------------------------------------------------------ check

class AccountCheck : public qtest::AccountFixture {
 protected:
  // The server is started after the base set-up and before each test body, as the tests ask for
  // its address and id right away.
  void SetUp() override {
    AccountFixture::SetUp();
    start_server();
  }
};

TEST_F(AccountCheck, GoodAccountShowsTheServerAndLearnsItsId) {
  Account* a = add_account("Team <1>", server_url(), "a@example.com", "pw-a");
  // The account starts without a server id. A successful check stores the one that the server
  // reported, which is compared at the end.
  std::string html = run_check(a->id);
  EXPECT_NE(html.find("accepted the"), std::string::npos) << html;
  EXPECT_NE(html.find(server_id()), std::string::npos) << html;
  EXPECT_EQ(a->serverid, server_id());
}

TEST_F(AccountCheck, FailuresShowTheErrorReport) {
  struct Case {
    // One case reaches the server and is refused, the other finds nobody listening. They must give
    // different texts, and neither may also show the text of success.
    const char* name;
    std::string url, password;
    const char* expect;
  } cases[] = {
      {"wrong password", server_url(), "wrong", "did not accept"},
      {"closed port", "http://127.0.0.1:" + std::to_string(qtest::closed_port()) + "/quarnel",
       "pw-a", "could not reach"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Account* a = add_account("Team", c.url, "a@example.com", c.password);
    std::string html = run_check(a->id);
    EXPECT_NE(html.find(c.expect), std::string::npos) << html;
    EXPECT_EQ(html.find("accepted the"), std::string::npos) << html;
  }
}

TEST_F(AccountCheck, AnotherServerIdShowsTheMismatchAndKeepsTheAccount) {
  Account* a = add_account("Team", server_url(), "a@example.com", "pw-a");
  // An id that the test server does not have. The report must name both ids, and the stored one
  // has to stay: a check may fill in an empty id but not replace a known one.
  a->serverid = "M999999";
  std::string html = run_check(a->id);
  EXPECT_NE(html.find("Another server answered"), std::string::npos) << html;
  EXPECT_NE(html.find("M999999"), std::string::npos) << html;
  EXPECT_NE(html.find(server_id()), std::string::npos) << html;
  EXPECT_EQ(a->serverid, "M999999");
}

TEST_F(AccountCheck, CancelClosesWithNothingChanged) {
  Account* a = add_account("Team", server_url(), "a@example.com", "pw-a");
  CKDCheckAccountDlg dlg(a->id, nullptr, docs_app());
  dlg.Prepare();
  // Prepare() has already started the check, so Cancel below arrives while a task exists.
  ASSERT_GE(dlg.task_index(), 0);
  QTest::mouseClick(qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdCancel)), Qt::LeftButton);
  EXPECT_EQ(dlg.end_code(), IDCANCEL);
  // The task may outlive the closed dialog. Waiting until the app's table is empty lets a late
  // answer arrive before the account is checked, and while the dialog object still exists.
  EXPECT_TRUE(qtest::pump_until([&] { return qtest::table_empty(*app); }));
  EXPECT_EQ(a->serverid, "");
  EXPECT_TRUE(dlg.result_html().empty());
}

TEST_F(AccountCheck, PasswordIsAskedFirstAndCancelSendsNothing) {
  Account* a = add_account("Team", server_url(), "a@example.com", "");
  a->has_password = false;
  // Prepare() itself asks for the password, so the handler must be in place before it is called.
  prompter.on(kTemplateAskPassword, [](CKDDialog& ask) {
    QTest::mouseClick(qobject_cast<QPushButton*>(ask.GetDlgItem(kIdCancel)), Qt::LeftButton);
  });
  CKDCheckAccountDlg dlg(a->id, nullptr, docs_app());
  // Prepare() returns true even though the dialog has already ended with IDCANCEL, so the end code
  // is what tells the two apart.
  EXPECT_TRUE(dlg.Prepare());
  EXPECT_EQ(dlg.end_code(), IDCANCEL);
  // No thread slot is taken, so the check was never started and nothing went to the server.
  EXPECT_EQ(app->ThreadSlots(), 0);
}

TEST_F(AccountCheck, RememberDecidesWhetherThePasswordIsKept) {
  for (bool remember : {false, true}) {
    SCOPED_TRACE(remember ? "remember" : "once");
    // Each round uses an account of its own, and the stored password is looked up by account id,
    // so the rounds do not share one.
    Account* a = add_account("Team", server_url(), "a@example.com", "");
    a->has_password = false;
    int asked = 0;
    prompter.on(kTemplateAskPassword, [&](CKDDialog& ask) {
      ++asked;
      qobject_cast<QLineEdit*>(ask.GetDlgItem(kIdPasswordEdit))->setText("pw-a");
      auto* keep = qobject_cast<QCheckBox*>(ask.GetDlgItem(kIdPasswordRemember));
      // No keyring here: the offer says how long it keeps the password.
      EXPECT_EQ(keep->text(), "Remember this password until Quarnel quits");
      keep->setChecked(remember);
      QTest::mouseClick(qobject_cast<QPushButton*>(ask.GetDlgItem(kIdOk)), Qt::LeftButton);
    });
    EXPECT_NE(run_check(a->id).find("accepted the"), std::string::npos);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(a->has_password, remember);
    // Looks past the account's flag into the credential store: flag and stored password must
    // agree, or a later check would expect a password that is not there.
    std::optional<std::string> stored =
        accounts().credentials().lookup(AccountSet::password_key(a->id));
    EXPECT_EQ(stored.has_value(), remember);
    if (remember) {
      EXPECT_EQ(*stored, "pw-a");
    }
    // The second check shows the difference. A remembered password is used without asking, so the
    // count stays 1; one given for a single use is asked for again, which makes 2.
    run_check(a->id);
    EXPECT_EQ(asked, remember ? 1 : 2);
  }
}

TEST_F(AccountCheck, FormCheckUsesATransientAccountAndTakesWhatItLearned) {
  Account a;
  CKDEditAccountDlg dlg(a, nullptr, docs_app());
  dlg.Prepare();
  fill(dlg, {{kIdEditName, "Team"}, {kIdEditServer, server_url()}, {kIdEditUser, "a@example.com"},
             {kIdEditPassword, "pw-a"}, {kIdEditPassword2, "pw-a"}});
  // Runs inside the click on the check button, while the form waits. The account in the form is
  // not part of the set, so the single account seen here is the temporary one made for the check.
  prompter.on(kTemplateCheckAccount, [this](CKDDialog& check) {
    // The cast holds because this handler is registered for the check dialog's template only.
    auto& c = static_cast<CKDCheckAccountDlg&>(check);
    // The check runs in the background, so events have to be pumped until a result is there.
    ASSERT_TRUE(qtest::pump_until([&] { return !c.result_html().empty(); }));
    EXPECT_NE(c.result_html().find("accepted the"), std::string::npos) << c.result_html();
    EXPECT_EQ(accounts().count(), 1);
    EXPECT_TRUE(accounts().account_at(0)->temporary);
    QTest::mouseClick(qobject_cast<QPushButton*>(c.GetDlgItem(kIdCancel)), Qt::LeftButton);
  });
  QTest::mouseClick(qobject_cast<QPushButton*>(dlg.GetDlgItem(kIdAccountCheck)), Qt::LeftButton);
  // The temporary account is gone once the check dialog closes. The server id it learned is
  // carried over to the form, even though that dialog was left with Cancel.
  EXPECT_EQ(accounts().count(), 0);
  EXPECT_EQ(dlg.server_id_field(), server_id());
}

}  // namespace
