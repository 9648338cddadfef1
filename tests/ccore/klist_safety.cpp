// Saves and start-up against hostile folders: FIFOs where files belong,
// temporaries of interrupted saves, read-only files, folders without hard
// links, list files lost by earlier versions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "client/ccore/KListEngine.h"
#include "client/ccore/xmllist.h"
#include "core/fileutils.h"
#include "core/jsyslog.h"
#include "listdir_fixture.h"

namespace engine_test {
namespace {

using Safety = EngineTest;

// Runs fn in a child process; true when it answered true within the time.
// A reader that waits for ever fails the test instead of hanging it.
bool finishes(const std::function<bool()>& fn, int seconds = 20) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn() ? 0 : 1);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

int failing_link(const char*, const char*) {
  errno = EPERM;
  return -1;
}

TEST_F(Safety, FifosInScannedFoldersAndAsFilesNeverHang) {
  ASSERT_EQ(::mkfifo((listdir + "a.qns").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((listdir + "a.qns").c_str(), (listdir + "b.qns").c_str()),
            0);
  ASSERT_EQ(::mkfifo((userdir + "listdir.xml").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((userdir + "M1L5.qna").c_str(), 0600), 0);
  EXPECT_TRUE(finishes([this] {
    if (!ccore_startup(engine_services())) return false;
    // The directory file was refused naming it; the lists were passed over.
    bool named = thread_errors().size() > 0 &&
                 last_error_code() == kErrSystem &&
                 std::string(thread_errors().get(-1)->arg(2)).find(
                     "listdir.xml") != std::string::npos;
    return named && syslistdir().count_summaries() == 0;
  }));
  EXPECT_TRUE(finishes([this] {
    clear_errors();
    KListClaim list = KListClaim::make_new();
    bool refused = !list->load(listdir + "b.qns") &&
                   last_error_code() == kErrListFile &&
                   thread_errors().get(-2)->code() == kErrSystem;
    std::string text;
    return refused &&
           read_file(userdir + "listdir.xml", text) == ReadStatus::kFailed;
  }));
}

TEST_F(Safety, StartUpRemovesOnlyOurStaleTemporaries) {
  fs::create_directory(listdir + "sub");
  const std::vector<std::string> stale = {
      userdir + ".qn-AbC123", listdir + ".qn-xyz789",
      listdir + "sub/.qn-QQQQQQ", listdir + ".qn-probe-abc123"};
  const std::vector<std::string> kept = {
      userdir + ".qn-keep", listdir + "x.qn-AAAAAA", listdir + ".qn-AAAAAAA",
      elsewhere + ".qn-ABCDEF"};
  for (const auto& p : stale) spit(p, "half a list");
  for (const auto& p : kept) spit(p, "not ours");
  fs::create_directory(listdir + ".qn-DIRDIR");
  ASSERT_TRUE(dir().startup());
  for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(listdir + ".qn-DIRDIR"));
}

TEST_F(Safety, ARewriteKeepsModesAndRefusesAReadOnlyFile) {
  KListClaim list = new_list("Modes", {{"a", "b"}});
  ASSERT_TRUE(list->save());
  const std::string file = list->get_filename();
  EXPECT_EQ(mode_of(file), 0600u);

  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  KListEngine::add_act(*list, std::make_unique<MActVal>(
      ValID(ID(1 | ID::kLocalBit), ID(1 | ID::kLocalBit)), "c"));
  ASSERT_TRUE(list->save());
  EXPECT_EQ(mode_of(file), 0644u);

  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  const std::string bytes = slurp(file);
  KListEngine::add_act(*list, std::make_unique<MActVal>(
      ValID(ID(1 | ID::kLocalBit), ID(1 | ID::kLocalBit)), "d"));
  clear_errors();
  EXPECT_FALSE(list->save());
  EXPECT_EQ(last_error_code(), kErrCantCreateListFile);
  const ErrorContext* sys = thread_errors().get(-2);
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->code(), kErrSystem);
  EXPECT_STREQ(sys->arg(0), "13");
  EXPECT_STREQ(sys->arg(2), file.c_str());
  EXPECT_EQ(slurp(file), bytes);
  EXPECT_EQ(mode_of(file), 0444u);
  EXPECT_TRUE(list->needs_save());
  clear_errors();
  list.reset();
}

// Without hard links the old file is copied to the backup: the list's name
// always holds a whole file, and no temporary is left.
TEST_F(Safety, WithoutHardLinksTheBackupIsACopy) {
  set_link_function_for_testing(&failing_link);
  KListClaim list = new_list("No links", {{"a", "b"}});
  ASSERT_TRUE(list->save());
  const std::string file = list->get_filename();
  const std::string first = slurp(file);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  KListEngine::add_act(*list, std::make_unique<MActVal>(
      ValID(ID(1 | ID::kLocalBit), ID(1 | ID::kLocalBit)), "c"));
  ASSERT_TRUE(list->save());
  set_link_function_for_testing(nullptr);
  EXPECT_EQ(slurp(file + ".bak"), first);
  EXPECT_EQ(mode_of(file + ".bak"), 0640u);
  EXPECT_NE(slurp(file), first);
  for (const auto& e : fs::directory_iterator(listdir))
    EXPECT_FALSE(is_safe_temp_name(e.path().filename().string())) << e.path();
  list.reset();
}

ssize_t disk_full(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

// Without hard links and without room for a copy, the old file itself
// becomes the backup: ".bak" never stays a version older than the file it
// stands for. Where it cannot be moved either, the older backup goes.
// The log says which.
TEST_F(Safety, WithoutLinksOrRoomTheBackupIsTheOldFileOrNone) {
  KListClaim list = new_list("Full disk", {{"a", "b"}});
  ASSERT_TRUE(list->save());
  const std::string file = list->get_filename();
  auto edit = [&](const char* text) {
    KListEngine::add_act(*list, std::make_unique<MActVal>(
        ValID(ID(1 | ID::kLocalBit), ID(1 | ID::kLocalBit)), text));
  };
  edit("second");
  ASSERT_TRUE(list->save());
  const std::string stale = slurp(file + ".bak");
  const std::string second = slurp(file);
  ASSERT_NE(stale, second);

  set_link_function_for_testing(&failing_link);
  set_backup_write_function_for_testing(&disk_full);
  jsyslog_clear();
  auto logged = [] {
    std::string text;
    for (const jsyslog_entry_t& e : jsyslog_entries()) text += e.text + "\n";
    return text;
  };
  edit("third");
  ASSERT_TRUE(list->save());
  EXPECT_EQ(slurp(file + ".bak"), second);
  EXPECT_NE(slurp(file).find("third"), std::string::npos);
  EXPECT_NE(logged().find("couldn't copy " + file + " to its backup, errno=" +
                                std::to_string(ENOSPC)),
            std::string::npos)
      << logged();
  EXPECT_NE(logged().find("moved it there instead"), std::string::npos);

  // A backup name that cannot be replaced (a folder holding a file): the
  // save still succeeds, and the log says the backup is not this save's.
  fs::remove(file + ".bak");
  fs::create_directory(file + ".bak");
  spit(file + ".bak/keep", "x");
  edit("fourth");
  ASSERT_TRUE(list->save());
  set_backup_write_function_for_testing(nullptr);
  set_link_function_for_testing(nullptr);
  EXPECT_NE(slurp(file).find("fourth"), std::string::npos);
  EXPECT_NE(logged().find("nor move it to " + file + ".bak"), std::string::npos)
      << logged();
  EXPECT_NE(logged().find("the older backup could not be removed either"),
            std::string::npos);
  for (const auto& e : fs::directory_iterator(listdir))
    EXPECT_FALSE(is_safe_temp_name(e.path().filename().string())) << e.path();
  fs::remove_all(file + ".bak");
  list.reset();
}

// Earlier versions could lose a list file (and the directory file) when a
// save was cut short where links fail; the backup brings them back.
TEST_F(Safety, StartUpRestoresALostListFileFromItsBackup) {
  KListClaim list = new_list("Lost", {{"a", "b"}});
  ASSERT_TRUE(list->save());
  KListEngine::add_act(*list, std::make_unique<MActVal>(
      ValID(ID(1 | ID::kLocalBit), ID(1 | ID::kLocalBit)), "c"));
  ASSERT_TRUE(list->save());
  const std::string file = list->get_filename();
  const DestID pair = list->get_destid();
  const std::string older = slurp(file + ".bak");
  list.reset();
  ASSERT_TRUE(dir().save());
  ASSERT_TRUE(dir().save());  // a backup of the directory file too
  fs::remove(file);
  fs::remove(userdir + "listdir.xml");

  set_syslistdir(std::make_unique<ListDir>());
  ASSERT_TRUE(dir().startup());
  EXPECT_EQ(dir().filename_of(pair), file);
  EXPECT_EQ(slurp(file), older);
  EXPECT_EQ(dir().recovery_report(), "1," + pair.str() + ",Lost\n");
}

}  // namespace
}  // namespace engine_test
