// A new user's first start against the list server: the account wizard
// checks the address and password (a wrong password first) and keeps the
// password in the store, never in a file.
#include <filesystem>
#include <string>


#include <gtest/gtest.h>

#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"
#include "tests/server/harness.h"

namespace e2e {
namespace {

// True when no file of the folder holds text.
bool NoFileHolds(const std::string& folder, const std::string& text) {
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file() && ReadFile(e.path().string()).find(text) != std::string::npos)
      return false;
  return true;
}

TEST(FirstRun, TheWizardChecksTheAccountWithTheServerAndStoresThePassword) {
  qtest::TempDir dir;
  qtest::ServerProcess server(dir / "lists.db", qtest::ServerProcess::fast_hash_args());
  server.add_user("a@example.com", "a-secret");
  ASSERT_TRUE(server.start());
  const std::string nowhere = UnreachableServerUrl();

  Profile a("a");
  App app(a);
  app.ScriptShow(ids::kWizard);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageStart));
  app.Click(ids::kNext);  // "Yes, I have already signed up"
  ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageCheckMail));
  app.Click(ids::kNext);  // the e-mail arrived
  ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageDetails));
  app.Type(ids::control(ids::kEmailEdit), "a@example.com");

  // Each failed check says why in words and goes Back to the details.
  struct Attempt {
    std::string server, password, says;
  } failing[] = {
      {nowhere, "a-secret", "could not reach the list server"},
      {server.url(), "not-the-secret", "login was refused"},
  };
  for (const Attempt& t : failing) {
    app.ScriptShow(ids::kChecking);
    app.Type(ids::control(ids::kServerEdit), t.server);
    app.Type(ids::control(ids::kPasswordEdit), t.password);
    app.Click(ids::kNext);
    ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageCheckFailed)) << t.says;
    std::string shown;
    for (const std::string& text : app.Texts()) shown += text + "\n";
    EXPECT_NE(shown.find(t.says), std::string::npos) << shown;
    app.Click(ids::kBack);
    ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageDetails));
  }
  app.ScriptShow(ids::kChecking);
  app.Type(ids::control(ids::kServerEdit), server.url());
  app.Type(ids::control(ids::kPasswordEdit), "a-secret");
  app.Click(ids::kNext);
  ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageFinish));
  TakePicture(app, "first-run-finish");
  app.Click(ids::kFinish);
  ASSERT_TRUE(app.WaitIdle());
  // The account is new: no check for updates has run yet.
  app.Page(ids::kPageUpdates, "dir");
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(FindFrameOf(app.State(), "dir")["page"].toInt(), ids::kPageUpdates);
  const std::string updates = app.Widget(ids::control(ids::kUpdatesPane))["html"].toString().toStdString();
  EXPECT_NE(updates.find("You have not checked for updates recently."), std::string::npos) << updates;

  QJsonObject st = app.State();
  ASSERT_EQ(st["accounts"].toArray().size(), 1);
  QJsonObject account = st["accounts"][0].toObject();
  EXPECT_EQ(account["username"].toString(), "a@example.com");
  EXPECT_EQ(account["serverurl"].toString().toStdString(), server.url());
  EXPECT_TRUE(account["in_store"].toBool());
  EXPECT_EQ(app.Quit(), 0);
  EXPECT_TRUE(NoFileHolds(a.home(), "a-secret")) << "the password was written to a file";
}

}  // namespace
}  // namespace e2e
