// Registration of the link scheme and the list types, against a temporary
// data folder and a runner that records instead of running.
#include "platform/LinkScheme.h"

#include "platform/CommandRunner.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LinkSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qlink-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    paths_.data_home = std::string(tmpl) + "/data";
    paths_.exe_path = std::string(tmpl) + "/my tools/100% \"q\"/quarnel";
  }
  void TearDown() override {
    std::filesystem::remove_all(std::filesystem::path(paths_.data_home).parent_path());
  }
  // Records each command as program and arguments.
  struct Recorder : CommandRunner {
    Recorder(std::vector<std::vector<std::string>>& runs, bool succeed)
        : runs(runs), succeed(succeed) {}
    CommandResult run(const std::string& program, const std::vector<std::string>& args,
                      int, bool, size_t) override {
      std::vector<std::string> argv{program};
      argv.insert(argv.end(), args.begin(), args.end());
      runs.push_back(argv);
      CommandResult r;
      r.started = r.finished = true;
      r.exit_code = succeed ? 0 : 1;
      return r;
    }
    std::vector<std::vector<std::string>>& runs;
    bool succeed;
  };
  LinkSchemePaths paths_;
  std::vector<std::vector<std::string>> runs_;
  Recorder ok_{runs_, true};
  Recorder failing_{runs_, false};
};

TEST(DesktopExec, QuotingFollowsTheDesktopEntryRules) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"/usr/bin/quarnel", "\"/usr/bin/quarnel\""},
      {"/a b/q", "\"/a b/q\""},
      {"/100%/q", "\"/100%%/q\""},
      {"/x\"y/q", "\"/x\\\\\"y/q\""},   // \" inside quotes, its \ doubled
      {"/d$o`l\\r", "\"/d\\\\$o\\\\`l\\\\\\\\r\""},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopExecArgument(c.in), c.out) << c.in;
}

TEST_F(LinkSchemeTest, WritesValidEntryAndRunsTheDesktopCommands) {
  ASSERT_TRUE(RegisterLinkScheme(false, paths_, ok_));
  std::string entry = read_all(paths_.DesktopFile());
  EXPECT_NE(entry.find("%u\n"), std::string::npos);
  EXPECT_NE(entry.find("x-scheme-handler/quarnel;"), std::string::npos);
  EXPECT_NE(entry.find("\nIcon=quarnel\n"), std::string::npos);
  EXPECT_NE(read_all(paths_.MimePackage()).find("*.qnr"), std::string::npos);
  std::string cmd = "desktop-file-validate '" + paths_.DesktopFile() + "' 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ASSERT_EQ(runs_.size(), 2u);
  EXPECT_EQ(runs_[0][0], "update-mime-database");
  EXPECT_EQ(runs_[0][1], paths_.data_home + "/mime");
  EXPECT_EQ(runs_[1][0], "xdg-mime");
  EXPECT_EQ(runs_[1][2], "quarnel.desktop");
}

TEST_F(LinkSchemeTest, UnforcedKeepsAnExistingEntryForcedRewrites) {
  std::filesystem::create_directories(paths_.data_home + "/applications");
  std::ofstream(paths_.DesktopFile()) << "[Desktop Entry]\nName=Mine\n";
  ASSERT_TRUE(RegisterLinkScheme(false, paths_, ok_));
  EXPECT_EQ(read_all(paths_.DesktopFile()), "[Desktop Entry]\nName=Mine\n");
  EXPECT_TRUE(runs_.empty());
  ASSERT_TRUE(RegisterLinkScheme(true, paths_, ok_));
  EXPECT_NE(read_all(paths_.DesktopFile()).find("Name=Quarnel"), std::string::npos);
}

TEST_F(LinkSchemeTest, FailedStepRemovesWhatItWrote) {
  EXPECT_FALSE(RegisterLinkScheme(false, paths_, failing_));
  EXPECT_FALSE(std::filesystem::exists(paths_.DesktopFile()));
  EXPECT_FALSE(std::filesystem::exists(paths_.MimePackage()));
  EXPECT_EQ(runs_.size(), 1u);  // stopped at the first failing command
}

}  // namespace
