/*
 * Runs SettingsStore against real files in a fresh temporary folder: its default location, writing
 * with private modes, reading a hand-written file and a write that must fail. Where it matters
 * that a value reached the disk, a second store is opened on the same path, so the answer cannot
 * come from the first one's memory.
 */
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/qn-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The subfolder is not created here: a store that writes first has to make it itself.
    path_ = dir_ + "/ZEK Software/Quarnel.conf";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write_file(const std::string& text) {
    std::filesystem::create_directories(dir_ + "/ZEK Software");
    std::ofstream(path_) << text;
  }
  std::string dir_, path_;
};

TEST_F(SettingsStoreTest, DefaultPathFollowsXdgConfigHome) {
  ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  EXPECT_EQ(SettingsStore::default_path(), path_);
}

TEST_F(SettingsStoreTest, WritesThroughPrivately) {
  {
    SettingsStore store(path_);
    EXPECT_FALSE(store.get("Settings", "KeepInTray"));
    EXPECT_TRUE(store.set("Settings", "KeepInTray", "1"));
    EXPECT_TRUE(store.set("Warnings", "Warning 12", "0,yes, of course"));
  }
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ + "/ZEK Software").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  SettingsStore again(path_);
  EXPECT_EQ(again.get("Settings", "KeepInTray"), "1");
  EXPECT_EQ(again.get("Warnings", "Warning 12"), "0,yes, of course");
  EXPECT_TRUE(again.remove("Warnings", "Warning 12"));
  // Nothing is left to remove the second time, which is reported as false.
  EXPECT_FALSE(again.remove("Warnings", "Warning 12"));
  EXPECT_FALSE(SettingsStore(path_).get("Warnings", "Warning 12"));
}

TEST_F(SettingsStoreTest, HandEditedFile) {
  write_file(
      "[settings]\n"
      "viewstatemax=9\n"
      "[Warnings]\n"
      "Warning%205=0,yes\n"
      "Plain=a text\n");
  SettingsStore store(path_);
  // The registry ignored case.
  EXPECT_EQ(store.get("Settings", "ViewStateMax"), "9");
  // An unquoted comma reads as a list in Qt's format; it is one text here.
  EXPECT_EQ(store.get("Warnings", "Warning 5"), "0,yes");
  EXPECT_EQ(store.get("warnings", "PLAIN"), "a text");
  // A set to a key in another case rewrites that key.
  EXPECT_TRUE(store.set("SETTINGS", "ViewStateMax", "4"));
  SettingsStore again(path_);
  EXPECT_EQ(again.get("settings", "viewstatemax"), "4");
  std::ifstream in(path_);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // The key keeps the spelling found in the file, with no second key beside it.
  EXPECT_EQ(all.find("ViewStateMax"), std::string::npos) << all;
}

TEST_F(SettingsStoreTest, UnwritableFolderFails) {
  // A regular file stands where the folder should be, so the path cannot be created whatever the
  // user's permissions.
  std::ofstream(dir_ + "/afile") << "x";
  SettingsStore store(dir_ + "/afile/Quarnel.conf");
  EXPECT_FALSE(store.set("Settings", "A", "1"));
  EXPECT_FALSE(store.get("Settings", "A"));
}

}  // namespace
