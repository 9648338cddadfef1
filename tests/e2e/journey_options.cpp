// The options and the event log: the daily file moved to a new folder at
// the Debugging level, the log viewer, and Save Log new, appended and
// overwritten.
#include <filesystem>
#include <string>

#include <QDate>
#include <QJsonArray>
#include <QTime>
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

  // A second start with nothing to open: the running program notes it.
  EXPECT_EQ(SecondStart(a, {""}), 0);
  ASSERT_TRUE(app.WaitIdle());

  // The viewer lists what this run wrote, each entry's date, time, level
  // and message in its columns: the start-up, then the second start.
  app.ScriptShow(ids::kLogDialog);
  app.Run(ids::kCmdViewLog, "app");
  ASSERT_TRUE(app.WaitModal(ids::kLogDialog));
  const QJsonArray entries = app.Widget(ids::control(ids::kLogList))["items"].toArray();
  int startup = -1, second = -1;
  for (int i = 0; i < entries.size(); ++i) {
    const QStringList cells = entries[i].toString().split('\t');
    ASSERT_EQ(cells.size(), 4) << entries[i].toString().toStdString();
    EXPECT_TRUE(QDate::fromString(cells[0], Qt::ISODate).isValid()) << cells[0].toStdString();
    EXPECT_TRUE(QTime::fromString(cells[1], "hh:mm:ss").isValid()) << cells[1].toStdString();
    if (cells[3].startsWith("Quarnel v") && cells[3].contains(" startup - ")) {
      EXPECT_EQ(cells[2], "Notice");
      startup = i;
    }
    if (cells[3] == "another start asked for a window") {
      EXPECT_EQ(cells[2], "Notice");
      second = i;
    }
  }
  EXPECT_GE(startup, 0) << "the viewer does not list the start-up";
  EXPECT_GE(second, 0) << "the viewer does not list the second start";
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
