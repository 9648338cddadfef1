/*
 * Tests CRegConfig, which gives typed access to the settings file: how stored text is read as a
 * flag, number or string, when the caller's default is used instead, and what the setters write.
 * Each fixture test gets its own file with prepared values and checks writes by reading the file
 * with a second store. Further tests cover how long returned text pointers stay valid and the hook
 * through which the engine reaches the application's config.
 */
#include "client/kd/text/RegConfig.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "client/ccore/ccore_hooks.h"
#include "client/kd/res/strings.h"
#include "platform/SettingsStore.h"

namespace {

class RegConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qn-regconfig-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/Quarnel.conf";
    // The unnamed stream is closed at the end of this statement, so the whole text is in the file
    // before the store opens it.
    std::ofstream(path_) << "[Settings]\n"
                            "Zero=0\nOne=1\nSeven=7\nNeg=-3\nWord=yes\n"
                            "Spaced= 12 \nHuge=99999999999\nEmpty=\n"
                            "Comma=1, 2\n";
    store_ = std::make_unique<SettingsStore>(path_);
    config_ = std::make_unique<CRegConfig>(*store_);
  }
  void TearDown() override {
    // The config works on the store, so it goes first.
    config_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_, path_;
  std::unique_ptr<SettingsStore> store_;
  std::unique_ptr<CRegConfig> config_;
};

TEST_F(RegConfigTest, RegistryRules) {
  struct Case {
    const char* key;
    bool bool_def, want_bool;
    int int_def, want_int;
  };
  // Text that is not a number gives the default, for flags as well as numbers: "Word" holds "yes"
  // and returns whichever flag was asked for. "Huge" does not fit an int and counts as no number,
  // and so does an empty value. Spaces around a number are ignored, and a nonzero number such as
  // -3 is true.
  const Case cases[] = {
      {"Zero", true, false, 5, 0},      {"One", false, true, 5, 1},
      {"Seven", false, true, 5, 7},     {"Neg", false, true, 5, -3},
      {"Word", true, true, 5, 5},       {"Word", false, false, 5, 5},
      {"Spaced", false, true, 5, 12},   {"Huge", false, false, 5, 5},
      {"Empty", true, true, 5, 5},      {"Missing", true, true, 8, 8},
      {"Missing", false, false, 8, 8},  {"Comma", false, false, 3, 3},
      {"sEVEN", false, true, 5, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(config_->get_bool("Settings", c.key, c.bool_def), c.want_bool);
    // Section names ignore case like keys do, hence the small letter here.
    EXPECT_EQ(config_->get_int("settings", c.key, c.int_def), c.want_int);
  }
  // The file has "1, 2"; the space after the comma does not survive reading.
  EXPECT_STREQ(config_->get_string("Settings", "Comma", "d"), "1,2");
  EXPECT_STREQ(config_->get_string("Settings", "Missing", "d"), "d");
  EXPECT_EQ(config_->get_string("Settings", "Missing"), nullptr);
  EXPECT_EQ(config_->get_string_copy("Settings", "Missing"), std::nullopt);
  EXPECT_EQ(config_->get_string_copy("Settings", "Word"), "yes");
}

TEST_F(RegConfigTest, SettersAndRemove) {
  EXPECT_TRUE(config_->set_bool("Settings", "Word", true));
  EXPECT_TRUE(config_->set_bool("Settings", "Flag", false));
  EXPECT_TRUE(config_->set_int("System", "VersionCheckDays", -14));
  EXPECT_TRUE(config_->set_string("Web", "VersionCheckURL", "https://x/%s"));
  SettingsStore reread(path_);
  EXPECT_EQ(reread.get("Settings", "Word"), "1");
  EXPECT_EQ(reread.get("Settings", "Flag"), "0");
  EXPECT_EQ(reread.get("System", "VersionCheckDays"), "-14");

  EXPECT_TRUE(config_->remove("SETTINGS", "word"));
  // The first call removed the key in spite of the different case, so there is nothing left to
  // remove and the read below gives its default.
  EXPECT_FALSE(config_->remove("Settings", "Word"));
  EXPECT_TRUE(config_->get_bool("Settings", "Word", true));

  std::string out;
  config_->GetString("Web", "VersionCheckURL", out, "def");
  EXPECT_EQ(out, "https://x/%s");
  config_->GetString("Web", "Nothing", out, "def");
  EXPECT_EQ(out, "def");
  // This overload takes its default from the string table, by id.
  config_->GetString("Settings", "SupportEmail", out, IDS_SUPPORT_ADDRESS);
  EXPECT_EQ(out, LoadString(IDS_SUPPORT_ADDRESS));
}

TEST_F(RegConfigTest, TextsStayValidPerThreadAndKey) {
  // These pointers are kept while this thread reads another key and a second thread reads "Word"
  // as well; the checks at the end show that neither changed their text.
  const char* one = config_->get_string("Settings", "One");
  const char* word = config_->get_string("Settings", "Word");
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) {
      const char* z = config_->get_string("Settings", "Zero");
      const char* w = config_->get_string("Settings", "Word");
      ASSERT_STREQ(z, "0");
      ASSERT_STREQ(w, "yes");
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_STREQ(config_->get_string("Settings", "Seven"), "7");
  other.join();
  EXPECT_STREQ(one, "1");
  EXPECT_STREQ(word, "yes");
}

TEST(RegConfigHook, GetConfigAnswersTheApplicationConfig) {
  char tmpl[] = "/tmp/qn-regconfig-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  ::setenv("XDG_CONFIG_HOME", tmpl, 1);
  // The config folder is set before this, so the application's config opens its file in the
  // temporary folder.
  InstallRegConfigHook();
  EXPECT_EQ(&get_config(), &GetRegConfig());
  EXPECT_TRUE(get_config().set_int("Settings", "ViewStateMax", 6));
  EXPECT_EQ(SettingsStore(std::string(tmpl) + "/ZEK Software/Quarnel.conf")
                .get("Settings", "ViewStateMax"),
            "6");
  // Takes the hook out again, so that later tests do not reach this config through the engine.
  install_engine_services({});
  std::filesystem::remove_all(tmpl);
}

}  // namespace
