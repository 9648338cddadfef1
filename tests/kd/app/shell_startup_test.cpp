// Start-up and shutdown in a temporary home, accounts and commands, with
// fake documents and dialogs and scripted boxes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QMainWindow>

#include <gtest/gtest.h>

#include "client/ccore/Accounts.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/VSpec.h"
#include "client/kd/app/KDAppShell.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/base/ShellHosts.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "core/jsyslog.h"
#include "core/tls.h"
#include "platform/BoxStyle.h"
#include "platform/CommandRunner.h"
#include "platform/Prompter.h"
#include "platform/SettingsStore.h"
#include "tests/kd/recording_runner.h"

namespace {

std::string g_home;

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A home of its own for the whole program: the settings file is chosen once.
class HomeEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/qhome-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_home = tmpl;
    setenv("HOME", g_home.c_str(), 1);
    for (const char* sub : {"config", "data", "run"})
      std::filesystem::create_directories(g_home + "/" + sub);
    ::chmod((g_home + "/run").c_str(), 0700);
    setenv("XDG_CONFIG_HOME", (g_home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (g_home + "/run").c_str(), 1);
    unsetenv("XDG_ACTIVATION_TOKEN");
    // A language without its own data files: the "0409" ones serve.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  void TearDown() override { std::filesystem::remove_all(g_home); }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new HomeEnv);

struct Box {
  int id;
  std::string text, caption;
};

// Answers boxes by id (OK unless told otherwise) and records them.
class ScriptedPrompter : public Prompter {
 public:
  int box(const PromptRequest& r, const std::function<int()>&) override {
    boxes.push_back({r.id, r.text, r.caption});
    auto it = answers.find(r.id);
    return it == answers.end() ? IDOK : it->second;
  }
  std::vector<std::string> paths(const PromptRequest& r,
                                 const std::function<std::vector<std::string>()>&) override {
    boxes.push_back({r.id, r.text, r.caption});
    return {};
  }
  std::map<int, int> answers;
  std::vector<Box> boxes;
};

class FakeDocuments : public CKDDocumentHost {
 public:
  bool OpenList(DestID dest) override {
    opened.push_back(dest.str());
    return !declined;
  }
  bool OpenTemplateCopy(DestID dest) override {
    copied.push_back(dest.str());
    return true;
  }
  bool FillListTip(DestID, std::string& tip) override {
    tip += " (details)";
    return true;
  }
  std::vector<std::string> opened, copied;
  bool declined = false;  // the user declines a question on the way
};

class FakeDialogs : public CKDDialogHost {
 public:
  int32_t ChooseAccountDialog(QWidget*, int mode, ID wanted) override {
    chooser_modes.push_back(mode);
    last_wanted = wanted;
    return choose;
  }
  bool AskPassword(QWidget*, Account& a) override {
    asked.push_back(a.id);
    return password_ok;
  }
  bool HasWizard() const override { return true; }
  bool RunWizard(QWidget*, Account& a) override {
    ++wizards;
    a.name = "wizard";
    a.serverurl = "https://s.example/";
    a.serverid = "M4";
    a.password = "pw";
    return finish;
  }
  int32_t choose = 0;
  ID last_wanted;
  bool password_ok = true;
  bool finish = true;
  int wizards = 0;
  std::vector<int> chooser_modes;
  std::vector<int32_t> asked;
};

class TestShell : public CKDAppShell {
 public:
  int running = 0;
  int cancels = 0;
  bool finish_on_reap = false;

 protected:
  int RunningThreadCount() override { return running; }
  void CancelRunningThreads() override { ++cancels; }
  void ReapFinishedThreads() override {
    if (finish_on_reap) running = 0;
  }
};

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
    clear_errors();
    old_prompter_ = set_prompter(&prompter_);
    set_command_runner(&runner_);
    std::filesystem::remove_all(g_home + "/data");
    std::filesystem::remove_all(g_home + "/Documents");
    std::filesystem::create_directories(g_home + "/data");
    for (const char* k : {"User", "Lists", "System"}) GetRegConfig().remove("Directories", k);
  }
  void TearDown() override {
    set_prompter(old_prompter_);
    set_command_runner(nullptr);
    clear_errors();
    for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  bool HasBox(int id) const {
    for (const Box& b : prompter_.boxes)
      if (b.id == id) return true;
    return false;
  }
  ScriptedPrompter prompter_;
  RecordingRunner runner_;
  Prompter* old_prompter_ = nullptr;
};

TEST_F(Startup, PlainStartShowsMyListsLogsAndRegisters) {
  TestShell shell;
  ASSERT_TRUE(shell.InitInstance({})) << (prompter_.boxes.empty() ? "" : prompter_.boxes[0].text);
  EXPECT_EQ(shell.folders().user, g_home + "/data/Quarnel/");
  EXPECT_EQ(shell.folders().lists, g_home + "/Documents/My Lists/");
  EXPECT_EQ(shell.folders().system, std::string(QUARNEL_SOURCE_DATA_DIR) + "/");
  // The styles and the dialogs' place-holders read the same folders.
  EXPECT_EQ(CStyleBox::folder(), shell.folders().system);
  EXPECT_TRUE(StylePtr(CStyleBox::get_style("disp-default", kStyleListDisplay)));
  EXPECT_EQ(GetRegConfig().get_string_copy("Directories", "Lists").value_or(""),
            g_home + "/Documents/My Lists/");
  // The start-up line in the event log.
  bool logged = false;
  for (const jsyslog_entry_t& e : jsyslog_entries())
    if (e.text.find("Quarnel v1.0.15.1 startup - Release build 15 [") == 0) logged = true;
  EXPECT_TRUE(logged);
  // The directory window is up.
  QWidget* dir = shell.GetDirFrame();
  ASSERT_NE(dir, nullptr);
  EXPECT_TRUE(dir->isVisible());
  EXPECT_EQ(dir->windowTitle(), "My Lists - Quarnel");
  EXPECT_EQ(shell.CountOpenDocuments(), 1);
  // The link scheme went to the desktop.
  EXPECT_TRUE(std::filesystem::exists(g_home + "/data/applications/quarnel.desktop"));
  ASSERT_EQ(runner_.programs.size(), 2u);
  EXPECT_EQ(runner_.programs[1], "xdg-mime");
  EXPECT_TRUE(prompter_.boxes.empty());
  EXPECT_GT(vspec_registry().size(), 0);  // viewers-0409.xml for "0407"
  EXPECT_EQ(shell.ExitInstance(), 0);
  EXPECT_FALSE(shell.started());
  // The engine saved its directory on the way out; what did not change is
  // not written.
  EXPECT_TRUE(std::filesystem::exists(g_home + "/data/Quarnel/listdir.xml"));
  EXPECT_FALSE(std::filesystem::exists(g_home + "/data/Quarnel/accounts.xml"));
  EXPECT_FALSE(std::filesystem::exists(g_home + "/data/Quarnel/colnames.txt"));
}

TEST_F(Startup, CommandLineErrorsEndStartup) {
  {
    TestShell shell;
    EXPECT_FALSE(shell.InitInstance({"a", "b"}));
    EXPECT_EQ(shell.exit_code(), 2);
    EXPECT_FALSE(shell.started());
  }
  {
    // No documents yet: opening a list reports 1107 under the command-line
    // caption, and the program ends.
    TestShell shell;
    EXPECT_FALSE(shell.InitInstance({"quarnel:M1L2"}));
    EXPECT_EQ(shell.exit_code(), 1);
    ASSERT_TRUE(HasBox(1107));
    EXPECT_EQ(prompter_.boxes.back().caption, "Command line error");
    shell.ExitInstance();
  }
  {
    prompter_.boxes.clear();
    TestShell shell;
    EXPECT_FALSE(shell.InitInstance({"quarnel:///L5"}));
    EXPECT_TRUE(HasBox(1005));
    shell.ExitInstance();
  }
  {
    // The user declined on the way (no password given): the program ends
    // without calling the link invalid.
    prompter_.boxes.clear();
    TestShell shell;
    auto* docs = new FakeDocuments;
    docs->declined = true;
    shell.SetDocumentHost(std::unique_ptr<CKDDocumentHost>(docs));
    EXPECT_FALSE(shell.InitInstance({"quarnel:M1L2"}));
    EXPECT_EQ(docs->opened, std::vector<std::string>{"M1L2"});
    EXPECT_EQ(shell.exit_code(), 1);
    EXPECT_TRUE(prompter_.boxes.empty());
    shell.ExitInstance();
  }
}

TEST_F(Startup, FolderFailureShowsBothMessagesAndSavesNothing) {
  std::ofstream(g_home + "/data/afile") << "x";
  GetRegConfig().set_string("Directories", "Lists", g_home + "/data/afile/lists");
  // A given folder with its slash is not written back.
  std::filesystem::create_directories(g_home + "/data/user");
  GetRegConfig().set_string("Directories", "User", g_home + "/data/user/");
  std::string before = read_all(SettingsStore::default_path());
  TestShell shell;
  EXPECT_FALSE(shell.InitInstance({}));
  ASSERT_EQ(prompter_.boxes.size(), 2u);
  EXPECT_EQ(prompter_.boxes[0].id, IDS_NO_FOLDER_ACCESS);
  EXPECT_NE(prompter_.boxes[0].text.find(g_home + "/data/afile/lists"), std::string::npos);
  EXPECT_EQ(prompter_.boxes[1].id, IDS_NO_FOLDERS);
  EXPECT_FALSE(shell.started());
  shell.ExitInstance();
  EXPECT_EQ(read_all(SettingsStore::default_path()), before);
}

TEST_F(Startup, FailedEngineStartSavesNothing) {
  // Nobody, root included, can make a file in /proc.
  GetRegConfig().set_string("Directories", "Lists", "/proc/");
  std::filesystem::create_directories(g_home + "/data/user");
  GetRegConfig().set_string("Directories", "User", g_home + "/data/user/");
  GetRegConfig().set_int("Settings", "ViewStateMax", 9);
  std::string before = read_all(SettingsStore::default_path());
  TestShell shell;
  EXPECT_FALSE(shell.InitInstance({}));
  ASSERT_FALSE(prompter_.boxes.empty());
  EXPECT_EQ(prompter_.boxes.back().text, "Failed to start client core");
  shell.ExitInstance();
  EXPECT_EQ(read_all(SettingsStore::default_path()), before);
  EXPECT_FALSE(std::filesystem::exists(g_home + "/data/user/listdir.xml"));
  GetRegConfig().remove("Settings", "ViewStateMax");
}

TEST_F(Startup, ChooseAccount) {
  TestShell shell;
  auto* dialogs = new FakeDialogs;
  shell.SetDialogHost(std::unique_ptr<CKDDialogHost>(dialogs));
  ID m4;
  m4.set(4, false);
  ID local;
  local.set(1, true);

  // None: the wizard makes one.
  int32_t first = shell.ChooseAccount(nullptr, ID());
  ASSERT_NE(first, 0);
  EXPECT_EQ(dialogs->wizards, 1);
  EXPECT_EQ(shell.accounts().count(), 1);
  // One: that one, no chooser; a list not yet on a server warns of nothing.
  EXPECT_EQ(shell.ChooseAccount(nullptr, local), first);
  EXPECT_TRUE(dialogs->chooser_modes.empty());
  EXPECT_TRUE(prompter_.boxes.empty());

  auto second = std::make_unique<Account>();
  second->name = "other";
  second->serverurl = "https://t.example/";
  second->serverid = "M7";
  second->has_password = false;
  int32_t other = shell.accounts().add_new_account(std::move(second))->id;
  // More: the chooser decides; the server differs from the wanted one:
  // the warning, answered Cancel.
  dialogs->choose = other;
  prompter_.answers[IDW_SERVER_MISMATCH] = IDCANCEL;
  EXPECT_EQ(shell.ChooseAccount(nullptr, m4), 0);
  EXPECT_EQ(dialogs->chooser_modes, std::vector<int>{1});
  EXPECT_EQ(dialogs->last_wanted, m4);
  EXPECT_TRUE(HasBox(IDW_SERVER_MISMATCH));
  // OK to the warning, then the password is asked; Cancel there gives 0.
  prompter_.answers[IDW_SERVER_MISMATCH] = IDOK;
  dialogs->password_ok = false;
  EXPECT_EQ(shell.ChooseAccount(nullptr, m4), 0);
  EXPECT_EQ(dialogs->asked, std::vector<int32_t>{other});
  dialogs->password_ok = true;
  EXPECT_EQ(shell.ChooseAccount(nullptr, m4), other);
  // The chooser cancelled.
  dialogs->choose = 0;
  EXPECT_EQ(shell.ChooseAccount(nullptr, m4), 0);
  // An account that has not heard from its server yet knows no id to
  // differ: no warning (its first answer tells it the id).
  auto unchecked = std::make_unique<Account>();
  unchecked->name = "unchecked";
  unchecked->serverurl = "https://s.example/";
  unchecked->has_password = true;
  unchecked->password = "pw";
  int32_t fresh = shell.accounts().add_new_account(std::move(unchecked))->id;
  dialogs->choose = fresh;
  prompter_.boxes.clear();
  prompter_.answers[IDW_SERVER_MISMATCH] = IDCANCEL;
  EXPECT_EQ(shell.ChooseAccount(nullptr, m4), fresh);
  EXPECT_FALSE(HasBox(IDW_SERVER_MISMATCH));
}

TEST_F(Startup, CommandsTipsAndLinkedLists) {
  TestShell shell;
  auto* docs = new FakeDocuments;
  shell.SetDocumentHost(std::unique_ptr<CKDDocumentHost>(docs));
  // A disabled command's tip gives its reason, until it is enabled again.
  shell.SetDisabledReason(cmd::kOptions, IDS_UNTITLED_LIST);
  EXPECT_NE(shell.GetCommandTip(cmd::kOptions, false).find("<b>Disabled: </b>Untitled list"),
            std::string::npos);
  shell.SetDisabledReason(cmd::kOptions, 0);
  EXPECT_EQ(shell.GetCommandTip(cmd::kOptions, false).find("Disabled"), std::string::npos);
  // Dynamic entries: lists and templates by their references.
  shell.SetMenuListRef(36400, "M1L2");
  shell.SetMenuListRef(36501, "M1L3");
  shell.SetMenuListRef(36450, "TM1TL9");
  EXPECT_TRUE(shell.OnAppCommand(36400));
  EXPECT_TRUE(shell.OnAppCommand(36501));
  EXPECT_EQ(docs->opened, std::vector<std::string>{"M1L2"});
  EXPECT_EQ(docs->copied, std::vector<std::string>{"M1L3"});
  EXPECT_EQ(shell.GetCommandTip(36450, true), "Last posted: <B>never</B> (details)");
  // A "list:" link's text that names no list.
  shell.SetLinkedList("nonsense");
  EXPECT_TRUE(shell.OnAppCommand(32850));
  EXPECT_TRUE(HasBox(2001));
  shell.SetLinkedList("M5L6");
  shell.OnAppCommand(32850);
  EXPECT_EQ(docs->opened.back(), "M5L6");
  // Not the application's.
  EXPECT_FALSE(shell.OnAppCommand(12345));
}

TEST_F(Startup, WaitForBackgroundCancelsThenGivesUp) {
  TestShell shell;
  shell.running = 2;
  shell.finish_on_reap = true;
  EXPECT_TRUE(shell.CanQuit());
  EXPECT_EQ(shell.cancels, 1);
  EXPECT_EQ(shell.running, 0);
}

}  // namespace
