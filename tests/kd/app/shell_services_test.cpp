/*
 * Checks how the client hands files, folders and addresses to the desktop's opener, and how it
 * finds the name of the mail program. Most tests put a recording runner in place of real processes
 * and compare the exact command that would have been started; one runs a small script found
 * through PATH instead. Which local paths may be opened depends on a process-wide list of folders,
 * so a test sets that list before it opens anything local. Refusals are checked as closely as
 * successes: nothing may be started, and the error list must hold just what that entry point
 * promises.
 */
#include "client/kd/base/ShellServices.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/kd/text/TextCatalog.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "platform/CommandRunner.h"
#include "tests/kd/kd_test_dir.h"
#include "tests/kd/recording_runner.h"

namespace {

class ShellServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_thread_record();
    set_command_runner(&runner_);
  }
  void TearDown() override {
    // The runner is a member of this fixture, so the global pointer to it must be dropped before
    // the fixture is destroyed. The folder list is global too and would otherwise carry over into
    // the next test.
    set_command_runner(nullptr);
    SetShellOpenFolders({});
    clear_errors();
  }
  RecordingRunner runner_;
  TestDir dir_;
};

// The argument is a plain path, never one already encoded, so a "%" in it becomes "%25". Slashes
// stay, and a character outside ASCII is encoded byte by byte: C3 A9 gives "%C3%A9".
TEST(MakeFileUrl, EncodesWhatAUrlCannotHold) {
  EXPECT_EQ(MakeFileUrl("/home/a b/x.qns"), "file:///home/a%20b/x.qns");
  EXPECT_EQ(MakeFileUrl("/l/#1.qns"), "file:///l/%231.qns");
  EXPECT_EQ(MakeFileUrl("/l/100%.qns"), "file:///l/100%25.qns");
  EXPECT_EQ(MakeFileUrl("/l/what?.qns"), "file:///l/what%3F.qns");
  EXPECT_EQ(MakeFileUrl("/l/caf\xC3\xA9.qns"), "file:///l/caf%C3%A9.qns");
}

// Schemes are compared without regard to case. A local target must be an existing file inside one
// of the folders once ".." is resolved; the folder itself is refused here, though
// OpenLocalWithShell accepts it.
TEST_F(ShellServicesTest, OpensOnlyWebAddressesAndTheProgramsFiles) {
  dir_.write("lists/a list.qns", "x");
  dir_.write("elsewhere/evil.desktop", "x");
  SetShellOpenFolders({dir_ / "lists", dir_ / "user"});
  struct Case {
    std::string target;
    bool opens;
  };
  const Case cases[] = {
      {"https://www.example.com/a?b=c", true},
      {"HTTP://www.example.com/", true},
      {"mailto:someone@example.com", true},
      {dir_ / "lists/a list.qns", true},
      {dir_ / "lists/../elsewhere/evil.desktop", false},
      {dir_ / "elsewhere/evil.desktop", false},
      {dir_ / "lists/missing.qns", false},
      {dir_ / "lists", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/x", false},
      {"-e", false},
      {"https\n://x", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so that the call count and error 0 belong to this target alone.
    runner_.calls.clear();
    clear_errors();
    EXPECT_EQ(OpenWithShell(c.target), c.opens) << c.target;
    if (c.opens) {
      ASSERT_EQ(runner_.calls.size(), 1u);
      // The recorder puts brackets around each argument, so this also shows that "a list.qns" with
      // its blank arrives as one argument.
      EXPECT_EQ(runner_.calls[0], "xdg-open [" + c.target + "]");
      EXPECT_TRUE(no_errors());
    } else {
      EXPECT_TRUE(runner_.calls.empty()) << c.target;
      EXPECT_EQ(last_error_code(), 1603);
      EXPECT_STREQ(thread_errors().get(0)->arg(0), c.target.c_str());
    }
  }
}

// The program's own folders and files open in the file manager; outside
// text still opens only web and mail addresses (the test above).
TEST_F(ShellServicesTest, OpensTheProgramsOwnFoldersAndFilesOnly) {
  dir_.write("lists/a list.qns", "x");
  dir_.write("system/help/index.html", "x");
  dir_.write("elsewhere/evil.desktop", "x");
  std::filesystem::create_symlink(dir_ / "elsewhere", dir_ / "lists/out");
  SetShellOpenFolders({dir_ / "lists", dir_ / "system"});
  struct Case {
    std::string path;
    std::string opens;  // the real path xdg-open gets; "" for a refusal
  };
  // Paths are resolved first and then compared with the allowed folders, and xdg-open gets the
  // resolved form: "system/help/../help" is opened as "system/help". The link lists/out lies
  // inside an allowed folder but leads outside it, so what is behind it is refused. File URLs and
  // relative paths are refused as well.
  const Case cases[] = {
      {dir_ / "lists", dir_ / "lists"},
      {dir_ / "lists/", dir_ / "lists"},
      {dir_ / "lists/a list.qns", dir_ / "lists/a list.qns"},
      {dir_ / "system/help/index.html", dir_ / "system/help/index.html"},
      {dir_ / "system/help/../help", dir_ / "system/help"},
      {dir_ / "lists/out/evil.desktop", ""},  // a link out of the folder
      {dir_ / "lists/../elsewhere", ""},
      {dir_ / "elsewhere", ""},
      {dir_ / "lists/missing", ""},
      {MakeFileUrl(dir_ / "lists"), ""},
      {"lists", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    runner_.calls.clear();
    clear_errors();
    EXPECT_EQ(OpenLocalWithShell(c.path), !c.opens.empty()) << c.path;
    if (c.opens.empty()) {
      EXPECT_TRUE(runner_.calls.empty()) << c.path;
    } else {
      ASSERT_EQ(runner_.calls.size(), 1u) << c.path;
      EXPECT_EQ(runner_.calls[0], "xdg-open [" + c.opens + "]");
    }
    EXPECT_TRUE(no_errors()) << c.path;  // the caller names the error
  }
}

// Through the real runner: a stand-in xdg-open on PATH records what it was
// given; with no xdg-open to start, the browser error names the target.
TEST_F(ShellServicesTest, TheDesktopsOpenerOnThePathGetsTheTarget) {
  set_command_runner(nullptr);
  // Copied before PATH is changed, because setenv may invalidate the pointer from getenv. PATH
  // belongs to the whole process and is put back at the end.
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  // The script writes one line per argument, so a target split at its blank would show up as extra
  // lines. It appends, since both openers write to the same file.
  dir_.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (dir_ / "opened") + "\"\n");
  std::filesystem::permissions(dir_ / "bin/xdg-open", std::filesystem::perms::owner_all);
  dir_.write("system/help/overview.html", "x");
  SetShellOpenFolders({dir_ / "system"});
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  EXPECT_TRUE(OpenLocalWithShell(dir_ / "system/help/overview.html"));
  EXPECT_TRUE(OpenWithShell("https://www.example.org/a b"));
  // The two openers run side by side, so their lines may come in either order.
  std::vector<std::string> opened;
  // The open calls return without waiting for the opener to finish, so the file is polled. If time
  // runs out the loop just ends, and the comparison below fails showing what had arrived.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (opened.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::istringstream lines(dir_.read("opened"));
    // The whole file is read again each round, so lines from the round before must go or they
    // would be counted twice.
    opened.clear();
    for (std::string line; std::getline(lines, line);) opened.push_back(line);
  }
  // Sorting puts the path, which begins with "/", before the "https" address, matching the order
  // expected below.
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{dir_ / "system/help/overview.html",
                                              "https://www.example.org/a b"}));
  EXPECT_TRUE(no_errors());

  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  // The address is acceptable, so this failure comes only from there being no xdg-open to start;
  // it is still reported as 1603.
  EXPECT_FALSE(OpenWithShell("https://www.example.org/"));
  EXPECT_EQ(last_error_code(), 1603);
  EXPECT_FALSE(OpenLocalWithShell(dir_ / "system/help/overview.html"));
  ::setenv("PATH", path.c_str(), 1);
}

