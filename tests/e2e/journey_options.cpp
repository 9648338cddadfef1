// The options and the event log: the daily file moved to a new folder at
// the Debugging level through Tools, Options..., its Logging tab, the log
// viewer from Tools, View Log, and Save Log new, appended and overwritten;
// the program ended with File, Exit. What the sheet and the viewer show is
// read back, and no text in them is clipped.
#include <filesystem>
#include <string>

#include <QDate>
#include <QJsonArray>
#include <QTime>
#include <gmock/gmock.h>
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

// The Options sheet's Logging tab clicked, and shown.
bool ShowLoggingTab(App& app) {
  ClickTab(app, "", "Logging");
  return app.WaitFor([&](const QJsonObject&) {
    return app.Screen().Shows("Save log files in folder:");
  }, "the Logging tab");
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

  // Tools, Options...: the sheet opens on its first tab; its Logging tab
  // shows the daily file's level and folder as they stand.
  app.ScriptShow(ids::kOptionsSheet);
  app.Menu("dir", "Tools", "Options...");
  ASSERT_TRUE(app.WaitModal(ids::kOptionsSheet));
  {
    const Seen seen = app.Screen();
    EXPECT_EQ(seen.title, "Options");
    EXPECT_TRUE(seen.Shows("Show splash screen at startup")) << seen.ToString();
    EXPECT_TRUE(seen.Shows("OK") && seen.Shows("Cancel")) << seen.ToString();
    EXPECT_THAT(Clipped(app), ::testing::IsEmpty());
  }
  TakePicture(app, "options", "", {"Options", "Show splash screen at startup", "OK", "Cancel"});
  ASSERT_TRUE(ShowLoggingTab(app));
  {
    const Seen seen = app.Screen();
    EXPECT_TRUE(seen.Shows("Log messages at level:")) << seen.ToString();
    EXPECT_TRUE(seen.Shows("Notice")) << seen.ToString();
    EXPECT_TRUE(seen.Shows(a.user_folder())) << seen.ToString();
    EXPECT_THAT(Clipped(app), ::testing::IsEmpty());
  }
  app.Type(ids::control(ids::kLogFileLevel), "Debugging");
  app.Type(ids::control(ids::kLogFolder), folder);
  app.Click("text:OK");
  ASSERT_TRUE(app.WaitIdle());

  // Opened again, the Logging tab shows what was chosen; Cancel.
  app.ScriptShow(ids::kOptionsSheet);
  app.Menu("dir", "Tools", "Options...");
  ASSERT_TRUE(app.WaitModal(ids::kOptionsSheet));
  ASSERT_TRUE(ShowLoggingTab(app));
  {
    const Seen seen = app.Screen();
    EXPECT_TRUE(seen.Shows("Debugging")) << seen.ToString();
    EXPECT_TRUE(seen.Shows(folder)) << seen.ToString();
  }
  app.Click("text:Cancel");
  ASSERT_TRUE(app.WaitIdle());

  // A second start with nothing to open, as from the desktop's menu (from
  // outside the program): the running program notes it.
  EXPECT_EQ(SecondStart(a, {""}), 0);
  ASSERT_TRUE(app.WaitIdle());

  // Tools, View Log: the viewer lists what this run wrote, each entry's
  // date, time, level and message in its columns: the start-up, then the
  // second start.
  app.ScriptShow(ids::kLogDialog);
  app.Menu("dir", "Tools", "View Log");
  ASSERT_TRUE(app.WaitModal(ids::kLogDialog));
  {
    const Seen seen = app.Screen();
    EXPECT_EQ(seen.title, "Log Messages");
    for (const char* button : {"Save Log", "E-mail Log", "Clear Log", "OK"})
      EXPECT_TRUE(seen.Shows(button)) << button << "\n" << seen.ToString();
    ASSERT_EQ(seen.panes.size(), 1u) << seen.ToString();
    EXPECT_NE(seen.panes[0].find("messages Quarnel logged recently"), std::string::npos)
        << seen.ToString();
    EXPECT_THAT(Clipped(app), ::testing::IsEmpty());
  }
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
  EXPECT_LT(startup, second) << "the viewer's entries are not oldest first";
  TakePicture(app, "log-viewer");

  // Save Log, then again (appended), then again (overwritten); the file
  // dialog chooses the same file each time.
  const std::string saved = a.home() + "/saved.log";
  app.ScriptPaths(ids::kLogSaveDialog, {a.home(), "quarnel-log-*", {saved}});
  app.Click("text:Save Log");
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject&) { return !ReadFile(saved).empty(); },
                          "the saved log"));
  const std::string once = ReadFile(saved);
  EXPECT_NE(once.find("another start asked for a window"), std::string::npos) << once;
  app.ScriptPaths(ids::kLogSaveDialog, {a.home(), "quarnel-log-*", {saved}});
  app.Script(ids::kLogAppendQuestion, IDYES);
  app.Click("text:Save Log");
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject&) { return ReadFile(saved).size() > once.size(); },
                          "the appended log"));
  EXPECT_EQ(ReadFile(saved).substr(0, once.size()), once);
  app.ScriptPaths(ids::kLogSaveDialog, {a.home(), "quarnel-log-*", {saved}});
  app.Script(ids::kLogAppendQuestion, IDNO);
  app.Click("text:Save Log");
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject&) {
    const std::string now = ReadFile(saved);
    return !now.empty() && now.size() < 2 * once.size();
  }, "the overwritten log"));
  // The viewer still stands after the saves.
  EXPECT_EQ(app.Screen().title, "Log Messages");
  app.Click("text:OK");
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(ExitThroughMenu(app), 0);
  // The restarted log keeps its daily file there, at the Debugging level.
  const std::string daily = DailyFileIn(folder);
  ASSERT_FALSE(daily.empty());
  EXPECT_NE(ReadFile(daily).find("shutdown"), std::string::npos);
}

}  // namespace
}  // namespace e2e
