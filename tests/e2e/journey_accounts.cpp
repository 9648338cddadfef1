// Managing accounts: a new one from the account section a sign-up page puts
// on the clipboard, checked against the list server, edited and removed.
#include <string>

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"
#include "tests/e2e/server_fixture.h"
#include "tests/e2e/sharing.h"
#include "tests/server/harness.h"

namespace e2e {
namespace {

TEST(Accounts, NewFromTheClipboardCheckedEditedAndRemoved) {
  qtest::TempDir dir;
  qtest::ServerProcess server(dir / "lists.db", qtest::ServerProcess::fast_hash_args());
  server.add_user("a@example.com", "a-secret");
  ASSERT_TRUE(server.start());
  Profile a("a");
  a.SkipWizard();
  App app(a);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  app.Clipboard("[Quarnel Account]\naccountname=Konto “A” €\naddress=" + server.url() +
                "\nyourname=Анна\nuserid=a@example.com\npassword=a-secret\n");

  app.ScriptShow(ids::kManageAccounts);
  app.Menu("dir", "Tools", "Accounts...");
  ASSERT_TRUE(app.WaitModal(ids::kManageAccounts));
  {
    // No account yet, and the box says so.
    const Seen seen = app.Screen();
    EXPECT_EQ(seen.title, "Manage Your Accounts") << seen.ToString();
    EXPECT_TRUE(seen.Shows("You have no account yet.")) << seen.ToString();
    EXPECT_TRUE(app.Widget("class:QTreeWidget")["items"].toArray().isEmpty());
  }
  app.ScriptShow(ids::kEditAccount);
  app.Click(ids::control(ids::kAccountNew));
  ASSERT_TRUE(app.WaitModal(ids::kEditAccount));
  EXPECT_EQ(app.Widget(ids::control(ids::kEditServer))["text"].toString().toStdString(), server.url());
  app.Click("text:OK");
  ASSERT_TRUE(app.WaitModal(ids::kManageAccounts));
  const QJsonArray accounts = app.State()["accounts"].toArray();
  ASSERT_EQ(accounts.size(), 1);
  const QJsonObject account = accounts.at(0).toObject();
  EXPECT_EQ(account["name"].toString(), QString::fromUtf8("Konto “A” €"));
  EXPECT_EQ(account["dispname"].toString(), QString::fromUtf8("Анна"));
  EXPECT_TRUE(account["in_store"].toBool());
  {
    // The new account listed, and no word of having none.
    const Seen seen = app.Screen();
    EXPECT_FALSE(seen.Shows("You have no account yet")) << seen.ToString();
    EXPECT_TRUE(seen.Shows("These are your Quarnel accounts.")) << seen.ToString();
    EXPECT_TRUE(seen.Shows("Close")) << "Cancel is not Close after a change: " << seen.ToString();
    ExpectNoClippedTexts(app);
    const QJsonArray rows = app.Widget("class:QTreeWidget")["items"].toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toString().toStdString(),
              "Konto “A” €\ta@example.com\t" + server.url() + "\t0");
  }
  TakePicture(app, "accounts-chooser");

  app.ScriptShow(ids::kCheckAccount);
  app.Click(ids::control(ids::kAccountCheck));
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) {
    if (s["modal"]["prompt"].toInt() != ids::kCheckAccount) return false;
    for (const std::string& t : app.Texts())
      if (t.find("accepted the account") != std::string::npos) return true;
    return false;
  }, "the server's OK"));
  EXPECT_FALSE(app.Widget(ids::control(ids::kCheckPane))["vscroll"].toBool());
  app.Click("text:OK");
  ASSERT_TRUE(app.WaitModal(ids::kManageAccounts));

  app.ScriptShow(ids::kEditAccount);
  app.Click(ids::control(ids::kAccountEdit));
  ASSERT_TRUE(app.WaitModal(ids::kEditAccount));
  // A click in the name's field, all of it chosen, the new name typed.
  app.Click(ids::control(ids::kEditName));
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return s["focus"]["id"].toInt() == ids::kEditName;
  }, "the name's field taking the keys"));
  app.Press("Ctrl+A");
  app.Write("Работа");
  // A wrong password checked: the refusal's "edit the account" brings this
  // editor back with its fields as typed, not a second one over a copy.
  app.Type(ids::control(ids::kEditPassword), "not-the-secret");
  app.Type(ids::control(ids::kEditPasswordAgain), "not-the-secret");
  app.ScriptShow(ids::kCheckAccount);
  app.Click("text:Check...");
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) {
    return s["modal"]["prompt"].toInt() == ids::kCheckAccount &&
           app.Widget(ids::control(ids::kCheckPane))["html"].toString().contains("acct:");
  }, "the server's refusal"));
  const QString refusal = app.Widget(ids::control(ids::kCheckPane))["html"].toString();
  EXPECT_TRUE(app.Screen().Shows("did not accept the user name a@example.com")) << app.Screen().ToString();
  {
    // The box grew to the refusal: read whole without scrolling.
    const QJsonObject pane = app.Widget(ids::control(ids::kCheckPane));
    EXPECT_TRUE(pane["visible"].toBool());
    EXPECT_FALSE(pane["vscroll"].toBool()) << "the refusal needs a scroll bar" << QJsonDocument(pane).toJson().toStdString();
    ExpectNoClippedTexts(app);
  }
  TakePicture(app, "account-check-refused");
  const QRegularExpressionMatch link = QRegularExpression("acct:[0-9]+").match(refusal);
  ASSERT_TRUE(link.hasMatch()) << refusal.toStdString();
  ClickLink(app, ids::control(ids::kCheckPane), link.captured(0).toStdString());
  ASSERT_TRUE(app.WaitModal(ids::kEditAccount));
  {
    int editors = 0;
    for (const auto& w : app.State()["windows"].toArray())
      editors += w.toObject()["title"].toString() == "Edit Account Information";
    EXPECT_EQ(editors, 1) << "a second editor opened";
    EXPECT_EQ(app.Widget(ids::control(ids::kEditName))["text"].toString(),
              QString::fromUtf8("Работа"));
  }
  app.Type(ids::control(ids::kEditPassword), "a-secret");
  app.Type(ids::control(ids::kEditPasswordAgain), "a-secret");
  app.Click("text:OK");
  ASSERT_TRUE(app.WaitModal(ids::kManageAccounts));
  EXPECT_EQ(app.State()["accounts"].toArray().size(), 1);
  EXPECT_EQ(app.State()["accounts"].toArray().at(0).toObject()["name"].toString(),
            QString::fromUtf8("Работа"));
  EXPECT_TRUE(app.Widget("class:QTreeWidget")["items"][0].toString().startsWith(
      QString::fromUtf8("Работа\t")))
      << app.Widget("class:QTreeWidget")["items"][0].toString().toStdString();

  app.Script(ids::kRemoveAccountQuestion, IDYES);
  app.Click(ids::control(ids::kAccountRemove));
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["accounts"].toArray().isEmpty(); },
                          "the account removed"));
  {
    // The last one gone: the box says there is none again.
    const Seen seen = app.Screen();
    EXPECT_TRUE(seen.Shows("You have no account yet.")) << seen.ToString();
    EXPECT_TRUE(app.Widget("class:QTreeWidget")["items"].toArray().isEmpty());
  }
  app.Click("text:OK");
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(app.Quit(), 0);
}

