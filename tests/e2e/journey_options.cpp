// The options and the event log: the daily file moved to a new folder at
// the Debugging level, the log viewer, and Save Log new, appended and
// overwritten.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"

namespace e2e {
namespace {

std::string DailyFileIn(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().find("-log-") != std::string::npos) return e.path().string();
  return {};
}

TEST(OptionsAndLog, TheDailyFileMovesAndTheLogIsSavedNewAppendedAndOverwritten) {
  Profile a("a");
  a.SkipWizard();
  // The user makes the new folder (the options refuse one that is missing).
  const std::string folder = a.home() + "/new logs";
  std::filesystem::create_directories(folder);
  App app(a);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());

  app.ScriptShow(ids::kOptionsSheet);
  app.Run(ids::kCmdOptions, "app");
  ASSERT_TRUE(app.WaitModal(ids::kOptionsSheet));
  app.Type("class:QTabWidget", "Logging");
  app.Type(ids::control(ids::kLogFileLevel), "Debugging");
  app.Type(ids::control(ids::kLogFolder), folder);
  app.Click("text:OK");
  ASSERT_TRUE(app.WaitIdle());

  app.ScriptShow(ids::kLogDialog);
  app.Run(ids::kCmdViewLog, "app");
  ASSERT_TRUE(app.WaitModal(ids::kLogDialog));
  QJsonArray entries = app.Widget(ids::control(ids::kLogList))["items"].toArray();
  ASSERT_FALSE(entries.isEmpty());
  TakePicture(app, "log-viewer");

  const std::string saved = a.home() + "/saved.log";
  app.ScriptPaths(ids::kLogSaveDialog, {saved});
  app.Click(ids::control(ids::kSaveLog));
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject&) { return !ReadFile(saved).empty(); },
                          "the saved log"));
  const std::string once = ReadFile(saved);
  app.ScriptPaths(ids::kLogSaveDialog, {saved});
  app.Script(ids::kLogAppendQuestion, IDYES);
  app.Click(ids::control(ids::kSaveLog));
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject&) { return ReadFile(saved).size() > once.size(); },
                          "the appended log"));
  EXPECT_EQ(ReadFile(saved).substr(0, once.size()), once);
  app.ScriptPaths(ids::kLogSaveDialog, {saved});
  app.Script(ids::kLogAppendQuestion, IDNO);
  app.Click(ids::control(ids::kSaveLog));
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject&) {
    const std::string now = ReadFile(saved);
    return !now.empty() && now.size() < 2 * once.size();
  }, "the overwritten log"));
  app.Click("text:OK");
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(app.Quit(), 0);
  // The restarted log keeps its daily file there, at the Debugging level.
  const std::string daily = DailyFileIn(folder);
  ASSERT_FALSE(daily.empty());
  EXPECT_NE(ReadFile(daily).find("shutdown"), std::string::npos);
}

}  // namespace
}  // namespace e2e
