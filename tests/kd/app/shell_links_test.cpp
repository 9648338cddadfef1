// Folders at start-up, links, the recovery report and command tips.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client/ccore/Accounts.h"
#include "client/ccore/ListDir.h"
#include "client/kd/app/AppFolders.h"
#include "client/kd/app/ShellLinks.h"
#include "core/Config.h"
#include "core/ErrorContext.h"
#include "core/tls.h"

namespace {

// Settings in memory that count their writes.
class MapConfig : public Config {
 public:
  // Section and key are joined with "/", so the setting Lists in Directories is found as
  // "Directories/Lists", the spelling the tests use when they reach into values themselves. A
  // missing entry gives back def itself, null included. A found one gives a pointer into the map's
  // own string, good only until that entry changes.
  const char* get_string(std::string_view s, std::string_view k, const char* def) override {
    auto it = values.find(std::string(s) + "/" + std::string(k));
    return it == values.end() ? def : it->second.c_str();
  }
  // Counts each call, even one that stores the value already there, so writes shows whether the
  // tested code wrote at all.
  bool set_string(std::string_view s, std::string_view k, std::string_view v) override {
    ++writes;
    values[std::string(s) + "/" + std::string(k)] = std::string(v);
    return true;
  }
  // Public so that a test can preset a setting without raising writes.
  std::map<std::string, std::string> values;
  int writes = 0;
};

// Gives each test an empty directory of its own under /tmp and starts it with no errors pending.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Begun only if this thread has no record yet. TearDown does not end it, so later tests find
    // it in place.
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
    clear_errors();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qfold-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    clear_errors();
    std::filesystem::remove_all(root_);
  }
  std::string root_;
};

// InitFolder returns 1 for a folder that was there, 2 for one it made and 0 on failure. The
// setting is stored only if it was absent or lacked its final "/": "/has" comes back as "/has/"
// and is written, while "/has/" costs no write.
TEST_F(ShellTest, FolderTable) {
  struct Case {
    const char* value;      // "Directories"/"Lists"; nullptr: absent
    int result;
    const char* folder;     // relative to root, "" on failure
    bool written;
  };
  std::filesystem::create_directories(root_ + "/has");
  // A plain file cannot have children, so making "/file/sub" fails whatever rights the test runs
  // with.
  std::ofstream(root_ + "/file") << "x";
  const Case cases[] = {
      {nullptr, 2, "/docs/My Lists/", true},   // defaulted, made, written
      {"/has/", 1, "/has/", false},            // with "/": kept as it is
      {"/has", 1, "/has/", true},              // without: corrected
      {"/new", 2, "/new/", true},
      {"/file/sub", 0, "", false},              // a file as parent
  };
  for (const Case& c : cases) {
    // New settings for each row let writes start at zero. The directory tree is shared by the
    // rows, so each created folder needs a name of its own.
    MapConfig cfg;
    if (c.value != nullptr) cfg.values["Directories/Lists"] = root_ + c.value;
    std::string failed, folder;
    int r = InitFolder(cfg, "Lists", root_ + "/docs", "My Lists",
                       [&](const std::string& f) { failed = f; }, folder);
    EXPECT_EQ(r, c.result) << (c.value ? c.value : "absent");
    if (c.result != 0) {
      EXPECT_EQ(folder, root_ + c.folder);
      EXPECT_TRUE(std::filesystem::is_directory(folder));
      EXPECT_EQ(failed, "");
    } else {
      // The failure callback gets the path as it was configured, with no "/" added. Only a row
      // with a value may come here, since a null pointer cannot be appended to root_.
      EXPECT_EQ(failed, root_ + c.value);
    }
    EXPECT_EQ(cfg.writes > 0, c.written) << (c.value ? c.value : "absent");
    if (c.written) {
      EXPECT_EQ(cfg.values["Directories/Lists"], root_ + c.folder);
    }
  }
}

TEST_F(ShellTest, FoldersGoToTheEngineOnlyWhenAllAreThere) {
  FolderDefaults d;
  d.data_home = root_ + "/data";  // missing: made
  d.documents = root_ + "/docs";
  d.source_data_dir = root_ + "/src-data/";
  d.exe_dir = root_ + "/bin/";
  MapConfig cfg;
  AppFolders f;
  ASSERT_TRUE(InitFolders(cfg, d, nullptr, f));
  EXPECT_EQ(f.user, root_ + "/data/Quarnel/");
  EXPECT_EQ(f.lists, root_ + "/docs/My Lists/");
  EXPECT_EQ(f.system, root_ + "/src-data/");  // no <bin>/../share/quarnel
  EXPECT_EQ(get_userdir(), f.user);
  EXPECT_EQ(get_listfiledir(), f.lists);

  std::filesystem::create_directories(root_ + "/share/quarnel");
  EXPECT_EQ(SystemFolder(cfg, d), root_ + "/share/quarnel/");
  // Installed elsewhere without its data: never the tree it was built from.
  std::filesystem::remove(root_ + "/share/quarnel");
  // The source data folder serves only a program that runs from inside build_dir. From "/bin/" the
  // answer is the program's own folder; from "/build/client/kd/" it is "/src-data/".
  FolderDefaults installed = d;
  installed.build_dir = root_ + "/build/";
  EXPECT_EQ(SystemFolder(cfg, installed), root_ + "/bin/");
  installed.exe_dir = root_ + "/build/client/kd/";
  EXPECT_EQ(SystemFolder(cfg, installed), root_ + "/src-data/");
  // A configured System folder comes before the other choices and gets its final "/" in the
  // result, though not in the settings.
  cfg.values["Directories/System"] = "/opt/q";
  EXPECT_EQ(SystemFolder(cfg, d), "/opt/q/");
  EXPECT_EQ(cfg.writes, 2);  // System is never written back

  std::ofstream(root_ + "/afile") << "x";
  MapConfig bad;
  bad.values["Directories/User"] = root_ + "/afile/u";
  std::string failed;
  // A marker value: if the failed InitFolders passed any user folder on to the engine, this would
  // be overwritten and the last check would see it.
  set_userdir("/elsewhere/");
  EXPECT_FALSE(InitFolders(bad, d, [&](const std::string& p) { failed = p; }, f));
  EXPECT_EQ(failed, root_ + "/afile/u");
  EXPECT_EQ(get_userdir(), "/elsewhere/");
}