int TimesAsked(const QJsonObject& state, int id) {
  int n = 0;
  for (const auto& a : state["asked"].toArray()) n += a.toObject()["id"].toInt() == id;
  return n;
}

TEST(Accounts, APasswordChangedOnTheServerIsRefusedThenAskedForAtTheNextCheck) {
  ListServerFixture server;
  ASSERT_TRUE(server.start());
  Profile a("a");
  StartedApp app(a, server, ListServerFixture::kUserA, "Анна “A”");
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE(server.passwd(ListServerFixture::kUserA, "a-changed €"));

  // The old password is refused in words (the server knows it was
  // changed), and forgotten. Under the box the status bar does not call
  // the request complete.
  app.ScriptShow(ids::kErrPasswordChanged);
  app.Menu("dir", "Lists", "Check for Updates");
  ASSERT_TRUE(app.WaitModal(ids::kErrPasswordChanged));
  {
    const std::string status = app.Screen("frame:dir").status;
    EXPECT_EQ(status.find("Request complete"), std::string::npos) << status;
    EXPECT_FALSE(status.empty());
  }
  app.Click("text:OK");
  ASSERT_TRUE(app.WaitIdle());
  QJsonObject st = app.State();
  std::string said;
  for (const auto& q : st["asked"].toArray())
    if (q.toObject()["id"].toInt() == ids::kErrPasswordChanged) said = q.toObject()["text"].toString().toStdString();
  EXPECT_NE(said.find("The password of <b>a@example.com</b> has been changed"), std::string::npos) << said;
  ASSERT_EQ(st["accounts"].toArray().size(), 1);
  EXPECT_FALSE(st["accounts"][0]["has_password"].toBool());
  EXPECT_FALSE(st["accounts"][0]["checked"].toBool());

  // The next check, from the directory's Check button, asks for it; the
  // new one is taken and remembered.
  app.ScriptShow(ids::kAskPassword);
  ClickTool(app, "dir", ids::kCmdCheckUpdates);
  ASSERT_TRUE(app.WaitModal(ids::kAskPassword));
  {
    const Seen seen = app.Screen();
    EXPECT_TRUE(seen.Shows("OK") && seen.Shows("Cancel")) << seen.ToString();
    EXPECT_TRUE(seen.Shows("Enter the password to use for 'Анна “A”':")) << seen.ToString();
  }
  // The box opens with its field taking the keys and the old password
  // chosen: the new one typed replaces it.
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return s["focus"]["id"].toInt() == ids::kAskPasswordEdit;
  }, "the password's field taking the keys"));
  app.Write("a-changed €");
  if (!app.Widget(ids::control(ids::kAskPasswordRemember))["checked"].toBool())
    app.Click(ids::control(ids::kAskPasswordRemember));
  app.Click(ids::kOk);
  ASSERT_TRUE(app.WaitIdle());
  st = app.State();
  EXPECT_EQ(TimesAsked(st, ids::kErrPasswordChanged), 1) << "refused again";
  EXPECT_TRUE(st["accounts"][0]["has_password"].toBool());
  EXPECT_TRUE(st["accounts"][0]["in_store"].toBool());
  EXPECT_TRUE(st["accounts"][0]["checked"].toBool()) << "the check was not answered";
  {
    // The directory's Updates page reports the check.
    const Seen seen = app.Screen("frame:dir");
    EXPECT_FALSE(seen.Shows("You have not checked for updates recently.")) << seen.ToString();
    ExpectNoClippedTexts(app, "frame:dir");
  }
  EXPECT_EQ(app.Quit(), 0);
}

}  // namespace
}  // namespace e2e
