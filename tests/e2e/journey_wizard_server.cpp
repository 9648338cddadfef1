// A new user's first start against the list server: the account wizard
// checks the address and password (a server that does not answer and a
// wrong password first) and keeps the password in the store, never in a
// file. Each page's words are read as it shows and no text on it is
// clipped; My Lists' Updates tab is clicked and read.
#include <filesystem>
#include <string>


#include <gmock/gmock.h>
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

bool PaneHolds(const Seen& seen, const std::string& text) {
  for (const std::string& p : seen.panes)
    if (p.find(text) != std::string::npos) return true;
  return false;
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
  {
    const Seen seen = app.Screen();
    EXPECT_EQ(seen.title, "Enter Account Details");
    EXPECT_TRUE(seen.Shows("Enter the e-mail address you used when signing up for Quarnel service:"))
        << seen.ToString();
    EXPECT_TRUE(seen.Shows("The password goes to the list server at this address:"))
        << seen.ToString();
    EXPECT_THAT(Clipped(app), ::testing::IsEmpty());
  }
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
    {
      // The page says why in its pane, and how to go on.
      const Seen seen = app.Screen();
      EXPECT_EQ(seen.title, "Account check unsuccessful");
      EXPECT_TRUE(PaneHolds(seen, t.says)) << seen.ToString();
      EXPECT_TRUE(PaneHolds(seen, "Back")) << seen.ToString();
      EXPECT_THAT(Clipped(app), ::testing::IsEmpty());
    }
    app.Click(ids::kBack);
    ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageDetails));
  }
  app.ScriptShow(ids::kChecking);
  app.Type(ids::control(ids::kServerEdit), server.url());
  app.Type(ids::control(ids::kPasswordEdit), "a-secret");
  app.Click(ids::kNext);
  ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageFinish));
  {
    const Seen seen = app.Screen();
    EXPECT_EQ(seen.title, "Account Setup Complete");
    EXPECT_TRUE(PaneHolds(seen, "Your account is ready")) << seen.ToString();
    EXPECT_TRUE(seen.Shows("Finish")) << seen.ToString();
    EXPECT_THAT(Clipped(app), ::testing::IsEmpty());
  }
  TakePicture(app, "first-run-finish");
  app.Click(ids::kFinish);
  ASSERT_TRUE(app.WaitIdle());
  // The account is new: My Lists' Updates tab, clicked, says that no
  // check for updates has run yet.
  ClickTab(app, "dir", "Updates");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return s["idle"].toBool() && FindFrameOf(s, "dir")["page"].toInt() == ids::kPageUpdates;
  }, "the Updates page"));
  {
    const Seen seen = app.Screen("frame:dir");
    EXPECT_EQ(seen.title, "My Lists - Quarnel");
    EXPECT_TRUE(PaneHolds(seen, "You have not checked for updates recently.")) << seen.ToString();
    EXPECT_THAT(Clipped(app, "frame:dir"), ::testing::IsEmpty());
  }
  QJsonObject st = app.State();
  ASSERT_EQ(st["accounts"].toArray().size(), 1);
  QJsonObject account = st["accounts"][0].toObject();
  EXPECT_EQ(account["username"].toString(), "a@example.com");
  EXPECT_EQ(account["serverurl"].toString().toStdString(), server.url());
  EXPECT_TRUE(account["in_store"].toBool());
  EXPECT_EQ(ExitThroughMenu(app), 0);
  EXPECT_TRUE(NoFileHolds(a.home(), "a-secret")) << "the password was written to a file";
}

}  // namespace
}  // namespace e2e
