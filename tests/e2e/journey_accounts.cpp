// Managing accounts: a new one from the account section a sign-up page puts
// on the clipboard, checked against the list server, edited and removed.
#include <string>

#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"
#include "tests/server/harness.h"

namespace e2e {
namespace {

TEST(Accounts, NewFromTheClipboardCheckedEditedAndRemoved) {
  qtest::TempDir dir;
  qtest::ServerProcess server(dir / "lists.db", qtest::ServerProcess::fast_hash_args());
  server.add_user("a@example.com", "a-secret");
  ASSERT_TRUE(server.start());
  Profile a("a");
  a.Setting("Settings", "AcctWizStartup", "0");
  App app(a);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  app.Clipboard("[Quarnel Account]\naccountname=Konto “A” €\naddress=" + server.url() +
                "\nyourname=Анна\nuserid=a@example.com\npassword=a-secret\n");

  app.ScriptShow(ids::kManageAccounts);
  app.Run(ids::kCmdAccounts, "app");
  ASSERT_TRUE(app.WaitModal(ids::kManageAccounts));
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
  TakePicture(app, "accounts-chooser");

  app.ScriptShow(ids::kCheckAccount);
  app.Click(ids::control(ids::kAccountCheck));
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) {
    if (s["modal"]["prompt"].toInt() != ids::kCheckAccount) return false;
    for (const std::string& t : app.Texts())
      if (t.find("accepted the account") != std::string::npos) return true;
    return false;
  }, "the server's OK"));
  app.Click("text:OK");
  ASSERT_TRUE(app.WaitModal(ids::kManageAccounts));

  app.ScriptShow(ids::kEditAccount);
  app.Click(ids::control(ids::kAccountEdit));
  ASSERT_TRUE(app.WaitModal(ids::kEditAccount));
  app.Type(ids::control(ids::kEditName), "Работа");
  app.Click("text:OK");
  ASSERT_TRUE(app.WaitModal(ids::kManageAccounts));
  EXPECT_EQ(app.State()["accounts"].toArray().at(0).toObject()["name"].toString(),
            QString::fromUtf8("Работа"));

  app.Script(ids::kRemoveAccountQuestion, IDYES);
  app.Click(ids::control(ids::kAccountRemove));
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["accounts"].toArray().isEmpty(); },
                          "the account removed"));
  app.Click("text:OK");
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(app.Quit(), 0);
}

}  // namespace
}  // namespace e2e