TEST_F(ShellTest, LinkTable) {
  AccountSet accounts;
  auto add = [&](const char* url, const char* serverid) {
    auto a = std::make_unique<Account>();
    a->name = url;
    a->serverurl = url;
    a->serverid = serverid;
    accounts.add_new_account(std::move(a));
  };
  add("a/b", "M7");
  add("", "M9");            // an account without an address
  add("new.example", "");   // server id not known yet
  // What out means depends on kind: the list's id, the path, or the first argument of the reported
  // error.
  struct Case { const char* text; LinkTarget::Kind kind; int error; const char* out; };
  const Case cases[] = {
      {"quarnel:M1L2", LinkTarget::kList, 0, "M1L2"},
      {"QUARNEL:M3L4", LinkTarget::kList, 0, "M3L4"},
      {"quarnelX:M1L2", LinkTarget::kPath, 0, "quarnelX:M1L2"},
      {"lists/a.qns", LinkTarget::kPath, 0, "lists/a.qns"},
      {"quarnel://a/b/L5", LinkTarget::kList, 0, "M7L5"},
      {"quarnel://c/d/L5", LinkTarget::kError, 1006, "c/d"},
      {"quarnel://new.example/L5", LinkTarget::kError, 1006, "new.example"},
      {"quarnel://L5", LinkTarget::kError, 1005, "//L5"},
      {"quarnel:L5", LinkTarget::kError, 1005, "L5"},
      {"quarnel:///L5", LinkTarget::kError, 1005, "///L5"},
      {"quarnel://a/b/X5", LinkTarget::kError, 1005, "//a/b/X5"},
  };
  for (const Case& c : cases) {
    clear_errors();
    LinkTarget t = ResolveLink(c.text, &accounts);
    EXPECT_EQ(t.kind, c.kind) << c.text;
    if (c.kind == LinkTarget::kList) {
      EXPECT_EQ(t.dest.str(), c.out) << c.text;
    }
    if (c.kind == LinkTarget::kPath) {
      EXPECT_EQ(t.path, c.out);
    }
    if (c.error != 0) {
      ASSERT_EQ(last_error_code(), c.error) << c.text;
      std::unique_ptr<ErrorContext> e = pop_error();
      EXPECT_STREQ(e->arg(0), c.out) << c.text;
    } else {
      EXPECT_TRUE(no_errors()) << c.text;
    }
  }
}

// Each input line holds a result flag, a list reference and a title. Flag 1 reads as recovered, 0
// as failed, and a title that is empty or "-" becomes "Untitled list".
TEST_F(ShellTest, RecoveryReportItems) {
  EXPECT_EQ(MakeRecoveryItems(""), "");
  std::string items = MakeRecoveryItems("1,M1L2,Groceries\n0,TM1TL3,-\n1,M1L4,\n0,M1L5,<b>x</b>, y\n");
  EXPECT_NE(items.find("<LI>\"<a href=\"list:M1L2\">Groceries</a>\" was recovered <b>successfully</b>"),
            std::string::npos) << items;
  EXPECT_NE(items.find("list:TM1TL3\">Untitled list</a>\" <b>could not</b>"), std::string::npos);
  EXPECT_NE(items.find("list:M1L4\">Untitled list</a>\" was"), std::string::npos);
  // Markup in a title is text, and the rest of the line after the second
  // comma is the title.
  EXPECT_NE(items.find("&lt;b&gt;x&lt;/b&gt;, y</a>"), std::string::npos) << items;
}

// Only the text before the line break is shown. The reason is added for a disabled command, and
// only if there is one.
TEST_F(ShellTest, CommandTips) {
  EXPECT_EQ(MakeCommandTip("Open a list\nOpen", true, "Not now"), "Open a list");
  EXPECT_EQ(MakeCommandTip("Open a list\nOpen", false, "Not now"),
            "Open a list<br><b>Disabled: </b>Not now");
  EXPECT_EQ(MakeCommandTip("Plain", false, ""), "Plain");
}

}  // namespace