TEST_F(ShellServicesTest, MailProgramNameFromTheDesktopFile) {
  ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (dir_ / "none").c_str(), 1);
  // Only the plain Name of the [Desktop Entry] group counts. The Name in the earlier group and the
  // German Name[de] are passed over, and the blanks around "Fine Mail" are trimmed.
  dir_.write("applications/mailer.desktop",
             "[Desktop Action New]\nName=Not this\n"
             "[Desktop Entry]\nType=Application\nName[de]=Post\nName= Fine Mail \n");
  runner_.mime_answer = "mailer.desktop\n";
  EXPECT_EQ(MailProgramName(), "Fine Mail");
  EXPECT_EQ(runner_.calls.at(0), "xdg-mime [query] [default] [x-scheme-handler/mailto]");

  runner_.mime_answer = "";
  EXPECT_EQ(MailProgramName(), LoadString(IDS_NO_MAIL_PROGRAM));
  // An answer containing a path is not followed, and one naming a file that does not exist finds
  // nothing; both fall back to the general wording.
  runner_.mime_answer = "../../etc/x.desktop";
  EXPECT_EQ(MailProgramName(), "e-mail software");
  runner_.mime_answer = "gone.desktop";
  EXPECT_EQ(MailProgramName(), "e-mail software");

  // A name of 300 characters is cut to 256.
  dir_.write("applications/long.desktop", "[Desktop Entry]\nName=" + std::string(300, 'x') + "\n");
  runner_.mime_answer = "long.desktop";
  EXPECT_EQ(MailProgramName(), std::string(256, 'x'));

  dir_.write("applications/html.desktop", "[Desktop Entry]\nName=<b>Mail</b>\n");
  runner_.mime_answer = "html.desktop";
  // The name replaces $emailclient$ inside a message that may hold markup, so it is escaped: "<b>"
  // from the desktop file must appear as text.
  theSysCatalog().LoadText(".MAPIWELL_WARNING\nUse $emailclient$ now.\n");
  EXPECT_EQ(LoadMessageWithMailClient(IDW_MAPI_WELL), "Use &lt;b&gt;Mail&lt;/b&gt; now.\n");
  theSysCatalog().LoadText("");
}

}  // namespace
