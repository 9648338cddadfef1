/*
 * Tests the settings the program loads at start and the remembered answers to its warnings, both
 * kept in one settings file in a temporary folder. Values go in through CRegConfig and are checked
 * by opening the file again with a second SettingsStore, which shows what was really written. The
 * tests of remembered answers run on a clock they set themselves, so an expiry is reached by
 * moving a number and not by waiting.
 */
#include "client/kd/text/AppSettings.h"

#include <gtest/gtest.h>

#include <ctime>

#include "client/kd/text/RegConfig.h"
#include "client/kd/base/SettingKeys.h"
#include "platform/SettingsStore.h"
#include "tests/kd/kd_test_dir.h"

namespace {

class AppSettingsTest : public ::testing::Test {
 protected:
  TestDir dir_;
  // The order of these members matters: the store needs the folder's path, and the config keeps to
  // the store.
  SettingsStore store_{dir_ / "Quarnel.conf"};
  CRegConfig config_{store_};
};

TEST_F(AppSettingsTest, FreshFileGivesDefaultsAndSaveWritesSix) {
  AppSettings s;
  // A value that is not the default shows that Load overwrites the field even when the file has no
  // such key.
  s.view_state_max = 99;
  s.Load(config_);
  EXPECT_EQ(s.view_state_max, 5);
  EXPECT_EQ(s.template_date_fmt, "mm/dd/yyyy");
  EXPECT_EQ(s.dragout_margin_x, 20);
  EXPECT_EQ(s.dragout_margin_y, 10);
  EXPECT_EQ(s.autosave_after_idle, 2000);
  EXPECT_EQ(s.autosave_after_any, 30000);
  EXPECT_EQ(s.double_click_time, 400);  // no QGuiApplication here
  CompiledFormat want{};
  ASSERT_TRUE(compile_datetime_format(want, "mm/dd/yyyy"));
  EXPECT_EQ(s.template_date_compiled, want);

  s.Save(config_);
  SettingsStore reread(dir_ / "Quarnel.conf");
  EXPECT_EQ(reread.get("Settings", "ViewStateMax"), "5");
  EXPECT_EQ(reread.get("Settings", "TemplateDateFmt"), "mm/dd/yyyy");
  EXPECT_EQ(reread.get("Settings", "DragoutMarginX"), "20");
  EXPECT_EQ(reread.get("Settings", "DragoutMarginY"), "10");
  EXPECT_EQ(reread.get("Settings", "AutosaveAfterIdle"), "2000");
  EXPECT_EQ(reread.get("Settings", "AutosaveAfterAny"), "30000");
  EXPECT_FALSE(reread.get("Settings", "KeepInTray"));
}

TEST_F(AppSettingsTest, StoredValuesAndARefusedFormat) {
  config_.set_int("Settings", "DragoutMarginY", 3);
  config_.set_string("Settings", "TemplateDateFmt", "{{bad");
  AppSettings s;
  s.Load(config_);
  EXPECT_EQ(s.dragout_margin_y, 3);
  EXPECT_EQ(s.dragout_margin_x, 20);
  // The refused text stays as the user stored it; only the compiled form falls back to the default
  // format.
  EXPECT_EQ(s.template_date_fmt, "{{bad");
  CompiledFormat want{};
  ASSERT_TRUE(compile_datetime_format(want, "mm/dd/yyyy"));
  EXPECT_EQ(s.template_date_compiled, want);
}

TEST(Assumption, ParseAndFormat) {
  struct Case {
    const char* text;
    bool ok;
    int64_t expiry;
    const char* answer;
  };
  // Leading commas are skipped, so ",,5,6" reads as expiry 5 and answer "6", while ",6" is a lone
  // number without an answer and fails. Only the first comma after the number separates: "0,yes,
  // really" keeps its second comma in the answer. A number too large for 64 bits fails as well.
  const Case cases[] = {
      {"", false, 0, ""},
      {"5", false, 0, ""},
      {"5,", false, 0, ""},
      {",,5,6", true, 5, "6"},
      {"abc,6", false, 0, ""},
      {"5x,6", false, 0, ""},
      {",6", false, 0, ""},
      {"0,yes, really", true, 0, "yes, really"},
      {"4102444800,7", true, 4102444800, "7"},
      {"99999999999999999999,7", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The preset values show that a failed Parse leaves both fields as they were.
    Assumption a{42, "old"};
    EXPECT_EQ(a.Parse(c.text), c.ok);
    EXPECT_EQ(a.expiry, c.ok ? c.expiry : 42);
    EXPECT_EQ(a.answer, c.ok ? c.answer : "old");
  }
  EXPECT_EQ((Assumption{4102444800, "6"}.Format()), "4102444800,6");
  EXPECT_EQ(WarningValueName(50), "Warning 50");
}

class WarningAnswersTest : public AppSettingsTest {
 protected:
  int64_t now_ = 1800000000;  // 2027-01-15
  // The clock reads now_ at each call, so a test moves time by assigning to now_.
  WarningAnswers::Clock clock_ = [this] { return now_; };
  std::optional<std::string> stored(unsigned id) {
    return SettingsStore(dir_ / "Quarnel.conf").get("Warnings", WarningValueName(id));
  }
};

TEST_F(WarningAnswersTest, ModesAcrossRunsAndTime) {
  {
    WarningAnswers run(config_, clock_);
    run.Remember(1, "6", kRememberAlways);
    run.Remember(2, "7", kRememberToday);
    run.Remember(3, "1", kRememberThisRun);
    run.Remember(4, "2", kRememberMinute);
    std::string a;
    EXPECT_TRUE(run.Recall(3, a));
    EXPECT_EQ(a, "1");
    EXPECT_FALSE(run.Recall(5, a));
  }
  EXPECT_EQ(stored(1), "0,6");
  // An answer for this run only leaves an empty value in the file, which a later run cannot parse
  // and so asks again.
  EXPECT_EQ(stored(3), "");
  EXPECT_EQ(stored(4), std::to_string(now_ + 60) + ",2");
  // Today ends at local midnight.
  std::time_t t = now_;
  std::tm local{};
  localtime_r(&t, &local);
  // With tm_isdst at -1, mktime works out itself whether summer time holds at the end of that day.
  local.tm_hour = 23, local.tm_min = 59, local.tm_sec = 59, local.tm_isdst = -1;
  int64_t midnight = std::mktime(&local);
  EXPECT_EQ(stored(2), std::to_string(midnight) + ",7");

  WarningAnswers next(config_, clock_);  // the next run
  std::string a;
  EXPECT_TRUE(next.Recall(1, a));
  EXPECT_EQ(a, "6");
  EXPECT_FALSE(next.Recall(3, a));  // this run's answer is gone
  EXPECT_TRUE(next.Recall(4, a));
  // The expiry second itself still counts: stored as now_ + 60, the answer holds at +60 and is
  // gone at +61.
  now_ += 60;
  EXPECT_TRUE(next.Recall(4, a));
  now_ += 1;
  EXPECT_FALSE(next.Recall(4, a));  // asked again after 60 s
  EXPECT_FALSE(stored(4));          // and its value deleted
  now_ = midnight;
  EXPECT_TRUE(next.Recall(2, a));
  now_ = midnight + 1;
  EXPECT_FALSE(next.Recall(2, a));
  EXPECT_TRUE(next.Recall(1, a));  // for ever

  next.Forget(1);
  EXPECT_FALSE(next.Recall(1, a));
  EXPECT_FALSE(stored(1));
}

TEST_F(WarningAnswersTest, BrokenValuesAreNoAnswer) {
  config_.set_string("Warnings", "Warning 7", "noanswer");
  config_.set_string("Warnings", "Warning 8", "12,");
  config_.set_string("Warnings", "warning 9", "0,ok");  // another case
  WarningAnswers run(config_, clock_);
  std::string a = "untouched";
  EXPECT_FALSE(run.Recall(7, a));
  EXPECT_FALSE(run.Recall(8, a));
  // A failed Recall must not touch the caller's string.
  EXPECT_EQ(a, "untouched");
  EXPECT_TRUE(run.Recall(9, a));
  EXPECT_EQ(a, "ok");
}

}  // namespace
